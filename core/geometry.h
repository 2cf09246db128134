// Fixed-point geometry: the value types every other module shares.
//
// Coordinates are signed 32-bit twips (1/20 pixel); scale and rotation terms
// are 16.16 fixed point; colour-transform terms are 8.8. Nothing here
// allocates, fails or uses floating point.
#pragma once

#include <cstdint>

#include "core/arith.h"

namespace vorla {

// Signed 16.16 fixed point; 1.0 is 0x10000. Angles are Fixed degrees.
using Fixed = int32_t;

constexpr Fixed kFixedOne = 0x10000;
constexpr int32_t kRectEmpty = INT32_MIN;  // 0x80000000 in every field

// xmin, xmax, ymin, ymax in twips (or device units); y grows downwards.
// Empty when xmin == kRectEmpty.
struct Rect {
    int32_t xmin;
    int32_t xmax;
    int32_t ymin;
    int32_t ymax;
};

// (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty); a..d are Fixed, tx, ty twips.
struct Matrix {
    Fixed a;
    Fixed b;
    Fixed c;
    Fixed d;
    int32_t tx;
    int32_t ty;
};

// flags bit 0: some multiply term is not 256; bit 1: some add term is not 0.
// Multiply terms are 8.8 (256 = 1.0), add terms are channel units.
struct ColorTransform {
    uint32_t flags;
    int16_t alphaMult;
    int16_t alphaAdd;
    int16_t redMult;
    int16_t redAdd;
    int16_t greenMult;
    int16_t greenAdd;
    int16_t blueMult;
    int16_t blueAdd;
};

// red | green << 8 | blue << 16 | alpha << 24
using RGBA = uint32_t;

// The same colour as four 16-bit channels, each 0..255.
struct ChannelColor {
    uint16_t blue;
    uint16_t green;
    uint16_t red;
    uint16_t alpha;
};

struct Point {
    int32_t x;
    int32_t y;
};

// Window-system rectangle (left, top, right, bottom), as the host hands it over.
struct WinRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr Fixed kAngle90 = 90 * kFixedOne;    // 5898240
constexpr Fixed kAngle180 = 180 * kFixedOne;  // 11796480
constexpr Fixed kAngle360 = 360 * kFixedOne;  // 23592960

constexpr Rect kEmptyRect = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
constexpr Matrix kIdentityMatrix = {kFixedOne, 0, 0, kFixedOne, 0, 0};

constexpr uint32_t kColorTransformHasMult = 1;  // flags bit 0
constexpr uint32_t kColorTransformHasAdd = 2;   // flags bit 1
constexpr ColorTransform kIdentityColorTransform = {0, 256, 0, 256, 0, 256, 0, 256, 0};

// ---- Fixed arithmetic -------------------------------------------------------

// The multiply-shift rule: a 64-bit product shifted right (arithmetically) by
// n >= 1, plus the last bit shifted out, so halves round up.
constexpr int64_t MultiplyShift(int64_t product, int n) {
    return (product >> n) + ((product >> (n - 1)) & 1);
}

// a*b in 16.16, rounded half up; the result keeps the low 32 bits, so an
// out-of-range product wraps rather than saturates.
constexpr Fixed FixedMul(Fixed a, Fixed b) {
    return static_cast<Fixed>(static_cast<uint32_t>(MultiplyShift(int64_t{a} * b, 16)));
}

// a/b in 16.16, rounded half up in magnitude; saturates to INT32_MAX or
// INT32_MIN (by the sign of the result) on division by zero or overflow.
Fixed FixedDiv(Fixed a, Fixed b);

// Sine and cosine of an angle in Fixed degrees (any value; reduced mod 360°).
Fixed FixedSin(Fixed angle);
Fixed FixedCos(Fixed angle);

// The angle of (x, y) in Fixed degrees, in (-180°, 180°]; (0, 0) gives 90°.
Fixed FixedAtan2(int32_t y, int32_t x);

// ---- Vectors and points -----------------------------------------------------

// Euclidean length, from a 64-entry table of sqrt(1 + r^2). Magnitudes are
// clamped to INT32_MAX; a length beyond INT32_MAX wraps.
int32_t VectorLength(Point v);
// Rescales v to length len; a vector of no (positive) length is left alone.
void VectorSetLength(Point& v, int32_t len);
// |x| + |y| - min(|x|, |y|)/2: a cheap length overestimate, within ~12%.
int32_t ApproxLength(Point v);
// max(|px - qx|, |py - qy|) / 2, with the differences taken exactly.
int32_t HalfChebyshevDistance(Point p, Point q);
Point PointScale(Point p, Fixed s);
// q + (p - q)*t: t = 0 gives q, t = 1.0 gives p.
Point PointLerp(Point p, Point q, Fixed t);
bool PointsNear(Point p, Point q, int32_t tol);
Point PointFromPolar(int32_t len, Fixed angle);
Point PointFromPolar(int32_t len, Fixed angle, Point origin);
// The angle of p, or of p - q, in Fixed degrees.
Fixed VectorAngle(Point p);
Fixed VectorAngle(Point p, Point q);

// ---- Rectangles -------------------------------------------------------------

// Emptiness is decided by xmin alone.
constexpr bool RectIsEmpty(const Rect& r) {
    return r.xmin == kRectEmpty;
}
void RectSetEmpty(Rect& r);
Rect RectFromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
Rect RectFromPoint(Point p);
void RectOffset(int32_t dx, int32_t dy, Rect& r);
// Shrinks r by n on every side (grows it for negative n); empties it if that
// inverts it.
void RectInset(int32_t n, Rect& r);
// Corners and edge midpoints: 0 (xmin, ymax), 1 (xmax, ymax), 2 (xmax, ymin),
// 3 (xmin, ymin), 4 bottom centre, 5 right centre, 6 top centre, 7 left
// centre, anything else the centre.
Point RectAnchor(const Rect& r, int32_t k);
Rect RectUnion(const Rect& a, const Rect& b);
void RectIncludePoint(Rect& r, Point p);
Rect RectIntersect(const Rect& a, const Rect& b);
// Touching edges count as overlapping; false when a is empty.
bool RectOverlaps(const Rect& a, const Rect& b);
// Interiors overlap; touching edges do not count.
bool RectOverlapsStrict(const Rect& a, const Rect& b);
bool RectContains(const Rect& r, Point p);
// Both empty, or both non-empty with every field within tol.
bool RectNear(const Rect& a, const Rect& b, int32_t tol);
// Width times height in 32 bits (wraps for huge rectangles).
int32_t RectArea(const Rect& r);
int32_t RectDiagonal(const Rect& r);
// Length of the shortest vector between a and b; 0 when they overlap or touch.
int32_t RectGap(const Rect& a, const Rect& b);
// Bounds of the four transformed corners; empty stays empty.
Rect RectTransform(const Matrix& m, const Rect& r);
Rect RectFromWinRect(const WinRect& w);
// top takes ymin when upright, ymax otherwise; the empty rectangle gives zeros.
WinRect WinRectFromRect(const Rect& r, bool upright);

// ---- Matrices ---------------------------------------------------------------

void MatrixIdentity(Matrix& m);
Matrix MatrixScale(Fixed sx, Fixed sy);
Point MatrixTransformPoint(const Matrix& m, Point p);
Point MatrixDeltaTransform(const Matrix& m, Point v);
// The matrix that applies first, then second (an object's own matrix, then its
// parent's). Safe to assign back to either input.
Matrix MatrixConcat(const Matrix& first, const Matrix& second);
// The inverse; a singular matrix with rotate/skew terms inverts to identity.
Matrix MatrixInvert(const Matrix& m);
bool MatrixNear(const Matrix& m1, const Matrix& m2, int32_t tol);
// Positive scales and no rotation or skew beyond 16/65536.
bool MatrixIsUpright(const Matrix& m);
// A line width w after m (the transformed (w, w) diagonal over sqrt 2); a
// positive w gives at least 1.
int32_t MatrixTransformWidth(const Matrix& m, int32_t w);

// ---- Colour transforms ------------------------------------------------------

void ColorTransformIdentity(ColorTransform& ct);
void ColorTransformUpdateFlags(ColorTransform& ct);
// Makes outer apply inner first and then its own terms.
void ColorTransformConcat(ColorTransform& outer, const ColorTransform& inner);
bool ColorTransformEqual(const ColorTransform& a, const ColorTransform& b);

// add + v*mult (8.8), clamped to 0..255.
constexpr int32_t ClampChannel(int32_t v, int32_t mult, int32_t add) {
    return static_cast<int32_t>(Clamp<int64_t>(add + ((int64_t{v} * mult) >> 8), 0, 255));
}

// Transforms count colours in place; flags decide the full or add-only form.
void ColorTransformApply(const ColorTransform& ct, ChannelColor* colors, int32_t count);
RGBA ColorTransformApply(const ColorTransform& ct, RGBA color);

}  // namespace vorla
