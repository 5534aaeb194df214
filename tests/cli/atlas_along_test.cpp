// morvane-cli end to end, atlases beside skeletons: atlases in folders and
// our own atlas outputs, and the atlas a 4.x skeleton takes along (its lines,
// its records, with one thread or four).
#include "cli_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace morvane::clitest {
namespace {

// What each atlas input becomes, named and in folders: our own outputs beside
// their inputs are skipped (with the target's suffix), a real atlas named
// like one is an input, and the two kinds never pair up.
TEST_F(BatchTest, AtlasesInFoldersAndOurOwnOutputs) {
  // Rows are matched to CollisionCase by position. The target's digits go in front of the
  // extension, also a double one: f/c.atlas.txt becomes f/c37.atlas.txt. A name alone does not
  // make a file our output. When f/a37.atlas holds 4.x bytes it is an input itself and goes to
  // f/a3737.atlas, so f/a.atlas, whose output would be that same f/a37.atlas, fails with
  // output-is-input and the run exits with 1.
  const CollisionCase cases[] = {
      {"a folder's atlases, any letter case, in name order",
       {{"f/b.atlas", kAtlas4},
        {"f/A.ATLAS", kAtlas4},
        {"f/c.atlas.txt", kAtlas4},
        {"f/notes.txt", "x"},
        {"f/old.atlas", kAtlasExport}},
       {},
       {"f"},
       0,
       {{"f/A.ATLAS", "written/written"},
        {"f/b.atlas", "written/written"},
        {"f/c.atlas.txt", "written/written"},
        {"f/old.atlas", "skipped/already-old-form"}},
       {{"f/A37.ATLAS", kAtlasRolled},
        {"f/b37.atlas", kAtlasRolled},
        {"f/c37.atlas.txt", kAtlasRolled},
        {"f/old37.atlas", ""}}},
      {"our output beside its atlas is skipped",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlasRolled}},
       {},
       {"f"},
       0,
       {{"f/a.atlas", "written/written"}, {"f/a37.atlas", "skipped/our-output"}},
       {{"f/a37.atlas", kAtlasRolled}, {"f/a3737.atlas", ""}}},
      {"with --to 3.8 our output is X38",
       {{"f/a.atlas", kAtlas4},
        {"f/a38.atlas", kAtlasRolled},
        {"f/s.json", kSkeleton38},
        {"f/s38.json", kSkeleton38 + "\r\n"s}},
       {},
       {"--to", "3.8", "f"},
       0,
       {{"f/a.atlas", "written/written"},
        {"f/a38.atlas", "skipped/our-output"},
        {"f/s.json", "skipped/already-old-form"},
        {"f/s38.json", "skipped/our-output"}},
       {{"f/a38.atlas", kAtlasRolled}, {"f/a3838.atlas", ""}, {"f/s3838.json", ""}}},
      {"a 4.x atlas named like our output is an input",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlas4}},
       {},
       {"f"},
       1,
       {{"f/a.atlas", "failed/output-is-input"}, {"f/a37.atlas", "written/written"}},
       {{"f/a37.atlas", kAtlas4}, {"f/a3737.atlas", kAtlasRolled}}},
      {"a 3.x export named like our output is an input",
       {{"f/a.atlas", kAtlas4}, {"f/a37.atlas", kAtlasExport}},
       {},
       {"f"},
       1,
       {{"f/a.atlas", "failed/output-is-input"}, {"f/a37.atlas", "skipped/already-old-form"}},
       {{"f/a37.atlas", kAtlasExport}, {"f/a3737.atlas", ""}}},
      {"an atlas named like a skeleton's output is no output of it",
       {{"f/s.json", kSkeleton38}, {"f/s37.atlas", kAtlas4}},
       {},
       {"f"},
       0,
       {{"f/s.json", "written/written"}, {"f/s37.atlas", "written/written"}},
       {{"f/s3737.atlas", kAtlasRolled}}},
      {"our atlas output named after its input",
       {{"a.atlas", kAtlas4}, {"a37.atlas", kAtlasRolled}},
       {},
       {"a.atlas", "a37.atlas"},
       0,
       {{"a.atlas", "written/written"}, {"a37.atlas", "skipped/already-rolled-back"}},
       {{"a37.atlas", kAtlasRolled}}},
      {"an existing atlas output no rollback wrote",
       {{"a.atlas", kAtlas4}, {"a37.atlas", "mine"}},
       {},
       {"a.atlas"},
       1,
       {{"a.atlas", "failed/output-exists"}},
       {{"a37.atlas", "mine"}}},
      {"--force replaces it",
       {{"a.atlas", kAtlas4}, {"a37.atlas", "mine"}},
       {},
       {"--force", "a.atlas"},
       0,
       {{"a.atlas", "written/written"}},
       {{"a37.atlas", kAtlasRolled}}},
      {"a missing atlas",
       {},
       {},
       {"gone.atlas"},
       1,
       {{"gone.atlas", "failed/not-found"}},
       {{"gone37.atlas", ""}}},
      {"-d keeps the atlases' paths",
       {{"f/a.atlas", kAtlas4}, {"f/sub/b.atlas", kAtlas4}},
       {},
       {"-r", "-d", "out", "f"},
       0,
       {{"f/a.atlas", "written/written"}, {"f/sub/b.atlas", "written/written"}},
       {{"out/a37.atlas", kAtlasRolled}, {"out/sub/b37.atlas", kAtlasRolled}, {"f/a37.atlas", ""}}},
  };
  for (const auto& c : cases) {
    // The helper's checks sit on the same source lines for all rows, so the trace is what tells
    // which row a failure belongs to.
    SCOPED_TRACE(c.what);
    RunCollisionCase(c, {"-v"});
  }
}

// A 4.x skeleton takes the atlas of its name beside it along, as an output of
// its own right after it; where none stands there, the skeleton's warnings
// say to roll its atlas back too. A 3.8 skeleton does neither.
TEST_F(BatchTest, A4xSkeletonTakesItsAtlasAlong) {
  // One expected JSON object of the run. Records are compared by position, so a row must list them
  // in the order they are reported: an atlas taken along right after its skeleton, an atlas named
  // first before it.
  struct Record {
    std::string input;
    std::string output;
    // Status and code joined by a slash, as in "failed/output-exists"; the loop joins the two
    // fields of the real record the same way before comparing.
    std::string statusCode;
    // Left out, it is a check too: the reminder must then be absent from that record's warnings. A
    // row that expects it sets true as the fourth value.
    bool reminded = false;
  };
  // One run in a folder of its own: the files put there, the arguments without --json (the loop
  // adds it), and what must come out. Rows fill the members by position, so a new member belongs
  // at the end or in every row.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    int exitCode;
    // The number of records must match exactly. That is how a row shows that an atlas was left
    // alone: the 3.8 skeleton with hero.atlas beside it lists no record for that atlas.
    std::vector<Record> records;
    // Files not listed here are not checked. As an empty text stands for a missing file, a row
    // cannot expect an output of zero bytes.
    std::vector<std::pair<std::string, std::string>> after;  // "": absent
  };
  // Some rows keep hero.atlas and hero.ATLAS in one folder, so they need a file system that tells
  // letter case apart. In the failing rows the skeleton decides whether its atlas is reported: a
  // 4.x one and an unreadable "{" give a second record with skeleton-failed, while a failing 3.8
  // one gives its own record alone.
  const Case cases[] = {
      {"the atlas beside it",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "written/written"}},
       {{"hero37.atlas", kAtlasRolled}}},
      {"with --to 3.8",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"--to", "3.8", "hero.json"},
       0,
       {{"hero.json", "hero38.json", "written/written"},
        {"hero.atlas", "hero38.atlas", "written/written"}},
       {{"hero38.atlas", kAtlasRolled}, {"hero37.atlas", ""}}},
      {"in a folder named with it, any letter case of the extension",
       {{"art/hero.json", kSkeleton42}, {"art/hero.ATLAS", kAtlas4}},
       {"art/hero.json"},
       0,
       {{"art/hero.json", "art/hero37.json", "written/written"},
        {"art/hero.ATLAS", "art/hero37.ATLAS", "written/written"}},
       {{"art/hero37.ATLAS", kAtlasRolled}}},
      {"a Unity atlas",
       {{"hero.json", kSkeleton42}, {"hero.atlas.txt", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas.txt", "hero37.atlas.txt", "written/written"}},
       {{"hero37.atlas.txt", kAtlasRolled}}},
      // The window takes the same atlas of these folders (tests/command).
      {"of several spellings, .atlas spelt so first",
       {{"hero.json", kSkeleton42},
        {"hero.ATLAS", kAtlas4},
        {"hero.atlas.txt", kAtlas4},
        {"hero.Atlas.txt", kAtlas4},
        {"hero.atlas", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "written/written"}},
       {{"hero37.atlas", kAtlasRolled}, {"hero37.ATLAS", ""}, {"hero37.atlas.txt", ""}}},
      {"then .atlas.txt spelt so, before the other spellings",
       {{"hero.json", kSkeleton42}, {"hero.ATLAS", kAtlas4}, {"hero.atlas.txt", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas.txt", "hero37.atlas.txt", "written/written"}},
       {{"hero37.atlas.txt", kAtlasRolled}, {"hero37.ATLAS", ""}}},
      {"the atlas named too runs once, where it was named",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"hero.atlas", "hero.json"},
       0,
       {{"hero.atlas", "hero37.atlas", "written/written"},
        {"hero.json", "hero37.json", "written/written"}},
       {{"hero37.atlas", kAtlasRolled}}},
      {"a folder lists both once",
       {{"f/hero.json", kSkeleton42}, {"f/hero.atlas", kAtlas4}},
       {"f"},
       0,
       {{"f/hero.atlas", "f/hero37.atlas", "written/written"},
        {"f/hero.json", "f/hero37.json", "written/written"}},
       {{"f/hero37.atlas", kAtlasRolled}}},
      {"-d writes it beside the skeleton's output",
       {{"art/hero.json", kSkeleton42}, {"art/hero.atlas", kAtlas4}},
       {"-d", "out", "art/hero.json"},
       0,
       {{"art/hero.json", "out/hero37.json", "written/written"},
        {"art/hero.atlas", "out/hero37.atlas", "written/written"}},
       {{"out/hero37.atlas", kAtlasRolled}, {"art/hero37.atlas", ""}}},
      {"a 3.x atlas beside it is skipped",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlasExport}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "skipped/already-old-form"}},
       {{"hero37.atlas", ""}}},
      {"its atlas output taken by a file no rollback wrote",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}, {"hero37.atlas", "mine"}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "written/written"},
        {"hero.atlas", "hero37.atlas", "failed/output-exists"}},
       {{"hero37.atlas", "mine"}}},
      {"no atlas beside it: the reminder",
       {{"hero.json", kSkeleton42}, {"hero2.atlas", kAtlas4}, {"hero.json.atlas", kAtlas4}},
       {"hero.json"},
       0,
       {{"hero.json", "hero37.json", "written/written", true}},
       {{"hero237.atlas", ""}, {"hero.json37.atlas", ""}}},
      {"a folder without its atlas: the reminder",
       {{"f/hero.json", kSkeleton42}, {"f/other.atlas", kAtlasExport}},
       {"f"},
       0,
       {{"f/hero.json", "f/hero37.json", "written/written", true},
        {"f/other.atlas", "f/other37.atlas", "skipped/already-old-form"}},
       {}},
      {"-o writes one file: the reminder",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}},
       {"-o", "x.json", "hero.json"},
       0,
       {{"hero.json", "x.json", "written/written", true}},
       {{"hero37.atlas", ""}}},
      {"a 3.8 skeleton leaves its atlas alone",
       {{"hero.json", kSkeleton38}, {"hero.atlas", kAtlas4}, {"lone.json", kSkeleton38}},
       {"hero.json", "lone.json"},
       0,
       {{"hero.json", "hero37.json", "written/written"},
        {"lone.json", "lone37.json", "written/written"}},
       {{"hero37.atlas", ""}}},
      {"a 4.x skeleton not written: its atlas is not written either, and says why",
       {{"hero.json", kSkeleton42}, {"hero.atlas", kAtlas4}, {"hero37.json", "mine"}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "failed/output-exists"},
        {"hero.atlas", "hero37.atlas", "failed/skeleton-failed"}},
       {{"hero37.atlas", ""}}},
      {"a skeleton that is no JSON: the same",
       {{"hero.json", "{"}, {"hero.atlas", kAtlas4}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "failed/parse-error"},
        {"hero.atlas", "hero37.atlas", "failed/skeleton-failed"}},
       {{"hero37.atlas", ""}}},
      {"a 3.8 skeleton that fails leaves its atlas alone",
       {{"hero.json", kSkeleton38}, {"hero.atlas", kAtlas4}, {"hero37.json", "mine"}},
       {"hero.json"},
       1,
       {{"hero.json", "hero37.json", "failed/output-exists"}},
       {{"hero37.atlas", ""}}},
      {"our output skipped takes nothing along",
       {{"hero37.json", "{\"a\":1}\r\n"}, {"hero37.atlas", kAtlas4}},
       {"hero37.json"},
       0,
       {{"hero37.json", "hero3737.json", "skipped/already-rolled-back"}},
       {{"hero3737.atlas", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Outputs of the row before would spoil this one. The first row leaves hero37.atlas behind,
    // which the second, run with --to 3.8, expects to be absent; a leftover "mine" in hero37.json
    // would turn a written record into output-exists.
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cli(args);
    // In the table a failed record goes with exit code 1, while skipped records leave it at 0, as
    // with the 3.x atlas beside a 4.x skeleton.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto records = JsonRecords(run.out);
    // This has to stop the test, because the loop below uses the same index for both lists. A
    // wrong count therefore also ends the rows that follow.
    ASSERT_EQ(records.size(), c.records.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Record& expected = c.records[i];
      SCOPED_TRACE(expected.input);
      EXPECT_EQ(records[i].strings.at("input"), expected.input);
      EXPECT_EQ(records[i].strings.at("output"), expected.output);
      EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
                expected.statusCode)
          << records[i].strings.at("message");
      const auto& warnings = records[i].arrays.at("warnings");
      // The count is compared with 0 or 1, so a reminder given twice for one skeleton fails as
      // well. The warning must equal the reminder as a whole; one that merely contains it is not
      // counted.
      EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kAtlasReminder),
                expected.reminded ? 1 : 0);
    }
    for (const auto& [name, bytes] : c.after) {
      if (bytes.empty()) {
        EXPECT_FALSE(fs::exists(At(name))) << name;
      } else {
        EXPECT_EQ(ReadBytes(At(name)), bytes) << name;
      }
    }
  }
}

// A skeleton whose output cannot be put in place at the commit (another
// program holds the earlier output) takes its atlas along into the failure:
// the atlas is not written, and its line and object say why.
TEST_F(BatchTest, AtlasIsNotWrittenWhenItsSkeletonsCommitFails) {
  // The three files make the skeleton pass the checks on its output and fail later: hero37.json
  // holds an earlier rollback's bytes, so the expected code is io-error and not output-exists as
  // with a foreign file.
  Put("hero.json", kSkeleton42);
  Put("hero.atlas", kAtlas4);
  Put("hero37.json", kRolledA);  // an earlier rollback's, so it may be replaced
  // A shared lock lets the run read the earlier output, not replace it.
  const int held = ::open(At("hero37.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A shared flock goes together with other shared locks but not with an exclusive one. It belongs
  // to the open descriptor, so it lasts until the close below.
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  // Both runs must happen before the close, or the second could replace hero37.json and succeed.
  // They can share the folder without a reset because the first is expected to change nothing in
  // it. The checks wait until after the close, so an ASSERT that ends the test there does not
  // leave the descriptor open.
  const RunResult json = Cli({"--json", "hero.json"});
  const RunResult text = Cli({"hero.json"});
  ::close(held);

  EXPECT_EQ(json.exitCode, 1) << json.out << json.err;
  const auto records = JsonRecords(json.out);
  // The atlas gets its record although it was not named and not written; without it, a caller
  // reading the JSON would not learn that the atlas is still to be done.
  ASSERT_EQ(records.size(), 2u) << json.out;
  EXPECT_EQ(records[0].strings.at("code"), "io-error");
  EXPECT_EQ(records[1].strings.at("input"), "hero.atlas");
  EXPECT_EQ(records[1].strings.at("output"), "hero37.atlas");
  EXPECT_EQ(records[1].strings.at("status"), "failed");
  EXPECT_EQ(records[1].strings.at("code"), "skeleton-failed");
  EXPECT_EQ(records[1].strings.at("message"), "图集未写入，因为对应的骨骼文件回滚失败：hero.json");
  EXPECT_FALSE(fs::exists(At("hero37.atlas")));
  // The failed commit must leave the earlier output byte for byte as it was, neither truncated nor
  // removed.
  EXPECT_EQ(ReadBytes(At("hero37.json")), kRolledA);

  EXPECT_EQ(text.exitCode, 1);
  const std::vector<std::string> lines = text.ErrLines();
  // One line for the skeleton, one for the atlas and the summary, which counts both as failed.
  // Failures go to the error stream, so standard output stays empty.
  ASSERT_EQ(lines.size(), 3u) << text.err;
  // Just the start of this line is pinned; the atlas's line below is compared in full, with the
  // skeleton's name in both languages.
  EXPECT_TRUE(Contains(lines[0], "hero.json: Cannot create file")) << lines[0];
  EXPECT_EQ(
      lines[1],
      "hero.atlas: 图集未写入，因为对应的骨骼文件回滚失败：hero.json (not written because its "
      "skeleton failed: hero.json)");
  EXPECT_EQ(lines[2], "morvane-cli: 0 written, 0 skipped, 2 failed");
  EXPECT_EQ(text.out, "");
  EXPECT_FALSE(fs::exists(At("hero37.atlas")));
}

// In text lines the atlas taken along has a line of its own and counts in
// the summary; the reminder is a warning line of the skeleton's.
TEST_F(BatchTest, TextLinesOfAtlasesTakenAlongAndReminders) {
  Put("hero.json", kSkeleton42);
  Put("hero.atlas", kAtlas4);
  Put("lone.json", kSkeleton42);
  const RunResult run = Cli({"hero.json", "lone.json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The atlas's line stands between the two skeletons, right after its own, although it was not on
  // the command line.
  EXPECT_EQ(run.out,
            "hero.json -> hero37.json\nhero.atlas -> hero37.atlas\nlone.json -> lone37.json\n");
  // Warnings go to the error stream and leave the exit code at 0. The first belongs to the atlas,
  // the second to the skeleton that has none. The s suffix makes the first operand a std::string,
  // so that + joins the texts. The summary counts two skeletons and one atlas: 3.
  EXPECT_EQ(run.err, "hero.atlas: warning: "s + kPmaWarning + "\nlone.json: warning: " +
                         kAtlasReminder + "\nmorvane-cli: 3 written, 0 skipped, 0 failed\n");
  // One skeleton named alone: its atlas makes the run one of several.
  fs::remove(At("lone.json"));
  // The outputs of the run before are still there. They are a rollback's own, so they are replaced
  // without --force and the summary says 2 written, not skipped or failed.
  const RunResult alone = Cli({"hero.json"});
  EXPECT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_EQ(alone.OutLines(),
            (std::vector<std::string>{"hero.json -> hero37.json", "hero.atlas -> hero37.atlas"}));
  EXPECT_EQ(alone.ErrLines().back(), "morvane-cli: 2 written, 0 skipped, 0 failed");
}

// An atlas taken along waits for its skeleton whatever the number of
// threads: the lines and files are the same with one or four.
TEST_F(BatchTest, AtlasesTakenAlongWithOneThreadOrFour) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string("s") + std::to_string(i);
    // Every third a 3.8 skeleton, whose atlas stays; every fourth without one.
    Put(name + ".json", i % 3 == 0 ? kSkeleton38 : kSkeleton42);
    // Leaves s1, s5 and s9 without an atlas. With the rule above this mixes the four kinds: s0 is
    // 3.8 with an atlas, s9 is 3.8 without, s2 is 4.x with one and s1 is 4.x without.
    if (i % 4 != 1) Put(name + ".atlas", kAtlas4);
    names.push_back(name + ".json");
  }
  // Taken before the first run, so that it holds the inputs alone and can serve to rebuild the
  // folder.
  const auto before = Tree(work_);
  std::vector<std::string> one{"-j", "1"};
  one.insert(one.end(), names.begin(), names.end());
  const RunResult first = Cli(one);
  const auto afterOne = Tree(work_);
  // Without the reset, a file the run with four threads failed to write would still be there from
  // the first run, and the comparison of the trees would not notice.
  fs::remove_all(work_);
  for (const auto& [name, bytes] : before) Put(name, bytes);
  std::vector<std::string> four{"-j", "4"};
  four.insert(four.end(), names.begin(), names.end());
  const RunResult second = Cli(four);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.exitCode, 0) << second.err;
  // Compared as whole texts, so the order of the lines must not depend on which thread finishes
  // first.
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(second.err, first.err);
  EXPECT_EQ(Tree(work_), afterOne);
  // 12 skeletons, and the atlases of the 4.x ones that have one: 2, 4, 7,
  // 8, 10 and 11 (0, 3, 6 and 9 are 3.8; 1 and 5 have none).
  EXPECT_EQ(first.ErrLines().back(), "morvane-cli: 18 written, 0 skipped, 0 failed");
  // Nothing may stand between these lines: s5 is 4.x but has no atlas, and s6 has one but is a 3.8
  // skeleton, so neither brings a second line.
  EXPECT_TRUE(Contains(first.out, "s5.json -> s537.json\ns6.json -> s637.json\ns7.json"))
      << first.out;
  EXPECT_TRUE(Contains(first.out, "s11.json -> s1137.json\ns11.atlas -> s1137.atlas\n"))
      << first.out;
  // s0.atlas was there, but s0 is a 3.8 skeleton, so its atlas must not be rolled back.
  EXPECT_FALSE(fs::exists(At("s037.atlas")));
}

// More skeletons than a group holds: each atlas taken along waits for its
// skeleton's group to be committed, runs after it, and is reported right
// after it, whatever the number of threads.
TEST_F(BatchTest, AtlasesTakenAlongAcrossGroups) {
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    std::string name = "s";
    // Counting from 1000 keeps outputs apart from inputs. With plain numbers s1.json would be
    // written to s137.json, which is itself an input among 150; s1001.json goes to s100137.json,
    // which is none.
    name += std::to_string(1000 + i);
    Put(name + ".json", kSkeleton42);
    Put(name + ".atlas", kAtlas4);
    names.push_back(name);
  }
  const auto before = Tree(work_);
  std::vector<std::string> one{"-q", "-j", "1"}, four{"-q", "-j", "4"};
  // The skeletons alone are named, so each atlas in the output can have come just by being taken
  // along.
  for (const std::string& name : names) {
    one.push_back(name + ".json");
    four.push_back(name + ".json");
  }
  const RunResult first = Cli(one);
  const auto afterOne = Tree(work_);
  // Puts the inputs back as they were, so that the second run cannot pass on files the first one
  // wrote.
  PutTreeBack(work_, before);
  const RunResult second = Cli(four);
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(second.out, first.out);
  EXPECT_EQ(Tree(work_), afterOne);
  const std::vector<std::string> lines = first.OutLines();
  ASSERT_EQ(lines.size(), 2 * names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(lines[2 * i], names[i] + ".json -> " + names[i] + "37.json");
    EXPECT_EQ(lines[2 * i + 1], names[i] + ".atlas -> " + names[i] + "37.atlas");
    EXPECT_EQ(afterOne.count(names[i] + "37.atlas"), 1u) << names[i];
  }
}

}  // namespace
}  // namespace morvane::clitest
