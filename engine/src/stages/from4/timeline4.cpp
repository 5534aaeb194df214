// Morvane engine: 4.x timelines' keys (Keys4) converted to 3.8 keys
// (timeline4.h); the merge of split timelines is in timeline4_merge.cpp.
#include "stages/from4/timeline4.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "rollback_limits.h"
#include "stages/from4/from4_json.h"

namespace morvane::from4 {

Keys4::Keys4(const std::vector<Key4>& keys) {
  if (!keys.empty()) channels_ = keys.front().values.size();
  reserve(keys.size());
  for (const Key4& key : keys) push_back(key);
}

void Keys4::push_back(const Key4& key) {
  if (empty()) channels_ = key.values.size();
  if (key.values.size() != channels_)
    throw std::invalid_argument("Keys4: keys with different numbers of values");
  std::copy(key.values.begin(), key.values.end(), Add(key.time));
  const bool linear = std::all_of(key.curves.begin(), key.curves.end(), [](const ChannelCurve& c) {
    return c.kind == SegmentKind::Linear;
  });
  if (linear) return;
  ChannelCurve* curves = CurvesToSet(size() - 1);
  for (std::size_t c = 0; c < channels_ && c < key.curves.size(); ++c) curves[c] = key.curves[c];
}

void Keys4::AddCurves(std::size_t i) {
  if (curves_.size() + channels_ >= kLinear) throw std::length_error("too many curves");
  curveAt_[i] = static_cast<std::uint32_t>(curves_.size());
  curves_.resize(curves_.size() + channels_);
}

void Keys4::Get(std::size_t i, Key4& key) const {
  key.time = Time(i);
  key.values.resize(channels_);
  std::copy_n(Values(i), channels_, key.values.data());
  key.curves.clear();
  if (const ChannelCurve* curves = Curves(i)) {
    key.curves.resize(channels_);
    std::copy_n(curves, channels_, key.curves.data());
  }
}

namespace {

using curves::Bezier;
using curves::Curve38;

// 3.8 turns a rotation by less than 180 degrees either way; a change above this is cut, into
// parts of at most kRotationPart degrees.
constexpr double kRotationLimit = 179.9;
constexpr double kRotationPart = 179;
// The least text a 3.8 rotate key takes: {"angle":0} and a comma.
constexpr double kLeastKeyBytes = 12;

ChannelCurve CurveOf(const Key4& key, std::size_t c) {
  return c < key.curves.size() ? key.curves[c] : ChannelCurve{};
}

// How a channel moves through one segment (next.time > key.time).
enum class Motion {
  Still,     // the same value throughout
  Line,      // a straight line (linear, or a Bezier whose handles lie on the line)
  Step,      // holds its value and jumps at the next key
  Curve,     // a whole Bezier: one 3.8 curve gives it
  Polyline,  // a part of a Bezier, or a Bezier that leaves its value and comes back
};

struct ChannelMotion {
  Motion motion = Motion::Still;
  Curve38 curve{};  // for Curve
};

ChannelMotion Classify(const Key4& key, const Key4& next, std::size_t c) {
  const ChannelCurve curve = CurveOf(key, c);
  const double v0 = key.values[c], v1 = next.values[c];
  switch (curve.kind) {
    case SegmentKind::Linear: return {v0 == v1 ? Motion::Still : Motion::Line};
    case SegmentKind::Stepped: return {v0 == v1 ? Motion::Still : Motion::Step};
    case SegmentKind::Bezier: break;
  }
  const Bezier& b = curve.bezier;
  if (b.p1.y == b.p0.y && b.p2.y == b.p0.y && b.p3.y == b.p0.y && v0 == b.p0.y && v1 == b.p0.y) {
    return {Motion::Still};  // every sample is exactly p0.y
  }
  const std::optional<Curve38> normal = curves::Normalize(b);
  if (normal && curves::IsStraight(*normal) && v0 != v1) return {Motion::Line};
  const bool whole = b.p0.x == key.time && b.p0.y == v0 && b.p3.x == next.time && b.p3.y == v1;
  if (whole && normal) return {Motion::Curve, *normal};
  return {Motion::Polyline};
}

// Appends `to` after `from` (both linear points of one segment, `from` already in `out`) cut into
// equal linear parts where channel 0, a rotation, changes by more than 3.8 turns.
void CutRotation(const Key38& from, double toTime, const Values& toValues, std::vector<Key38>& out,
                 ConvertStats& stats, const ConvertOptions& options) {
  const double change = std::fabs(toValues[0] - from.values[0]);
  if (!(change > kRotationLimit)) return;
  const double parts = std::ceil(change / kRotationPart);
  if (parts - 1 > static_cast<double>(limits::kMostRotationCuts)) {
    limits::Refuse(Within(options.where, std::to_string(from.source)),
                   "the rotation to the next key would be cut into more than " +
                       std::to_string(limits::kMostRotationCuts) + " keys (the limit)");
  }
  // A cut key's text takes kLeastKeyBytes at least. The keys in out are
  // not yet counted against the budget (those of a segment, or of the
  // whole timeline); the text written before them is, to within what
  // WriteKeys counts at once.
  if (options.budget != nullptr) {
    std::uint64_t left = options.budget->Left();
    if (options.uncounted != nullptr) left -= std::min(left, *options.uncounted);
    if ((static_cast<double>(out.size()) + parts) * kLeastKeyBytes > static_cast<double>(left))
      limits::Refuse(options.where, limits::OutputTooLarge(options.budget->Most()));
  }
  for (double j = 1; j < parts; ++j) {
    const double f = j / parts;
    Key38 key = from;
    key.time = from.time + (toTime - from.time) * f;
    for (std::size_t c = 0; c < key.values.size(); ++c) {
      key.values[c] = from.values[c] + (toValues[c] - from.values[c]) * f;
    }
    key.curve = SegmentKind::Linear;
    key.inserted = true;
    out.push_back(std::move(key));
    ++stats.insertedKeys;
  }
}

// How a segment's channels move between two keys.
struct SegmentShape {
  SmallVector<ChannelMotion, kMostChannels> motions;
  bool step = false, line = false, curve = false, polyline = false, agree = true;
  bool allStepped = false;
  std::size_t shared = 0;  // the first channel that curves, when one does
  const Curve38& SharedCurve() const { return motions[shared].curve; }
};

SegmentShape Shape(const Key4& key, const Key4& next) {
  const std::size_t n = key.values.size();
  SegmentShape shape;
  shape.motions.resize(n);
  shape.allStepped = n > 0;
  for (std::size_t c = 0; c < n; ++c) {
    shape.motions[c] = Classify(key, next, c);
    shape.allStepped = shape.allStepped && CurveOf(key, c).kind == SegmentKind::Stepped;
    switch (shape.motions[c].motion) {
      case Motion::Still: break;
      case Motion::Line: shape.line = true; break;
      case Motion::Step: shape.step = true; break;
      case Motion::Polyline: shape.polyline = true; break;
      case Motion::Curve:
        if (!shape.curve) {
          shape.curve = true;
          shape.shared = c;
        } else {
          shape.agree = shape.agree && curves::Agree(shape.SharedCurve(), shape.motions[c].curve);
        }
        break;
    }
  }
  return shape;
}

// Linear keys at the 4.x polyline's bends: every sample of the runtime's
// curves inside the segment, each channel evaluated there.
void AddBends(const Key4& key, const Key4& next, std::size_t k, const SegmentShape& shape,
              std::vector<Key38>& points, ConvertStats& stats) {
  const std::size_t n = key.values.size();
  // Each Bezier channel's samples, made once for every time here.
  std::array<std::array<curves::Point, 9>, kMostChannels> samples;
  SmallVector<double, 9 * kMostChannels> times;
  auto sameTimes = [](const curves::Bezier& a, const curves::Bezier& b) {
    return a.p0.x == b.p0.x && a.p1.x == b.p1.x && a.p2.x == b.p2.x && a.p3.x == b.p3.x;
  };
  for (std::size_t c = 0; c < n; ++c) {
    const ChannelCurve channel = CurveOf(key, c);
    if (channel.kind != SegmentKind::Bezier) continue;
    samples[c] = curves::RuntimeSamples(channel.bezier);
    if (shape.motions[c].motion == Motion::Still) continue;
    // Channels whose curves share their times (the editor's usual way)
    // sample at the same times: those are taken once.
    bool taken = false;
    for (std::size_t d = 0; d < c && !taken; ++d) {
      const ChannelCurve earlier = CurveOf(key, d);
      taken = earlier.kind == SegmentKind::Bezier && shape.motions[d].motion != Motion::Still &&
              sameTimes(earlier.bezier, channel.bezier);
    }
    if (taken) continue;
    for (const curves::Point& sample : samples[c]) {
      if (sample.x > key.time && sample.x < next.time) times.push_back(sample.x);
    }
  }
  std::sort(times.begin(), times.end());
  const double* end = std::unique(times.begin(), times.end());
  for (const double* at = times.begin(); at != end; ++at) {
    const double t = *at;
    Key38 point{t, Values(n), SegmentKind::Linear, {}, k, true};
    for (std::size_t c = 0; c < n; ++c) {
      const ChannelCurve channel = CurveOf(key, c);
      point.values[c] = channel.kind == SegmentKind::Bezier
                            ? curves::Evaluate4(channel.bezier, samples[c], t)
                            : ChannelValue(key, next, c, t);
    }
    points.push_back(std::move(point));
    ++stats.insertedKeys;
  }
}

// The 3.8 keys of the segment from key k to the next, without the latter.
// next: none for the last key.
void ConvertSegment(const Key4& key, const Key4* nextKey, std::size_t k,
                    const ConvertOptions& options, std::vector<Key38>& out, ConvertStats& stats,
                    std::vector<Key38>& points) {
  Key38 head{key.time, key.values, SegmentKind::Linear, {}, k, false};
  if (nextKey == nullptr || !(nextKey->time > key.time)) {
    out.push_back(std::move(head));  // the last key, or a segment no runtime plays
    return;
  }
  const Key4& next = *nextKey;
  const std::size_t n = key.values.size();
  const SegmentShape shape = Shape(key, next);
  if (!shape.line && !shape.curve && !shape.polyline) {
    if (shape.step || shape.allStepped) head.curve = SegmentKind::Stepped;
    out.push_back(std::move(head));
    return;
  }

  // Where the segment ends for the smoothly moving channels: the next key's values, with the
  // stepped channels still holding theirs (they jump at a second key at the same time).
  Values end = next.values;
  for (std::size_t c = 0; c < n; ++c) {
    if (shape.motions[c].motion == Motion::Step) end[c] = key.values[c];
  }

  bool bake = shape.polyline || (shape.curve && (shape.line || !shape.agree));
  const bool rotation = options.rotation && n > 0;
  if (!bake && shape.curve && rotation && std::fabs(end[0] - key.values[0]) > kRotationLimit) {
    bake = true;  // 3.8 would wrap the whole curve's change
  }

  // The keys of the segment, straight into out unless a rotation may have
  // to be cut between them.
  std::vector<Key38>& made = rotation ? points : out;
  if (rotation) points.clear();  // the caller's, so that its memory serves every segment
  const std::size_t first = made.size();
  made.push_back(std::move(head));
  if (bake) {
    ++stats.bakedSegments;
    AddBends(key, next, k, shape, made, stats);
  } else if (shape.curve) {
    made[first].curve = SegmentKind::Bezier;
    made[first].bezier = shape.SharedCurve();
  }

  for (std::size_t i = 0; rotation && i < points.size(); ++i) {
    out.push_back(points[i]);
    if (points[i].curve == SegmentKind::Linear) {
      const bool last = i + 1 == points.size();
      CutRotation(points[i], last ? next.time : points[i + 1].time,
                  last ? end : points[i + 1].values, out, stats, options);
    }
  }
  if (shape.step) {
    out.push_back(Key38{next.time, std::move(end), SegmentKind::Linear, {}, k, true});
    ++stats.insertedKeys;
  }
}

}  // namespace

double ChannelValue(const Key4& key, const Key4& next, std::size_t c, double t) {
  const ChannelCurve curve = CurveOf(key, c);
  const double v0 = key.values[c];
  switch (curve.kind) {
    case SegmentKind::Linear: {
      if (!(next.time > key.time)) return next.values[c];
      // The 4.x runtime's order of operations.
      const double f = (t - key.time) / (next.time - key.time);
      return v0 + (next.values[c] - v0) * f;
    }
    case SegmentKind::Stepped: return v0;
    case SegmentKind::Bezier: break;
  }
  return curves::Evaluate4(curve.bezier, t);
}

namespace {

// Every segment's 3.8 keys into out, handed to each after every segment
// when it is given (out then cleared, so it holds one segment's).
void Segments(const Keys4& keys, const ConvertOptions& options, std::vector<Key38>& out,
              const EachKeys38* each, ConvertStats* stats) {
  ConvertStats counted;
  std::vector<Key38> points;
  // Each key taken out of the compact keys once: the one a segment ends at
  // is the next one's start.
  Key4 taken[2];
  if (!keys.empty()) keys.Get(0, taken[0]);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    Key4& key = taken[k % 2];
    Key4& next = taken[(k + 1) % 2];
    const bool last = k + 1 == keys.size();
    if (!last) keys.Get(k + 1, next);
    ConvertSegment(key, last ? nullptr : &next, k, options, out, counted, points);
    if (each != nullptr) {
      (*each)(out, last);
      out.clear();
    }
  }
  if (stats != nullptr) {
    stats->insertedKeys += counted.insertedKeys;
    stats->bakedSegments += counted.bakedSegments;
  }
}

}  // namespace

std::vector<Key38> ConvertTimeline(const Keys4& keys, const ConvertOptions& options,
                                   ConvertStats* stats) {
  std::vector<Key38> out;
  out.reserve(keys.size());
  Segments(keys, options, out, nullptr, stats);
  return out;
}

void ConvertSegments(const Keys4& keys, const ConvertOptions& options, const EachKeys38& each,
                     ConvertStats* stats) {
  std::vector<Key38> out;
  Segments(keys, options, out, &each, stats);
}

}  // namespace morvane::from4
