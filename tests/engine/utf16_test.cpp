// UTF-8 and UTF-16 on Windows: the one conversion the engine's file calls,
// the window and the console share, ill-formed input included.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <string>

#include "morvane/utf16.h"

namespace morvane {
namespace {

// Every row is checked in both directions, so a row may hold only well-formed text: ill-formed
// input would come back as U+FFFD, not as itself.
TEST(Utf16, ConvertsBothWays) {
  struct Case {
    const char* name;
    std::string utf8;
    std::wstring utf16;
  };
  // The row beyond the BMP pairs four UTF-8 bytes with two UTF-16 units, D83D DE00 for U+1F600.
  // The last row passes its length of 3, because a string built from the pointer alone would end
  // at the zero.
  const Case cases[] = {
      {"empty", "", L""},
      {"ASCII", "hero.json", L"hero.json"},
      {"two-byte", "caf\xC3\xA9", L"caf\u00E9"},
      {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", L"\u4E2D\u6587"},
      {"beyond the BMP", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"},
      {"a zero byte inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16FromUtf8(c.utf8), c.utf16);
    EXPECT_EQ(Utf8FromUtf16(c.utf16), c.utf8);
  }
}

TEST(Utf16, IllFormedInputBecomesReplacementCharacters) {
  const std::pair<const char*, std::string> narrow[] = {
      {"a stray continuation byte", "a\x80"},
      {"a cut sequence", "a\xE4\xB8"},
      {"an invalid byte", "a\xFF"},
  };
  for (const auto& [name, utf8] : narrow) {
    SCOPED_TRACE(name);
    const std::wstring wide = Utf16FromUtf8(utf8);
    // front() on an empty string is undefined, so an empty result has to stop the test here.
    ASSERT_FALSE(wide.empty());
    EXPECT_EQ(wide.front(), L'a');
    EXPECT_NE(wide.find(L'\uFFFD'), std::wstring::npos);
  }
  const std::pair<const char*, std::wstring> wide[] = {
      {"a lone high surrogate", L"a\xD83D"},
      {"a lone low surrogate", L"a\xDE00z"},
  };
  for (const auto& [name, utf16] : wide) {
    SCOPED_TRACE(name);
    const std::string utf8 = Utf8FromUtf16(utf16);
    // EF BF BD is U+FFFD in UTF-8, so four bytes cover the a and one replacement; the z is not
    // compared.
    EXPECT_EQ(utf8.substr(0, 4), "a\xEF\xBF\xBD");
  }
}

}  // namespace
}  // namespace morvane

#endif  // _WIN32
