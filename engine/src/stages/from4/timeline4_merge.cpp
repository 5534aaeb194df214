// Morvane engine: the timelines 4.x keeps apart merged into the one 3.8
// keeps (MergeTimelines, timeline4.h); the merged keys are then converted
// as any other timeline's, in timeline4.cpp.
#include "stages/from4/timeline4.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

namespace morvane::from4 {

namespace {

// A time some part keys, and how many keys stand there in the part that
// keys it most often.
struct KeyTime {
  double time;
  std::size_t count;
};

std::vector<KeyTime> KeyTimes(const std::vector<MergePart>& parts) {
  std::vector<KeyTime> slots;
  for (const MergePart& part : parts) {
    const Keys4& keys = *part.keys;
    if (!keys.empty() && keys.Channels() != part.neutral.size()) {
      throw std::invalid_argument("MergeTimelines: a key's values do not match its part");
    }
    for (std::size_t i = 0; i < keys.size();) {
      std::size_t j = i + 1;
      while (j < keys.size() && keys.Time(j) == keys.Time(i)) ++j;
      slots.push_back({keys.Time(i), j - i});
      i = j;
    }
  }
  std::sort(slots.begin(), slots.end(),
            [](const KeyTime& a, const KeyTime& b) { return a.time < b.time; });
  std::vector<KeyTime> times;
  for (const KeyTime& slot : slots) {
    if (!times.empty() && times.back().time == slot.time) {
      times.back().count = std::max(times.back().count, slot.count);
    } else {
      times.push_back(slot);
    }
  }
  return times;
}

// Appends one part's values and curves at a time to a merged key: keys
// lo..hi of the part stand at that time (none when hi == lo), copy is which
// of the merged keys there this is.
void AppendPart(const MergePart& part, std::size_t lo, std::size_t hi, std::size_t copy,
                double time, Key4& key) {
  const Keys4& keys = *part.keys;
  const std::size_t n = part.neutral.size();
  // A part's values and curves, or every curve of the given kind when it has none.
  const auto take = [&](const double* values, const ChannelCurve* curves, SegmentKind kind) {
    for (std::size_t c = 0; c < n; ++c) key.values.push_back(values[c]);
    for (std::size_t c = 0; c < n; ++c)
      key.curves.push_back(curves != nullptr ? curves[c] : ChannelCurve{kind, {}});
  };
  if (hi > lo) {  // the part keys this time
    const std::size_t i = lo + std::min(copy, hi - lo - 1);
    take(keys.Values(i), i + 1 < keys.size() ? keys.Curves(i) : nullptr, SegmentKind::Linear);
  } else if (keys.empty()) {
    take(part.neutral.data(), nullptr, SegmentKind::Linear);
  } else if (lo == 0) {  // the setup pose, up to the part's first key
    take(part.neutral.data(), nullptr, SegmentKind::Stepped);
  } else if (lo == keys.size()) {  // past the part's last key
    take(keys.Values(lo - 1), nullptr, SegmentKind::Linear);
  } else {  // inside the part's segment from lo - 1 to lo
    Key4 before, after;
    keys.Get(lo - 1, before);
    keys.Get(lo, after);
    Values values(n);
    for (std::size_t c = 0; c < n; ++c) values[c] = ChannelValue(before, after, c, time);
    take(values.data(), keys.Curves(lo - 1), SegmentKind::Linear);
  }
}

}  // namespace

Keys4 MergeTimelines(const std::vector<MergePart>& parts) {
  // Each time any part keys, as often as the part that keys it most often there.
  const std::vector<KeyTime> times = KeyTimes(parts);
  std::size_t count = 0;
  for (const KeyTime& slot : times) count += slot.count;
  Keys4 merged;
  std::vector<std::size_t> at(parts.size(), 0);  // each part's first key not yet passed
  for (const KeyTime& slot : times) {
    std::vector<std::size_t> upto(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const Keys4& keys = *parts[p].keys;
      std::size_t j = at[p];
      while (j < keys.size() && keys.Time(j) == slot.time) ++j;
      upto[p] = j;
    }
    for (std::size_t copy = 0; copy < slot.count; ++copy) {
      Key4 key;
      key.time = slot.time;
      for (std::size_t p = 0; p < parts.size(); ++p)
        AppendPart(parts[p], at[p], upto[p], copy, slot.time, key);
      if (merged.empty()) {
        merged = Keys4(key.values.size());
        merged.reserve(count);
      }
      merged.push_back(key);
    }
    at = std::move(upto);
  }
  return merged;
}

}  // namespace morvane::from4
