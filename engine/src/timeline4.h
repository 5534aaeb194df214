// Morvane engine: 4.x timelines as keys of numbers, the merge of timelines 4.x splits, and their
// conversion to 3.8 keys that the 3.8 runtime plays as the 4.x runtime plays the originals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "curves.h"
#include "small_vector.h"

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

struct Key4 {
  // Made by the million: a new key's vectors are left unset rather than
  // zeroed (a key with no constructor of its own would be).
  Key4() {}  // NOLINT
  Key4(double t, const Values& v, const Curves& c = {}) : time(t), values(v), curves(c) {}
  double time = 0;
  Values values;  // N channel values, in the JSON's units
  Curves curves;  // N entries (missing ones are linear); ignored on the last key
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
std::vector<Key38> ConvertTimeline(const std::vector<Key4>& keys, const ConvertOptions& options,
                                   ConvertStats* stats = nullptr);

// One timeline of a merge, with the values its channels show before its first key (the setup
// pose: 0 for translate and shear, 1 for scale, the setup colour's channels for colours).
struct MergePart {
  const std::vector<Key4>* keys = nullptr;
  Values neutral;
};

// Timelines 4.x keeps apart and 3.8 keeps together (translatex + translatey -> translate;
// rgb + alpha -> rgba; rgb2 + alpha -> rgba2) as one timeline: the parts' channels side by side,
// keys at the union of the parts' key times (a time any part keys twice is keyed twice). Where a
// part has no key it is evaluated as the 4.x runtime evaluates it and its curve is followed on;
// before its first key it holds `neutral` and steps to its first key at that key's time; after its
// last key it holds the last values; with no keys at all it holds `neutral` throughout.
std::vector<Key4> MergeTimelines(const std::vector<MergePart>& parts);

// The value the 4.x runtime gives for channel c at time t in the segment from key to next.
double ChannelValue(const Key4& key, const Key4& next, std::size_t c, double t);

}  // namespace morvane::from4
