// Morvane engine: the strict check of a file's bytes (see utf8.h).
#include "json/utf8.h"

#include "morvane/skeleton_text.h"
#include "platform/simd.h"

namespace morvane {

bool CheckUtf8(std::string_view bytes, std::size_t& firstZero) {
  firstZero = std::string_view::npos;
  const auto* const begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  while (p < end) {
#if MORVANE_SSE2
    // Runs of ASCII without a zero byte go sixteen bytes at a time.
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      int high = _mm_movemask_epi8(v);
      int zeros = firstZero == std::string_view::npos ? _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))
                                                      : 0;
      if (high | zeros) break;
      p += 16;
    }
#endif
    if (p >= end) break;
    unsigned char c = *p;
    if (c < 0x80) {
      if (c == 0 && firstZero == std::string_view::npos)
        firstZero = static_cast<std::size_t>(p - begin);
      ++p;
      continue;
    }
    const int len = Utf8SequenceLength(p, end, false);
    if (len == 0) return false;
    p += len;
  }
  return true;
}

bool IsWellFormedUtf8(std::string_view bytes) {
  std::size_t firstZero;
  return CheckUtf8(bytes, firstZero);
}

}  // namespace morvane
