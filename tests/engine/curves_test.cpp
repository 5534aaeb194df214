// The curve math of both runtimes: samples, evaluation, normalizing, splitting, wrapping.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "stages/from4/curves.h"

namespace morvane::curves {
namespace {

// The cubic by its Bernstein form, apart from the code under test.
Point Bernstein(const Bezier& b, double s) {
  const double u = 1 - s;
  const auto coord = [&](double a, double c1, double c2, double d) {
    return u * u * u * a + 3 * u * u * s * c1 + 3 * u * s * s * c2 + s * s * s * d;
  };
  return {coord(b.p0.x, b.p1.x, b.p2.x, b.p3.x), coord(b.p0.y, b.p1.y, b.p2.y, b.p3.y)};
}

double Scale(const Bezier& b) {
  return std::max({1.0, std::fabs(b.p0.x), std::fabs(b.p3.x), std::fabs(b.p0.y), std::fabs(b.p1.y),
                   std::fabs(b.p2.y), std::fabs(b.p3.y)});
}

// Curves of the kinds keys carry: 3.8's unit curves, 4.x curves in seconds and in degrees,
// handles at the edges of their interval, a curve that overshoots, a falling one.
const Bezier kCurves[] = {
    {{0, 0}, {0.25, 0.1}, {0.75, 0.9}, {1, 1}},
    {{0, 0}, {0, 0}, {1, 1}, {1, 1}},
    {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
    {{1.5, 20}, {1.7, 35}, {2.1, -4}, {2.5, 10}},
    {{0, 0.25}, {0.2, 1.5}, {0.9, -0.5}, {1.2, 0.75}},
    {{3, -180}, {3.1, -190}, {3.9, 130}, {4, 120}},
    {{0.4, 5}, {0.5, 5}, {0.6, 5}, {0.8, 5}},
};

TEST(RuntimeSamples, LieOnTheCurveAtEachTenth) {
  for (const Bezier& b : kCurves) {
    const std::array<Point, 9> samples = RuntimeSamples(b);
    for (int i = 0; i < 9; ++i) {
      const Point expected = Bernstein(b, (i + 1) / 10.0);
      EXPECT_NEAR(samples[i].x, expected.x, 1e-12 * Scale(b)) << "sample " << i;
      EXPECT_NEAR(samples[i].y, expected.y, 1e-12 * Scale(b)) << "sample " << i;
    }
  }
}

TEST(Evaluate4, GivesTheEndsAndTheSamples) {
  for (const Bezier& b : kCurves) {
    const double tolerance = 1e-12 * Scale(b);
    EXPECT_EQ(Evaluate4(b, b.p0.x), b.p0.y);
    EXPECT_NEAR(Evaluate4(b, b.p3.x), b.p3.y, tolerance);
    const std::array<Point, 9> s = RuntimeSamples(b);
    for (const Point& sample : s) EXPECT_NEAR(Evaluate4(b, sample.x), sample.y, tolerance);
  }
}

TEST(Evaluate4, IsLinearInTimeBetweenSamples) {
  // A curve whose samples are far from evenly spaced in time: the 4.x runtime joins them with
  // straight lines, so halfway in time between two of them is halfway in value.
  const Bezier b{{1.5, 20}, {1.7, 35}, {2.1, -4}, {2.5, 10}};
  const std::array<Point, 9> s = RuntimeSamples(b);
  EXPECT_NEAR(Evaluate4(b, (b.p0.x + s[0].x) / 2), (b.p0.y + s[0].y) / 2, 1e-12);
  for (int i = 1; i < 9; ++i) {
    EXPECT_NEAR(Evaluate4(b, (s[i - 1].x + s[i].x) / 2), (s[i - 1].y + s[i].y) / 2, 1e-12);
  }
  EXPECT_NEAR(Evaluate4(b, (s[8].x + b.p3.x) / 2), (s[8].y + b.p3.y) / 2, 1e-12);
  // ...and not the curve itself, which bows away from its chords.
  const Point onCurve = Bernstein(b, 0.55);
  EXPECT_GT(std::fabs(Evaluate4(b, onCurve.x) - onCurve.y), 1e-3);
}

TEST(Percent38, GivesTheFractionForStraightHandles) {
  for (const Curve38 c : {Curve38{1 / 3.0, 1 / 3.0, 2 / 3.0, 2 / 3.0}, Curve38{0.1, 0.1, 0.4, 0.4},
                          Curve38{0.5, 0.5, 0.5, 0.5}}) {
    for (const double p : {0.0, 0.01, 0.1, 0.25, 0.5, 0.77, 0.95, 0.999, 1.0}) {
      EXPECT_NEAR(Percent38(c, p), p, 1e-12) << "at " << p << " with cx1 " << c.cx1;
    }
  }
}

TEST(Percent38, FollowsTheSamplesAndClamps) {
  const Curve38 c{0.25, 0.1, 0.75, 0.9};
  const std::array<Point, 9> s = RuntimeSamples(ToBezier(c));
  EXPECT_NEAR(Percent38(c, s[0].x / 2), s[0].y / 2, 1e-12);  // from (0, 0)
  for (int i = 1; i < 9; ++i) {
    EXPECT_NEAR(Percent38(c, s[i].x), s[i].y, 1e-12);
    EXPECT_NEAR(Percent38(c, (s[i - 1].x + s[i].x) / 2), (s[i - 1].y + s[i].y) / 2, 1e-12);
  }
  EXPECT_NEAR(Percent38(c, (s[8].x + 1) / 2), (s[8].y + 1) / 2, 1e-12);  // towards (1, 1)
  EXPECT_EQ(Percent38(c, -0.5), 0);
  EXPECT_NEAR(Percent38(c, 1), 1, 1e-15);
  EXPECT_NEAR(Percent38(c, 7), 1, 1e-15);
  // A hold-then-jump curve is far from the fraction in the middle.
  EXPECT_LT(Percent38(Curve38{1, 0, 1, 0}, 0.5), 0.2);
}

TEST(Normalize, MapsTheHandlesIntoTheUnitSquare) {
  const std::optional<Curve38> c = Normalize({{2, 10}, {3, 20}, {4, -10}, {6, 30}});
  ASSERT_TRUE(c);
  EXPECT_DOUBLE_EQ(c->cx1, 0.25);
  EXPECT_DOUBLE_EQ(c->cy1, 0.5);
  EXPECT_DOUBLE_EQ(c->cx2, 0.5);
  EXPECT_DOUBLE_EQ(c->cy2, -1);
  // A falling curve: the change is negative, the fractions are not.
  const std::optional<Curve38> falling = Normalize({{0, 8}, {0.5, 6}, {1, 2}, {2, 0}});
  ASSERT_TRUE(falling);
  EXPECT_DOUBLE_EQ(falling->cy1, 0.25);
  EXPECT_DOUBLE_EQ(falling->cy2, 0.75);
  EXPECT_FALSE(Normalize({{0, 5}, {0.3, 9}, {0.6, 1}, {1, 5}}));  // no change of value
  EXPECT_FALSE(Normalize({{1, 0}, {1, 1}, {1, 2}, {1, 3}}));      // no time
}

TEST(Normalize, GivesWhat4xGivesThrough38) {
  // Both runtimes sample the same s: the 3.8 form of a curve plays what the 4.x form plays.
  for (const Bezier& b : kCurves) {
    const std::optional<Curve38> c = Normalize(b);
    if (!c) continue;
    const double dt = b.p3.x - b.p0.x, dv = b.p3.y - b.p0.y;
    for (int i = 0; i <= 100; ++i) {
      const double p = i / 100.0;
      EXPECT_NEAR(b.p0.y + dv * Percent38(*c, p), Evaluate4(b, b.p0.x + dt * p), 1e-9 * Scale(b));
    }
  }
}

TEST(IsStraight, TellsHandlesOnTheLine) {
  EXPECT_TRUE(IsStraight({1 / 3.0, 1 / 3.0, 2 / 3.0, 2 / 3.0}));
  EXPECT_TRUE(IsStraight({0.2, 0.2 + 1e-13, 0.9, 0.9}));
  EXPECT_FALSE(IsStraight({0.25, 0.25, 0.75, 0.7}));
  EXPECT_FALSE(IsStraight({0.25, 0.3, 0.75, 0.75}));
  EXPECT_TRUE(Agree({0.25, 0.1, 0.75, 0.9}, {0.25, 0.1 + 1e-12, 0.75, 0.9}));
  EXPECT_FALSE(Agree({0.25, 0.1, 0.75, 0.9}, {0.25, 0.1 + 1e-7, 0.75, 0.9}));
  EXPECT_FALSE(IsStraight({0.2, 0.2 + 1e-7, 0.9, 0.9}));
  for (const Curve38 other : {Curve38{0.26, 0.1, 0.75, 0.9}, Curve38{0.25, 0.1, 0.75, 0.8},
                              Curve38{0.25, 0.2, 0.75, 0.9}, Curve38{0.25, 0.1, 0.7, 0.9}}) {
    EXPECT_FALSE(Agree({0.25, 0.1, 0.75, 0.9}, other));
  }
}

TEST(Split, HalvesTraceTheWholeCurve) {
  for (const Bezier& b : kCurves) {
    for (const double s : {0.1, 0.5, 0.73}) {
      const auto [left, right] = Split(b, s);
      const Point mid = Bernstein(b, s);
      EXPECT_EQ(left.p0.x, b.p0.x);
      EXPECT_EQ(right.p3.y, b.p3.y);
      EXPECT_EQ(left.p3.x, right.p0.x);
      EXPECT_EQ(left.p3.y, right.p0.y);
      EXPECT_NEAR(left.p3.x, mid.x, 1e-12 * Scale(b));
      EXPECT_NEAR(left.p3.y, mid.y, 1e-12 * Scale(b));
      for (const double u : {0.0, 0.3, 0.6, 1.0}) {
        const Point l = Bernstein(left, u), wl = Bernstein(b, u * s);
        const Point r = Bernstein(right, u), wr = Bernstein(b, s + u * (1 - s));
        EXPECT_NEAR(l.x, wl.x, 1e-12 * Scale(b));
        EXPECT_NEAR(l.y, wl.y, 1e-12 * Scale(b));
        EXPECT_NEAR(r.x, wr.x, 1e-12 * Scale(b));
        EXPECT_NEAR(r.y, wr.y, 1e-12 * Scale(b));
      }
    }
  }
}

TEST(ParameterAtX, InvertsTheTime) {
  for (const Bezier& b : kCurves) {
    for (int i = 0; i <= 20; ++i) {
      const double t = b.p0.x + (b.p3.x - b.p0.x) * i / 20;
      const double s = ParameterAtX(b, t);
      EXPECT_GE(s, 0);
      EXPECT_LE(s, 1);
      EXPECT_NEAR(Bernstein(b, s).x, t, 1e-12 * Scale(b));
    }
    EXPECT_EQ(ParameterAtX(b, b.p0.x - 1), 0);
    EXPECT_EQ(ParameterAtX(b, b.p3.x + 1), 1);
  }
  // Where x stands still (both handles at the far ends) the parameter is still found.
  const Bezier stall{{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  EXPECT_NEAR(ParameterAtX(stall, 0.5), 0.5, 1e-5);
}

struct WrapCase {
  double d, turned;
};

TEST(Wrap38, TurnsTheShortWayRound) {
  const WrapCase cases[] = {
      {0, 0},          {90, 90},    {-90, -90},  {179.9, 179.9}, {180, -180}, {-180, -180},
      {-180.5, 179.5}, {190, -170}, {-190, 170}, {359, -1},      {360, 0},    {540, -180},
      {-540, -180},    {1000, -80}, {-1000, 80}, {720.25, 0.25},
  };
  for (const WrapCase& c : cases) EXPECT_NEAR(Wrap38(c.d), c.turned, 1e-9) << "for " << c.d;
  // The rule's rounding, at the edge itself: -180 stays, and a difference a hair below 180 turns
  // the other way already, which is why the conversion cuts rotations above 179.9.
  EXPECT_EQ(Wrap38(180), -180);
  EXPECT_EQ(Wrap38(-180), -180);
  EXPECT_NEAR(Wrap38(std::nextafter(180.0, 0.0)), -180, 1e-9);
  EXPECT_EQ(Wrap38(179.9), 179.9);
}

}  // namespace
}  // namespace morvane::curves
