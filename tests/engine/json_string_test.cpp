// One text as a JSON string in both forms: the output form the engine
// writes its files in, and the UTF-8 form of morvane-cli's --json lines.
#include <gtest/gtest.h>

#include <string>

#include "morvane/json.h"
#include "morvane/json_string.h"

namespace morvane {
namespace {

using namespace std::string_literals;

TEST(JsonQuoted, EachFormEscapesWhatItMust) {
  struct Case {
    const char* what;
    std::string text;
    std::string ascii;  // JsonQuoting::Ascii
    std::string utf8;   // JsonQuoting::Utf8
  };
  const Case cases[] = {
      {"empty", "", R"("")", R"("")"},
      {"plain", "plain", R"("plain")", R"("plain")"},
      {"quote and backslash", R"(q"b\)", R"("q\"b\\")", R"("q\"b\\")"},
      {"short escapes", "\n\r\t\b\f", R"("\n\r\t\b\f")", R"("\n\r\t\b\f")"},
      {"solidus", "a/b", R"("a\/b")", R"("a/b")"},
      {"control characters", "\x01\x1f", R"("\u0001\u001F")", R"("\u0001\u001f")"},
      {"zero byte", "nul\0"s, R"("nul\u0000")", R"("nul\u0000")"},
      {"DEL", "\x7f", "\"\x7f\"", "\"\x7f\""},
      {"two bytes", "\xC3\xA9", R"("\u00E9")", "\"\xC3\xA9\""},
      {"three bytes", "\xE5\xA4\xB4", R"("\u5934")", "\"\xE5\xA4\xB4\""},
      {"beyond U+FFFF", "\xF0\x9F\x98\x80", R"("\uD83D\uDE00")", "\"\xF0\x9F\x98\x80\""},
      {"no UTF-8 at all", "a\xFFz", R"("a\uFFFDz")", R"("a\ufffdz")"},
      {"cut short", "\xE5\xA4", R"("\uFFFD\uFFFD")", R"("\ufffd\ufffd")"},
      {"cut short at the end", "ab\xF0\x9F", R"("ab\uFFFD\uFFFD")", R"("ab\ufffd\ufffd")"},
      {"lone continuation", "\x80z", R"("\uFFFDz")", R"("\ufffdz")"},
      // The output form reads what the model may hold; text read as UTF-8
      // takes these for no character.
      {"overlong", "\xC0\xAF", R"("\u002F")", R"("\ufffd\ufffd")"},
      {"encoded surrogate", "\xED\xA0\x80", R"("\uD800")", R"("\ufffd\ufffd\ufffd")"},
      {"mixed", "\xE5\xA4\xB4/\"\x01\xFF", R"("\u5934\/\"\u0001\uFFFD")",
       "\"\xE5\xA4\xB4/\\\"\\u0001\\ufffd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(JsonQuoted(c.text, JsonQuoting::Ascii), c.ascii);
    EXPECT_EQ(JsonQuoted(c.text, JsonQuoting::Utf8), c.utf8);
    // The ASCII form is the one the engine writes its strings in.
    TJSONDocument doc;
    EXPECT_EQ(doc.CreateString(c.text)->ToJSON(), c.ascii);
  }
}

TEST(JsonQuoted, LongTextsAreWrittenWhole) {
  // Longer than the writer's run of eight bytes at a time and its buffer.
  std::string text(100000, 'x');
  text[5] = '/';
  text[99990] = '\xC3';
  text[99991] = '\xA9';
  const std::string utf8 = JsonQuoted(text, JsonQuoting::Utf8);
  EXPECT_EQ(utf8, "\"" + text + "\"");
  const std::string ascii = JsonQuoted(text, JsonQuoting::Ascii);
  ASSERT_EQ(ascii.size(), text.size() + 2 + 1 + 4);
  EXPECT_EQ(ascii.substr(0, 9), R"("xxxxx\/x)");
  EXPECT_EQ(ascii.substr(ascii.size() - 15), R"(\u00E9xxxxxxxx")");
}

}  // namespace
}  // namespace morvane
