// Binary skeletons through the file driver: each route of a .skel input and
// of a .skel output, the mark that tells our binary outputs from an
// editor's, and what a bad file leaves on disk.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "binary/binary_io.h"
#include "binary/skel.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "morvane/rollback.h"
#include "rollback_internal.h"
#include "rollback_limits.h"
#include "test_support.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;

std::span<const std::uint8_t> Span(const std::string& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

std::string Fixture(const char* name) { return ReadBytes(std::string(MORVANE_FIXTURES) + name); }

std::string SkelOf(const std::string& json, binary::Form form) {
  const TJSONDocumentPtr doc = ParseJSONValue(json);
  return binary::WriteSkel(*AsObject(doc->Root()), form);
}

// The JSON text of a .skel's tree, compact.
std::string JsonOf(const std::string& skel) {
  return binary::ReadSkel(Span(skel))->Root()->ToJSON();
}

std::string Marked(std::string bytes) {
  binary::MarkAsOurs(bytes);
  return bytes;
}

// A small 4.2 skeleton, hand-written: a rotate key with a curve, a skins
// array.
const std::string k42 =
    R"({"skeleton":{"hash":"h42","spine":"4.2.22","x":0,"y":0,"width":4,"height":4},)"
    R"("bones":[{"name":"root"},{"name":"arm","parent":"root","length":5}],)"
    R"("slots":[{"name":"s","bone":"arm","attachment":"a"}],)"
    R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":2,"height":2}}}}],)"
    R"("animations":{"run":{"bones":{"arm":{"rotate":[{"value":10,"curve":[0.3,10,0.6,20]},)"
    R"({"time":1,"value":20}]}}}}})";

// A header alone in either layout, for versions no writer here writes.
std::string Header(bool hashBytes, std::string_view hash, std::string_view version) {
  binary::Output out;
  if (hashBytes) {
    for (const char c : hash) out.Byte(static_cast<std::uint8_t>(c));
  } else {
    out.String(hash);
  }
  out.String(version);
  return out.Take();
}

// Every route a .skel input or output takes. The output's bytes are
// checked against the JSON route's: the JSON file of the same tree rolled
// back as JSON, then written in the target's binary form and marked, as
// a .skel output must be; a JSON output against the JSON route's bytes.
struct RouteCase {
  const char* what;
  std::string json;                // the input's tree
  std::optional<binary::Form> in;  // the input's binary form; none: the JSON itself
  RollbackTarget target;
  std::optional<FileForm> outputForm;
  RollbackOutcome outcome;
  FileForm expectedForm;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.what; }

class SkelRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(SkelRoute, WritesWhatTheJsonRouteGivesInTheOutputsForm) {
  const RouteCase& c = GetParam();
  ScratchDir dir;
  const std::string input = c.in ? SkelOf(c.json, *c.in) : c.json;
  const fs::path in = dir / (c.in ? "hero.skel" : "hero.json");
  WriteBytes(in, input);
  RollbackOptions options;
  options.target = c.target;
  options.outputForm = c.outputForm;
  const fs::path out = dir / (c.expectedForm == FileForm::Skel ? "out.skel" : "out.json");
  const RollbackResult result = RollbackJsonFile(in.string(), out.string(), options);
  ASSERT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.inputForm, c.in ? FileForm::Skel : FileForm::Json);
  EXPECT_EQ(result.outputForm, c.expectedForm);
  EXPECT_EQ(result.bytesRead, input.size());
  if (c.outcome != RollbackOutcome::Written) {
    EXPECT_FALSE(fs::exists(out));
    return;
  }
  // The JSON route, from the same tree as JSON text (numbers as the .skel
  // holds them), with its output form only changing when the version is
  // the target's.
  const std::string asJson = c.in ? JsonOf(input) : c.json;
  RollbackOptions jsonOptions = options;
  jsonOptions.outputForm.reset();
  RollbackResult jsonResult;
  std::string expected = RollbackBytes(asJson, jsonResult, jsonOptions);
  if (expected.empty()) expected = ParseJSONValue(asJson)->Root()->ToJSON() + "\r\n";
  if (c.expectedForm == FileForm::Skel)
    expected =
        Marked(SkelOf(expected, *binary::FormOf({RowOf(c.target).major, RowOf(c.target).minor})));
  const std::string written = ReadBytes(out);
  EXPECT_EQ(written, expected);
  EXPECT_EQ(result.warnings, jsonResult.warnings);
  RollbackResult inMemory;
  EXPECT_EQ(RollbackFileToBytes(in.string(), inMemory, options), written);
  if (c.expectedForm == FileForm::Skel) {
    const binary::Header header = binary::ReadHeader(Span(written));
    EXPECT_EQ(header.version, (SpineVersion{RowOf(c.target).major, RowOf(c.target).minor}));
    EXPECT_TRUE(binary::HasOurMark(header));
    // Ours, so a rerun over it is no rollback.
    EXPECT_EQ(RollbackJsonFile(out.string(), dir / "again.skel", options).outcome,
              RollbackOutcome::AlreadyRolledBack);
  }
}

const std::string kPlain38 = Fixture("/binary/plain38.json");
const std::string kFull38 = Fixture("/binary/full38.json");
const std::string kPlain37 = Fixture("/binary/plain37.json");
const std::string kSkel42 = Fixture("/binary/skel42.json");
constexpr auto kSkel = FileForm::Skel;
constexpr auto kJson = FileForm::Json;
constexpr auto kWritten = RollbackOutcome::Written;
constexpr auto kOlder = RollbackOutcome::AlreadyOlderForm;
constexpr auto k37 = RollbackTarget::Spine37;
constexpr auto k38 = RollbackTarget::Spine38;
constexpr auto k36 = RollbackTarget::Spine36;
constexpr auto k35 = RollbackTarget::Spine35;
constexpr auto kForm37 = binary::Form::Spine37;
constexpr auto kForm38 = binary::Form::Spine38;
constexpr auto kForm42 = binary::Form::Spine42;

INSTANTIATE_TEST_SUITE_P(
    Routes, SkelRoute,
    ::testing::Values(
        RouteCase{"3.8 .skel to a 3.7 .skel", kPlain38, kForm38, k37, {}, kWritten, kSkel},
        RouteCase{"full 3.8 .skel to a 3.7 .skel", kFull38, kForm38, k37, {}, kWritten, kSkel},
        RouteCase{"3.8 .skel to 3.7 JSON", kFull38, kForm38, k37, kJson, kWritten, kJson},
        RouteCase{"3.8 .skel to 3.6: JSON", kFull38, kForm38, k36, {}, kWritten, kJson},
        RouteCase{"3.8 .skel to 3.5: JSON", kFull38, kForm38, k35, {}, kWritten, kJson},
        RouteCase{"3.7 .skel to 3.6: JSON", kPlain37, kForm37, k36, {}, kWritten, kJson},
        RouteCase{"3.7 .skel for 3.7: skipped", kPlain37, kForm37, k37, {}, kOlder, kSkel},
        RouteCase{"3.7 .skel for 3.8: skipped", kPlain37, kForm37, k38, {}, kOlder, kSkel},
        RouteCase{"3.8 .skel for 3.8: skipped", kPlain38, kForm38, k38, {}, kOlder, kSkel},
        RouteCase{"3.8 .skel to 3.8 JSON: converted", kFull38, kForm38, k38, kJson, kWritten,
                  kJson},
        RouteCase{"3.7 .skel to 3.7 JSON: converted", kPlain37, kForm37, k37, kJson, kWritten,
                  kJson},
        RouteCase{"3.7 .skel to 3.8 JSON: older, skipped", kPlain37, kForm37, k38, kJson, kOlder,
                  kJson},
        RouteCase{"3.8 JSON to a 3.7 .skel", kFull38, {}, k37, kSkel, kWritten, kSkel},
        RouteCase{"3.8 JSON to a 3.8 .skel: converted", kFull38, {}, k38, kSkel, kWritten, kSkel},
        RouteCase{"3.7 JSON to a 3.7 .skel: converted", kPlain37, {}, k37, kSkel, kWritten, kSkel},
        RouteCase{"4.2 .skel to a 3.8 .skel", kSkel42, kForm42, k38, {}, kWritten, kSkel},
        RouteCase{"4.2 .skel to a 3.7 .skel", kSkel42, kForm42, k37, {}, kWritten, kSkel},
        RouteCase{"4.2 .skel to 3.7 JSON", kSkel42, kForm42, k37, kJson, kWritten, kJson},
        RouteCase{"4.2 .skel to 3.8 JSON", kSkel42, kForm42, k38, kJson, kWritten, kJson},
        RouteCase{"4.2 .skel to 3.5: JSON", kSkel42, kForm42, k35, {}, kWritten, kJson},
        RouteCase{"4.2 JSON to a 3.8 .skel", kSkel42, {}, k38, kSkel, kWritten, kSkel},
        RouteCase{"small 4.2 JSON to a 3.8 .skel", k42, {}, k38, kSkel, kWritten, kSkel},
        RouteCase{"4.2 JSON to a 3.7 .skel", k42, {}, k37, kSkel, kWritten, kSkel}));

// A .skel of a version no binary form here reads, and a target with no
// binary form asked for one.
TEST(RollbackSkelFile, RefusesVersionsWithNoBinaryFormHere) {
  struct Case {
    const char* what;
    std::string bytes;
    RollbackTarget target;
  };
  const Case cases[] = {
      {"4.3", Header(true, "abcdefgh", "4.3.01"), k38},
      {"4.3 for 3.7", Header(true, "abcdefgh", "4.3.01"), k37},
      {"3.6", Header(false, "h", "3.6.53"), k36},
      {"3.5", Header(false, "h", "3.5.51"), k37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(dir / "hero.skel", c.bytes);
    RollbackOptions options;
    options.target = c.target;
    const RollbackResult result = RollbackJsonFile(dir / "hero.skel", dir / "out.skel", options);
    EXPECT_EQ(result.outcome, RollbackOutcome::UnsupportedVersion);
    EXPECT_FALSE(fs::exists(dir / "out.skel"));
  }
  ScratchDir dir;
  WriteBytes(dir / "hero.json", kPlain38);
  for (const RollbackTarget target : {k36, k35}) {
    RollbackOptions options;
    options.target = target;
    options.outputForm = kSkel;
    EXPECT_THROW(RollbackJsonFile(dir / "hero.json", dir / "out.skel", options),
                 std::invalid_argument);
  }
  EXPECT_FALSE(fs::exists(dir / "out.skel"));
}

// The mark: "morvane:" before a 3.x hash, "Morvane" and 0x01 in the 4.x
// hash bytes; the rest of the file as it was, so the runtimes read it as
// before.
TEST(BinaryMark, StandsInTheHashAlone) {
  const std::string skel = SkelOf(kPlain38, kForm38);
  const std::string marked = Marked(skel);
  const binary::Header header = binary::ReadHeader(Span(marked));
  EXPECT_EQ(header.hash, "morvane:pl41n");
  EXPECT_TRUE(binary::HasOurMark(header));
  EXPECT_FALSE(binary::HasOurMark(binary::ReadHeader(Span(skel))));
  // Marked twice reads the same but for the hash it carries.
  TJSONDocumentPtr a = binary::ReadSkel(Span(marked));
  TJSONDocumentPtr b = binary::ReadSkel(Span(skel));
  AsObject(AsObject(a->Root())->GetValue("skeleton"))->RemovePair("hash");
  AsObject(AsObject(b->Root())->GetValue("skeleton"))->RemovePair("hash");
  EXPECT_EQ(a->Root()->ToJSON(), b->Root()->ToJSON());

  // A tree without a hash writes the null string: the mark alone.
  std::string noHash = Header(false, "", "3.8.99");
  noHash[0] = 0;  // the null string
  binary::MarkAsOurs(noHash);
  EXPECT_EQ(binary::ReadHeader(Span(noHash)).hash, "morvane:");

  std::string four = SkelOf(kSkel42, kForm42);
  EXPECT_FALSE(binary::HasOurMark(binary::ReadHeader(Span(four))));
  const std::string unmarked = four;
  binary::MarkAsOurs(four);
  // Only the hash's 8 bytes change.
  EXPECT_EQ(four.substr(8), unmarked.substr(8));
  const binary::Header fourHeader = binary::ReadHeader(Span(four));
  EXPECT_EQ(fourHeader.hash, std::string("Morvane\x01", 8));
  EXPECT_EQ(fourHeader.versionText, binary::ReadHeader(Span(unmarked)).versionText);
  EXPECT_TRUE(binary::HasOurMark(fourHeader));
  // Editor hashes that come close are not ours.
  EXPECT_FALSE(binary::HasOurMark(binary::ReadHeader(Span(Header(true, "Morvane\x02", "4.2.22")))));
  EXPECT_FALSE(binary::HasOurMark(binary::ReadHeader(Span(Header(false, "morvane", "3.8.99")))));
}

// What stands at a .skel output: ours only with the mark; an editor's
// export, a JSON text so named or a file too short for a header is not.
TEST(RollbackSkelFile, ReplacesOnlyABinaryOutputOfOurs) {
  ScratchDir dir;
  WriteBytes(dir / "hero.skel", SkelOf(kPlain38, kForm38));
  const std::string editor37 = SkelOf(kPlain37, kForm37);
  struct Case {
    const char* what;
    std::string standing;
    ExistingFile existing;
  };
  const Case cases[] = {
      {"an editor's export", editor37, ExistingFile::Other},
      {"JSON named .skel", kPlain37, ExistingFile::Other},
      {"too short for a header", std::string("\x05", 1), ExistingFile::Other},
      {"our own output", Marked(SkelOf(Fixture("/binary/full37.json"), kForm37)),
       ExistingFile::RollbackOutput},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(dir / "hero37.skel", c.standing);
    EXPECT_EQ(ExamineExisting(dir / "hero37.skel"), c.existing);
    const RollbackResult result = RollbackJsonFile(dir / "hero.skel", dir / "hero37.skel");
    if (c.existing == ExistingFile::Other) {
      EXPECT_EQ(result.outcome, RollbackOutcome::OutputExists);
      EXPECT_EQ(ReadBytes(dir / "hero37.skel"), c.standing);
    } else {
      EXPECT_EQ(result.outcome, RollbackOutcome::Written);
      EXPECT_NE(ReadBytes(dir / "hero37.skel"), c.standing);
    }
  }
  EXPECT_EQ(ExamineExisting(dir / "none.skel"), ExistingFile::None);
  RollbackOptions replace;
  replace.replaceAnyOutput = true;
  WriteBytes(dir / "hero37.skel", editor37);
  EXPECT_TRUE(RollbackJsonFile(dir / "hero.skel", dir / "hero37.skel", replace).Written());
}

// Our 3.8 .skel (from a 4.x file) is ours for the 3.8 target, but an input
// like any other for 3.7, as our 3.8 JSON is.
TEST(RollbackSkelFile, OurThreeEightOutputIsAnInputForThreeSeven) {
  ScratchDir dir;
  WriteBytes(dir / "hero38.skel", Marked(SkelOf(kPlain38, kForm38)));
  RollbackOptions to38;
  to38.target = k38;
  EXPECT_EQ(RollbackJsonFile(dir / "hero38.skel", dir / "a.skel", to38).outcome,
            RollbackOutcome::AlreadyRolledBack);
  EXPECT_EQ(RollbackJsonFile(dir / "hero38.skel", dir / "b.skel").outcome,
            RollbackOutcome::Written);
}

// A bad .skel: the error names the byte, and nothing is written; an
// output already there stays as it was.
TEST(RollbackSkelFile, BadBytesRaiseWithTheirOffsetAndWriteNothing) {
  const std::string skel = SkelOf(kFull38, kForm38);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", skel.substr(0, skel.size() / 2)},
      {"bytes after the end", skel + "x"},
      {"no header", "not a skeleton"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(dir / "hero.skel", c.bytes);
    WriteBytes(dir / "kept37.skel", "kept");
    for (const char* output : {"hero37.skel", "kept37.skel"}) {
      try {
        RollbackJsonFile(dir / "hero.skel", dir / output);
        ADD_FAILURE() << "no error";
      } catch (const EBinaryError& error) {
        EXPECT_LE(error.Offset(), c.bytes.size());
        EXPECT_NE(std::string(error.what()).find(std::to_string(error.Offset())), std::string::npos)
            << error.what();
      }
    }
    EXPECT_FALSE(fs::exists(dir / "hero37.skel"));
    EXPECT_EQ(ReadBytes(dir / "kept37.skel"), "kept");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.skel", "kept37.skel"}));
  }
}

// A few bytes may ask for an output of any size: a sequence gives each of
// its frames an attachment of its own, with the region's path, so a 30,000
// character path in 2,500 frames is 75 MB from a 30 KB file. Refused in
// either output form, as a JSON file's is, and nothing is written.
TEST(RollbackSkelFile, AnOutputPastItsLimitIsRefusedInEitherForm) {
  const std::string json =
      R"({"skeleton":{"hash":"h42","spine":"4.2.22"},"bones":[{"name":"root"}],)"
      R"("slots":[{"name":"s","bone":"root"}],"skins":[{"name":"default","attachments":)"
      R"({"s":{"a":{"path":")" +
      std::string(30000, 'p') + R"(","width":1,"height":1,"sequence":{"count":2500}}}}}]})";
  const std::string skel = SkelOf(json, binary::Form::Spine42);
  for (const RollbackTarget target : {k37, k38}) {
    for (const FileForm form : {kSkel, kJson}) {
      SCOPED_TRACE(std::string(OutputSuffix(target)) + (form == kSkel ? " skel" : " json"));
      ScratchDir dir;
      WriteBytes(dir / "hero.skel", skel);
      RollbackOptions options;
      options.target = target;
      options.outputForm = form;
      const testing::Raised raised =
          testing::RaisedBy([&] { RollbackJsonFile(dir / "hero.skel", dir / "out", options); });
      const std::string limit = limits::OutputTooLarge(limits::MostOutputBytes(skel.size()));
      EXPECT_EQ(raised, (testing::Raised{"ELimitError", limit}));
      EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.skel"}));
    }
  }
}

// --relabel states the target's last editor in a JSON output of a .skel
// as in one of a JSON file; the 3.7 binary form states 3.7 either way.
TEST(RollbackSkelFile, RelabelStatesTheTargetsEditor) {
  ScratchDir dir;
  WriteBytes(dir / "hero.skel.bytes", SkelOf(kPlain38, kForm38));
  RollbackOptions options;
  options.relabel = true;
  options.target = k36;
  RollbackResult result;
  const std::string json = RollbackFileToBytes(dir / "hero.skel.bytes", result, options);
  EXPECT_EQ(result.outputForm, kJson);
  EXPECT_NE(json.find(R"("spine":"3.6.53")"), std::string::npos) << json;
  options.target = k37;
  const std::string skel = RollbackFileToBytes(dir / "hero.skel.bytes", result, options);
  EXPECT_EQ(result.outputForm, kSkel);
  EXPECT_EQ(binary::ReadHeader(Span(skel)).versionText, "3.7.94");
}

}  // namespace
}  // namespace morvane
