// What a rollback makes of a file at most (rollback_limits.h): a few bytes
// of a 4.x file may ask for an output of any size, and what passes a limit
// is refused, naming the member (or the file) and the limit, before
// anything is written and before memory goes on the keys it would take.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "files/skeleton_sink.h"
#include "files/temp_output.h"
#include "json/json_sink.h"
#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "rollback_limits.h"
#include "stages/from4/timeline4.h"
#include "test_support.h"

namespace morvane {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

// A 4.2 skeleton with one bone "a" and one slot "s", and the given members.
std::string Skeleton(std::string_view members) {
  std::string text = R"({"skeleton":{"spine":"4.2"},"bones":[{"name":"a"}],)";
  text += R"("slots":[{"name":"s","bone":"a"}],)";
  text += members;
  text += '}';
  return text;
}

// A rotate timeline of animation "r".
std::string Rotate(std::string_view keys) {
  return Skeleton(std::string(R"("animations":{"r":{"bones":{"a":{"rotate":)") + std::string(keys) +
                  "}}}}");
}

// A skin "default" (and more, given) holding attachments in slot s, then
// the root's other members (rest).
std::string Skins(std::string_view attachments, std::string_view more = {},
                  std::string_view rest = {}) {
  std::string skins = R"("skins":[{"name":"default","attachments":{"s":{)" +
                      std::string(attachments) + "}}}";
  if (!more.empty()) skins += "," + std::string(more);
  return Skeleton(skins + "]" + std::string(rest));
}

// A chain of bones b0 (the root) to b<bones-1>, and a transform constraint
// on each of the first `constrained`, the deepest first in the update order.
std::string Chain(std::size_t bones, std::size_t constrained) {
  std::string text = R"({"skeleton":{"spine":"4.2"},"bones":[)";
  for (std::size_t i = 0; i < bones; ++i) {
    text += i > 0 ? "," : "";
    text += R"({"name":"b)" + std::to_string(i) + '"';
    if (i > 0) text += R"(,"parent":"b)" + std::to_string(i - 1) + '"';
    text += '}';
  }
  text += R"(],"transform":[)";
  for (std::size_t i = 0; i < constrained; ++i)
    text += std::string(i > 0 ? "," : "") + R"({"name":"t)" + std::to_string(i) + R"(","order":)" +
            std::to_string(constrained - i) + R"(,"bones":["b)" + std::to_string(i) +
            R"("],"target":"b0","mixX":0})";
  return text + "]}";
}

// The same chain of bones, and two transform constraints: one on every bone
// but b0, the other on b0, after it in the update order.
std::string OneOnChain(std::size_t bones) {
  std::string text = Chain(bones, 0);
  text.resize(text.size() - 2);  // the constraints' "]}"
  text += R"({"name":"all","order":0,"bones":[)";
  for (std::size_t i = 1; i < bones; ++i)
    text += std::string(i > 1 ? "," : "") + "\"b" + std::to_string(i) + '"';
  return text +
         R"(],"target":"b0","mixX":0},{"name":"top","order":1,"bones":["b0"],"target":"b0"}]})";
}

constexpr const char* kTooManyPairs =
    "more than 20000 pairs of a constraint and one on a bone above its bones (the limit)";

constexpr const char* kTooManyCuts =
    "the rotation to the next key would be cut into more than 1000 keys (the limit)";
constexpr const char* kTooManyFrames =
    "the sequences would make more than 100000 attachments in the file (the limit)";

struct Case {
  const char* what;
  std::string text;
  std::string message;  // empty: within the limits, written
};

// Both targets refuse alike: the refusal comes in the 4.x stage, before the
// output is written.
TEST(Limits, WhatPassesOneIsRefusedNamingTheMemberAndTheLimit) {
  const std::string cut = std::string("animations/r/bones/a/rotate/");
  const Case cases[] = {
      // 1e9 degrees would be 5.6 million keys, 290 MB of output.
      {"a rotation of 1e9 degrees", Rotate(R"([{},{"time":1,"value":1e9}])"),
       cut + "0: " + kTooManyCuts},
      // The largest double: refused before a key is made, not after 17 GB.
      {"a rotation of the largest double",
       Rotate(R"([{},{"time":1,"value":1.7976931348623157e308}])"), cut + "0: " + kTooManyCuts},
      {"the largest change there is",
       Rotate(R"([{"value":-1.7976931348623157e308},{"time":1,"value":1.7976931348623157e308}])"),
       cut + "0: " + kTooManyCuts},
      // The key whose segment it is.
      {"a later segment", Rotate(R"([{},{"time":1,"value":90},{"time":2,"value":-1e6}])"),
       cut + "1: " + kTooManyCuts},
      // 179 degrees a part: 1,001 parts are 1,000 keys added, one more is too many.
      {"1000 keys added", Rotate(R"([{},{"time":1,"value":179179}])"), ""},
      {"1001 keys added", Rotate(R"([{},{"time":1,"value":179179.5}])"),
       cut + "0: " + kTooManyCuts},
      // A curve is baked into straight parts first; each part is held to the limit.
      {"a curve baked first", Rotate(R"([{"curve":[0.3,0,0.6,1e7]},{"time":1,"value":1e7}])"),
       cut + "0: " + kTooManyCuts},
      // Frames count in every skin that holds them; the setup frame counts too.
      {"sequences of 100000 frames in all",
       Skins(R"("p":{"sequence":{"count":60000}},"q":{"sequence":{"count":40000}})"), ""},
      // One sequence past the limit, however far.
      {"one sequence of 100001 frames", Skins(R"("p":{"sequence":{"count":100001}})"),
       std::string("skins/default/s/p/sequence: ") + kTooManyFrames},
      {"one sequence of 2e9 frames", Skins(R"("p":{"sequence":{"count":2e9}})"),
       std::string("skins/default/s/p/sequence: ") + kTooManyFrames},
      {"sequences of 100001 frames in all",
       Skins(R"("p":{"sequence":{"count":60000}},"q":{"sequence":{"count":40001}})"),
       std::string("skins/default/s/q/sequence: ") + kTooManyFrames},
      // A frame change every tenth of a microsecond for a second.
      {"a sequence that changes frames too often",
       Skins(R"("p":{"sequence":{"count":3}})", {},
             R"(,"animations":{"r":{"attachments":{"default":{"s":{"p":{"sequence":)"
             R"([{"mode":"loop","delay":0.0000001}]}}}},"events":[{"time":1,"name":"e"}]}})"),
       "animations/r/slots/s: the sequences would change frames more than 2000000 times (the "
       "limit)"},
      // A constraint on each bone of a chain pairs each with all above it.
      {"19900 constraint pairs", Chain(200, 200), ""},
      {"20100 constraint pairs", Chain(201, 201), kTooManyPairs},
      {"a long chain with few constraints", Chain(30000, 3), ""},
      // One pair, however many of its own bones a constraint passes on its way up.
      {"one constraint on a chain of 1000 bones", OneOnChain(1001), ""},
      {"one sequence in two skins",
       Skins(R"("p":{"sequence":{"count":60000}})",
             R"({"name":"b","attachments":{"s":{"p":{"sequence":)"
             R"({"count":60000}}}}})"),
       std::string("skins/b/s/p/sequence: ") + kTooManyFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (RollbackTarget target : {RollbackTarget::Spine37, RollbackTarget::Spine38}) {
      SCOPED_TRACE(std::string(OutputSuffix(target)));
      RollbackOptions options;
      options.target = target;
      RollbackResult result;
      const testing::Raised raised =
          testing::RaisedBy([&] { RollbackBytes(c.text, result, options); });
      if (c.message.empty()) {
        EXPECT_EQ(raised.kind, "");
        EXPECT_EQ(result.outcome, RollbackOutcome::Written);
      } else {
        EXPECT_EQ(raised, (testing::Raised{"ELimitError", c.message}));
      }
    }
  }
}

// A refused file leaves no output, and an earlier one as it was.
TEST(Limits, ARefusedFileWritesNothing) {
  ScratchDir dir;
  const std::string input = dir / "spin.json";
  WriteBytes(input, Rotate(R"([{},{"time":1,"value":1e9}])"));
  const testing::Raised raised =
      testing::RaisedBy([&] { RollbackJsonFile(input, dir / "spin37.json"); });
  EXPECT_EQ(raised.kind, "ELimitError");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"spin.json"}));

  WriteBytes(dir / "spin37.json", "earlier");
  RollbackOptions consent;
  consent.replaceAnyOutput = true;
  EXPECT_THROW(RollbackJsonFile(input, dir / "spin37.json", consent), ELimitError);
  EXPECT_EQ(ReadBytes(dir / "spin37.json"), "earlier");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"spin.json", "spin37.json"}));
}

// 68 KB of rotations that each turn almost 1,000 keys' worth would make
// 88 MB, past 64 MB and 64 times the input: refused as the animations' keys
// are made, before the output's own count would see them, nothing left.
TEST(Limits, AnOutputPastItsLimitIsRefusedAsItIsMade) {
  std::string animations;
  for (int a = 0; a < 100; ++a) {
    if (a > 0) animations += ',';
    animations += "\"r" + std::to_string(a) + R"(":{"bones":{"a":{"rotate":[{})";
    for (int k = 1; k < 26; ++k)
      animations += R"(,{"time":)" + std::to_string(k) + R"(,"value":)" +
                    (k % 2 == 1 ? "178900" : "0") + "}";
    animations += "]}}}";
  }
  const std::string text = Skeleton(R"("animations":{)" + animations + "}");
  ScratchDir dir;
  const std::string input = dir / "spin.json";
  WriteBytes(input, text);
  const testing::Raised raised =
      testing::RaisedBy([&] { RollbackJsonFile(input, dir / "spin37.json"); });
  // Where the keys that pass it stand: a timeline near the end.
  EXPECT_EQ(raised.kind, "ELimitError");
  const std::string limit = limits::OutputTooLarge(limits::MostOutputBytes(text.size()));
  EXPECT_TRUE(raised.message.starts_with("animations/r")) << raised.message;
  EXPECT_TRUE(raised.message.ends_with("/bones/a/rotate: " + limit)) << raised.message;
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"spin.json"}));
}

// One timeline's keys are made a segment at a time, each segment's cut keys
// within the limit between two keys: 2,600 keys of such rotations would make
// about 80 MB of keys' text, refused as that text grows, naming the timeline.
TEST(Limits, ALongTimelinesKeysAreRefusedAsTheirTextGrows) {
  std::string keys = "{}";
  for (int k = 1; k < 2600; ++k)
    keys += R"(,{"time":)" + std::to_string(k) + R"(,"value":)" + (k % 2 == 1 ? "178900" : "0") +
            "}";
  const std::string text =
      Skeleton(R"("animations":{"r":{"bones":{"a":{"rotate":[)" + keys + "]}}}}");
  ScratchDir dir;
  const std::string input = dir / "spin.json";
  WriteBytes(input, text);
  const testing::Raised raised =
      testing::RaisedBy([&] { RollbackJsonFile(input, dir / "spin37.json"); });
  const std::string limit = limits::OutputTooLarge(limits::MostOutputBytes(text.size()));
  EXPECT_EQ(raised, (testing::Raised{"ELimitError", "animations/r/bones/a/rotate: " + limit}));
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"spin.json"}));
}

TEST(Limits, TheOutputMayTakeSixtyFourTimesItsInputAndSixtyFourMegabytes) {
  constexpr std::uint64_t kMB = std::uint64_t{1} << 20;
  EXPECT_EQ(limits::MostOutputBytes(0), 64 * kMB);
  EXPECT_EQ(limits::MostOutputBytes(103), 103 * 64 + 64 * kMB);
  EXPECT_EQ(limits::MostOutputBytes(100 * kMB), 6464 * kMB);
  // No input is so large that the sum wraps round.
  EXPECT_EQ(limits::MostOutputBytes(~std::uint64_t{0}), ~std::uint64_t{0});
  EXPECT_EQ(limits::MostOutputBytes(~std::uint64_t{0} / 64), ~std::uint64_t{0});
  EXPECT_EQ(limits::OutputTooLarge(limits::MostOutputBytes(103)),
            "the output would be larger than 67115456 bytes (the limit: 64 times the input plus "
            "64 MB)");
}

// The output is counted as it is written, written straight or into room the
// sink lends; the write stops at the first byte past the limit.
TEST(Limits, TheOutputIsCountedAsItIsWritten) {
  std::string out;
  StringSink strings(out);
  LimitedSink sink(strings, 10);
  sink.Write("12345");
  sink.Write("67890");
  EXPECT_EQ(out, "1234567890");
  const testing::Raised raised = testing::RaisedBy([&] { sink.Write("x"); });
  EXPECT_EQ(raised, (testing::Raised{"ELimitError", limits::OutputTooLarge(10)}));
  EXPECT_EQ(out, "1234567890");

  // A file's sink lends room; what is filled there counts.
  ScratchDir dir;
  const auto fill = [](std::uint64_t most, std::size_t bytes) {
    return [most, bytes](JsonSink& to) {
      LimitedSink limited(to, most);
      for (std::size_t done = 0; done < bytes;) {
        std::size_t room = 0;
        char* into = limited.Room(room);
        const std::size_t n = std::min(room, bytes - done);
        std::fill(into, into + n, 'x');
        limited.Filled(n);
        done += n;
      }
    };
  };
  WriteReplacing(dir / "fits.json", fill(3 << 20, 3 << 20));
  EXPECT_EQ(ReadBytes(dir / "fits.json").size(), std::size_t{3} << 20);
  // Past the limit the write stops and the temporary file goes.
  EXPECT_THROW(WriteReplacing(dir / "over.json", fill(3 << 20, (3 << 20) + 1)), ELimitError);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"fits.json"}));
}

// The animations' key texts count against the output's limit as they are
// made, on whatever thread: a timeline's keys are refused before its text
// (or the rotation's cut keys) can outgrow what the output may hold.
TEST(Limits, KeyTextsCountAsTheyAreMade) {
  limits::OutputBudget budget(100);
  budget.Spend(60);
  EXPECT_EQ(budget.Left(), 40u);
  budget.Spend(40);
  EXPECT_EQ(budget.Left(), 0u);
  const testing::Raised raised = testing::RaisedBy([&] { budget.Spend(1, "animations/r"); });
  EXPECT_EQ(raised,
            (testing::Raised{"ELimitError", "animations/r: " + limits::OutputTooLarge(100)}));
  EXPECT_EQ(budget.Left(), 0u);

  // A rotation's cut keys take 12 bytes each at least: 100 of them are
  // refused with 1,000 bytes left, before they are made.
  limits::OutputBudget small(1000);
  const std::vector<from4::Key4> keys = {from4::Key4(0, from4::Values{0}),
                                         from4::Key4(1, from4::Values{179 * 100})};
  from4::ConvertOptions options;
  options.rotation = true;
  options.where = "animations/r/bones/a/rotate";
  options.budget = &small;
  EXPECT_EQ(testing::RaisedBy([&] { from4::ConvertTimeline(keys, options); }),
            (testing::Raised{"ELimitError",
                             "animations/r/bones/a/rotate: " + limits::OutputTooLarge(1000)}));
  limits::OutputBudget enough(2000);
  options.budget = &enough;
  EXPECT_EQ(from4::ConvertTimeline(keys, options).size(), 101u);
}

}  // namespace
}  // namespace morvane
