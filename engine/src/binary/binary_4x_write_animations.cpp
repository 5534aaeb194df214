// Morvane engine: the 4.x binary writer's animations: each timeline's keys
// from the JSON form, curves from its "curve" member.
#include <cmath>
#include <string>

#include "binary/binary_4x_writer.h"

namespace morvane::binary::bin4x {

// Counts the Bezier curves of a timeline ahead of its keys, one per channel for each key whose
// "curve" is an array. The last key is left out because no key follows it to curve towards. Three
// keys with array curves and 2 channels give 2 * 2 = 4. The count must match what the key loops
// write, and they too take curves from all keys but the last.
std::size_t Writer::Beziers(const TJSONArray& keys, const std::string& where,
                            std::size_t channels) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < keys.Count(); ++i)
    if (const TJSONObject* key = &KeyAt(keys, i, where))
      if (const TJSONValue* curve = key->GetValue("curve"); curve && curve->IsArray())
        count += channels;
  return count;
}

void Writer::BezierNumbers(const Members& key, std::size_t channels) {
  // Only called for a curve that is an array.
  const auto* curve = static_cast<const TJSONArray*>(key.Value("curve"));
  // A curve needs four numbers for each channel, so two channels need 8. A shorter array is
  // refused with both counts in the message; numbers beyond those needed are not written.
  if (curve->Count() < channels * 4)
    Refuse(At(key.Where(), "curve"), std::to_string(curve->Count()) + " numbers where its " +
                                         std::to_string(channels) + " values need " +
                                         std::to_string(channels * 4));
  for (std::size_t i = 0; i < channels * 4; ++i)
    F(static_cast<float>(
        NumberOf(*Item(*curve, i), [&] { return At(At(key.Where(), "curve"), i); })));
}

// Writes the curve type and, for a Bezier, its numbers. The key passed in is the one that starts
// the segment, which for the callers is the key before the one they are writing.
void Writer::Curve(const Members& key, std::size_t channels) {
  const TJSONValue* curve = key.Value("curve");
  if (curve == nullptr) {
    out_->Byte(kCurveLinear);
  } else if (curve->IsArray()) {
    out_->Byte(kCurveBezier);
    BezierNumbers(key, channels);
  } else if (curve->Kind() == JsonKind::String &&
             static_cast<const TJSONString*>(curve)->Text() == "stepped") {
    out_->Byte(kCurveStepped);
  } else {
    // The JSON readers take any other curve as linear.
    out_->Byte(kCurveLinear);
  }
}

// The common layout of timelines made of float channels: key count, Bezier count, then for each
// key its time, its channel values and the curve leading up to it. The order of the channels is
// the order of the values in the file.
void Writer::CurveKeys(const TJSONArray& keys, const std::string& where,
                       std::span<const Channel> channels) {
  V(keys.Count());
  V(Beziers(keys, where, channels.size()));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    // Sets the limit on how many channels a caller may pass. The largest list used in these
    // timelines has six.
    float values[7];
    for (std::size_t c = 0; c < channels.size(); ++c) {
      const Channel& channel = channels[c];
      // A channel with sameAs takes a missing value from another channel of the same key, and its
      // fallback is then not used. That channel must come earlier in the list, since the values
      // are filled in order. With mixY tied to mixX, a key with only "mixX": 0.5 writes 0.5 for
      // both.
      values[c] =
          key.Float(channel.name, channel.sameAs >= 0 ? values[channel.sameAs] : channel.fallback);
      F(values[c]);
    }
    // In the tree a curve belongs to the key it starts from, but in the binary form it comes after
    // the values of the key it ends at. So each key writes its predecessor's curve, and the first
    // writes none.
    if (i > 0) Curve(Members(KeyAt(keys, i - 1, where), where, i - 1), channels.size());
  }
}

// Handles the four colour timelines, told apart by how many components are written for the light
// and for the dark colour. A dark count of zero means a single colour under "color"; otherwise the
// members are "light" and "dark". Each component is a curve channel, so 4 and 3 make 7 channels
// and 28 numbers for each Bezier key.
void Writer::ColourKeys(const TJSONArray& keys, const std::string& where, int light, int dark) {
  V(keys.Count());
  V(Beziers(keys, where, static_cast<std::size_t>(light + dark)));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    const auto bytes = [&](std::string_view member, int count) {
      // A colour has no default in a key: a missing member is refused by Required, and text that
      // does not parse is refused just below.
      const auto rgba = Members::TryColour(key.Required(member));
      if (!rgba) Refuse(At(key.Where(), member), "not a colour");
      // Takes the components from the highest byte down. With a count of 3, 0x11223344 is written
      // as 11 22 33 and the alpha is left out.
      for (int c = 0; c < count; ++c) out_->Byte(static_cast<std::uint8_t>(*rgba >> (24 - 8 * c)));
    };
    bytes(dark > 0 ? "light" : "color", light);
    if (dark > 0) bytes("dark", dark);
    if (i > 0)
      Curve(Members(KeyAt(keys, i - 1, where), where, i - 1),
            static_cast<std::size_t>(light + dark));
  }
}

namespace {

// A slot timeline is written when it has keys, or, for attachment keys,
// even with none: the runtimes read "attachment": [] as a timeline of no
// frames, which hides the slot's attachment, and so does its binary form.
// The timelines with curves take no empty form.
bool WrittenSlotTimeline(const TJSONArray* keys, std::optional<std::size_t> type) {
  return keys != nullptr && type && (keys->Count() > 0 || *type == kAttachment);
}

}  // namespace

// Writes the slot timelines of one animation and returns how many there are. Animation adds up
// these results, as the total stands in front of the timelines.
std::size_t Writer::SlotTimelines(const Members& a) {
  const std::string where = At(a.Where(), "slots");
  const TJSONObject* slots = ObjectOf(a.Value("slots"), where);
  // Counts each slot named in the tree, even one whose timelines all turn out to be skipped. Such
  // a slot is still written below, with a timeline count of zero, so the two agree.
  V(slots ? slots->Count() : 0);
  if (slots == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& pair : *slots) {
    const std::string slotWhere = At(where, pair.JsonString().Text());
    V(Lookup(slots_, pair.JsonString().Text(), slotWhere, "slot"));
    const TJSONObject* map = ObjectOf(pair.JsonValue(), slotWhere);
    if (map == nullptr) Refuse(slotWhere, "not an object");
    // The timelines are gone through twice because their count comes first in the file. Both
    // passes ask WrittenSlotTimeline; if they differed, the count would be wrong and the reader
    // would misread all that follows. A timeline with an unknown name is left out of both.
    std::size_t count = 0;
    for (const TJSONPair& timeline : *map) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(slotWhere, timeline.JsonString().Text()));
      if (WrittenSlotTimeline(keys, IndexOf(kSlotTimeline, timeline.JsonString().Text()))) ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *map) {
      const std::string at = At(slotWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = IndexOf(kSlotTimeline, timeline.JsonString().Text());
      if (!WrittenSlotTimeline(keys, type)) continue;
      // The type byte is the timeline's position in kSlotTimeline, so the order of that table is
      // part of the file format.
      out_->Byte(static_cast<std::uint8_t>(*type));
      switch (*type) {
        case kAttachment:
          // Attachment keys switch at once and have no curves, so there is no Bezier count after
          // the key count, unlike the other slot timelines.
          V(keys->Count());
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            Ref(key.String("name"));
          }
          break;
        case kAlpha: {
          V(keys->Count());
          V(Beziers(*keys, at, 1));
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            const double value = key.Double("value", 0);
            // Alpha is kept in a byte. The value is held to 0 to 1 before scaling, so the cast
            // cannot wrap, and then rounded: 0.5 gives 127.5 and is written as 128.
            out_->Byte(static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
            if (i > 0) Curve(Members(KeyAt(*keys, i - 1, at), at, i - 1), 1);
          }
          break;
        }
        // The two numbers are the light and dark component counts: 4 includes alpha, 3 does not,
        // and 0 means the timeline has no dark colour.
        case kRgba: ColourKeys(*keys, at, 4, 0); break;
        case kRgb: ColourKeys(*keys, at, 3, 0); break;
        case kRgba2: ColourKeys(*keys, at, 4, 3); break;
        case kRgb2: ColourKeys(*keys, at, 3, 3); break;
      }
    }
  }
  return timelines;
}

std::size_t Writer::BoneTimelines(const Members& a) {
  // A key that leaves out a value takes the timeline's neutral one: 0 where values add to the
  // pose, 1 where they scale it. The names of the lists end in that default.
  static constexpr Channel kValue0[] = {{"value", 0}};
  static constexpr Channel kValue1[] = {{"value", 1}};
  static constexpr Channel kXY0[] = {{"x", 0}, {"y", 0}};
  static constexpr Channel kXY1[] = {{"x", 1}, {"y", 1}};
  const std::string where = At(a.Where(), "bones");
  const TJSONObject* bones = ObjectOf(a.Value("bones"), where);
  V(bones ? bones->Count() : 0);
  if (bones == nullptr) return 0;
  std::size_t timelines = 0;
  // Before 4.2 the search stops short of the inherit timeline, so a tree that has one is written
  // without it instead of with a type number its reader does not know.
  const std::size_t known = Has42(form_) ? std::size(kBoneTimeline) : kBoneInherit;
  const auto typeOf = [&](std::string_view name) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < known; ++i)
      if (kBoneTimeline[i] == name) return i;
    return std::nullopt;
  };
  for (const TJSONPair& pair : *bones) {
    const std::string boneWhere = At(where, pair.JsonString().Text());
    V(Lookup(bones_, pair.JsonString().Text(), boneWhere, "bone"));
    const TJSONObject* map = ObjectOf(pair.JsonValue(), boneWhere);
    if (map == nullptr) Refuse(boneWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *map) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(boneWhere, timeline.JsonString().Text()));
      // The same three conditions decide the count here and the skipping below: an array, at least
      // one key, and a name known to this form.
      if (keys && keys->Count() > 0 && typeOf(timeline.JsonString().Text())) ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *map) {
      const std::string at = At(boneWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = typeOf(timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      switch (*type) {
        // Inherit keys hold a mode rather than numbers. There is nothing to interpolate, so
        // neither a Bezier count nor curves are written.
        case kBoneInherit:
          V(keys->Count());
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            out_->Byte(static_cast<std::uint8_t>(EnumOf(kInherit, key, "inherit", "normal")));
          }
          break;
        // The case numbers are positions in the timeline table. They sort the types by number of
        // channels and default: x and y at 0, x and y at 1, one value at 1, and one value at 0 for
        // the rest.
        case 1:
        case 7: CurveKeys(*keys, at, kXY0); break;
        case 4: CurveKeys(*keys, at, kXY1); break;
        case 5:
        case 6: CurveKeys(*keys, at, kValue1); break;
        default: CurveKeys(*keys, at, kValue0); break;
      }
    }
  }
  return timelines;
}

std::size_t Writer::IkTimelines(const Members& a) {
  const std::string where = At(a.Where(), "ik");
  const TJSONObject* map = ObjectOf(a.Value("ik"), where);
  // Only constraints that have keys are counted, and the loop below skips the others. This differs
  // from slots and bones, which appear even with no timelines. Each constraint has a single
  // timeline, so the count is also the return value.
  std::size_t count = 0;
  if (map)
    for (const TJSONPair& pair : *map) {
      const TJSONArray* keys = ArrayOf(pair.JsonValue(), At(where, pair.JsonString().Text()));
      if (keys && keys->Count() > 0) ++count;
    }
  V(count);
  // Beyond this point map cannot be null, as a count above zero can only come from a map that was
  // walked.
  if (count == 0) return 0;
  for (const TJSONPair& pair : *map) {
    const std::string at = At(where, pair.JsonString().Text());
    const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
    if (!keys || keys->Count() == 0) continue;
    V(Lookup(ik_, pair.JsonString().Text(), at, "IK constraint"));
    V(keys->Count());
    V(Beziers(*keys, at, 2));
    for (std::size_t i = 0; i < keys->Count(); ++i) {
      const Members key(KeyAt(*keys, i, at), at, i);
      const float time = key.Float("time", 0), mix = key.Float("mix", 1),
                  softness = key.Float("softness", 0);
      const bool bend = key.Bool("bendPositive", true), compress = key.Bool("compress", false),
                 stretch = key.Bool("stretch", false);
      // In 4.2 a key begins with a flags byte that also tells the kind of curve, so Curve and its
      // type byte are not used here.
      if (Has42(form_)) {
        // Bit 1 tells that there is a mix and bit 2 that its value follows; a mix of 1 needs the
        // first alone. With only bend on, a mix of 1 gives 1 + 8 = 9, and a set mix of 0.5 gives 1
        // + 2 + 8 = 11 with the value after the time.
        std::uint8_t flags = (Set(mix) ? 1 : 0) | (Set(mix) && mix != 1 ? 2 : 0) |
                             (Set(softness) ? 4 : 0) | (bend ? 8 : 0) | (compress ? 16 : 0) |
                             (stretch ? 32 : 0);
        // Kept outside the block below because the Bezier numbers are written only after the
        // flags, time, mix and softness. It stays empty for the first key, which can never have
        // bit 128 set.
        std::optional<Members> previous;
        if (i > 0) {
          previous.emplace(KeyAt(*keys, i - 1, at), at, i - 1);
          const TJSONValue* curve = previous->Value("curve");
          if (curve && curve->IsArray())
            flags |= 128;
          else if (curve && curve->Kind() == JsonKind::String &&
                   static_cast<const TJSONString*>(curve)->Text() == "stepped")
            flags |= 64;
        }
        out_->Byte(flags);
        F(time);
        if ((flags & 2) != 0) F(mix);
        if ((flags & 4) != 0) F(softness);
        // The numbers come last in the key, for the two channels mix and softness, as counted by
        // Beziers above.
        if ((flags & 128) != 0) BezierNumbers(*previous, 2);
      } else {
        F(time);
        F(mix);
        F(softness);
        // In the earlier forms the curve stands between the two interpolated values and the three
        // switches, not at the end of the key.
        if (i > 0) Curve(Members(KeyAt(*keys, i - 1, at), at, i - 1), 2);
        out_->Byte(bend ? 1 : 0xff);
        out_->Bool(compress);
        out_->Bool(stretch);
      }
    }
  }
  return count;
}

std::size_t Writer::TransformTimelines(const Members& a) {
  // The third number ties a channel to an earlier one by its position: mixY to 1, which is mixX,
  // and mixScaleY to 3, which is mixScaleX. Transform applies the same defaults to the constraint
  // itself, so moving an entry means changing these numbers too.
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1},         {"mixY", 1, 1},
                                       {"mixScaleX", 1}, {"mixScaleY", 1, 3}, {"mixShearY", 1}};
  const std::string where = At(a.Where(), "transform");
  const TJSONObject* map = ObjectOf(a.Value("transform"), where);
  std::size_t count = 0;
  if (map)
    for (const TJSONPair& pair : *map) {
      const TJSONArray* keys = ArrayOf(pair.JsonValue(), At(where, pair.JsonString().Text()));
      if (keys && keys->Count() > 0) ++count;
    }
  V(count);
  if (count == 0) return 0;
  for (const TJSONPair& pair : *map) {
    const std::string at = At(where, pair.JsonString().Text());
    const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
    if (!keys || keys->Count() == 0) continue;
    V(Lookup(transform_, pair.JsonString().Text(), at, "transform constraint"));
    // No type byte is written, since a transform constraint has one kind of timeline, with six
    // channels in each key.
    CurveKeys(*keys, at, kMixes);
  }
  return count;
}

std::size_t Writer::PathTimelines(const Members& a) {
  static constexpr Channel kValue[] = {{"value", 0}};
  static constexpr Channel kMixes[] = {{"mixRotate", 1}, {"mixX", 1}, {"mixY", 1, 1}};
  const std::string where = At(a.Where(), "path");
  const TJSONObject* map = ObjectOf(a.Value("path"), where);
  // Constraints are counted whether or not they have usable timelines; each then gives its own
  // timeline count, which may be zero.
  V(map ? map->Count() : 0);
  if (map == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& pair : *map) {
    const std::string pathWhere = At(where, pair.JsonString().Text());
    V(Lookup(path_, pair.JsonString().Text(), pathWhere, "path constraint"));
    const TJSONObject* constraint = ObjectOf(pair.JsonValue(), pathWhere);
    if (constraint == nullptr) Refuse(pathWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *constraint) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(pathWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && IndexOf(kPathTimeline, timeline.JsonString().Text()))
        ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *constraint) {
      const std::string at = At(pathWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = IndexOf(kPathTimeline, timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      // The third entry of kPathTimeline holds the three mixes together, and the others hold one
      // value per key.
      if (*type == 2)
        CurveKeys(*keys, at, kMixes);
      else
        CurveKeys(*keys, at, kValue);
    }
  }
  return timelines;
}

std::size_t Writer::PhysicsTimelines(const Members& a) {
  static constexpr Channel kValue[] = {{"value", 0}};
  const std::string where = At(a.Where(), "physics");
  const TJSONObject* map = ObjectOf(a.Value("physics"), where);
  V(map ? map->Count() : 0);
  if (map == nullptr) return 0;
  std::size_t timelines = 0;
  const auto typeOf = [](std::string_view name) -> std::optional<std::size_t> {
    // An empty member name is turned away before the table is searched, so it cannot match an
    // entry that is itself empty.
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < std::size(kPhysicsTimeline); ++i)
      if (kPhysicsTimeline[i] == name) return i;
    return std::nullopt;
  };
  for (const TJSONPair& pair : *map) {
    const std::string_view name = pair.JsonString().Text();
    const std::string constraintWhere = At(where, name);
    // Zero is kept for the empty name, which names no single constraint, so real ones are shifted
    // up by one: the constraint at index 0 is written as 1.
    V(name.empty() ? 0 : Lookup(physics_, name, constraintWhere, "physics constraint") + 1);
    const TJSONObject* constraint = ObjectOf(pair.JsonValue(), constraintWhere);
    if (constraint == nullptr) Refuse(constraintWhere, "not an object");
    std::size_t count = 0;
    for (const TJSONPair& timeline : *constraint) {
      const TJSONArray* keys =
          ArrayOf(timeline.JsonValue(), At(constraintWhere, timeline.JsonString().Text()));
      if (keys && keys->Count() > 0 && typeOf(timeline.JsonString().Text())) ++count;
    }
    V(count);
    timelines += count;
    for (const TJSONPair& timeline : *constraint) {
      const std::string at = At(constraintWhere, timeline.JsonString().Text());
      const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
      const auto type = typeOf(timeline.JsonString().Text());
      if (!keys || keys->Count() == 0 || !type) continue;
      out_->Byte(static_cast<std::uint8_t>(*type));
      // A reset key is nothing but its time. It has no value and no curve, so the Bezier count
      // that CurveKeys would write is left out as well.
      if (*type == kPhysicsReset) {
        V(keys->Count());
        for (std::size_t i = 0; i < keys->Count(); ++i)
          F(Members(KeyAt(*keys, i, at), at, i).Float("time", 0));
      } else {
        CurveKeys(*keys, at, kValue);
      }
    }
  }
  return timelines;
}

// Writes the keys of a deform timeline. A whole set of vertices counts as one curve channel, so a
// Bezier needs four numbers however many vertices move.
void Writer::DeformKeys(const TJSONArray& keys, const std::string& where) {
  V(keys.Count());
  V(Beziers(keys, where, 1));
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const Members key(KeyAt(keys, i, where), where, i);
    F(key.Float("time", 0));
    // The curve goes before the vertices, and also before the early exit for a key without any.
    // Otherwise the Bezier count above would no longer match.
    if (i > 0) Curve(Members(KeyAt(keys, i - 1, where), where, i - 1), 1);
    const TJSONValue* value = key.Value("vertices");
    if (value && !value->IsArray()) Refuse(At(key.Where(), "vertices"), "not an array");
    const auto* vertices = static_cast<const TJSONArray*>(value);
    // A key without vertices is written as a zero count alone. No offset follows, even if the tree
    // gives one.
    if (vertices == nullptr || vertices->Count() == 0) {
      V(0);
      continue;
    }
    V(vertices->Count());
    const std::int32_t offset = key.Int("offset", 0);
    // Checked before the conversion to an unsigned size below, where a negative number would
    // become a huge one.
    if (offset < 0) Refuse(At(key.Where(), "offset"), "negative");
    V(static_cast<std::size_t>(offset));
    for (std::size_t v = 0; v < vertices->Count(); ++v)
      F(static_cast<float>(
          NumberOf(*Item(*vertices, v), [&] { return At(At(key.Where(), "vertices"), v); })));
  }
}

std::size_t Writer::AttachmentTimelines(const Members& a) {
  // The member depends on the form, and so does what lies under an attachment: a list of deform
  // keys before 4.1, and from then on an object of named timelines.
  const std::string_view member = Has41(form_) ? "attachments" : "deform";
  const std::string where = At(a.Where(), member);
  const TJSONObject* skins = ObjectOf(a.Value(member), where);
  V(skins ? skins->Count() : 0);
  if (skins == nullptr) return 0;
  std::size_t timelines = 0;
  for (const TJSONPair& skinPair : *skins) {
    const std::string skinWhere = At(where, skinPair.JsonString().Text());
    V(Lookup(skins_, skinPair.JsonString().Text(), skinWhere, "skin"));
    const TJSONObject* slots = ObjectOf(skinPair.JsonValue(), skinWhere);
    if (slots == nullptr) Refuse(skinWhere, "not an object");
    V(slots->Count());
    for (const TJSONPair& slotPair : *slots) {
      const std::string slotWhere = At(skinWhere, slotPair.JsonString().Text());
      V(Lookup(slots_, slotPair.JsonString().Text(), slotWhere, "slot"));
      const TJSONObject* attachments = ObjectOf(slotPair.JsonValue(), slotWhere);
      if (attachments == nullptr) Refuse(slotWhere, "not an object");
      if (!Has41(form_)) {
        std::size_t count = 0;
        for (const TJSONPair& pair : *attachments)
          if (const TJSONArray* keys =
                  ArrayOf(pair.JsonValue(), At(slotWhere, pair.JsonString().Text()));
              keys && keys->Count() > 0)
            ++count;
        // Before 4.1 the entry holds no timeline type, because deform is the only kind: the
        // attachment's name is followed directly by its keys.
        V(count);
        timelines += count;
        for (const TJSONPair& pair : *attachments) {
          const std::string at = At(slotWhere, pair.JsonString().Text());
          const TJSONArray* keys = ArrayOf(pair.JsonValue(), at);
          if (!keys || keys->Count() == 0) continue;
          Ref(pair.JsonString().Text());
          DeformKeys(*keys, at);
        }
        continue;
      }
      // 4.1 and 4.2 list one entry per timeline: an attachment with a deform
      // and a sequence timeline is named twice.
      std::size_t count = 0;
      for (const TJSONPair& pair : *attachments) {
        const TJSONObject* map =
            ObjectOf(pair.JsonValue(), At(slotWhere, pair.JsonString().Text()));
        if (map == nullptr) continue;
        for (const TJSONPair& timeline : *map) {
          const std::string_view type = timeline.JsonString().Text();
          const TJSONArray* keys = ArrayOf(timeline.JsonValue(), type);
          // Has to accept the same timelines as the skip test in the writing loop below. The count
          // is for the whole slot, across its attachments.
          if (keys && keys->Count() > 0 && (type == "deform" || type == "sequence")) ++count;
        }
      }
      V(count);
      timelines += count;
      for (const TJSONPair& pair : *attachments) {
        const std::string attachmentWhere = At(slotWhere, pair.JsonString().Text());
        const TJSONObject* map = ObjectOf(pair.JsonValue(), attachmentWhere);
        if (map == nullptr) continue;
        for (const TJSONPair& timeline : *map) {
          const std::string_view type = timeline.JsonString().Text();
          const std::string at = At(attachmentWhere, type);
          const TJSONArray* keys = ArrayOf(timeline.JsonValue(), at);
          if (!keys || keys->Count() == 0 || (type != "deform" && type != "sequence")) continue;
          Ref(pair.JsonString().Text());
          if (type == "deform") {
            // Names the kind of timeline that follows: 0 for deform, 1 for sequence.
            out_->Byte(0);
            DeformKeys(*keys, at);
            continue;
          }
          out_->Byte(1);
          V(keys->Count());
          // A sequence key without a delay repeats the one before it, starting from 0. Delays of
          // 0.1, none and 0.2 are written as 0.1, 0.1 and 0.2.
          float lastDelay = 0;
          for (std::size_t i = 0; i < keys->Count(); ++i) {
            const Members key(KeyAt(*keys, i, at), at, i);
            F(key.Float("time", 0));
            const std::size_t mode = EnumOf(kSequenceMode, key, "mode", "hold");
            const std::int32_t index = key.Int("index", 0);
            // Mode and index share one integer, the mode in the low four bits and the index above
            // them: index 3 with mode 2 is 48 + 2 = 50. The shift is done on the unsigned value,
            // so the sign bit plays no part in it.
            out_->Int(static_cast<std::int32_t>(static_cast<std::uint32_t>(index) << 4 | mode));
            lastDelay = key.Float("delay", lastDelay);
            F(lastDelay);
          }
        }
      }
    }
  }
  return timelines;
}

// Each key lists the slots that move and how far. The keys together form one timeline, so the
// result is 1 when there are keys and 0 when there are none, never the number of keys.
std::size_t Writer::DrawOrder(const Members& a) {
  const std::string where = At(a.Where(), "drawOrder");
  const TJSONArray* keys = ArrayOf(a.Value("drawOrder"), where);
  V(keys ? keys->Count() : 0);
  if (keys == nullptr || keys->Count() == 0) return 0;
  for (std::size_t i = 0; i < keys->Count(); ++i) {
    const Members key(KeyAt(*keys, i, where), where, i);
    F(key.Float("time", 0));
    const std::string at = At(key.Where(), "offsets");
    const TJSONArray* offsets = ArrayOf(key.Value("offsets"), at);
    V(offsets ? offsets->Count() : 0);
    // A key without offsets is still a key: its time and a zero count have been written.
    if (offsets == nullptr) continue;
    for (std::size_t ii = 0; ii < offsets->Count(); ++ii) {
      const Members offset(KeyAt(*offsets, ii, at), at, ii);
      IndexOfName(slots_, offset, "slot", "slot");
      out_->Varint(offset.Int("offset", 0));
    }
  }
  return 1;
}

std::size_t Writer::EventKeys(const Members& a) {
  const std::string where = At(a.Where(), "events");
  const TJSONArray* keys = ArrayOf(a.Value("events"), where);
  V(keys ? keys->Count() : 0);
  if (keys == nullptr || keys->Count() == 0) return 0;
  for (std::size_t i = 0; i < keys->Count(); ++i) {
    const Members key(KeyAt(*keys, i, where), where, i);
    F(key.Float("time", 0));
    // The index serves twice, as the event's number in the file and as the place of its defaults
    // in eventData_, which Events filled in the same order.
    const std::size_t index =
        Lookup(events_, key.Required("name"), At(key.Where(), "name"), "event");
    V(index);
    const EventData& data = eventData_[index];
    // A number missing from the key falls back to the event's own value, not to 0. The binary key
    // has no way to say that it was left out.
    out_->Varint(key.Int("int", data.intValue), false);
    F(key.Float("float", data.floatValue));
    const std::optional<std::string_view> text = key.String("string");
    // Text is handled differently from the numbers: the event's own string is not filled in.
    // Before 4.2 a flag tells whether the key has text and nothing follows if not; in 4.2 the
    // optional string is always written and shows its own absence.
    if (!Has42(form_)) out_->Bool(text.has_value());
    if (text || Has42(form_)) out_->String(text);
    // Decided by the event's definition, not by the key, so a volume on a key of an event without
    // audio is not written.
    if (data.audio) {
      F(key.Float("volume", 1));
      F(key.Float("balance", 0));
    }
  }
  return 1;
}

// Writes one animation as its timeline count followed by its timelines. The count is known only
// after the sections have run, so out_ is pointed at a local buffer while they write and the
// buffer is appended after the count.
void Writer::Animation(const TJSONObject& animation, const std::string& where) {
  const Members a(animation, where);
  Output* outer = out_;
  Output timelines;
  out_ = &timelines;
  // The calls follow the order of the sections in the file. Each writes its own count even when
  // the animation has nothing for it, so none may be left out or moved.
  std::size_t count = SlotTimelines(a);
  count += BoneTimelines(a);
  count += IkTimelines(a);
  count += TransformTimelines(a);
  count += PathTimelines(a);
  // The earlier forms have no physics section at all, not even an empty one, just as Write leaves
  // out the physics constraints for them.
  if (Has42(form_)) count += PhysicsTimelines(a);
  count += AttachmentTimelines(a);
  count += DrawOrder(a);
  count += EventKeys(a);
  // Must come before the count is written, or the count would land at the end of the buffer
  // instead of in front of it.
  out_ = outer;
  V(count);
  out_->Bytes().append(timelines.Bytes());
}

}  // namespace morvane::binary::bin4x
