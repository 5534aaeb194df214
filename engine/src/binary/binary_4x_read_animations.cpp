// Morvane engine: the 4.x binary reader's animations: each timeline's keys
// as the JSON form holds them, curves as its "curve" member.
#include <cmath>
#include <string>

#include "binary/binary_4x_reader.h"
#include "json/json_sink.h"

namespace morvane::binary::bin4x {

// Each channel has two control points of two numbers, all in one flat array: a key of x and y has
// 8 floats.
void Reader::Bezier(TJSONObject& key, std::size_t channels) {
  key.AddPair("curve", Floats(channels * 4));
}

// Reads the curve byte and adds the curve to key, which must be the key the curve starts from.
// Linear, like any byte other than 1 and 2, adds no member and reads nothing more.
void Reader::Curve(TJSONObject& key, std::size_t channels) {
  switch (in_.Byte()) {
    case kCurveStepped: key.AddPair("curve", Text("stepped")); break;
    case kCurveBezier: Bezier(key, channels); break;
    default: break;
  }
}

// A key's time and channel values, as the timeline's JSON keys hold them.
TJSONObject* Reader::Key(std::span<const Channel> channels) {
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  // Earlier values are kept for sameAs, which must point to a channel before the current one. The
  // array also limits a timeline to seven channels.
  float values[7];
  for (std::size_t c = 0; c < channels.size(); ++c) {
    values[c] = F();
    const Channel& channel = channels[c];
    Put(*key, channel.name, values[c],
        channel.sameAs >= 0 ? values[channel.sameAs] : channel.fallback);
  }
  return key;
}

// Pass true for a timeline whose first key is read without a test, false for one whose keys have
// no curves and which may be empty.
std::size_t Reader::Frames(bool curve) {
  // Every key starts with its time; a timeline of curves reads its first
  // key whatever the count says, so it must have one.
  const std::size_t frames = Count("keys", 4);
  if (curve && frames == 0) in_.Fail("a timeline with no keys");
  return frames;
}

// Needs at least one frame, which callers ensure with Frames(true), as the first key is read
// before the loop. Three keys carry two curves, and the last key never gets one.
TJSONArray* Reader::CurveKeys(std::size_t frames, std::span<const Channel> channels) {
  in_.Count("", 0);  // the Bezier count, which the JSON form leaves to its reader
  TJSONArray* keys = doc_.CreateArray();
  TJSONObject* previous = Key(channels);
  keys->AddElement(previous);
  for (std::size_t frame = 1; frame < frames; ++frame) {
    TJSONObject* key = Key(channels);
    // The curve from a key to the next follows the next key's values.
    Curve(*previous, channels.size());
    keys->AddElement(key);
    previous = key;
  }
  return keys;
}

// Reads a time and then one or two colours stored as single bytes. light is 4 or 3 channels, and
// dark is 3, or 0 for a timeline with no dark colour.
TJSONObject* Reader::ColourKey(int light, int dark, const char* lightName) {
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  const auto colour = [&](int channels) {
    std::uint32_t rgba = 0;
    // The first byte ends up highest: 0x11, 0x22, 0x33 give 0x112233. With three channels there is
    // no alpha byte, which is why Colour is told so.
    for (int c = 0; c < channels; ++c) rgba = rgba << 8 | in_.Byte();
    return rgba;
  };
  key->AddPair(lightName, Colour(colour(light), light == 4));
  if (dark > 0) key->AddPair("dark", Colour(colour(dark), false));
  return key;
}

void Reader::SlotTimelines(TJSONObject& animation) {
  const std::size_t count = Count("slot timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view slot = Name(slots_, "slot");
    const std::size_t timelines = Count("timelines", 2);
    // The "slots" member is asked for only inside the loop, so an animation without slot timelines
    // does not get an empty one.
    TJSONObject* map = Child(*Child(animation, "slots"), slot);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      // Taken before the type is read, so that a failure points at the type byte itself.
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kSlotTimeline))
        Input::FailAt(at, "unknown slot timeline type " + std::to_string(type));
      const std::size_t frames = Frames(type != kAttachment);
      TJSONArray* keys = doc_.CreateArray();
      if (type == kAttachment) {
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          // A key may show no attachment. That is written as an explicit null, so the name member
          // is there in either case.
          const auto name = Ref();
          key->AddPair("name", name ? Text(*name) : doc_.CreateNull());
          keys->AddElement(key);
        }
      } else if (type == kAlpha) {
        // The same unused Bezier count as in CurveKeys. It must be read here too, or the first key
        // would start in the wrong place.
        in_.Count("", 0);
        TJSONObject* previous = nullptr;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          // Alpha is one byte and not a float, so CurveKeys cannot read these keys. A byte of 51
          // gives 0.2.
          Put(*key, "value", static_cast<float>(in_.Byte() / 255.0), 0);
          if (previous) Curve(*previous, 1);
          keys->AddElement(key);
          previous = key;
        }
      } else {
        in_.Count("", 0);
        // The two-colour types add three dark channels, and the JSON then calls the first colour
        // "light". Curves cover every channel of both colours: an rgba2 key has 4 + 3 = 7
        // channels, and so 28 Bezier floats.
        const int light = type == kRgba || type == kRgba2 ? 4 : 3;
        const int dark = type == kRgba2 || type == kRgb2 ? 3 : 0;
        const char* lightName = dark > 0 ? "light" : "color";
        TJSONObject* previous = nullptr;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = ColourKey(light, dark, lightName);
          // The first key has no predecessor and so no curve byte before the next key.
          if (previous) Curve(*previous, static_cast<std::size_t>(light + dark));
          keys->AddElement(key);
          previous = key;
        }
      }
      map->AddPair(kSlotTimeline[type], keys);
    }
  }
}

void Reader::BoneTimelines(TJSONObject& animation) {
  static constexpr Channel kValue0[] = {{"value", 0}};
  static constexpr Channel kValue1[] = {{"value", 1}};
  static constexpr Channel kXY0[] = {{"x", 0}, {"y", 0}};
  static constexpr Channel kXY1[] = {{"x", 1}, {"y", 1}};
  const std::size_t count = Count("bone timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view bone = Name(bones_, "bone");
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "bones"), bone);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      // Type 10, inherit, came with 4.2. In the older forms the highest type is 9, "sheary", and
      // 10 fails as unknown.
      if (type > (Has42(form_) ? kBoneInherit : kBoneInherit - 1))
        Input::FailAt(at, "unknown bone timeline type " + std::to_string(type));
      TJSONArray* keys;
      if (type == kBoneInherit) {
        // These keys hold a time and a mode byte without any curve, so there is no Bezier count to
        // skip and an empty timeline is accepted.
        const std::size_t frames = Frames(false);
        keys = doc_.CreateArray();
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          const std::uint8_t inherit = in_.Byte();
          const std::string_view mode = Enum(kInherit, inherit, "inheritance mode");
          if (inherit != 0) key->AddPair("inherit", Text(mode));
          keys->AddElement(key);
        }
      } else {
        const std::size_t frames = Frames(true);
        // The channel table sets both how many floats a key has and their defaults. Only the scale
        // types, 4 to 6, default to 1; rotation, translation and shear, the single-axis types
        // among them, default to 0.
        switch (type) {
          case 1: keys = CurveKeys(frames, kXY0); break;
          case 4: keys = CurveKeys(frames, kXY1); break;
          case 7: keys = CurveKeys(frames, kXY0); break;
          case 5:
          case 6: keys = CurveKeys(frames, kValue1); break;
          default: keys = CurveKeys(frames, kValue0); break;
        }
      }
      map->AddPair(kBoneTimeline[type], keys);
    }
  }
}

// Does not use CurveKeys because the keys mix floats with switches, and because the curve's place
// among them depends on the form.
void Reader::IkTimelines(TJSONObject& animation) {
  const std::size_t count = Count("IK timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(ik_, "IK constraint");
    const std::size_t frames = Frames(true);
    in_.Count("", 0);
    TJSONArray* keys = doc_.CreateArray();
    TJSONObject* previous = nullptr;
    for (std::size_t frame = 0; frame < frames; ++frame) {
      TJSONObject* key = doc_.CreateObject();
      if (Has42(form_)) {
        // In 4.2 the flags come before the time, unlike in the older forms.
        const std::uint8_t flags = in_.Byte();
        Put(*key, "time", F(), 0);
        // The same scheme as in Ik with other bits: flags of 1 mean a mix of 1 with no float
        // stored, 3 mean that a float follows, and with bit 1 clear the mix is 0.
        const float mix = (flags & 1) == 0 ? 0 : (flags & 2) != 0 ? F() : 1;
        Put(*key, "mix", mix, 1);
        if ((flags & 4) != 0) Put(*key, "softness", F(), 0);
        PutBool(*key, "bendPositive", (flags & 8) != 0, true);
        PutBool(*key, "compress", (flags & 16) != 0, false);
        PutBool(*key, "stretch", (flags & 32) != 0, false);
        // The curve leading to this key is in this key's own flags, not in a curve byte, but
        // belongs to the previous key. Flags of 137 (128 + 8 + 1) mean a mix of 1, a positive bend
        // and a Bezier curve of 8 floats for mix and softness. On the first key these two bits are
        // ignored.
        if (previous) {
          if ((flags & 64) != 0)
            previous->AddPair("curve", Text("stepped"));
          else if ((flags & 128) != 0)
            Bezier(*previous, 2);
        }
      } else {
        Put(*key, "time", F(), 0);
        Put(*key, "mix", F(), 1);
        Put(*key, "softness", F(), 0);
        // The older forms put the curve between the softness and the three switches, so this call
        // cannot move to the end of the key.
        if (previous) Curve(*previous, 2);
        PutBool(*key, "bendPositive", in_.SignedByte() > 0, true);
        PutBool(*key, "compress", in_.Bool(), false);
        PutBool(*key, "stretch", in_.Bool(), false);
      }
      keys->AddElement(key);
      previous = key;
    }
    AddNamed(*Child(animation, "ik"), name, keys);
  }
}

void Reader::TransformTimelines(TJSONObject& animation) {
  // The third number is the sameAs index into this same table: mixY falls back to mixX at 1,
  // mixScaleY to mixScaleX at 3. The entries are also in stored order, so moving one breaks both
  // the reading and the defaults.
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1},         {"mixY", 1, 1},
                                       {"mixScaleX", 1}, {"mixScaleY", 1, 3}, {"mixShearY", 1}};
  const std::size_t count = Count("transform timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(transform_, "transform constraint");
    const std::size_t frames = Frames(true);
    AddNamed(*Child(animation, "transform"), name, CurveKeys(frames, kMixes));
  }
}

void Reader::PathTimelines(TJSONObject& animation) {
  static constexpr Channel kValue[] = {{"value", 0}};
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1}, {"mixY", 1, 1}};
  const std::size_t count = Count("path timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = Name(path_, "path constraint");
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "path"), name);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      if (type >= std::size(kPathTimeline))
        Input::FailAt(at, "unknown path timeline type " + std::to_string(type));
      const std::size_t frames = Frames(true);
      // Type 2, "mix", has three floats a key; position and spacing have one.
      map->AddPair(kPathTimeline[type],
                   type == 2 ? CurveKeys(frames, kMixes) : CurveKeys(frames, kValue));
    }
  }
}

void Reader::PhysicsTimelines(TJSONObject& animation) {
  static constexpr Channel kValue[] = {{"value", 0}};
  const std::size_t count = Count("physics timelines", 2);
  for (std::size_t i = 0; i < count; ++i) {
    // 0 for every physics constraint (the JSON's empty name), else index + 1.
    const std::int32_t index = in_.Varint(true);
    // The test is > and not >= because stored numbers are one higher than positions. With three
    // constraints, 3 means physics_[2] and 4 is refused. The message takes the 1 off again to name
    // the real position.
    if (index < 0 || static_cast<std::size_t>(index) > physics_.size())
      in_.Fail("physics constraint " + std::to_string(std::int64_t{index} - 1) +
               " does not exist (there are " + std::to_string(physics_.size()) + ")");
    const std::string_view name = index == 0 ? std::string_view()
                                             : physics_[static_cast<std::size_t>(index) - 1];
    const std::size_t timelines = Count("timelines", 2);
    TJSONObject* map = Child(*Child(animation, "physics"), name);
    for (std::size_t ii = 0; ii < timelines; ++ii) {
      const std::size_t at = in_.Offset();
      const std::uint8_t type = in_.Byte();
      // The table's empty entry for the unused number 3 would otherwise pass the size test and put
      // a member without a name in the tree.
      if (type >= std::size(kPhysicsTimeline) || kPhysicsTimeline[type].empty())
        Input::FailAt(at, "unknown physics timeline type " + std::to_string(type));
      TJSONArray* keys;
      if (type == kPhysicsReset) {
        const std::size_t frames = Frames(false);
        keys = doc_.CreateArray();
        // A reset key is nothing but its time, with neither value nor curve.
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          keys->AddElement(key);
        }
      } else {
        keys = CurveKeys(Frames(true), kValue);
      }
      map->AddPair(kPhysicsTimeline[type], keys);
    }
  }
}

// Reads keys whose values are lists of floats. frames must be at least 1, which callers ensure
// with Frames(true): the first key is read at once, and the loop ends only when frame + 1 equals
// frames.
TJSONArray* Reader::DeformKeys(std::size_t frames) {
  in_.Count("", 0);
  TJSONArray* keys = doc_.CreateArray();
  TJSONObject* key = doc_.CreateObject();
  Put(*key, "time", F(), 0);
  for (std::size_t frame = 0;; ++frame) {
    // This is how many floats follow, not a position. A 6 followed by a 4 means six floats that
    // start at offset 4. A 0 has no start number after it, and the key gets no vertices member.
    const std::size_t end = in_.Count("", 0);
    if (end != 0) {
      const std::size_t start = in_.Count("", 0);
      // Compared by dividing the bytes left, since multiplying a huge count by 4 could overflow.
      // With 40 bytes left, 10 floats pass and 11 fail before any are read.
      if (end > in_.Remaining() / 4) in_.Fail("deform values run past the file's end");
      if (start != 0) key->AddPair("offset", Integer(start));
      key->AddPair("vertices", Floats(end));
    }
    keys->AddElement(key);
    if (frame + 1 == frames) break;
    // The next key's time comes before the curve that leads to it, so the new key must exist
    // before the current one is complete. Its values are read on the next pass.
    TJSONObject* next = doc_.CreateObject();
    Put(*next, "time", F(), 0);
    Curve(*key, 1);
    key = next;
  }
  return keys;
}

// Goes down through skin, slot and attachment. In 4.0 each attachment holds its deform keys
// directly under "deform"; from 4.1 a type byte precedes the keys, and the attachment holds a
// "deform" or "sequence" member under "attachments".
void Reader::AttachmentTimelines(TJSONObject& animation) {
  const std::size_t count = Count("attachment timelines", 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t skinIndex = in_.Index(skins_.size(), "skin");
    const std::string_view skin = skins_[skinIndex];
    const std::size_t slotCount = Count("slots", 2);
    TJSONObject* skinMap = Child(*Child(animation, Has41(form_) ? "attachments" : "deform"), skin);
    for (std::size_t ii = 0; ii < slotCount; ++ii) {
      const std::size_t slot = in_.Index(slots_.size(), "slot");
      TJSONObject* slotMap = Child(*skinMap, slots_[slot]);
      const std::size_t attachments = Count("attachments", 3);
      for (std::size_t iii = 0; iii < attachments; ++iii) {
        // Both failures below point at the attachment's name, so its position is kept before the
        // name is read.
        const std::size_t named = in_.Offset();
        const std::string_view attachment = NonNullRef("an attachment's name");
        // A deform timeline's attachment has vertices (neither a region
        // nor a point), a sequence timeline's a sequence.
        const Kind* kind = Find(skinIndex, slot, attachment);
        const auto fail = [&](std::string_view what) {
          Input::FailAt(named, "a " + std::string(what) + " timeline of \"" +
                                   std::string(attachment) + "\", which is no " +
                                   std::string(what == "deform" ? "vertex" : "sequence") +
                                   " attachment of skin \"" + std::string(skin) + "\"");
        };
        // kind is null when the skin has no such attachment, and that fails just as a wrong type
        // does.
        const auto deforms = [&] { return kind && kind->type != 0 && kind->type != 5; };
        if (!Has41(form_)) {
          // Tested before any key is read, so a bad reference is reported and not a later error in
          // the keys.
          if (!deforms()) fail("deform");
          AddNamed(*slotMap, attachment, DeformKeys(Frames(true)));
          continue;
        }
        const std::size_t at = in_.Offset();
        const std::uint8_t type = in_.Byte();
        if (type > 1) Input::FailAt(at, "unknown attachment timeline type " + std::to_string(type));
        TJSONObject* map = Child(*slotMap, attachment);
        if (type == 0) {
          if (!deforms()) fail("deform");
          map->AddPair("deform", DeformKeys(Frames(true)));
          continue;
        }
        if (!kind || !kind->sequence) fail("sequence");
        const std::size_t frames = Count("keys", 12);
        TJSONArray* keys = doc_.CreateArray();
        float lastDelay = 0;
        for (std::size_t frame = 0; frame < frames; ++frame) {
          TJSONObject* key = doc_.CreateObject();
          Put(*key, "time", F(), 0);
          // The low four bits are the mode and the rest the index: 0x23 is mode 3, "pingpong", at
          // index 2. Four bits can hold up to 15 while only seven modes have names, so the number
          // goes through Enum before it is used.
          const std::int32_t modeAndIndex = in_.Int();
          const std::string_view mode = Enum(kSequenceMode, modeAndIndex & 0xf, "sequence mode");
          if ((modeAndIndex & 0xf) != 0) key->AddPair("mode", Text(mode));
          if ((modeAndIndex >> 4) != 0) key->AddPair("index", Integer(modeAndIndex >> 4));
          const float delay = F();
          // A missing delay means that of the key before, or 0 on the first key. Delays of 0.1,
          // 0.1 and 0.2 are written on the first and third keys only. lastDelay must be updated on
          // every key, written or not.
          Put(*key, "delay", delay, lastDelay);
          lastDelay = delay;
          keys->AddElement(key);
        }
        map->AddPair("sequence", keys);
      }
    }
  }
}

void Reader::DrawOrder(TJSONObject& animation) {
  const std::size_t count = Count("draw order keys", 5);
  if (count == 0) return;
  TJSONArray* keys = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* key = doc_.CreateObject();
    Put(*key, "time", F(), 0);
    const std::size_t offsets = Count("draw order offsets", 2);
    // A key can move each slot at most once, so a larger count is refused before the list is
    // built.
    if (offsets > slots_.size()) in_.Fail("more draw order offsets than slots");
    // With no offsets the key keeps only its time, and the member is left out instead of being
    // written as an empty list.
    if (offsets > 0) {
      TJSONArray* list = doc_.CreateArray();
      for (std::size_t ii = 0; ii < offsets; ++ii) {
        TJSONObject* offset = doc_.CreateObject();
        offset->AddPair("slot", Text(Name(slots_, "slot")));
        offset->AddPair("offset", Integer(in_.Varint(true)));
        list->AddElement(offset);
      }
      key->AddPair("offsets", list);
    }
    keys->AddElement(key);
  }
  animation.AddPair("drawOrder", keys);
}

// Each key is written as its difference from the event it names, using the values Events kept.
// Every field is still read from the file, even one equal to the event's.
void Reader::EventKeys(TJSONObject& animation) {
  const std::size_t count = Count("event keys", 11);
  if (count == 0) return;
  TJSONArray* keys = doc_.CreateArray();
  for (std::size_t i = 0; i < count; ++i) {
    TJSONObject* key = doc_.CreateObject();
    Put(*key, "time", F(), 0);
    // Holding a reference is fine here, as events_ no longer grows once Events has finished.
    const EventData& data = events_[in_.Index(events_.size(), "event")];
    key->AddPair("name", Text(data.name));
    const std::int32_t intValue = in_.Varint(false);
    if (intValue != data.intValue) key->AddPair("int", Integer(intValue));
    Put(*key, "float", F(), data.floatValue);
    std::optional<std::string_view> text;
    // 4.2 stores the string directly. The older forms put a switch before it, and the short
    // circuit keeps that byte from being read in 4.2.
    if (Has42(form_) || in_.Bool()) text = in_.String();
    // An event without a string counts as having an empty one, so an empty key string is then left
    // out. For an event with a string, an empty key string differs and is written.
    if (text && *text != data.stringValue.value_or("")) key->AddPair("string", Text(*text));
    // The two floats are in the file only for an event with an audio path. Their defaults are 1
    // and 0, not the event's own volume and balance.
    if (data.audio) {
      Put(*key, "volume", F(), 1);
      Put(*key, "balance", F(), 0);
    }
    keys->AddElement(key);
  }
  animation.AddPair("events", keys);
}

TJSONObject* Reader::Animation() {
  in_.Count("", 0);  // how many timelines follow, which the tree does not hold
  // The animation is read as a tree, then held as its compact text (as the
  // parser holds a large animation's keys) and the tree's room given back:
  // a large rig's keys take several times their text as trees, and the
  // stages read each animation from its text one at a time.
  const JsonLayout::Mark mark = JsonLayout::GetMark(doc_);
  // Created after the mark, so that Release takes back the object together with all its keys.
  TJSONObject* animation = doc_.CreateObject();
  SlotTimelines(*animation);
  BoneTimelines(*animation);
  IkTimelines(*animation);
  TransformTimelines(*animation);
  PathTimelines(*animation);
  // The older forms have no physics section, not even a count of zero, so the call must be skipped
  // and not left to find nothing.
  if (Has42(form_)) PhysicsTimelines(*animation);
  AttachmentTimelines(*animation);
  DrawOrder(*animation);
  EventKeys(*animation);
  // The text buffer is a member shared by all animations, so the previous one's text must go
  // first.
  animationText_.clear();
  StringSink sink(animationText_);
  animation->WriteJSON(sink);
  // The text has to be complete before this call, and animation must not be used after it. The
  // compact object is created afterwards, because anything made between the mark and the release
  // is given back too.
  JsonLayout::Release(doc_, mark);
  return CreateCompactObject(doc_, animationText_);
}

}  // namespace morvane::binary::bin4x
