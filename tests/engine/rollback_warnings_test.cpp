// What 3.5 to 3.7 cannot hold is counted while a 3.8 file is rolled back:
// bones and constraints active only with a skin, the skins that list them,
// and IK softness. The file is still written.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "files/skeleton_files.h"
#include "json/json_layout.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::ReadBytes;
using testing::ReadFixture;
using testing::ScratchDir;
using testing::WriteBytes;

// Never split: texts this small stay far below the size.
constexpr ReadSplit kOneThread{~std::size_t{0}, 0};

// All four arguments have the same type, so a swapped pair compiles; the order is bones,
// constraints, skins with lists, softness.
RollbackWarnings Counts(std::size_t skinBones, std::size_t skinConstraints, std::size_t skinLists,
                        std::size_t ikSoftness) {
  RollbackWarnings w;
  w.skinBones = skinBones;
  w.skinConstraints = skinConstraints;
  w.skinLists = skinLists;
  w.ikSoftness = ikSoftness;
  return w;
}

// Changes the first occurrence only. If the text is not found, the expectation fails and the text
// comes back unchanged, so a fixture that was edited does not quietly weaken a test.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  const std::size_t at = text.find(what);
  EXPECT_NE(at, std::string::npos) << what;
  if (at != std::string::npos) text.replace(at, what.size(), with);
  return text;
}

struct WarningCase {
  const char* name;
  std::string text;
  RollbackWarnings warnings;
};

std::vector<WarningCase> WarningCases() {
  return {
      {"nothing to warn of",
       R"({"bones":[{"name":"root","skin":false}],"ik":[{"name":"a","softness":0}],)"
       R"("skins":[{"name":"default","bones":[],"attachments":{}}]})",
       Counts(0, 0, 0, 0)},
      {"skin bones",
       R"({"bones":[{"name":"r"},{"name":"a","skin":true},{"name":"b","skin":true}]})",
       Counts(2, 0, 0, 0)},
      {"\"skin\" must be true itself",
       R"({"bones":[{"skin":"true"},{"skin":1},{"skin":null},{"skin":{}}],"ik":[{"skin":false}]})",
       Counts(0, 0, 0, 0)},
      {"the first \"skin\" of a bone counts",
       R"({"bones":[{"skin":false,"skin":true},{"skin":true,"skin":false}]})", Counts(1, 0, 0, 0)},
      {"skin constraints of each kind",
       R"({"ik":[{"skin":true}],"transform":[{"skin":true},{"skin":true}],"path":[{"skin":true},{}]})",
       Counts(0, 4, 0, 0)},
      {"only the first member of a name counts",
       R"({"bones":[{"skin":true}],"bones":[{"skin":true},{"skin":true}],"ik":{"skin":true},"ik":[{"skin":true}]})",
       Counts(1, 0, 0, 0)},
      {"arrays elsewhere are not looked at",
       R"({"slots":[{"skin":true}],"x":{"bones":[{"skin":true}]},"bones":[[{"skin":true}]],"events":{"ik":[{"softness":1}]}})",
       Counts(0, 0, 0, 0)},
      {"skins with lists, each skin once",
       R"({"skins":[{"name":"a","bones":["b"],"ik":["i"],"transform":["t"],"path":["p"]},)"
       R"({"name":"b","path":["p"]},{"name":"c","bones":[],"ik":{}},{"name":"d","transform":"t"},{"name":"e"}]})",
       Counts(0, 0, 2, 0)},
      {"skins already an object are not counted", R"({"skins":{"a":{"bones":["b"]}}})",
       Counts(0, 0, 0, 0)},
      {"IK softness of constraints",
       R"({"ik":[{"softness":0},{"softness":-0.0},{"softness":0e10},{"softness":0.5},{"softness":-3},{"softness":1e-9},)"
       R"({"softness":"2"},{"softness":null}],"transform":[{"softness":4}]})",
       Counts(0, 0, 0, 3)},
      {"IK softness of keys, anywhere in the animations",
       R"({"animations":{"a":{"ik":{"leg":[{"softness":2},{"softness":0},{"time":1}]}},)"
       R"("b":{"bones":{"x":{"rotate":[{"softness":0.1,"curve":0.5}]}}}}})",
       Counts(0, 0, 0, 2)},
      {"the fixture", ReadFixture("warnings38.json"), Counts(2, 3, 2, 3)},
      {"the fixture without a stated version",
       Replaced(ReadFixture("warnings38.json"), "\"spine\": \"3.8.99\"", "\"hash\": 1"),
       Counts(2, 3, 2, 3)},
  };
}

void PrintTo(const WarningCase& c, std::ostream* os) { *os << c.name; }

class Warnings : public ::testing::TestWithParam<WarningCase> {};

// Counts once during a parse on one thread and once over the finished document; counts and output
// must be the same both ways.
TEST_P(Warnings, AreCountedWhetherWalkedWhileParsingOrAfterwards) {
  const WarningCase& c = GetParam();
  RollbackResult whileParsing, afterwards;
  const std::string out = RollbackBytes(c.text, whileParsing, true, kOneThread);
  EXPECT_EQ(whileParsing.outcome, RollbackOutcome::Written);
  EXPECT_EQ(whileParsing.warnings, c.warnings);
  // Any() must agree with a comparison against empty warnings, so a counter it leaves out would
  // show here.
  EXPECT_EQ(whileParsing.warnings.Any(), !(c.warnings == RollbackWarnings{}));
  EXPECT_EQ(RollbackBytes(c.text, afterwards, false), out);
  EXPECT_EQ(afterwards.warnings, c.warnings);
  // The output is the one without counting.
  EXPECT_EQ(RollbackBytes(c.text), out);
}

INSTANTIATE_TEST_SUITE_P(Texts, Warnings, ::testing::ValuesIn(WarningCases()),
                         [](const auto& info) {
                           std::string name;
                           for (char ch : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(Warnings, TheFixtureIsStillWrittenWithItsCounts) {
  ScratchDir dir;
  const std::string in = dir / "w.json", out = dir / "w37.json";
  WriteBytes(in, ReadFixture("warnings38.json"));
  const RollbackResult result = RollbackJsonFile(in, out);
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(result.warnings, Counts(2, 3, 2, 3));
  EXPECT_EQ(ReadBytes(out), RollbackBytes(ReadFixture("warnings38.json")));
  // The skins became the older object; the flags pass through as they were.
  EXPECT_NE(ReadBytes(out).find(R"("skins":{"default":{},"knight":{},"mage":{},"plain":{}})"),
            std::string::npos);
}

// The fixture keeps its flags and softness and changes only its stated version, so zero counts can
// come only from the refusal, not from a text with nothing to count.
TEST(Warnings, AreNotCountedForFilesThatAreNotRolledBack) {
  for (const char* version : {"3.7.94", "4.3.01"}) {
    SCOPED_TRACE(version);
    const std::string text =
        Replaced(ReadFixture("warnings38.json"), "\"3.8.99\"", std::string("\"") + version + "\"");
    for (bool whileParsing : {true, false}) {
      RollbackResult result;
      EXPECT_EQ(RollbackBytes(text, result, whileParsing), "");
      // The two versions end in different outcomes, so the test asks only that neither is Written.
      EXPECT_NE(result.outcome, RollbackOutcome::Written);
      EXPECT_EQ(result.warnings, RollbackWarnings{});
    }
  }
}

// A second thread that reads part of the animations counts its keyframes'
// softness; the counts, like the output, are those of one thread, wherever
// it starts.
TEST(Warnings, ASecondThreadGivesTheSameCounts) {
  std::string text = ReadFixture("warnings38.json");
  // More animations, so that a guessed split has somewhere to go.
  std::string more;
  for (int n = 0; n < 4; ++n)
    more +=
        ",\n\t\"extra-" + std::to_string(n) +
        "\": {\n\t\t\"ik\": { \"leg\": [ { \"softness\": 0.5 }, { \"time\": 1, \"softness\": 0 } ] }\n\t}";
  text = Replaced(text, "\n\t}\n}\n}", "\n\t}" + more + "\n}\n}");
  RollbackResult one;
  const std::string out = RollbackBytes(text, one, true, kOneThread);
  ASSERT_EQ(one.warnings, Counts(2, 3, 2, 7));
  for (std::size_t at = 1; at < text.size(); ++at) {
    RollbackResult two;
    const std::string split = RollbackBytes(text, two, true, ReadSplit{0, at});
    if (split != out || !(two.warnings == one.warnings) || two.outcome != one.outcome) {
      ADD_FAILURE() << "second thread from byte " << at << " (" << text.substr(at, 20)
                    << "): " << two.warnings << " for " << one.warnings;
      return;
    }
  }
  SkeletonReader reader(ReadSplit{0, 0});
  TJSONDocumentPtr doc = reader.Read(DecodeSkeletonBytes(text));
  ASSERT_NE(doc, nullptr);
  EXPECT_EQ(JsonLayout::PartCount(*doc), 1u) << "the guess found no member start";
  reader.Finish(*doc);
  EXPECT_EQ(reader.Warnings(), one.warnings);
}

// A 4.x file is refused by its version however the text is split, even
// when a keyframe in the second thread's part fails.
TEST(Warnings, ASecondThreadKeepsTheVersionFirst) {
  const std::string text = Replaced(ReadFixture("unsupported43.json"), "\"time\": 0.5 }",
                                    "\"time\": 0.5, \"curve\": 1e300 }");
  for (std::size_t at = 1; at < text.size(); ++at) {
    RollbackResult two;
    const testing::Raised raised = testing::RaisedBy([&] {
      RollbackBytes(text, two, true, ReadSplit{0, at});
    });
    if (!(raised == testing::Raised{}) || two.outcome != RollbackOutcome::UnsupportedVersion) {
      ADD_FAILURE() << "second thread from byte " << at << ": " << raised << ", " << two.outcome;
      return;
    }
  }
  // Read as 3.8, the same text fails in that keyframe (once the scale key's
  // curve of eight numbers, refused before it, is gone).
  const std::string as38 = Replaced(Replaced(text, "\"4.3.01\"", "\"3.8.99\""),
                                    ", \"curve\": [ 0.1, 1.2, 0.2, 1, 0.1, 1, 0.2, 1.1 ]", "");
  EXPECT_THROW_MSG(RollbackBytes(as38), EInvalidOp, "Invalid floating point operation");
}

// ---- Named losses merged ------------------------------------------------------------

NamedLoss Named(NamedLoss::Kind kind, std::vector<std::string> names,
                std::vector<std::string> animations, bool inSetupPose = false) {
  return NamedLoss{.kind = kind,
                   .names = std::move(names),
                   .animations = std::move(animations),
                   .inSetupPose = inSetupPose};
}

// Losses of count pairs {c<i>, d<i>}, each keyed in animation "a<i % animations>",
// half of them in the setup pose.
std::vector<NamedLoss> Pairs(std::size_t count, std::size_t animations) {
  std::vector<NamedLoss> losses;
  for (std::size_t i = 0; i < count; ++i)
    losses.push_back(Named(NamedLoss::Kind::ConstraintOrder,
                           {"c" + std::to_string(i), "d" + std::to_string(i)},
                           {"a" + std::to_string(i % animations)}, i % 2 == 0));
  return losses;
}

// Whichever way they are added (one by one, a few or many at once, or
// each animation's warnings in turn), losses of the same kind and names are
// one entry, in the order first added, with every animation listed once up
// to the cap and the rest counted.
TEST(Warnings, NamedLossesAreMergedTheSameWhicheverWayTheyAreAdded) {
  struct Case {
    const char* name;
    std::vector<NamedLoss> had, added;
  };
  std::vector<NamedLoss> twice = Pairs(40, 3);
  for (NamedLoss& loss : Pairs(40, 7)) twice.push_back(std::move(loss));
  std::vector<NamedLoss> oneInMany;
  for (std::size_t a = 0; a < 60; ++a)
    oneInMany.push_back(
        Named(NamedLoss::Kind::IkStretchOffset, {"k", "h"}, {"a" + std::to_string(a % 45)}));
  const Case cases[] = {
      {"a few into a few", Pairs(3, 2), Pairs(5, 3)},
      {"many into none", {}, Pairs(300, 11)},
      {"many into many", Pairs(200, 5), Pairs(300, 13)},
      {"each twice, other animations", {}, twice},
      {"one loss in many animations, capped", {}, oneInMany},
      {"kinds kept apart",
       {Named(NamedLoss::Kind::ShorterAnimation, {"c1"}, {})},
       [] {
         std::vector<NamedLoss> l = Pairs(30, 2);
         l.push_back(Named(NamedLoss::Kind::ShorterAnimation, {"c1"}, {}, true));
         return l;
       }()},
  };
  for (const Case& c : cases) {
    RollbackWarnings byOne;
    for (const NamedLoss& loss : c.had) AddNamedLoss(byOne, loss);
    RollbackWarnings atOnce = byOne, byWarnings = byOne, byAdder = byOne;
    for (const NamedLoss& loss : c.added) AddNamedLoss(byOne, loss);
    AddNamedLosses(atOnce, c.added);
    WarningsAdder adder(byAdder);
    for (const NamedLoss& loss : c.added) {
      RollbackWarnings one;
      one.named = {loss};
      one.physics = 1;
      AddWarnings(byWarnings, one);
      adder.Add(one);
    }
    EXPECT_EQ(atOnce.named, byOne.named) << c.name;
    EXPECT_EQ(byWarnings.named, byOne.named) << c.name;
    EXPECT_EQ(byAdder.named, byOne.named) << c.name;
    EXPECT_EQ(byAdder.physics, c.added.size()) << c.name;
    EXPECT_EQ(byWarnings.physics, c.added.size()) << c.name;
  }
  // The merged entries themselves, by hand for one case: both animations of
  // a pair added twice, the setup pose kept from either, and past the cap
  // the animations counted.
  RollbackWarnings merged;
  AddNamedLosses(merged, twice);
  ASSERT_EQ(merged.named.size(), 40u);
  EXPECT_EQ(merged.named[4].names, (std::vector<std::string>{"c4", "d4"}));
  EXPECT_EQ(merged.named[4].animations, (std::vector<std::string>{"a1", "a4"}));
  EXPECT_TRUE(merged.named[4].inSetupPose);
  RollbackWarnings capped;
  AddNamedLosses(capped, oneInMany);
  ASSERT_EQ(capped.named.size(), 1u);
  EXPECT_EQ(capped.named[0].animations.size(), NamedLoss::kMostListedAnimations);
  EXPECT_EQ(capped.named[0].unlistedAnimations, 45 - NamedLoss::kMostListedAnimations);
}

}  // namespace
}  // namespace morvane
