// Morvane engine: the animations of a 4.x skeleton in the 3.8 form. Each
// timeline's keys are read with the 4.x readers' defaults, split timelines
// are merged, the per-channel curves become 3.8's one curve per key (with
// keys added where the channels disagree or a rotation turns 180 degrees or
// more, see timeline4.h), and the keys are written with 3.8's names.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "curves.h"
#include "from4.h"
#include "from4_json.h"
#include "json_number.h"
#include "timeline4.h"

namespace morvane::from4 {

namespace {

using ReadValues = std::function<void(TJSONObject& key, double* values)>;

// A 4.x timeline's keys: time, the values of every curve channel and each
// channel's curve to the next key. Raises for keys out of time order and
// for a curve of another shape than the timeline's.
std::vector<Key4> ReadKeys(TJSONArray& keys, std::size_t channels, const ReadValues& read,
                           std::string_view where) {
  std::vector<Key4> out(keys.Count());
  std::vector<TJSONValue*> curves(keys.Count(), nullptr);
  for (std::size_t i = 0; i < keys.Count(); ++i) {
    const std::string at = Within(where, std::to_string(i));
    TJSONObject* key = ObjectAt(keys.Items(i), at);
    if (key == nullptr) Fail(at, "a key object was expected");
    Key4& k = out[i];
    k.time = NumberOf(*key, "time", 0, at);
    if (i > 0 && k.time < out[i - 1].time) Fail(at, "keys are out of time order");
    k.values.resize(channels);
    read(*key, k.values.data());
    k.curves.resize(channels);
    curves[i] = key->GetValue("curve");
  }
  // The curve of the last key is never read.
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    TJSONValue* curve = curves[i];
    if (curve == nullptr || curve->Kind() == JsonKind::Null) continue;
    const std::string at = Within(Within(where, std::to_string(i)), "curve");
    Key4& k = out[i];
    const Key4& next = out[i + 1];
    if (curve->Kind() == JsonKind::String &&
        static_cast<TJSONString*>(curve)->Text() == "stepped") {
      for (ChannelCurve& c : k.curves) c.kind = SegmentKind::Stepped;
      continue;
    }
    TJSONArray* numbers = curve->IsArray() ? static_cast<TJSONArray*>(curve) : nullptr;
    if (numbers == nullptr) Fail(at, "\"stepped\" or an array of numbers was expected");
    if (numbers->Count() != channels * 4)
      Fail(at, "the curve has " + std::to_string(numbers->Count()) + " numbers, this timeline's " +
                   std::to_string(channels * 4));
    for (std::size_t c = 0; c < channels; ++c) {
      double h[4];
      for (int j = 0; j < 4; ++j) {
        TJSONValue* n = numbers->Items(c * 4 + j);
        if (n == nullptr || !n->IsNumber())
          Fail(at, "the curve holds something other than numbers");
        h[j] = JsonToDouble(n);
        if (!std::isfinite(h[j])) Fail(at, "the curve holds a number too large");
      }
      ChannelCurve& cc = k.curves[c];
      cc.kind = SegmentKind::Bezier;
      cc.bezier = curves::Bezier{
          {k.time, k.values[c]}, {h[0], h[1]}, {h[2], h[3]}, {next.time, next.values[c]}};
    }
  }
  return out;
}

// The keys with only the given channels, in that order.
std::vector<Key4> Channels(const std::vector<Key4>& keys, std::initializer_list<std::size_t> keep) {
  std::vector<Key4> out(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out[i].time = keys[i].time;
    for (std::size_t c : keep) {
      out[i].values.push_back(keys[i].values[c]);
      out[i].curves.push_back(keys[i].curves[c]);
    }
  }
  return out;
}

// Whether two channels move alike: the same values and the same curves.
bool SameChannels(const std::vector<Key4>& keys, std::size_t a, std::size_t b) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key4& k = keys[i];
    if (k.values[a] != k.values[b]) return false;
    if (i + 1 == keys.size()) break;
    const ChannelCurve &ca = k.curves[a], &cb = k.curves[b];
    if (ca.kind != cb.kind) return false;
    if (ca.kind == SegmentKind::Bezier &&
        (ca.bezier.p1.x != cb.bezier.p1.x || ca.bezier.p1.y != cb.bezier.p1.y ||
         ca.bezier.p2.x != cb.bezier.p2.x || ca.bezier.p2.y != cb.bezier.p2.y))
      return false;
  }
  return true;
}

using WriteValues = std::function<void(TJSONObject& key, const Key38& k)>;

// 3.8 keys: time (left out at 0, as the 3.8 editor does), the values, and
// the curve (left out when linear and on the last key).
TJSONArray* WriteKeys(TJSONDocument& doc, const std::vector<Key38>& keys,
                      const WriteValues& write) {
  TJSONArray* out = doc.CreateArray();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key38& k = keys[i];
    TJSONObject* key = doc.CreateObject();
    if (k.time != 0) key->AddPair(Name("time"), Number(doc, k.time));
    write(*key, k);
    if (i + 1 < keys.size()) {
      if (k.curve == SegmentKind::Stepped) {
        key->AddPair(Name("curve"), Text(doc, "stepped"));
      } else if (k.curve == SegmentKind::Bezier) {
        key->AddPair(Name("curve"), Number(doc, k.bezier.cx1));
        // 3.8 leaves out c2 when it is 0 and c3 and c4 when they are 1.
        if (k.bezier.cy1 != 0) key->AddPair(Name("c2"), Number(doc, k.bezier.cy1));
        if (k.bezier.cx2 != 1) key->AddPair(Name("c3"), Number(doc, k.bezier.cx2));
        if (k.bezier.cy2 != 1) key->AddPair(Name("c4"), Number(doc, k.bezier.cy2));
      }
    }
    out->AddElement(key);
  }
  return out;
}

// A timeline's keys as an array, or none for a missing timeline or one
// without keys (no empty timeline is written: 3.8's C reader reads the last
// key of every timeline unchecked).
TJSONArray* KeysOf(TJSONValue* value, std::string_view where) {
  TJSONArray* keys = ArrayAt(value, where);
  return keys != nullptr && keys->Count() > 0 ? keys : nullptr;
}

ReadValues Fields(std::initializer_list<std::pair<std::string_view, double>> fields,
                  std::string_view where) {
  std::vector<std::pair<std::string, double>> list;
  for (const auto& [name, def] : fields) list.emplace_back(name, def);
  std::string at(where);
  return [list, at](TJSONObject& key, double* values) {
    for (std::size_t i = 0; i < list.size(); ++i)
      values[i] = NumberOf(key, list[i].first, list[i].second, at);
  };
}

WriteValues WriteFields(TJSONDocument& doc, std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> list(names);
  return [&doc, list](TJSONObject& key, const Key38& k) {
    for (std::size_t i = 0; i < list.size(); ++i)
      key.AddPair(Name(list[i]), Number(doc, k.values[i]));
  };
}

// ---- The animation's duration --------------------------------------------------

// The time of the last key of every timeline below value, as 4.x takes an
// animation's duration.
void LastKeyTime(TJSONValue* value, double& duration, int depth = 0) {
  if (value == nullptr || depth > 8) return;
  if (value->IsArray()) {
    auto& keys = static_cast<TJSONArray&>(*value);
    for (std::size_t i = 0; i < keys.Count(); ++i) {
      TJSONValue* key = keys.Items(i);
      if (key == nullptr || !key->IsObject()) continue;
      TJSONValue* time = static_cast<TJSONObject*>(key)->GetValue("time");
      if (time != nullptr && time->IsNumber()) duration = std::max(duration, JsonToDouble(time));
    }
    return;
  }
  if (!value->IsObject()) return;
  for (const TJSONPair& member : static_cast<TJSONObject&>(*value))
    LastKeyTime(member.JsonValue(), duration, depth + 1);
}

// ---- Bones -----------------------------------------------------------------------

struct BoneMerge {
  std::string_view name;  // the 3.8 timeline
  std::string_view x, y;  // the 4.x split timelines
  double neutral;         // what an axis without keys holds
};
constexpr BoneMerge kBoneMerges[] = {
    {"translate", "translatex", "translatey", 0},
    {"scale", "scalex", "scaley", 1},
    {"shear", "shearx", "sheary", 0},
};

TJSONObject* BoneTimelines(TJSONDocument& doc, TJSONObject& timelines, std::string_view where,
                           RollbackWarnings& warnings) {
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    bool known = name == "rotate" || name == "inherit";
    for (const BoneMerge& m : kBoneMerges)
      known = known || name == m.name || name == m.x || name == m.y;
    if (!known) Fail(Within(where, name), "no such bone timeline");
  }
  if (TJSONArray* keys = KeysOf(timelines.GetValue("rotate"), Within(where, "rotate"))) {
    const std::string at = Within(where, "rotate");
    auto k4 = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
    ConvertOptions options;
    options.rotation = true;
    out->AddPair(Name("rotate"),
                 WriteKeys(doc, ConvertTimeline(k4, options), WriteFields(doc, {"angle"})));
  }
  // Where a timeline stands among the bone's: 4.x applies them in order.
  const auto position = [&](std::string_view name) {
    for (std::size_t i = 0; i < timelines.Count(); ++i)
      if (timelines.GetPair(i).JsonString().Text() == name) return static_cast<int>(i);
    return -1;
  };
  for (const BoneMerge& m : kBoneMerges) {
    TJSONArray* both = KeysOf(timelines.GetValue(m.name), Within(where, m.name));
    TJSONArray* x = KeysOf(timelines.GetValue(m.x), Within(where, m.x));
    TJSONArray* y = KeysOf(timelines.GetValue(m.y), Within(where, m.y));
    if (both == nullptr && x == nullptr && y == nullptr) continue;
    std::vector<Key4> k4, kx, ky;
    if (both != nullptr) {
      const std::string at = Within(where, m.name);
      k4 = ReadKeys(*both, 2, Fields({{"x", m.neutral}, {"y", m.neutral}}, at), at);
    }
    if (x != nullptr)
      kx = ReadKeys(*x, 1, Fields({{"value", m.neutral}}, Within(where, m.x)), Within(where, m.x));
    if (y != nullptr)
      ky = ReadKeys(*y, 1, Fields({{"value", m.neutral}}, Within(where, m.y)), Within(where, m.y));
    if (x != nullptr || y != nullptr) {
      // Each axis follows the last of the bone's timelines that sets it:
      // before its first key a timeline sets the setup value, so the one
      // applied last decides the axis all the way.
      std::vector<Key4> bothX, bothY;
      if (both != nullptr) {
        bothX = Channels(k4, {0});
        bothY = Channels(k4, {1});
      }
      const bool xSplit = x != nullptr && (both == nullptr || position(m.x) > position(m.name));
      const bool ySplit = y != nullptr && (both == nullptr || position(m.y) > position(m.name));
      k4 = MergeTimelines({MergePart{xSplit ? &kx : &bothX, {m.neutral}},
                           MergePart{ySplit ? &ky : &bothY, {m.neutral}}});
    }
    out->AddPair(Name(m.name),
                 WriteKeys(doc, ConvertTimeline(k4, {}), WriteFields(doc, {"x", "y"})));
  }
  if (KeysOf(timelines.GetValue("inherit"), Within(where, "inherit")) != nullptr)
    ++warnings.inheritTimelines;
  return out;
}

// Colours are written as bytes, clamped to 0..1, and both runtimes clamp a
// colour where they set it. Where a linear stretch leaves 0..1 the clamped
// line bends where it crosses the edge: a key there keeps the bend.
std::vector<Key38> KeysAtColorEdges(std::vector<Key38> keys) {
  std::vector<Key38> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    out.push_back(keys[i]);
    if (i + 1 == keys.size() || keys[i].curve != SegmentKind::Linear) continue;
    const Key38 &a = keys[i], &b = keys[i + 1];
    std::vector<double> crossings;
    for (std::size_t c = 0; c < a.values.size(); ++c) {
      for (double edge : {0.0, 1.0}) {
        const double da = a.values[c] - edge, db = b.values[c] - edge;
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) crossings.push_back(da / (da - db));
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (double f : crossings) {
      Key38 k = a;
      k.time = a.time + (b.time - a.time) * f;
      for (std::size_t c = 0; c < k.values.size(); ++c)
        k.values[c] = a.values[c] + (b.values[c] - a.values[c]) * f;
      k.inserted = true;
      out.push_back(std::move(k));
    }
  }
  return out;
}

// ---- Slots -----------------------------------------------------------------------

ReadValues ColorFields(std::string_view field, int channels, std::string_view where) {
  std::string name(field), at(where);
  return [name, channels, at](TJSONObject& key, double* values) {
    const TJSONValue* text = key.GetValue(name);
    if (text == nullptr || text->Kind() != JsonKind::String)
      Fail(Within(at, name), "a colour was expected");
    ReadColor(static_cast<const TJSONString*>(text)->Text(), values, channels, Within(at, name));
  };
}

ReadValues LightDark(int lightChannels, std::string_view where) {
  std::string at(where);
  return [lightChannels, at](TJSONObject& key, double* values) {
    const TJSONValue* light = key.GetValue("light");
    const TJSONValue* dark = key.GetValue("dark");
    if (light == nullptr || light->Kind() != JsonKind::String)
      Fail(Within(at, "light"), "a colour was expected");
    if (dark == nullptr || dark->Kind() != JsonKind::String)
      Fail(Within(at, "dark"), "a colour was expected");
    ReadColor(static_cast<const TJSONString*>(light)->Text(), values, lightChannels,
              Within(at, "light"));
    ReadColor(static_cast<const TJSONString*>(dark)->Text(), values + lightChannels, 3,
              Within(at, "dark"));
  };
}

TJSONObject* SlotTimelines(TJSONDocument& doc, std::string_view slot, TJSONObject& timelines,
                           const std::vector<SequenceTimeline>& sequences, const Setup& setup,
                           double duration, std::string_view where) {
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    if (name != "attachment" && name != "rgba" && name != "rgb" && name != "alpha" &&
        name != "rgba2" && name != "rgb2")
      Fail(Within(where, name), "no such slot timeline");
  }
  static const SlotSetup kNoSlot;
  auto found = setup.slots.find(slot);
  const SlotSetup& s = found != setup.slots.end() ? found->second : kNoSlot;

  TJSONObject* out = doc.CreateObject();
  TJSONArray* attachment = KeysOf(timelines.GetValue("attachment"), Within(where, "attachment"));
  if (TJSONArray* keys =
          SlotAttachmentKeys(doc, slot, attachment, sequences, setup, duration, where))
    out->AddPair(Name("attachment"), keys);

  // Colour channels: light r, g, b, a, dark r, g, b. Each 4.x timeline
  // sets some of them; each channel follows the last timeline in the slot's
  // order that sets it (before its first key a timeline sets the setup
  // value, so the one applied last decides the channel all the way), and
  // what no timeline sets keeps the slot's setup colour, which 3.8 sets.
  struct ColorTimeline {
    std::string_view name;
    std::vector<int> channels;
  };
  static const ColorTimeline kColors[] = {
      {"rgba", {0, 1, 2, 3}},           {"rgb", {0, 1, 2}},           {"alpha", {3}},
      {"rgba2", {0, 1, 2, 3, 4, 5, 6}}, {"rgb2", {0, 1, 2, 4, 5, 6}},
  };
  std::vector<Key4> read[std::size(kColors)];
  int winner[7] = {-1, -1, -1, -1, -1, -1, -1};
  int winnerAt[7] = {-1, -1, -1, -1, -1, -1, -1};
  for (std::size_t i = 0; i < timelines.Count(); ++i) {
    const std::string_view name = timelines.GetPair(i).JsonString().Text();
    for (std::size_t t = 0; t < std::size(kColors); ++t) {
      if (name != kColors[t].name) continue;
      const std::string at = Within(where, name);
      TJSONArray* keys = KeysOf(timelines.GetPair(i).JsonValue(), at);
      if (keys == nullptr) break;
      const int n = static_cast<int>(kColors[t].channels.size());
      if (name == "alpha") {
        read[t] = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
      } else if (name == "rgba" || name == "rgb") {
        read[t] = ReadKeys(*keys, n, ColorFields("color", n, at), at);
      } else {
        read[t] = ReadKeys(*keys, n, LightDark(n - 3, at), at);
      }
      for (int c = 0; c < n; ++c) {
        winner[kColors[t].channels[c]] = static_cast<int>(t);
        winnerAt[kColors[t].channels[c]] = c;
      }
      break;
    }
  }
  const bool dark = winner[4] >= 0 || winner[5] >= 0 || winner[6] >= 0;
  const bool light = winner[0] >= 0 || winner[1] >= 0 || winner[2] >= 0 || winner[3] >= 0;
  if (light || dark) {
    const double setupValue[7] = {s.color[0], s.color[1], s.color[2], s.color[3],
                                  s.dark[0],  s.dark[1],  s.dark[2]};
    const std::size_t count = dark ? 7 : 4;
    std::vector<std::vector<Key4>> channels(count);
    std::vector<MergePart> parts;
    for (std::size_t c = 0; c < count; ++c) {
      if (winner[c] >= 0)
        channels[c] = Channels(read[winner[c]], {static_cast<std::size_t>(winnerAt[c])});
      parts.push_back(MergePart{&channels[c], {setupValue[c]}});
    }
    const std::vector<Key38> keys = KeysAtColorEdges(ConvertTimeline(MergeTimelines(parts), {}));
    if (!dark) {
      out->AddPair(Name("color"), WriteKeys(doc, keys, [&doc](TJSONObject& key, const Key38& k) {
                     key.AddPair(Name("color"), Text(doc, ColorText(k.values.data(), 4)));
                   }));
    } else {
      out->AddPair(Name("twoColor"), WriteKeys(doc, keys, [&doc](TJSONObject& key, const Key38& k) {
                     key.AddPair(Name("light"), Text(doc, ColorText(k.values.data(), 4)));
                     key.AddPair(Name("dark"), Text(doc, ColorText(k.values.data() + 4, 3)));
                   }));
    }
  }
  return out;
}

// ---- Constraints -----------------------------------------------------------------

TJSONArray* IkKeys(TJSONDocument& doc, TJSONArray& keys, std::string_view where) {
  auto k4 = ReadKeys(keys, 2, Fields({{"mix", 1}, {"softness", 0}}, where), where);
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
  return WriteKeys(doc, ConvertTimeline(k4, {}), [&doc, &flags](TJSONObject& key, const Key38& k) {
    const Flags& f = flags[k.source];
    key.AddPair(Name("mix"), Number(doc, k.values[0]));
    key.AddPair(Name("softness"), Number(doc, k.values[1]));
    key.AddPair(Name("bendPositive"), Flag(doc, f.bend));
    key.AddPair(Name("compress"), Flag(doc, f.compress));
    key.AddPair(Name("stretch"), Flag(doc, f.stretch));
  });
}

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

TJSONArray* TransformKeys(TJSONDocument& doc, TJSONArray& keys, std::string_view where,
                          bool& xyDiffer) {
  auto all = ReadKeys(keys, 6,
                      MixFields({{"mixRotate", -1},
                                 {"mixX", -1},
                                 {"mixY", 1},
                                 {"mixScaleX", -1},
                                 {"mixScaleY", 3},
                                 {"mixShearY", -1}},
                                where),
                      where);
  xyDiffer = !SameChannels(all, 1, 2) || !SameChannels(all, 3, 4);
  return WriteKeys(doc, ConvertTimeline(Channels(all, {0, 1, 3, 5}), {}),
                   WriteFields(doc, {"rotateMix", "translateMix", "scaleMix", "shearMix"}));
}

TJSONObject* PathTimelines(TJSONDocument& doc, TJSONObject& timelines, double spacingScale,
                           std::string_view where, bool& xyDiffer) {
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    const std::string at = Within(where, name);
    TJSONArray* keys = KeysOf(member.JsonValue(), at);
    if (name == "position" || name == "spacing") {
      if (keys == nullptr) continue;
      auto k4 = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
      if (name == "spacing" && spacingScale != 1) {
        for (Key4& k : k4) {
          k.values[0] *= spacingScale;
          for (ChannelCurve& c : k.curves) {
            c.bezier.p0.y *= spacingScale;
            c.bezier.p1.y *= spacingScale;
            c.bezier.p2.y *= spacingScale;
            c.bezier.p3.y *= spacingScale;
          }
        }
      }
      // 3.8 reads the value under the timeline's own name.
      out->AddPair(Name(name == "position" ? "position" : "spacing"),
                   WriteKeys(doc, ConvertTimeline(k4, {}),
                             WriteFields(doc, {name == "position" ? "position" : "spacing"})));
    } else if (name == "mix") {
      if (keys == nullptr) continue;
      auto all =
          ReadKeys(*keys, 3, MixFields({{"mixRotate", -1}, {"mixX", -1}, {"mixY", 1}}, at), at);
      if (!SameChannels(all, 1, 2)) xyDiffer = true;
      out->AddPair(Name("mix"), WriteKeys(doc, ConvertTimeline(Channels(all, {0, 1}), {}),
                                          WriteFields(doc, {"rotateMix", "translateMix"})));
    } else {
      // 3.8 passes over path timelines it does not know; so does the rollback.
      (void)keys;
    }
  }
  return out;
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
          h[j] = JsonToDouble(n);
          if (!std::isfinite(h[j])) Fail(Within(at, "curve"), "the curve holds a number too large");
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

// ---- One animation ---------------------------------------------------------------

// Calls each(skin, slot, attachment, where) for every attachment entry of an
// animation section keyed by skin, slot and attachment ("deform" in 4.0,
// "attachments" from 4.1).
template <class Each>
void ForEachAttachment(TJSONObject& animation, std::string_view section, std::string_view where,
                       Each&& each) {
  TJSONObject* skins = ObjectAt(animation.GetValue(section), Within(where, section));
  if (skins == nullptr) return;
  for (const TJSONPair& skin : *skins) {
    const std::string skinAt = Within(Within(where, section), skin.JsonString().Text());
    TJSONObject* slots = ObjectAt(skin.JsonValue(), skinAt);
    if (slots == nullptr) continue;
    for (const TJSONPair& slot : *slots) {
      const std::string slotAt = Within(skinAt, slot.JsonString().Text());
      TJSONObject* attachments = ObjectAt(slot.JsonValue(), slotAt);
      if (attachments == nullptr) continue;
      for (const TJSONPair& attachment : *attachments)
        each(skin, slot, attachment, Within(slotAt, attachment.JsonString().Text()));
    }
  }
}

TJSONObject* Animation(TJSONDocument& doc, TJSONObject& animation, const Setup& setup,
                       std::string_view where, RollbackWarnings& warnings) {
  double duration = 0;
  LastKeyTime(&animation, duration);

  TJSONObject* out = doc.CreateObject();
  // The 4.1 and later "attachments" section: deform keys and sequence keys
  // by skin, slot and attachment.
  TJSONObject* deform = doc.CreateObject();
  std::map<std::string, std::vector<SequenceTimeline>, std::less<>> sequences;
  ForEachAttachment(
      animation, "attachments", where,
      [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
          const std::string& at) {
        TJSONObject* timelines = ObjectAt(attachment.JsonValue(), at);
        if (timelines == nullptr) return;
        for (const TJSONPair& timeline : *timelines) {
          const std::string_view name = timeline.JsonString().Text();
          TJSONArray* keys = KeysOf(timeline.JsonValue(), Within(at, name));
          if (name == "deform") {
            if (keys != nullptr)
              AddDeform(doc, *deform, skin.JsonString(), slot.JsonString(), attachment.JsonString(),
                        DeformKeys(doc, *keys, Within(at, name)));
          } else if (name == "sequence") {
            if (keys != nullptr)
              sequences[std::string(slot.JsonString().Text())].push_back(
                  {std::string(attachment.JsonString().Text()), keys, Within(at, name)});
          } else {
            Fail(Within(at, name), "no such attachment timeline");
          }
        }
      });
  // The 4.0 "deform" section.
  ForEachAttachment(animation, "deform", where,
                    [&](const TJSONPair& skin, const TJSONPair& slot, const TJSONPair& attachment,
                        const std::string& at) {
                      if (TJSONArray* keys = KeysOf(attachment.JsonValue(), at))
                        AddDeform(doc, *deform, skin.JsonString(), slot.JsonString(),
                                  attachment.JsonString(), DeformKeys(doc, *keys, at));
                    });

  for (const TJSONPair& member : animation) {
    const std::string_view section = member.JsonString().Text();
    const std::string at = Within(where, section);
    if (section == "bones") {
      TJSONObject* bones = ObjectAt(member.JsonValue(), at);
      if (bones == nullptr) continue;
      TJSONObject* converted = doc.CreateObject();
      for (const TJSONPair& bone : *bones) {
        TJSONObject* timelines = ObjectAt(bone.JsonValue(), Within(at, bone.JsonString().Text()));
        if (timelines == nullptr) continue;
        TJSONObject* t =
            BoneTimelines(doc, *timelines, Within(at, bone.JsonString().Text()), warnings);
        if (t->Count() > 0) converted->AddPair(bone.JsonString(), t);
      }
      out->AddPair(Name("bones"), converted);
    } else if (section == "slots") {
      TJSONObject* slots = ObjectAt(member.JsonValue(), at);
      if (slots == nullptr) continue;
      TJSONObject* converted = doc.CreateObject();
      for (const TJSONPair& slot : *slots) {
        TJSONObject* timelines = ObjectAt(slot.JsonValue(), Within(at, slot.JsonString().Text()));
        if (timelines == nullptr) continue;
        std::vector<SequenceTimeline> none;
        auto seq = sequences.find(slot.JsonString().Text());
        const std::vector<SequenceTimeline>& slotSequences = seq != sequences.end() ? seq->second
                                                                                    : none;
        TJSONObject* t = SlotTimelines(doc, slot.JsonString().Text(), *timelines, slotSequences,
                                       setup, duration, Within(at, slot.JsonString().Text()));
        if (seq != sequences.end()) sequences.erase(seq);
        if (t->Count() > 0) converted->AddPair(slot.JsonString(), t);
      }
      out->AddPair(Name("slots"), converted);
    } else if (section == "ik") {
      TJSONObject* ik = ObjectAt(member.JsonValue(), at);
      if (ik == nullptr) continue;
      TJSONObject* converted = doc.CreateObject();
      for (const TJSONPair& constraint : *ik)
        if (TJSONArray* keys =
                KeysOf(constraint.JsonValue(), Within(at, constraint.JsonString().Text())))
          converted->AddPair(constraint.JsonString(),
                             IkKeys(doc, *keys, Within(at, constraint.JsonString().Text())));
      out->AddPair(Name("ik"), converted);
    } else if (section == "transform") {
      TJSONObject* transform = ObjectAt(member.JsonValue(), at);
      if (transform == nullptr) continue;
      TJSONObject* converted = doc.CreateObject();
      for (const TJSONPair& constraint : *transform) {
        const std::string cat = Within(at, constraint.JsonString().Text());
        if (TJSONArray* keys = KeysOf(constraint.JsonValue(), cat)) {
          bool differ = false;
          converted->AddPair(constraint.JsonString(), TransformKeys(doc, *keys, cat, differ));
          if (differ) ++warnings.xyMixes;
        }
      }
      out->AddPair(Name("transform"), converted);
    } else if (section == "path") {
      TJSONObject* path = ObjectAt(member.JsonValue(), at);
      if (path == nullptr) continue;
      TJSONObject* converted = doc.CreateObject();
      for (const TJSONPair& constraint : *path) {
        const std::string cat = Within(at, constraint.JsonString().Text());
        TJSONObject* timelines = ObjectAt(constraint.JsonValue(), cat);
        if (timelines == nullptr) continue;
        bool differ = false;
        auto scale = setup.spacingScale.find(constraint.JsonString().Text());
        TJSONObject* t = PathTimelines(
            doc, *timelines, scale != setup.spacingScale.end() ? scale->second : 1, cat, differ);
        if (differ) ++warnings.xyMixes;
        if (t->Count() > 0) converted->AddPair(constraint.JsonString(), t);
      }
      out->AddPair(Name("path"), converted);
    } else if (section == "drawOrder" || section == "events") {
      // The same keys in both forms.
      if (KeysOf(member.JsonValue(), at) != nullptr)
        out->AddPair(member.JsonString(), member.JsonValue());
    } else if (section == "physics") {
      // Dropped with the physics constraints (counted with them).
    } else if (section == "attachments" || section == "deform") {
      // Written below as 3.8's "deform".
    } else {
      // 3.8 passes over sections it does not know; nothing of them is kept.
    }
  }
  // Slots with sequence keys and no other timeline.
  if (!sequences.empty()) {
    TJSONObject* slots = ObjectAt(out->GetValue("slots"), where);
    if (slots == nullptr) {
      slots = doc.CreateObject();
      out->AddPair(Name("slots"), slots);
    }
    for (const auto& [slot, list] : sequences) {
      TJSONObject empty(&doc);
      TJSONObject* t = SlotTimelines(doc, slot, empty, list, setup, duration,
                                     Within(Within(where, "slots"), slot));
      if (t->Count() > 0) slots->AddPair(slot, t);
    }
  }
  if (deform->Count() > 0) out->AddPair(Name("deform"), deform);
  return out;
}

}  // namespace

void RollbackAnimations(TJSONObject& root, const Setup& setup, RollbackWarnings& warnings) {
  TJSONObject* animations = ObjectAt(root.GetValue("animations"), "animations");
  if (animations == nullptr) return;
  TJSONDocument& doc = *root.Document();
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& animation : *animations) {
    const std::string at = Within("animations", animation.JsonString().Text());
    TJSONObject* timelines = ObjectAt(animation.JsonValue(), at);
    if (timelines == nullptr) continue;
    out->AddPair(animation.JsonString(), Animation(doc, *timelines, setup, at, warnings));
  }
  root.SetValue("animations", out);
}

}  // namespace morvane::from4
