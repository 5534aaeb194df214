// morvane-cli end to end, binary skeletons: the output's form and name from
// --format, -o's name and the target, the usage errors among them, folders
// and -r with .skel and .skel.bytes files, our binary outputs skipped, the
// atlas beside a .skel, and a bad .skel. The .skel inputs are written by our
// own writer (morvane_skel_tool) from our JSON fixtures.
#include <cstdlib>

#include "cli_support.h"

namespace morvane::clitest {
namespace {

// Adds to the batch fixture a way to get binary input without keeping .skel files among the
// fixtures: JSON goes through the writer tool and comes back as bytes, which a test then puts
// under the name it needs.
class SkelTest : public BatchTest {
 protected:
  // The fixture's tree in a binary form ("3.8", "4.2"), by our writer.
  std::string Skel(const char* fixture, const char* form) {
    // Both files go into dir_ and not the work folder, so they do not turn up in folder runs or in
    // WorkEntries(). Each call overwrites the two names, which is why the bytes are returned and
    // not a path.
    const fs::path json = dir_ / "fixture.json";
    const fs::path skel = dir_ / "fixture.skel";
    WriteBytes(json, Fixture(fixture));
    // The command passes through a shell; the single quotes keep a path with spaces in one piece.
    const std::string command = std::string("'") + MORVANE_SKEL_TOOL + "' write " + form + " '" +
                                json.string() + "' '" + skel.string() + "'";
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function has
    // to return a string.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return ReadBytes(skel);
  }
};

// The 3.x mark our binary outputs carry in the header's hash.
constexpr const char* kMark = "morvane:";
// The line to find in the plain text run, kept apart from the table because the change of form is
// reported in words there and as the code written-as-json in the records.
constexpr const char* kBecomesJson36 =
    "hero.skel -> hero36.json (written as JSON, as 3.6 reads JSON only)";

// A record's three strings are read by position in the loop below, so their order matters. line
// has a default, so a case without a text line can leave it out.
struct SkelCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> args;
  int exitCode;
  // Each record: input, "status/code", output.
  std::vector<std::vector<std::string>> records;
  // Files afterwards and a part of their bytes; "": the file is absent.
  std::vector<std::pair<std::string, std::string>> holds;
  const char* line = nullptr;  // a line the same run without --json prints
};

TEST_F(SkelTest, FormsNamesAndFolders) {
  // Made once, ahead of the table, since each call starts the writer tool and several cases share
  // the same bytes.
  const std::string skel38 = Skel("binary/full38.json", "3.8");
  const std::string skel37 = Skel("binary/plain37.json", "3.7");
  const std::string skel42 = Skel("binary/skel42.json", "4.2");
  const std::string json38 = Fixture("binary/full38.json");
  // The output keeps the input's form unless --format, the ending of -o's name or a target without
  // a binary form changes it. The suffix goes before the whole ending: Hero.SKEL.BYTES gives
  // Hero37.SKEL.BYTES. A skeleton already in the target's version is skipped only while its form
  // stays the same, and its record still names the output. The skins tell the JSON versions apart:
  // an object for 3.7, an array for 3.8. In the folder case notes.bytes gets no record, and
  // hero.atlas gets one although two skeletons use it.
  const SkelCase cases[] = {
      {"a .skel gives a .skel",
       {{"hero.skel", skel38}},
       {"hero.skel"},
       0,
       {{"hero.skel", "written/written", "hero37.skel"}},
       {{"hero37.skel", kMark}}},
      {"Unity's .skel.bytes keeps its ending, in its letter case",
       {{"Hero.SKEL.BYTES", skel38}},
       {"Hero.SKEL.BYTES"},
       0,
       {{"Hero.SKEL.BYTES", "written/written", "Hero37.SKEL.BYTES"}},
       {{"Hero37.SKEL.BYTES", kMark}}},
      {"--format skel from JSON",
       {{"hero.json", json38}},
       {"--format", "skel", "hero.json"},
       0,
       {{"hero.json", "written/written", "hero37.skel"}},
       {{"hero37.skel", kMark}, {"hero37.json", ""}}},
      {"--format json from a .skel",
       {{"hero.skel", skel38}},
       {"--format", "json", "hero.skel"},
       0,
       {{"hero.skel", "written/written", "hero37.json"}},
       {{"hero37.json", "\"skins\":{\"default\":"}, {"hero37.skel", ""}}},
      {"to 3.6 a .skel becomes JSON, and says so",
       {{"hero.skel", skel38}},
       {"--to", "3.6", "hero.skel"},
       0,
       {{"hero.skel", "written/written-as-json", "hero36.json"}},
       {{"hero36.json", "\"spine\":\"3.8.99\""}, {"hero36.skel", ""}},
       kBecomesJson36},
      {"a 3.7 .skel for 3.7 is skipped",
       {{"old.skel", skel37}},
       {"old.skel"},
       0,
       {{"old.skel", "skipped/already-old-form", "old37.skel"}},
       {{"old37.skel", ""}}},
      {"a 3.8 .skel for 3.8 is skipped",
       {{"hero.skel", skel38}},
       {"--to", "3.8", "hero.skel"},
       0,
       {{"hero.skel", "skipped/already-old-form", "hero38.skel"}},
       {{"hero38.skel", ""}}},
      {"but converted when the form changes",
       {{"hero.skel", skel38}},
       {"--to", "3.8", "--format", "json", "hero.skel"},
       0,
       {{"hero.skel", "written/written", "hero38.json"}},
       {{"hero38.json", "\"skins\":[{\"name\":\"default\""}}},
      {"-o's name gives the form",
       {{"hero.json", json38}},
       {"-o", "out.SKEL", "hero.json"},
       0,
       {{"hero.json", "written/written", "out.SKEL"}},
       {{"out.SKEL", kMark}}},
      {"-o's name gives JSON for a .skel",
       {{"hero.skel.bytes", skel38}},
       {"-o", "out.json", "hero.skel.bytes"},
       0,
       {{"hero.skel.bytes", "written/written", "out.json"}},
       {{"out.json", "\"skins\":{"}}},
      {"-d keeps the form's name",
       {{"hero.skel.bytes", skel38}},
       {"-d", "out", "hero.skel.bytes"},
       0,
       {{"hero.skel.bytes", "written/written", "out/hero37.skel.bytes"}},
       {{"out/hero37.skel.bytes", kMark}}},
      {"a 4.2 .skel takes the atlas beside it, as Unity names both",
       {{"hero.skel.bytes", skel42}, {"hero.atlas.txt", kAtlas4}},
       {"--to", "3.8", "hero.skel.bytes"},
       0,
       {{"hero.skel.bytes", "written/written", "hero38.skel.bytes"},
        {"hero.atlas.txt", "written/written", "hero38.atlas.txt"}},
       {{"hero38.skel.bytes", "3.8.99"}, {"hero38.atlas.txt", kAtlasRolled}}},
      {"a folder takes .skel and .skel.bytes; a JSON and a .skel of one skeleton share "
       "their atlas",
       {{"f/hero.json", Fixture("binary/skel42.json")},
        {"f/hero.skel", skel42},
        {"f/hero.atlas", kAtlas4},
        {"f/unity.skel.bytes", skel38},
        {"f/notes.bytes", "x"}},
       {"--to", "3.8", "f"},
       0,
       {{"f/hero.atlas", "written/written", "f/hero38.atlas"},
        {"f/hero.json", "written/written", "f/hero38.json"},
        {"f/hero.skel", "written/written", "f/hero38.skel"},
        {"f/unity.skel.bytes", "skipped/already-old-form", "f/unity38.skel.bytes"}},
       {{"f/hero38.skel", "3.8.99"}, {"f/hero38.atlas", kAtlasRolled}}},
      {"-r takes those below",
       {{"f/a/hero.skel", skel38}},
       {"-r", "f"},
       0,
       {{"f/a/hero.skel", "written/written", "f/a/hero37.skel"}},
       {{"f/a/hero37.skel", kMark}}},
      {"a bad .skel fails with the byte and writes nothing",
       {{"bad.skel", skel38.substr(0, skel38.size() / 2)}},
       {"bad.skel"},
       1,
       {{"bad.skel", "failed/unreadable-binary", "bad37.skel"}},
       {{"bad37.skel", ""}}},
  };
  for (const SkelCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases reuse names such as hero.skel, so the folder is emptied first; a hero37.skel left
    // by one case would otherwise be an existing output in the next.
    fs::remove_all(work_);
    fs::create_directories(work_);
    for (const auto& [name, bytes] : c.files) Put(name, bytes);
    // --json goes in front of the case's own arguments, which stay as they are so that the text
    // run below can use them again.
    std::vector<std::string> args{"--json"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult run = Cli(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto records = JsonRecords(run.out);
    // The loop indexes both lists with one counter, so a difference in length has to end the test
    // here. The records are compared in order, which makes their order part of what is tested.
    ASSERT_EQ(records.size(), c.records.size()) << run.out;
    for (std::size_t i = 0; i < records.size(); ++i) {
      // at() throws when a field is absent, so a record without it fails the test and is not
      // compared as an empty text.
      EXPECT_EQ(records[i].strings.at("input"), c.records[i][0]);
      EXPECT_EQ(records[i].strings.at("status") + "/" + records[i].strings.at("code"),
                c.records[i][1])
          << records[i].strings.at("message");
      EXPECT_EQ(records[i].strings.at("output"), c.records[i][2]);
    }
    for (const auto& [name, part] : c.holds) {
      if (part.empty()) {
        EXPECT_FALSE(fs::exists(At(name))) << name;
      } else {
        EXPECT_TRUE(Contains(ReadBytes(At(name)), part)) << name;
      }
    }
    // The JSON run has already written the output, so this run replaces it with the same result
    // and prints its line again. The newline in the search makes sure that nothing follows the
    // text on that line.
    if (c.line != nullptr) {
      const RunResult text = Cli(c.args);
      EXPECT_TRUE(Contains(text.out, c.line + "\n"s)) << text.out;
    }
  }
}

// A rerun over a folder: our outputs of either form beside their inputs
// are skipped as ours and written again; an editor's .skel named like our
// output is kept.
TEST_F(SkelTest, OurBinaryOutputsAreToldApart) {
  // The two inputs share the stem hero but have different endings, so their outputs hero37.skel
  // and hero37.json do not clash.
  const std::string skel38 = Skel("binary/full38.json", "3.8");
  // Straight from the writer tool and not from a rollback: later it takes the name of our output
  // without being one.
  const std::string editor37 = Skel("binary/full37.json", "3.7");
  Put("f/hero.skel", skel38);
  Put("f/hero.json", Fixture("binary/full38.json"));
  ASSERT_EQ(Cli({"f"}).exitCode, 0);
  // No json.skel lies beside json37.skel, so its name leads to no input. The rerun must know it by
  // its bytes, hence already-rolled-back below where the two hero37 files get our-output.
  ASSERT_EQ(Cli({"--format", "skel", "-o", "f/json37.skel", "f/hero.json"}).exitCode, 0);
  const std::string ours = ReadBytes(At("f/hero37.skel"));
  const RunResult again = Cli({"--json", "f"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  // Keyed by input, so the check does not depend on the order of the records. The five entries are
  // the five files now in the folder.
  std::map<std::string, std::string> codes;
  for (const JsonRecord& record : JsonRecords(again.out))
    codes[record.strings.at("input")] = record.strings.at("status") + "/" +
                                        record.strings.at("code");
  EXPECT_EQ(codes,
            (std::map<std::string, std::string>{{"f/hero.json", "written/written"},
                                                {"f/hero.skel", "written/written"},
                                                {"f/hero37.json", "skipped/our-output"},
                                                {"f/hero37.skel", "skipped/our-output"},
                                                {"f/json37.skel", "skipped/already-rolled-back"}}));
  // hero37.skel was written a second time by the rerun, and the same input must give the same
  // bytes.
  EXPECT_EQ(ReadBytes(At("f/hero37.skel")), ours);

  // Replaces our file with the editor's under the same name. The run then names hero.skel alone,
  // so the refusal is about the existing output and not about one input standing in another's way.
  Put("f/hero37.skel", editor37);
  const RunResult kept = Cli({"--json", "f/hero.skel"});
  EXPECT_EQ(kept.exitCode, 1);
  EXPECT_TRUE(Contains(kept.out, "\"code\":\"output-exists\"")) << kept.out;
  EXPECT_EQ(ReadBytes(At("f/hero37.skel")), editor37);
  // With --force the rollback takes the editor's file's place, and the bytes are again those of
  // the first run.
  EXPECT_EQ(Cli({"--force", "f/hero.skel"}).exitCode, 0);
  EXPECT_EQ(ReadBytes(At("f/hero37.skel")), ours);
}

// --format and -o's name must agree, and the 3.6 and 3.5 targets have no
// binary form: said before anything runs.
TEST_F(SkelTest, UsageErrors) {
  Put("hero.json", Fixture("binary/full38.json"));
  Put("hero.atlas", "hero.png\nsize: 2,2\n");
  // The form can also come from -o: out.skel.bytes without --format gives the same message as
  // --format skel. The ending is read in any letter case, as out.JSON shows. For the unknown form
  // xml only the option's name is looked for, so the rest of that message is free to change.
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--format", "skel", "--to", "3.6", "hero.json"},
       "--format: skel not with --to 3.6: the 3.6 or 3.5 targets write JSON only"},
      {{"--format", "skel", "--to", "3.5", "hero.json"},
       "--format: skel not with --to 3.5: the 3.6 or 3.5 targets write JSON only"},
      {{"-o", "out.skel.bytes", "--to", "3.5", "hero.json"},
       "--format: skel not with --to 3.5: the 3.6 or 3.5 targets write JSON only"},
      {{"--format", "skel", "-o", "out.JSON", "hero.json"},
       "--format: skel disagrees with the output's name: out.JSON"},
      {{"--format", "json", "-o", "out.skel", "hero.json"},
       "--format: json disagrees with the output's name: out.skel"},
      {{"--format", "xml", "hero.json"}, "--format"},
      {{"-o", "out.skel", "hero.atlas"},
       "--output: names a skeleton, but hero.atlas is an atlas, written as an atlas: out.skel"},
      {{"-o", "out.json", "hero.atlas"},
       "--output: names a skeleton, but hero.atlas is an atlas, written as an atlas: out.json"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(message);
    const RunResult run = Cli(args);
    // Exit code 2 stands for a wrong command line, apart from the 1 of a run in which a file
    // failed.
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, message)) << run.err;
    // Checked after each command: the folder still holds just the two inputs, so no output was
    // begun before the arguments were refused.
    EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.atlas", "hero.json"}));
  }
}

// A binary output's bytes hold the file's strings as they are: a name
// with an escape sequence in it would be a terminal's command. So -o - on a
// terminal takes only what is written as JSON there, and a pipe takes
// anything.
TEST_F(SkelTest, StandardOutputOnATerminalTakesNoBinarySkeleton) {
  Put("hero.skel", Skel("binary/skel42.json", "4.2"));
  Put("hero.json", Fixture("binary/skel42.json"));
  const char* kRefused =
      "--output: - (standard output) is a terminal, which a binary skeleton is not written to";
  // refused is about the terminal alone; the same arguments must succeed when the output goes to a
  // pipe.
  struct Case {
    std::vector<std::string> args;
    bool refused;
  };
  // What counts is the form that would be written, not the input's. hero.skel is refused for a
  // target that keeps it binary, and accepted with --format json or --to 3.6, which writes JSON;
  // hero.json is refused once --format skel makes it binary.
  const Case cases[] = {
      {{"-o", "-", "hero.skel"}, true},
      {{"--to", "3.8", "-o", "-", "hero.skel"}, true},
      {{"--format", "skel", "-o", "-", "hero.json"}, true},
      {{"--format", "json", "-o", "-", "hero.skel"}, false},
      {{"--to", "3.6", "-o", "-", "hero.skel"}, false},
      {{"-o", "-", "hero.json"}, false},
  };
  for (const Case& c : cases) {
    // These cases have no description, so the joined arguments serve as the trace.
    std::string line;
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE(line);
    // The last argument makes standard output a terminal for this run; the piped run below leaves
    // it out.
    const RunResult run = Cli(c.args, false, true);
    EXPECT_EQ(run.exitCode, c.refused ? 2 : 0) << run.err;
    EXPECT_EQ(Contains(run.err, kRefused), c.refused) << run.err;
    // A refusal must come before the first byte, so standard output is empty. Otherwise the text
    // has to start as skeleton JSON, and a failure prints no more than its first 40 characters.
    if (c.refused)
      EXPECT_EQ(run.out, "");
    else
      EXPECT_TRUE(run.out.starts_with("{\"skeleton\":")) << run.out.substr(0, 40);
    // The same to a pipe is written either way.
    const RunResult piped = Cli(c.args, true);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_FALSE(piped.out.empty()) << piped.err;
  }
  // Twelve runs with -o - have left no file behind: the result went to standard output, or nowhere
  // when it was refused.
  EXPECT_EQ(WorkEntries(), (std::vector<std::string>{"hero.json", "hero.skel"}));
}

}  // namespace
}  // namespace morvane::clitest
