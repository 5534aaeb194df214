// The version a file states decides whether it is rolled back: 3.8 (or no
// readable version) is, 3.5 to 3.7 need nothing, and 4.x or anything below
// 3.5 is another form that a rollback would break.
#include <gtest/gtest.h>

#include <cctype>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "morvane/errors.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "test_support.h"

namespace morvane {

namespace {

using testing::FixturePath;
using testing::ReadBytes;
using testing::ReadFixture;
using testing::ScratchDir;
using testing::WriteBytes;

constexpr auto kWritten = RollbackOutcome::Written;
constexpr auto kOlder = RollbackOutcome::AlreadyOlderForm;
constexpr auto kUnsupported = RollbackOutcome::UnsupportedVersion;
// No version reported. The table pairs it with Written, since a version that can't be read doesn't
// stop the rollback; a text that doesn't parse reports it too.
constexpr std::nullopt_t kNone = std::nullopt;

// Texts joined by appending (g++ 12 warns wrongly about "literal" + string).
std::string Cat(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

// Gives one root member without a comma around it; callers add the comma on the side they need.
// `spine` goes into the JSON string as it is, so it must not hold characters that need escaping.
std::string Stated(std::string_view spine) {
  return Cat({R"("skeleton":{"hash":"h","spine":")", spine, R"("})"});
}

// The rest of a small skeleton: fine, or failing in its skins or in a
// keyframe (the keyframe's failure is only raised once the text is read).
constexpr const char* kFine =
    R"("skins":[{"name":"a","attachments":{}}],"animations":{"run":{"bones":{"b":{"rotate":[{"curve":0.5}]}}}})";
// The skin has no name, and the animations are empty so that no keyframe can fail. kBadKeyframe is
// the reverse: no skins, and one curve that is refused.
constexpr const char* kBadSkin = R"("skins":[{"attachments":{}}],"animations":{})";
constexpr const char* kBadKeyframe =
    R"("skins":[],"animations":{"run":{"bones":{"b":{"rotate":[{"curve":1e300}]}}}})";

// The rest of the root goes between `before` and `after`, so the version can stand ahead of the
// animations or behind them. Behind is the harder place, because the keyframes come first in the
// text.
struct VersionCase {
  const char* name;
  std::string before;  // root members before the rest, with their comma
  std::string after;   // root members after the rest, with their comma
  RollbackOutcome outcome;
  std::optional<SpineVersion> version;
};

// GoogleTest finds this by the argument's type and prints the name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

std::vector<VersionCase> VersionCases() {
  auto stated = [](const char* name, const std::string& spine, RollbackOutcome outcome,
                   std::optional<SpineVersion> version) {
    return VersionCase{name, Cat({Stated(spine), ","}), "", outcome, version};
  };
  // Major and minor are read as whole numbers, so 3.80 has minor 80 and isn't 3.8. Text that
  // doesn't start with two numbers and a dot between them, or runs on with a letter as 4.0x does,
  // gives no version and is rolled back. With repeated members, the first skeleton and the first
  // spine in it decide.
  return {
      stated("3.8.99", "3.8.99", kWritten, SpineVersion{3, 8}),
      stated("3.8", "3.8", kWritten, SpineVersion{3, 8}),
      stated("3.8.75-beta", "3.8.75-beta", kWritten, SpineVersion{3, 8}),
      stated("3.7.94", "3.7.94", kOlder, SpineVersion{3, 7}),
      stated("3.6.53", "3.6.53", kOlder, SpineVersion{3, 6}),
      stated("3.5.51", "3.5.51", kOlder, SpineVersion{3, 5}),
      stated("3.4.02", "3.4.02", kUnsupported, SpineVersion{3, 4}),
      stated("2.1.27", "2.1.27", kUnsupported, SpineVersion{2, 1}),
      stated("3.9.0, the beta that became 4.0", "3.9.0", kUnsupported, SpineVersion{3, 9}),
      stated("4.3.01", "4.3.01", kUnsupported, SpineVersion{4, 3}),
      stated("4.3.0-beta", "4.3.0-beta", kUnsupported, SpineVersion{4, 3}),
      stated("10.1", "10.1", kUnsupported, SpineVersion{10, 1}),
      stated("3.80 is not 3.8", "3.80", kUnsupported, SpineVersion{3, 80}),
      stated("abc", "abc", kWritten, kNone),
      stated("empty", "", kWritten, kNone),
      stated("3", "3", kWritten, kNone),
      stated("3.", "3.", kWritten, kNone),
      stated(".8", ".8", kWritten, kNone),
      stated("v4.0", "v4.0", kWritten, kNone),
      stated("4.0x", "4.0x", kWritten, kNone),
      stated("ten digits", "1234567890.1", kWritten, kNone),
      {"no skeleton member", "", "", kWritten, kNone},
      {"skeleton without spine", R"("skeleton":{"hash":"h"},)", "", kWritten, kNone},
      {"skeleton a string", R"("skeleton":"4.3.01",)", "", kWritten, kNone},
      {"skeleton an array", R"("skeleton":[{"spine":"4.3.01"}],)", "", kWritten, kNone},
      {"spine a number", R"("skeleton":{"spine":4.0},)", "", kWritten, kNone},
      {"spine null", R"("skeleton":{"spine":null},)", "", kWritten, kNone},
      {"two skeleton members, 3.7 first", Cat({Stated("3.7.94"), ",", Stated("3.8.99"), ","}), "",
       kOlder, SpineVersion{3, 7}},
      {"two skeleton members, 3.8 first", Cat({Stated("3.8.99"), ",", Stated("4.3.01"), ","}), "",
       kWritten, SpineVersion{3, 8}},
      {"two spine members, the first counts", R"("skeleton":{"spine":"4.3.00","spine":"3.8.99"},)",
       "", kUnsupported, SpineVersion{4, 3}},
      {"skeleton after animations", "", Cat({",", Stated("4.3.01")}), kUnsupported,
       SpineVersion{4, 3}},
      {"3.7 after animations", "", Cat({",", Stated("3.7.94")}), kOlder, SpineVersion{3, 7}},
      {"spine spelled with an escape", R"("skeleton":{"sp\u0069ne":"3.6.1"},)", "", kOlder,
       SpineVersion{3, 6}},
  };
}

std::string Root(const VersionCase& c, const char* rest) {
  return Cat({"{", c.before, rest, c.after, "}\n"});
}

class VersionTable : public ::testing::TestWithParam<VersionCase> {};

// Each text runs in both modes, rolled back while it is parsed and walked afterwards, and the two
// must agree on outcome, version and size, even where the version rules out a rollback.
TEST_P(VersionTable, DecidesTheOutcome) {
  const VersionCase& c = GetParam();
  for (bool whileParsing : {true, false}) {
    SCOPED_TRACE(whileParsing ? "while parsing" : "walked afterwards");
    const std::string text = Root(c, kFine);
    RollbackResult result;
    const std::string out = RollbackBytes(text, result, whileParsing);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.version, c.version);
    EXPECT_EQ(result.bytesRead, text.size());
    // Two marks show that both steps ran: the skins array became an object, and curve 0.5 without
    // c2 to c4 became [0.5,0,1,1].
    if (c.outcome == kWritten) {
      EXPECT_NE(out.find(R"("skins":{"a":{}})"), std::string::npos) << out;
      EXPECT_NE(out.find(R"("curve":[0.5,0,1,1])"), std::string::npos) << out;
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_FALSE(result.parseError);
    // The entry point for the bytes alone: output only when rolled back.
    EXPECT_EQ(RollbackBytes(text), out);
  }
}

// For a version that isn't rolled back, a bad skin or keyframe must not surface: the caller gets
// the outcome, not an exception about a conversion that doesn't apply. Where the version allows
// the rollback, the same text has to throw.
TEST_P(VersionTable, ComesBeforeFailuresOfSkinsAndKeyframes) {
  const VersionCase& c = GetParam();
  const struct {
    const char* rest;
    const char* kind;
  } failing[] = {{kBadSkin, "EJSONException"}, {kBadKeyframe, "EInvalidOp"}};
  for (const auto& f : failing) {
    for (bool whileParsing : {true, false}) {
      SCOPED_TRACE(std::string(f.kind) + (whileParsing ? " while parsing" : " walked afterwards"));
      RollbackResult result;
      // A call that throws leaves this word in place, so the check for an empty output below also
      // proves that the call returned.
      std::string out = "unset";
      const testing::Raised raised =
          testing::RaisedBy([&] { out = RollbackBytes(Root(c, f.rest), result, whileParsing); });
      if (c.outcome == kWritten) {
        EXPECT_EQ(raised.kind, f.kind);
      } else {
        EXPECT_EQ(raised, testing::Raised{});
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(out, "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionTable, ::testing::ValuesIn(VersionCases()),
                         [](const auto& info) {
                           // GoogleTest allows letters, digits and underscores in these names, so
                           // 3.8.75-beta becomes 3_8_75_beta. The results must stay distinct: two
                           // cases that differ in punctuation alone would collide.
                           std::string name;
                           for (char c : std::string(info.param.name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// Dropping 11 characters removes the key with its quotes and colon, 1 + 8 + 1 + 1, and leaves the
// object, which the brackets turn into the one element of an array root.
TEST(StatedVersionOf, RootsThatAreNoObjectOrDoNotParseKeepTheirOutcome) {
  // The object cast and the parse come before the version.
  EXPECT_THROW_MSG(RollbackBytes(Cat({"[", Stated("4.3.01").substr(11), "]\n"})), EInvalidCast,
                   "Invalid class typecast");
  for (bool whileParsing : {true, false}) {
    RollbackResult result;
    // The version here is complete and unsupported, but the text ends after a comma. The parse
    // failure wins, and no version is reported.
    EXPECT_EQ(RollbackBytes(Cat({"{", Stated("4.3.01"), ",\n"}), result, whileParsing), "");
    EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
    EXPECT_EQ(result.version, kNone);
  }
}

// ---- Files ------------------------------------------------------------------------

struct FileCase {
  const char* fixture;
  RollbackOutcome outcome;
  SpineVersion version;
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.fixture; }

class VersionedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(VersionedFile, NothingIsWrittenAndAnEarlierOutputStays) {
  const FileCase& c = GetParam();
  const std::string input = ReadFixture(c.fixture);
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "an earlier output" : "no earlier output");
    // A new directory for each pass keeps the files of one from showing up in the listing of the
    // other.
    ScratchDir dir;
    const std::string in = dir / "in.json", out = dir / "in37.json";
    WriteBytes(in, input);
    if (earlier) WriteBytes(out, "kept\r\n");
    const RollbackResult result = RollbackJsonFile(in, out);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_FALSE(result.Written());
    EXPECT_EQ(result.version, c.version);
    EXPECT_EQ(result.bytesRead, input.size());
    EXPECT_EQ(result.warnings, RollbackWarnings{});
    EXPECT_EQ(ReadBytes(in), input);
    if (earlier) {
      EXPECT_EQ(ReadBytes(out), "kept\r\n");
      // The full listing also catches a temporary file left behind, which checking the two known
      // names would miss.
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.json", "in37.json"}));
    } else {
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"in.json"});
    }
  }
}

TEST_P(VersionedFile, TheBytesGiveTheSameOutcome) {
  const FileCase& c = GetParam();
  for (bool whileParsing : {true, false}) {
    RollbackResult result;
    EXPECT_EQ(RollbackBytes(ReadFixture(c.fixture), result, whileParsing), "");
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.version, c.version);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VersionedFile,
                         ::testing::Values(FileCase{"already37.json", kOlder, {3, 7}},
                                           FileCase{"unsupported43.json", kUnsupported, {4, 3}}),
                         [](const auto& info) {
                           const std::string name = info.param.fixture;
                           // Cuts at the first dot, which a test name can't hold: already37.json
                           // gives already37.
                           return name.substr(0, name.find('.'));
                         });

TEST(VersionedFile, TheFourXFixtureWouldBeBrokenByARollback) {
  // What the outcome spares: read as 3.8, its scale key's curve of eight
  // numbers is refused (3.7 reads four); without it, its rotate keys would
  // get an "angle" of 0 beside their "value" and its skins would become an
  // object.
  std::string text = ReadFixture("unsupported43.json");
  const std::string stated = "\"4.3.01\"";
  // The quotes are part of the search, so only the full string matches. If the fixture no longer
  // held it, find would return npos and replace would throw std::out_of_range, so the test can't
  // pass on an unchanged text.
  text.replace(text.find(stated), stated.size(), "\"3.8.99\"");
  EXPECT_THROW_MSG(RollbackBytes(text), ECurveError,
                   messages::UnreadableCurve("animations/wave/bones/arm/scale/0"));
  const std::string eight = ", \"curve\": [ 0.1, 1.2, 0.2, 1, 0.1, 1, 0.2, 1.1 ]";
  // The leading comma goes with the curve, or the JSON around it would no longer parse. The rotate
  // key's curve of four numbers stays and is expected unchanged below.
  text.replace(text.find(eight), eight.size(), "");
  const std::string out = RollbackBytes(text);
  EXPECT_NE(out.find(R"({"value":10,"curve":[0.083,10,0.25,30],"time":0,"angle":0})"),
            std::string::npos)
      << out;
}

TEST(VersionedFile, AThreeEightFileReportsItsVersionAndSize) {
  ScratchDir dir;
  const std::string out = dir / "hero37.json";
  const RollbackResult result = RollbackJsonFile(FixturePath("hero.json"), out);
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(result.version, (SpineVersion{3, 8}));
  EXPECT_EQ(result.bytesRead, ReadFixture("hero.json").size());
  // Compares bytes, so line ends and the end of the file count as well.
  EXPECT_EQ(ReadBytes(out), ReadFixture("hero.expected.json"));
}

TEST(VersionedFile, AFileThatDoesNotParseReportsItsSize) {
  ScratchDir dir;
  const std::string in = dir / "bad.json";
  // One closing brace is missing. The version stands complete in the text, yet it isn't reported,
  // while the size still covers all the bytes.
  const std::string text = "{\"skeleton\":{\"spine\":\"3.8.99\"}";
  WriteBytes(in, text);
  const RollbackResult result = RollbackJsonFile(in, dir / "bad37.json");
  EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
  EXPECT_EQ(result.bytesRead, text.size());
  EXPECT_EQ(result.version, kNone);
}

TEST(VersionedFile, AMissingFileReadsNothing) {
  ScratchDir dir;
  const RollbackResult result = RollbackJsonFile(dir / "none.json", dir / "none37.json");
  EXPECT_EQ(result.outcome, RollbackOutcome::InputMissing);
  EXPECT_EQ(result.bytesRead, 0u);
  // Neither an output nor a temporary file may appear when there is no input.
  EXPECT_TRUE(dir.Entries().empty());
}

}  // namespace
}  // namespace morvane
