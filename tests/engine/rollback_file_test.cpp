// The whole rollback of a file: bytes in, bytes out, and what is left on
// disk when it fails.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files/skeleton_files.h"
#include "morvane/errors.h"
#include "morvane/output_name.h"
#include "morvane/rollback.h"
#include "morvane/skeleton_text.h"
#include "rollback_internal.h"
#include "stages/to37/to37.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ReadFixture;
using testing::ScratchDir;
using testing::WriteBytes;

// The same message is expected for a UTF-16 mark, a legacy code page and malformed UTF-8, from
// bytes in memory and from a file alike.
constexpr const char* kEncodingMessage =
    "No mapping for the Unicode character exists in the target multi-byte code page";

TEST(RollbackBytes, GivesCompactAsciiAndOneCrLf) {
  // A raw line break inside a string, LF or CR, comes out as the escapes \r\n, while one already
  // escaped as \n stays \n. Up to two byte-order marks are skipped, and a NUL ends the text, so
  // the garbage after it is never parsed.
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "{}\r\n"},
      {"{}\r\n", "{}\r\n"},
      {"\xEF\xBB\xBF{ }\n", "{}\r\n"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "{}\r\n"},
      {"{\n  \"a\": [ 1,\n 2 ]\n}\n", "{\"a\":[1,2]}\r\n"},
      {"{\r  \"a\": [ 1,\r 2 ]\r}\r", "{\"a\":[1,2]}\r\n"},
      {"{\r\n  \"a\": [ 1,\r\n 2 ]\r\n}", "{\"a\":[1,2]}\r\n"},
      {"{\"s\":\"line\nbreak\"}", "{\"s\":\"line\\r\\nbreak\"}\r\n"},
      {"{\"s\":\"line\rbreak\"}", "{\"s\":\"line\\r\\nbreak\"}\r\n"},
      {"{\"s\":\"x\\ny\"}", "{\"s\":\"x\\ny\"}\r\n"},
      {"{\"a\":1}\0{garbage"s, "{\"a\":1}\r\n"},
      {"{\"\xE5\x90\x8D\":\"\xF0\x9F\x98\x80/\"}", "{\"\\u540D\":\"\\uD83D\\uDE00\\/\"}\r\n"},
      {"{\"skins\":[{\"name\":\"\xE7\xBA\xA2\",\"attachments\":{}}]}",
       "{\"skins\":{\"\\u7EA2\":{}}}\r\n"},
      {"{\"n\":[1.50,-0,1E5,-e5]}", "{\"n\":[1.50,-0,1E5,-e5]}\r\n"},
  };
  for (const auto& [bytes, output] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    RollbackResult result;
    EXPECT_EQ(RollbackBytes(bytes, result), output);
    EXPECT_EQ(result.outcome, RollbackOutcome::Written);
    EXPECT_FALSE(result.parseError);
  }
}

// A text that does not parse is reported through the result and not by an exception: the output is
// empty, the outcome is NotParsed and parseError is set. A root that is a number, string or
// literal counts as not parsed too.
TEST(RollbackBytes, TextThatDoesNotParseGivesNothing) {
  // A NUL ends the text here as well: "{\0}\0" is read as a lone "{", and the string cut by one is
  // left unclosed. Two marks are skipped, so it takes a third to make the parse fail.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"mark only", "\xEF\xBB\xBF"},
      {"blanks", "  \r\n\t"},
      {"root number", "5"},
      {"root string", "\"s\""},
      {"root literal", "null"},
      {"unclosed", "{"},
      {"trailing comma", "{\"a\":1,}"},
      {"two roots", "{}\n{}"},
      {"third mark", "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF{}"},
      {"UTF-16 without mark", "{\0}\0"s},
      {"cut inside a string", "{\"a\":\"\0\"}"s},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    RollbackResult result;
    EXPECT_EQ(RollbackBytes(bytes, result), "");
    EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
    EXPECT_TRUE(result.parseError);
  }
}

// These inputs raise instead of giving NotParsed. A root array does parse, and fails later when it
// is taken for an object; bytes that are not UTF-8 fail in decoding; the last two fail while skins
// and curves are converted.
TEST(RollbackBytes, RaisesForBadBytesAndRootKinds) {
  struct Case {
    const char* what;
    std::string bytes;
    testing::Raised raised;
  };
  const Case cases[] = {
      {"root array", "[]", {"EInvalidCast", "Invalid class typecast"}},
      {"root array with a skin", "[{\"skins\":[]}]\n", {"EInvalidCast", "Invalid class typecast"}},
      {"UTF-16 mark", "\xFF\xFE{\0}\0"s, {"EEncodingError", kEncodingMessage}},
      {"legacy code page", "{\"\xD6\xD0\":1}", {"EEncodingError", kEncodingMessage}},
      {"skin without name",
       "{\"skins\":[{\"attachments\":{}}]}",
       {"EJSONException", "Value 'name' not found"}},
      {"bad control point",
       "{\"animations\":{\"a\":{\"t\":[{\"curve\":0,\"c2\":\"x\"}]}}}",
       {"EConvertError", "'x' is not a valid floating point value"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The kind and message are compared as text, so a change in the wording of an error breaks
    // this test as surely as a change of its type.
    const testing::Raised raised = testing::RaisedBy([&] { RollbackBytes(c.bytes); });
    EXPECT_EQ(raised.kind, c.raised.kind);
    EXPECT_EQ(raised.message, c.raised.message);
  }
}

// One string holds the control and ASCII characters from 1 to 0x7F and the edges of the longer
// UTF-8 forms. Zero is left out because it would end the text.
TEST(RollbackBytes, OutputIsPrintableAsciiOnOneLine) {
  std::string bytes = "{\"all\":\"";
  for (int c = 1; c < 0x80; ++c) {
    // A quote or backslash would need escaping to keep the input valid, and line breaks have a
    // conversion of their own, so all four are left out.
    if (c != '"' && c != '\\' && c != '\n' && c != '\r') bytes += static_cast<char>(c);
  }
  // These are the first and last code points of two, three and four UTF-8 bytes: U+0080, U+07FF,
  // U+0800, U+FFFF, U+10000 and U+10FFFF. The last two need surrogate pairs, D800 DC00 and DBFF
  // DFFF.
  bytes += "\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"}";
  const std::string output = RollbackBytes(bytes);
  ASSERT_GE(output.size(), 2u);
  EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
  // The bound leaves out the closing CR LF, which is outside the printable range.
  for (std::size_t i = 0; i + 2 < output.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(output[i]);
    // 0x7F is allowed since the writer passes DEL through unescaped.
    EXPECT_TRUE(c >= 0x20 && c <= 0x7F) << "byte " << i << " is " << int(c);
  }
  EXPECT_NE(output.find(R"(\u0001\u0002)"), std::string::npos);
  EXPECT_NE(output.find(R"(\t\u000B\f\u000E)"), std::string::npos);
  EXPECT_NE(output.find(R"(\u0080\u07FF\u0800\uFFFF\uD800\uDC00\uDBFF\uDFFF)"), std::string::npos);
}

// An input fixture and the file its rollback must match byte for byte.
struct FixtureCase {
  const char* input;
  const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the input's name in failures,
// instead of the raw bytes of the two pointers.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.input; }

class FixtureRollback : public ::testing::TestWithParam<FixtureCase> {};

TEST_P(FixtureRollback, BytesMatchTheExpectedFile) {
  const std::string expected = ReadFixture(GetParam().expected);
  EXPECT_EQ(RollbackBytes(ReadFixture(GetParam().input)), expected);
}

// The same bytes must come out by way of the disk. The folder holds just the output afterwards, so
// no temporary file may be left in it.
TEST_P(FixtureRollback, FileRollbackWritesTheExpectedFile) {
  ScratchDir dir;
  const std::string output = dir / "out.json";
  const RollbackResult result = RollbackJsonFile(testing::FixturePath(GetParam().input), output);
  EXPECT_TRUE(result.Written());
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  EXPECT_EQ(ReadBytes(output), ReadFixture(GetParam().expected));
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.json"});
}

// An output is a fixed point of the conversion in memory. RollbackBytes does convert it again,
// whereas RollbackJsonFile stops at such an input with AlreadyRolledBack.
TEST_P(FixtureRollback, RollingTheOutputBackAgainChangesNothing) {
  const std::string expected = ReadFixture(GetParam().expected);
  EXPECT_EQ(RollbackBytes(expected), expected);
}

// The input is first brought to LF, then spelt with CR and with CR LF, so that the three texts
// differ in their line ends alone. Each must give the same bytes, and so must the CR LF text
// behind a byte-order mark.
TEST_P(FixtureRollback, SameResultWithOtherLineEndsAndAMark) {
  const std::string input = ReadFixture(GetParam().input);
  std::string lf;
  for (std::size_t i = 0; i < input.size(); ++i) {
    // A CR is dropped only when an LF follows; a lone CR is kept as it is.
    if (input[i] == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    lf += input[i];
  }
  std::string cr = lf, crlf;
  for (char& c : cr) c = c == '\n' ? '\r' : c;
  for (char c : lf) {
    if (c == '\n') {
      crlf += "\r\n";
    } else {
      crlf += c;
    }
  }
  const std::string expected = ReadFixture(GetParam().expected);
  EXPECT_EQ(RollbackBytes(lf), expected);
  EXPECT_EQ(RollbackBytes(cr), expected);
  EXPECT_EQ(RollbackBytes(crlf), expected);
  EXPECT_EQ(RollbackBytes("\xEF\xBB\xBF" + crlf), expected);
}

// Each of the four tests above runs once for each fixture here.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, FixtureRollback,
    ::testing::Values(FixtureCase{"hero.json", "hero.expected.json"},
                      // States 3.8, with skins and curves already in
                      // the older form: passed through.
                      FixtureCase{"olderform38.json", "olderform38.expected.json"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so the name is cut at its first
      // dot: "hero.json" becomes "hero".
      return std::string(info.param.input).substr(0, std::string(info.param.input).find('.'));
    });

TEST(RollbackJsonFile, WritesBesideTheInput) {
  ScratchDir dir;
  const std::string input = dir / "hero.json";
  WriteBytes(input, "\xEF\xBB\xBF{\r\n  \"skins\": [ { \"name\": \"a\" } ]\r\n}\r\n");
  // The optional can be dereferenced unchecked because the input ends in ".json", which is what
  // RollbackOutputPath asks for.
  const std::string output = *RollbackOutputPath(input);
  const RollbackResult result = RollbackJsonFile(input, output);
  EXPECT_EQ(result.outcome, RollbackOutcome::Written);
  // A skin without "attachments" still gets its member in the skins object, with an empty object
  // as its value.
  EXPECT_EQ(ReadBytes(output), "{\"skins\":{\"a\":{}}}\r\n");
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.json", "hero37.json"}));
}

// An existing output is replaced when a rollback wrote it; any other file
// stands until the caller says it may go.
TEST(RollbackJsonFile, ReplacesOnlyAnOutputARollbackWrote) {
  struct Case {
    const char* name;
    std::string existing;
    bool replaced;  // without consent
  };
  // What decides is the content of the existing file: it must be spelt just as the writer would
  // spell it. One tab, blank, lower-case hex digit or bare LF is enough to make the file foreign,
  // because a rollback could not have written it.
  const Case cases[] = {
      {"an earlier rollback's output", "{\"a\":2,\"skins\":{\"s\":{}}}\r\n", true},
      {"a rollback output with escapes", "{\"n\":\"\\u4E2D\\r\\n\"}\r\n", true},
      {"DEL, which the writer keeps", "{\"n\":\"\x7F\"}\r\n", true},
      {"a tab, which the writer escapes", "{\"n\":\"\t\"}\r\n", false},
      {"escapes in another letter case", "{\"n\":\"\\u4e2d\"}\r\n", false},
      {"bytes of no JSON", std::string(1000, 'x'), false},
      {"a pretty-printed export", "{\r\n  \"a\": 2\r\n}\r\n", false},
      {"compact, but ended by LF", "{\"a\":2}\n", false},
      {"compact, but with a byte-order mark", "\xEF\xBB\xBF{\"a\":2}\r\n", false},
      {"compact, but not ASCII", "{\"n\":\"\xE4\xB8\xAD\"}\r\n", false},
      {"compact, but a skins array", "{\"skins\":[{\"name\":\"s\"}]}\r\n", false},
      {"compact, but with a blank", "{\"a\": 2}\r\n", false},
      {"an array", "[1]\r\n", false},
      {"an empty file", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string input = dir / "in.json";
    const std::string output = dir / "out.json";
    WriteBytes(input, "{\"a\":1}");
    WriteBytes(output, c.existing);
    // Without consent a foreign file gives OutputExists as an outcome, not an exception, and its
    // bytes stay.
    const RollbackResult kept = RollbackJsonFile(input, output);
    EXPECT_EQ(kept.outcome, c.replaced ? RollbackOutcome::Written : RollbackOutcome::OutputExists);
    EXPECT_EQ(ReadBytes(output), c.replaced ? "{\"a\":1}\r\n" : c.existing);
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.json", "out.json"}));

    // The first run may have replaced the file, so its content is put back before the run with
    // consent.
    WriteBytes(output, c.existing);
    RollbackOptions consent;
    consent.replaceAnyOutput = true;
    EXPECT_TRUE(RollbackJsonFile(input, output, consent).Written());
    EXPECT_EQ(ReadBytes(output), "{\"a\":1}\r\n");
  }
}

// The writer's spelling decides, character by character.
TEST(IsRollbackOutput, OnlyTheWritersOwnSpelling) {
  // The object counts as the first level, so deep(3) is {"a":[[]]} and deep(512) holds 511 nested
  // arrays.
  const auto deep = [](std::size_t depth) {
    return "{\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}\r\n";
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool ours;
  };
  // Duplicate members are judged by the first one: a first "skins" that is an object passes
  // whatever the second is. The same goes for "skeleton" and for "spine", where a first value of
  // another kind ends the search, so a later "4.2" does not count.
  const Case cases[] = {
      {"an empty object", "{}\r\n", true},
      {"every kind of value", "{\"a\":[1,-0.5e+3,true,false,null,\"s\",{},[]]}\r\n", true},
      {"a number as 3.x tools write it", "{\"a\":-e5}\r\n", true},
      {"a number with a leading zero", "{\"a\":01}\r\n", false},
      {"a slash as it is", "{\"a\":\"./images\"}\r\n", false},
      {"a slash escaped", "{\"a\":\".\\/images\"}\r\n", true},
      {"a letter escaped", "{\"a\":\"\\u0041\"}\r\n", false},
      {"a tab by its number", "{\"a\":\"\\u0009\"}\r\n", false},
      {"a control with no short escape", "{\"a\":\"\\u001F\\u0000\"}\r\n", true},
      {"a surrogate pair", "{\"a\":\"\\uD83D\\uDE00\"}\r\n", true},
      {"lower-case digits", "{\"a\":\"\\u00e9\"}\r\n", false},
      {"a skins object after the first", "{\"skins\":{},\"skins\":[]}\r\n", true},
      {"a skins array first", "{\"skins\":[],\"skins\":{}}\r\n", false},
      {"skins in an animation", "{\"animations\":{\"skins\":[]}}\r\n", true},
      {"a skins string", "{\"skins\":\"x\"}\r\n", false},
      {"512 deep", deep(512), true},
      {"513 deep, the level a rollback may add to an input", deep(513), true},
      {"514 deep", deep(514), false},
      // Our outputs state a 3.x version: one that states 4.0 or later, as
      // its first "skeleton" object's first "spine" string, is no output.
      {"stating 3.8", "{\"skeleton\":{\"spine\":\"3.8.99\"}}\r\n", true},
      {"stating 4.2", "{\"skeleton\":{\"hash\":\"h\",\"spine\":\"4.2.22\"}}\r\n", false},
      {"stating 4.0 beta", "{\"skeleton\":{\"spine\":\"4.0-beta\"}}\r\n", false},
      {"stating 10.1", "{\"skeleton\":{\"spine\":\"10.1\"}}\r\n", false},
      {"a second spine", "{\"skeleton\":{\"spine\":\"3.8\",\"spine\":\"4.2\"}}\r\n", true},
      {"a spine that is no string", "{\"skeleton\":{\"spine\":4.2,\"spine\":\"4.2\"}}\r\n", true},
      {"a second skeleton", "{\"skeleton\":{},\"skeleton\":{\"spine\":\"4.2\"}}\r\n", true},
      {"a skeleton that is no object", "{\"skeleton\":[{\"spine\":\"4.2\"}]}\r\n", true},
      {"a spine deeper down", "{\"skeleton\":{\"x\":{\"spine\":\"4.2\"}}}\r\n", true},
      {"a longer name", "{\"skeletons\":{\"spine\":\"4.2\"}}\r\n", true},
      {"4.2 after an escape", "{\"skeleton\":{\"spine\":\"\\/4.2\"}}\r\n", true},
      {"an escape after 4.2", "{\"skeleton\":{\"spine\":\"4.2.\\/\"}}\r\n", false},
      {"4.2 as no version", "{\"skeleton\":{\"spine\":\"4.2x\"}}\r\n", true},
      {"a long version", "{\"skeleton\":{\"spine\":\"4.2" + std::string(40, '.') + "\"}}\r\n",
       false},
      {"text after the object", "{}{}\r\n", false},
      {"two line ends", "{}\r\n\r\n", false},
      {"no line end", "{}", false},
      {"cut short", "{\"a\":[1,2\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(IsRollbackOutput(c.bytes), c.ours);
    // The 3.8 form differs in its skins only.
    if (c.bytes.find("skins") == std::string::npos) {
      // The guard is a plain search for the word, so a case with "skins" inside an animation is
      // passed over for 3.8 as well.
      EXPECT_EQ(IsRollbackOutput(c.bytes, RollbackTarget::Spine38), c.ours);
    }
  }
}

// A file is walked a buffer at a time: strings, escapes and numbers that
// stand across the buffers' edges are read whole.
TEST(ExamineExisting, LargeFilesAreWalkedAcrossBufferEdges) {
  // The numbers take about 349 KB and the string 30000 times 12 bytes, 360 KB. Tokens of changing
  // length, with escapes among them, make it likely that buffer edges fall inside tokens of
  // several kinds.
  std::string line = "{\"skins\":{},\"n\":[";
  for (int i = 0; i < 40000; ++i) line += std::to_string(i) + ".25,";
  line += "0],\"s\":\"";
  for (int i = 0; i < 30000; ++i) line += "ab\\u4E2D\\/\\n";
  line += "\"}";
  const std::string ours = line + "\r\n";
  // The text is checked in memory first, so that a failure below points at the walk through the
  // file and not at the text.
  ASSERT_TRUE(IsRollbackOutput(ours));
  ScratchDir dir;
  const std::string path = dir / "big37.json";
  WriteBytes(path, ours);
  EXPECT_EQ(ExamineExisting(path), ExistingFile::RollbackOutput);
  // One lower-case digit far into the file is enough.
  std::string changed = ours;
  // rfind gives the last "4E2D" and the next character is its "E". The file keeps its length and
  // stays valid JSON; just the spelling of one escape is no longer the writer's.
  changed[changed.rfind("4E2D") + 1] = 'e';
  WriteBytes(path, changed);
  EXPECT_EQ(ExamineExisting(path), ExistingFile::Other);
  // A single byte after the closing line end makes the file foreign, so the walk must go on to the
  // true end of the file.
  WriteBytes(path, ours + "x");
  EXPECT_EQ(ExamineExisting(path), ExistingFile::Other);
  EXPECT_EQ(ExamineExisting(dir / "missing.json"), ExistingFile::None);
  // A folder counts as no existing file, the same answer as for a missing path.
  fs::create_directory(dir / "folder.json");
  EXPECT_EQ(ExamineExisting(dir / "folder.json"), ExistingFile::None);
}

// A real export named like an output, card137.json beside card1.json, is
// not written over: the data loss this rule is for.
TEST(RollbackJsonFile, KeepsARealExportNamedLikeTheOutput) {
  ScratchDir dir;
  const std::string export137 = ReadBytes(std::string(MORVANE_FIXTURES) + "/lvl137.json");
  WriteBytes(dir / "lvl1.json", ReadBytes(std::string(MORVANE_FIXTURES) + "/hero.json"));
  WriteBytes(dir / "lvl137.json", export137);
  // No options are given, so there is no consent, and the export's own form has to protect it.
  const RollbackResult result = RollbackJsonFile(dir / "lvl1.json", dir / "lvl137.json");
  EXPECT_EQ(result.outcome, RollbackOutcome::OutputExists);
  EXPECT_EQ(ReadBytes(dir / "lvl137.json"), export137);
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"lvl1.json", "lvl137.json"}));
}

// Our own output given as an input is not rolled back again, and a rerun
// over the same input replaces the output it wrote before.
TEST(RollbackJsonFile, OurOwnOutputIsNotRolledBackAgain) {
  ScratchDir dir;
  WriteBytes(dir / "hero.json", ReadBytes(std::string(MORVANE_FIXTURES) + "/hero.json"));
  ASSERT_TRUE(RollbackJsonFile(dir / "hero.json", dir / "hero37.json").Written());
  const std::string output = ReadBytes(dir / "hero37.json");
  EXPECT_TRUE(IsRollbackOutput(output));

  // The refusal looks at the input's content; its name and the output's play no part. bytesRead is
  // the full size, and no output file appears.
  const RollbackResult again = RollbackJsonFile(dir / "hero37.json", dir / "hero3737.json");
  EXPECT_EQ(again.outcome, RollbackOutcome::AlreadyRolledBack);
  EXPECT_EQ(again.bytesRead, output.size());
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.json", "hero37.json"}));

  // The second run finds its own earlier output, replaces it without consent and gives the same
  // bytes.
  EXPECT_TRUE(RollbackJsonFile(dir / "hero.json", dir / "hero37.json").Written());
  EXPECT_EQ(ReadBytes(dir / "hero37.json"), output);
}

// A minified 4.x export (one line of ASCII, CR LF, no "/") has the form of
// our outputs, but states 4.x, which none of ours does: it is rolled back,
// and what it gives is ours.
TEST(RollbackJsonFile, AMinifiedFourXExportIsNoOutputOfOurs) {
  const std::string skeleton =
      R"({"skeleton":{"hash":"h","spine":"4.2.22","x":0,"y":0,"images":""},)"
      R"("bones":[{"name":"root"},{"name":"arm","parent":"root","length":5}],)"
      R"("slots":[{"name":"s","bone":"arm","attachment":"a"}],)";
  const std::string skins =
      R"("skins":[{"name":"default","attachments":{"s":{"a":{"width":2,"height":2}}}}],)";
  const std::string animations =
      R"("animations":{"run":{"bones":{"arm":{"rotate":[{"value":10,"curve":[0.3,10,0.6,20]},)"
      R"({"time":1,"value":20}]}}}}})";
  // "stated" is the version expected in the output's "spine" member.
  struct Case {
    const char* what;
    RollbackTarget target;
    bool relabel;
    std::string input;
    const char* stated;
  };
  // The 3.8 form keeps skins as an array, so that case can include them. For 3.7 and 3.6 an array
  // would already rule the text out as an output, so it is left away to let the version alone
  // decide. Without relabel the output states 3.8.99 even for these older targets; with it,
  // 3.7.94.
  const Case cases[] = {
      {"3.8, skins array", RollbackTarget::Spine38, false, skeleton + skins + animations, "3.8.99"},
      {"3.7, no skins", RollbackTarget::Spine37, false, skeleton + animations, "3.8.99"},
      {"3.7 relabelled, no skins", RollbackTarget::Spine37, true, skeleton + animations, "3.7.94"},
      {"3.6, no skins", RollbackTarget::Spine36, false, skeleton + animations, "3.8.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = c.input + "\r\n";
    std::string as38 = input;
    // Both versions are six characters long, and nothing but the version changes.
    as38.replace(as38.find("4.2.22"), 6, "3.8.99");
    // This is the control: the same bytes with a 3.x version do pass as an output, so the next
    // check can fail for no reason but the version.
    ASSERT_TRUE(IsRollbackOutput(as38, c.target)) << "the form of an output but for the version";
    EXPECT_FALSE(IsRollbackOutput(input, c.target));
    ScratchDir dir;
    WriteBytes(dir / "hero.json", input);
    RollbackOptions options;
    options.target = c.target;
    options.relabel = c.relabel;
    const RollbackResult result = RollbackJsonFile(dir / "hero.json", dir / "hero3x.json", options);
    ASSERT_EQ(result.outcome, RollbackOutcome::Written);
    // The result names the version the input stated, not the one written to the output.
    EXPECT_EQ(result.version, (SpineVersion{4, 2}));
    const std::string output = ReadBytes(dir / "hero3x.json");
    EXPECT_NE(output.find(std::string("\"spine\":\"") + c.stated + "\""), std::string::npos)
        << output;
    EXPECT_TRUE(IsRollbackOutput(output, c.target)) << output;
    // With the same options, the output given back as input is recognised for its target and
    // nothing more is written.
    EXPECT_EQ(RollbackJsonFile(dir / "hero3x.json", dir / "again.json", options).outcome,
              RollbackOutcome::AlreadyRolledBack);
  }
}

// A 3.8 key whose curve is an array of other than four numbers (which the
// 3.8 runtime reads, and the 3.7 C runtime crashes on) is refused with the
// key's path as the input names it, for every older target, however the
// text is read; nothing is written and an output already there stays.
TEST(RollbackJsonFile, ACurveTheOlderRuntimesCannotReadIsRefused) {
  // The rotate keys are acceptable, a number and an array of four. In "mix", key 1 has two numbers
  // and key 2 has one; the error must name the first of them, hence index 1.
  const std::string text =
      R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}],"skins":[{"name":"default"}],)"
      R"("animations":{"run":{"bones":{"root":{"rotate":[{"curve":0.5},{"time":1,"curve":[0.25,0,1,1]}]}},)"
      R"("path":{"p":{"mix":[{"time":0},{"time":1,"curve":[0.5,0.5]},{"time":2,"curve":[1]}]}}}}})";
  const std::string path = "animations/run/path/p/mix/1";
  for (const RollbackTarget target :
       {RollbackTarget::Spine37, RollbackTarget::Spine36, RollbackTarget::Spine35}) {
    SCOPED_TRACE(OutputSuffix(target));
    ScratchDir dir;
    WriteBytes(dir / "hero.json", text);
    // This file is not a rollback's output, so consent is given below. Otherwise the call could
    // end with OutputExists and the curve error would not be seen.
    WriteBytes(dir / "hero3x.json", "kept\r\n");
    RollbackOptions options;
    options.target = target;
    options.replaceAnyOutput = true;
    EXPECT_THROW_MSG(RollbackJsonFile(dir / "hero.json", dir / "hero3x.json", options), ECurveError,
                     messages::UnreadableCurve(path));
    EXPECT_EQ(ReadBytes(dir / "hero3x.json"), "kept\r\n");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"hero.json", "hero3x.json"}));
    // Read whole first, or by two threads from anywhere: the same key.
    for (const bool whileParsing : {true, false}) {
      // The split positions are the very start, a third and a half of the way in, and the start of
      // the "path" member that holds the bad keys. The reported path must not depend on which
      // thread reads them.
      for (std::size_t at :
           {std::size_t{0}, text.size() / 3, text.size() / 2, text.find("\"path\"")}) {
        SCOPED_TRACE(at);
        RollbackResult result;
        // The path is checked through the exception's own accessor, so the exception is caught
        // here and a call that returns counts as a failure.
        try {
          RollbackBytes(text, result, whileParsing, ReadSplit{0, at}, options);
          ADD_FAILURE() << "not refused";
        } catch (const ECurveError& e) {
          EXPECT_EQ(e.Path(), path);
        }
      }
    }
  }
  // The same key in the 3.7 form's four numbers is rolled back.
  const std::string four = [&] {
    std::string t = text;
    t.replace(t.find("[0.5,0.5]"), 9, "[0.5,0.5,1,1]");
    t.replace(t.find("[1]"), 3, "\"stepped\"");
    return t;
  }();
  EXPECT_NE(RollbackBytes(four).find(R"({"time":1,"curve":[0.5,0.5,1,1]})"), std::string::npos);
}

// The 4.x stage makes the curves it hands on itself: through 3.8 to the
// older targets, every curve array is four numbers, for one channel and
// for two whose curves differ.
TEST(RollbackJsonFile, TheFourXRouteMakesOnlyCurvesTheOlderRuntimesRead) {
  // A 4.x curve has four numbers for each channel: rotate and scalex have one channel, translate
  // has eight numbers for x and y. The two halves differ, so one 3.8 curve cannot stand for both.
  // A stepped key and a last key without a curve are there too.
  const std::string text =
      R"({"skeleton":{"spine":"4.2.22"},"bones":[{"name":"root"}],"animations":{"run":{"bones":{"root":{)"
      R"("rotate":[{"value":10,"curve":[0.3,10,0.6,20]},{"time":1,"value":20,"curve":"stepped"},{"time":2}],)"
      R"("translate":[{"x":1,"y":2,"curve":[0.1,1,0.2,5,0.3,2,0.9,1]},{"time":1,"x":3,"y":0}],)"
      R"("scalex":[{"value":1,"curve":[0.25,1,0.75,2]},{"time":1,"value":2}]}}}}})";
  for (const RollbackTarget target :
       {RollbackTarget::Spine37, RollbackTarget::Spine36, RollbackTarget::Spine35}) {
    SCOPED_TRACE(OutputSuffix(target));
    RollbackOptions options;
    options.target = target;
    RollbackResult result;
    const std::string out = RollbackBytes(text, result, options);
    ASSERT_EQ(result.outcome, RollbackOutcome::Written);
    // The closing CR LF is cut off so that just the JSON object is parsed.
    const TJSONDocumentPtr doc = ParseJSONValue(out.substr(0, out.size() - 2));
    ASSERT_TRUE(doc);
    const TJSONPair* animations = FindAnimationsMember(*AsObject(doc->Root()));
    ASSERT_NE(animations, nullptr);
    // An empty path means that no key has a curve array the older runtimes cannot read.
    EXPECT_EQ(UnreadableCurvePath(*animations), "") << out;
    // Without this the check above would also pass on an output that had lost its curve arrays
    // altogether.
    EXPECT_NE(out.find("\"curve\":["), std::string::npos) << out;
  }
}

TEST(RollbackJsonFile, ReadsThroughALink) {
  ScratchDir dir;
  WriteBytes(dir / "real.json", "{\"a\":1}");
  // The link leads to a regular file and is followed. A link whose target is missing is an
  // InputMissing case in the next test.
  fs::create_symlink(dir / "real.json", dir / "link.json");
  EXPECT_TRUE(RollbackJsonFile(dir / "link.json", dir / "out.json").Written());
  EXPECT_EQ(ReadBytes(dir / "out.json"), "{\"a\":1}\r\n");
}

TEST(RollbackJsonFile, InputThatIsNoFileWritesNothing) {
  ScratchDir dir;
  fs::create_directory(dir / "folder.json");
  // A plain open of a FIFO for reading waits until a writer comes, and none does here, so a
  // rollback that opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
  fs::create_symlink(dir / "gone.json", dir / "dangling.json");
  const std::string cases[] = {dir / "missing.json", dir / "folder.json", dir / "fifo.json",
                               dir / "dangling.json"};
  for (const auto& input : cases) {
    SCOPED_TRACE(input);
    const std::string fresh = dir / "fresh-out.json";
    const RollbackResult result = RollbackJsonFile(input, fresh);
    // A path that is no regular file is an outcome, not an exception. No case creates the fresh
    // output, so its name can be used again for the next one.
    EXPECT_EQ(result.outcome, RollbackOutcome::InputMissing);
    EXPECT_FALSE(result.Written());
    EXPECT_FALSE(fs::exists(fresh));
    // An output left by an earlier run stays, and does not count as written.
    const std::string stale = dir / "stale-out.json";
    WriteBytes(stale, "earlier");
    // The stale file is foreign and there is no consent, yet the outcome is InputMissing and not
    // OutputExists: the input's state is what gets reported.
    const RollbackResult again = RollbackJsonFile(input, stale);
    EXPECT_EQ(again.outcome, RollbackOutcome::InputMissing);
    EXPECT_FALSE(again.Written());
    EXPECT_EQ(ReadBytes(stale), "earlier");
  }
}

TEST(RollbackJsonFile, TextThatDoesNotParseWritesNothing) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"blanks", "   \n\n"},
      {"root number", "42\n"},
      {"root number without line break", "42"},
      {"root string", "\"skeleton\""},
      {"root true", "true"},
      {"unclosed object", "{\"a\":1"},
      {"text after the root", "{} x"},
      {"single quotes", "{'a':1}"},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    ScratchDir dir;
    WriteBytes(dir / "in.json", bytes);
    WriteBytes(dir / "old.json", "earlier");
    // The outcome is tried with no output there and then with a foreign one. NotParsed comes back
    // both times, ahead of OutputExists, and neither run leaves a file behind.
    const RollbackResult result = RollbackJsonFile(dir / "in.json", dir / "new.json");
    EXPECT_EQ(result.outcome, RollbackOutcome::NotParsed);
    EXPECT_FALSE(result.Written());
    const RollbackResult again = RollbackJsonFile(dir / "in.json", dir / "old.json");
    EXPECT_EQ(again.outcome, RollbackOutcome::NotParsed);
    EXPECT_EQ(ReadBytes(dir / "old.json"), "earlier");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.json", "old.json"}));
  }
}

// Unlike a text that does not parse, these inputs raise from the file function too, with the same
// kinds and messages as from RollbackBytes.
TEST(RollbackJsonFile, ErrorsLeaveTheOutputAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    testing::Raised raised;
  };
  // "\xC0\x80" is an overlong form that UTF-8 forbids. 1e999 is past the largest double, about
  // 1.8e308, and so overflows. -1e19 is a valid double but lies below -2^63, about -9.22e18, so it
  // cannot become a 64-bit integer, and the error is another one.
  const Case cases[] = {
      {"root array", "[{\"skins\":[]}]", {"EInvalidCast", "Invalid class typecast"}},
      {"not UTF-8", "{\"a\":\"\xC0\x80\"}", {"EEncodingError", kEncodingMessage}},
      {"UTF-16 file", "\xFE\xFF\0{\0}"s, {"EEncodingError", kEncodingMessage}},
      {"skin without name",
       "{\"skins\":[{\"name\":\"a\"},{\"attachments\":{}}]}",
       {"EJSONException", "Value 'name' not found"}},
      {"null control point",
       "{\"animations\":{\"a\":{\"t\":[{\"curve\":0,\"c3\":null}]}}}",
       {"EJSONException", "Conversion from TJSONNull to Double is not supported"}},
      {"curve too large",
       "{\"animations\":{\"a\":{\"t\":[{\"curve\":1e999}]}}}",
       {"EOverflow", "Floating point overflow"}},
      {"curve beyond 64 bits",
       "{\"animations\":{\"a\":{\"t\":[{\"curve\":-1e19}]}}}",
       {"EInvalidOp", "Invalid floating point operation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    WriteBytes(dir / "in.json", c.bytes);
    WriteBytes(dir / "old.json", "earlier");
    // Both a new and an existing output are tried. The existing one is foreign and no consent is
    // given, but the error is still raised instead of OutputExists being returned.
    for (const char* output : {"new.json", "old.json"}) {
      const testing::Raised raised =
          testing::RaisedBy([&] { RollbackJsonFile(dir / "in.json", dir / output); });
      EXPECT_EQ(raised.kind, c.raised.kind);
      EXPECT_EQ(raised.message, c.raised.message);
    }
    EXPECT_EQ(ReadBytes(dir / "old.json"), "earlier");
    EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.json", "old.json"}));
  }
}

TEST(RollbackJsonFile, OutputThatCannotBeWrittenRaises) {
  ScratchDir dir;
  WriteBytes(dir / "in.json", "{}");
  // The missing folder is not created; the error names the output path as the caller gave it.
  const std::string missingFolder = dir / "no/out.json";
  EXPECT_THROW_MSG(RollbackJsonFile(dir / "in.json", missingFolder), EFCreateError,
                   "Cannot create file \"" + missingFolder + "\". No such file or directory");
  // A read-only output is refused whether a rollback wrote it or the
  // caller allowed any file to go.
  const std::string readOnly = dir / "ro.json";
  // The content has the form of a rollback's output, so it could be replaced without consent and
  // the file's mode is all that stands in the way.
  WriteBytes(readOnly, "{\"earlier\":1}\r\n");
  ::chmod(readOnly.c_str(), 0444);
  EXPECT_THROW_MSG(RollbackJsonFile(dir / "in.json", readOnly), EFCreateError,
                   "Cannot create file \"" + readOnly + "\". Permission denied");
  EXPECT_EQ(ReadBytes(readOnly), "{\"earlier\":1}\r\n");
  ::chmod(readOnly.c_str(), 0644);
  // The mode was opened up first so that the test itself can write. This content is foreign, so
  // consent is needed to get as far as the permission error.
  WriteBytes(readOnly, "earlier");
  ::chmod(readOnly.c_str(), 0444);
  RollbackOptions consent;
  consent.replaceAnyOutput = true;
  EXPECT_THROW_MSG(RollbackJsonFile(dir / "in.json", readOnly, consent), EFCreateError,
                   "Cannot create file \"" + readOnly + "\". Permission denied");
  EXPECT_EQ(ReadBytes(readOnly), "earlier");
  // The failed writes leave no temporary file in the folder.
  EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"in.json", "ro.json"}));
}

TEST(RollbackJsonFile, HugeInputIsRefusedBeforeReading) {
  ScratchDir dir;
  const std::string input = dir / "huge.json";
  WriteBytes(input, "{}");
  // truncate extends the two-byte file to the limit without writing data, so the test stays quick.
  // A size equal to the limit is already refused; an accepted file must be smaller.
  ASSERT_EQ(::truncate(input.c_str(), static_cast<off_t>(kMaxSkeletonFileSize)), 0);
  const testing::Raised raised =
      testing::RaisedBy([&] { RollbackJsonFile(input, dir / "out.json"); });
  EXPECT_EQ(raised.kind, "EFOpenError");
  const std::string prefix = "Cannot open file \"" + input + "\". ";
  // Just the start of the message is compared, up to the path; the reason after it is left open.
  EXPECT_EQ(raised.message.substr(0, prefix.size()), prefix);
  EXPECT_FALSE(fs::exists(dir / "out.json"));
}

}  // namespace
}  // namespace morvane
