// Morvane engine: the keys of constraint timelines (IK, transform, path)
// and of deform timelines in the 3.8 form, for the 4.x -> 3.8 stage.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_number.h"
#include "rollback_internal.h"
#include "stages/from4/curves.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys.h"

namespace morvane::from4 {

namespace {

// Reads a key's mixes where an absent y takes the key's x.
ReadValues MixFields(std::initializer_list<std::pair<std::string_view, int>> fields,
                     std::string_view where) {
  // Each field with the channel whose value it defaults to (-1: 1).
  std::vector<std::pair<std::string, int>> list;
  for (const auto& [name, from] : fields) list.emplace_back(name, from);
  std::string at(where);
  return [list, at](TJSONObject& key, double* values) {
    for (std::size_t i = 0; i < list.size(); ++i)
      values[i] = NumberOf(key, list[i].first, list[i].second < 0 ? 1 : values[list[i].second], at);
  };
}

// An IK key's numbers: its mix (1 where absent) and softness.
ReadValues IkFields(std::string_view where) { return Fields({{"mix", 1}, {"softness", 0}}, where); }

// A transform key's six mixes, the y ones taking their x where absent.
ReadValues TransformMixFields(std::string_view where) {
  return MixFields({{"mixRotate", -1},
                    {"mixX", -1},
                    {"mixY", 1},
                    {"mixScaleX", -1},
                    {"mixScaleY", 3},
                    {"mixShearY", -1}},
                   where);
}

}  // namespace

// ---- Constraints -----------------------------------------------------------------

TJSONArray* IkKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view constraint,
                   TJSONArray& keys, std::string_view where) {
  auto k4 = ReadKeys(keys, 2, IkFields(where), where);
  struct Flags {
    bool bend, compress, stretch;
  };
  std::vector<Flags> flags;
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    auto& key = static_cast<TJSONObject&>(*keys.Items(i));
    flags.push_back({FlagOf(key, "bendPositive", true, where),
                     FlagOf(key, "compress", false, where), FlagOf(key, "stretch", false, where)});
  }
  // Keys made between two keys hold the first one's flags, as both runtimes
  // do between keys.
  return WriteKeys(doc, writer, constraint, k4, {}, [&flags](KeyValues& values, const Key38& k) {
    const Flags& f = flags[k.source];
    values.Number("mix", k.values[0]);
    values.Number("softness", k.values[1]);
    values.Flag("bendPositive", f.bend);
    values.Flag("compress", f.compress);
    values.Flag("stretch", f.stretch);
  });
}

TJSONArray* TransformKeys(TJSONDocument& doc, const KeyWriter& writer, std::string_view constraint,
                          TJSONArray& keys, std::string_view where, bool& xyDiffer) {
  auto all = ReadKeys(keys, 6, TransformMixFields(where), where);
  xyDiffer = !SameChannels(all, 1, 2) || !SameChannels(all, 3, 4);
  return WriteKeys(doc, writer, constraint, Channels(all, {0, 1, 3, 5}), {},
                   WriteFields({"rotateMix", "translateMix", "scaleMix", "shearMix"}));
}

TJSONObject* PathTimelines(TJSONDocument& doc, const KeyWriter& writer, TJSONObject& timelines,
                           double spacingScale, std::string_view where, bool& xyDiffer) {
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    const std::string at = Within(where, name);
    TJSONArray* keys = KeysOf(member.JsonValue(), at);
    if (name == "position" || name == "spacing") {
      if (keys == nullptr) continue;
      auto k4 = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
      if (name == "spacing" && spacingScale != 1) {
        for (std::size_t i = 0; i < k4.size(); ++i) {
          k4.Values(i)[0] *= spacingScale;
          if (ChannelCurve* c = k4.Curves(i)) {
            c->bezier.p0.y *= spacingScale;
            c->bezier.p1.y *= spacingScale;
            c->bezier.p2.y *= spacingScale;
            c->bezier.p3.y *= spacingScale;
          }
        }
      }
      // 3.8 reads the value under the timeline's own name.
      const std::string_view written = name == "position" ? "position" : "spacing";
      out->AddPair(Name(written), WriteKeys(doc, writer, written, k4, {}, WriteFields({written})));
    } else if (name == "mix") {
      if (keys == nullptr) continue;
      auto all =
          ReadKeys(*keys, 3, MixFields({{"mixRotate", -1}, {"mixX", -1}, {"mixY", 1}}, at), at);
      if (!SameChannels(all, 1, 2)) xyDiffer = true;
      out->AddPair(Name("mix"), WriteKeys(doc, writer, "mix", Channels(all, {0, 1}), {},
                                          WriteFields({"rotateMix", "translateMix"})));
    } else {
      // 3.8 passes over path timelines it does not know; so does the rollback.
      (void)keys;
    }
  }
  return out;
}

// ---- Mixes away from 0, for the update order --------------------------------------

namespace {

// Whether a constraint's mixes are away from 0 at some time of an animation
// whose keys of them are keys (channels: those of the timeline; mixes: how
// many of the first are mixes): a key's mix, or a Bezier's value between
// two keys (4.x curves carry values), other than 0; before the first key
// the setup mixes hold.
bool KeysAway(const Keys4& keys, std::size_t mixes, bool setupAway) {
  if (keys.empty()) return setupAway;
  if (setupAway && keys.Time(0) > 0) return true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const double* values = keys.Values(i);
    for (std::size_t c = 0; c < mixes; ++c)
      if (values[c] != 0) return true;
    const ChannelCurve* curves = i + 1 < keys.size() ? keys.Curves(i) : nullptr;
    if (curves == nullptr) continue;
    for (std::size_t c = 0; c < mixes; ++c)
      if (curves[c].kind == SegmentKind::Bezier &&
          (curves[c].bezier.p1.y != 0 || curves[c].bezier.p2.y != 0))
        return true;
  }
  return false;
}

// Whether the animation holds a constraint's mixes away from 0 at some time:
// by its keys where it keys them, else by the setup mixes.
bool MixesAway(TJSONObject& animation, const WatchedConstraint& constraint,
               std::string_view where) {
  TJSONValue* section = animation.GetValue(constraint.section);
  if (section == nullptr || !section->IsObject()) return constraint.setupAway;
  TJSONValue* named = static_cast<TJSONObject*>(section)->GetValue(constraint.name);
  const std::string at = Within(Within(where, constraint.section), constraint.name);
  if (constraint.section == "ik") {
    TJSONArray* keys = KeysOf(named, at);
    if (keys == nullptr) return constraint.setupAway;
    return KeysAway(ReadKeys(*keys, 2, IkFields(at), at), 1, constraint.setupAway);
  }
  if (constraint.section == "transform") {
    TJSONArray* keys = KeysOf(named, at);
    if (keys == nullptr) return constraint.setupAway;
    const Keys4 all = ReadKeys(*keys, 6, TransformMixFields(at), at);
    return KeysAway(all, 6, constraint.setupAway);
  }
  // A path constraint's mixes are its "mix" timeline's; its position and
  // spacing move nothing while they are 0.
  TJSONObject* timelines = named != nullptr && named->IsObject() ? static_cast<TJSONObject*>(named)
                                                                 : nullptr;
  TJSONArray* keys = timelines != nullptr ? KeysOf(timelines->GetValue("mix"), Within(at, "mix"))
                                          : nullptr;
  if (keys == nullptr) return constraint.setupAway;
  const std::string mixAt = Within(at, "mix");
  return KeysAway(
      ReadKeys(*keys, 3, MixFields({{"mixRotate", -1}, {"mixX", -1}, {"mixY", 1}}, mixAt), mixAt),
      3, constraint.setupAway);
}

}  // namespace

void AddOrderLosses(TJSONObject& animation, const Setup& setup, std::string_view name,
                    std::string_view where, RollbackWarnings& warnings) {
  if (setup.orderLosses.empty()) return;
  // Each watched constraint looked at once: -1 not yet, else 0 or 1.
  std::vector<signed char> away(setup.watched.size(), -1);
  std::vector<NamedLoss> shown;
  for (const OrderLoss& loss : setup.orderLosses) {
    const bool shows = std::any_of(loss.watched.begin(), loss.watched.end(), [&](std::size_t w) {
      if (away[w] < 0) away[w] = MixesAway(animation, setup.watched[w], where) ? 1 : 0;
      return away[w] == 1;
    });
    if (shows) shown.push_back({loss.kind, loss.names, {std::string(name)}});
  }
  AddNamedLosses(warnings, std::move(shown));
}

// ---- Deform ----------------------------------------------------------------------

// Deform keys keep offset and vertices; their curve runs from 0 to 1 in
// both forms, so only its times are normalized and it is exact.
TJSONArray* DeformKeys(TJSONDocument& doc, TJSONArray& keys, std::string_view where) {
  TJSONArray* out = doc.CreateArray();
  std::vector<double> times;
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const std::string at = Within(where, std::to_string(i));
    TJSONObject* key = ObjectAt(keys.Items(i), at);
    if (key == nullptr) Fail(at, "a key object was expected");
    times.push_back(NumberOf(*key, "time", 0, at));
    if (i > 0 && times[i] < times[i - 1]) Fail(at, "keys are out of time order");
  }
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const std::string at = Within(where, std::to_string(i));
    auto& key = static_cast<TJSONObject&>(*keys.Items(i));
    TJSONObject* k = doc.CreateObject();
    if (times[i] != 0) k->AddPair(Name("time"), Number(doc, times[i]));
    for (std::string_view field : {"offset", "vertices"})
      if (TJSONValue* value = key.GetValue(field)) k->AddPair(Name(field), value);
    TJSONValue* curve = key.GetValue("curve");
    if (i + 1 < keys.Count() && curve != nullptr && curve->Kind() != JsonKind::Null) {
      if (curve->Kind() == JsonKind::String &&
          static_cast<TJSONString*>(curve)->Text() == "stepped") {
        k->AddPair(Name("curve"), Text(doc, "stepped"));
      } else {
        TJSONArray* numbers = curve->IsArray() ? static_cast<TJSONArray*>(curve) : nullptr;
        if (numbers == nullptr || numbers->Count() != 4)
          Fail(Within(at, "curve"), "\"stepped\" or an array of 4 numbers was expected");
        double h[4];
        for (int j = 0; j < 4; ++j) {
          TJSONValue* n = numbers->Items(j);
          if (n == nullptr || !n->IsNumber())
            Fail(Within(at, "curve"), "the curve holds something other than numbers");
          const std::optional<double> value = NumberValue(*n);
          if (!value) Fail(Within(at, "curve"), "the curve holds a number too large");
          h[j] = *value;
        }
        const auto c =
            curves::Normalize({{times[i], 0}, {h[0], h[1]}, {h[2], h[3]}, {times[i + 1], 1}});
        // Two keys at one time: both runtimes jump there; no curve is needed.
        if (c && !curves::IsStraight(*c)) {
          k->AddPair(Name("curve"), Number(doc, c->cx1));
          if (c->cy1 != 0) k->AddPair(Name("c2"), Number(doc, c->cy1));
          if (c->cx2 != 1) k->AddPair(Name("c3"), Number(doc, c->cx2));
          if (c->cy2 != 1) k->AddPair(Name("c4"), Number(doc, c->cy2));
        }
      }
    }
    out->AddElement(k);
  }
  return out;
}

// Adds skin/slot/attachment -> keys to the 3.8 "deform" section.
void AddDeform(TJSONDocument& doc, TJSONObject& deform, const TJSONString& skin,
               const TJSONString& slot, const TJSONString& attachment, TJSONArray* keys) {
  TJSONObject* bySlot = ObjectAt(deform.GetValue(skin.Text()), "deform");
  if (bySlot == nullptr) {
    bySlot = doc.CreateObject();
    deform.AddPair(skin, bySlot);
  }
  TJSONObject* byAttachment = ObjectAt(bySlot->GetValue(slot.Text()), "deform");
  if (byAttachment == nullptr) {
    byAttachment = doc.CreateObject();
    bySlot->AddPair(slot, byAttachment);
  }
  byAttachment->AddPair(attachment, keys);
}

}  // namespace morvane::from4
