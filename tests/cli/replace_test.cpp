// morvane-cli end to end, what may be replaced: our own outputs skipped as
// inputs, a file no rollback wrote replaced only with --force, and outputs
// that would replace an input or each other refused before anything is
// written.
#include "cli_support.h"

namespace morvane::clitest {
namespace {

// Our own output named as an input is skipped, not rolled back to a
// X3737.json; named alone, its line says so.
TEST_F(CliTest, OurOwnOutputIsSkippedNotRolledBackAgain) {
  // A real first run makes hero37.json, so the second run has to recognise what the program itself
  // wrote and not bytes made up for the test.
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  ASSERT_EQ(Cli({At("hero.json")}).exitCode, 0);
  const RunResult again = Cli({At("hero37.json")});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out,
            At("hero37.json") +
                ": skipped: 该文件是之前回滚写出的文件，无需回滚 (already a rollback output)\n");
  EXPECT_EQ(again.err, "");
  // No hero3737.json has appeared, and the comparison below shows that hero37.json kept its bytes.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

// The usage the zip's README shows, run twice: the second run writes the
// same files, refuses nothing and ends with 0.
TEST_F(CliTest, RunningTwiceOverTheSameFilesChangesNothing) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  WriteBytes(At("hero-pro.json"), Fixture("warnings38.json"));
  const RunResult first = Cli({At("hero-pro.json"), At("hero.json")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The names and the joined bytes after the first run are what the second must reproduce; a
  // changed byte in either output changes the joined string.
  const auto entries = WorkEntries();
  const std::string outputs = ReadBytes(At("hero37.json")) + ReadBytes(At("hero-pro37.json"));
  // The outputs are named along with their inputs, in the order a shell's *.json would give. Each
  // input is rolled back again over its earlier output, which needs no --force because a rollback
  // wrote it.
  const RunResult second =
      Cli({At("hero-pro.json"), At("hero-pro37.json"), At("hero.json"), At("hero37.json")});
  EXPECT_EQ(second.exitCode, 0) << second.err;
  EXPECT_EQ(WorkEntries(), entries);
  EXPECT_EQ(ReadBytes(At("hero37.json")) + ReadBytes(At("hero-pro37.json")), outputs);
  // Only the written files have lines; the summary counts the rest.
  EXPECT_EQ(second.OutLines(),
            (std::vector<std::string>{At("hero-pro.json") + " -> " + At("hero-pro37.json"),
                                      At("hero.json") + " -> " + At("hero37.json")}));
  // The summary goes to the error stream, so standard output holds nothing but the result lines.
  // The four names split into two written and two skipped, and skips leave the exit code at 0.
  EXPECT_TRUE(Contains(second.err, "morvane-cli: 2 written, 2 skipped, 0 failed\n")) << second.err;
}

// An existing output that no rollback wrote, such as a real export saved as
// lvl137.json beside lvl1.json, is refused without --force and replaced with.
TEST_F(CliTest, AFileNoRollbackWroteIsReplacedOnlyWithForce) {
  // lvl1 with the suffix 37 becomes lvl137, so the name alone cannot tell this export from our
  // output; the bytes have to.
  WriteBytes(At("lvl1.json"), Fixture("hero.json"));
  WriteBytes(At("lvl137.json"), Fixture("lvl137.json"));
  const RunResult kept = Cli({At("lvl1.json")});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_EQ(kept.out, "");
  EXPECT_EQ(kept.err,
            At("lvl1.json") + ": 回滚失败，输出文件已存在，且不是回滚写出的文件：" +
                At("lvl137.json") +
                " (output exists and was not written by a rollback: " + At("lvl137.json") +
                "; replace it with --force, or write elsewhere with -o or -d)\n");
  // A refusal must leave the old bytes in place and no partly written file beside them, which is
  // why the folder's entries are compared as well.
  EXPECT_EQ(ReadBytes(At("lvl137.json")), Fixture("lvl137.json"));
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"lvl1.json", "lvl137.json"}));

  // The same command with --force replaces the export. The expected bytes are hero's because
  // lvl1.json was filled from that fixture; the file's name has no part in the content.
  const RunResult forced = Cli({"--force", At("lvl1.json")});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_EQ(ReadBytes(At("lvl137.json")), Fixture("hero.expected.json"));
}

// A refused input does not stop the run: the others are still rolled back, and one failure is
// enough for exit code 1. A skip or a repeated input leaves it at 0.
TEST_F(BatchTest, OutputsThatWouldReplaceAnInputOrEachOtherAreRefused) {
  // Serves as the bytes put in place and as the bytes expected afterwards, so the cases that
  // refuse or read this export also show that it was not altered.
  const std::string lvl137 = Fixture("lvl137.json");
  const std::string lvl137Rolled = Fixture("lvl137.expected.json");
  // Each case gives the files, the links, the arguments, the exit code, the expected records and
  // the bytes to find afterwards. An output that is also an input fails in either order of the
  // arguments, while two inputs with one output go by order: one/x.json is written, two/x.json
  // clashes. Repeated inputs make one record under the first spelling. In a folder, a name like
  // ours is not enough: the export f/lvl137.json is taken as an input, which in turn makes
  // lvl1.json fail. Hero37.JSON and Hero37.json must be two files, so that case needs a file
  // system that tells letter case apart.
  const CollisionCase cases[] = {
      {"an input's output is a later input",
       {{"lvl1.json", kSourceA}, {"lvl137.json", "{\"b\":1}"}},
       {},
       {"lvl1.json", "lvl137.json"},
       1,
       {{"lvl1.json", "failed/output-is-input"}, {"lvl137.json", "written/written"}},
       {{"lvl137.json", "{\"b\":1}"}, {"lvl13737.json", "{\"b\":1}\r\n"}}},
      {"an input's output is an earlier input",
       {{"lvl1.json", kSourceA}, {"lvl137.json", "{\"b\":1}"}},
       {},
       {"lvl137.json", "lvl1.json"},
       1,
       {{"lvl137.json", "written/written"}, {"lvl1.json", "failed/output-is-input"}},
       {{"lvl137.json", "{\"b\":1}"}, {"lvl13737.json", "{\"b\":1}\r\n"}}},
      {"-o names the input",
       {{"self.json", kSourceA}},
       {},
       {"-o", "self.json", "self.json"},
       1,
       {{"self.json", "failed/output-is-input"}},
       {{"self.json", kSourceA}, {"self37.json", ""}}},
      {"-o names the input with . and ..",
       {{"self.json", kSourceA}, {"sub/keep.txt", "x"}},
       {},
       {"-o", "./sub/../self.json", "self.json"},
       1,
       {{"self.json", "failed/output-is-input"}},
       {{"self.json", kSourceA}}},
      {"-o names the input through a linked folder",
       {{"real/self.json", kSourceA}},
       {{"alias", "real"}},
       {"-o", "alias/self.json", "real/self.json"},
       1,
       {{"real/self.json", "failed/output-is-input"}},
       {{"real/self.json", kSourceA}}},
      {"an output beside a linked folder is an input",
       {{"real/a.json", kSourceA}, {"real/a37.json", "{\"c\":3}"}},
       {{"alias", "real"}},
       {"alias/a.json", "real/a37.json"},
       1,
       {{"alias/a.json", "failed/output-is-input"}, {"real/a37.json", "written/written"}},
       {{"real/a37.json", "{\"c\":3}"}, {"real/a3737.json", "{\"c\":3}\r\n"}}},
      {"two inputs with one output through -d",
       {{"one/x.json", kSourceA}, {"two/x.json", "{\"b\":1}"}},
       {},
       {"-d", "out", "one/x.json", "two/x.json"},
       1,
       {{"one/x.json", "written/written"}, {"two/x.json", "failed/output-clash"}},
       {{"out/x37.json", kRolledA}}},
      {"the same input twice is rolled back once",
       {{"a.json", kSourceA}},
       {},
       {"a.json", "./a.json", "a.json"},
       0,
       {{"a.json", "written/written"}},
       {{"a37.json", kRolledA}}},
      {"a file given and found again in its folder",
       {{"f/a.json", kSourceA}},
       {},
       {"f/a.json", "f"},
       0,
       {{"f/a.json", "written/written"}},
       {{"f/a37.json", kRolledA}}},
      {"a folder run skips our output beside its input",
       {{"f/a.json", kSourceA}, {"f/a37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/a.json", "written/written"}, {"f/a37.json", "skipped/our-output"}},
       {{"f/a37.json", kRolledA}, {"f/a3737.json", ""}}},
      {"our output in any letter case",
       {{"f/Hero.JSON", kSourceA}, {"f/Hero37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/Hero.JSON", "written/written"}, {"f/Hero37.json", "skipped/our-output"}},
       {{"f/Hero37.JSON", kRolledA}, {"f/Hero37.json", kEarlierOutput}, {"f/Hero3737.json", ""}}},
      {"a real export named like our output in a folder is an input",
       {{"f/lvl1.json", kSourceA}, {"f/lvl137.json", lvl137}},
       {},
       {"f"},
       1,
       {{"f/lvl1.json", "failed/output-is-input"}, {"f/lvl137.json", "written/written"}},
       {{"f/lvl137.json", lvl137}, {"f/lvl13737.json", lvl137Rolled}}},
      {"our output named after its input is skipped and replaced",
       {{"a.json", kSourceA}, {"a37.json", kEarlierOutput}},
       {},
       {"a.json", "a37.json"},
       0,
       {{"a.json", "written/written"}, {"a37.json", "skipped/already-rolled-back"}},
       {{"a37.json", kRolledA}, {"a3737.json", ""}}},
      {"our output named before its input",
       {{"a.json", kSourceA}, {"a37.json", kEarlierOutput}},
       {},
       {"a37.json", "a.json"},
       0,
       {{"a37.json", "skipped/already-rolled-back"}, {"a.json", "written/written"}},
       {{"a37.json", kRolledA}, {"a3737.json", ""}}},
      {"our output with no input beside it",
       {{"f/a37.json", kEarlierOutput}},
       {},
       {"f"},
       0,
       {{"f/a37.json", "skipped/already-rolled-back"}},
       {{"f/a37.json", kEarlierOutput}, {"f/a3737.json", ""}}},
      {"an existing output no rollback wrote",
       {{"lvl1.json", kSourceA}, {"lvl137.json", lvl137}},
       {},
       {"lvl1.json"},
       1,
       {{"lvl1.json", "failed/output-exists"}},
       {{"lvl137.json", lvl137}}},
      {"--force replaces it",
       {{"lvl1.json", kSourceA}, {"lvl137.json", lvl137}},
       {},
       {"--force", "lvl1.json"},
       0,
       {{"lvl1.json", "written/written"}},
       {{"lvl137.json", kRolledA}}},
  };
  // The trace adds the case's description to a failure inside RunCollisionCase, which would
  // otherwise name a line shared by the whole table.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunCollisionCase(c);
  }
}

// An output that is a symbolic link is never written through: refused as a
// file no rollback wrote unless --force, which replaces the link itself. A
// link in a folder above the output is followed.
TEST_F(BatchTest, OutputLinksAreNeverWrittenThrough) {
  // Compared byte for byte after the run, so a write that went through the link would show even if
  // it left valid JSON behind.
  const char* precious = "{\n  \"precious\": true\n}\n";
  // What the link points to does not excuse it: the first case leads to an earlier output of ours,
  // which could be replaced if it were named directly, and is refused all the same. For a link
  // that leads nowhere, a check that follows links would find no file, and writing would then
  // create gone.json. With --force, hero37.json pointing at hero.json becomes a file of its own;
  // written through, it would overwrite the input being rolled back.
  const CollisionCase cases[] = {
      {"a link to another skeleton's output",
       {{"hero.json", kSourceA}, {"other37.json", kEarlierOutput}},
       {{"hero37.json", "other37.json"}},
       {"hero.json"},
       1,
       {{"hero.json", "failed/output-exists"}},
       {{"other37.json", kEarlierOutput}}},
      {"--force replaces the link, not the file it points to",
       {{"hero.json", kSourceA}, {"keep/precious.json", precious}},
       {{"hero37.json", "keep/precious.json"}},
       {"--force", "hero.json"},
       0,
       {{"hero.json", "written/written"}},
       {{"keep/precious.json", precious}, {"hero37.json", kRolledA}}},
      {"a link to the output of another input of the run",
       {{"hero.json", kSourceA}, {"other.json", "{\"b\":1}"}},
       {{"hero37.json", "other37.json"}},
       {"hero.json", "other.json"},
       1,
       {{"hero.json", "failed/output-exists"}, {"other.json", "written/written"}},
       {{"other37.json", "{\"b\":1}\r\n"}}},
      {"a link to an input of the run, with --force",
       {{"hero.json", kSourceA}},
       {{"hero37.json", "hero.json"}},
       {"--force", "hero.json"},
       0,
       {{"hero.json", "written/written"}},
       {{"hero.json", kSourceA}, {"hero37.json", kRolledA}}},
      {"a link that leads nowhere",
       {{"hero.json", kSourceA}},
       {{"hero37.json", "gone.json"}},
       {"hero.json"},
       1,
       {{"hero.json", "failed/output-exists"}},
       {{"gone.json", ""}}},
      {"-o naming a link",
       {{"hero.json", kSourceA}, {"precious.json", precious}},
       {{"out.json", "precious.json"}},
       {"-o", "out.json", "hero.json"},
       1,
       {{"hero.json", "failed/output-exists"}},
       {{"precious.json", precious}}},
      {"-o naming a link, with --force",
       {{"hero.json", kSourceA}, {"precious.json", precious}},
       {{"out.json", "precious.json"}},
       {"--force", "-o", "out.json", "hero.json"},
       0,
       {{"hero.json", "written/written"}},
       {{"precious.json", precious}, {"out.json", kRolledA}}},
      {"an atlas output that is a link to another atlas's output",
       {{"a.atlas", kAtlas4}, {"b37.atlas", kAtlasRolled}},
       {{"a37.atlas", "b37.atlas"}},
       {"a.atlas"},
       1,
       {{"a.atlas", "failed/output-exists"}},
       {{"b37.atlas", kAtlasRolled}}},
      {"-d through a linked folder",
       {{"hero.json", kSourceA}, {"real/keep.txt", "x"}},
       {{"out", "real"}},
       {"-d", "out", "hero.json"},
       0,
       {{"hero.json", "written/written"}},
       {{"real/hero37.json", kRolledA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunCollisionCase(c);
    // Exit code 0 means the output took the link's place, except for the link named out: that is
    // the -d folder, which is passed through and stays a link. The case with out.json has another
    // name and counts as replaced.
    for (const auto& [name, pointsTo] : c.links) {
      // Replaced by the output with --force, left as it was otherwise.
      const bool replaced = c.exitCode == 0 && name != std::string("out");
      // is_symlink looks at the link itself, so it also holds for the one that leads nowhere,
      // where exists would say false.
      EXPECT_EQ(fs::is_symlink(At(name)), !replaced) << name;
    }
  }
}

// The line of a link at the output says where it points.
TEST_F(CliTest, ALinkAtTheOutputIsNamedWithWhereItPoints) {
  // other37.json holds a genuine rollback result, so the refusal below can come only from the link
  // and not from the content behind it.
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  WriteBytes(At("other37.json"), Fixture("hero.expected.json"));
  // The target is stored as this relative text and read from the link's own folder. The message
  // and read_symlink below give back the same text, not a full path.
  fs::create_symlink("other37.json", At("hero37.json"));
  const RunResult kept = Cli({At("hero.json")});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_EQ(kept.out, "");
  // The whole text is compared, so a change to the wording in either language, or to the options
  // it suggests, has to be made here too.
  EXPECT_EQ(kept.err,
            At("hero.json") +
                ": 回滚失败，输出文件是一个链接，指向other37.json，不会写入它指向的文件：" +
                At("hero37.json") + " (output is a link to other37.json, which is not " +
                "written through: " + At("hero37.json") +
                "; replace the link with --force, or write elsewhere with -o or -d)\n");
  // After the refusal the link must still be there with its old target, and the file behind it
  // unchanged.
  EXPECT_EQ(fs::read_symlink(At("hero37.json")), "other37.json");
  EXPECT_EQ(ReadBytes(At("other37.json")), Fixture("hero.expected.json"));
}

TEST_F(BatchTest, RefusalsNameTheOtherInputInTextLines) {
  // The names are relative here, and the lines below repeat them as given, without the work folder
  // in front.
  Put("lvl1.json", kSourceA);
  Put("lvl137.json", "{\"b\":1}");
  // lvl1.json would write lvl137.json, which is an input of the same run, so it is refused;
  // lvl137.json itself goes on to lvl13737.json.
  const RunResult run = Cli({"lvl1.json", "lvl137.json"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.OutLines(), (std::vector<std::string>{"lvl137.json -> lvl13737.json"}));
  const auto errors = run.ErrLines();
  // Must stay an ASSERT: the checks below index the two lines, the refusal first and the summary
  // after it.
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_EQ(errors[1], "morvane-cli: 1 written, 0 skipped, 1 failed");
  // rfind with position 0 can match at the start only, so this asks whether the line begins with
  // the refused input.
  EXPECT_EQ(errors[0].rfind("lvl1.json: ", 0), 0u) << errors[0];
  // The other input's name closes the first half of the message, right before the English half in
  // brackets; the closing bracket checked next ends the line.
  EXPECT_TRUE(Contains(errors[0], "lvl137.json (")) << errors[0];
  EXPECT_EQ(errors[0].back(), ')') << errors[0];

  // With -o on the input itself the other file is the input, and its line begins with that same
  // name. The bytes are read afterwards because a write before the check would have destroyed the
  // source.
  const RunResult self = Cli({"-o", "lvl1.json", "lvl1.json"});
  EXPECT_EQ(self.exitCode, 1);
  EXPECT_EQ(self.out, "");
  EXPECT_EQ(self.err.rfind("lvl1.json: ", 0), 0u) << self.err;
  EXPECT_EQ(ReadBytes(At("lvl1.json")), kSourceA);
}

}  // namespace
}  // namespace morvane::clitest
