// The engine's UTF-8 rules: the strict check a file's bytes pass, the
// model's rule (lone surrogates held in their three-byte form), decoding and
// encoding one character, and the fast paths over runs of ASCII.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "json/utf8.h"
#include "morvane/skeleton_text.h"

namespace morvane {
namespace {

using namespace std::string_literals;

const unsigned char* Begin(std::string_view bytes) {
  return reinterpret_cast<const unsigned char*>(bytes.data());
}
const unsigned char* End(std::string_view bytes) { return Begin(bytes) + bytes.size(); }

bool IsModel(std::string_view bytes) { return IsModelUtf8(Begin(bytes), End(bytes)); }

TEST(Utf8, WellFormedFollowsTheUnicodeStandard) {
  // The model's rule differs from the strict one for encoded surrogates only.
  struct Case {
    std::string bytes;
    bool strict;
    bool model;
  };
  const Case cases[] = {
      {"", true, true},
      {"abc", true, true},
      {"a\0b"s, true, true},
      {"\xC2\x80", true, true},
      {"\xC3\xA9", true, true},
      {"\xDF\xBF", true, true},
      {"\xE0\xA0\x80", true, true},
      {"\xE4\xB8\xAD", true, true},
      {"\xED\x9F\xBF", true, true},      // U+D7FF
      {"\xEE\x80\x80", true, true},      // U+E000
      {"\xEF\xBB\xBF", true, true},      // U+FEFF
      {"\xEF\xBF\xBF", true, true},      // U+FFFF
      {"\xF0\x90\x80\x80", true, true},  // U+10000
      {"\xF4\x8F\xBF\xBF", true, true},  // U+10FFFF
      {"\x80", false, false},            // continuation byte alone
      {"a\xBF", false, false},
      {"\xC0\x80", false, false},          // overlong zero
      {"\xC1\xBF", false, false},          // overlong
      {"\xE0\x80\x80", false, false},      // overlong
      {"\xE0\x9F\xBF", false, false},      // overlong
      {"\xF0\x80\x80\x80", false, false},  // overlong
      {"\xF0\x8F\xBF\xBF", false, false},  // overlong
      {"\xED\xA0\x80", false, true},       // encoded surrogate
      {"\xED\xBF\xBF", false, true},       // encoded surrogate
      {"\xF4\x90\x80\x80", false, false},  // above U+10FFFF
      {"\xF5\x80\x80\x80", false, false},
      {"\xF8\x88\x80\x80\x80", false, false},
      {"\xFE", false, false},
      {"\xFF", false, false},
      {"\xC3", false, false},          // truncated
      {"\xE4\xB8", false, false},      // truncated
      {"\xF0\x9F\x98", false, false},  // truncated
      {"\xC3(", false, false},         // bad continuation
      {"\xE4(\xAD", false, false},
      {"ok\xE4\xB8\xAD\xC3", false, false},
  };
  for (const auto& [bytes, strict, model] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    EXPECT_EQ(IsWellFormedUtf8(bytes), strict);
    EXPECT_EQ(IsModel(bytes), model);
  }
}

// The checks skip ASCII sixteen or eight bytes at a time: a character or a
// bad byte at any place after a run of ASCII, and a run ending anywhere in
// a block, must be seen as the byte-by-byte rule sees it.
TEST(Utf8, FastPathsSeeEveryByteAfterAsciiRuns) {
  const std::pair<std::string, bool> tails[] = {
      {"", true},          {"\xC3\xA9", true}, {"\xF0\x9F\x98\x80", true},
      {"\xC0\x80", false}, {"\x80", false},    {"\xE4\xB8", false},
  };
  for (std::size_t run = 0; run <= 40; ++run) {
    for (const auto& [tail, good] : tails) {
      for (const std::string& after : {""s, "xyz"s, std::string(20, 'b')}) {
        const std::string bytes = std::string(run, 'a') + tail + after;
        SCOPED_TRACE(::testing::PrintToString(bytes));
        EXPECT_EQ(IsWellFormedUtf8(bytes), good);
        EXPECT_EQ(IsModel(bytes), good);
      }
    }
  }
}

TEST(Utf8, CheckFindsTheFirstZeroByte) {
  const std::string block(16, 'a');
  const std::pair<std::string, std::size_t> cases[] = {
      {"", std::string_view::npos},
      {"abc", std::string_view::npos},
      {block + block + "\xC3\xA9", std::string_view::npos},
      {"\0"s, 0},
      {"a\0b\0"s, 1},
      {std::string(15, 'a') + "\0"s + block, 15},  // last byte of the first block
      {block + "\0"s, 16},                         // first byte of the second
      {block + "a\0"s, 17},
      {"\xC3\xA9" + block + "\0"s + block, 18},  // after a character
      {block + block + "\xE4\xB8\xAD" + "\0\0"s, 35},
  };
  for (const auto& [bytes, zero] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    std::size_t firstZero = 0;
    EXPECT_TRUE(CheckUtf8(bytes, firstZero));
    EXPECT_EQ(firstZero, zero);
  }
}

TEST(Utf8, DecodesOneCharacter) {
  struct Case {
    std::string bytes;
    int length;  // 0: no character starts there
    unsigned codePoint;
  };
  const Case cases[] = {
      {"A", 1, 0x41},
      {"\x7F", 1, 0x7F},
      {"\xC3\xA9z", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE4\xB8\xAD", 3, 0x4E2D},
      {"\xED\xA0\x80", 3, 0xD800},  // a lone surrogate, as the model holds it
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\x80", 0, 0},
      {"\xC0\x80", 0, 0},
      {"\xE4\xB8", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
  };
  for (const auto& [bytes, length, codePoint] : cases) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    unsigned cp = 0;
    EXPECT_EQ(DecodeUtf8(Begin(bytes), End(bytes), cp), length);
    if (length != 0) {
      EXPECT_EQ(cp, codePoint);
    }
  }
}

// Every UTF-16 code unit a \u escape can spell, lone surrogates included,
// is appended in the model's UTF-8 and decodes back to itself.
TEST(Utf8, EveryCodeUnitRoundTrips) {
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
    std::string bytes;
    AppendUtf8(bytes, unit);
    const int expected = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(expected)) << unit;
    ASSERT_TRUE(IsModel(bytes)) << unit;
    unsigned cp = 0;
    ASSERT_EQ(DecodeUtf8(Begin(bytes), End(bytes), cp), expected) << unit;
    ASSERT_EQ(cp, unit);
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    ASSERT_EQ(IsWellFormedUtf8(bytes), !surrogate) << unit;
  }
}

}  // namespace
}  // namespace morvane
