// The route table: the steps a file of each stated version passes through
// to each target, or why it passes through none, and the targets' names.
#include "morvane/route.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binary/skel.h"

namespace morvane {

namespace {

constexpr auto k37 = RollbackTarget::Spine37;
constexpr auto k38 = RollbackTarget::Spine38;
constexpr auto k36 = RollbackTarget::Spine36;
constexpr auto k35 = RollbackTarget::Spine35;

// A route as text: its steps ("4>3.8 3.8>3.7"), or "skipped" or "refused".
std::string Spelled(const Route& route) {
  if (route.outcome == RollbackOutcome::AlreadyOlderForm && route.count == 0) return "skipped";
  if (route.outcome == RollbackOutcome::UnsupportedVersion && route.count == 0) return "refused";
  if (route.outcome != RollbackOutcome::Written || route.count == 0) return "inconsistent";
  std::string text;
  for (const Stage stage : route.Stages()) {
    if (!text.empty()) text += ' ';
    switch (stage) {
      case Stage::From4To38: text += "4>3.8"; break;
      case Stage::To37: text += "3.8>3.7"; break;
      case Stage::To36: text += "3.7>3.6"; break;
      case Stage::To35: text += "3.6>3.5"; break;
    }
  }
  return text;
}

TEST(RouteTest, StepsFromEachVersionToEachTarget) {
  struct Case {
    std::optional<SpineVersion> version;
    RollbackTarget target;
    std::string_view route;
  };
  const std::optional<SpineVersion> none;
  const Case cases[] = {
      // Below 3.5: no reader of ours takes it.
      {SpineVersion{3, 4}, k37, "refused"},
      {SpineVersion{3, 4}, k38, "refused"},
      {SpineVersion{3, 4}, k36, "refused"},
      {SpineVersion{3, 4}, k35, "refused"},
      // 3.5 is the oldest form: every target is it or newer.
      {SpineVersion{3, 5}, k37, "skipped"},
      {SpineVersion{3, 5}, k38, "skipped"},
      {SpineVersion{3, 5}, k36, "skipped"},
      {SpineVersion{3, 5}, k35, "skipped"},
      // A 3.6 file to 3.5 passes the counting step as well as the last.
      {SpineVersion{3, 6}, k37, "skipped"},
      {SpineVersion{3, 6}, k38, "skipped"},
      {SpineVersion{3, 6}, k36, "skipped"},
      {SpineVersion{3, 6}, k35, "3.7>3.6 3.6>3.5"},
      {SpineVersion{3, 7}, k37, "skipped"},
      {SpineVersion{3, 7}, k38, "skipped"},
      {SpineVersion{3, 7}, k36, "3.7>3.6"},
      {SpineVersion{3, 7}, k35, "3.7>3.6 3.6>3.5"},
      {SpineVersion{3, 8}, k37, "3.8>3.7"},
      {SpineVersion{3, 8}, k38, "skipped"},
      {SpineVersion{3, 8}, k36, "3.8>3.7 3.7>3.6"},
      {SpineVersion{3, 8}, k35, "3.8>3.7 3.7>3.6 3.6>3.5"},
      // No readable version: taken for 3.8.
      {none, k37, "3.8>3.7"},
      {none, k38, "skipped"},
      {none, k36, "3.8>3.7 3.7>3.6"},
      {none, k35, "3.8>3.7 3.7>3.6 3.6>3.5"},
      // The 3.9 betas became 4.0, in a form of their own.
      {SpineVersion{3, 9}, k37, "refused"},
      {SpineVersion{3, 9}, k38, "refused"},
      {SpineVersion{3, 9}, k36, "refused"},
      {SpineVersion{3, 9}, k35, "refused"},
      // The minor is a number, not a digit.
      {SpineVersion{3, 10}, k37, "refused"},
      {SpineVersion{3, 10}, k35, "refused"},
      {SpineVersion{4, 0}, k37, "4>3.8 3.8>3.7"},
      {SpineVersion{4, 0}, k38, "4>3.8"},
      {SpineVersion{4, 0}, k36, "4>3.8 3.8>3.7 3.7>3.6"},
      {SpineVersion{4, 0}, k35, "4>3.8 3.8>3.7 3.7>3.6 3.6>3.5"},
      {SpineVersion{4, 1}, k37, "4>3.8 3.8>3.7"},
      {SpineVersion{4, 1}, k38, "4>3.8"},
      {SpineVersion{4, 1}, k36, "4>3.8 3.8>3.7 3.7>3.6"},
      {SpineVersion{4, 1}, k35, "4>3.8 3.8>3.7 3.7>3.6 3.6>3.5"},
      {SpineVersion{4, 2}, k37, "4>3.8 3.8>3.7"},
      {SpineVersion{4, 2}, k38, "4>3.8"},
      {SpineVersion{4, 2}, k36, "4>3.8 3.8>3.7 3.7>3.6"},
      {SpineVersion{4, 2}, k35, "4>3.8 3.8>3.7 3.7>3.6 3.6>3.5"},
      {SpineVersion{4, 3}, k37, "refused"},
      {SpineVersion{4, 3}, k38, "refused"},
      {SpineVersion{4, 3}, k36, "refused"},
      {SpineVersion{4, 3}, k35, "refused"},
      {SpineVersion{5, 0}, k38, "refused"},
      {SpineVersion{2, 8}, k35, "refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.version
                      ? std::to_string(c.version->major) + "." + std::to_string(c.version->minor)
                      : std::string("no version")) +
                 " to " + std::string(RowOf(c.target).name));
    const Route route = RouteFor(c.version, c.target);
    EXPECT_EQ(Spelled(route), c.route);
  }
}

// Only the 3.8 -> 3.7 step alone lets the keyframes be rolled back while
// they are read; Has finds each step of a longer route.
TEST(RouteTest, OnlyAndHas) {
  EXPECT_TRUE(RouteFor(SpineVersion{3, 8}, k37).Only(Stage::To37));
  EXPECT_FALSE(RouteFor(SpineVersion{3, 8}, k36).Only(Stage::To37));
  EXPECT_FALSE(RouteFor(SpineVersion{4, 2}, k37).Only(Stage::To37));
  EXPECT_FALSE(RouteFor(SpineVersion{3, 8}, k38).Only(Stage::To37));
  const Route longest = RouteFor(SpineVersion{4, 1}, k35);
  for (const Stage stage : {Stage::From4To38, Stage::To37, Stage::To36, Stage::To35})
    EXPECT_TRUE(longest.Has(stage));
  EXPECT_FALSE(RouteFor(SpineVersion{3, 7}, k35).Has(Stage::To37));
}

// What a route says beside its steps: whether a 4.x file's animations are
// converted as the output is written (the 3.6 and 3.5 steps need the whole
// tree), and whether keyframes are rolled back while the text is parsed.
TEST(RouteTest, StreamingAndReadingWhileParsing) {
  struct Case {
    std::optional<SpineVersion> version;
    RollbackTarget target;
    bool streams;
    bool whileParsing;
  };
  const Case cases[] = {
      {SpineVersion{4, 2}, k37, true, false},  {SpineVersion{4, 0}, k38, true, false},
      {SpineVersion{4, 1}, k36, false, false}, {SpineVersion{4, 2}, k35, false, false},
      {SpineVersion{3, 8}, k37, false, true},  {std::nullopt, k37, false, true},
      {SpineVersion{3, 8}, k38, false, false}, {SpineVersion{3, 8}, k36, false, false},
      {SpineVersion{3, 7}, k36, false, false}, {SpineVersion{4, 3}, k37, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version ? std::to_string(c.version->major) + "." +
                                             std::to_string(c.version->minor)
                                       : "no version") +
                 " to " + std::string(RowOf(c.target).name));
    const Route route = RouteFor(c.version, c.target);
    EXPECT_EQ(route.streams, c.streams);
    EXPECT_EQ(route.ReadsWhileParsing(), c.whileParsing);
  }
}

// A tree read whole may show it is newer than it states: a root
// "constraints" member is 4.3's, and refuses a file the 4.x step would take;
// other files keep their route (the member means nothing to them).
TEST(RouteTest, TreeSignsRefuseOnlyWhatTheFourStepWouldTake) {
  const TreeSigns constraints{true};
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{4, 2}, k37, constraints)), "refused");
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{4, 0}, k38, constraints)), "refused");
  EXPECT_FALSE(RouteFor(SpineVersion{4, 1}, k37, constraints).streams);
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{4, 2}, k35, TreeSigns{})),
            "4>3.8 3.8>3.7 3.7>3.6 3.6>3.5");
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{3, 8}, k37, constraints)), "3.8>3.7");
  EXPECT_EQ(Spelled(RouteFor(std::nullopt, k36, constraints)), "3.8>3.7 3.7>3.6");
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{3, 7}, k38, constraints)), "skipped");
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{4, 3}, k37, TreeSigns{})), "refused");
}

// The 4.x line (whose skeletons take their atlas along, 4.3 too) and the
// versions no output of ours states (any of a later major than 3).
TEST(RouteTest, LinesOfVersions) {
  struct Case {
    SpineVersion version;
    bool line4;
    bool pastEveryTarget;
  };
  const Case cases[] = {
      {{3, 5}, false, false}, {{3, 8}, false, false}, {{3, 9}, false, false},
      {{4, 0}, true, true},   {{4, 2}, true, true},   {{4, 3}, true, true},
      {{5, 0}, false, true},  {{2, 9}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.version.major) + "." + std::to_string(c.version.minor));
    EXPECT_EQ(IsOfLine4(c.version), c.line4);
    EXPECT_EQ(IsPastEveryTarget(c.version), c.pastEveryTarget);
  }
  // The newest 4.x release the 4.x step takes, and the first it refuses.
  EXPECT_TRUE(RouteFor(SpineVersion{kMajor4, kNewestMinor4}, k37).Has(Stage::From4To38));
  EXPECT_EQ(Spelled(RouteFor(SpineVersion{kMajor4, kNewestMinor4 + 1}, k37)), "refused");
}

// A row says it takes .skel outputs exactly where a binary writer of its
// version exists, so the fronts' choice and the writer cannot part.
TEST(RouteTest, BinaryFormWhereAWriterOfTheVersionExists) {
  for (const TargetRow& row : Targets()) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HasBinaryForm(row.target),
              binary::FormOf(SpineVersion{row.major, row.minor}).has_value());
  }
  EXPECT_TRUE(HasBinaryForm(RollbackTarget::Spine37));
  EXPECT_FALSE(HasBinaryForm(RollbackTarget::Spine35));
}

TEST(RouteTest, NamesAndTargets) {
  // Every target has one row, its name leads back to it, and the default
  // (what the command line and the windows start with) is 3.7.
  std::vector<RollbackTarget> seen;
  for (const TargetRow& row : Targets()) {
    SCOPED_TRACE(std::string(row.name));
    EXPECT_EQ(TargetNamed(row.name), row.target);
    EXPECT_EQ(RowOf(row.target).name, row.name);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), row.target), 0);
    seen.push_back(row.target);
    // The name and the suffix spell the same version.
    EXPECT_EQ(std::string(row.suffix), std::to_string(row.major) + std::to_string(row.minor));
    EXPECT_EQ(std::string(row.name), std::to_string(row.major) + "." + std::to_string(row.minor));
    // Only the 3.8 outputs keep the skins array, and state no label.
    EXPECT_EQ(row.skins == SkinsForm::Array, row.label.empty());
    EXPECT_EQ(OutputSuffix(row.target), row.suffix);
  }
  for (const RollbackTarget target : {k37, k38, k36, k35})
    EXPECT_EQ(std::count(seen.begin(), seen.end(), target), 1);
  EXPECT_EQ(DefaultTarget().target, k37);
  for (const std::string_view unknown : {"", "3.9", "4.0", "37", " 3.7", "3.7 ", "3.7.94", "3,7"}) {
    SCOPED_TRACE(std::string(unknown));
    EXPECT_EQ(TargetNamed(unknown), std::nullopt);
  }
}

}  // namespace

}  // namespace morvane
