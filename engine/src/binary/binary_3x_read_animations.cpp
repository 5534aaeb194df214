// Morvane engine: the 3.8 and 3.7 binary forms read: the animations, each
// timeline's keys and their curves (binary_3x_read.h tells the reader).
#include <string>

#include "binary/binary_3x_read.h"
#include "morvane/errors.h"

namespace morvane::binary::form3x {

// Reads a count, then a name and a body for each animation. The 9 is the fewest bytes one can
// take: one for the name and one for each of the eight counts in its body, from slots to events.
// With no animations the member is left out. Bones, slots, constraints, skins and events must have
// been read before, since the timelines point into their lists by index.
void Reader3x::ReadAnimations(TJSONObject& root) {
  const std::size_t count = in_.Count("animations", 9);
  if (count == 0) return;
  TJSONObject& all = *Member(root, "animations");
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = in_.NonNullString("an animation's name");
    ReadAnimation(*Named(all, name));
  }
}

// Reads one curve into the open key. In 3.8 the four numbers become separate members: the first is
// written even at 0, because its presence marks the curve, the others only when they differ from
// 0, 1 and 1. So 0.25, 0, 0.75, 1 gives "curve":0.25,"c3":0.75 in 3.8 and "curve":[0.25,0,0.75,1]
// in 3.7.
void Reader3x::ReadCurve(KeyText& key) {
  const std::size_t at = in_.Offset();
  const std::uint8_t type = in_.Byte();
  // A linear curve adds no member; a key without "curve" is linear.
  if (type == kLinear) return;
  if (type == kStepped) {
    key.Text("curve", "stepped");
    return;
  }
  if (type != kBezier) Input::FailAt(at, "a curve of unknown type " + std::to_string(type));
  // Declarators are evaluated left to right, so the floats come in file order; as arguments of one
  // call their order would be unspecified.
  const float cx1 = F(), cy1 = F(), cx2 = F(), cy2 = F();
  if (!v38_) {
    key.BeginArray("curve");
    for (const float point : {cx1, cy1, cx2, cy2}) key.Item(point);
    key.EndArray();
    return;
  }
  key.Float("curve", cx1);
  key.Float("c2", cy1, 0);
  key.Float("c3", cx2, 1);
  key.Float("c4", cy2, 1);
}

// Draw order and event keys have loops of their own; the other timelines come through here. Each
// key is built in the shared key_, which KeyText clears when it starts, so a key must be stored
// before the next begins and read must not open a second KeyText. With three keys and curves set,
// a curve follows the first two only; reading one after the third would take bytes of whatever
// comes next.
template <class ReadKey>
void Reader3x::ReadKeys(TJSONArray& list, std::size_t leastBytes, bool curves, ReadKey&& read) {
  const std::size_t count = in_.Count("keys", leastBytes);
  for (std::size_t i = 0; i < count; ++i) {
    KeyText key(key_);
    PutTime(key, F());
    read(key);
    if (curves && i + 1 < count) ReadCurve(key);
    list.AddElement(KeyObject(key));
  }
}

void Reader3x::UnknownTimeline(std::size_t at, std::string_view of, int type) {
  Input::FailAt(at, "a " + std::string(of) + " timeline of unknown type " + std::to_string(type));
}

// The order is that of the bytes. Nothing marks where a section starts, so each call must consume
// its own section exactly, down to a zero count, for the next to begin in the right place.
void Reader3x::ReadAnimation(TJSONObject& animation) {
  ReadSlotTimelines(animation);
  ReadBoneTimelines(animation);
  ReadConstraintTimelines(animation);
  ReadDeformTimelines(animation);
  ReadDrawOrder(animation);
  ReadEventKeys(animation);
}

void Reader3x::ReadSlotTimelines(TJSONObject& animation) {
  const std::size_t count = in_.Count("slot timelines", 2);
  if (count == 0) return;
  TJSONObject& all = *Member(animation, "slots");
  std::unordered_map<std::size_t, TJSONObject*> made;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = in_.Index(slots_.size(), "slot");
    TJSONObject& slot = *Merged(all, slots_[index], index, made);
    const std::size_t timelines = in_.Count("timelines", 2);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kSlotTimelines)) UnknownTimeline(at, "slot", type);
      TJSONArray& keys = *MemberArray(slot, kSlotTimelines[type]);
      switch (type) {
        // Attachment keys have no curve in the file, hence the false. A null name is written as
        // null, not left out.
        case kSlotAttachment:
          ReadKeys(keys, 5, false, [&](KeyText& key) {
            if (const auto name = Ref())
              key.Text("name", *name);
            else
              key.Null("name");
          });
          break;
        case kSlotColour:
          // Always stated: pixi-spine takes an absent colour as white, the C
          // and C++ runtimes read it unchecked.
          ReadKeys(keys, 9, true, [&](KeyText& key) { key.Colour("color", in_.Colour()); });
          break;
        case kSlotTwoColour:
          ReadKeys(keys, 13, true, [&](KeyText& key) {
            key.Colour("light", in_.Colour());
            // The dark colour sits in the low 24 bits and has no alpha: 0x00ff8000 is written as
            // "ff8000".
            key.Hex("dark", in_.Colour() & 0xffffff, 6);
          });
          break;
      }
    }
  }
}

void Reader3x::ReadBoneTimelines(TJSONObject& animation) {
  const std::size_t count = in_.Count("bone timelines", 2);
  if (count == 0) return;
  TJSONObject& all = *Member(animation, "bones");
  std::unordered_map<std::size_t, TJSONObject*> made;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t index = in_.Index(bones_.size(), "bone");
    TJSONObject& bone = *Merged(all, bones_[index], index, made);
    const std::size_t timelines = in_.Count("timelines", 2);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kBoneTimelines)) UnknownTimeline(at, "bone", type);
      TJSONArray& keys = *MemberArray(bone, kBoneTimelines[type]);
      if (type == kBoneRotate) {
        // A rotate key holds one number where the other bone timelines hold two. 3.8 drops an
        // angle of 0, 3.7 states it.
        ReadKeys(keys, 8, true, [&](KeyText& key) {
          const float angle = F();
          if (!v38_ || angle != 0) key.Float("angle", angle);
        });
        continue;
      }
      // 3.8 takes an absent scale as 1; 3.7 as 0, so it is always written.
      const float absent = type == kBoneScale ? 1.0f : 0.0f;
      const bool always = type == kBoneScale && !v38_;
      // A 3.8 scale key of 1, 2 is written with y alone, a 3.7 one with both. A key of 0, 5 in a
      // timeline other than scale keeps only y in both forms.
      ReadKeys(keys, 12, true, [&](KeyText& key) {
        const float x = F(), y = F();
        if (always || x != absent) key.Float("x", x);
        if (always || y != absent) key.Float("y", y);
      });
    }
  }
}

void Reader3x::ReadConstraintTimelines(TJSONObject& animation) {
  std::size_t count = in_.Count("IK timelines", 2);
  if (count != 0) {
    TJSONObject& all = *Member(animation, "ik");
    for (std::size_t i = 0; i < count; ++i) {
      // IK and transform constraints have one kind of timeline, so their keys sit directly under
      // the constraint's name. Path constraints have several kinds and get an object with a list
      // for each.
      TJSONArray& keys = *NamedArray(all, iks_[in_.Index(iks_.size(), "IK constraint")]);
      // Time, mix and softness at four bytes each and three single bytes make 15; without softness
      // it is 11.
      ReadKeys(keys, v38_ ? 15 : 11, true, [&](KeyText& key) {
        key.Float("mix", F(), 1);
        if (v38_) key.Float("softness", F(), 0);
        key.False("bendPositive", Bend());
        key.True("compress", in_.Bool());
        key.True("stretch", in_.Bool());
      });
    }
  }
  count = in_.Count("transform timelines", 2);
  if (count != 0) {
    TJSONObject& all = *Member(animation, "transform");
    for (std::size_t i = 0; i < count; ++i) {
      TJSONArray& keys =
          *NamedArray(all, transforms_[in_.Index(transforms_.size(), "transform constraint")]);
      ReadKeys(keys, 20, true, [&](KeyText& key) {
        key.Float("rotateMix", F(), 1);
        key.Float("translateMix", F(), 1);
        key.Float("scaleMix", F(), 1);
        key.Float("shearMix", F(), 1);
      });
    }
  }
  count = in_.Count("path timelines", 2);
  if (count != 0) {
    TJSONObject& all = *Member(animation, v38_ ? "path" : "paths");
    std::unordered_map<std::size_t, TJSONObject*> made;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t index = in_.Index(paths_.size(), "path constraint");
      TJSONObject& path = *Merged(all, paths_[index], index, made);
      const std::size_t timelines = in_.Count("timelines", 2);
      for (std::size_t ii = 0; ii < timelines; ++ii) {
        const std::size_t at = in_.Offset();
        const std::uint8_t type = in_.Byte();
        if (type >= std::size(kPathTimelines)) UnknownTimeline(at, "path constraint", type);
        TJSONArray& keys = *MemberArray(path, kPathTimelines[type]);
        if (type == kPathMix) {
          ReadKeys(keys, 12, true, [&](KeyText& key) {
            key.Float("rotateMix", F(), 1);
            key.Float("translateMix", F(), 1);
          });
        } else {
          // The timeline's name serves twice, for the list of keys and for the value inside each
          // key.
          const std::string_view member = kPathTimelines[type];
          ReadKeys(keys, 8, true, [&](KeyText& key) { key.Float(member, F(), 0); });
        }
      }
    }
  }
}

void Reader3x::ReadDeformTimelines(TJSONObject& animation) {
  const std::size_t count = in_.Count("deform timelines", 2);
  if (count == 0) return;
  TJSONObject& all = *Member(animation, "deform");
  std::unordered_map<std::size_t, TJSONObject*> madeSkins;
  // The slots of each skin, by the skin's index and the slot's.
  std::unordered_map<std::size_t, std::unordered_map<std::size_t, TJSONObject*>> madeSlots;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t skinIndex = in_.Index(skins_.size(), "skin");
    TJSONObject& skin = *Merged(all, skins_[skinIndex], skinIndex, madeSkins);
    const std::size_t slots = in_.Count("deform slots", 2);
    for (std::size_t ii = 0; ii < slots; ++ii) {
      const std::size_t slotIndex = in_.Index(slots_.size(), "slot");
      // The map of slots is picked by skin: with one map for all, a slot deformed in two skins
      // would put the second skin's keys into the first skin's object.
      TJSONObject& slot = *Merged(skin, slots_[slotIndex], slotIndex, madeSlots[skinIndex]);
      const std::size_t attachments = in_.Count("deform timelines", 2);
      for (std::size_t iii = 0; iii < attachments; ++iii) {
        const std::string_view name = NonNullRef("a deformed attachment's name");
        // The runtime looks the attachment up in the skin and slot to
        // deform it, and fails where there is none.
        if (!attachments_.contains({skinIndex, slotIndex, name}))
          in_.Fail("a deformed attachment not found in its skin: " + std::string(name));
        TJSONArray& keys = *NamedArray(slot, name);
        ReadKeys(keys, 5, true, [&](KeyText& key) {
          // Despite its name, end is how many values follow, not a position. Two values 1.5 and -2
          // from start 4 give "offset":4,"vertices":[1.5,-2].
          const std::size_t end = in_.Count("deform values", 4);
          // With no values the file holds no start either, so none is read. This leaves only the
          // lambda: ReadKeys still reads the key's curve.
          if (end == 0) return;
          const std::int32_t start = in_.Varint(true);
          if (start != 0) key.Int("offset", start);
          key.BeginArray("vertices");
          for (std::size_t v = 0; v < end; ++v) key.Item(F());
          key.EndArray();
        });
      }
    }
  }
}

void Reader3x::ReadDrawOrder(TJSONObject& animation) {
  const std::size_t count = in_.Count("draw order keys", 5);
  if (count == 0) return;
  TJSONArray& keys = *MemberArray(animation, "drawOrder");
  for (std::size_t i = 0; i < count; ++i) {
    KeyText key(key_);
    PutTime(key, F());
    // A key without offsets keeps its time alone, and "offsets" is left out. No curve follows
    // these keys.
    const std::size_t offsets = in_.Count("draw order offsets", 2);
    if (offsets != 0) {
      key.BeginArray("offsets");
      for (std::size_t ii = 0; ii < offsets; ++ii) {
        key.BeginItemObject();
        key.Text("slot", slots_[in_.Index(slots_.size(), "slot")]);
        key.Int("offset", in_.Varint(true));
        key.EndItemObject();
      }
      key.EndArray();
    }
    keys.AddElement(KeyObject(key));
  }
}

// A key states its int and float only where they differ from the event's own. For an event of 3
// and 0.5, a key of 3 and 2 gets "float":2 and no "int". The 11 is time, index, int, float and
// string flag at their shortest: 4+1+1+4+1.
void Reader3x::ReadEventKeys(TJSONObject& animation) {
  const std::size_t count = in_.Count("event keys", 11);
  if (count == 0) return;
  TJSONArray& keys = *MemberArray(animation, "events");
  for (std::size_t i = 0; i < count; ++i) {
    KeyText key(key_);
    PutTime(key, F());
    const EventData& data = events_[in_.Index(events_.size(), "event")];
    key.Text("name", data.name);
    const std::int32_t intValue = in_.Varint(false);
    if (intValue != data.intValue) key.Int("int", intValue);
    key.Float("float", F(), data.floatValue);
    // A key's own string, even one equal to the event's, stays the key's.
    if (in_.Bool()) {
      // The flag can be set for a null string; writing null keeps that apart from a key with no
      // string of its own.
      if (const auto text = in_.String())
        key.Text("string", *text);
      else
        key.Null("string");
    }
    // The file holds these two floats only for events with audio, so the flag kept from the event
    // decides whether to read them. They are compared with 1 and 0, not with the event's own
    // volume and balance.
    if (data.audio) {
      key.Float("volume", F(), 1);
      key.Float("balance", F(), 0);
    }
    keys.AddElement(KeyObject(key));
  }
}

}  // namespace morvane::binary::form3x
