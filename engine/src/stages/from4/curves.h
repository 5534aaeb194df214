// Morvane engine: the Bezier curves of timeline keys as the 3.8 and the 4.x runtimes
// evaluate them, and the rotation rule of 3.8. Pure math on doubles, no JSON.
#pragma once

#include <array>
#include <optional>
#include <utility>

namespace morvane::curves {

struct Point {
  double x = 0, y = 0;
};

// A cubic Bezier from p0 to p3 in absolute units (4.x: x is the time, y the value as written in
// the JSON). p1 and p2 are the handles.
struct Bezier {
  Point p0, p1, p2, p3;
};

// The nine points both runtimes sample a curve at (parameter 0.1 .. 0.9), by forward differencing
// with step 0.1 and the operations in the runtimes' order, so the rounding is theirs.
std::array<Point, 9> RuntimeSamples(const Bezier& b);

// The value the 4.x runtime gives at time t in [p0.x, p3.x]: the polyline through p0, the samples
// and p3, interpolated linearly in time from the first sample at or after t.
double Evaluate4(const Bezier& b, double t);
// The same with the curve's samples already made (RuntimeSamples(b)), for
// many times on one curve.
double Evaluate4(const Bezier& b, const std::array<Point, 9>& samples, double t);

// The curve of one 3.8 key, shared by all its values: P0 = (0, 0), P1 = (cx1, cy1),
// P2 = (cx2, cy2), P3 = (1, 1); x is the fraction of the time span, y of the change.
struct Curve38 {
  double cx1 = 0, cy1 = 0, cx2 = 1, cy2 = 1;
};

// The Bezier a 3.8 curve stands for.
inline Bezier ToBezier(const Curve38& c) {
  return {{0, 0}, {c.cx1, c.cy1}, {c.cx2, c.cy2}, {1, 1}};
}

// 3.8's curve percent at the time fraction p (clamped to [0, 1]): the first sample with x >= p,
// interpolated from the one before it ((0, 0) before the first, (1, 1) after the last).
double Percent38(const Curve38& c, double p);

// The 3.8 curve of one channel's absolute curve: the affine map that takes p0 to (0, 0) and p3 to
// (1, 1) applied to the handles. None when the curve spans no time or no change of value.
std::optional<Curve38> Normalize(const Bezier& b);

// True when a 3.8 curve gives the straight line (y = x), to the tolerance curves agree to.
bool IsStraight(const Curve38& c);
// True when two 3.8 curves agree, each number to ~1e-9 relative.
bool Agree(const Curve38& a, const Curve38& b);

// The curve's point at parameter s.
Point At(const Bezier& b, double s);
// de Casteljau: the parts before and after parameter s, which together trace the same curve.
std::pair<Bezier, Bezier> Split(const Bezier& b, double s);
// The parameter s in [0, 1] where the curve's x is t (clamped to the curve's ends). x must be
// monotonic in s, which it is while the handles' x stay inside [p0.x, p3.x].
double ParameterAtX(const Bezier& b, double t);

// The difference 3.8 turns a rotation by when the keys differ by d: d moved into [-180, 180) by
// whole turns, with the runtime's own rounding (+180 gives -180, -180 stays).
double Wrap38(double d);

}  // namespace morvane::curves
