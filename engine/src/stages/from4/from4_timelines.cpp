// Morvane engine: a 4.x animation's bone and slot timelines in the 3.8 form.
// Each timeline's keys are read with the 4.x readers' defaults, split
// timelines are merged, the per-channel curves become 3.8's one curve per
// key (with keys added where the channels disagree or a rotation turns 180
// degrees or more, see timeline4.h), and the keys are written with 3.8's
// names (from4_keys.h).
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_number.h"
#include "stages/from4/curves.h"
#include "stages/from4/from4.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys.h"
#include "stages/from4/timeline4.h"

namespace morvane::from4 {

namespace {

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

}  // namespace

TJSONObject* BoneTimelines(TJSONDocument& doc, const KeyWriter& writer, TJSONObject& timelines,
                           std::string_view where, RollbackWarnings& warnings) {
  TJSONObject* out = doc.CreateObject();
  for (const TJSONPair& member : timelines) {
    const std::string_view name = member.JsonString().Text();
    bool known = name == "rotate" || name == "inherit";
    for (const BoneMerge& m : kBoneMerges)
      known = known || name == m.name || name == m.x || name == m.y;
    if (!known) Fail(Within(where, name), "no such bone timeline");
  }
  if (TJSONArray* keys = KeysOf(timelines.GetValue("rotate"), where, "rotate")) {
    const PathText at(where, "rotate");
    auto k4 = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
    ConvertOptions options;
    options.rotation = true;
    options.where = at;
    options.budget = writer.Budget();
    options.uncounted = writer.Uncounted();
    out->AddPair(Name("rotate"),
                 WriteKeys(doc, writer, "rotate", k4, options, WriteFields({"angle"})));
  }
  // Where a timeline stands among the bone's: 4.x applies them in order.
  const auto position = [&](std::string_view name) {
    for (std::size_t i = 0; i < timelines.Count(); ++i)
      if (timelines.GetPair(i).JsonString().Text() == name) return static_cast<int>(i);
    return -1;
  };
  for (const BoneMerge& m : kBoneMerges) {
    TJSONArray* both = KeysOf(timelines.GetValue(m.name), where, m.name);
    TJSONArray* x = KeysOf(timelines.GetValue(m.x), where, m.x);
    TJSONArray* y = KeysOf(timelines.GetValue(m.y), where, m.y);
    if (both == nullptr && x == nullptr && y == nullptr) continue;
    Keys4 k4, kx, ky;
    if (both != nullptr) {
      const PathText at(where, m.name);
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
      Keys4 bothX, bothY;
      if (both != nullptr) {
        bothX = Channels(k4, {0});
        bothY = Channels(k4, {1});
      }
      const bool xSplit = x != nullptr && (both == nullptr || position(m.x) > position(m.name));
      const bool ySplit = y != nullptr && (both == nullptr || position(m.y) > position(m.name));
      k4 = MergeTimelines({MergePart{xSplit ? &kx : &bothX, {m.neutral}},
                           MergePart{ySplit ? &ky : &bothY, {m.neutral}}});
    }
    out->AddPair(Name(m.name), WriteKeys(doc, writer, m.name, k4, {}, WriteFields({"x", "y"})));
  }
  if (KeysOf(timelines.GetValue("inherit"), where, "inherit") != nullptr)
    ++warnings.inheritTimelines;
  return out;
}

namespace {

// ---- Slots -----------------------------------------------------------------------

ReadValues ColorFields(std::string_view field, int channels, std::string_view where) {
  std::string name(field), at(where);
  return [name, channels, at](TJSONObject& key, double* values) {
    const TJSONValue* text = key.GetValue(name);
    if (text == nullptr || text->Kind() != JsonKind::String)
      Fail(Within(at, name), "a colour was expected");
    ReadColor(static_cast<const TJSONString*>(text)->Text(), values, channels, at, name);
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
    ReadColor(static_cast<const TJSONString*>(light)->Text(), values, lightChannels, at, "light");
    ReadColor(static_cast<const TJSONString*>(dark)->Text(), values + lightChannels, 3, at, "dark");
  };
}

// Colour channels: light r, g, b, a, dark r, g, b. Each 4.x timeline sets
// some of them; each channel follows the last timeline in the slot's order
// that sets it (before its first key a timeline sets the setup value, so the
// one applied last decides the channel all the way), and what no timeline
// sets keeps the slot's setup colour, which 3.8 sets.
struct ColorTimeline {
  std::string_view name;
  std::vector<int> channels;
};
const ColorTimeline kColors[] = {
    {"rgba", {0, 1, 2, 3}},           {"rgb", {0, 1, 2}},           {"alpha", {3}},
    {"rgba2", {0, 1, 2, 3, 4, 5, 6}}, {"rgb2", {0, 1, 2, 4, 5, 6}},
};

struct ColorChannels {
  Keys4 read[std::size(kColors)];                  // each timeline's keys
  int winner[7] = {-1, -1, -1, -1, -1, -1, -1};    // the timeline a channel follows
  int winnerAt[7] = {-1, -1, -1, -1, -1, -1, -1};  // the channel's place in it
  bool Light() const {
    return winner[0] >= 0 || winner[1] >= 0 || winner[2] >= 0 || winner[3] >= 0;
  }
  bool Dark() const { return winner[4] >= 0 || winner[5] >= 0 || winner[6] >= 0; }
};

ColorChannels ReadColorTimelines(TJSONObject& timelines, std::string_view where) {
  ColorChannels colors;
  for (std::size_t i = 0; i < timelines.Count(); ++i) {
    const std::string_view name = timelines.GetPair(i).JsonString().Text();
    for (std::size_t t = 0; t < std::size(kColors); ++t) {
      if (name != kColors[t].name) continue;
      const std::string at = Within(where, name);
      TJSONArray* keys = KeysOf(timelines.GetPair(i).JsonValue(), at);
      if (keys == nullptr) break;
      const int n = static_cast<int>(kColors[t].channels.size());
      if (name == "alpha") {
        colors.read[t] = ReadKeys(*keys, 1, Fields({{"value", 0}}, at), at);
      } else if (name == "rgba" || name == "rgb") {
        colors.read[t] = ReadKeys(*keys, n, ColorFields("color", n, at), at);
      } else {
        colors.read[t] = ReadKeys(*keys, n, LightDark(n - 3, at), at);
      }
      for (int c = 0; c < n; ++c) {
        colors.winner[kColors[t].channels[c]] = static_cast<int>(t);
        colors.winnerAt[kColors[t].channels[c]] = c;
      }
      break;
    }
  }
  return colors;
}

// The 3.8 colour or two-colour timeline: the channels merged, each from the
// timeline it follows or the setup colour.
TJSONArray* ColorKeys(TJSONDocument& doc, const KeyWriter& writer, const ColorChannels& colors,
                      const SlotSetup& s) {
  const bool dark = colors.Dark();
  const double setupValue[7] = {s.color[0], s.color[1], s.color[2], s.color[3],
                                s.dark[0],  s.dark[1],  s.dark[2]};
  const std::size_t count = dark ? 7 : 4;
  // One timeline that sets every channel, in their order (rgba alone, or
  // rgba2), is its own merge: most slots have just that.
  const int only = colors.winner[0];
  bool whole = only >= 0;
  for (std::size_t c = 0; c < count && whole; ++c)
    whole = colors.winner[c] == only && colors.winnerAt[c] == static_cast<int>(c);
  Keys4 merged;
  if (!whole) {
    std::vector<Keys4> channels(count);
    std::vector<MergePart> parts;
    for (std::size_t c = 0; c < count; ++c) {
      if (colors.winner[c] >= 0)
        channels[c] =
            Channels(colors.read[colors.winner[c]], {static_cast<std::size_t>(colors.winnerAt[c])});
      parts.push_back(MergePart{&channels[c], {setupValue[c]}});
    }
    merged = MergeTimelines(parts);
  }
  const std::vector<Key38> keys =
      KeysAtColorEdges(ConvertTimeline(whole ? colors.read[only] : merged, {}));
  if (!dark) {
    return WriteKeys(doc, writer, "color", keys, [](KeyValues& values, const Key38& k) {
      values.Color("color", k.values.data(), 4);
    });
  }
  return WriteKeys(doc, writer, "twoColor", keys, [](KeyValues& values, const Key38& k) {
    values.Color("light", k.values.data(), 4);
    values.Color("dark", k.values.data() + 4, 3);
  });
}

}  // namespace

TJSONObject* SlotTimelines(TJSONDocument& doc, const KeyWriter& writer, std::string_view slot,
                           TJSONObject& timelines, const std::vector<SequenceTimeline>& sequences,
                           const Setup& setup, double duration, std::string_view where) {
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
  TJSONArray* attachment = KeysOf(timelines.GetValue("attachment"), where, "attachment");
  if (TJSONArray* keys =
          SlotAttachmentKeys(doc, slot, attachment, sequences, setup, duration, where))
    out->AddPair(Name("attachment"), keys);
  const ColorChannels colors = ReadColorTimelines(timelines, where);
  if (colors.Light() || colors.Dark())
    out->AddPair(Name(colors.Dark() ? "twoColor" : "color"), ColorKeys(doc, writer, colors, s));
  return out;
}

}  // namespace morvane::from4
