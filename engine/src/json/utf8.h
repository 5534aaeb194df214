// Morvane engine: the UTF-8 rules, in one place. A skeleton file must be
// strict UTF-8: no overlong forms, no encoded surrogates, nothing above
// U+10FFFF. The model's texts follow the same rules but for surrogates: a
// \u escape for a lone surrogate is held as the three-byte form of that code
// unit (see json.h). The checks run over ASCII sixteen (SSE2) or eight bytes
// at a time and look at each sequence only where a byte above 0x7F stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace morvane {

// Whether a byte continues a sequence rather than starting one.
inline bool IsUtf8Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the UTF-8 sequence that starts at p (at most end), or 0
// when none does: no overlong forms and nothing above U+10FFFF; encoded
// surrogates only when allowed (the model holds lone ones that way).
inline int Utf8SequenceLength(const unsigned char* p, const unsigned char* end,
                              bool allowSurrogates) {
  const unsigned char c = *p;
  if (c < 0x80) return 1;
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;                      // below: overlong forms
    if (c == 0xED && !allowSurrogates) hi = 0x9F;  // above: surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;  // below: overlong forms
    if (c == 0xF4) hi = 0x8F;  // above: beyond U+10FFFF
  } else {
    return 0;  // a continuation byte, an overlong two-byte start, or 0xF5 on
  }
  if (end - p < len) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

// Decodes the character of the model's UTF-8 at p (a surrogate held alone
// included) into cp; gives its length, or 0 (cp untouched) where no such
// character starts.
inline int DecodeUtf8(const unsigned char* p, const unsigned char* end, unsigned& cp) {
  const int len = Utf8SequenceLength(p, end, true);
  if (len <= 1) {
    if (len == 1) cp = *p;
    return len;
  }
  unsigned value = *p & (0x7Fu >> len);
  for (int i = 1; i < len; ++i) value = (value << 6) | (p[i] & 0x3Fu);
  cp = value;
  return len;
}

// Appends one UTF-16 code unit (up to U+FFFF, a lone surrogate included)
// in its UTF-8 form.
inline void AppendUtf8(std::string& out, unsigned cu) {
  if (cu < 0x80) {
    out += static_cast<char>(cu);
  } else if (cu < 0x800) {
    out += static_cast<char>(0xC0 | (cu >> 6));
    out += static_cast<char>(0x80 | (cu & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cu >> 12));
    out += static_cast<char>(0x80 | ((cu >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cu & 0x3F));
  }
}

// Whether [p, end) is the model's UTF-8: well-formed, but for surrogates,
// which the model holds in their three-byte form. Inline: the scanner asks
// it of every string with a byte above 0x7F.
inline bool IsModelUtf8(const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    // ASCII eight bytes at a time.
    std::uint64_t w;
    while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080ULL) == 0)) p += 8;
    if (p >= end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int len = Utf8SequenceLength(p, end, true);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

// Whether bytes are strict UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF); finds the first zero byte on the way (npos: none). A
// whole file passes here, in two halves for a large one.
bool CheckUtf8(std::string_view bytes, std::size_t& firstZero);

}  // namespace morvane
