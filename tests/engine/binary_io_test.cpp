/*
 * Pins the byte format that Output writes and Input reads: varints, big-endian fixed-width values
 * and strings that may be null. The good cases compare the written bytes with literals and then
 * read them back, so a mistake made alike in both directions still shows. The bad ones check the
 * text and offset of the EBinaryError that Input raises, and a last test covers how floats are
 * printed.
 */
#include "binary/binary_io.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "morvane/errors.h"

namespace morvane::binary {
namespace {

Input Over(const std::string& bytes) { return Input(bytes.data(), bytes.size()); }

TEST(BinaryIo, VarintsRoundTripAndMatchTheRuntimesBytes) {
  struct Case {
    std::int32_t value;
    bool optimizePositive;
    std::string bytes;
  };
  // Seven bits go in each byte, lowest first, with the high bit set while more follow: 300 is 0x2c
  // with that bit, 0xac, then 2. Without optimizePositive the sign is folded into the lowest bit
  // first, so -1 becomes 1, 1 becomes 2 and -64 becomes 127, and small negatives stay short
  // instead of taking five bytes.
  const Case cases[] = {
      {0, true, std::string(1, '\0')},
      {127, true, "\x7f"},
      {128, true, "\x80\x01"},
      {300, true, "\xac\x02"},
      {-1, true, "\xff\xff\xff\xff\x0f"},
      {-1, false, "\x01"},
      {1, false, "\x02"},
      {-64, false, "\x7f"},
      {std::numeric_limits<std::int32_t>::min(), false, "\xff\xff\xff\xff\x0f"},
  };
  for (const Case& c : cases) {
    Output out;
    out.Varint(c.value, c.optimizePositive);
    EXPECT_EQ(out.Bytes(), c.bytes) << c.value;
    Input in = Over(c.bytes);
    EXPECT_EQ(in.Varint(c.optimizePositive), c.value);
    EXPECT_TRUE(in.AtEnd());
  }
}

TEST(BinaryIo, FixedWidthValuesAreBigEndian) {
  Output out;
  out.Int(0x01020304);
  out.Short(-2);
  out.Float(1.0f);
  out.Colour(0xff8000c0u);
  // The length is given because the literal holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(out.Bytes(),
            std::string("\x01\x02\x03\x04\xff\xfe\x3f\x80\x00\x00\xff\x80\x00\xc0", 14));
  Input in = Over(out.Bytes());
  EXPECT_EQ(in.Int(), 0x01020304);
  EXPECT_EQ(in.Short(), -2);
  EXPECT_EQ(in.Float(), 1.0f);
  EXPECT_EQ(in.Colour(), 0xff8000c0u);
  EXPECT_TRUE(in.AtEnd());
}

TEST(BinaryIo, StringsTellNullFromEmpty) {
  Output out;
  out.String(std::nullopt);
  out.String("");
  out.String("骨骼");
  // The length is stored plus one, leaving 0 for null: empty is 1, and the two characters, three
  // UTF-8 bytes each, give 7.
  EXPECT_EQ(out.Bytes(), std::string("\x00\x01\x07骨骼", 9));
  Input in = Over(out.Bytes());
  EXPECT_FALSE(in.String().has_value());
  EXPECT_EQ(in.String(), std::optional<std::string_view>(""));
  EXPECT_EQ(in.String(), std::optional<std::string_view>("骨骼"));
}

// Each bad input names the offset where the value at fault starts.
TEST(BinaryIo, BadBytesAreRefusedWithTheirOffset) {
  struct Case {
    const char* name;
    std::string bytes;  // four bytes read first, then the value at fault
    std::function<void(Input&)> read;
    std::string what;
  };
  // Each value breaks one rule. The 5 before "ab" announces four bytes where two remain, and the
  // literal is split there so that the hex escape does not swallow the letters. 0xc3 needs a
  // continuation byte, which 0x28 is not. Index 3 is the first one out of range when there are
  // three.
  const Case cases[] = {
      {"int past the end", std::string("\x00\x00\x00\x00\x01\x02", 6), [](Input& in) { in.Int(); },
       "an int runs past the file's end"},
      {"varint past the end", std::string("\x00\x00\x00\x00\x80", 5),
       [](Input& in) { in.Varint(); }, "a varint runs past the file's end"},
      {"string past the end",
       std::string("\x00\x00\x00\x00\x05"
                   "ab",
                   7),
       [](Input& in) { in.String(); }, "a string runs past the file's end"},
      {"string not UTF-8", std::string("\x00\x00\x00\x00\x03\xc3\x28", 7),
       [](Input& in) { in.String(); }, "a string that is not UTF-8"},
      {"a character beyond U+FFFF in four bytes",
       std::string("\x00\x00\x00\x00\x05\xf0\x9f\x98\x80", 9), [](Input& in) { in.String(); },
       "a string with a character beyond U+FFFF in four bytes, which the runtimes read as two "
       "halves of three bytes each"},
      {"count beyond the bytes", std::string("\x00\x00\x00\x00\x7f\x00\x00", 7),
       [](Input& in) { in.Count("bones", 1); }, "127 bones cannot fit in the 2 bytes left"},
      {"infinite float", std::string("\x00\x00\x00\x00\x7f\x80\x00\x00", 8),
       [](Input& in) { in.FiniteFloat(); }, "a number that is not finite"},
      {"index out of range", std::string("\x00\x00\x00\x00\x03", 5),
       [](Input& in) { in.Index(3, "bone"); }, "bone 3 does not exist (there are 3)"},
      {"null where a name is needed", std::string("\x00\x00\x00\x00\x00", 5),
       [](Input& in) { in.NonNullString("a bone's name"); },
       "a bone's name is missing (a null string)"},
  };
  for (const Case& c : cases) {
    Input in = Over(c.bytes);
    // Moves past the four good bytes, so that an offset of 4 can be told from one that is merely
    // left at zero.
    in.Int();
    try {
      c.read(in);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EBinaryError& e) {
      EXPECT_EQ(e.Offset(), 4u) << c.name;
      EXPECT_EQ(e.What(), c.what) << c.name;
      EXPECT_EQ(std::string(e.what()), "Binary skeleton, byte 4: " + c.what) << c.name;
    }
  }
}

TEST(BinaryIo, FloatTextIsTheShortestThatReadsBack) {
  EXPECT_EQ(FloatText(1.0f), "1");
  EXPECT_EQ(FloatText(0.13333334f), "0.13333334");
  EXPECT_EQ(FloatText(-2.5f), "-2.5");
  // The nearest float is slightly above 0.1, yet the short text is enough to get it back.
  EXPECT_EQ(FloatText(0.1f), "0.1");
}

}  // namespace
}  // namespace morvane::binary
