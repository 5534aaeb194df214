// Tests of the 4.x stage's keys: those read from a large animation's text,
// and colour keys: where a line crosses 0 or 1, and each channel's byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/json_parse.h"
#include "stages/from4/from4_json.h"
#include "stages/from4/from4_keys.h"
#include "stages/from4/timeline4.h"
#include "test_support.h"

namespace morvane::from4 {
namespace {

// A large animation's key arrays are kept as their text and read a key at a
// time: the keys, and the first fault in the order a tree's keys tell it
// (the keys' times and values first, then a curve), are the same.
TEST(ReadKeys, KeysKeptAsTextReadAsFromATree) {
  // Enough keys that reading them one at a time passes from one block of
  // the scratch document to the next.
  std::string many = "[";
  for (int i = 0; i < 20000; ++i) {
    if (i > 0) many += ',';
    many += "{\"time\":" + std::to_string(i) + ",\"x\":" + std::to_string(i % 7) + ",\"y\":-" +
            std::to_string(i % 5);
    if (i % 3 == 0)
      many += ",\"curve\":[" + std::to_string(i) + ".25,0," + std::to_string(i) + ".75,1," +
              std::to_string(i) + ".25,2," + std::to_string(i) + ".75,3]";
    if (i % 3 == 1) many += ",\"curve\":\"stepped\"";
    many += '}';
  }
  many += ']';
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"linear keys", R"([{"x":1},{"time":0.5,"x":2,"y":3},{"time":1,"y":-1}])"},
      {"curves and steps", many},
      {"a null curve and time", R"([{"time":null,"x":1,"curve":null},{"time":1,"x":2}])"},
      {"the last key's curve is never read", R"([{"x":1},{"time":1,"x":2,"curve":[1]}])"},
      {"a curve of the wrong length", R"([{"x":1,"curve":[1,2,3]},{"time":1,"x":2}])"},
      {"a curve of a word", R"([{"x":1,"curve":"smooth"},{"time":1,"x":2}])"},
      {"a curve's number too large",
       R"([{"x":1,"curve":[0.1,0,0.2,1,0.1,0,0.2,1e999]},{"time":1,"x":2}])"},
      {"the first curve's fault", R"([{"x":1,"curve":[1]},{"time":1,"curve":"x"},{"time":2}])"},
      {"time order before an earlier curve's fault",
       R"([{"x":1,"curve":[1]},{"time":2},{"time":1}])"},
      {"a value of a word", R"([{"x":1},{"time":1,"x":"a"}])"},
      {"a time of a word", R"([{"x":1},{"time":"1","x":2}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = [&](bool asText, Keys4& keys) {
      // Written over when kept as text; the zero bytes after it are the
      // padding a file's text has.
      std::string text = c.text + std::string(32, '\0');
      TJSONDocument doc;
      TJSONValue* array = ParseTextAgain(doc, std::string_view(text).substr(0, c.text.size()),
                                         ParseMode::Plain, asText);
      auto& held = static_cast<TJSONArray&>(*array);
      EXPECT_EQ(held.IsCompact(), asText);
      return testing::RaisedBy([&] {
        keys = ReadKeys(held, 2, Fields({{"x", 0}, {"y", 0}}, "t"), "t");
      });
    };
    Keys4 tree, text;
    const testing::Raised fromTree = read(false, tree);
    EXPECT_EQ(read(true, text), fromTree);
    ASSERT_EQ(text.size(), tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) {
      ASSERT_EQ(text.Time(i), tree.Time(i)) << i;
      EXPECT_EQ(text.Values(i)[0], tree.Values(i)[0]) << i;
      EXPECT_EQ(text.Values(i)[1], tree.Values(i)[1]) << i;
      const ChannelCurve* a = text.Curves(i);
      const ChannelCurve* b = tree.Curves(i);
      ASSERT_EQ(a == nullptr, b == nullptr) << i;
      for (std::size_t ch = 0; a != nullptr && ch < 2; ++ch) {
        EXPECT_EQ(a[ch].kind, b[ch].kind) << i;
        EXPECT_EQ(a[ch].bezier.p1.x, b[ch].bezier.p1.x) << i;
        EXPECT_EQ(a[ch].bezier.p2.y, b[ch].bezier.p2.y) << i;
        EXPECT_EQ(a[ch].bezier.p3.x, b[ch].bezier.p3.x) << i;
      }
    }
  }
}

// Colours are clamped to 0..1 where they are set: a linear stretch that
// leaves that range gets a key where it crosses the edge, and only that.
TEST(KeysAtColorEdges, AddKeysWhereALineCrossesAnEdge) {
  constexpr SegmentKind L = SegmentKind::Linear, S = SegmentKind::Stepped;
  struct Case {
    const char* what;
    std::vector<Key38> keys;
    // The keys given back: time, values and whether added.
    std::vector<std::tuple<double, std::vector<double>, bool>> want;
  };
  auto key = [](double time, Values values, SegmentKind curve) {
    return Key38{time, std::move(values), curve, {}, 0, false};
  };
  const Case cases[] = {
      {"inside", {key(0, {0.2}, L), key(1, {0.8}, L)}, {{0, {0.2}, false}, {1, {0.8}, false}}},
      {"from an edge outwards",
       {key(0, {1}, L), key(1, {1.5}, L)},
       {{0, {1}, false}, {1, {1.5}, false}}},
      {"over 1",
       {key(0, {0.5}, L), key(1, {1.5}, L)},
       {{0, {0.5}, false}, {0.5, {1}, true}, {1, {1.5}, false}}},
      {"below 0 and back",
       {key(0, {0.5}, L), key(1, {-0.5}, L), key(2, {0.5}, L)},
       {{0, {0.5}, false},
        {0.5, {0}, true},
        {1, {-0.5}, false},
        {1.5, {0}, true},
        {2, {0.5}, false}}},
      {"stepped over 1",
       {key(0, {0.5}, S), key(1, {1.5}, L)},
       {{0, {0.5}, false}, {1, {1.5}, false}}},
      {"the second channel only",
       {key(0, {0.2, 0.5}, L), key(1, {0.8, 1.5}, L)},
       {{0, {0.2, 0.5}, false}, {0.5, {0.5, 1}, true}, {1, {0.8, 1.5}, false}}},
      {"two channels, two places",
       {key(0, {0.5, 0.5}, L), key(1, {1.5, 2.5}, L)},
       {{0, {0.5, 0.5}, false},
        {0.25, {0.75, 1}, true},
        {0.5, {1, 1.5}, true},
        {1, {1.5, 2.5}, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Key38> out = KeysAtColorEdges(c.keys);
    ASSERT_EQ(out.size(), c.want.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      const auto& [time, values, inserted] = c.want[i];
      EXPECT_DOUBLE_EQ(out[i].time, time) << i;
      ASSERT_EQ(out[i].values.size(), values.size());
      for (std::size_t v = 0; v < values.size(); ++v) EXPECT_DOUBLE_EQ(out[i].values[v], values[v]);
      EXPECT_EQ(out[i].inserted, inserted) << i;
    }
  }
}

// A colour channel's byte is the channel times 255 rounded as std::lround
// rounds it: around every half, a few doubles either side, and the clamps.
TEST(ColorText, RoundsEachChannelAsLroundDoes) {
  std::vector<double> channels = {-0.5, -0.0, 0, 1, 1.5, 0.5, 1 / 3.0, 2 / 3.0};
  for (int k = 0; k < 255; ++k) {
    // The double nearest (k + 0.5) / 255 and its neighbours.
    double v = (k + 0.5) / 255;
    for (int step = 0; step < 4; ++step) v = std::nextafter(v, 0.0);
    for (int step = 0; step < 9; ++step, v = std::nextafter(v, 1.0)) channels.push_back(v);
  }
  std::mt19937_64 random(5);
  std::uniform_real_distribution<double> any(0, 1);
  for (int i = 0; i < 10000; ++i) channels.push_back(any(random));
  static constexpr char kDigits[] = "0123456789abcdef";
  for (const double channel : channels) {
    char text[32];
    const std::string_view written = ColorText(&channel, 1, text);
    const long byte = std::lround(std::clamp(channel, 0.0, 1.0) * 255);
    const std::string want = {kDigits[byte >> 4], kDigits[byte & 15]};
    EXPECT_EQ(written, want) << std::hexfloat << channel;
  }
}

}  // namespace
}  // namespace morvane::from4
