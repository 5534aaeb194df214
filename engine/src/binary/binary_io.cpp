/*
 * Turns raw bytes into typed values and back. Input walks a borrowed span with at_ and keeps in
 * start_ where the latest value began, so that a check made after the read, as in Count, Index or
 * FiniteFloat, reports the value's first byte and not the cursor behind it. Output appends the
 * mirrored encodings to one string, and FloatText gives the decimal text of a float.
 */
#include "binary/binary_io.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "json/utf8.h"
#include "morvane/errors.h"

namespace morvane::binary {

void Input::FailAt(std::size_t offset, const std::string& what) {
  throw EBinaryError(offset, what);
}

// The error is placed at start_, so a reader has to set start_ before it calls this.
void Input::Need(std::size_t count, std::string_view what) {
  if (Remaining() < count) FailAt(start_, std::string(what) + " runs past the file's end");
}

std::uint8_t Input::Byte() {
  start_ = at_;
  Need(1, "a byte");
  return bytes_[at_++];
}

std::int16_t Input::Short() {
  start_ = at_;
  Need(2, "a short");
  // The bytes are joined unsigned and made signed only on return: FF FE gives 0xFFFE, which is -2.
  const auto value = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
  at_ += 2;
  return static_cast<std::int16_t>(value);
}

std::int32_t Input::Int() {
  start_ = at_;
  Need(4, "an int");
  // Each byte is widened to 32 unsigned bits first; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  const std::uint32_t value = std::uint32_t{bytes_[at_]} << 24 |
                              std::uint32_t{bytes_[at_ + 1]} << 16 |
                              std::uint32_t{bytes_[at_ + 2]} << 8 | std::uint32_t{bytes_[at_ + 3]};
  at_ += 4;
  return static_cast<std::int32_t>(value);
}

// Each byte adds seven bits, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. The loop stops after
// the fifth byte even if its high bit is set, and the shift by 28 keeps only that byte's low four
// bits.
std::int32_t Input::Varint(bool optimizePositive) {
  const std::size_t start = at_;
  std::uint32_t result = 0;
  for (int i = 0; i < 5; ++i) {
    if (at_ == bytes_.size()) FailAt(start, "a varint runs past the file's end");
    const std::uint8_t b = bytes_[at_++];
    result |= std::uint32_t{b & 0x7Fu} << (7 * i);
    if ((b & 0x80) == 0) break;
  }
  start_ = start;
  // Undoes the zigzag form, where the lowest bit holds the sign: 0, 1, 2, 3 become 0, -1, 1, -2.
  if (!optimizePositive) result = (result >> 1) ^ (0u - (result & 1));
  return static_cast<std::int32_t>(result);
}

float Input::Float() { return std::bit_cast<float>(static_cast<std::uint32_t>(Int())); }

float Input::FiniteFloat() {
  const float value = Float();
  if (!std::isfinite(value)) Fail("a number that is not finite");
  return value;
}

std::optional<std::string_view> Input::String() {
  const std::size_t start = at_;
  // Taken as unsigned, a length with its top bit set becomes a huge size that the check against
  // Remaining refuses.
  const auto count = static_cast<std::uint32_t>(Varint(true));
  if (count == 0) return std::nullopt;
  // A stored 1 is therefore the empty string, which stays distinct from the null string's 0.
  const std::size_t size = count - 1;
  if (Remaining() < size) FailAt(start, "a string runs past the file's end");
  const std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at_), size);
  at_ += size;
  start_ = start;
  const auto* first = reinterpret_cast<const unsigned char*>(text.data());
  if (!IsModelUtf8(first, first + text.size())) FailAt(start, "a string that is not UTF-8");
  // The editor writes each UTF-16 unit of a text in one to three bytes, a
  // character beyond U+FFFF as its two halves, and the Java and JavaScript
  // readers decode only those forms; a four-byte sequence they would read
  // as four characters. Held as it is, it would also differ from the same
  // name where the tree's text is read again (as the two halves).
  for (const unsigned char byte : std::string_view(text))
    if (byte >= 0xF0)
      FailAt(start,
             "a string with a character beyond U+FFFF in four bytes, which the runtimes "
             "read as two halves of three bytes each");
  // The view borrows the span's memory, so those bytes have to outlive it.
  return text;
}

std::string_view Input::NonNullString(std::string_view what) {
  const std::optional<std::string_view> text = String();
  if (!text) Fail(std::string(what) + " is missing (a null string)");
  return *text;
}

std::size_t Input::Count(std::string_view what, std::size_t leastBytesEach) {
  const std::int32_t count = Varint(true);
  if (count < 0) Fail("a negative count of " + std::string(what));
  const auto n = static_cast<std::size_t>(count);
  // Dividing avoids the overflow that n * leastBytesEach could have. With 10 bytes left and 4 per
  // item, 10 / 4 = 2, so a count of 3 is refused. A leastBytesEach of 0 skips the check.
  if (leastBytesEach != 0 && n > Remaining() / leastBytesEach)
    Fail(std::to_string(n) + " " + std::string(what) + " cannot fit in the " +
         std::to_string(Remaining()) + " bytes left");
  return n;
}

std::size_t Input::Index(std::size_t size, std::string_view what) {
  const std::int32_t index = Varint(true);
  if (index < 0 || static_cast<std::size_t>(index) >= size)
    Fail(std::string(what) + " " + std::to_string(index) + " does not exist (there are " +
         std::to_string(size) + ")");
  return static_cast<std::size_t>(index);
}

void Output::Short(std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  Byte(static_cast<std::uint8_t>(v >> 8));
  Byte(static_cast<std::uint8_t>(v));
}

void Output::Int(std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  const char be[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                      static_cast<char>(v >> 8), static_cast<char>(v)};
  bytes_.append(be, 4);
}

void Output::Varint(std::int32_t value, bool optimizePositive) {
  auto v = static_cast<std::uint32_t>(value);
  // The right shift gives all ones for a negative value and zero otherwise, so -1 becomes
  // 0xFFFFFFFE ^ 0xFFFFFFFF = 1.
  if (!optimizePositive) v = (v << 1) ^ static_cast<std::uint32_t>(value >> 31);
  // v is unsigned, so zeros come in from the top and at most five bytes are written; a negative
  // value written with optimizePositive takes all five.
  while (v > 0x7F) {
    Byte(static_cast<std::uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  Byte(static_cast<std::uint8_t>(v));
}

void Output::Float(float value) {
  Int(static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

void Output::String(std::optional<std::string_view> text) {
  if (!text) {
    Varint(0);
    return;
  }
  Varint(static_cast<std::int32_t>(text->size() + 1));
  bytes_.append(*text);
}

std::string FloatText(float value) {
  char buffer[kFloatTextSize];
  // Copies the text, since the view points into the local buffer.
  return std::string(FloatText(value, buffer));
}

std::string_view FloatText(float value, char* buffer) {
  // to_chars writes no terminating zero, so the length comes from end.
  const auto [end, ec] = std::to_chars(buffer, buffer + kFloatTextSize, value);
  (void)ec;
  return {buffer, static_cast<std::size_t>(end - buffer)};
}

}  // namespace morvane::binary
