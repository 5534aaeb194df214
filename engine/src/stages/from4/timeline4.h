// Morvane engine: 4.x timelines as keys of numbers, the merge of timelines 4.x splits, and their
// conversion to 3.8 keys that the 3.8 runtime plays as the 4.x runtime plays the originals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "stages/from4/curves.h"
#include "stages/from4/small_vector.h"

namespace morvane::limits {
class OutputBudget;
}

namespace morvane::from4 {

// A 4.x timeline has N value channels: rotate 1; translate, scale, shear 2; IK 2 (mix, softness);
// rgba 4; rgba2 7; transform 4 (the mixes 3.8 has); path mix 2; path position or spacing 1.

// How one channel goes from a key to the next.
enum class SegmentKind : std::uint8_t { Linear, Stepped, Bezier };

struct ChannelCurve {
  SegmentKind kind = SegmentKind::Linear;
  // Bezier: the curve in absolute units. It is whole when it runs from this key's time and value
  // to the next key's; otherwise (after a merge) the key's interval is a piece of
  // [bezier.p0.x, bezier.p3.x], and the channel follows that piece of the curve as the 4.x
  // runtime evaluates it (its polyline).
  curves::Bezier bezier{};
};

// A key's values or curves, one per channel.
inline constexpr std::size_t kMostChannels = 8;
using Values = SmallVector<double, kMostChannels>;
using Curves = SmallVector<ChannelCurve, kMostChannels>;

// One key on its own, as a timeline's keys (Keys4) are built and walked.
struct Key4 {
  // Taken out by the million: a new key's vectors are left unset rather
  // than zeroed (a key with no constructor of its own would be).
  Key4() {}  // NOLINT
  Key4(double t, const Values& v, const Curves& c = {}) : time(t), values(v), curves(c) {}
  double time = 0;
  Values values;  // N channel values, in the JSON's units
  Curves curves;  // N entries (missing ones are linear); ignored on the last key
};

// A timeline's keys, held by the million: each key's time and its N values side by side, and
// the curves only of keys that have one other than linear (N each), so that a key of a one- or
// two-channel timeline takes a few dozen bytes rather than room for every channel's Bezier.
// Every key has the timeline's N values.
class Keys4 {
 public:
  Keys4() = default;
  explicit Keys4(std::size_t channels) : channels_(channels) {}
  // The keys as they are (curves left out are linear); raises std::invalid_argument for keys
  // with different numbers of values.
  Keys4(const std::vector<Key4>& keys);  // NOLINT: a timeline built key by key converts

  std::size_t size() const { return curveAt_.size(); }
  bool empty() const { return curveAt_.empty(); }
  std::size_t Channels() const { return channels_; }
  void reserve(std::size_t keys) {
    numbers_.reserve(keys * (channels_ + 1));
    curveAt_.reserve(keys);
  }
  // Room for the curves of this many keys.
  void ReserveCurves(std::size_t keys) { curves_.reserve(keys * channels_); }

  // Appends a key: its time, its values all 0 and its curves linear; gives its values.
  double* Add(double time) {
    numbers_.resize(numbers_.size() + channels_ + 1, 0.0);
    double* record = numbers_.data() + numbers_.size() - channels_ - 1;
    *record = time;
    curveAt_.push_back(kLinear);
    return record + 1;
  }
  // Appends a key as it is; the first sets N when there are no keys yet.
  void push_back(const Key4& key);

  double Time(std::size_t i) const { return numbers_[i * (channels_ + 1)]; }
  double* Values(std::size_t i) { return numbers_.data() + i * (channels_ + 1) + 1; }
  const double* Values(std::size_t i) const { return numbers_.data() + i * (channels_ + 1) + 1; }
  // Key i's N curves, or none when they are all linear.
  ChannelCurve* Curves(std::size_t i) {
    return curveAt_[i] == kLinear ? nullptr : curves_.data() + curveAt_[i];
  }
  const ChannelCurve* Curves(std::size_t i) const {
    return curveAt_[i] == kLinear ? nullptr : curves_.data() + curveAt_[i];
  }
  // Key i's N curves, made linear first when it had none.
  ChannelCurve* CurvesToSet(std::size_t i) {
    if (curveAt_[i] == kLinear) AddCurves(i);
    return curves_.data() + curveAt_[i];
  }

  // Key i on its own; its curves left out when they are all linear.
  void Get(std::size_t i, Key4& key) const;
  // Key i on its own, with its N curves.
  Key4 operator[](std::size_t i) const {
    Key4 key;
    Get(i, key);
    key.curves.resize(channels_);
    return key;
  }
  Key4 front() const { return (*this)[0]; }
  Key4 back() const { return (*this)[size() - 1]; }

 private:
  static constexpr std::uint32_t kLinear = UINT32_MAX;
  void AddCurves(std::size_t i);
  std::size_t channels_ = 0;
  std::vector<double> numbers_;         // each key's time, then its N values
  std::vector<std::uint32_t> curveAt_;  // where a key's N curves start in curves_, or kLinear
  std::vector<ChannelCurve> curves_;
};

// A 3.8 key: its time, the N values, one curve for all of them.
struct Key38 {
  double time = 0;
  Values values;
  SegmentKind curve = SegmentKind::Linear;
  curves::Curve38 bezier{};  // for SegmentKind::Bezier
  // The 4.x key whose segment this key lies in (the key itself when it was not inserted).
  std::size_t source = 0;
  // Made by the conversion: the caller copies the fields that are not numbers (IK bendPositive,
  // compress, stretch) from `source`.
  bool inserted = false;
};

struct ConvertOptions {
  // Channel 0 is a rotation: 3.8 turns the short way round (and its rounding already turns a hair
  // below 180 the other way), so every segment that changes it by more than 179.9 degrees is cut
  // into parts of at most 179.
  bool rotation = false;
  // The timeline's path, for a refusal's message: a rotation that would be cut into more keys
  // than rollback_limits.h allows between two keys, or into keys whose texts would take more
  // than what is left of budget, is refused before they are made.
  std::string_view where;
  const limits::OutputBudget* budget = nullptr;
  // Bytes made that count as spent from budget though it does not hold them yet (null: none).
  const std::uint64_t* uncounted = nullptr;
};

struct ConvertStats {
  std::size_t insertedKeys = 0;
  std::size_t bakedSegments = 0;
};

// The 3.8 keys of a 4.x timeline (times non-decreasing, every key with N values): the 3.8 runtime
// gives from them what the 4.x runtime gives from the keys at every time.
// - A segment whose moving channels are all linear (or straight Beziers) stays linear; one whose
//   only moving channels are stepped stays stepped, as does one where every channel is stepped.
// - Where the moving channels are whole Beziers whose 3.8 curves agree, and the channels that do
//   not move have flat handles, the key gets that curve.
// - Otherwise the segment is baked: linear keys at every time where a channel's 4.x polyline
//   bends inside it (a Bezier's nine sample times), each channel evaluated there as the 4.x
//   runtime does. That polyline is what the 4.x runtime plays, so nothing is lost.
// - A stepped channel among smoothly moving ones holds its value up to the next key's time,
//   where one more key, at that same time, holds it; both runtimes take the later of two keys at
//   one time, so the jump comes exactly at the next key.
// - With options.rotation, a segment whose change is more than 179.9 degrees is cut into equal
//   linear parts of at most 179; a Bezier segment is baked first.
// All this is exact (to rounding) while each Bezier's handles stay inside its time span, as the
// editor keeps them: the curve's time then never turns back.
// Two keys at one time make a segment of no length, which neither runtime ever plays: it becomes
// a linear 3.8 key as it is. The keys added and the segments baked are added to *stats.
std::vector<Key38> ConvertTimeline(const Keys4& keys, const ConvertOptions& options,
                                   ConvertStats* stats = nullptr);
// The same keys a 4.x segment at a time, so that a long timeline's 3.8 keys are never all held:
// each is given the 3.8 keys of one segment in turn, and last is true for the last key's (which
// is that key alone).
using EachKeys38 = std::function<void(std::span<const Key38> keys, bool last)>;
void ConvertSegments(const Keys4& keys, const ConvertOptions& options, const EachKeys38& each,
                     ConvertStats* stats = nullptr);

// One timeline of a merge, with the values its channels show before its first key (the setup
// pose: 0 for translate and shear, 1 for scale, the setup colour's channels for colours).
struct MergePart {
  const Keys4* keys = nullptr;
  Values neutral;
};

// Timelines 4.x keeps apart and 3.8 keeps together (translatex + translatey -> translate;
// rgb + alpha -> rgba; rgb2 + alpha -> rgba2) as one timeline: the parts' channels side by side,
// keys at the union of the parts' key times (a time any part keys twice is keyed twice). Where a
// part has no key it is evaluated as the 4.x runtime evaluates it and its curve is followed on;
// before its first key it holds `neutral` and steps to its first key at that key's time; after its
// last key it holds the last values; with no keys at all it holds `neutral` throughout.
Keys4 MergeTimelines(const std::vector<MergePart>& parts);

// The value the 4.x runtime gives for channel c at time t in the segment from key to next.
double ChannelValue(const Key4& key, const Key4& next, std::size_t c, double t);

}  // namespace morvane::from4
