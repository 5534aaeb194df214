// morvane-cli end to end, the targets: what --to 3.7 and --to 3.8 name and
// make of each input, and an atlas as an input (one the rollback cannot
// take, -o and -o - with an atlas).
#include "cli_support.h"

namespace morvane::clitest {
namespace {

// One input run alone with --json: its record, and what it leaves.
struct TargetCase {
  // Names the row in SCOPED_TRACE, so a failed check says which row it came from.
  const char* what;
  std::vector<std::string> options;
  // The name matters as well as the bytes: the target's digits go before the extension, whose
  // letter case is kept, so S.JSON with --to 3.8 gives S38.JSON.
  const char* input;
  std::string bytes;
  // Both fields in one string, so that one comparison checks the pair, as in
  // "skipped/already-old-form".
  std::string statusCode;  // "status/code"
  // Set for skipped rows too: the record names the output that would have been written, although
  // no such file appears.
  std::string output;      // the record's output
  // Parts the written output holds; none: nothing is written.
  std::vector<std::string> holds;
  // Left empty, the row makes no second run.
  std::string gloss;  // a gloss the text line of the same run ends with, if given
};

// Each row runs in a folder holding only its input, and is checked three ways: the JSON record,
// the files left in the folder, and, where a gloss is given, the text line of a second run without
// --json.
TEST_F(BatchTest, EachTargetNamesAndShapesItsOutput) {
  const TargetCase cases[] = {
      {"4.2 to 3.7 by default",
       {},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"skins\":{\"default\":{}}", "\"spine\":\"3.8.99\""},
       ""},
      {"4.2 to 3.8",
       {"--to", "3.8"},
       "S.JSON",
       kSkeleton42,
       "written/written",
       "S38.JSON",
       {"\"skins\":[{\"name\":\"default\"", "\"spine\":\"3.8.99\""},
       ""},
      {"--to 3.7 said",
       {"--to", "3.7"},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"skins\":{\"default\":{}}"},
       ""},
      {"relabelled",
       {"--relabel"},
       "s.json",
       kSkeleton42,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.7.94\"", "\"skins\":{\"default\":{}}"},
       ""},
      {"a 3.8 file relabelled",
       {"--relabel"},
       "s.json",
       kSkeleton38,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.7.94\""},
       ""},
      {"a 3.8 file to 3.7",
       {},
       "s.json",
       kSkeleton38,
       "written/written",
       "s37.json",
       {"\"spine\":\"3.8.99\""},
       ""},
      {"a 3.8 file is already in the 3.8 form",
       {"--to", "3.8"},
       "s.json",
       kSkeleton38,
       "skipped/already-old-form",
       "s38.json",
       {},
       "(already in the 3.8 form)"},
      {"an atlas to 3.7",
       {},
       "a.atlas",
       kAtlas4,
       "written/written",
       "a37.atlas",
       {kAtlasRolled},
       ""},
      {"an atlas to 3.8",
       {"--to", "3.8"},
       "A.Atlas",
       kAtlas4,
       "written/written",
       "A38.Atlas",
       {kAtlasRolled},
       ""},
      {"a Unity atlas",
       {},
       "a.atlas.txt",
       kAtlas4,
       "written/written",
       "a37.atlas.txt",
       {kAtlasRolled},
       ""},
      {"a 3.x atlas",
       {},
       "old.atlas",
       kAtlasExport,
       "skipped/already-old-form",
       "old37.atlas",
       {},
       "该图集已是3.x格式，无需回滚 (atlas already in the 3.x form)"},
  };
  for (const TargetCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The rows share names such as s.json and s37.json, so an output left by an earlier row would
    // spoil the file count and could pass for this row's own.
    fs::remove_all(work_);
    fs::create_directories(work_);
    Put(c.input, c.bytes);
    std::vector<std::string> args = c.options;
    // The option goes right before the input, at the second place from the end; the text run below
    // relies on that to take it out again.
    args.push_back("--json");
    args.push_back(c.input);
    const RunResult run = Cli(args);
    // A skipped input is no failure: it exits with 0 just as a written one does.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const auto records = JsonRecords(run.out);
    // An ASSERT, because records[0] is read next and an empty list has no such element. It leaves
    // the whole test, so the rows after it are not run.
    ASSERT_EQ(records.size(), 1u) << run.out;
    EXPECT_EQ(records[0].strings.at("status") + "/" + records[0].strings.at("code"), c.statusCode);
    EXPECT_EQ(records[0].strings.at("output"), c.output);
    const auto tree = Tree(work_);
    if (c.holds.empty()) {
      // The one file left is the input itself; an output or a stray temporary file would make it
      // two.
      EXPECT_EQ(tree.size(), 1u);
    } else {
      // Stops before tree.at would be asked for a file that is not there. The lookup is by exact
      // name, so the letter case of the output counts too.
      ASSERT_EQ(tree.count(c.output), 1u);
      for (const std::string& part : c.holds)
        EXPECT_TRUE(Contains(tree.at(c.output), part)) << tree.at(c.output);
    }
    if (!c.gloss.empty()) {
      // Takes out --json: {"--to", "3.8", "--json", "s.json"} becomes {"--to", "3.8", "s.json"}.
      // The rows with a gloss wrote nothing in the first run, so this one meets the same folder.
      args.erase(args.end() - 2);
      const RunResult text = Cli(args);
      // The line break after the gloss makes sure that it ends its line.
      EXPECT_TRUE(Contains(text.out, c.gloss + "\n")) << text.out;
    }
  }
}

// An atlas the rollback cannot take fails plainly and writes nothing; the
// others of the run still go on.
TEST_F(BatchTest, AnAtlasTheRollbackCannotTakeFailsAndWritesNothing) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* code;
    // The expected line repeats the error's text: once after the Chinese message and once in the
    // English gloss in parentheses.
    std::string line;  // the text line on standard error
  };
  const std::string notANumber = "Atlas line 4: \"bounds\" value \"x\" is not a whole number";
  const std::string rotated =
      "Atlas line 3: region \"r\" is rotated by 45 degrees; a 3.x atlas holds only 0 and 90";
  // In the last row the offset counts from 0 and the line from 1: p is at offset 0 and the byte D6
  // at offset 1. D6 opens a two-byte sequence, and the full stop after it cannot complete one.
  const Case cases[] = {
      {"no number", "page.png\nsize: 64,64\nr\n  bounds: 0,0,x,8\n", "invalid-atlas",
       "bad.atlas: 回滚失败，图集文件有误：" + notANumber +
           " (not an atlas the 4.x readers take: " + notANumber + ")"},
      {"rotated by degrees 3.x cannot hold",
       "page.png\nsize: 64,64\nr\n  bounds: 0,0,8,8\n  rotate: 45\n", "invalid-atlas",
       "bad.atlas: 回滚失败，图集中有3.x格式无法保存的内容：" + rotated +
           " (the 3.x atlas form cannot hold it: " + rotated + ")"},
      {"not UTF-8", "p\xD6.png\nsize: 64,64\n", "encoding-error",
       "bad.atlas: "s + kEncodingMessage +
           " (not UTF-8: the first bad byte is at offset 1, line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(work_);
    fs::create_directories(work_);
    Put("bad.atlas", c.bytes);
    Put("good.atlas", kAtlas4);
    // The bad atlas comes first, so the good one's output shows that the run went on after a
    // failure.
    const RunResult run = Cli({"bad.atlas", "good.atlas"});
    // One failed input is enough for exit code 1, even with another written.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "good.atlas -> good37.atlas\n");
    // The whole of standard error in order: the failure, the good atlas's warning, then the
    // totals.
    EXPECT_EQ(run.ErrLines(),
              (std::vector<std::string>{c.line, "good.atlas: warning: "s + kPmaWarning,
                                        "morvane-cli: 1 written, 0 skipped, 1 failed"}));
    EXPECT_FALSE(fs::exists(At("bad37.atlas")));
    // The same failure again as a record, with the bad atlas alone so that there is just one.
    const RunResult json = Cli({"--json", "bad.atlas"});
    EXPECT_EQ(json.exitCode, 1);
    const auto records = JsonRecords(json.out);
    ASSERT_EQ(records.size(), 1u) << json.out;
    EXPECT_EQ(records[0].strings.at("status"), "failed");
    EXPECT_EQ(records[0].strings.at("code"), c.code);
    EXPECT_FALSE(fs::exists(At("bad37.atlas")));
  }
}

// -o names one atlas's output; -o - puts its bytes on standard output.
TEST_F(BatchTest, OutputOptionsTakeAnAtlas) {
  Put("hero.atlas", kAtlas4);
  // Puts a file in the out folder before -o names a path there; it must survive, and it is one of
  // the three files counted below.
  Put("out/keep.txt", "x");
  const RunResult named = Cli({"-o", "out/rolled.atlas", "hero.atlas"});
  EXPECT_EQ(named.exitCode, 0) << named.err;
  EXPECT_EQ(named.out, "hero.atlas -> out/rolled.atlas\n");
  EXPECT_EQ(ReadBytes(At("out/rolled.atlas")), kAtlasRolled);
  const RunResult piped = Cli({"--to", "3.8", "-o", "-", "hero.atlas"}, true);
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  // The same bytes as the run above gave with the default target: for this atlas 3.7 and 3.8
  // differ in the output's name, not in its content.
  EXPECT_EQ(piped.out, kAtlasRolled);
  // The warning goes to standard error, so that standard output holds the atlas's bytes and
  // nothing else.
  EXPECT_EQ(piped.err, "hero.atlas: warning: "s + kPmaWarning + "\n");
  // hero.atlas, out/keep.txt and out/rolled.atlas: the piped run added no file.
  EXPECT_EQ(Tree(work_).size(), 3u);
  // A 3.x atlas gives nothing to standard output.
  Put("old.atlas", kAtlasExport);
  const RunResult old = Cli({"-o", "-", "old.atlas"});
  // Skipped, not failed: a caller reading the pipe gets no bytes and exit code 0, and the reason
  // is on standard error only.
  EXPECT_EQ(old.exitCode, 0);
  EXPECT_EQ(old.out, "");
  EXPECT_TRUE(Contains(old.err, "atlas already in the 3.x form")) << old.err;
}

}  // namespace
}  // namespace morvane::clitest
