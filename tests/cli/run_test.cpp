// morvane-cli end to end, one file or a few: the output beside the input or
// where -o names it, its name, standard output for pipelines, the input's
// byte-order mark and line ends, and the help.
#include "cli_support.h"

namespace morvane::clitest {
namespace {

// Runs morvane-cli on inputs it should accept and compares the written files byte for byte with
// fixtures or short literal texts. Most tests put an input in the work folder, call Cli and then
// look at the exit status, the two streams and the folder listing. Results go to standard output,
// warnings and the summary to standard error, except that -o - leaves standard output to the file
// alone. Skipped inputs and failures are checked only where they touch these rules.
TEST_F(CliTest, RollsBackBesideTheInput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The fixture has a skin with a bone list, which 3.7 cannot hold.
  EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero.json"))) << run.out;
  EXPECT_TRUE(Contains(run.out, At("hero37.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
  EXPECT_EQ(ReadBytes(At("hero.json")), Fixture("hero.json"));
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

TEST_F(CliTest, RelativeInputIsTakenFromTheWorkingFolder) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  const RunResult run = Cli({"hero.json"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "hero37.json")) << run.out;
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

TEST_F(CliTest, OutputOptionNamesTheOutput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // -o does not create missing folders, so this one has to exist before the run.
  fs::create_directory(work_ / "out");
  const RunResult run = Cli({"-o", At("out/rolled.json"), At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
  ASSERT_EQ(run.OutLines().size(), 1u) << run.out;
  EXPECT_TRUE(Contains(run.out, At("out/rolled.json"))) << run.out;
  EXPECT_EQ(ReadBytes(At("out/rolled.json")), Fixture("hero.expected.json"));
  EXPECT_FALSE(fs::exists(At("hero37.json")));
}

TEST_F(CliTest, SeveralInputsEachGetTheirOwnOutput) {
  WriteBytes(At("a.json"), "{\"skins\":[{\"name\":\"a\"}]}");
  WriteBytes(At("B.JSON"), "{\"b\":1}\n");
  WriteBytes(At("c.Json"), Fixture("already37.json"));
  // With -v a skipped input gets its own line too, which makes three lines on standard output for
  // two files written.
  const RunResult run = Cli({"-v", At("a.json"), At("B.JSON"), At("c.Json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "morvane-cli: 2 written, 1 skipped, 0 failed\n");
  const auto lines = run.OutLines();
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // The skins array becomes an object keyed by each skin's name, so the name "a" moves out of the
  // entry and leaves it empty.
  EXPECT_EQ(ReadBytes(At("a37.json")), "{\"skins\":{\"a\":{}}}\r\n");
  // The extension keeps its letter case, and the input's single LF comes out as CR LF.
  EXPECT_EQ(ReadBytes(At("B37.JSON")), "{\"b\":1}\r\n");
  // A file that states 3.7 needs no rollback: skipped, nothing written.
  EXPECT_EQ(lines[2].rfind(At("c.Json") + ": skipped: ", 0), 0u) << lines[2];
  EXPECT_FALSE(fs::exists(At("c37.Json")));
}

TEST_F(CliTest, OutputNameKeepsEverythingBeforeTheFinalExtension) {
  // 37 goes before the last extension only: hero.json.json has the stem hero.json and gives
  // hero.json37.json. A digit at the end of the stem simply runs on, so v2 becomes v237.
  const std::pair<std::string, std::string> cases[] = {
      {"hero.json.json", "hero.json37.json"},
      {"hero .json", "hero 37.json"},
      {"\xE8\x8B\xB1\xE9\x9B\x84 v2.json", "\xE8\x8B\xB1\xE9\x9B\x84 v237.json"},
      {"a.json/hero.json", "a.json/hero37.json"},
  };
  fs::create_directory(work_ / "a.json");
  for (const auto& [input, output] : cases) {
    SCOPED_TRACE(input);
    WriteBytes(At(input), "{\"x\":[1]}");
    const RunResult run = Cli({At(input)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(At(output)), "{\"x\":[1]}\r\n");
  }
}

TEST_F(CliTest, HelpAndVersion) {
  for (const char* option : {"--help", "--version"}) {
    SCOPED_TRACE(option);
    const RunResult run = Cli({option});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(run.out.empty());
    EXPECT_TRUE(WorkEntries().empty());
  }
  const std::string help = Cli({"--help"}).out;
  for (const char* named : {"-o", "--to", "--relabel", ".atlas"})
    EXPECT_TRUE(Contains(help, named)) << "the help names " << named;
}

TEST_F(CliTest, InputWithMarkAndOtherLineEnds) {
  std::string input = Fixture("hero.json");
  // The UTF-8 byte-order mark, put before the fixture's text.
  std::string crlf = "\xEF\xBB\xBF";
  for (char c : input) {
    // Expects a fixture with bare LF; one that had CR LF already would get a second CR.
    if (c == '\n') {
      crlf += "\r\n";
    } else {
      crlf += c;
    }
  }
  WriteBytes(At("hero.json"), crlf);
  const RunResult run = Cli({At("hero.json")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The same expected file as for the plain input, so neither the mark nor the line ends reach the
  // output.
  EXPECT_EQ(ReadBytes(At("hero37.json")), Fixture("hero.expected.json"));
}

// -o - puts the output file itself on standard output, for pipelines;
// warnings and failures stay on standard error.
TEST_F(CliTest, DashOutputWritesToStandardOutput) {
  WriteBytes(At("hero.json"), Fixture("hero.json"));
  // Standard output is tried both as a file and as a pipe, and must carry the same bytes in each.
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "into a pipe" : "into a file");
    const RunResult run = Cli({"-o", "-", At("hero.json")}, pipe);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // An exact match: the usual "input -> output" line would corrupt the data for the next
    // program.
    EXPECT_EQ(run.out, Fixture("hero.expected.json"));
    EXPECT_EQ(run.err, At("hero.json") + ": warning: " + kSkinListWarning + "\n");
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json"}));
  }
  WriteBytes(At("bad.json"), "{\"a\":");
  const RunResult bad = Cli({"-o", "-", At("bad.json")});
  EXPECT_EQ(bad.exitCode, 1);
  // Nothing may be sent before the input has proved good, or a pipeline would receive part of a
  // file.
  EXPECT_EQ(bad.out, "");
  EXPECT_TRUE(Contains(bad.err, kParseFailed)) << bad.err;
  // Our own output gives nothing to standard output either.
  WriteBytes(At("hero37.json"), Fixture("hero.expected.json"));
  const RunResult ours = Cli({"-o", "-", At("hero37.json")});
  EXPECT_EQ(ours.exitCode, 0);
  EXPECT_EQ(ours.out, "");
  // The skip line, normally on standard output, moves to standard error here.
  EXPECT_TRUE(Contains(ours.err, "already a rollback output")) << ours.err;
  // JSON lines and the file cannot share standard output.
  const RunResult json = Cli({"--json", "-o", "-", At("hero.json")});
  // Refused as a usage error, with nothing on standard output, although hero.json itself is a good
  // input.
  EXPECT_EQ(json.exitCode, 2);
  EXPECT_EQ(json.out, "");
}

}  // namespace
}  // namespace morvane::clitest
