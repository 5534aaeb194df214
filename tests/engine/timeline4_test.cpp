// 4.x timelines merged and converted to 3.8 keys: what the 3.8 runtime plays from the converted
// keys is what the 4.x runtime plays from the originals, at every time.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "stages/from4/curves.h"
#include "stages/from4/timeline4.h"

namespace morvane::from4 {
namespace {

using curves::Bezier;
using curves::Curve38;
using curves::Point;
using from4::Values;

// ---- The two runtimes, written from their own rules -------------------------------------------

// The nine samples both runtimes keep of a curve: forward differences with step 0.1.
std::array<Point, 9> RuntimeCurveSamples(double x0, double y0, double cx1, double cy1, double cx2,
                                         double cy2, double x1, double y1) {
  // These are the forward differences of a cubic Bezier at parameter 0 for a step of 0.1: 0.03 is
  // 3 * 0.1^2 and 0.006 is 6 * 0.1^3. For x going 0, 1/3, 2/3, 1 the second and third differences
  // vanish and dx is 0.1, so the samples land on 0.1, 0.2, up to 0.9.
  const double tmpx = (x0 - cx1 * 2 + cx2) * 0.03, tmpy = (y0 - cy1 * 2 + cy2) * 0.03;
  const double dddx = ((cx1 - cx2) * 3 - x0 + x1) * 0.006;
  const double dddy = ((cy1 - cy2) * 3 - y0 + y1) * 0.006;
  double ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
  // The first difference already moves the point to parameter 0.1, so neither end of the curve is
  // among the nine samples. Callers join the ends on themselves.
  double dx = (cx1 - x0) * 0.3 + tmpx + dddx / 6, dy = (cy1 - y0) * 0.3 + tmpy + dddy / 6;
  double x = x0 + dx, y = y0 + dy;
  std::array<Point, 9> out;
  for (Point& p : out) {
    p = {x, y};
    // Each difference is advanced with the value the next higher one had before its own update.
    // Updating ddx before dx would feed the third difference in one step early and bend the
    // samples away from the cubic.
    dx += ddx;
    dy += ddy;
    ddx += dddx;
    ddy += dddy;
    x += dx;
    y += dy;
  }
  return out;
}

// 4.x: a Bezier channel is the polyline through its start, the samples and its end, in time.
double BezierValue4(const Bezier& b, double t) {
  // The samples are taken on the absolute curve, with x as time and y as the channel's value, so
  // the result needs no scaling by the key values.
  const std::array<Point, 9> s =
      RuntimeCurveSamples(b.p0.x, b.p0.y, b.p1.x, b.p1.y, b.p2.x, b.p2.y, b.p3.x, b.p3.y);
  // Before the first sample the polyline starts at p0, which the sample array does not hold.
  if (s[0].x > t) return b.p0.y + (t - b.p0.x) / (s[0].x - b.p0.x) * (s[0].y - b.p0.y);
  for (int i = 1; i < 9; ++i) {
    if (s[i].x >= t)
      return s[i - 1].y + (t - s[i - 1].x) / (s[i].x - s[i - 1].x) * (s[i].y - s[i - 1].y);
  }
  // Past parameter 0.9 the last piece runs from the ninth sample to p3, again a point outside the
  // array.
  return s[8].y + (t - s[8].x) / (b.p3.x - s[8].x) * (b.p3.y - s[8].y);
}

// 4.x: none before the first key (the setup pose); the last key with time <= t decides.
std::optional<Values> Runtime4(const std::vector<Key4>& keys, double t) {
  if (keys.empty() || t < keys[0].time) return std::nullopt;
  // Among keys at the same time the last one wins: with keys at 0, 1, 1, 2 and t = 1 the loop
  // stops at index 2. It also leaves a.time <= t < b.time for the code below, so the division by
  // b.time - a.time is never by zero.
  std::size_t i = 0;
  while (i + 1 < keys.size() && keys[i + 1].time <= t) ++i;
  if (i + 1 == keys.size()) return keys[i].values;
  const Key4& a = keys[i];
  const Key4& b = keys[i + 1];
  Values out(a.values.size());
  for (std::size_t c = 0; c < out.size(); ++c) {
    // A key may name fewer curves than it has channels, and the channels without one play as
    // linear. The last key's curves are not read, since its values were returned above.
    const ChannelCurve curve = c < a.curves.size() ? a.curves[c] : ChannelCurve{};
    switch (curve.kind) {
      case SegmentKind::Linear:
        out[c] = a.values[c] + (t - a.time) / (b.time - a.time) * (b.values[c] - a.values[c]);
        break;
      case SegmentKind::Stepped: out[c] = a.values[c]; break;
      case SegmentKind::Bezier: out[c] = BezierValue4(curve.bezier, t); break;
    }
  }
  return out;
}

// 3.8 curve percent: the same samples of the unit curve, the first with x >= p.
double CurvePercent38(const Key38& key, double p) {
  // The fraction comes from a subtraction and a division, so rounding can push it slightly outside
  // 0 to 1; clamping keeps it on the unit curve.
  p = std::clamp(p, 0.0, 1.0);
  if (key.curve == SegmentKind::Linear) return p;
  // A percent of 0 holds the earlier key's values for the whole segment, and the jump comes when
  // the next key takes over.
  if (key.curve == SegmentKind::Stepped) return 0;
  const Curve38& c = key.bezier;
  const std::array<Point, 9> s = RuntimeCurveSamples(0, 0, c.cx1, c.cy1, c.cx2, c.cy2, 1, 1);
  for (int i = 0; i < 9; ++i) {
    if (s[i].x >= p) {
      // The first piece starts at the origin of the unit curve, so it is a plain proportion.
      if (i == 0) return s[i].y * p / s[i].x;
      return s[i - 1].y + (s[i].y - s[i - 1].y) * (p - s[i - 1].x) / (s[i].x - s[i - 1].x);
    }
  }
  // The last piece runs from the ninth sample to (1, 1), the fixed end of every unit curve.
  return s[8].y + (1 - s[8].y) * (p - s[8].x) / (1 - s[8].x);
}

// Brings a difference in degrees to -180 up to, but not including, 180. The large offset keeps the
// cast's argument positive, so truncation acts as a floor. For r = 190 the argument is about
// 16383.97, the cast gives 16383 and the result is 190 - 360 = -170. For r = 180 it falls just
// under 16384 and gives -180, while 179.9 stays as it is.
double Wrap(double r) { return r - (16384 - static_cast<int>(16384.499999999996 - r / 360)) * 360; }

// 3.8: none before the first key, the raw last values from the last key on; otherwise the first
// key after t and the one before it, the fraction counted back from the later one.
std::optional<Values> Runtime38(const std::vector<Key38>& keys, double t, bool rotation) {
  if (keys.empty() || t < keys[0].time) return std::nullopt;
  // The last key's values are returned without wrapping or interpolation. The return also
  // guarantees a key later than t, which the search below relies on to stop.
  if (t >= keys.back().time) return keys.back().values;
  std::size_t frame = 1;
  while (keys[frame].time <= t) ++frame;
  const Key38& prev = keys[frame - 1];
  const Key38& next = keys[frame];
  // With keys at 0 and 2 and t = 0.5 this is 1 - (-1.5 / -2) = 0.25. The search put t at or after
  // prev and before next, so the two times differ.
  const double percent = CurvePercent38(prev, 1 - (t - next.time) / (prev.time - next.time));
  Values out(prev.values.size());
  for (std::size_t c = 0; c < out.size(); ++c) {
    const double d = next.values[c] - prev.values[c];
    // Only channel 0 of a rotation takes the short way round. Keys 190 degrees apart would
    // therefore play as a turn of -170, which is why a converted rotation needs keys in between.
    out[c] = prev.values[c] + (rotation && c == 0 ? Wrap(d) : d) * percent;
  }
  return out;
}

// ---- Building timelines -----------------------------------------------------------------------

ChannelCurve Line() { return {}; }
// A stepped or linear curve carries a default Bezier that the runtimes above do not read.
ChannelCurve Step() { return {SegmentKind::Stepped, {}}; }
// The points go in as start, first handle, second handle and end, each a time and a value in the
// timeline's own units.
ChannelCurve Curve(double t0, double v0, double cx1, double cy1, double cx2, double cy2, double t1,
                   double v1) {
  return {SegmentKind::Bezier, Bezier{{t0, v0}, {cx1, cy1}, {cx2, cy2}, {t1, v1}}};
}
// The absolute curve of a unit curve on one channel's segment.
ChannelCurve Mapped(const Curve38& c, double t0, double v0, double t1, double v1) {
  // Mapped({0.1, 0.9, 0.3, 1}, 0, 0, 2, 8) puts the handles at (0.2, 7.2) and (0.6, 8). When v0
  // equals v1, dv is 0 and the handles lie flat at v0, so a bump on a still channel has to be
  // built with Curve directly.
  const double dt = t1 - t0, dv = v1 - v0;
  return Curve(t0, v0, t0 + c.cx1 * dt, v0 + c.cy1 * dv, t0 + c.cx2 * dt, v0 + c.cy2 * dv, t1, v1);
}

// Leaving out the curves makes each channel of the key linear up to the next key.
Key4 K(double time, Values values, from4::Curves curves = {}) {
  return {time, std::move(values), std::move(curves)};
}

// The keys one by one, as the tests look at them.
std::vector<Key4> Loose(const Keys4& keys) {
  std::vector<Key4> out;
  for (std::size_t i = 0; i < keys.size(); ++i) out.push_back(keys[i]);
  return out;
}

double Magnitude(const std::vector<Key4>& keys) {
  // Starting at 1 keeps the tolerance from shrinking to nothing for timelines whose values are
  // close to zero.
  double m = 1;
  for (const Key4& k : keys) {
    for (double v : k.values) m = std::max(m, std::fabs(v));
    for (const ChannelCurve& c : k.curves) {
      if (c.kind == SegmentKind::Bezier) {
        // Handles count as well as key values, because a curve can swing far beyond its keys and
        // rounding errors grow with the values it passes through.
        m = std::max({m, std::fabs(c.bezier.p1.y), std::fabs(c.bezier.p2.y)});
      }
    }
  }
  return m;
}

// Every time worth looking at: the keys on both sides, each key's own time and its neighbours,
// and `between` times spread at random over the timeline.
std::vector<double> TimesToCheck(const std::vector<double>& keyTimes, std::mt19937_64& random,
                                 int between = 200) {
  std::vector<double> times;
  // minmax_element returns the end iterator for an empty list, which must not be dereferenced
  // below.
  if (keyTimes.empty()) return times;
  const auto [lo, hi] = std::minmax_element(keyTimes.begin(), keyTimes.end());
  for (double t : keyTimes) {
    // nextafter gives the closest double before the key, which shows what plays just before a
    // jump; t itself shows what plays once the jump has happened.
    times.insert(times.end(), {t, std::nextafter(t, -1e9), t - 1e-7, t + 1e-7});
  }
  // One time before the first key checks that nothing plays yet, and two after the last check that
  // its values are held.
  times.insert(times.end(), {*lo - 1, *hi + 1, *hi + 1000});
  std::uniform_real_distribution<double> anywhere(*lo, *hi);
  for (int i = 0; i < between; ++i) times.push_back(anywhere(random));
  return times;
}

void ExpectSame(const std::optional<Values>& expected, const std::optional<Values>& actual,
                double tolerance, double t, const std::string& what) {
  // A fatal assertion leaves only this helper, not the test that called it. Callers therefore look
  // at HasFatalFailure themselves, or they would go on to the next time and repeat the failure.
  ASSERT_EQ(expected.has_value(), actual.has_value()) << what << " at " << t;
  // Both sides have nothing to show here, which counts as agreement: the setup pose stays.
  if (!expected) return;
  ASSERT_EQ(expected->size(), actual->size()) << what;
  for (std::size_t c = 0; c < expected->size(); ++c) {
    ASSERT_NEAR((*expected)[c], (*actual)[c], tolerance)
        << what << ": channel " << c << " at time " << t;
  }
}

// Converts and checks that the 3.8 runtime plays what the 4.x runtime plays.
std::vector<Key38> ConvertAndCompare(const std::vector<Key4>& keys, bool rotation,
                                     std::mt19937_64& random, const std::string& what,
                                     ConvertStats* stats = nullptr) {
  // The converted keys are handed back so that the tests can also check their number, times and
  // kinds, which playback alone does not reveal.
  const std::vector<Key38> out =
      ConvertTimeline(keys, ConvertOptions{rotation, {}, nullptr}, stats);
  std::vector<double> keyTimes;
  for (const Key4& k : keys) keyTimes.push_back(k.time);
  // The converted keys' times are checked too, since conversion may insert keys at times the
  // original timeline does not have, and an error would show up there first.
  for (const Key38& k : out) keyTimes.push_back(k.time);
  // The tolerance is relative: for values around 100 it is about 1e-7, for values up to 1 it is
  // 1e-9.
  const double tolerance = 1e-9 * Magnitude(keys);
  for (double t : TimesToCheck(keyTimes, random)) {
    ExpectSame(Runtime4(keys, t), Runtime38(out, t, rotation), tolerance, t, what);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return out;
}

// ---- Random 4.x timelines ---------------------------------------------------------------------

struct Generator {
  // One engine feeds every draw and, in the tests, also the check times. A failure is repeated by
  // its seed only while the order and number of draws stay the same.
  std::mt19937_64 random;

  double Uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(random); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

  // With both x handles between 0 and 1, time never runs backwards along the curve, so each time
  // has one value. Braces evaluate their elements from left to right, which fixes the order of the
  // four draws.
  Curve38 UnitCurve() {
    // Handles inside the time span, values free to overshoot as the editor allows.
    return {Uniform(0, 1), Uniform(-0.5, 1.5), Uniform(0, 1), Uniform(-0.5, 1.5)};
  }

  // A timeline of n channels. Values change by up to `range` a key (some stand still); each
  // segment is all linear, all stepped, Beziers that agree, Beziers each of their own (flat
  // channels then sometimes with a bump), straight Beziers, or a mix per channel.
  std::vector<Key4> Timeline(std::size_t n, double range, int maxKeys = 8) {
    // The count is 1 to maxKeys, so a timeline with a single key and no segment at all can come
    // up.
    const int count = 1 + Pick(maxKeys);
    std::vector<Key4> keys;
    double time = Uniform(-1, 3);
    Values values(n);
    for (double& v : values) v = Uniform(-range, range);
    for (int k = 0; k < count; ++k) {
      if (k > 0) {
        // One step in ten adds no time and leaves two keys at the same moment, a jump that both
        // runtimes must resolve to the later key.
        time += Chance(0.1) ? 0 : Uniform(0.05, 2);
        for (double& v : values) {
          // A channel keeps its value in about a quarter of the steps, which produces the flat
          // segments treated separately below.
          if (!Chance(0.25)) v += Uniform(-range, range);
        }
      }
      keys.push_back(K(time, values));
    }
    // Curves need a second pass because a segment's curve depends on the values and times of both
    // its keys. The last key starts no segment and gets none.
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      Key4& a = keys[k];
      const Key4& b = keys[k + 1];
      const int style = Pick(6);
      // Drawn once for each segment and used by the channels of kind 2, which makes their curves
      // one shape scaled to different values.
      const Curve38 shared = UnitCurve();
      for (std::size_t c = 0; c < n; ++c) {
        const double v0 = a.values[c], v1 = b.values[c];
        const double t0 = a.time, t1 = b.time;
        // A mixed segment picks among kinds 0 to 3 for each channel, so straight Beziers of kind 4
        // appear only when the whole segment has that style.
        const int kind = style == 5 ? Pick(4) : style;
        const bool flat = v0 == v1;
        switch (kind) {
          case 0: a.curves.push_back(Line()); break;
          case 1: a.curves.push_back(Step()); break;
          case 2:  // agreeing Beziers; flat channels keep flat handles
            a.curves.push_back(flat ? Curve(t0, v0, t0 + shared.cx1 * (t1 - t0), v0,
                                            t0 + shared.cx2 * (t1 - t0), v0, t1, v1)
                                    : Mapped(shared, t0, v0, t1, v1));
            break;
          case 3: {  // a curve of its own; a flat one may leave its value and come back
            const Curve38 own = UnitCurve();
            if (flat) {
              // With a bump of 2 the handles sit at v0 + 2 and v0 - 1, so the channel moves
              // although its two keys are equal. With a bump of 0 it stands still.
              const double bump = Chance(0.5) ? Uniform(-range, range) : 0;
              a.curves.push_back(Curve(t0, v0, t0 + own.cx1 * (t1 - t0), v0 + bump,
                                       t0 + own.cx2 * (t1 - t0), v0 - bump / 2, t1, v1));
            } else {
              a.curves.push_back(Mapped(own, t0, v0, t1, v1));
            }
            break;
          }
          case 4: {  // handles on the line
            const double f1 = Uniform(0, 1), f2 = Uniform(0, 1);
            // Equal x and y put both handles on the straight line between the keys. However
            // unevenly f1 and f2 are spread, even with f1 above f2, the value follows time
            // linearly.
            a.curves.push_back(Mapped({f1, f1, f2, f2}, t0, v0, t1, v1));
            break;
          }
        }
      }
    }
    return keys;
  }
};

TEST(ConvertTimeline, Plays38WhatThe4xRuntimePlays) {
  for (const std::size_t n : {1, 2, 4, 7}) {
    for (unsigned seed = 1; seed <= 150; ++seed) {
      // Adding n to the scaled seed gives the channel counts different random streams for the same
      // seed number.
      Generator g{std::mt19937_64(seed * 131 + n)};
      const double range = g.Chance(0.5) ? 1 : 100;
      const std::vector<Key4> keys = g.Timeline(n, range);
      ConvertAndCompare(keys, false, g.random,
                        std::to_string(n) + " channels, seed " + std::to_string(seed));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(ConvertTimeline, Plays38WhatThe4xRuntimePlaysForRotations) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    Generator g{std::mt19937_64(seed)};
    // Changes of up to 1000 degrees between keys go well past half a turn, so many segments play
    // right only if extra keys are put in.
    const std::vector<Key4> keys = g.Timeline(1, 1000);
    const std::vector<Key38> out =
        ConvertAndCompare(keys, true, g.random, "rotation, seed " + std::to_string(seed));
    if (HasFatalFailure()) return;
    // Every segment 3.8 plays turns by less than 180 degrees, except steps and jumps.
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      // A stepped segment multiplies the wrapped difference by 0, and two keys at one time have no
      // moment between them, so a large difference does no harm in either.
      if (out[k].curve == SegmentKind::Stepped || out[k + 1].time == out[k].time) continue;
      EXPECT_LT(std::fabs(out[k + 1].values[0] - out[k].values[0]), 180)
          << "seed " << seed << ", key " << k;
    }
  }
}

// ---- Merges -----------------------------------------------------------------------------------

struct MergeShape {
  const char* what;
  std::vector<std::size_t> channels;  // per part
};

TEST(MergeTimelines, Plays38WhatTheParts4xRuntimePlays) {
  const MergeShape shapes[] = {
      {"translatex + translatey", {1, 1}},
      {"rgb + alpha", {3, 1}},
      {"rgb2 + alpha", {6, 1}},
      {"three parts", {1, 2, 1}},
  };
  for (const MergeShape& shape : shapes) {
    for (unsigned seed = 1; seed <= 120; ++seed) {
      Generator g{std::mt19937_64(seed * 7919 + shape.channels.size() * 31 + shape.channels[0])};
      std::vector<std::vector<Key4>> timelines;
      std::vector<MergePart> parts;
      for (const std::size_t n : shape.channels) {
        // Parts key at times of their own, start late, or have no keys at all.
        timelines.push_back(g.Chance(0.1) ? std::vector<Key4>{} : g.Timeline(n, 10, 6));
        if (g.Chance(0.3)) {
          for (Key4& k : timelines.back()) {
            // Bezier points hold absolute times, so they have to move together with the key.
            // Shifting the key alone would leave its curve 1.5 earlier than the segment it belongs
            // to.
            k.time += 1.5;
            for (ChannelCurve& c : k.curves) {
              c.bezier.p0.x += 1.5, c.bezier.p1.x += 1.5, c.bezier.p2.x += 1.5,
                  c.bezier.p3.x += 1.5;
            }
          }
        }
      }
      // The whole vector is built before any part takes the address of an element and is not
      // changed afterwards, so the pointers in parts stay valid through the merge.
      const std::vector<Keys4> held(timelines.begin(), timelines.end());
      for (std::size_t p = 0; p < timelines.size(); ++p) {
        Values neutral(shape.channels[p]);
        for (double& v : neutral) v = g.Uniform(-1, 1);
        parts.push_back({&held[p], neutral});
      }
      const std::string what = std::string(shape.what) + ", seed " + std::to_string(seed);
      const std::vector<Key4> merged = Loose(MergeTimelines(parts));
      // The merged keys go through the converter as well, so the comparison below covers both
      // steps: parts played by Runtime4 against merged and converted keys played by Runtime38.
      const std::vector<Key38> out = ConvertTimeline(merged, {});

      std::vector<double> keyTimes;
      double magnitude = 1;
      for (const auto& timeline : timelines) {
        for (const Key4& k : timeline) keyTimes.push_back(k.time);
        magnitude = std::max(magnitude, Magnitude(timeline));
      }
      std::size_t keyed = 0;
      for (const auto& timeline : timelines) keyed += timeline.empty() ? 0 : 1;
      // With no key in any part the merge must be empty too. The loop below has to be skipped,
      // since it reads the first merged key.
      if (keyed == 0) {
        EXPECT_TRUE(merged.empty()) << what;
        continue;
      }
      for (double t : TimesToCheck(keyTimes, g.random)) {
        // Starts as a present but empty list and collects the channels part by part. A part that
        // has not reached its first key adds its neutral values, so a late part does not hide the
        // ones already playing.
        std::optional<Values> expected = Values{};
        for (std::size_t p = 0; p < parts.size(); ++p) {
          const std::optional<Values> v = Runtime4(timelines[p], t);
          const Values& shown = v ? *v : parts[p].neutral;
          for (const double v : shown) expected->push_back(v);
        }
        // Missing values are accepted only before the first merged key. If Runtime38 had nothing
        // to show later on, actual would stay empty and the comparison would fail.
        std::optional<Values> actual = Runtime38(out, t, false);
        // Before every part's first key 3.8 shows the setup pose, as each part does.
        if (!actual && t < merged.front().time) actual = expected;
        ExpectSame(expected, actual, 1e-9 * magnitude, t, what);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// ---- Cases ------------------------------------------------------------------------------------

std::size_t Inserted(const std::vector<Key38>& keys) {
  // Counts the flags on the keys themselves, so the total reported in the stats can be checked
  // against an independent source.
  return std::count_if(keys.begin(), keys.end(), [](const Key38& k) { return k.inserted; });
}

TEST(ConvertTimeline, AgreeingCurvesGiveOneKeyEach) {
  // Channels whose curves are one unit curve, scaled: one 3.8 curve, no key added, whatever
  // the number of channels and their direction.
  for (unsigned seed = 1; seed <= 40; ++seed) {
    Generator g{std::mt19937_64(seed)};
    const std::size_t n = 1 + g.Pick(7);
    std::vector<Key4> keys;
    Values values(n);
    for (double& v : values) v = g.Uniform(-5, 5);
    double time = 0;
    for (int k = 0; k < 5; ++k) {
      keys.push_back(K(time, values));
      time += g.Uniform(0.1, 1);
      // Each channel moves by at least 0.5, up or down. None is flat, so the shared unit curve can
      // be recovered from each channel by dividing by its change in value.
      for (double& v : values) v += g.Chance(0.5) ? g.Uniform(0.5, 5) : -g.Uniform(0.5, 5);
    }
    for (std::size_t k = 0; k + 1 < keys.size(); ++k) {
      // The second handle's y is fixed at 0.2 so that the converted curve can be checked against a
      // known number; the other three stay random.
      const Curve38 shared{g.Uniform(0, 1), g.Uniform(-0.5, 1.5), g.Uniform(0, 1), 0.2};
      for (std::size_t c = 0; c < n; ++c) {
        keys[k].curves.push_back(Mapped(shared, keys[k].time, keys[k].values[c], keys[k + 1].time,
                                        keys[k + 1].values[c]));
      }
    }
    ConvertStats stats;
    const std::vector<Key38> out =
        ConvertAndCompare(keys, false, g.random, "seed " + std::to_string(seed), &stats);
    ASSERT_EQ(out.size(), keys.size()) << "seed " << seed;
    EXPECT_EQ(stats.insertedKeys, 0u);
    EXPECT_EQ(stats.bakedSegments, 0u);
    for (std::size_t k = 0; k + 1 < out.size(); ++k) {
      EXPECT_EQ(out[k].curve, SegmentKind::Bezier);
      EXPECT_NEAR(out[k].bezier.cy2, 0.2, 1e-12);
      // source gives the index of the 4.x key that a converted key comes from; with nothing
      // inserted the two indices run in step.
      EXPECT_EQ(out[k].source, k);
      EXPECT_FALSE(out[k].inserted);
    }
  }
}

// A row of the table below. An empty times list skips the check of times, and kinds is compared
// only as far as it goes, so a baked case can name just its first segment. The inserted and baked
// counts are checked in every case.
struct ConvertCase {
  const char* what;
  std::vector<Key4> keys;
  bool rotation;
  std::vector<double> times;       // of the 3.8 keys
  std::vector<SegmentKind> kinds;  // of the 3.8 keys but the last
  std::size_t inserted, baked;
};

constexpr SegmentKind L = SegmentKind::Linear;
constexpr SegmentKind S = SegmentKind::Stepped;
constexpr SegmentKind B = SegmentKind::Bezier;

class ConvertCases : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertCases, GiveTheKeysAndPlayAlike) {
  const ConvertCase& c = GetParam();
  // The fixed seed makes each case check the same times on every run.
  std::mt19937_64 random(7);
  ConvertStats stats;
  const std::vector<Key38> out = ConvertAndCompare(c.keys, c.rotation, random, c.what, &stats);
  std::vector<double> times;
  for (const Key38& k : out) times.push_back(k.time);
  if (!c.times.empty()) {
    ASSERT_EQ(times.size(), c.times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-12) << i;
  }
  for (std::size_t i = 0; i < c.kinds.size() && i < out.size(); ++i) {
    EXPECT_EQ(out[i].curve, c.kinds[i]) << "key " << i;
  }
  EXPECT_EQ(stats.insertedKeys, c.inserted);
  EXPECT_EQ(Inserted(out), c.inserted);
  EXPECT_EQ(stats.bakedSegments, c.baked);
  // The keys of the 4.x timeline are all there, in order, marked as theirs.
  std::size_t k = 0;
  // k moves on only for keys that were not inserted. Each of those must match the next 4.x key
  // exactly, in time and in values, without any tolerance.
  for (const Key38& key : out) {
    if (key.inserted) {
      EXPECT_LT(key.source, c.keys.size());
      continue;
    }
    ASSERT_LT(k, c.keys.size());
    EXPECT_EQ(key.source, k);
    EXPECT_EQ(key.time, c.keys[k].time);
    EXPECT_EQ(key.values, c.keys[k].values);
    ++k;
  }
  // Reaching the full count proves that no original key was dropped.
  EXPECT_EQ(k, c.keys.size());
}

// Test names may hold only letters, digits and underscores, so other characters become
// underscores. Two cases whose names differ only in such characters would clash.
std::string CaseName(const ::testing::TestParamInfo<ConvertCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// A curve that agrees with nothing else: it rises fast and then settles.
ChannelCurve Ease(double t0, double v0, double t1, double v1) {
  return Mapped({0.1, 0.9, 0.3, 1}, t0, v0, t1, v1);
}

// A baked curve gets a key at each of its nine samples, between which the 4.x runtime plays
// straight lines. Two curves with different time handles need 9 + 9 = 18. A turn is cut into equal
// parts below 180 degrees: 360 into three of 120, so 2 keys, and 1000 into six, so 5. The eased
// turn of 900 has two pieces over the limit, about 222 and 183 degrees, which gives 9 + 2 = 11. A
// step beside a moving channel costs one key at the next key's time, holding the old value.
INSTANTIATE_TEST_SUITE_P(
    Segments, ConvertCases,
    ::testing::Values(
        ConvertCase{"no_keys", {}, false, {}, {}, 0, 0},
        ConvertCase{"one_key", {K(2, {1, 2})}, false, {2}, {}, 0, 0},
        ConvertCase{"linear_stays_linear",
                    {K(0, {0, 1}), K(1, {5, 1}), K(3, {2, 4})},
                    false,
                    {0, 1, 3},
                    {L, L},
                    0,
                    0},
        ConvertCase{"stepped_stays_stepped",
                    {K(0, {0, 1}, {Step(), Step()}), K(1, {5, 3})},
                    false,
                    {0, 1},
                    {S},
                    0,
                    0},
        ConvertCase{"stepped_with_still_linear_channel",
                    {K(0, {0, 1}, {Step(), Line()}), K(1, {5, 1})},
                    false,
                    {0, 1},
                    {S},
                    0,
                    0},
        ConvertCase{"keys_at_one_time_jump",
                    {K(0, {0}), K(1, {5}), K(1, {9}), K(2, {3})},
                    false,
                    {0, 1, 1, 2},
                    {L, L, L},
                    0,
                    0},
        ConvertCase{"keys_at_one_time_with_a_curve",
                    {K(0, {0}), K(1, {5}, {Curve(1, 5, 1, 9, 1, 0, 1, 9)}), K(1, {9}), K(2, {3})},
                    false,
                    {0, 1, 1, 2},
                    {L, L, L},
                    0,
                    0},
        ConvertCase{
            "straight_bezier_is_linear",
            {K(0, {0}, {Curve(0, 0, 1 / 3.0, 10 / 3.0, 2 / 3.0, 20 / 3.0, 1, 10)}), K(1, {10})},
            false,
            {0, 1},
            {L},
            0,
            0},
        ConvertCase{"straight_bezier_with_linear_channel",
                    {K(0, {0, 4}, {Curve(0, 0, 0.2, 2, 0.9, 9, 1, 10), Line()}), K(1, {10, -4})},
                    false,
                    {0, 1},
                    {L},
                    0,
                    0},
        ConvertCase{"bezier_keeps_its_curve",
                    {K(0, {0}, {Ease(0, 0, 2, 8)}), K(2, {8})},
                    false,
                    {0, 2},
                    {B},
                    0,
                    0},
        ConvertCase{
            "still_channel_with_flat_handles",
            {K(0, {0, 3}, {Ease(0, 0, 2, 8), Curve(0, 3, 0.5, 3, 1.5, 3, 2, 3)}), K(2, {8, 3})},
            false,
            {0, 2},
            {B},
            0,
            0},
        ConvertCase{
            "still_channel_with_a_bump_is_baked",
            {K(0, {0, 3}, {Ease(0, 0, 2, 8), Curve(0, 3, 0.2, 4, 0.6, 3, 2, 3)}), K(2, {8, 3})},
            false,
            {},
            {L},
            9,
            1},
        ConvertCase{"bump_alone_is_baked",
                    {K(0, {3}, {Curve(0, 3, 0.5, 4, 1.5, 3, 2, 3)}), K(2, {3})},
                    false,
                    {},
                    {L},
                    9,
                    1},
        ConvertCase{"curves_that_disagree_in_value_are_baked",
                    {K(0, {0, 0}, {Ease(0, 0, 1, 1), Mapped({0.1, 0.5, 0.3, 1}, 0, 0, 1, 1)}),
                     K(1, {1, 1})},
                    false,
                    {},
                    {L},
                    9,
                    1},
        ConvertCase{
            "curves_that_nearly_agree_are_baked",
            {K(0, {0, 0}, {Ease(0, 0, 1, 1), Mapped({0.1, 0.9 + 1e-6, 0.3, 1}, 0, 0, 1, 1)}),
             K(1, {1, 1})},
            false,
            {},
            {L},
            9,
            1},
        ConvertCase{"curves_that_disagree_in_time_are_baked",
                    {K(0, {0, 0}, {Ease(0, 0, 1, 1), Mapped({0.5, 0.9, 0.3, 1}, 0, 0, 1, 1)}),
                     K(1, {1, 1})},
                    false,
                    {},
                    {L},
                    18,
                    1},
        ConvertCase{"curve_with_linear_channel_is_baked",
                    {K(0, {0, 0}, {Ease(0, 0, 1, 1), Line()}), K(1, {1, 5})},
                    false,
                    {},
                    {L},
                    9,
                    1},
        ConvertCase{"stepped_channel_among_moving_ones_jumps_at_the_next_key",
                    {K(0, {0, 1}, {Line(), Step()}), K(1, {5, 3}), K(2, {0, 0})},
                    false,
                    {0, 1, 1, 2},
                    {L, L, L},
                    1,
                    0},
        ConvertCase{"stepped_channel_beside_a_curve",
                    {K(0, {0, 1}, {Ease(0, 0, 1, 5), Step()}), K(1, {5, 3})},
                    false,
                    {0, 1, 1},
                    {B, L},
                    1,
                    0},
        ConvertCase{"rotation_below_the_limit_is_kept",
                    {K(0, {10}), K(1, {189.5}), K(2, {10}), K(3, {-169.5})},
                    true,
                    {0, 1, 2, 3},
                    {L, L, L},
                    0,
                    0},
        ConvertCase{"rotation_just_over_the_limit_is_cut",
                    {K(0, {0}), K(1, {179.95})},
                    true,
                    {0, 0.5, 1},
                    {L, L},
                    1,
                    0},
        ConvertCase{"rotation_of_minus_180_is_cut",
                    {K(0, {0}), K(1, {-180})},
                    true,
                    {0, 0.5, 1},
                    {L, L},
                    1,
                    0},
        ConvertCase{"rotation_of_a_whole_turn",
                    {K(0, {0}), K(3, {360})},
                    true,
                    {0, 1, 2, 3},
                    {L, L, L},
                    2,
                    0},
        ConvertCase{"rotation_of_1000_degrees", {K(0, {-500}), K(1, {500})}, true, {}, {L}, 5, 0},
        ConvertCase{"stepped_rotation_is_not_cut",
                    {K(0, {0}, {Step()}), K(1, {700})},
                    true,
                    {0, 1},
                    {S},
                    0,
                    0},
        ConvertCase{"rotation_curve_within_the_limit_is_kept",
                    {K(0, {0}, {Ease(0, 0, 1, 170)}), K(1, {170})},
                    true,
                    {0, 1},
                    {B},
                    0,
                    0},
        ConvertCase{"rotation_curve_over_the_limit_is_baked",
                    {K(0, {0}, {Ease(0, 0, 1, 900)}), K(1, {900})},
                    true,
                    {},
                    {L},
                    11,
                    1},
        ConvertCase{"rotation_bump_is_baked_and_cut",
                    {K(0, {0}, {Curve(0, 0, 0.3, 900, 0.6, -900, 1, 0)}), K(1, {0})},
                    true,
                    {},
                    {L},
                    11,
                    1}),
    CaseName);

// Merging: the values and curves each part brings, before, inside and after its own keys.
TEST(MergeTimelines, SidesThePartsAtTheUnionOfTheirTimes) {
  // The times of x are 0, 2, 3 and those of y are 1, 1, 4. The union keeps the double key at 1,
  // because y jumps there from 7 to 8, and so has six keys.
  const Keys4 x = std::vector{K(0, {1}, {Ease(0, 1, 2, 5)}), K(2, {5}, {Step()}), K(3, {0})};
  const Keys4 y = std::vector{K(1, {7}, {Line()}), K(1, {8}), K(4, {0})};
  const Keys4 none;
  const std::vector<Key4> merged =
      Loose(MergeTimelines({{&x, {0}}, {&y, {-1}}, {&none, {0.5, 0.25}}}));
  ASSERT_EQ(merged.size(), 6u);
  const double times[] = {0, 1, 1, 2, 3, 4};
  for (std::size_t i = 0; i < merged.size(); ++i) {
    EXPECT_EQ(merged[i].time, times[i]);
    ASSERT_EQ(merged[i].values.size(), 4u);
    ASSERT_EQ(merged[i].curves.size(), 4u);
    // A part without keys still fills its channels, with its neutral values at each merged key.
    EXPECT_EQ(merged[i].values[2], 0.5);
    EXPECT_EQ(merged[i].values[3], 0.25);
  }
  // x: its own curve from 0, a piece of it at 1 (both keys there), stepped from 2, held after 3.
  EXPECT_EQ(merged[0].curves[0].kind, SegmentKind::Bezier);
  // x has no key at 1, so its value there is read off its curve. Both merged keys at that time
  // must carry it, or x would jump along with y.
  const double x1 = curves::Evaluate4(x[0].curves[0].bezier, 1);
  EXPECT_EQ(merged[1].values[0], x1);
  EXPECT_EQ(merged[2].values[0], x1);
  EXPECT_EQ(merged[2].curves[0].kind, SegmentKind::Bezier);
  EXPECT_EQ(merged[2].curves[0].bezier.p0.x, 0);  // the whole curve, followed from 1
  EXPECT_EQ(merged[3].values[0], 5);
  EXPECT_EQ(merged[3].curves[0].kind, SegmentKind::Stepped);
  EXPECT_EQ(merged[4].values[0], 0);
  EXPECT_EQ(merged[5].values[0], 0);
  // y: the setup value, stepped, until its first key; both its keys at 1; then a line.
  EXPECT_EQ(merged[0].values[1], -1);
  EXPECT_EQ(merged[0].curves[1].kind, SegmentKind::Stepped);
  EXPECT_EQ(merged[1].values[1], 7);
  EXPECT_EQ(merged[2].values[1], 8);
  // y runs in a line from 8 at 1 to 0 at 4, so at 2 a third of the way is done: 8 - 8 / 3, about
  // 5.33.
  EXPECT_EQ(merged[3].values[1], 8 + (0 - 8) * (1 / 3.0));
  EXPECT_EQ(merged[3].curves[1].kind, SegmentKind::Linear);
  EXPECT_EQ(merged[5].values[1], 0);
}

// Both ways of getting the size wrong are covered: keys that disagree among themselves, and a part
// whose neutral values are fewer than its keys' channels.
TEST(ConvertTimeline, RefusesKeysOfDifferentSizes) {
  EXPECT_THROW(ConvertTimeline(std::vector{K(0, {1, 2}), K(1, {1})}, {}), std::invalid_argument);
  const Keys4 x = std::vector{K(0, {1, 2}), K(1, {2, 3})};
  EXPECT_THROW(MergeTimelines({{&x, {0}}}), std::invalid_argument);
}

// Neutral values alone do not create a key, and neither does an empty list of parts.
TEST(MergeTimelines, NoKeysAnywhereGiveNoKeys) {
  const Keys4 none;
  EXPECT_TRUE(MergeTimelines({{&none, {0}}, {&none, {1}}}).empty());
  EXPECT_TRUE(MergeTimelines({}).empty());
}

TEST(MergeTimelines, PiecesOfAStraightCurveStayLinear) {
  // translatex with a straight curve, translatey keyed in its middle: the pieces are lines.
  const Keys4 x = std::vector{K(0, {0}, {Curve(0, 0, 0.25, 1, 0.75, 3, 1, 4)}), K(1, {4})};
  // x passes through 2 at time 0.5, where y jumps from its held 0 to 2. The conversion needs two
  // keys there, (2, 0) and then (2, 2), and together with the ends that makes four.
  const Keys4 y = std::vector{K(0.5, {2}), K(1, {3})};
  std::mt19937_64 random(3);
  ConvertStats stats;
  const std::vector<Key38> out = ConvertAndCompare(Loose(MergeTimelines({{&x, {0}}, {&y, {0}}})),
                                                   false, random, "straight", &stats);
  EXPECT_EQ(stats.bakedSegments, 0u);
  EXPECT_EQ(out.size(), 4u);  // 0, 0.5 (y's setup value held), 0.5, 1
}

// Compact keys: each key gets back its own curves, whichever keys have them and however many
// of its channels they name (the rest linear), and a timeline's N is its keys'.
TEST(Keys4, GivesEachKeyItsOwnCurves) {
  const ChannelCurve ease = Curve(0, 1, 0.5, 1, 0.75, 2, 1, 2);
  const std::vector<Key4> loose = {
      K(0, {1, 5}, {ease, Step()}),  // both channels' curves
      K(1, {2, 6}),                  // none: linear
      K(2, {3, 7}, {Step()}),        // the first only: the second linear
      K(2, {3, 7}, {Line(), Line()}),
      K(3, {4, 8}, {Step(), Step()}),
  };
  const Keys4 keys = loose;
  ASSERT_EQ(keys.size(), loose.size());
  EXPECT_EQ(keys.Channels(), 2u);
  const SegmentKind expected[][2] = {{SegmentKind::Bezier, SegmentKind::Stepped},
                                     {SegmentKind::Linear, SegmentKind::Linear},
                                     {SegmentKind::Stepped, SegmentKind::Linear},
                                     {SegmentKind::Linear, SegmentKind::Linear},
                                     {SegmentKind::Stepped, SegmentKind::Stepped}};
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Key4 key = keys[i];
    EXPECT_EQ(key.time, loose[i].time) << i;
    EXPECT_EQ(key.values, loose[i].values) << i;
    ASSERT_EQ(key.curves.size(), 2u) << i;
    // Each key reads back with one curve for each channel, even if it was given one curve or none;
    // the rest are filled in as linear.
    for (std::size_t c = 0; c < 2; ++c) EXPECT_EQ(key.curves[c].kind, expected[i][c]) << i;
  }
  EXPECT_EQ(keys[0].curves[0].bezier.p1.x, 0.5);
  EXPECT_EQ(keys[1].curves[0].bezier.p1.x, 0);  // not another key's curve
  // Keys whose curves are all linear hold none: the timeline converts as before.
  EXPECT_EQ(keys.Curves(1), nullptr);
  EXPECT_EQ(keys.Curves(3), nullptr);
  EXPECT_THROW(Keys4(std::vector{K(0, {1}), K(1, {1, 2})}), std::invalid_argument);
}

}  // namespace
}  // namespace morvane::from4
