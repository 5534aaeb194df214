// How strings are read and written: escapes, the output form, the display
// form and Value().
#include <gtest/gtest.h>

#include <string>

#include "json/json_parse.h"
#include "morvane/errors.h"
#include "morvane/json.h"
#include "test_support.h"

namespace morvane {
namespace {

using namespace std::string_literals;

using testing::MustParse;
using testing::Reformat;

struct StringCase {
  const char* what;
  std::string source;   // a string literal of the JSON text, quotes included
  std::string written;  // its output form
};

TEST(JsonStrings, OutputFormEscapesEverythingOutsidePrintableAscii) {
  const StringCase cases[] = {
      {"plain letters", R"("abc")", R"("abc")"},
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\\/\b\f\n\r\t")"},
      {"solidus written raw", R"("a/b")", R"("a\/b")"},
      {"letter spelled as escape", R"("\u0041")", R"("A")"},
      {"lower-case hex read", R"("\u00e9")", R"("\u00E9")"},
      {"raw tab", "\"a\tb\"", R"("a\tb")"},
      {"raw U+0001", "\"\x01\"", R"("\u0001")"},
      {"raw U+001F", "\"\x1F\"", R"("\u001F")"},
      {"escaped U+0000", R"("\u0000")", R"("\u0000")"},
      {"raw zero byte", "\"a\0b\""s, R"("a\u0000b")"},
      {"DEL stays", "\"\x7F\"", "\"\x7F\""},
      {"U+0080", "\"\xC2\x80\"", R"("\u0080")"},
      {"e acute", "\"\xC3\xA9\"", R"("\u00E9")"},
      {"Chinese", "\"\xE4\xB8\xAD\"", R"("\u4E2D")"},
      {"U+FFFF", "\"\xEF\xBF\xBF\"", R"("\uFFFF")"},
      {"beyond U+FFFF", "\"\xF0\x9F\x98\x80\"", R"("\uD83D\uDE00")"},
      {"U+10FFFF", "\"\xF4\x8F\xBF\xBF\"", R"("\uDBFF\uDFFF")"},
      {"surrogate pair as escapes", R"("\ud83d\ude00")", R"("\uD83D\uDE00")"},
      {"lone high surrogate", R"("\uD800")", R"("\uD800")"},
      {"lone low surrogate between letters", R"("a\uDC00b")", R"("a\uDC00b")"},
      {"surrogates in wrong order", R"("\uDC00\uD800")", R"("\uDC00\uD800")"},
      {"byte-order mark inside a string", "\"\xEF\xBB\xBF\"", R"("\uFEFF")"},
      {"escaped quote in a name", R"({"a\"b":1})", R"({"a\"b":1})"},
      {"non-ASCII name", "{\"\xE5\x90\x8D\":1}", R"({"\u540D":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Reformat(c.source), c.written);
  }
}

TEST(JsonStrings, WrittenFormReadsBackToTheSameText) {
  const std::string sources[] = {
      R"(["\ud83d\ude00","\uD800x","\u0000","a\/b","\u4e2d\u6587"])",
      "[\"\xE4\xB8\xAD\xE6\x96\x87\",\"\x01\x1F\x7F\"]",
  };
  for (const auto& source : sources) {
    SCOPED_TRACE(source);
    std::string once = Reformat(source);
    EXPECT_EQ(Reformat(once), once);
  }
}

TEST(JsonStrings, DisplayFormEscapesOnlyTheEightShortOnes) {
  const StringCase cases[] = {
      {"short escapes", R"("\"\\\/\b\f\n\r\t")", R"("\"\\\/\b\f\n\r\t")"},
      {"control character raw", R"("\u0001")", "\"\x01\""},
      {"non-ASCII raw", R"("\u00e9\u4E2D")", "\"\xC3\xA9\xE4\xB8\xAD\""},
      {"beyond U+FFFF raw", R"("\uD83D\uDE00")", "\"\xED\xA0\xBD\xED\xB8\x80\""},
      {"lone surrogate as three bytes", R"("\uD800")", "\"\xED\xA0\x80\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto doc = MustParse(c.source);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->Root()->ToString(), c.written);
  }
  auto doc = MustParse(R"({"a\u00e9":[1,"\u0001",true,null]})");
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->Root()->ToString(), "{\"a\xC3\xA9\":[1,\"\x01\",true,null]}");
}

// Objects in arrays kept as their compact text show in the display form as
// the same tree read in full does, not in the output form they are held in.
TEST(JsonStrings, CompactObjectsDisplayAsTheirMembers) {
  const std::string sources[] = {
      R"({"skins":[{"name":"皮肤","path":"a\/b"}],"n":[1,2]})",
      R"([[{"k":"é"},{"k":[{"x":"	"}]}],{"中":{}}])",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    const auto full = MustParse(source);
    ASSERT_TRUE(full);
    ParseOptions options;
    options.compactArrayObjects = true;
    const auto compact = ParseJSONValue(source, 0, source.size(), options);
    ASSERT_TRUE(compact);
    EXPECT_EQ(compact->Root()->ToString(), full->Root()->ToString());
    EXPECT_EQ(compact->Root()->ToJSON(), full->Root()->ToJSON());
  }
}

TEST(JsonStrings, RawSupplementaryCharacterDisplaysAsItsUtf8) {
  auto doc = MustParse("[\"\xF0\x9F\x98\x80\"]");
  ASSERT_TRUE(doc);
  const std::string display = static_cast<TJSONArray*>(doc->Root())->Items(0)->ToString();
  // Either spelling holds the same two code units; it must be one of them.
  EXPECT_TRUE(display == "\"\xF0\x9F\x98\x80\"" || display == "\"\xED\xA0\xBD\xED\xB8\x80\"")
      << display;
}

TEST(JsonStrings, MemberNamesAreComparedAfterDecoding) {
  auto doc = MustParse(R"({"anim\u0061tions":1,"Animations":2})");
  ASSERT_TRUE(doc);
  TJSONObject* root = AsObject(doc->Root());
  ASSERT_NE(root->GetValue("animations"), nullptr);
  EXPECT_EQ(root->GetValue("animations")->ToJSON(), "1");
  EXPECT_EQ(root->GetValue("ANIMATIONS"), nullptr);
  EXPECT_EQ(root->GetPair(0).JsonString().ToString(), "\"animations\"");
  EXPECT_EQ(root->GetPair(0).JsonString().Text(), "animations");
  EXPECT_NE(root->GetPair(1).JsonString().ToString(), "\"animations\"");
  EXPECT_EQ(root->GetPair(0).ToJSON(), R"("animations":1)");
  EXPECT_EQ(doc->Root()->ToJSON(), R"({"animations":1,"Animations":2})");
}

TEST(JsonStrings, PairsWriteNameAndValue) {
  auto doc = MustParse(R"({"a\/\u00e9":"\u0001"})");
  ASSERT_TRUE(doc);
  const TJSONPair& pair = AsObject(doc->Root())->GetPair(0);
  EXPECT_EQ(pair.ToJSON(), R"("a\/\u00E9":"\u0001")");
  EXPECT_EQ(pair.ToString(), "\"a\\/\xC3\xA9\":\"\x01\"");
}

struct ValueCase {
  const char* source;  // one JSON value
  std::string value;
};

TEST(JsonValueText, ValueByKind) {
  const ValueCase cases[] = {
      {R"("plain")", "plain"},
      {R"("a\"b\/c\u00e9")", "a\"b/c\xC3\xA9"},
      {R"("")", ""},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"{\"a\":1}", ""},
      {"[1,2]", ""},
      {"1", "1"},
      {"1.50", "1.5"},
      {"0.10", "0.1"},
      {"1E5", "100000"},
      {"-0", "0"},
      {"1e15", "1E15"},
      {"2.5e-5", "2.5E-5"},
      {"0.9340023556641045", "0.934002355664105"},
      {"12345678901", "12345678901"},
      {"1234567890.5", "1234567890.5"},
      {"123456789012", "123456789012"},
      {"-1234567890123", "-1234567890123"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"12345678901234567.5", "1.23456789012346E16"},
      {"1.0000000000000001", "1"},
      {"0.1e1", "1"},
      {"100e-2", "1"},
      {"-0.0", "0"},
      {"5E+2", "500"},
      {"0.00001", "1E-5"},
      {"-1234.5678", "-1234.5678"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto doc = ParseJSONValue(std::string("[") + c.source + "]");
    ASSERT_TRUE(doc);
    EXPECT_EQ(static_cast<TJSONArray*>(doc->Root())->Items(0)->Value(), c.value);
  }
}

TEST(JsonValueText, NumbersWithoutAReadingRaise) {
  const std::pair<const char*, std::string> cases[] = {
      {"12345678901234567890", "'12345678901234567890' is not a valid integer value"},
      {"9223372036854775808", "'9223372036854775808' is not a valid integer value"},
      {"123456789e10", "'123456789e10' is not a valid integer value"},
      {"-e5", "'-e5' is not a valid floating point value"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto doc = ParseJSONValue(std::string("[") + text + "]");
    ASSERT_TRUE(doc);
    TJSONValue* number = static_cast<TJSONArray*>(doc->Root())->Items(0);
    EXPECT_THROW_MSG(number->Value(), EConvertError, message);
    // The number's own text is untouched by the failed reading.
    EXPECT_EQ(number->ToJSON(), text);
  }
}

}  // namespace
}  // namespace morvane
