// A 4.x skeleton has its animations checked while the file is read, then
// read again and converted one by one as the output is written, on several
// threads for a large file. Whatever thread converts which animation, the
// outcome must be the one a single thread gives: the same output, the same
// counts, the first failure in the file's order, a refused text located
// where it stands; and a failure met while writing leaves no file and the
// earlier output as it was.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// Enough animation text for several threads (8 MB and more).
constexpr int kAnimations = 1500;

// One animation of about 6 KB: translate keys whose channels bend apart (so
// that keys are added between them), a rotation past half a turn, colours,
// IK keys with softness on every third animation, transform keys with x and
// y mixes apart on every fourth, an inherit timeline on every fifth, draw
// order and events. bad, where given, is put in its bone timelines.
std::string Animation(int n, std::string_view bad = {}) {
  std::string a = "\"anim-" + std::to_string(n) + "\":{\"bones\":{\"arm\":{";
  a += R"("rotate":[{"value":0,"curve":[0.3,40,0.6,300]},{"time":1,"value":350}],)";
  a += R"("translate":[)";
  // Both channels ease alike, but for the first key, where y is nearly
  // linear: there the channels' curves differ.
  const auto x = [](int k) { return std::to_string(k % 7); };
  const auto y = [n](int k) { return std::to_string(n % 5 - k % 3); };
  for (int k = 0; k < 90; ++k) {
    const std::string t = std::to_string(k);
    const std::string yIn = k == 0 ? ".1," : ".4,", yOut = k == 0 ? ".9," : ".6,";
    if (k > 0) a += ',';
    a += "{\"time\":" + t + ",\"x\":" + x(k) + ",\"y\":" + y(k) + ",\"curve\":[" + t + ".4," +
         x(k) + "," + t + ".6," + x(k + 1) + "," + t + yIn + y(k) + "," + t + yOut + y(k + 1) +
         "]}";
  }
  a += ']';
  if (n % 5 == 0) a += R"(,"inherit":[{"inherit":"noRotationOrReflection"}])";
  if (!bad.empty()) a += ',' + std::string(bad);
  a += R"(}},"slots":{"s":{"rgba":[{"color":"ff000080"},{"time":2,"color":"00ff00ff"}]}},)";
  a += R"("ik":{"k":[{"mix":0.5,"softness":)" + std::string(n % 3 == 0 ? "2" : "0") + "}]},";
  a += R"("transform":{"t":[{"mixRotate":1,"mixX":)" + std::string(n % 4 == 0 ? "0.5" : "1") +
       R"(,"mixY":1}]},)";
  a += R"("drawOrder":[{"time":0.5,"offsets":[{"slot":"s","offset":0}]}],)";
  a += R"("events":[{"time":0.25,"name":"e","int":)" + std::to_string(n) + "}]}";
  return a;
}

// A 4.2 skeleton with count animations; bad goes into animation n for each
// {n, text} given. With skeletonLast, "skeleton" stands after the
// animations: the version is then only known from the tree, which is read
// whole and converted by one thread.
std::string Skeleton(bool skeletonLast,
                     std::initializer_list<std::pair<int, std::string_view>> bad = {},
                     int count = kAnimations) {
  const std::string skeleton = R"("skeleton":{"hash":"h","spine":"4.2.22"})";
  std::string text = "{";
  if (!skeletonLast) text += skeleton + ",";
  text += R"("bones":[{"name":"root"},{"name":"arm","parent":"root","length":10},)";
  text += R"({"name":"aim","parent":"root"}],)";
  text += R"("slots":[{"name":"s","bone":"arm","attachment":"a"}],)";
  text += R"("ik":[{"name":"k","bones":["arm"],"target":"aim"}],)";
  text += R"("transform":[{"name":"t","bones":["arm"],"target":"aim"}],)";
  text += R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":2,"height":2}}}}],)";
  text += R"("events":{"e":{}},"animations":{)";
  for (int n = 0; n < count; ++n) {
    if (n > 0) text += ',';
    std::string_view put;
    for (const auto& [at, what] : bad)
      if (at == n) put = what;
    text += Animation(n, put);
  }
  text += "}";
  if (skeletonLast) text += "," + skeleton;
  text += "}";
  return text;
}

RollbackOptions To(RollbackTarget target) {
  RollbackOptions options;
  options.target = target;
  return options;
}

// The output's animations and the counts.
struct Outcome {
  std::string animations;
  RollbackWarnings warnings;
};

Outcome RollBack(const std::string& text, RollbackTarget target) {
  RollbackResult result;
  const std::string out = RollbackBytes(text, result, To(target));
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  Outcome o;
  o.warnings = result.warnings;
  TJSONDocumentPtr doc = ParseJSONValue(out);
  if (doc) o.animations = doc->Root()->FindValue("animations")->ToJSON();
  return o;
}

TEST(From4Threads, ManyThreadsGiveWhatOneGives) {
  const std::string threaded = Skeleton(false);
  ASSERT_GT(threaded.size(), std::size_t{8} << 20);
  const std::string single = Skeleton(true);
  for (RollbackTarget target : {RollbackTarget::Spine37, RollbackTarget::Spine38}) {
    SCOPED_TRACE(std::string(OutputSuffix(target)));
    const Outcome one = RollBack(single, target);
    const Outcome many = RollBack(threaded, target);
    ASSERT_FALSE(one.animations.empty());
    EXPECT_TRUE(one.animations == many.animations) << "the animations differ";
    EXPECT_EQ(many.warnings, one.warnings);
    EXPECT_EQ(many.warnings.xyMixes, std::size_t{(kAnimations + 3) / 4});
    EXPECT_EQ(many.warnings.inheritTimelines, std::size_t{(kAnimations + 4) / 5});
    if (target == RollbackTarget::Spine37) {
      EXPECT_EQ(many.warnings.ikSoftness, std::size_t{(kAnimations + 2) / 3});
    }
  }
}

TEST(From4Threads, TheFirstFailureInTheFileIsRaised) {
  constexpr std::string_view kSpin = R"("spin":[{}])";
  constexpr std::string_view kOrder = R"("shear":[{"time":1},{"time":0.5}])";
  struct Case {
    std::initializer_list<std::pair<int, std::string_view>> bad;
    const char* message;
  };
  const Case cases[] = {
      {{{3, kSpin}, {kAnimations - 2, kOrder}},
       "animations/anim-3/bones/arm/spin: no such bone timeline"},
      {{{kAnimations - 2, kOrder}},
       "animations/anim-1498/bones/arm/shear/1: keys are out of time order"},
      {{{400, kOrder}, {401, kSpin}},
       "animations/anim-400/bones/arm/shear/1: keys are out of time order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    RollbackResult result;
    EXPECT_THROW_MSG(RollbackBytes(Skeleton(false, c.bad), result, To(RollbackTarget::Spine37)),
                     EJSONException, c.message);
  }
}

// The animations' texts are checked as the file is read: a broken one is
// refused there, with its place in the file, and nothing is converted.
TEST(From4Threads, ABrokenAnimationIsRefusedWhereItStands) {
  std::string text = Skeleton(false);
  const std::string mark = "\"anim-700\":{\"bones\":{\"arm\":{";
  const std::size_t at = text.find(mark);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + mark.size(), "\"rotate\" [],");
  RollbackResult result;
  EXPECT_EQ(RollbackBytes(text, result, To(RollbackTarget::Spine37)), "");
  EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
  ASSERT_TRUE(result.parseError.has_value());
  EXPECT_EQ(result.parseError->line, 1u);
  EXPECT_EQ(result.parseError->column, at + mark.size() + 10);
  EXPECT_EQ(result.parseError->reason, "expected ':'");
}

// The animations are converted while the output is written: a failure
// there must still leave nothing behind, and the output an earlier run
// wrote stays as it was. Both with one thread (a small file) and several.
TEST(From4Threads, AFailureWhileWritingLeavesTheEarlierOutput) {
  constexpr std::string_view kSpin = R"("spin":[{}])";
  struct Case {
    const char* name;
    std::string good, bad;
  };
  const Case cases[] = {
      {"one thread", Skeleton(false, {}, 3), Skeleton(false, {{2, kSpin}}, 3)},
      {"several threads", Skeleton(false), Skeleton(false, {{kAnimations - 1, kSpin}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string input = dir / "hero.json", output = dir / "hero37.json";
    WriteBytes(input, c.good);
    ASSERT_EQ(RollbackJsonFile(input, output).outcome, RollbackOutcome::Written);
    const std::string earlier = ReadBytes(output);
    WriteBytes(input, c.bad);
    EXPECT_THROW(RollbackJsonFile(input, output), EJSONException);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
    EXPECT_TRUE(ReadBytes(output) == earlier) << "the earlier output changed";
  }
}

}  // namespace
}  // namespace morvane
