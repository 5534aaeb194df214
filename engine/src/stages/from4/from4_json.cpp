// Morvane engine: reading and making the tree's values for the 4.x -> 3.8
// stage.
#include "stages/from4/from4_json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "json/json_number.h"
#include "morvane/errors.h"

namespace morvane::from4 {

// Doesn't return, so callers need no branch after it: FlagOf ends on this call, and the casts
// below rely on it having left the function.
void Fail(std::string_view where, std::string_view what) {
  std::string message(where);
  message += ": ";
  message += what;
  throw EJSONException(message);
}

// A missing member and a JSON null both come back as nullptr, so a caller can pass the result of
// GetValue straight in. The cast is reached only once the kind has been checked.
TJSONObject* ObjectAt(TJSONValue* value, std::string_view where) {
  if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
  if (!value->IsObject()) Fail(where, "an object was expected");
  return static_cast<TJSONObject*>(value);
}

// An empty array is not none: it comes back as an array whose Count is 0.
TJSONArray* ArrayAt(TJSONValue* value, std::string_view where) {
  if (value == nullptr || value->Kind() == JsonKind::Null) return nullptr;
  if (!value->IsArray()) Fail(where, "an array was expected");
  return static_cast<TJSONArray*>(value);
}

// The caller must have checked IsNumber first, because the cast to the text-holding type is
// unchecked.
std::optional<double> NumberValue(const TJSONValue& number) {
  const std::optional<double> value = ReadDecimal(static_cast<const TJSONString&>(number).Text());
  if (!value) return JsonToDouble(&number);  // raises
  // Text that reads as an infinity is kept apart from malformed text: it gives none, so the caller
  // can raise with its own path.
  if (!std::isfinite(*value)) return std::nullopt;
  return value;
}

// A number written as a string is not converted but raises. The path is joined only on the failing
// branches, so a good read builds no string.
double NumberOf(const TJSONObject& object, std::string_view name, double def,
                std::string_view where) {
  const TJSONValue* value = object.GetValue(name);
  if (value == nullptr || value->Kind() == JsonKind::Null) return def;
  if (!value->IsNumber()) Fail(Within(where, name), "a number was expected");
  const std::optional<double> number = NumberValue(*value);
  if (!number) Fail(Within(where, name), "the number is too large");
  return *number;
}

// Only the JSON literals count: a 0, a 1 or the string "true" raises.
bool FlagOf(const TJSONObject& object, std::string_view name, bool def, std::string_view where) {
  const TJSONValue* value = object.GetValue(name);
  if (value == nullptr || value->Kind() == JsonKind::Null) return def;
  if (value->Kind() == JsonKind::True) return true;
  if (value->Kind() == JsonKind::False) return false;
  Fail(Within(where, name), "true or false was expected");
}

// An empty string that is present is returned as it is; def stands in only for absent or null.
std::string TextOf(const TJSONObject& object, std::string_view name, std::string_view def,
                   std::string_view where) {
  const TJSONValue* value = object.GetValue(name);
  if (value == nullptr || value->Kind() == JsonKind::Null) return std::string(def);
  if (value->Kind() != JsonKind::String) Fail(Within(where, name), "a text was expected");
  return std::string(static_cast<const TJSONString*>(value)->Text());
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The length is checked before any digit is read, so the indexing stays inside hex. On a bad digit
// the channels before it have already been written to out.
void ReadColor(std::string_view hex, double* out, int channels, std::string_view where,
               std::string_view name) {
  auto fail = [&](const std::string& what) {
    Fail(name.empty() ? std::string(where) : Within(where, name), what);
  };
  if (hex.size() != static_cast<std::size_t>(channels) * 2)
    fail("a colour of " + std::to_string(channels * 2) + " hex digits was expected");
  for (int i = 0; i < channels; ++i) {
    const int high = HexDigit(hex[2 * i]), low = HexDigit(hex[2 * i + 1]);
    if (high < 0 || low < 0) fail("a colour of hex digits was expected");
    // Dividing by 255 makes the ends exact: "ff" is 15 * 16 + 15 = 255, giving 1, and "80" is 128,
    // giving about 0.502.
    out[i] = (high * 16 + low) / 255.0;
  }
}

// The returned view points into the caller's text and has no terminator; 16 channels fill all 32
// chars.
std::string_view ColorText(const double* channels, int count, char (&text)[32]) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const int pairs = std::min(count, 16);
  for (int i = 0; i < pairs; ++i) {
    double v = channels[i];
    // The clamp keeps byte within 0..255, so both halves of it index inside kDigits.
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    // std::lround for the 0..255 here, without the call: the fraction cut
    // off is exact, and a half goes up.
    const double scaled = v * 255;
    // For 0.5, scaled is 127.5: the cast gives 127, the remainder 0.5 raises it to 128, and "80"
    // is written.
    int byte = static_cast<int>(scaled);
    if (scaled - byte >= 0.5) ++byte;
    text[2 * i] = kDigits[byte >> 4];
    text[2 * i + 1] = kDigits[byte & 15];
  }
  return {text, static_cast<std::size_t>(2 * pairs)};
}

std::string_view NumberText(double value, char (&text)[32]) {
  // Float noise from the curve math ("2.9999999999999996") is cut at 15
  // significant digits; a negative zero is written as 0, and what is no
  // number as the double-to-text rule writes it. The keys made here are
  // most of a large output, so the text is made without that rule's
  // detours.
  if (value == 0) value = 0;
  if (std::isfinite(value)) {
    // A length of 0 means no text was made, and to_chars then does the work at the same 15 digits.
    if (const std::size_t length = FifteenDigitText(value, text)) return {text, length};
    const auto [end, error] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::general, 15);
    if (error == std::errc()) return {text, static_cast<std::size_t>(end - text)};
  }
  // Infinities and NaN end up here. The copy is cut to the buffer's size, so it can't run past
  // text.
  const std::string general = DoubleToText(value);
  const std::size_t length = std::min(general.size(), sizeof text);
  std::memcpy(text, general.data(), length);
  return {text, length};
}

TJSONValue* Number(TJSONDocument& doc, double value) {
  char text[32];
  return doc.CreateNumberText(NumberText(value, text));
}

TJSONValue* Text(TJSONDocument& doc, std::string_view text) { return doc.CreateString(text); }

TJSONValue* Flag(TJSONDocument& doc, bool value) {
  return value ? doc.CreateTrue() : doc.CreateFalse();
}

std::string Within(std::string_view where, std::string_view name) {
  std::string path;
  path.reserve(where.size() + 1 + name.size());
  path += where;
  path += '/';
  path += name;
  return path;
}

// text_ views either small_ or large_ of this same object, which is why copying is deleted: a
// copied view would still point into the source. A where of 100 chars and a name of 19 make 120
// and just fit small_; one more char goes to large_.
PathText::PathText(std::string_view where, std::string_view name) {
  const std::size_t size = where.size() + 1 + name.size();
  if (size > sizeof small_) {
    large_ = Within(where, name);
    text_ = large_;
    return;
  }
  std::memcpy(small_, where.data(), where.size());
  small_[where.size()] = '/';
  std::memcpy(small_ + where.size() + 1, name.data(), name.size());
  text_ = std::string_view(small_, size);
}

}  // namespace morvane::from4
