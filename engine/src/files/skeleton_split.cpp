// Morvane engine: the guess of where a second thread starts reading a
// skeleton text (see skeleton_split.h). A wrong guess costs time, never a
// different tree: the parser checks it on arriving there.
#include "files/skeleton_split.h"

#include <algorithm>
#include <cstring>

#include "json/json_internal.h"

namespace morvane {

namespace {

// A member start of the walked object as an editor that indents with tabs
// writes one: a line that opens with `tabs` tabs and a quotation mark,
// after a comma. Searched for from `from`, over a few megabytes at most.
const char* GuessMemberStart(const char* begin, const char* end, const char* from,
                             std::size_t tabs) {
  constexpr std::size_t kWindow = 4 << 20;
  const char* last = end - static_cast<std::ptrdiff_t>(tabs + 2);
  if (from >= last) return nullptr;
  const char* stop = static_cast<std::size_t>(last - from) > kWindow ? from + kWindow : last;
  for (const char* q = from; q < stop; ++q) {
    q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(stop - q)));
    if (q == nullptr) return nullptr;
    std::size_t n = 0;
    while (n < tabs && q[1 + n] == '\t') ++n;
    if (n != tabs || q[1 + n] != '"') continue;
    const char* before = q;
    while (before > begin && IsJsonSpace(before[-1])) --before;
    if (before > begin && before[-1] == ',') return q + 1 + n;
  }
  return nullptr;
}

// Where about half the work of reading the rest of the text lies. Reading
// costs per byte and more per string (names, keyframe members): long
// number arrays read fast, animations slowly. Samples of the text tell
// how many quotation marks stand where.
const char* HalfTheWork(const char* p, const char* end) {
  constexpr int kSamples = 128;
  constexpr double kQuoteCost = 20;  // in bytes' worth of reading
  const std::size_t size = static_cast<std::size_t>(end - p);
  // A quarter of the text at most, for small texts.
  const std::size_t kSample = std::min<std::size_t>(4096, size / (4 * kSamples));
  const double stretch = static_cast<double>(size) / kSamples;
  double cost[kSamples];
  double total = 0;
  for (int i = 0; i < kSamples; ++i) {
    const char* at = p + static_cast<std::size_t>(stretch * i);
    const std::size_t n = std::min(kSample, static_cast<std::size_t>(end - at));
    const auto quotes = static_cast<double>(std::count(at, at + n, '"'));
    cost[i] = stretch * (1 + kQuoteCost * quotes / static_cast<double>(n ? n : 1));
    total += cost[i];
  }
  double run = 0;
  for (int i = 0; i < kSamples; ++i) {
    if (run + cost[i] >= total / 2)
      return p + static_cast<std::size_t>(stretch * (i + (total / 2 - run) / cost[i]));
    run += cost[i];
  }
  return p + size / 2;
}

// How many tabs open the lines of the walked object's members: one more
// than open the root's, as the text before the root's first member shows;
// 0 when the root is no object or is not indented with tabs.
std::size_t MemberTabs(const char* p) {
  if (*p != '{') return 0;
  const char* q = p + 1;
  const char* line = nullptr;
  for (; IsJsonSpace(*q); ++q)
    if (*q == '\n' || *q == '\r') line = q + 1;
  if (*q != '"' || line == nullptr || q - line > 8) return 0;
  for (const char* t = line; t < q; ++t)
    if (*t != '\t') return 0;
  return static_cast<std::size_t>(q - line) + 1;
}

}  // namespace

std::size_t GuessAnimationsSplit(std::string_view text, std::size_t root) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  const char* p = begin + root;
  // Where about half the work lies, so that both threads finish about
  // together; the walked object usually runs to the text's end.
  const std::size_t tabs = MemberTabs(p);
  if (tabs == 0) return 0;
  const char* start = GuessMemberStart(begin, end, HalfTheWork(p, end), tabs);
  return start == nullptr ? 0 : static_cast<std::size_t>(start - begin);
}

}  // namespace morvane
