// Morvane engine: the JSON scanner. Reads the tokens of a text held in
// memory and followed by zero bytes: strings (eight bytes at a time where
// nothing needs a look), numbers (their source text, checked against the
// grammar; plain ones told at once by SIMD), literals and whitespace. It
// also keeps the line breaks that compaction writes over, so that a refusal
// still says where it stands in the text as read.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/json_internal.h"
#include "json/json_parse.h"
#include "json/utf8.h"
#include "morvane/json.h"
#include "platform/simd.h"

namespace morvane {

// Why a text is refused, as ParseError::reason gives it.
namespace reason {
inline constexpr const char* kEndOfText = "unexpected end of text";
inline constexpr const char* kExpectedValue = "expected a value";
inline constexpr const char* kExpectedName = "expected a member name";
inline constexpr const char* kExpectedColon = "expected ':'";
inline constexpr const char* kExpectedObjectEnd = "expected ',' or '}'";
inline constexpr const char* kExpectedArrayEnd = "expected ',' or ']'";
inline constexpr const char* kInvalidLiteral = "invalid literal";
inline constexpr const char* kInvalidNumber = "invalid number";
inline constexpr const char* kInvalidEscape = "invalid escape";
inline constexpr const char* kInvalidUtf8 = "invalid UTF-8 in string";
inline constexpr const char* kTooDeep = "nesting deeper than 512";
inline constexpr const char* kTextAfter = "text after the value";
inline constexpr const char* kCancelled = "cancelled";
}  // namespace reason

// Raised inside the parser only; the entry point turns it into "no tree"
// and, when asked, a ParseError.
struct Refused {
  const char* reason;
  const char* at;  // the byte the parser stood on
};

// Byte classes inside a string: ordinary and written as it is, ordinary but
// escaped on output, or one that ends the fast scan.
enum : unsigned char { kPlainByte = 0, kEscapedByte = 1, kStopByte = 2 };

struct StringTable {
  unsigned char cls[256];
  constexpr StringTable(bool canonical) : cls() {
    for (int c = 0; c < 256; ++c)
      cls[c] = (c < 0x20 || c >= 0x80 || c == '/') ? kEscapedByte : kPlainByte;
    cls[static_cast<unsigned char>('"')] = kStopByte;
    cls[static_cast<unsigned char>('\\')] = kStopByte;
    if (canonical) {
      cls[static_cast<unsigned char>('\r')] = kStopByte;
      cls[static_cast<unsigned char>('\n')] = kStopByte;
    }
  }
};
inline constexpr StringTable kPlainTable(false);
inline constexpr StringTable kCanonicalTable(true);

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ---- Numbers ------------------------------------------------------------------

inline bool ScanExponent(const char*& p) {
  ++p;  // e or E
  if (*p == '+' || *p == '-') ++p;
  if (!IsDigit(*p)) return false;
  while (IsDigit(*p)) ++p;
  return true;
}

// Number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, and also
// "-" followed straight by the exponent part (-e5), which 3.x tools read.
// Returns false, leaving p_ anywhere, when the text is no number.
inline bool TryScanNumber(const char*& p) {
  // The text is followed by a zero byte, so no scan runs past its end.
  if (*p == '-') {
    ++p;
    if (*p == 'e' || *p == 'E') return ScanExponent(p);
  }
  if (!IsDigit(*p)) return false;
  if (*p == '0') {
    ++p;
  } else {
    while (IsDigit(*p)) ++p;
  }
  if (*p == '.') {
    ++p;
    if (!IsDigit(*p)) return false;
    while (IsDigit(*p)) ++p;
  }
  if (*p == 'e' || *p == 'E') return ScanExponent(p);
  return true;
}

// The length of the number at p when it is a plain decimal one (a sign,
// digits, at most one point with digits on both sides, no exponent) of
// fewer than 16 bytes, told from one look at 16 bytes without a branch
// per byte; 0 leaves it to the full scan. Mesh arrays are mostly such
// numbers. The padding after the text makes the look safe.
inline std::size_t PlainNumberLength(const char* p) {
#if MORVANE_SSE2
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(9)), offset);
  const auto digits = static_cast<unsigned>(_mm_movemask_epi8(isDigit));
  const auto points =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
  const unsigned sign = p[0] == '-' ? 1u : 0u;
  const unsigned body = digits | points | sign;
  const auto length = static_cast<unsigned>(std::countr_zero(~body));
  if (length >= 16) return 0;
  const char after = p[length];
  if (after == 'e' || after == 'E' || after == '+' || after == '-') return 0;
  if (((digits >> sign) & 1u) == 0) return 0;  // a digit first
  const unsigned point = points & ((1u << length) - 1);
  if (point != 0) {
    if ((point & (point - 1)) != 0) return 0;  // two points
    const auto at = static_cast<unsigned>(std::countr_zero(point));
    if (((digits >> (at + 1)) & 1u) == 0 || at + 1 >= length) return 0;  // a digit after it
  }
  // A leading zero stands alone before the point or the end.
  if (p[sign] == '0' && sign + 1 < length && p[sign + 1] != '.') return 0;
  return length;
#else
  (void)p;
  return 0;
#endif
}

// ---- The scanner ----------------------------------------------------------------

// The cursor over one text and the tokens read from it. The grammar reads
// through it; it refuses with a Refused that names the byte it stood on.
class JsonScanner {
 public:
  JsonScanner(TJSONDocument* doc, const char* begin, const char* end, bool canonical)
      : doc_(doc), p_(begin), begin_(begin), end_(end), canonical_(canonical),
        table_(canonical ? kCanonicalTable.cls : kPlainTable.cls) {}

  // Where the refused text went wrong, counted in the text as it was read.
  ParseError Locate(const Refused& refused) const;

 protected:
  // Compaction writes over the text it reads and moves past number arrays.
  friend class JsonCompactor;

  [[noreturn]] void Refuse(const char* why, const char* at) const {
    throw Refused{at >= end_ ? reason::kEndOfText : why, std::min(at, end_)};
  }

  // A LF, or a CR not followed by LF (a CR LF counts at its LF).
  static bool IsLineBreak(const char* q) { return *q == '\n' || (*q == '\r' && q[1] != '\n'); }

  // Notes the line breaks in [from, to) before they are written over, so
  // that a later refusal still tells its line and column as read. The byte
  // at `to` is still the one read.
  void NoteOverwrittenBreaks(const char* from, const char* to) {
#if MORVANE_SSE2
    // Sixteen bytes at a time: every keyframe that is compacted passes
    // here. Bytes past `to` are read (the text goes on, then its padding)
    // but not counted.
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    for (const char* q = from; q < to; q += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      auto mask = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
      if (to - q < 16) mask &= (1u << (to - q)) - 1;
      for (; mask != 0; mask &= mask - 1) {
        const char* at = q + std::countr_zero(mask);
        if (IsLineBreak(at)) NoteLostBreak(at);
      }
    }
#else
    for (const char* q = from; q < to; ++q)
      if (IsLineBreak(q)) NoteLostBreak(q);
#endif
  }
  void NoteLostBreak(const char* at) {
    ++lostBreaks_;
    if (lostLineStart_ == nullptr || at + 1 > lostLineStart_) lostLineStart_ = at + 1;
  }

  // Skips whitespace in a number array that is compacted in place: its line
  // breaks go.
  void SkipSpaceNotingBreaks(const char*& q) {
    for (; IsJsonSpace(*q); ++q)
      if (IsLineBreak(q)) NoteLostBreak(q);
  }

  void SkipSpace() {
    while (IsJsonSpace(*p_)) ++p_;
  }

  char Peek() const { return p_ < end_ ? *p_ : '\0'; }

  // After a member or an element: passes a comma and the space after it
  // (true: another follows) or the closing character (false: the end);
  // refuses anything else with why.
  bool NextOrEnd(char close, const char* why) {
    SkipSpace();
    const char c = Peek();
    if (c == ',') {
      ++p_;
      SkipSpace();
      return true;
    }
    if (c != close) Refuse(why, p_);
    ++p_;
    return false;
  }

  void Expect(char c) {
    if (p_ >= end_ || *p_ != c) Refuse(reason::kExpectedColon, p_);
    ++p_;
  }

  void Literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0)
      Refuse(reason::kInvalidLiteral, p_);
    p_ += word.size();
  }

  void ScanNumber() {
    const char* start = p_;
    if (!TryScanNumber(p_)) Refuse(reason::kInvalidNumber, start);
  }

  // Reads a string from its opening quotation mark; gives the decoded text,
  // which points into the source when nothing had to be decoded.
  TJSONString ParseString() {
    ++p_;  // opening quotation mark
    const char* start = p_;
    bool plain = true;
    bool ascii = true;
    const unsigned char* q = reinterpret_cast<const unsigned char*>(p_);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(end_);
    int run = 0;
    for (;;) {
      // Past the first bytes (most names are short), eight bytes at a time
      // while none of them needs a look: no quotation mark, backslash,
      // solidus, control character or byte above 0x7F. The padding after
      // the text makes these reads safe.
      if (run > 16) {
        for (;;) {
          std::uint64_t w;
          std::memcpy(&w, q, 8);
          if (HasEscapedByte(w)) break;
          q += 8;
        }
      }
      ++run;
      unsigned char cls = table_[*q];
      if (cls == kPlainByte) {
        ++q;
        continue;
      }
      if (cls == kEscapedByte) {
        if (q >= end) Refuse(reason::kEndOfText, end_);  // the zero byte after the text
        plain = false;
        if (*q >= 0x80) ascii = false;
        ++q;
        continue;
      }
      if (q >= end) Refuse(reason::kEndOfText, end_);
      if (*q == '"') break;
      // A backslash, or in canonical text a line break: decode the rest.
      p_ = reinterpret_cast<const char*>(q);
      return DecodeString(start);
    }
    p_ = reinterpret_cast<const char*>(q) + 1;
    std::string_view text(start,
                          static_cast<std::size_t>(reinterpret_cast<const char*>(q) - start));
    if (!ascii && !IsModelUtf8(reinterpret_cast<const unsigned char*>(text.data()), q))
      Refuse(reason::kInvalidUtf8, start - 1);
    return TJSONString(text, false, plain);
  }

  // The slow path of ParseString: escapes, or line breaks to make canonical.
  // p_ stands on the first byte that needs it; start is the string's first
  // byte.
  TJSONString DecodeString(const char* start);

  TJSONDocument* doc_;  // keeps decoded strings
  const char* p_;
  const char* begin_;
  const char* end_;
  bool canonical_;
  const unsigned char* table_;
  std::string scratch_;
  // Where line 1 starts (after a byte-order mark), and the line breaks that
  // compaction wrote over, with where the last of them ended.
  const char* lineStart_ = nullptr;
  std::size_t lostBreaks_ = 0;
  const char* lostLineStart_ = nullptr;
};

}  // namespace morvane
