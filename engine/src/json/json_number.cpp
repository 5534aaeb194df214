// Morvane engine: numbers as text. The double-to-text rule of the 3.x
// tools, decimal reading that ignores the user's locale, and JsonToDouble.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "json/json_number.h"
#include "morvane/errors.h"
#include "morvane/json.h"

namespace morvane {

namespace {

// Writes a figure of digits d1..dn (d1 not zero, no trailing zeros) whose
// value is 0.d1..dn x 10^exp10: fixed notation for exponents -3 to 15,
// otherwise "E" notation.
void FormatFigure(bool negative, const char* digits, int n, int exp10, std::string& out) {
  if (negative) out += '-';
  if (exp10 >= -3 && exp10 <= 15) {
    if (exp10 <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10), '0');
      out.append(digits, static_cast<std::size_t>(n));
    } else {
      for (int i = 0; i < exp10; ++i) out += i < n ? digits[i] : '0';
      if (n > exp10) {
        out += '.';
        out.append(digits + exp10, static_cast<std::size_t>(n - exp10));
      }
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'E';
    out += std::to_string(exp10 - 1);
  }
}

}  // namespace

namespace {

__extension__ typedef unsigned __int128 Wide;  // gcc and clang, 64-bit targets

// 10^n as 128-bit numbers, n <= 22.
constexpr auto kPowersOfTen = [] {
  std::array<Wide, 23> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr std::uint64_t kE14 = 100000000000000u, kE15 = 1000000000000000u;

static_assert(std::endian::native == std::endian::little, "digits are made as little-endian words");

// The 8 digits of v < 10^8 as characters in a word, the first in its lowest
// byte: halves, then pairs, then single digits, every lane at once (each
// division by a constant is exact for its lane's range).
std::uint64_t EightDigits(std::uint32_t v) {
  std::uint64_t x = (v / 10000) | (static_cast<std::uint64_t>(v % 10000) << 32);
  std::uint64_t q = ((x * 10486) >> 20) & 0x0000007F0000007Fu;  // / 100 in each 32-bit lane
  x = q | ((x - q * 100) << 16);
  q = ((x * 103) >> 10) & 0x000F000F000F000Fu;  // / 10 in each 16-bit lane
  x = q | ((x - q * 10) << 8);
  return x | 0x3030303030303030u;
}

// "%g" of 15 digits (trailing zeros gone) whose first stands for
// 10^exponent, exponent from -7 to 8. The digits are made and placed as one
// block of 16 characters, without a branch or a store per digit: out needs
// room for 32 characters.
std::size_t WriteGeneral(bool negative, std::uint64_t digits, int exponent, char* out) {
  // The 15 digits and a '0' after them; the first half's leading 0 shifted out.
  const std::uint64_t first = EightDigits(static_cast<std::uint32_t>(digits / 100000000));
  const std::uint64_t second = EightDigits(static_cast<std::uint32_t>(digits % 100000000));
  const Wide block = (static_cast<Wide>(second) << 56 | first >> 8) | static_cast<Wide>('0') << 120;
  // n: the digits up to the last that is not 0 (the first never is).
  constexpr std::uint64_t kZeros = 0x3030303030303030u;
  const auto low = static_cast<std::uint64_t>(block) ^ kZeros;
  const auto high = static_cast<std::uint64_t>(block >> 64) ^ kZeros;
  const int n = high != 0 ? 16 - std::countl_zero(high) / 8 : 8 - std::countl_zero(low) / 8;
  auto put = [](char* to, Wide bytes) { std::memcpy(to, &bytes, sizeof bytes); };
  // The block with a point after its first places digits (its last
  // character, the '0', pushed out).
  auto pointAfter = [&](int places) {
    const int bits = 8 * places;
    const Wide kept = block & ((static_cast<Wide>(1) << bits) - 1);
    return kept | static_cast<Wide>('.') << bits | (block >> bits) << (bits + 8);
  };
  char* w = out;
  if (negative) *w++ = '-';
  if (exponent < -4) {
    put(w, pointAfter(1));
    w += n > 1 ? n + 1 : 1;
    std::memcpy(w, "e-0", 3);
    w[3] = static_cast<char>('0' - exponent);
    w += 4;
  } else if (exponent < 0) {
    std::memcpy(w, "0.000000", 8);
    w += 1 - exponent;  // "0." and a 0 for each place before the first digit
    put(w, block);
    w += n;
  } else if (n > exponent + 1) {
    put(w, pointAfter(exponent + 1));
    w += n + 1;
  } else {
    put(w, block);
    w += exponent + 1;
  }
  return static_cast<std::size_t>(w - out);
}

}  // namespace

std::size_t FifteenDigitText(double value, char* out) {
  const double size = std::fabs(value);
  if (!(size >= 1e-7) || !(size < 1e9)) return 0;
  // size = whole / 2^shift exactly, whole a 53-bit number (a normal
  // double's bits: the stored 52 and the leading 1).
  std::uint64_t bits = 0;
  std::memcpy(&bits, &size, sizeof bits);
  const int binaryExponent = static_cast<int>(bits >> 52) - 1023;  // size in [2^e, 2^(e+1))
  const std::uint64_t whole = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 52 - binaryExponent;  // 23 to 76 in this range
  // The first 15 digits are size * 10^places cut to a whole number, for
  // the places that leave exactly 15: guessed from the binary exponent
  // (log10(2) is 78913 / 2^18 nearly), then put right.
  int places = 14 - ((binaryExponent * 78913) >> 18);
  for (int tries = 0; tries < 4; ++tries) {
    if (places < 0 || places > 22) return 0;
    const Wide scaled = static_cast<Wide>(whole) * kPowersOfTen[static_cast<std::size_t>(places)];
    const Wide cut = scaled >> shift;
    if (cut >= kE15) {
      --places;
      continue;
    }
    if (cut < kE14) {
      ++places;
      continue;
    }
    // Rounded to the nearest by what was cut off; an exact half, which
    // printf settles by its own rule, is left to it.
    const Wide rest = scaled - (cut << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest == half) return 0;
    auto digits = static_cast<std::uint64_t>(cut) + (rest > half ? 1 : 0);
    int exponent = 14 - places;
    if (digits == kE15) {
      digits = kE14;
      ++exponent;
    }
    return WriteGeneral(value < 0, digits, exponent, out);
  }
  return 0;
}

std::string DoubleToText(double value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  // The nearest 18-significant-digit figure first: "d.ddddddddddddddddde±x".
  char buf[48];
  auto res =
      std::to_chars(buf, buf + sizeof buf - 1, std::fabs(value), std::chars_format::scientific, 17);
  *res.ptr = '\0';
  char digits[19];
  int n = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits[n++] = *p;
  int exp10 = std::atoi(p + 1) + 1;  // value = 0.d1d2... x 10^exp10
  // Then cut to 15 digits, a 16th digit of 5 or more rounding up.
  bool up = digits[15] >= '5';
  n = 15;
  if (up) {
    int i = 14;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {  // 999...9 carried into a new leading digit
      digits[0] = '1';
      for (int j = 1; j < 15; ++j) digits[j] = '0';
      ++exp10;
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  std::string out;
  FormatFigure(value < 0, digits, n, exp10, out);
  return out;
}

bool DecimalTextToText(std::string_view text, std::string& out) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  const char* p = text.data() + b;
  const char* end = text.data() + e;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  char digits[32];
  int n = 0, exp10 = 0, seen = 0;
  bool nonzero = false;
  auto digit = [&](char c, bool integerPart) {
    ++seen;
    if (!nonzero && c == '0') {
      if (!integerPart) --exp10;  // zeros right after the point
      return true;
    }
    nonzero = true;
    if (integerPart) ++exp10;
    if (n == static_cast<int>(sizeof digits)) return false;
    digits[n++] = c;
    return true;
  };
  for (; p < end && *p >= '0' && *p <= '9'; ++p)
    if (!digit(*p, true)) return false;
  if (p < end && *p == '.') {
    for (++p; p < end && *p >= '0' && *p <= '9'; ++p)
      if (!digit(*p, false)) return false;
  }
  if (seen == 0) return false;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool expNegative = false;
    if (p < end && (*p == '+' || *p == '-')) expNegative = *p++ == '-';
    int exponent = 0, expDigits = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++expDigits) {
      exponent = exponent * 10 + (*p - '0');
      if (exponent > 100000) return false;
    }
    if (expDigits == 0) return false;
    exp10 += expNegative ? -exponent : exponent;
  }
  if (p != end) return false;
  while (n > 0 && digits[n - 1] == '0') --n;
  if (n == 0) {
    out += '0';
    return true;
  }
  // Up to 15 digits, far from the ends of the double range, the double
  // nearest the text gives back exactly these digits.
  if (n > 15 || exp10 < -290 || exp10 > 290) return false;
  FormatFigure(negative, digits, n, exp10, out);
  return true;
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether a decimal text that std::from_chars finds out of range is too
// large (rather than too small) for a double: out of range, its value is
// either above the largest double or below half the smallest, so it is too
// large exactly when it is 1 or more. t is checked: sign, digits with an
// optional point and fraction, optional exponent.
bool AboveOne(std::string_view t) {
  std::size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  long long intDigits = 0;     // digits before the point from the first non-zero one
  long long leadingZeros = 0;  // zeros after the point before the first non-zero digit
  bool seen = false;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    if (t[i] != '0') seen = true;
    if (seen) ++intDigits;
  }
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i) {
      if (t[i] != '0') seen = true;
      if (!seen) ++leadingZeros;
    }
  }
  long long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool negative = t[i] == '-';
    if (t[i] == '+' || t[i] == '-') ++i;
    for (; i < t.size(); ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 1000000000LL);
    if (negative) exponent = -exponent;
  }
  // The value lies in [10^(m-1), 10^m).
  const long long magnitude = (intDigits > 0 ? intDigits : -leadingZeros) + exponent;
  return magnitude > 0;
}

}  // namespace

namespace {

constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::optional<double> ReadDecimal(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  std::string_view t = text.substr(b, e - b);
  // Sign, digits with an optional point and fraction, optional exponent;
  // the digits also taken as a whole number as they are read (it wraps past
  // 19 digits, and is then not used).
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  std::uint64_t whole = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i, ++intDigits)
    whole = whole * 10 + static_cast<std::uint64_t>(t[i] - '0');
  if (i < t.size() && t[i] == '.') {
    for (++i; i < t.size() && IsDigit(t[i]); ++i, ++fracDigits)
      whole = whole * 10 + static_cast<std::uint64_t>(t[i] - '0');
  }
  if (intDigits + fracDigits == 0) return std::nullopt;
  const bool exponent = i < t.size() && (t[i] == 'e' || t[i] == 'E');
  if (exponent) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  // Most texts are short decimals: their digits as a whole number of at most
  // 2^53 and their places as a power of ten of at most 10^22 are both exact
  // doubles, and one division rounds as reading the text would.
  if (!exponent && intDigits + fracDigits <= 19 && fracDigits <= 22 &&
      whole <= (std::uint64_t{1} << 53)) {
    const double v = static_cast<double>(whole) / kExactPowersOfTen[fracDigits];
    return t[0] == '-' ? -v : v;
  }
  double v = 0;
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), v);
  if (ec == std::errc() && ptr == t.data() + t.size()) return v;
  // Out of range: too large is an infinity, too small a zero, each of the
  // text's sign (every value down to half the smallest subnormal is read
  // above).
  const bool negative = t[0] == '-';
  if (AboveOne(t))
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  return negative ? -0.0 : 0.0;
}

namespace {

double ReadDoubleOrRaise(std::string_view text) {
  const std::optional<double> v = ReadDecimal(text);
  if (!v) throw EConvertError(messages::NotValidFloat(std::string(text)));
  if (std::isinf(*v)) throw EOverflow(messages::kOverflow);
  return *v;
}

}  // namespace

double JsonToDouble(const TJSONValue* value) {
  if (value == nullptr) throw EJSONException(messages::ConversionNotSupported("nil", "Double"));
  switch (value->Kind()) {
    case JsonKind::Number:
    case JsonKind::String: return ReadDoubleOrRaise(static_cast<const TJSONString*>(value)->Text());
    case JsonKind::True: return 1;
    case JsonKind::False: return 0;
    default: throw EJSONException(messages::ConversionNotSupported(value->ClassName(), "Double"));
  }
}

// Value of a number: long integer texts are read as 64-bit integers, every
// other text as a double written afresh.
std::string NumberValueText(std::string_view text) {
  if (text.size() > 11 && text.find('.') == std::string_view::npos) {
    std::int64_t n = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [ptr, ec] = std::from_chars(b, e, n);
    if (ec != std::errc() || ptr != e)
      throw EConvertError(messages::NotValidInteger(std::string(text)));
    return std::to_string(n);
  }
  return DoubleToText(ReadDoubleOrRaise(text));
}

}  // namespace morvane
