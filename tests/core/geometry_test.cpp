// Tests of the fixed-point geometry: exact rounding and saturation cases
// worked out by hand, the empty-rectangle rules, matrix and colour-transform
// algebra, and sweeps of the table-driven functions against <cmath>.
#include "core/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace vorla {
namespace {

constexpr Fixed F(double v) {
    return static_cast<Fixed>(v * 65536);
}
constexpr Fixed Deg(double v) {
    return static_cast<Fixed>(v * 65536);
}
constexpr double kPi = 3.14159265358979323846;
constexpr double kRadPerFixedDegree = kPi / 180.0 / 65536.0;

bool SameRect(const Rect& a, const Rect& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}
bool SameMatrix(const Matrix& a, const Matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}
#define EXPECT_RECT(r, x0, x1, y0, y1) EXPECT_TRUE(SameRect((r), Rect{x0, x1, y0, y1}))
#define EXPECT_EMPTY_RECT(r) EXPECT_TRUE(SameRect((r), kEmptyRect))
#define EXPECT_POINT(p, px, py) \
    do {                        \
        const Point p_ = (p);   \
        EXPECT_EQ(p_.x, px);    \
        EXPECT_EQ(p_.y, py);    \
    } while (0)

// ---- Fixed arithmetic -------------------------------------------------------

TEST(GeometryFixed, MulRoundsHalfUpAndWraps) {
    struct Case {
        Fixed a, b, want;
    } cases[] = {
        {0x8000, 1, 1},        // +0.5 rounds up
        {-0x8000, 1, 0},       // -0.5 rounds up to 0
        {0x7FFF, 1, 0},        // just below a half
        {-0x8001, 1, -1},      // just below -0.5
        {F(1.5), F(2), F(3)},  // exact
        {F(-1.5), F(2.5), F(-3.75)},
        {3, F(1.5), 5},    // 4.5 -> 5
        {-3, F(1.5), -4},  // -4.5 -> -4
        {kFixedOne, INT32_MIN, INT32_MIN},
        {kFixedOne, INT32_MAX, INT32_MAX},
        {INT32_MAX, F(2), -2},      // 2^32 - 2 keeps its low 32 bits
        {INT32_MIN, INT32_MIN, 0},  // 2^46
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedMul(c.a, c.b), c.want) << c.a << " * " << c.b;
        EXPECT_EQ(FixedMul(c.b, c.a), c.want) << c.b << " * " << c.a;
    }
}

TEST(GeometryFixed, DivRoundsAndSaturates) {
    struct Case {
        Fixed a, b, want;
    } cases[] = {
        {1, 0, INT32_MAX},
        {-1, 0, INT32_MIN},
        {0, 0, INT32_MAX},
        {32768, 1, INT32_MAX},  // integer quotient reaches 32768
        {-32768, 1, INT32_MIN},
        {32768, -1, INT32_MIN},
        {32767, 1, 32767 << 16},
        {-32767, -1, 32767 << 16},
        {1, 3, 21845},    // 21845.33
        {2, 3, 43691},    // 21845.67 rounds up
        {-2, 3, -43691},  // rounding is on the magnitude
        {1, -2, -32768},
        {0, -5, 0},
        {F(3), F(1.5), F(2)},
        {INT32_MIN, INT32_MIN, kFixedOne},  // both magnitudes held at INT32_MAX
        {INT32_MIN, 1, INT32_MIN},
        {INT32_MAX, 65536, INT32_MAX},  // 32767.99998 exactly representable
        {1, INT32_MIN, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixedDiv(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// ---- Trigonometry -----------------------------------------------------------

TEST(GeometryTrig, SinCosAtExactAngles) {
    struct Case {
        double degrees;
        Fixed sin, cos;
    } cases[] = {
        {0, 0, kFixedOne},
        {30, 0x8000, 56756},  // table entry 120 is exactly 2^30; cos 30° =
                              // 56755.84
        {60, 56756, 0x8000},
        {90, kFixedOne, 0},
        {150, 0x8000, -56756},
        {180, 0, -kFixedOne},
        {210, -0x8000, -56756},
        {270, -kFixedOne, 0},
        {300, -56756, 0x8000},
        {360, 0, kFixedOne},
        {-30, -0x8000, 56756},
        {-90, -kFixedOne, 0},
        {750, 0x8000, 56756},  // 720° + 30°
        {-690, 0x8000, 56756},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedSin(Deg(c.degrees)), c.sin) << c.degrees;
        EXPECT_EQ(FixedCos(Deg(c.degrees)), c.cos) << c.degrees;
    }
}

TEST(GeometryTrig, ReductionAndFoldingAreExactIdentities) {
    // The extreme angle reduces to 352° (INT32_MIN = -91 turns - 8°).
    EXPECT_EQ(FixedSin(INT32_MIN), FixedSin(Deg(352)));
    EXPECT_EQ(FixedSin(INT32_MIN), -FixedSin(Deg(8)));
    EXPECT_EQ(FixedCos(INT32_MIN), FixedCos(Deg(8)));
    EXPECT_EQ(FixedSin(INT32_MAX), FixedSin(INT32_MAX - 91 * kAngle360));
    // Every quadrant reads the same table point, so the symmetries hold
    // bit for bit, not just to within rounding.
    for (Fixed a = -kAngle360; a <= kAngle360; a += 4099) {
        EXPECT_EQ(FixedSin(-a), -FixedSin(a)) << a;
        EXPECT_EQ(FixedSin(kAngle180 - a), FixedSin(a)) << a;
        EXPECT_EQ(FixedCos(a), FixedSin(kAngle90 - a)) << a;
        EXPECT_EQ(FixedCos(-a), FixedCos(a)) << a;
        EXPECT_EQ(FixedSin(a + kAngle360), FixedSin(a)) << a;
    }
}

TEST(GeometryTrig, Atan2Cases) {
    struct Case {
        int32_t y, x;
        Fixed want;
    } cases[] = {
        {0, 0, kAngle90},
        {5, 0, kAngle90},
        {-5, 0, -kAngle90},
        {0, 7, 0},
        {0, -1, kAngle180},
        {0, INT32_MIN, kAngle180},
        {1, 1, Deg(45)},
        {-1, 1, Deg(-45)},
        {1, -1, Deg(135)},
        {-1, -1, Deg(-135)},
        {INT32_MIN, INT32_MIN, Deg(-135)},  // ratio 1.0 after clamping
        {100, 100, Deg(45)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixedAtan2(c.y, c.x), c.want) << c.y << ", " << c.x;
}

// ---- Accuracy against double precision ---------------------------------------

// Worst |FixedSin - sin| and |FixedCos - cos| in 1/65536 units.
double TrigError(Fixed a) {
    const double r = a * kRadPerFixedDegree;
    const double es = std::fabs(FixedSin(a) - std::sin(r) * 65536);
    const double ec = std::fabs(FixedCos(a) - std::cos(r) * 65536);
    return es > ec ? es : ec;
}

// Largest error measured 0.6558 ulp (0.6558/65536): rounding to 16 bits (0.5)
// plus the chord error of the quarter-degree interpolation (0.156).
TEST(GeometryAccuracy, SinCosWithin0p66Ulp) {
    double worst = 0;
    for (Fixed a = 0; a <= kAngle90; ++a)
        worst = std::fmax(worst, TrigError(a));
    for (int64_t a = -2 * int64_t{kAngle360}; a <= 2 * int64_t{kAngle360}; a += 997) {
        worst = std::fmax(worst, TrigError(static_cast<Fixed>(a)));
    }
    EXPECT_LE(worst, 0.66);
}

double AtanError(int32_t y, int32_t x) {
    double e =
        std::fabs(FixedAtan2(y, x) -
                  std::atan2(static_cast<double>(y), static_cast<double>(x)) / kRadPerFixedDegree);
    if (e > kAngle180) e = std::fabs(e - kAngle360);  // +180° and -180° are the same direction
    return e;
}

// With x = 1.0 the ratio is exact, so this isolates the polynomial (13.6 ulp)
// and, above 1, the rounding of 1/t (up to 28.6 ulp, 0.5/65536 rad).
// Largest error measured 29.14 ulp (29.14/65536 degree), near t = -88.7.
TEST(GeometryAccuracy, Atan2OfExactRatiosWithin29p2Ulp) {
    double worst = 0;
    for (int32_t y = -(1 << 23); y <= (1 << 23); y += 3) {
        worst = std::fmax(worst, AtanError(y, kFixedOne));
    }
    EXPECT_LE(worst, 29.2);
}

// Arbitrary integer pairs also round y/x. The two roundings (of y/x and, above
// 1, of 1/t) together move the angle by at most 0.5/65536 rad = 28.65 ulp, and
// the polynomial adds at most 13.57, so 42.22 bounds every unsaturated case.
// Largest error measured 41.93 ulp (41.93/65536 degree), just above 45°.
// Once |y/x| reaches 32768 the ratio saturates and the angle is 90° minus
// atan(1/32768): largest error there 115.0 ulp (0.00175°).
TEST(GeometryAccuracy, Atan2OfIntegerPairsWithin42p25Ulp) {
    double worst = 0;
    const double radii[] = {1, 3, 17, 100, 1000, 65536, 1e6, 3e8, 2.1e9};
    for (double radius : radii) {
        for (int i = 0; i < 400000; ++i) {
            const double theta = -kPi + 2 * kPi * i / 400000;
            const auto x = static_cast<int32_t>(std::lround(radius * std::cos(theta)));
            const auto y = static_cast<int32_t>(std::lround(radius * std::sin(theta)));
            if (std::fabs(static_cast<double>(y)) >= 32768.0 * std::fabs(static_cast<double>(x)))
                continue;
            worst = std::fmax(worst, AtanError(y, x));
        }
    }
    for (int32_t x : {1000003, 77777777}) {
        for (int64_t i = 0; i < 2500000; ++i) {  // t in [1, 1.05]
            const auto y = static_cast<int32_t>(x + int64_t{x} * i / 50000000);
            worst = std::fmax(worst, AtanError(y, x));
            worst = std::fmax(worst, AtanError(-y, -x));
        }
    }
    EXPECT_LE(worst, 42.25);

    double saturated = 0;
    for (int32_t x : {1, -1, 2, -7}) {
        for (int64_t y = 32768 * 7; y <= INT32_MAX; y += 9973) {
            saturated = std::fmax(saturated, AtanError(static_cast<int32_t>(y), x));
            saturated = std::fmax(saturated, AtanError(static_cast<int32_t>(-y), x));
        }
    }
    EXPECT_LE(saturated, 115.0);
}

// The interpolated sqrt(1 + r^2) over 64 steps overestimates by at most
// (1/64)^2 / 8 = 3.05e-5, so errors grow with the length. Largest relative
// error measured 3.072e-5 (about 2 ulp of the 16.16 scale factor), on top of
// the final rounding to whole units (0.5).
TEST(GeometryAccuracy, VectorLengthWithinHalfPlus3p1eMinus5) {
    double worst = 0;  // max over (|error| - 0.5) / length
    auto check = [&worst](int32_t x, int32_t y) {
        const double exact = std::hypot(static_cast<double>(x), static_cast<double>(y));
        const double err = std::fabs(VectorLength({x, y}) - exact);
        worst = std::fmax(worst, (err - 0.5) / exact);
    };
    for (int32_t m : {1, 2, 3, 7, 100, 1000, 12345, 65536, 1000000, 100000000, 1500000000}) {
        for (int32_t k = 0; k <= 200000; ++k) {
            const auto n = static_cast<int32_t>(int64_t{m} * k / 200000);
            check(m, n);
            check(-n, m);
        }
    }
    for (int32_t y = 0; y <= 1500; ++y) {
        for (int32_t x = y; x <= 1500; ++x)
            check(x, y);
    }
    EXPECT_LE(worst, 3.1e-5);
}

// ---- Vectors and points -----------------------------------------------------

TEST(GeometryVector, LengthExactCases) {
    EXPECT_EQ(VectorLength({0, 0}), 0);
    EXPECT_EQ(VectorLength({3, 4}), 5);  // ratio 0.75 is table entry 48, 1.25 exactly
    EXPECT_EQ(VectorLength({-4, -3}), 5);
    EXPECT_EQ(VectorLength({-7, 0}), 7);
    EXPECT_EQ(VectorLength({0, 123456789}), 123456789);
    EXPECT_EQ(VectorLength({1000, 1000}), 1414);  // 1000 * 92681/65536 = 1414.2
    // Magnitudes are held at INT32_MAX rather than overflowing.
    EXPECT_EQ(VectorLength({INT32_MIN, 0}), INT32_MAX);
    EXPECT_EQ(VectorLength({0, INT32_MIN}), INT32_MAX);
}

TEST(GeometryVector, SetLength) {
    Point v = {3, 4};
    VectorSetLength(v, 10);  // scale FixedDiv(10, 5) = 2.0
    EXPECT_POINT(v, 6, 8);

    v = {-1000, 0};
    VectorSetLength(v, 1);  // scale 65536/1000 = 65.536 rounds to 66; -1000 * 66/65536 = -1.007
    EXPECT_POINT(v, -1, 0);

    v = {0, 0};
    VectorSetLength(v, 50);
    EXPECT_POINT(v, 0, 0);
}

TEST(GeometryVector, ApproxLengthAndHalfChebyshev) {
    EXPECT_EQ(ApproxLength({3, 4}), 6);  // 7 - 3/2
    EXPECT_EQ(ApproxLength({-10, 0}), 10);
    EXPECT_EQ(ApproxLength({5, -5}), 8);  // 10 - 2
    EXPECT_EQ(ApproxLength({0, 0}), 0);

    EXPECT_EQ(HalfChebyshevDistance({0, 0}, {7, -3}), 3);
    EXPECT_EQ(HalfChebyshevDistance({-10, 4}, {10, 0}), 10);
    EXPECT_EQ(HalfChebyshevDistance({5, 5}, {5, 5}), 0);
    // The difference is taken exactly: 2^32 - 1 halves to INT32_MAX.
    EXPECT_EQ(HalfChebyshevDistance({INT32_MIN, 0}, {INT32_MAX, 0}), INT32_MAX);
}

TEST(GeometryVector, ScaleLerpAndNear) {
    EXPECT_POINT(PointScale({3, -3}, F(1.5)), 5, -4);  // 4.5 and -4.5 round up

    const Point p = {100, -40};
    const Point q = {-20, 60};
    EXPECT_POINT(PointLerp(p, q, 0), -20, 60);
    EXPECT_POINT(PointLerp(p, q, kFixedOne), 100, -40);
    EXPECT_POINT(PointLerp(p, q, F(0.25)), 10, 35);
    // p - q wraps, and t = 1.0 still lands exactly on p.
    EXPECT_POINT(PointLerp({INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}, kFixedOne), INT32_MAX,
                 INT32_MIN);

    EXPECT_TRUE(PointsNear({10, 10}, {13, 7}, 3));
    EXPECT_FALSE(PointsNear({10, 10}, {14, 10}, 3));
    EXPECT_FALSE(PointsNear({10, 10}, {10, 6}, 3));
    EXPECT_FALSE(PointsNear({INT32_MIN, 0}, {INT32_MAX, 0}, 1));  // no wrap to -1
}

TEST(GeometryVector, PolarAndAngle) {
    EXPECT_POINT(PointFromPolar(100, 0), 100, 0);
    EXPECT_POINT(PointFromPolar(100, kAngle90), 0, 100);
    EXPECT_POINT(PointFromPolar(100, -kAngle180), -100, 0);
    // cos 30° = 56756/65536: 200 * that = 173.2; sin 30° is exactly 0.5.
    EXPECT_POINT(PointFromPolar(200, Deg(30)), 173, 100);
    EXPECT_POINT(PointFromPolar(200, Deg(30), {10, -20}), 183, 80);

    EXPECT_EQ(VectorAngle({1, 1}), Deg(45));
    EXPECT_EQ(VectorAngle({0, 5}, {0, 10}), -kAngle90);
    EXPECT_EQ(VectorAngle({-3, 8}, {7, 8}), kAngle180);
}

// ---- Rectangles -------------------------------------------------------------

TEST(GeometryRect, EmptyAndConstruction) {
    Rect r = {1, 2, 3, 4};
    RectSetEmpty(r);
    EXPECT_EMPTY_RECT(r);
    EXPECT_TRUE(RectIsEmpty(r));
    EXPECT_TRUE(RectIsEmpty(Rect{kRectEmpty, 5, 5, 5}));  // xmin alone decides
    EXPECT_FALSE(RectIsEmpty(Rect{0, 0, 0, 0}));

    EXPECT_RECT(RectFromPoints(10, -5, -3, 20), -3, 10, -5, 20);
    EXPECT_RECT(RectFromPoint({7, -2}), 7, 7, -2, -2);
}

TEST(GeometryRect, OffsetAndInset) {
    Rect r = {0, 100, 10, 50};
    RectOffset(5, -10, r);
    EXPECT_RECT(r, 5, 105, 0, 40);

    Rect e = kEmptyRect;
    RectOffset(5, -10, e);
    EXPECT_EMPTY_RECT(e);
    RectInset(-5, e);
    EXPECT_EMPTY_RECT(e);

    struct Case {
        int32_t n;
        Rect want;
    } cases[] = {
        {10, {10, 90, 20, 40}}, {-5, {-5, 105, 5, 55}},
        {20, {20, 80, 30, 30}},  // zero height is still a rectangle
        {21, kEmptyRect},        // more than half the height inverts it
        {60, kEmptyRect},
    };
    for (const Case& c : cases) {
        Rect s = {0, 100, 10, 50};
        RectInset(c.n, s);
        EXPECT_TRUE(SameRect(s, c.want)) << c.n;
    }
}

TEST(GeometryRect, Anchors) {
    const Rect r = {-3, 10, 4, 21};
    struct Case {
        int32_t k;
        Point want;
    } cases[] = {
        {0, {-3, 21}}, {1, {10, 21}}, {2, {10, 4}},  {3, {-3, 4}}, {4, {3, 21}},
        {5, {10, 12}}, {6, {3, 4}},   {7, {-3, 12}}, {8, {3, 12}}, {-1, {3, 12}},
    };
    for (const Case& c : cases)
        EXPECT_POINT(RectAnchor(r, c.k), c.want.x, c.want.y);
    // Centres floor ((-3 + 0) >> 1 is -2) and never overflow.
    EXPECT_POINT(RectAnchor(Rect{-3, 0, INT32_MAX - 1, INT32_MAX}, 8), -2, INT32_MAX - 1);
}

TEST(GeometryRect, UnionAndIncludePoint) {
    const Rect r = {0, 10, 0, 10};
    EXPECT_TRUE(SameRect(RectUnion(kEmptyRect, r), r));
    EXPECT_TRUE(SameRect(RectUnion(r, kEmptyRect), r));
    EXPECT_EMPTY_RECT(RectUnion(kEmptyRect, kEmptyRect));
    EXPECT_RECT(RectUnion(r, Rect{-5, 3, 8, 30}), -5, 10, 0, 30);

    Rect g = kEmptyRect;
    RectIncludePoint(g, {5, 6});
    EXPECT_RECT(g, 5, 5, 6, 6);
    RectIncludePoint(g, {-1, 20});
    EXPECT_RECT(g, -1, 5, 6, 20);
    RectIncludePoint(g, {9, 0});
    EXPECT_RECT(g, -1, 9, 0, 20);
    RectIncludePoint(g, {2, 10});  // inside: unchanged
    EXPECT_RECT(g, -1, 9, 0, 20);
}

TEST(GeometryRect, Intersect) {
    const Rect a = {0, 10, 0, 10};
    EXPECT_RECT(RectIntersect(a, Rect{5, 20, -5, 7}), 5, 10, 0, 7);
    EXPECT_RECT(RectIntersect(a, Rect{10, 20, 10, 20}), 10, 10, 10, 10);  // a shared corner
    EXPECT_EMPTY_RECT(RectIntersect(a, Rect{11, 20, 0, 10}));
    EXPECT_EMPTY_RECT(RectIntersect(a, Rect{0, 10, -9, -1}));
    EXPECT_EMPTY_RECT(RectIntersect(a, kEmptyRect));
    EXPECT_EMPTY_RECT(RectIntersect(kEmptyRect, a));
}

TEST(GeometryRect, OverlapsTouchingAndStrict) {
    const Rect a = {0, 10, 0, 10};
    struct Case {
        Rect b;
        bool overlaps, strict;
    } cases[] = {
        {{10, 20, 0, 10}, true, false},   // shared right edge
        {{0, 10, -10, 0}, true, false},   // shared top edge
        {{10, 20, 10, 20}, true, false},  // shared corner
        {{11, 20, 0, 10}, false, false}, {{0, 10, 11, 12}, false, false},
        {{2, 3, 2, 3}, true, true},  // inside
        {{-5, 1, -5, 1}, true, true},    {kEmptyRect, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RectOverlaps(a, c.b), c.overlaps) << c.b.xmin << " " << c.b.ymin;
        EXPECT_EQ(RectOverlaps(c.b, a), c.overlaps) << c.b.xmin << " " << c.b.ymin;
        EXPECT_EQ(RectOverlapsStrict(a, c.b), c.strict) << c.b.xmin << " " << c.b.ymin;
        EXPECT_EQ(RectOverlapsStrict(c.b, a), c.strict) << c.b.xmin << " " << c.b.ymin;
    }
}

TEST(GeometryRect, ContainsAndNear) {
    const Rect r = {0, 10, -5, 5};
    EXPECT_TRUE(RectContains(r, {0, -5}));
    EXPECT_TRUE(RectContains(r, {10, 5}));
    EXPECT_FALSE(RectContains(r, {11, 0}));
    EXPECT_FALSE(RectContains(r, {5, -6}));

    EXPECT_TRUE(RectNear(kEmptyRect, kEmptyRect, 0));
    EXPECT_FALSE(RectNear(kEmptyRect, r, 1000));
    EXPECT_FALSE(RectNear(r, kEmptyRect, 1000));
    EXPECT_TRUE(RectNear(r, Rect{2, 8, -3, 7}, 2));
    EXPECT_FALSE(RectNear(r, Rect{2, 8, -3, 8}, 2));
}

TEST(GeometryRect, AreaDiagonalGap) {
    EXPECT_EQ(RectArea(Rect{-2, 8, 1, 4}), 30);
    EXPECT_EQ(RectArea(kEmptyRect), 0);
    EXPECT_EQ(RectDiagonal(Rect{1, 4, 10, 14}), 5);

    const Rect a = {0, 10, 0, 10};
    struct Case {
        Rect b;
        int32_t gap;
    } cases[] = {
        {{5, 20, 5, 20}, 0},     // overlapping
        {{10, 20, 0, 10}, 0},    // touching
        {{13, 20, 0, 10}, 3},    // to the right
        {{-20, -3, 2, 4}, 3},    // to the left
        {{0, 10, -9, -2}, 2},    // above
        {{13, 20, 14, 30}, 5},   // diagonal (3, 4)
        {{-6, -3, -24, -4}, 5},  // diagonal (3, 4) the other way
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RectGap(a, c.b), c.gap) << c.b.xmin << " " << c.b.ymin;
        EXPECT_EQ(RectGap(c.b, a), c.gap) << c.b.xmin << " " << c.b.ymin;
    }
}

TEST(GeometryRect, Transform) {
    EXPECT_EMPTY_RECT(RectTransform(kIdentityMatrix, kEmptyRect));
    const Matrix scale = {F(2), 0, 0, F(-0.5), 100, 200};
    EXPECT_RECT(RectTransform(scale, Rect{-10, 10, 0, 40}), 80, 120, 180, 200);
    // A quarter turn: (x, y) -> (-y, x).
    const Matrix turn = {0, kFixedOne, -kFixedOne, 0, 0, 0};
    EXPECT_RECT(RectTransform(turn, Rect{0, 10, 0, 20}), -20, 0, 0, 10);
    // 45°: each product rounds on its own, so the far corner lands at 71 + 71.
    const Matrix rot45 = {46341, 46341, -46341, 46341, 0, 0};
    EXPECT_RECT(RectTransform(rot45, Rect{0, 100, 0, 100}), -71, 71, 0, 142);
}

TEST(GeometryRect, WinRectConversion) {
    const Rect r = {1, 2, 3, 4};
    const WinRect up = WinRectFromRect(r, true);
    EXPECT_EQ(up.left, 1);
    EXPECT_EQ(up.top, 3);
    EXPECT_EQ(up.right, 2);
    EXPECT_EQ(up.bottom, 4);
    const WinRect down = WinRectFromRect(r, false);
    EXPECT_EQ(down.top, 4);
    EXPECT_EQ(down.bottom, 3);
    const WinRect none = WinRectFromRect(kEmptyRect, true);
    EXPECT_EQ(none.left | none.top | none.right | none.bottom, 0);

    EXPECT_RECT(RectFromWinRect(up), 1, 2, 3, 4);
    EXPECT_RECT(RectFromWinRect(down), 1, 2, 3, 4);  // pairs are ordered
    EXPECT_RECT(RectFromWinRect(WinRect{9, 8, -1, 0}), -1, 9, 0, 8);
}

// ---- Matrices ---------------------------------------------------------------

TEST(GeometryMatrix, IdentityScaleAndTransform) {
    Matrix m = {1, 2, 3, 4, 5, 6};
    MatrixIdentity(m);
    EXPECT_TRUE(SameMatrix(m, Matrix{kFixedOne, 0, 0, kFixedOne, 0, 0}));
    EXPECT_TRUE(SameMatrix(MatrixScale(F(2), F(-3)), Matrix{F(2), 0, 0, F(-3), 0, 0}));

    // x' = 4.5 -> 5, plus -2.5 -> -2, plus 100; y' = 10 plus 0.75 -> 1, minus 50.
    const Matrix g = {F(1.5), F(0.25), F(-0.5), F(2), 100, -50};
    EXPECT_POINT(MatrixTransformPoint(g, {3, 5}), 103, -39);
    EXPECT_POINT(MatrixDeltaTransform(g, {3, 5}), 3, 11);
    // Translation wraps at 32 bits.
    const Matrix far = {kFixedOne, 0, 0, kFixedOne, INT32_MAX, INT32_MIN};
    EXPECT_POINT(MatrixTransformPoint(far, {1, -1}), INT32_MIN, INT32_MAX);
}

// A quarter turn followed by a scale, with terms whose products are exact.
class GeometryMatrixConcat : public ::testing::Test {
  protected:
    const Matrix first = {0, kFixedOne, -kFixedOne, 0, 10, 20};  // (x, y) -> (-y + 10, x + 20)
    const Matrix second = {F(2), 0, 0, F(3), 1, 2};
    const Matrix product = {0, F(3), F(-2), 0, 21, 62};
};

TEST_F(GeometryMatrixConcat, AppliesFirstThenSecond) {
    EXPECT_TRUE(SameMatrix(MatrixConcat(first, second), product));
    const Point points[] = {{0, 0}, {7, -3}, {-100, 250}};
    for (const Point& p : points) {
        const Point once = MatrixTransformPoint(MatrixConcat(first, second), p);
        const Point twice = MatrixTransformPoint(second, MatrixTransformPoint(first, p));
        EXPECT_EQ(once.x, twice.x);
        EXPECT_EQ(once.y, twice.y);
    }
    EXPECT_FALSE(SameMatrix(MatrixConcat(second, first), product));
}

TEST_F(GeometryMatrixConcat, OutputMayAliasEitherInput) {
    Matrix m = first;
    m = MatrixConcat(m, second);
    EXPECT_TRUE(SameMatrix(m, product));
    Matrix n = second;
    n = MatrixConcat(first, n);
    EXPECT_TRUE(SameMatrix(n, product));
    Matrix s = second;
    s = MatrixConcat(s, s);  // both at once
    EXPECT_TRUE(SameMatrix(s, Matrix{F(4), 0, 0, F(9), 3, 8}));
}

TEST_F(GeometryMatrixConcat, ScaleOnlyPath) {
    const Matrix a = {F(0.5), 0, 0, F(4), -8, 3};
    const Matrix b = {F(3), 0, 0, F(-1), 100, 0};
    EXPECT_TRUE(SameMatrix(MatrixConcat(a, b), Matrix{F(1.5), 0, 0, F(-4), 76, -3}));
}

TEST(GeometryMatrix, InvertScaleOnly) {
    const Matrix m = {F(2), 0, 0, F(-4), 10, -6};
    EXPECT_TRUE(SameMatrix(MatrixInvert(m), Matrix{F(0.5), 0, 0, F(-0.25), -5, -2}));
    // A zero scale saturates instead of failing.
    const Matrix flat = MatrixInvert(Matrix{0, 0, 0, F(2), 0, 0});
    EXPECT_EQ(flat.a, INT32_MAX);
    EXPECT_EQ(flat.d, F(0.5));
}

TEST(GeometryMatrix, InvertWithRotation) {
    // Quarter turn: the inverse turns back and undoes the translation exactly.
    const Matrix turn = {0, kFixedOne, -kFixedOne, 0, 10, 20};
    EXPECT_TRUE(SameMatrix(MatrixInvert(turn), Matrix{0, -kFixedOne, kFixedOne, 0, -20, 10}));
    // Singular matrices with rotate/skew terms give identity.
    EXPECT_TRUE(SameMatrix(MatrixInvert(Matrix{F(1), F(1), F(1), F(1), 5, 5}), kIdentityMatrix));
    EXPECT_TRUE(SameMatrix(MatrixInvert(Matrix{F(2), F(3), F(4), F(6), 0, 0}), kIdentityMatrix));
}

TEST(GeometryMatrix, InvertNormalisesTinyAndHugeTerms) {
    // Terms below 2^14 use the plain 32-bit determinant: det = 16/2^32, so
    // a' = (4/65536)/det = 16384.0 and b' = -(1/65536)/det = -4096.0.
    const Matrix tiny = MatrixInvert(Matrix{4, 1, 0, 4, 0, 0});
    EXPECT_TRUE(SameMatrix(tiny, Matrix{F(16384), F(-4096), 0, F(16384), 0, 0}));
    // Scale 16384.0 with a hint of skew: no normalising shift, inverse 4/65536.
    const Matrix big = MatrixInvert(Matrix{0x40000000, 1, 0, 0x40000000, 0, 0});
    EXPECT_TRUE(SameMatrix(big, Matrix{4, 0, 0, 4, 0, 0}));
    // INT32_MIN terms: a d = 2^62 and b c = -2^62 + 2^31 still leave a 32-bit
    // determinant (2^31 - 1 after the 32-bit shift); the inverse is about
    // -2^-16 on the diagonal.
    const Matrix extreme = MatrixInvert(Matrix{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MIN, 0, 0});
    EXPECT_TRUE(SameMatrix(extreme, Matrix{-1, 1, -1, -1, 0, 0}));
}

TEST(GeometryMatrix, InvertedSkewTermsSaturateWithTheirSign) {
    // det = (1.0 x -0.99998) - (-1.0 x 1.0) = 1/65536 (k = 4, D = 4096): every
    // term of the inverse saturates. b' = -b / det is positive, so it is held
    // at INT32_MAX; negating a saturated INT32_MIN must not leave it negative.
    const Matrix inv = MatrixInvert(Matrix{kFixedOne, -kFixedOne, kFixedOne, -0xFFFF, 0, 0});
    EXPECT_EQ(inv.a, INT32_MIN);   // d / det
    EXPECT_EQ(inv.b, INT32_MAX);   // -b / det
    EXPECT_EQ(inv.c, -INT32_MAX);  // -c / det
    EXPECT_EQ(inv.d, INT32_MAX);   // a / det
}

TEST(GeometryMatrix, InvertRoundTripsPoints) {
    // 30° rotation, scale 3 and 0.8, skew and translation: the inverse maps
    // transformed points back to within 2 twips over a 20000-twip range (the
    // inverse's terms carry about 1/65536 relative error).
    const Matrix rot = {FixedMul(F(3), FixedCos(Deg(30))),
                        FixedMul(F(3), FixedSin(Deg(30))),
                        FixedMul(F(-0.8), FixedSin(Deg(30))) + F(0.1),
                        FixedMul(F(0.8), FixedCos(Deg(30))),
                        1234,
                        -5678};
    const Matrix inv = MatrixInvert(rot);
    for (int32_t x = -10000; x <= 10000; x += 1250) {
        for (int32_t y = -10000; y <= 10000; y += 1250) {
            const Point back = MatrixTransformPoint(inv, MatrixTransformPoint(rot, {x, y}));
            EXPECT_TRUE(PointsNear(back, {x, y}, 2))
                << x << "," << y << " -> " << back.x << "," << back.y;
        }
    }
}

TEST(GeometryMatrix, NearAndUpright) {
    const Matrix m = {F(1), 3, -3, F(2), 100, 200};
    Matrix n = m;
    n.ty += 4;
    EXPECT_TRUE(MatrixNear(m, n, 4));
    EXPECT_FALSE(MatrixNear(m, n, 3));
    n = m;
    n.b -= 5;
    EXPECT_FALSE(MatrixNear(m, n, 4));

    struct Case {
        Matrix m;
        bool upright;
    } cases[] = {
        {{F(1), 16, -16, F(1), 0, 0}, true}, {{F(1), 17, 0, F(1), 0, 0}, false},
        {{F(1), 0, -17, F(1), 0, 0}, false}, {{0, 0, 0, F(1), 0, 0}, false},
        {{F(1), 0, 0, -1, 0, 0}, false},     {{1, 0, 0, 1, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatrixIsUpright(c.m), c.upright) << c.m.b << " " << c.m.c;
}

TEST(GeometryMatrix, TransformWidth) {
    // (20, 20) has length 28 (28.28); 28/sqrt 2 = 19.8 rounds to 20.
    EXPECT_EQ(MatrixTransformWidth(kIdentityMatrix, 20), 20);
    // (40, 40): 57 (56.57); 57 * 46341/65536 = 40.3.
    EXPECT_EQ(MatrixTransformWidth(MatrixScale(F(2), F(2)), 20), 40);
    // Scaled away to nothing, a real line keeps one unit; no line stays none.
    EXPECT_EQ(MatrixTransformWidth(MatrixScale(F(0.01), F(0.01)), 20), 1);
    EXPECT_EQ(MatrixTransformWidth(kIdentityMatrix, 0), 0);
}

// ---- Colour transforms ------------------------------------------------------

ColorTransform Make(int16_t am, int16_t aa, int16_t rm, int16_t ra, int16_t gm, int16_t ga,
                    int16_t bm, int16_t ba) {
    ColorTransform ct = {0, am, aa, rm, ra, gm, ga, bm, ba};
    ColorTransformUpdateFlags(ct);
    return ct;
}

TEST(GeometryColor, IdentityAndFlags) {
    ColorTransform ct = Make(1, 2, 3, 4, 5, 6, 7, 8);
    ColorTransformIdentity(ct);
    EXPECT_TRUE(ColorTransformEqual(ct, kIdentityColorTransform));
    EXPECT_EQ(Make(256, 0, 256, 0, 256, 0, 256, 0).flags, 0u);
    EXPECT_EQ(Make(256, 0, 256, 0, 255, 0, 256, 0).flags, 1u);
    EXPECT_EQ(Make(256, 0, 256, 0, 256, 0, 256, -1).flags, 2u);
    EXPECT_EQ(Make(0, 1, 256, 0, 256, 0, 256, 0).flags, 3u);

    ColorTransform other = kIdentityColorTransform;
    other.greenAdd = 1;
    EXPECT_FALSE(ColorTransformEqual(other, kIdentityColorTransform));
    other.greenAdd = 0;
    other.flags = 2;  // stale flags still make them differ
    EXPECT_FALSE(ColorTransformEqual(other, kIdentityColorTransform));
}

TEST(GeometryColor, ConcatAppliesInnerFirst) {
    // Red: outer x0.5 + 10 after inner x2 + 20 is x1 + 20.
    // Green: outer x1 after inner -3 stays -3; blue: outer 100/256 of -3 floors to -2.
    ColorTransform outer = Make(256, 0, 128, 10, 256, 0, 100, 0);
    const ColorTransform inner = Make(256, 0, 512, 20, 256, -3, 256, -3);
    ColorTransformConcat(outer, inner);
    EXPECT_TRUE(ColorTransformEqual(outer, Make(256, 0, 256, 20, 256, -3, 100, -2)));
    EXPECT_EQ(outer.flags, 3u);

    // Halving then doubling cancels, and the flags see it.
    ColorTransform half = Make(256, 0, 128, 0, 256, 0, 256, 0);
    ColorTransformConcat(half, Make(256, 0, 512, 0, 256, 0, 256, 0));
    EXPECT_EQ(half.flags, 0u);
    EXPECT_EQ(half.redMult, 256);

    // Results keep 16 bits: 32767*32767 >> 8 = 0x3FFF00, 32767 + that = 0x407EFF.
    ColorTransform big = Make(32767, 32767, 256, 0, 256, 0, 256, 0);
    ColorTransformConcat(big, Make(32767, 32767, 256, 0, 256, 0, 256, 0));
    EXPECT_EQ(big.alphaMult, static_cast<int16_t>(0xFF00));
    EXPECT_EQ(big.alphaAdd, 0x7EFF);
}

TEST(GeometryColor, ConcatWithIdentityFlags) {
    const ColorTransform t = Make(200, 5, 256, 0, 256, 0, 256, 9);
    ColorTransform outer = t;
    ColorTransformConcat(outer, kIdentityColorTransform);
    EXPECT_TRUE(ColorTransformEqual(outer, t));

    // An inner with flags 0 is skipped even if its terms are not identity.
    ColorTransform stale = Make(10, 10, 10, 10, 10, 10, 10, 10);
    stale.flags = 0;
    outer = t;
    ColorTransformConcat(outer, stale);
    EXPECT_TRUE(ColorTransformEqual(outer, t));

    ColorTransform fresh = kIdentityColorTransform;
    ColorTransformConcat(fresh, t);  // identity outer becomes a copy
    EXPECT_TRUE(ColorTransformEqual(fresh, t));
}

TEST(GeometryColor, ClampChannel) {
    struct Case {
        int32_t v, mult, add, want;
    } cases[] = {
        {255, -32768, -32768, 0}, {255, 32767, 32767, 255}, {200, 128, 10, 110},
        {100, 384, -20, 130},     {255, 256, 0, 255},       {1, -1, 0, 0},  // -1/256 floors to -1
        {0, 256, 300, 255},       {77, 0, 33, 33},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampChannel(c.v, c.mult, c.add), c.want) << c.v << " " << c.mult << " " << c.add;
    }
}

TEST(GeometryColor, ApplyToChannelRun) {
    const ColorTransform ct = Make(128, 0, 256, -10, 512, 0, 0, 255);
    ChannelColor run[2] = {{10, 20, 30, 200}, {0, 200, 5, 255}};
    ColorTransformApply(ct, run, 2);
    // Order is blue, green, red, alpha.
    EXPECT_EQ(run[0].blue, 255);
    EXPECT_EQ(run[0].green, 40);
    EXPECT_EQ(run[0].red, 20);
    EXPECT_EQ(run[0].alpha, 100);
    EXPECT_EQ(run[1].blue, 255);
    EXPECT_EQ(run[1].green, 255);
    EXPECT_EQ(run[1].red, 0);
    EXPECT_EQ(run[1].alpha, 127);

    // The flags choose the form: with bit 0 clear the multipliers are not read,
    // and with no flags nothing is touched.
    ColorTransform addOnly = Make(0, 0, 0, 5, 0, -5, 0, 0);
    addOnly.flags = kColorTransformHasAdd;
    ChannelColor c = {100, 2, 253, 50};
    ColorTransformApply(addOnly, &c, 1);
    EXPECT_EQ(c.blue, 100);
    EXPECT_EQ(c.green, 0);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.alpha, 50);
    addOnly.flags = 0;
    ColorTransformApply(addOnly, &c, 1);
    EXPECT_EQ(c.red, 255);
    EXPECT_EQ(c.green, 0);
}

TEST(GeometryColor, ApplyToPackedColor) {
    // Red doubles, green gains 5, blue becomes 255, alpha loses 0x90.
    const ColorTransform ct = Make(256, -0x90, 512, 0, 256, 5, 0, 255);
    EXPECT_EQ(ColorTransformApply(ct, RGBA{0x80402010}), 0x00FF2520u);
    EXPECT_EQ(ColorTransformApply(kIdentityColorTransform, RGBA{0x12345678}), 0x12345678u);
}

}  // namespace
}  // namespace vorla
