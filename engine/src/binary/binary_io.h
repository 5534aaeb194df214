// Morvane engine: the encoding every .skel version shares, read and written.
// Big-endian throughout; varints of 7 bits a byte, lowest first; strings as
// a varint of (UTF-8 byte count + 1), 0 for none; colours as one int, RGBA
// with red in the high byte. The readers and writers of each version are
// built on these two classes alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace morvane::binary {

// A cursor over a file's bytes. Every read checks what is left first and
// raises EBinaryError naming the offset where the value starts, so a
// truncated or hostile file never reads past its end.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  Input(const void* data, std::size_t size)
      : bytes_(static_cast<const std::uint8_t*>(data), size) {}

  std::size_t Offset() const { return at_; }
  std::size_t Remaining() const { return bytes_.size() - at_; }
  bool AtEnd() const { return at_ == bytes_.size(); }

  std::uint8_t Byte();
  std::int8_t SignedByte() { return static_cast<std::int8_t>(Byte()); }
  bool Bool() { return Byte() != 0; }
  std::int16_t Short();
  std::int32_t Int();
  // readInt(true) / readInt(false) of the runtimes: up to five bytes; the
  // fifth gives its low bits to the top of the 32, as theirs does.
  std::int32_t Varint(bool optimizePositive = true);
  float Float();
  // Raises for a float that is not finite: JSON has no text for one.
  float FiniteFloat();
  // None for the null string. The text is checked to be UTF-8 and is a
  // view into the file's bytes.
  std::optional<std::string_view> String();
  // As String, but the null string raises (what: the member it names).
  std::string_view NonNullString(std::string_view what);
  std::uint32_t Colour() { return static_cast<std::uint32_t>(Int()); }
  // A count (a non-negative varint) of items, each of which takes at least
  // leastBytesEach bytes: refused before anything is made for it when the
  // bytes left could not hold that many (what names the items).
  std::size_t Count(std::string_view what, std::size_t leastBytesEach = 1);
  // An index into a list of size items (a bone, a slot, a skin...).
  std::size_t Index(std::size_t size, std::string_view what);

  // Raises EBinaryError at offset (by default where the last value read
  // started) with what is wrong.
  [[noreturn]] void Fail(const std::string& what) const { FailAt(start_, what); }
  [[noreturn]] static void FailAt(std::size_t offset, const std::string& what);

 private:
  void Need(std::size_t count, std::string_view what);

  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  std::size_t start_ = 0;  // where the last value read began
};

// The bytes of a file being written, appended in the same encoding.
class Output {
 public:
  void Byte(std::uint8_t value) { bytes_.push_back(static_cast<char>(value)); }
  void Bool(bool value) { Byte(value ? 1 : 0); }
  void Short(std::int16_t value);
  void Int(std::int32_t value);
  void Varint(std::int32_t value, bool optimizePositive = true);
  void Float(float value);
  void String(std::optional<std::string_view> text);
  void Colour(std::uint32_t rgba) { Int(static_cast<std::int32_t>(rgba)); }

  const std::string& Bytes() const { return bytes_; }
  std::string& Bytes() { return bytes_; }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string bytes_;
};

// The shortest text that reads back as the same 32-bit float ("0.13333334",
// "1", "-2.5e-08"), as JSON writes a binary number.
std::string FloatText(float value);
// The same text written into buffer (kFloatTextSize bytes at least), for a
// reader that makes millions of numbers without a heap string each.
inline constexpr std::size_t kFloatTextSize = 32;
std::string_view FloatText(float value, char* buffer);

}  // namespace morvane::binary
