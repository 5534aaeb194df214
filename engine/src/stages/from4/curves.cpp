// Morvane engine: the Bezier curves of timeline keys as the 3.8 and the 4.x runtimes
// evaluate them (curves.h).
#include "stages/from4/curves.h"

#include <algorithm>
#include <cmath>

namespace morvane::curves {

namespace {

// Curves agree when each of their numbers does to this, relative to the larger of 1 and the
// numbers: both come from one affine map of the same handles, so only rounding separates them.
constexpr double kAgree = 1e-9;

bool Near(double a, double b) {
  return std::fabs(a - b) <= kAgree * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// The runtimes' linear step from (x0, y0) towards (x1, y1), in their order of operations.
double Lerp(double x0, double y0, double x1, double y1, double t) {
  return y0 + (t - x0) / (x1 - x0) * (y1 - y0);
}

}  // namespace

std::array<Point, 9> RuntimeSamples(const Bezier& b) {
  // Both runtimes write it this way; 3.8's form is this one with p0 = (0, 0) and p3 = (1, 1), and
  // every operation on those zeros and ones is exact, so one function serves both. The runtimes'
  // 0.16666667f is 1/6 rounded to a float; here 1/6 is a double.
  const double tmpx = (b.p0.x - b.p1.x * 2 + b.p2.x) * 0.03;
  const double tmpy = (b.p0.y - b.p1.y * 2 + b.p2.y) * 0.03;
  const double dddx = ((b.p1.x - b.p2.x) * 3 - b.p0.x + b.p3.x) * 0.006;
  const double dddy = ((b.p1.y - b.p2.y) * 3 - b.p0.y + b.p3.y) * 0.006;
  double ddx = tmpx * 2 + dddx, ddy = tmpy * 2 + dddy;
  double dx = (b.p1.x - b.p0.x) * 0.3 + tmpx + dddx * (1.0 / 6.0);
  double dy = (b.p1.y - b.p0.y) * 0.3 + tmpy + dddy * (1.0 / 6.0);
  double x = b.p0.x + dx, y = b.p0.y + dy;
  std::array<Point, 9> samples;
  for (Point& sample : samples) {
    sample = {x, y};
    dx += ddx;
    dy += ddy;
    ddx += dddx;
    ddy += dddy;
    x += dx;
    y += dy;
  }
  return samples;
}

double Evaluate4(const Bezier& b, double t) { return Evaluate4(b, RuntimeSamples(b), t); }

double Evaluate4(const Bezier& b, const std::array<Point, 9>& s, double t) {
  // The first sample is tested with ">", the others with ">=", as the runtime does.
  if (s[0].x > t) return Lerp(b.p0.x, b.p0.y, s[0].x, s[0].y, t);
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].x >= t) return Lerp(s[i - 1].x, s[i - 1].y, s[i].x, s[i].y, t);
  }
  return Lerp(s[8].x, s[8].y, b.p3.x, b.p3.y, t);
}

double Percent38(const Curve38& c, double p) {
  p = std::clamp(p, 0.0, 1.0);
  const std::array<Point, 9> s = RuntimeSamples(ToBezier(c));
  if (s[0].x >= p) return s[0].y * p / s[0].x;  // from (0, 0)
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].x >= p) {
      return s[i - 1].y + (s[i].y - s[i - 1].y) * (p - s[i - 1].x) / (s[i].x - s[i - 1].x);
    }
  }
  return s[8].y + (1 - s[8].y) * (p - s[8].x) / (1 - s[8].x);  // towards (1, 1)
}

std::optional<Curve38> Normalize(const Bezier& b) {
  const double dt = b.p3.x - b.p0.x, dv = b.p3.y - b.p0.y;
  if (dt == 0 || dv == 0) return std::nullopt;
  return Curve38{(b.p1.x - b.p0.x) / dt, (b.p1.y - b.p0.y) / dv, (b.p2.x - b.p0.x) / dt,
                 (b.p2.y - b.p0.y) / dv};
}

bool IsStraight(const Curve38& c) { return Near(c.cx1, c.cy1) && Near(c.cx2, c.cy2); }

bool Agree(const Curve38& a, const Curve38& b) {
  return Near(a.cx1, b.cx1) && Near(a.cy1, b.cy1) && Near(a.cx2, b.cx2) && Near(a.cy2, b.cy2);
}

Point At(const Bezier& b, double s) {
  const double u = 1 - s;
  const double w0 = u * u * u, w1 = 3 * u * u * s, w2 = 3 * u * s * s, w3 = s * s * s;
  return {w0 * b.p0.x + w1 * b.p1.x + w2 * b.p2.x + w3 * b.p3.x,
          w0 * b.p0.y + w1 * b.p1.y + w2 * b.p2.y + w3 * b.p3.y};
}

std::pair<Bezier, Bezier> Split(const Bezier& b, double s) {
  const auto mix = [s](const Point& a, const Point& c) {
    return Point{a.x + (c.x - a.x) * s, a.y + (c.y - a.y) * s};
  };
  const Point p01 = mix(b.p0, b.p1), p12 = mix(b.p1, b.p2), p23 = mix(b.p2, b.p3);
  const Point p012 = mix(p01, p12), p123 = mix(p12, p23);
  const Point mid = mix(p012, p123);
  return {Bezier{b.p0, p01, p012, mid}, Bezier{mid, p123, p23, b.p3}};
}

double ParameterAtX(const Bezier& b, double t) {
  const bool rising = b.p3.x >= b.p0.x;
  const auto before = [&](double x) { return rising ? x < t : x > t; };
  if (!before(b.p0.x)) return 0;
  if (before(b.p3.x)) return 1;
  // Bisection: x(lo) lies before t, x(hi) does not; it halves the interval until no double
  // lies between the two.
  double lo = 0, hi = 1;
  while (true) {
    const double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    (before(At(b, mid).x) ? lo : hi) = mid;
  }
  const double xlo = At(b, lo).x, xhi = At(b, hi).x;
  return std::fabs(xlo - t) < std::fabs(xhi - t) ? lo : hi;
}

double Wrap38(double d) {
  // 3.8 truncates to an int; std::trunc is the same wherever an int holds the number and keeps
  // the rule defined for the huge differences where it does not.
  return d - 360 * (16384 - std::trunc(16384.499999999996 - d / 360));
}

}  // namespace morvane::curves
