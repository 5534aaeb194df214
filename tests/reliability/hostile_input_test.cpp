// Skeletons made to hurt: nesting at the parser's limit and far beyond it,
// and skeletons made to be slow (millions of members, keyframes, skins or
// timelines; very long names). Deep input is refused, never a stack
// overflow; the big ones come out right. A cost that stopped being linear
// would make these runs take hours, not fail a timing; none is measured.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "files/skeleton_files.h"
#include "json/json_parse.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "support.h"

namespace morvane::reliability {
namespace {

namespace fs = std::filesystem;

std::string Repeat(std::string_view piece, std::size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// count pieces made by piece(i), joined with commas.
std::string Join(std::size_t count, const std::function<std::string(std::size_t)>& piece) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ',';
    out += piece(i);
  }
  return out;
}

// ---- Nesting ------------------------------------------------------------------

// Arrays nested depth deep, with an empty array innermost.
std::string NestedArrays(std::size_t depth) { return Repeat("[", depth) + Repeat("]", depth); }
// Objects nested depth deep: {"a":{"a":...{}...}}.
std::string NestedObjects(std::size_t depth) {
  return Repeat("{\"a\":", depth - 1) + "{}" + Repeat("}", depth - 1);
}

struct Nesting {
  const char* name;
  std::string text;
  bool accepted;
};

void PrintTo(const Nesting& n, std::ostream* out) { *out << n.name; }

class DeepNesting : public ::testing::TestWithParam<Nesting> {};

TEST_P(DeepNesting, AcceptedUpToTheLimitAndRefusedBeyondIt) {
  const Nesting& n = GetParam();
  for (ParseMode mode : {ParseMode::Plain, ParseMode::CanonicalLines}) {
    TJSONDocumentPtr doc = ParseJSONValue(n.text, mode);
    ASSERT_EQ(doc != nullptr, n.accepted)
        << (mode == ParseMode::Plain ? "plain" : "canonical lines");
    if (doc) {
      EXPECT_TRUE(SameText(doc->Root()->ToJSON(), n.text));
    }
  }
  // The whole rollback, for object roots: refused texts are "not parsed".
  if (n.text[0] == '{') {
    RollbackResult result;
    std::string out = RollbackBytes(n.text, result);
    EXPECT_EQ(result.outcome != RollbackOutcome::NotParsed, n.accepted);
    if (!n.accepted) {
      ASSERT_TRUE(result.parseError);
      EXPECT_EQ(result.parseError->reason, "nesting deeper than 512");
    }
    EXPECT_TRUE(SameText(out, n.accepted ? n.text + "\r\n" : ""));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, DeepNesting,
    ::testing::Values(Nesting{"ArraysAtTheLimit", NestedArrays(512), true},
                      Nesting{"ArraysOneBeyond", NestedArrays(513), false},
                      Nesting{"ObjectsAtTheLimit", NestedObjects(512), true},
                      Nesting{"ObjectsOneBeyond", NestedObjects(513), false},
                      Nesting{"MixedAtTheLimit", Repeat("{\"a\":[", 256) + Repeat("]}", 256), true},
                      Nesting{"MixedOneBeyond",
                              "[" + Repeat("{\"a\":[", 256) + Repeat("]}", 256) + "]", false},
                      Nesting{"AMillionOpenBrackets", Repeat("[", 1000000), false},
                      Nesting{"AMillionBracketsClosed", NestedArrays(1000000), false},
                      Nesting{"AMillionOpenObjects", Repeat("{\"a\":", 1000000), false},
                      Nesting{"AMillionObjectsClosed", NestedObjects(1000000), false},
                      Nesting{"AMillionInsideAnimations",
                              "{\"animations\":" + NestedArrays(1000000) + "}", false}),
    [](const ::testing::TestParamInfo<Nesting>& info) { return std::string(info.param.name); });

TEST(DeepNesting, KeyframeWalkReachesTheDeepestKeyframes) {
  // The walk descends every object under "animations"; at the limit the
  // keyframes inside still get their defaults.
  const std::size_t objects = 510;  // root, animations ... then the array
  std::string open, close;
  for (std::size_t i = 0; i < objects - 2; ++i) {
    open += "{\"t\":";
    close += "}";
  }
  const std::string text = "{\"animations\":" + open + "[{\"curve\":0.5}]" + close + "}";
  ASSERT_NE(ParseJSONValue(text), nullptr);
  EXPECT_TRUE(SameText(
      RollbackBytes(text),
      "{\"animations\":" + open + "[{\"time\":0,\"curve\":[0.5,0,1,1]}]" + close + "}\r\n"));
}

// An input at the limit whose key gets a curve array one level deeper: the
// output nests 513 deep, one more than any input may, and is still ours.
TEST(DeepNesting, AnOutputOneLevelDeeperThanItsInputIsStillOurs) {
  const std::string open = Repeat("{\"t\":", 509), close = Repeat("}", 509);
  const std::string input = "{\"animations\":" + open + "[{\"curve\":0.5}]" + close + "}";
  ASSERT_NE(ParseJSONValue(input), nullptr);
  ScratchDir dir;
  WriteBytes(dir / "deep.json", input);
  ASSERT_EQ(RollbackJsonFile(dir / "deep.json", dir / "deep37.json").outcome,
            RollbackOutcome::Written);
  const std::string output = ReadBytes(dir / "deep37.json");
  EXPECT_EQ(output,
            "{\"animations\":" + open + "[{\"time\":0,\"curve\":[0.5,0,1,1]}]" + close + "}\r\n");
  EXPECT_TRUE(IsRollbackOutput(output));
  // A rerun replaces it as ours; given as an input it is skipped as ours.
  EXPECT_EQ(RollbackJsonFile(dir / "deep.json", dir / "deep37.json").outcome,
            RollbackOutcome::Written);
  EXPECT_EQ(RollbackJsonFile(dir / "deep37.json", dir / "deep3737.json").outcome,
            RollbackOutcome::AlreadyRolledBack);
  EXPECT_FALSE(fs::exists(dir / "deep3737.json"));
  // Read as one of our outputs it parses; read as an input it is too deep.
  ParseOptions asOutput;
  asOutput.rollbackOutput = true;
  EXPECT_NE(ParseJSONValue(output, 0, output.size() - 2, asOutput), nullptr);
  EXPECT_EQ(ParseJSONValue(output.substr(0, output.size() - 2)), nullptr);
  // One level more is no output of ours.
  EXPECT_FALSE(IsRollbackOutput("{\"a\":" + output));
  EXPECT_EQ(
      ParseJSONValue("[" + output.substr(0, output.size() - 2) + "]", 0, output.size(), asOutput),
      nullptr);
}

TEST(DeepNesting, AFileBeyondTheLimitIsNotParsedAndTheOutputStays) {
  ScratchDir dir;
  const std::string input = dir / "deep.json", output = dir / "deep37.json";
  WriteBytes(input, Repeat("[", 1000000));
  WriteBytes(output, "kept\r\n");
  RollbackResult result = RollbackJsonFile(input, output);
  EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
  EXPECT_EQ(ReadBytes(output), "kept\r\n");
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

// ---- Skeletons made to be slow ---------------------------------------------------

constexpr std::size_t kMillion = 1000000;
// Enough for a cost that grows with the square of the count to run for
// hours instead of a moment.
constexpr std::size_t kMany = 200000;

struct SlowSkeleton {
  const char* name;
  std::function<std::string()> input;
  std::function<std::string()> output;  // the rollback's text, CR LF included
};

void PrintTo(const SlowSkeleton& s, std::ostream* out) { *out << s.name; }

class SlowSkeletons : public ::testing::TestWithParam<SlowSkeleton> {};

TEST_P(SlowSkeletons, RollBackCompletelyAndExactly) {
  const SlowSkeleton& s = GetParam();
  EXPECT_TRUE(SameText(RollbackBytes(s.input()), s.output()));
}

// "m0":0,"m1":1,... made once; the tests use it for input and output alike.
const std::string& AMillionMembers() {
  static const std::string members = [] {
    std::string out;
    out.reserve(20 * kMillion);
    char piece[32];
    for (std::size_t i = 0; i < kMillion; ++i) {
      int n = std::snprintf(piece, sizeof piece, "%s\"m%zu\":%zu", i ? "," : "", i, i);
      out.append(piece, static_cast<std::size_t>(n));
    }
    return out;
  }();
  return members;
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, SlowSkeletons,
    ::testing::Values(
        // Every lookup of "skins" and "animations" passes them all.
        SlowSkeleton{"AMillionMembersInTheRoot",
                     [] { return "{" + AMillionMembers() + ",\"skins\":[{\"name\":\"s\"}]}"; },
                     [] { return "{" + AMillionMembers() + ",\"skins\":{\"s\":{}}}\r\n"; }},
        // A keyframe whose curve, c2 and defaults are looked up, removed and
        // added among a million other members.
        SlowSkeleton{"AMillionMembersInOneKeyframe",
                     [] {
                       return "{\"animations\":{\"a\":{\"rotate\":[{" + AMillionMembers() +
                              ",\"curve\":0.5,\"c2\":0.25}]}}}";
                     },
                     [] {
                       return "{\"animations\":{\"a\":{\"rotate\":[{" + AMillionMembers() +
                              ",\"time\":0,\"angle\":0,\"curve\":[0.5,0.25,1,1]}]}}}\r\n";
                     }},
        SlowSkeleton{"AMillionTinyKeyframes",
                     [] {
                       return "{\"animations\":{\"a\":{\"bones\":{\"b\":{\"scale\":[" +
                              Repeat("{},", kMillion) + "{}]}}}}}";
                     },
                     [] {
                       return "{\"animations\":{\"a\":{\"bones\":{\"b\":{\"scale\":[" +
                              Repeat("{\"time\":0,\"x\":1,\"y\":1},", kMillion) +
                              "{\"time\":0,\"x\":1,\"y\":1}]}}}}}\r\n";
                     }},
        SlowSkeleton{"ManyCurves",
                     [] {
                       return "{\"animations\":{\"a\":{\"t\":[" +
                              Repeat("{\"curve\":0.5,\"c3\":0.75},", kMany) + "{\"time\":2}]}}}";
                     },
                     [] {
                       return "{\"animations\":{\"a\":{\"t\":[" +
                              Repeat("{\"time\":0,\"curve\":[0.5,0,0.75,1]},", kMany) +
                              "{\"time\":2}]}}}\r\n";
                     }},
        SlowSkeleton{"ManySkins",
                     [] {
                       return "{\"skins\":[" +
                              Join(kMany,
                                   [](std::size_t i) {
                                     return "{\"name\":\"s" + std::to_string(i) + "\"}";
                                   }) +
                              "]}";
                     },
                     [] {
                       return "{\"skins\":{" +
                              Join(kMany,
                                   [](std::size_t i) {
                                     return "\"s" + std::to_string(i) + "\":{}";
                                   }) +
                              "}}\r\n";
                     }},
        SlowSkeleton{"ManyAnimationsWithPathTimelines",
                     [] {
                       return "{\"animations\":{" +
                              Join(kMany,
                                   [](std::size_t i) {
                                     return "\"a" + std::to_string(i) + "\":{\"path\":{}}";
                                   }) +
                              "}}";
                     },
                     [] {
                       return "{\"animations\":{" +
                              Join(kMany,
                                   [](std::size_t i) {
                                     return "\"a" + std::to_string(i) + "\":{\"paths\":{}}";
                                   }) +
                              "}}\r\n";
                     }},
        SlowSkeleton{"ManyMillionVertices",
                     [] { return "{\"vertices\":[" + Repeat("-1.5, ", 4 * kMillion) + "0]}"; },
                     [] { return "{\"vertices\":[" + Repeat("-1.5,", 4 * kMillion) + "0]}\r\n"; }},
        // Names of 16 MiB: a skin, an animation and a timeline.
        SlowSkeleton{"VeryLongNames",
                     [] {
                       const std::string longName(16u << 20, 'n');
                       return "{\"skins\":[{\"name\":\"" + longName + "\"}],\"animations\":{\"" +
                              longName + "\":{\"" + longName + "\":[{}]}}}";
                     },
                     [] {
                       const std::string longName(16u << 20, 'n');
                       return "{\"animations\":{\"" + longName + "\":{\"" + longName +
                              "\":[{\"time\":0}]}},\"skins\":{\"" + longName + "\":{}}}\r\n";
                     }},
        // A long name made of escapes and line breaks takes the slow path of
        // the string reader all the way.
        SlowSkeleton{"VeryLongEscapedName",
                     [] { return "{\"" + Repeat("\\u4E2D\r", kMillion) + "\":[]}"; },
                     [] { return "{\"" + Repeat("\\u4E2D\\r\\n", kMillion) + "\":[]}\r\n"; }}),
    [](const ::testing::TestParamInfo<SlowSkeleton>& info) {
      return std::string(info.param.name);
    });

TEST(SlowSkeletons, ManyKeyframesFromAFile) {
  ScratchDir dir;
  const std::string input = dir / "many.json", output = dir / "many37.json";
  WriteBytes(input, "{\r\n\t\"animations\": { \"a\": { \"rotate\": [\r\n" +
                        Repeat("\t\t{ \"time\": 1 },\r\n", kMany) + "\t\t{}\r\n\t] } }\r\n}\r\n");
  EXPECT_EQ(RollbackJsonFile(input, output).outcome, RollbackOutcome::Written);
  EXPECT_TRUE(SameText(ReadBytes(output), "{\"animations\":{\"a\":{\"rotate\":[" +
                                              Repeat("{\"time\":1,\"angle\":0},", kMany) +
                                              "{\"time\":0,\"angle\":0}]}}}\r\n"));
  EXPECT_TRUE(TemporaryFiles(dir.Path()).empty());
}

}  // namespace
}  // namespace morvane::reliability
