// morvane-cli end to end, the 3.6 and 3.5 targets: their names, what they
// make of a 3.8 file with two-colour tint and clipping and the warning lines
// for it, --relabel with them, and our 36/35 outputs skipped in folders.
#include "cli_support.h"

namespace morvane::clitest {
namespace {

// A 3.8 skeleton with a dark colour, a two-colour timeline, a clipping
// attachment shown by a key, IK stretch, a local transform constraint and an
// event with audio.
constexpr const char* kTinted38 =
    R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}],)"
    R"("slots":[{"name":"s","bone":"root","dark":"000000"}],)"
    R"("ik":[{"name":"k","bones":["root"],"target":"root","stretch":true}],)"
    R"("transform":[{"name":"t","bones":["root"],"target":"root","local":true}],)"
    R"("skins":[{"name":"default","attachments":{"s":{"c":{"type":"clipping","vertexCount":3,"vertices":[0,0,1,0,0,1]}}}}],)"
    R"("events":{"e":{"audio":"a.ogg"}},)"
    R"("animations":{"a":{"slots":{"s":{"twoColor":[{"light":"ff0000ff","dark":"00ff00"}],)"
    R"("attachment":[{"name":"c"}]}}}}})";

struct OlderTargetCase {
  const char* to;
  const char* output;
  std::vector<std::string> holds;     // parts of the written output
  std::vector<std::string> lacks;     // parts it must not hold
  std::vector<std::string> warnings;  // the --json record's, in order
};

// The lines name the target asked for.
TEST_F(BatchTest, The36And35TargetsNameAndShapeTheirOutputs) {
  const std::string ikStretch =
      " has no IK compress or stretch (1 place): ignored, the bones keep their length";
  const std::string audio = " has no event audio (1 event): ignored";
  const OlderTargetCase cases[] = {
      {"3.6",
       "s36.json",
       {R"("skins":{"default":)", R"("twoColor":[{"light":"ff0000ff","dark":"00ff00","time":0}])",
        R"("type":"clipping")", R"("audio":"a.ogg")"},
       {},
       {"3.6" + ikStretch, "3.6" + audio}},
      {"3.5",
       "s35.json",
       {R"("skins":{"default":{"s":{}}})", R"("color":[{"color":"ff0000ff","time":0}])",
        R"("attachment":[{"name":null,"time":0}])"},
       {"dark", "twoColor", "clipping"},
       {"3.5" + ikStretch, "3.5" + audio,
        "3.5 has no two-colour tint timelines (1 timeline): made colour timelines, the dark "
        "colour is lost",
        "3.5 has no dark slot colour (1 slot): removed",
        "3.5 has no clipping attachments (1 attachment): removed with their deform keys, keys "
        "showing them show nothing, nothing is clipped",
        "3.5 has no local or relative transform constraints (1 transform constraint): applied "
        "as absolute world ones, so the pose differs"}},
  };
  for (const OlderTargetCase& c : cases) {
    SCOPED_TRACE(c.to);
    Put("s.json", kTinted38);
    const RunResult run = Cli({"--json", "--to", c.to, At("s.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<JsonRecord> records = JsonRecords(run.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strings.at("status"), "written");
    EXPECT_EQ(records[0].strings.at("output"), At(c.output));
    EXPECT_EQ(records[0].arrays.at("warnings"), c.warnings);
    const std::string out = ReadBytes(At(c.output));
    for (const std::string& part : c.holds) EXPECT_TRUE(Contains(out, part)) << part << "\n" << out;
    for (const std::string& part : c.lacks)
      EXPECT_FALSE(Contains(out, part)) << part << "\n" << out;
  }
}

// A 4.x file rolled back to each target: every line names that target, on
// standard error and in the --json record alike; a two-bone chain's uniform
// stretch is said once where the target drops stretch altogether, and x and
// y mixes that differ are counted where they stand (setup and a key).
TEST_F(BatchTest, FourXLinesNameTheTargetAskedFor) {
  constexpr const char* kStretching4 =
      R"({"skeleton":{"spine":"4.2.11"},"bones":[{"name":"root"},)"
      R"({"name":"a","parent":"root","length":10},{"name":"b","parent":"a","length":20}],)"
      R"("ik":[{"name":"k","bones":["a","b"],"target":"root","stretch":true,"uniform":true}],)"
      R"("transform":[{"name":"t","bones":["b"],"target":"root","mixX":0.5,"mixY":1}],)"
      R"("physics":[{"name":"p","bone":"b"}],)"
      R"("animations":{"walk":{"transform":{"t":[{"mixX":0.2,"mixY":0.3}]}}}})";
  const std::string mixes =
      " has no separate x and y constraint mixes (2 places): the x mix is used for both";
  const std::string physics =
      " has no physics constraints (1): dropped, their secondary motion is lost";
  const std::string uniform =
      " has no uniform stretch for two-bone IK (1 IK constraint): the bones stretch without "
      "scaling uniformly";
  const std::string stretch =
      " has no IK compress or stretch (1 place): ignored, the bones keep their length";
  const std::string reminder =
      "roll its .atlas file back too: the 3.x runtimes do not read a 4.x "
      "atlas";
  const struct {
    const char* to;
    const char* output;
    std::vector<std::string> warnings;
  } cases[] = {
      {"3.8", "s38.json", {"3.8" + mixes, "3.8" + physics, "3.8" + uniform, reminder}},
      {"3.7", "s37.json", {"3.7" + mixes, "3.7" + physics, "3.7" + uniform, reminder}},
      {"3.6", "s36.json", {"3.6" + mixes, "3.6" + physics, "3.6" + stretch, reminder}},
      {"3.5", "s35.json", {"3.5" + mixes, "3.5" + physics, "3.5" + stretch, reminder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    Put("s.json", kStretching4);
    const RunResult json = Cli({"--json", "--force", "--to", c.to, At("s.json")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const std::vector<JsonRecord> records = JsonRecords(json.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].strings.at("output"), At(c.output));
    EXPECT_EQ(records[0].arrays.at("warnings"), c.warnings);
    const RunResult plain = Cli({"--force", "--to", c.to, At("s.json")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    std::string err;
    for (const std::string& line : c.warnings) err += At("s.json") + ": warning: " + line + "\n";
    EXPECT_EQ(plain.err, err);
  }
}

// The lines that name constraints and animations come after the counted
// ones, on standard error and in --json alike, naming the target.
TEST_F(BatchTest, NamedLinesFollowTheCountedOnes) {
  constexpr const char* kReordered4 =
      R"({"skeleton":{"spine":"4.2.11"},"bones":[{"name":"root"},)"
      R"({"name":"a","parent":"root","length":10},{"name":"b","parent":"a","length":20}],)"
      R"("transform":[{"name":"low","order":0,"bones":["b"],"target":"root","mixX":-1},)"
      R"({"name":"high","order":1,"bones":["a"],"target":"root","mixRotate":0,"mixX":0,)"
      R"("mixScaleX":0,"mixShearY":0}],"physics":[{"name":"p","order":2,"bone":"b"}],)"
      R"("animations":{"aim":{"transform":{"high":[{"mixX":1}]}},)"
      R"("gust":{"physics":{"p":{"wind":[{"value":1},{"time":0.5,"value":2}]}}}}})";
  const std::string reminder =
      "roll its .atlas file back too: the 3.x runtimes do not read a 4.x atlas";
  for (const char* to : {"3.8", "3.5"}) {
    SCOPED_TRACE(to);
    const std::string target = to;
    const std::vector<std::string> warnings = {
        target + " has no physics constraints (1): dropped, their secondary motion is lost",
        target +
            " would lose constraint \"low\" on the bones below constraint \"high\": \"high\" "
            "now comes first, which poses otherwise where its mixes are not 0: animation aim",
        target +
            " animation \"gust\" is now empty, not 0.5 s long: its last keys were dropped "
            "and no timeline is left to hold its length",
        reminder};
    Put("s.json", kReordered4);
    const RunResult json = Cli({"--json", "--force", "--to", to, At("s.json")});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    const std::vector<JsonRecord> records = JsonRecords(json.out);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].arrays.at("warnings"), warnings);
    const RunResult plain = Cli({"--force", "--to", to, At("s.json")});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    std::string err;
    for (const std::string& line : warnings) err += At("s.json") + ": warning: " + line + "\n";
    EXPECT_EQ(plain.err, err);
  }
}

// --relabel states the last editor of the target's line; not with 3.8.
TEST_F(BatchTest, RelabelStatesTheTargetsLastEditor) {
  const std::pair<const char*, const char*> labels[] = {{"3.7", "\"spine\":\"3.7.94\""},
                                                        {"3.6", "\"spine\":\"3.6.53\""},
                                                        {"3.5", "\"spine\":\"3.5.51\""}};
  for (const auto& [to, label] : labels) {
    SCOPED_TRACE(to);
    Put("s.json", kSkeleton38);
    ASSERT_EQ(Cli({"--relabel", "--to", to, At("s.json")}).exitCode, 0);
    const std::string suffix = std::string(1, to[0]) + to[2];
    EXPECT_TRUE(Contains(ReadBytes(At("s" + suffix + ".json")), label));
  }
  EXPECT_EQ(Cli({"--relabel", "--to", "3.8", At("s.json")}).exitCode, 2);
  EXPECT_EQ(Cli({"--to", "3.4", At("s.json")}).exitCode, 2);
}

// A 3.7 or 3.6 export (as the editor writes it, not our output) goes down to
// an older target; at the target or above it is skipped as it always was.
TEST_F(BatchTest, OlderExportsGoDownToAnOlderTarget) {
  const std::string export37 =
      "{\n\"skeleton\": { \"spine\": \"3.7.94\" },\n\"bones\": [ { \"name\": \"root\" } ],\n"
      "\"slots\": [ { \"name\": \"s\", \"bone\": \"root\", \"dark\": \"000000\" } ]\n}\n";
  const struct {
    const char* to;
    const char* output;  // null: skipped
    std::vector<std::string> warnings;
  } cases[] = {
      {"3.5", "e35.json", {"3.5 has no dark slot colour (1 slot): removed"}},
      {"3.6", "e36.json", {}},
      {"3.7", nullptr, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    fs::remove_all(At("e"));
    Put("e/e.json", export37);
    const RunResult run = Cli({"--json", "--to", c.to, At("e/e.json")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<JsonRecord> records = JsonRecords(run.out);
    ASSERT_EQ(records.size(), 1u);
    if (c.output == nullptr) {
      EXPECT_EQ(records[0].strings.at("status"), "skipped");
      EXPECT_EQ(records[0].strings.at("code"), "already-old-form");
      EXPECT_EQ(Tree(At("e")), (std::map<std::string, std::string>{{"e.json", export37}}));
      continue;
    }
    EXPECT_EQ(records[0].strings.at("status"), "written");
    EXPECT_EQ(records[0].arrays.at("warnings"), c.warnings);
    const std::string out = ReadBytes(At(std::string("e/") + c.output));
    EXPECT_TRUE(Contains(out, R"("spine":"3.7.94")")) << out;
    EXPECT_EQ(Contains(out, "dark"), std::string(c.to) == "3.6") << out;
  }
}

// A folder run again writes the same files: X36.json and X35.json beside
// X.json are our outputs and skipped; a real export under such a name is
// kept unless --force.
TEST_F(BatchTest, OlderTargetOutputsAreOursInFolders) {
  for (const char* to : {"3.6", "3.5"}) {
    SCOPED_TRACE(to);
    const std::string suffix = std::string(1, to[0]) + to[2];
    fs::remove_all(At("art"));
    Put("art/x.json", kTinted38);
    ASSERT_EQ(Cli({"--to", to, At("art")}).exitCode, 0);
    const auto first = Tree(At("art"));
    const RunResult again = Cli({"--json", "--to", to, At("art")});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(Tree(At("art")), first);
    const std::vector<JsonRecord> records = JsonRecords(again.out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].strings.at("code"), "written");
    EXPECT_EQ(records[1].strings.at("code"), "our-output");

    Put("art/x" + suffix + ".json", kTinted38);  // an export saved under our name
    const RunResult kept = Cli({"--json", "--to", to, At("art/x.json")});
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(ReadBytes(At("art/x" + suffix + ".json")), kTinted38);
  }
}

}  // namespace
}  // namespace morvane::clitest
