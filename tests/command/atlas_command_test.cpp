// The rollback command for atlases and targets: the field's output names,
// the atlas rows and warning lines, and an atlas rolled back on disk.
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "morvane/command/rollback_command.h"
#include "morvane/errors.h"

namespace morvane::command {
namespace {

namespace fs = std::filesystem;

// CheckField takes the field's raw text and the target, and gives either an output name with the
// kind of input or a refusal. The first table holds the accepted names, the list after it the
// refused ones.
TEST(CheckField, NamesTheOutputForEachTargetAndKind) {
  struct Case {
    const char* field;
    RollbackTarget target;
    const char* output;
    bool atlas;
  };
  // The target's two digits go before the extension and the rest of the name stays as typed:
  // HERO.Atlas for 3.7 becomes HERO37.Atlas. The last row has blanks and line breaks around the
  // path, which must not reach the output name.
  const Case cases[] = {
      {"/anim/hero.json", RollbackTarget::Spine38, "/anim/hero38.json", false},
      {"/anim/HERO.JSON", RollbackTarget::Spine38, "/anim/HERO38.JSON", false},
      {"/anim/hero.atlas", RollbackTarget::Spine37, "/anim/hero37.atlas", true},
      {"/anim/hero.atlas", RollbackTarget::Spine38, "/anim/hero38.atlas", true},
      {"/anim/HERO.Atlas", RollbackTarget::Spine37, "/anim/HERO37.Atlas", true},
      // Unity names its atlases .atlas.txt: the suffix goes before .atlas.
      {"/anim/hero.atlas.txt", RollbackTarget::Spine37, "/anim/hero37.atlas.txt", true},
      {"/anim/hero.ATLAS.TXT", RollbackTarget::Spine38, "/anim/hero38.ATLAS.TXT", true},
      // Only the final extension counts: a folder named like an atlas stays.
      {"/anim/a.atlas/hero.json", RollbackTarget::Spine37, "/anim/a.atlas/hero37.json", false},
      {"/anim/a.json/hero.atlas", RollbackTarget::Spine37, "/anim/a.json/hero37.atlas", true},
      {" \t/anim/hero.atlas\r\n", RollbackTarget::Spine37, "/anim/hero37.atlas", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    const Check check = CheckField(c.field, c.target);
    EXPECT_FALSE(check.refusal.has_value());
    EXPECT_EQ(check.output, c.output);
    // The flag tells an atlas from a skeleton by its name alone, in any letter case.
    EXPECT_EQ(check.atlas, c.atlas);
  }
  // The target changes the name only: a .txt is no atlas either way.
  for (const char* field : {"/anim/hero.txt", "/anim/hero.atlas5", "/anim/hero.atlas/",
                            "/anim/atlas", "/anim/hero.atlas.json5"}) {
    SCOPED_TRACE(field);
    // Both targets are tried, since a refusal must not depend on the one chosen.
    for (RollbackTarget target : {RollbackTarget::Spine37, RollbackTarget::Spine38}) {
      const Check check = CheckField(field, target);
      // An optional compared with a value is equal only when it holds that value, so a missing
      // refusal fails here too.
      EXPECT_EQ(check.refusal, Outcome::NotJson);
      // A refused field leaves no output name behind that could be taken for a usable one.
      EXPECT_TRUE(check.output.empty());
      EXPECT_FALSE(check.atlas);
    }
  }
}

// Makes a result with just an outcome and warnings; its other fields keep their defaults, and with
// no second argument there are no warnings.
AtlasResult AtlasOutcome(RollbackOutcome outcome, AtlasWarnings warnings = {}) {
  AtlasResult result;
  result.outcome = outcome;
  result.warnings = warnings;
  return result;
}

// Pins the whole row for each outcome: status, code, box and gloss. The codes and glosses are
// compared as exact text, so a change of wording has to be made here as well.
TEST(ReportAtlasResult, EachOutcomeHasItsStatusCodeAndGloss) {
  struct Case {
    const char* name;
    AtlasResult result;
    Status status;
    const char* code;
    // The text, caption and flags of the Chinese box, which is the one given when no language is
    // passed.
    Box box;
    const char* gloss;
  };
  // Where a path stands differs by row: the written and missing rows have it on a second line of
  // the box, while the output-exists row has it in the first line and so in the message as well.
  const Case cases[] = {
      {"written",
       AtlasOutcome(RollbackOutcome::Written),
       Status::Written,
       "written",
       {"回滚成功，请开启Spine测试是否可用\n已写入：/art/hero37.atlas", "成功", 64},
       "rolled back; open it in Spine to test it"},
      {"already 3.x",
       AtlasOutcome(RollbackOutcome::AlreadyOlderForm),
       Status::Skipped,
       "already-old-form",
       {"该图集已是3.x格式，无需回滚", "提示", 64},
       "atlas already in the 3.x form"},
      {"input missing",
       AtlasOutcome(RollbackOutcome::InputMissing),
       Status::Failed,
       "not-found",
       {"回滚失败，原因未知\n找不到文件：/art/hero.atlas", "失败", 16},
       "input not found"},
      {"a file no rollback wrote at the output",
       AtlasOutcome(RollbackOutcome::OutputExists),
       Status::Failed,
       "output-exists",
       {"回滚失败，输出文件已存在，且不是回滚写出的文件：/art/hero37.atlas", "失败", 16},
       "output exists and was not written by a rollback: /art/hero37.atlas; replace it with "
       "--force, or write elsewhere with -o or -d"},
      {"our own output",
       AtlasOutcome(RollbackOutcome::AlreadyRolledBack),
       Status::Skipped,
       "already-rolled-back",
       {"该文件是之前回滚写出的文件，无需回滚", "提示", 64},
       "already a rollback output"},
      // No atlas outcome: a failure, never a success.
      {"not parsed",
       AtlasOutcome(RollbackOutcome::NotParsed),
       Status::Failed,
       "invalid-atlas",
       {"回滚失败，图集文件有误", "失败", 16},
       "not an atlas the 4.x readers take"},
      {"a version",
       AtlasOutcome(RollbackOutcome::UnsupportedVersion),
       Status::Failed,
       "invalid-atlas",
       {"回滚失败，图集文件有误", "失败", 16},
       "not an atlas the 4.x readers take"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two paths differ so that a mix-up shows: the missing row must name hero.atlas, the
    // written and output-exists rows hero37.atlas.
    const Report report = ReportAtlasResult(c.result, "/art/hero.atlas", "/art/hero37.atlas");
    EXPECT_EQ(report.status, c.status);
    EXPECT_EQ(report.code, c.code);
    EXPECT_EQ(report.box, c.box);
    // The message is the first line of the box. For a box of one line find gives npos, and substr
    // then takes the whole text.
    EXPECT_EQ(report.message, c.box.text.substr(0, c.box.text.find('\n')));
    EXPECT_EQ(report.gloss, c.gloss);
    EXPECT_TRUE(report.warnings.empty());
  }
}

// The lines are checked twice: straight from the counts, and then as they come through the report
// of a written atlas, in its two lists and in its box.
TEST(AtlasWarningLines, OneLinePerKindFoundInBothLanguages) {
  struct Case {
    const char* name;
    // Counts left out of the braces are zero, and a kind with a zero count gives no line.
    AtlasWarnings warnings;
    std::vector<std::string> chinese;
    std::vector<std::string> english;
  };
  // The lines come in a fixed order: premultiplied pages, page scale, pads, other entries. The
  // English changes its noun with the count, "1 entry" but "4 entries", so the rows have both a
  // count of one and a larger one for pages and for entries.
  const Case cases[] = {
      {"none", {}, {}, {}},
      {"every kind",
       {.premultipliedPages = 2, .scaledPages = 1, .droppedPads = 3, .droppedEntries = 1},
       {"注意：图集有2个页面使用预乘Alpha（pma），3.x图集无法记录，请在引擎或材质中开启预乘Alpha",
        "注意：3.x图集不支持页面缩放（scale，1个页面），已删除",
        "注意：3.x图集不支持没有九宫格（split）的填充（pad，3个区域），已删除",
        "注意：3.x图集不支持的其他条目（1个），已删除"},
       {"3.x atlases cannot say that pages use premultiplied alpha (2 pages): turn premultiplied "
        "alpha on in the engine or the material",
        "3.x atlases have no page scale (1 page): dropped",
        "3.x atlases have no pad without a split (3 regions): dropped",
        "3.x atlases have no other page or region entries (1 entry): dropped"}},
      {"premultiplied alpha alone",
       {.premultipliedPages = 1},
       {"注意：图集有1个页面使用预乘Alpha（pma），3.x图集无法记录，请在引擎或材质中开启预乘Alpha"},
       {"3.x atlases cannot say that pages use premultiplied alpha (1 page): turn premultiplied "
        "alpha on in the engine or the material"}},
      {"entries only",
       {.droppedEntries = 4},
       {"注意：3.x图集不支持的其他条目（4个），已删除"},
       {"3.x atlases have no other page or region entries (4 entries): dropped"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WarningLines(c.warnings), c.chinese);
    EXPECT_EQ(WarningLinesEnglish(c.warnings), c.english);
    // The same counts inside a written result; the report must pass both languages on unchanged.
    const Report report = ReportAtlasResult(AtlasOutcome(RollbackOutcome::Written, c.warnings),
                                            "a.atlas", "a37.atlas");
    EXPECT_EQ(report.warnings, c.chinese);
    EXPECT_EQ(report.warningsEnglish, c.english);
    // Builds the expected box step by step: the success text and the output's path come first,
    // then any warnings.
    std::string box = "回滚成功，请开启Spine测试是否可用\n已写入：a37.atlas";
    // This line break and the one before the first warning make an empty line between the path and
    // the warnings. Without warnings neither is added, so the box does not end in blank lines.
    if (!c.chinese.empty()) box += "\n";
    for (const std::string& line : c.chinese) box += "\n" + line;
    EXPECT_EQ(report.box.text, box);
  }
  // Warnings belong to a written atlas only.
  const Report skipped =
      ReportAtlasResult(AtlasOutcome(RollbackOutcome::AlreadyOlderForm, {.premultipliedPages = 1}),
                        "a.atlas", "a37.atlas");
  // The result did carry a count of one premultiplied page, so the empty lists come from the
  // outcome and not from empty counts.
  EXPECT_TRUE(skipped.warnings.empty());
  EXPECT_TRUE(skipped.warningsEnglish.empty());
}

// An atlas the rollback cannot take has a row of its own, with a caption and
// text, rather than the top-level error box of a program fault.
TEST(ReportError, AtlasErrorsHaveRowsOfTheirOwn) {
  struct Case {
    const char* name;
    // Most rows give the line, the problem and its details; one gives only the message, which must
    // still get a row of its own.
    EAtlasError error;
    const char* message;
    const char* gloss;
  };
  // The kind of problem picks the wording. NoColon, NotANumber and the error made from its message
  // alone say that the file is wrong; Rotation says that the 3.x form cannot hold the content. In
  // both wordings the error's own message follows in full.
  const Case cases[] = {
      {"a line the readers refuse",
       EAtlasError("Atlas line 4: an indented line without ':'", 4, AtlasProblem::NoColon, "", ""),
       "回滚失败，图集文件有误：Atlas line 4: an indented line without ':'",
       "not an atlas the 4.x readers take: Atlas line 4: an indented line without ':'"},
      {"no number",
       EAtlasError("Atlas line 7: 'x' is not a whole number", 7, AtlasProblem::NotANumber, "bounds",
                   "x"),
       "回滚失败，图集文件有误：Atlas line 7: 'x' is not a whole number",
       "not an atlas the 4.x readers take: Atlas line 7: 'x' is not a whole number"},
      {"made from its message alone", EAtlasError("Atlas line 2: broken"),
       "回滚失败，图集文件有误：Atlas line 2: broken",
       "not an atlas the 4.x readers take: Atlas line 2: broken"},
      // A 4.x reader takes this one; the 3.x form cannot hold it.
      {"rotated by 45 degrees",
       EAtlasError("Atlas line 9: region 'r' is rotated by 45 degrees", 9, AtlasProblem::Rotation,
                   "r", "45"),
       "回滚失败，图集中有3.x格式无法保存的内容：Atlas line 9: region 'r' is rotated by 45 degrees",
       "the 3.x atlas form cannot hold it: Atlas line 9: region 'r' is rotated by 45 degrees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ReportError takes an exception_ptr, so an error can be reported without being thrown here.
    // The name passed with it must not turn up as the caption, which is checked below.
    const Report report = ReportError(std::make_exception_ptr(c.error), "Morvane");
    EXPECT_EQ(report.status, Status::Failed);
    // One code for both wordings: a caller that must tell them apart has to read the message or
    // the gloss.
    EXPECT_EQ(report.code, "invalid-atlas");
    EXPECT_EQ(report.message, c.message);
    // The parentheses around Box are needed: the preprocessor would otherwise split the macro's
    // arguments at the commas inside the braces.
    EXPECT_EQ(report.box, (Box{c.message, "失败", kMbOk | kMbIconError}));
    EXPECT_EQ(report.gloss, c.gloss);
  }
}

// The command's atlas run reaches the engine: a 4.x atlas is written in the
// 3.x form, a 3.x one left alone, a broken one raises and writes nothing.
class AtlasRunTest : public ::testing::Test {
 protected:
  // Gives each test a folder under the system's temporary one, with a random number in its name so
  // that runs at the same time are unlikely to share it.
  void SetUp() override {
    std::random_device seed;
    dir_ = fs::temp_directory_path() / ("morvane-command-atlas-" + std::to_string(seed()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // The form with an error code does not throw when the folder cannot be removed, so a cleanup
    // problem does not fail the test.
    fs::remove_all(dir_, ec);
  }
  // Writes the bytes and returns the full path as a string, the form the rollback call takes. The
  // folder must exist already, which SetUp sees to.
  std::string Put(const char* name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    // Binary mode keeps line breaks as given on every platform. The stream is a temporary, closed
    // at the end of this statement, so the file is complete before its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // Returns all bytes of the file. One that cannot be opened gives an empty string, so a missing
  // output shows up as a failed search in the text.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// The pma entry is there to cause a warning, and the bounds entry is the 4.x way of placing a
// region that the rollback has to rewrite.
constexpr const char* kAtlas4 =
    "page.png\nsize: 64,64\nfilter: Linear,Linear\npma: true\nr\n  bounds: 0,0,8,8\n";

TEST_F(AtlasRunTest, WritesTheOldFormAndReportsIt) {
  const std::string input = Put("page.atlas", kAtlas4);
  const std::string output = (dir_ / "page37.atlas").string();
  const Report written = ReportAtlasResult(RunAtlasRollback(input, output, {}), input, output);
  EXPECT_EQ(written.code, "written");
  // The one warning is for the page with premultiplied alpha; nothing else in this atlas is lost.
  EXPECT_EQ(written.warningsEnglish.size(), 1u);
  const std::string old = Read(output);
  // The line break before r makes it a whole line, the region's name. The first two numbers of
  // bounds have become xy, and rotate is written out as false although the input had no such
  // entry.
  EXPECT_NE(old.find("\nr\n  rotate: false\n  xy: 0, 0\n"), std::string::npos) << old;

  // Its output given again is already in the 3.x form.
  const std::string again = (dir_ / "page3737.atlas").string();
  // The output of the first run is the input here, so this also checks that the 3.x form is
  // recognised in what the rollback itself writes.
  const Report skipped = ReportAtlasResult(RunAtlasRollback(output, again, {}), output, again);
  EXPECT_EQ(skipped.outcome, Outcome::AtlasOldForm);
  EXPECT_FALSE(fs::exists(again));

  // The third number of bounds is a letter, so the atlas cannot be read.
  const std::string broken = Put("broken.atlas", "page.png\nsize: 64,64\nr\n  bounds: 0,0,x,8\n");
  const std::string brokenOut = (dir_ / "broken37.atlas").string();
  try {
    RunAtlasRollback(broken, brokenOut, {});
    // Reached only if nothing was thrown. Without it, a broken atlas that was accepted would skip
    // the catch block and its check unseen.
    ADD_FAILURE() << "a broken atlas was taken";
  } catch (...) {
    // The catch takes an exception of any type, and the code then shows whether it was the atlas
    // error, since other types are reported differently.
    EXPECT_EQ(ReportError(std::current_exception(), "Morvane").code, "invalid-atlas");
  }
  // Checked after the error was caught: a run that raises must not leave a partly written output.
  EXPECT_FALSE(fs::exists(brokenOut));
}

}  // namespace
}  // namespace morvane::command
