// Morvane engine: the 3.8 and 3.7 binary forms written: the animations,
// each timeline's keys and their curves (binary_3x_write.h tells the
// writer).
#include "binary/binary_3x_write.h"
#include "json/json_internal.h"
#include "json/json_layout.h"

namespace morvane::binary::form3x {

// Writes the number of animations, zero when the member is absent or null, then for each one its
// name and its body through WriteAnimation. The names it looks up (bones_, slots_, skins_, events_
// and the rest, with attachments_ and eventData_) must already be filled, since a name missing
// from them is refused.
void Writer3x::WriteAnimations() {
  const TJSONObject* all = nullptr;
  if (const TJSONValue* animations = root_.GetValue("animations");
      animations != nullptr && animations->Kind() != JsonKind::Null)
    all = &ObjectOf(animations, "\"animations\"");
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& pair : *all) {
    // Refuse puts this text before its message, so a bad key deep in a timeline is still reported
    // with its animation's name. It is cleared after the loop so that later refusals don't carry
    // the last animation's name.
    where_ = "animation " + std::string(pair.JsonString().Text());
    B().String(pair.JsonString().Text());
    const TJSONObject& animation = ObjectOf(pair.JsonValue(), "an animation");
    if (!animation.IsCompact()) {
      WriteAnimation(animation);
      continue;
    }
    // The parsed tree lives in scratch_ and the writers take string views into it, so Recycle may
    // come only after WriteAnimation returns. Whatever must outlive this step has to be copied
    // first.
    WriteAnimation(*ParseObjectText(&scratch_, JsonLayout::CompactText(animation)));
    JsonLayout::Recycle(scratch_);
  }
  where_.clear();
}

// Gives null both for a missing section and for a JSON null, which the timeline writers turn into
// a count of zero. A value of another kind that is not an object is refused.
const TJSONObject* Writer3x::Section(const TJSONObject& animation, std::string_view member) const {
  const TJSONValue* value = animation.GetValue(member);
  if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
  return &ObjectOf(value, "\"" + std::string(member) + "\"");
}

// Writes one type byte, followed by four floats only for a Bezier curve. Only a missing member
// means linear: an explicit null matches none of the cases and ends at the refusal.
void Writer3x::WriteCurve(const TJSONObject& key) {
  const TJSONValue* curve = key.GetValue("curve");
  if (curve == nullptr) {
    B().Byte(kLinear);
    return;
  }
  if (curve->Kind() == JsonKind::String) {
    if (static_cast<const TJSONString*>(curve)->Text() != "stepped")
      Refuse("a curve that is not \"stepped\"");
    B().Byte(kStepped);
    return;
  }
  // In 3.8 the four control values are separate members of the key: "curve" is the first, and c2,
  // c3 and c4 default to 0, 1 and 1. A key with only "curve": 0.25 is written as 0.25, 0, 1, 1.
  if (v38_ && curve->IsNumber()) {
    B().Byte(kBezier);
    F(FloatOf(*curve, "curve"));
    F(Float(key, "c2", 0));
    F(Float(key, "c3", 1));
    F(Float(key, "c4", 1));
    return;
  }
  // In 3.7 the four values sit together in one array with no defaults, so an array of another
  // length falls through to the refusal.
  if (!v38_ && curve->IsArray()) {
    auto& points = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*curve));
    if (points.Count() == 4) {
      B().Byte(kBezier);
      for (std::size_t i = 0; i < 4; ++i) F(FloatOf(*points.Items(i), "curve"));
      return;
    }
  }
  Refuse(std::string("a curve the ") + (v38_ ? "3.8" : "3.7") +
         " form does not hold: " + curve->ToJSON());
}

template <class WriteKey>
void Writer3x::WriteKeys(const TJSONValue* value, bool curves, WriteKey&& write) {
  // Unlike the draw order and the events, a timeline that is present but null is refused here, not
  // taken as empty.
  if (value == nullptr || !value->IsArray()) Refuse("a timeline is not an array");
  auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
  const std::size_t count = keys.Count();
  Count(count);
  for (std::size_t i = 0; i < count; ++i) {
    const TJSONObject& key = ObjectOf(keys.Items(i), "a key");
    F(Float(key, "time", 0));
    write(key);
    // A curve shapes the way from its key to the next, so the last key has none: three keys carry
    // two curves, a single key none. A "curve" on the last key is passed over without being
    // checked.
    if (curves && i + 1 < count) WriteCurve(key);
  }
}

// The sections go out in a fixed order with nothing between them to tell which is which, so each
// must write its count even when it is empty, and the calls can't be reordered.
void Writer3x::WriteAnimation(const TJSONObject& animation) {
  WriteSlotTimelines(Section(animation, "slots"));
  WriteBoneTimelines(Section(animation, "bones"));
  WriteIkTimelines(Section(animation, "ik"));
  WriteTransformTimelines(Section(animation, "transform"));
  WritePathTimelines(Section(animation, v38_ ? "path" : "paths"));
  WriteDeformTimelines(Section(animation, "deform"));
  const TJSONValue* drawOrder = animation.GetValue("drawOrder");
  // The lower-case spelling is tried only when "drawOrder" is absent. A "drawOrder" that is null
  // still wins and is written as no keys.
  if (drawOrder == nullptr) drawOrder = animation.GetValue("draworder");
  WriteDrawOrder(drawOrder);
  WriteEventKeys(animation.GetValue("events"));
}

void Writer3x::WriteSlotTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& slot : *all) {
    Count(static_cast<std::size_t>(Find(slots_, slot.JsonString().Text(), "slot")));
    const TJSONObject& timelines = ObjectOf(slot.JsonValue(), "a slot's timelines");
    Count(timelines.Count());
    for (const TJSONPair& timeline : timelines) {
      // The byte written is the name's position in kSlotTimelines, so that table's order has to
      // agree with the constants in the switch. The name must match exactly, case included.
      const std::uint8_t type = TimelineType(timeline.JsonString().Text(), kSlotTimelines, "slot");
      B().Byte(type);
      switch (type) {
        case kSlotAttachment:
          // Attachment changes are not interpolated, so no curves follow. A key whose name is null
          // or absent passes an empty optional to Ref.
          WriteKeys(timeline.JsonValue(), false,
                    [&](const TJSONObject& key) { Ref(Str(key, "name")); });
          break;
        case kSlotColour:
          WriteKeys(timeline.JsonValue(), true,
                    [&](const TJSONObject& key) { B().Colour(Colour(key, "color", kWhite)); });
          break;
        case kSlotTwoColour:
          WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
            // Both colours are required here, while the single-colour timeline falls back to
            // kWhite.
            B().Colour(ColourOf(NeedStr(key, "light"), "light"));
            // ColourOf puts the alpha in the lowest byte, and the shift drops it: "ff8000" becomes
            // ff8000ff and is written as 00ff8000.
            B().Colour(ColourOf(NeedStr(key, "dark"), "dark") >> 8);
          });
          break;
      }
    }
  }
}

void Writer3x::WriteBoneTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& bone : *all) {
    Count(static_cast<std::size_t>(Find(bones_, bone.JsonString().Text(), "bone")));
    const TJSONObject& timelines = ObjectOf(bone.JsonValue(), "a bone's timelines");
    Count(timelines.Count());
    for (const TJSONPair& timeline : timelines) {
      const std::uint8_t type = TimelineType(timeline.JsonString().Text(), kBoneTimelines, "bone");
      B().Byte(type);
      // Rotation has one float for each key and the other bone timelines two, so it needs its own
      // branch.
      if (type == kBoneRotate) {
        WriteKeys(timeline.JsonValue(), true,
                  [&](const TJSONObject& key) { F(Float(key, "angle", 0)); });
        continue;
      }
      // 3.8 takes an absent scale as 1, 3.7 as 0.
      const float absent = type == kBoneScale && v38_ ? 1.0f : 0.0f;
      // A scale key with only "x": 2 is written as 2, 1 in 3.8 and as 2, 0 in 3.7.
      WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
        F(Float(key, "x", absent));
        F(Float(key, "y", absent));
      });
    }
  }
}

void Writer3x::WriteIkTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& c : *all) {
    Count(static_cast<std::size_t>(Find(iks_, c.JsonString().Text(), "IK constraint")));
    WriteKeys(c.JsonValue(), true, [&](const TJSONObject& key) {
      F(Float(key, "mix", 1));
      // The 3.7 form has no place for softness; writing it there would shift every byte after it.
      if (v38_) F(Float(key, "softness", 0));
      // The bend direction is a signed byte, 1 or -1, and 0xff is -1 in that form.
      B().Byte(Flag(key, "bendPositive", true) ? 1 : 0xff);
      B().Bool(Flag(key, "compress", false));
      B().Bool(Flag(key, "stretch", false));
    });
  }
}

void Writer3x::WriteTransformTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& c : *all) {
    Count(
        static_cast<std::size_t>(Find(transforms_, c.JsonString().Text(), "transform constraint")));
    WriteKeys(c.JsonValue(), true, [&](const TJSONObject& key) {
      // The list's order is the order of the floats in the file, so it must not be changed.
      for (std::string_view member : {"rotateMix", "translateMix", "scaleMix", "shearMix"})
        F(Float(key, member, 1));
    });
  }
}

void Writer3x::WritePathTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& c : *all) {
    Count(static_cast<std::size_t>(Find(paths_, c.JsonString().Text(), "path constraint")));
    const TJSONObject& timelines = ObjectOf(c.JsonValue(), "a path constraint's timelines");
    // The JSON reader passes over names it does not know.
    std::size_t known = 0;
    // The count goes before the timelines, so the known names are counted in a pass of their own.
    // It must match what the loop below writes: of three members with one unknown, the count is 2
    // and two timelines follow.
    for (const TJSONPair& timeline : timelines)
      for (std::string_view name : kPathTimelines) known += timeline.JsonString().Text() == name;
    Count(known);
    for (const TJSONPair& timeline : timelines) {
      const std::string_view name = timeline.JsonString().Text();
      // The table's size stands for "not found", as no real index can reach it.
      std::size_t type = std::size(kPathTimelines);
      for (std::size_t i = 0; i < std::size(kPathTimelines); ++i)
        if (name == kPathTimelines[i]) type = i;
      if (type == std::size(kPathTimelines)) continue;
      B().Byte(static_cast<std::uint8_t>(type));
      if (type == kPathMix) {
        WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
          F(Float(key, "rotateMix", 1));
          F(Float(key, "translateMix", 1));
        });
      } else {
        // The timeline's own name is also the key member that holds its value.
        WriteKeys(timeline.JsonValue(), true,
                  [&](const TJSONObject& key) { F(Float(key, name, 0)); });
      }
    }
  }
}

// Nests skin, slot and attachment, each level with its own count. The indices found on the way
// down form, with the attachment's name, the key looked up in attachments_, so a name that exists
// only in another skin or slot is refused.
void Writer3x::WriteDeformTimelines(const TJSONObject* all) {
  Count(all == nullptr ? 0 : all->Count());
  if (all == nullptr) return;
  for (const TJSONPair& skin : *all) {
    const std::int32_t skinIndex = Find(skins_, skin.JsonString().Text(), "skin");
    Count(static_cast<std::size_t>(skinIndex));
    const TJSONObject& slots = ObjectOf(skin.JsonValue(), "a deformed skin");
    Count(slots.Count());
    for (const TJSONPair& slot : slots) {
      const std::int32_t slotIndex = Find(slots_, slot.JsonString().Text(), "slot");
      Count(static_cast<std::size_t>(slotIndex));
      const TJSONObject& timelines = ObjectOf(slot.JsonValue(), "a deformed slot");
      Count(timelines.Count());
      for (const TJSONPair& timeline : timelines) {
        if (!attachments_.contains({skinIndex, slotIndex, timeline.JsonString().Text()}))
          Refuse("deform attachment not found: " + std::string(timeline.JsonString().Text()));
        Ref(timeline.JsonString().Text());
        WriteKeys(timeline.JsonValue(), true, [&](const TJSONObject& key) {
          TJSONArray* vertices = ArrayOrNone(key, "vertices");
          const std::size_t count = vertices == nullptr ? 0 : vertices->Count();
          Count(count);
          // With no vertices the key ends after its zero count: the offset is neither written nor
          // checked. With "offset": 4 and two vertices it holds 2, 4 and the two floats.
          if (count == 0) return;
          B().Varint(Int(key, "offset", 0));
          for (std::size_t i = 0; i < count; ++i) F(FloatOf(*vertices->Items(i), "vertices"));
        });
      }
    }
  }
}

// Does not go through WriteKeys, because null is allowed here and means no keys. A key without
// offsets is still written, with its time and a count of zero.
void Writer3x::WriteDrawOrder(const TJSONValue* value) {
  if (value == nullptr || value->Kind() == JsonKind::Null) {
    Count(0);
    return;
  }
  if (!value->IsArray()) Refuse("\"drawOrder\" is not an array");
  auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
  Count(keys.Count());
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const TJSONObject& key = ObjectOf(keys.Items(i), "a draw order key");
    F(Float(key, "time", 0));
    TJSONArray* offsets = ArrayOrNone(key, "offsets");
    const std::size_t count = offsets == nullptr ? 0 : offsets->Count();
    Count(count);
    for (std::size_t ii = 0; ii < count; ++ii) {
      const TJSONObject& offset = ObjectOf(offsets->Items(ii), "a draw order offset");
      Count(static_cast<std::size_t>(Find(slots_, NeedStr(offset, "slot"), "slot")));
      B().Varint(Int(offset, "offset", 0));
    }
  }
}

// A key's missing int and float are filled in from the event's own data, so the file holds the
// resulting values and not their absence.
void Writer3x::WriteEventKeys(const TJSONValue* value) {
  if (value == nullptr || value->Kind() == JsonKind::Null) {
    Count(0);
    return;
  }
  if (!value->IsArray()) Refuse("\"events\" is not an array");
  auto& keys = const_cast<TJSONArray&>(static_cast<const TJSONArray&>(*value));
  Count(keys.Count());
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const TJSONObject& key = ObjectOf(keys.Items(i), "an event key");
    F(Float(key, "time", 0));
    const std::int32_t index = Find(events_, NeedStr(key, "name"), "event");
    // The index from events_ is used directly in eventData_, so the two must be filled in step,
    // one entry for each event in the same order.
    const EventData& data = eventData_[static_cast<std::size_t>(index)];
    B().Varint(index);
    B().Varint(Int(key, "int", data.intValue), false);
    F(Float(key, "float", data.floatValue));
    const TJSONValue* text = key.GetValue("string");
    // The flag tells whether the member is present, not whether it has text: a null "string"
    // writes true and then an empty optional, while an absent one writes false and nothing more.
    B().Bool(text != nullptr);
    if (text != nullptr) B().String(Str(key, "string"));
    // Whether these two floats exist depends on the event, not on the key: a "volume" on a key of
    // an event without audio is left out. Their defaults are fixed at 1 and 0.
    if (data.audio) {
      F(Float(key, "volume", 1));
      F(Float(key, "balance", 0));
    }
  }
}

}  // namespace morvane::binary::form3x
