// Fixed-point geometry: rounding, saturation and the table-driven functions.
//
// Sine is a 362-entry table of sin(k/4 degrees) in 1.31, interpolated
// linearly within the quarter degree and rounded to 16.16. Arctangent
// evaluates a degree-10 polynomial in Newton form on [0, 1] with 25 fraction
// bits and uses 90° - atan(1/t) above 1. Vector length scales the longer
// side by sqrt(1 + r^2), r = shorter/longer, from a 64-step table.
//
// Coordinates are allowed to wrap at 32 bits (hostile movies can ask for
// anything), so every sum and difference that can overflow is done in
// uint32_t and converted back; only the comparisons that would give a wrong
// answer after a wrap (distances, tolerances, centres) use 64-bit values.
#include "core/geometry.h"

namespace vorla {
namespace {

// kSinTable[k] = floor(sin(k * 0.25°) * 2^31), k = 0..360; the extra entry
// mirrors 359 so that interpolation at 90° reads a valid neighbour.
constexpr uint32_t kSinTable[362] = {
    0x00000000u, 0x008EFA17u, 0x011DF37Cu, 0x01ACEB7Cu, 0x023BE165u, 0x02CAD484u, 0x0359C428u,
    0x03E8AF9Du, 0x04779632u, 0x05067734u, 0x059551F1u, 0x062425B6u, 0x06B2F1D2u, 0x0741B592u,
    0x07D07044u, 0x085F2136u, 0x08EDC7B6u, 0x097C6312u, 0x0A0AF299u, 0x0A997597u, 0x0B27EB5Cu,
    0x0BB65335u, 0x0C44AC72u, 0x0CD2F660u, 0x0D61304Du, 0x0DEF5989u, 0x0E7D7162u, 0x0F0B7727u,
    0x0F996A26u, 0x102749AEu, 0x10B5150Fu, 0x1142CB97u, 0x11D06C96u, 0x125DF75Bu, 0x12EB6B35u,
    0x1378C774u, 0x14060B67u, 0x1493365Fu, 0x152047AAu, 0x15AD3E9Au, 0x163A1A7Eu, 0x16C6DAA6u,
    0x17537E63u, 0x17E00505u, 0x186C6DDDu, 0x18F8B83Cu, 0x1984E373u, 0x1A10EED2u, 0x1A9CD9ACu,
    0x1B28A351u, 0x1BB44B13u, 0x1C3FD044u, 0x1CCB3236u, 0x1D56703Bu, 0x1DE189A5u, 0x1E6C7DC7u,
    0x1EF74BF2u, 0x1F81F37Bu, 0x200C73B4u, 0x2096CBF0u, 0x2120FB83u, 0x21AB01BFu, 0x2234DDFAu,
    0x22BE8F87u, 0x234815BAu, 0x23D16FE7u, 0x245A9D64u, 0x24E39D85u, 0x256C6F9Fu, 0x25F51307u,
    0x267D8713u, 0x2705CB19u, 0x278DDE6Eu, 0x2815C069u, 0x289D7061u, 0x2924EDABu, 0x29AC37A0u,
    0x2A334D95u, 0x2ABA2EE3u, 0x2B40DAE2u, 0x2BC750E9u, 0x2C4D9050u, 0x2CD39870u, 0x2D5968A2u,
    0x2DDF003Fu, 0x2E645EA0u, 0x2EE9831Fu, 0x2F6E6D15u, 0x2FF31BDDu, 0x30778ED2u, 0x30FBC54Du,
    0x317FBEAAu, 0x32037A45u, 0x3286F778u, 0x330A35A1u, 0x338D341Au, 0x340FF242u, 0x34926F73u,
    0x3514AB0Du, 0x3596A46Cu, 0x36185AEEu, 0x3699CDF1u, 0x371AFCD4u, 0x379BE6F6u, 0x381C8BB5u,
    0x389CEA71u, 0x391D028Bu, 0x399CD362u, 0x3A1C5C56u, 0x3A9B9CC9u, 0x3B1A941Cu, 0x3B9941B0u,
    0x3C17A4E8u, 0x3C95BD25u, 0x3D1389CBu, 0x3D910A3Cu, 0x3E0E3DDBu, 0x3E8B240Eu, 0x3F07BC37u,
    0x3F8405BBu, 0x40000000u, 0x407BAA69u, 0x40F7045Fu, 0x41720D45u, 0x41ECC483u, 0x42672980u,
    0x42E13BA3u, 0x435AFA54u, 0x43D464FAu, 0x444D7AFFu, 0x44C63BCBu, 0x453EA6C7u, 0x45B6BB5Du,
    0x462E78F8u, 0x46A5DF02u, 0x471CECE6u, 0x4793A210u, 0x4809FDEBu, 0x487FFFE3u, 0x48F5A767u,
    0x496AF3E1u, 0x49DFE4C2u, 0x4A547975u, 0x4AC8B16Bu, 0x4B3C8C11u, 0x4BB008D8u, 0x4C232730u,
    0x4C95E687u, 0x4D084651u, 0x4D7A45FDu, 0x4DEBE4FEu, 0x4E5D22C5u, 0x4ECDFEC6u, 0x4F3E7874u,
    0x4FAE8F42u, 0x501E42A5u, 0x508D9211u, 0x50FC7CFBu, 0x516B02D8u, 0x51D92320u, 0x5246DD48u,
    0x52B430C8u, 0x53211D18u, 0x538DA1AEu, 0x53F9BE04u, 0x54657194u, 0x54D0BBD6u, 0x553B9C45u,
    0x55A6125Bu, 0x56101D94u, 0x5679BD6Bu, 0x56E2F15Du, 0x574BB8E6u, 0x57B41383u, 0x581C00B3u,
    0x58837FF3u, 0x58EA90C3u, 0x595132A2u, 0x59B7650Fu, 0x5A1D278Cu, 0x5A827999u, 0x5AE75AB9u,
    0x5B4BCA6Cu, 0x5BAFC836u, 0x5C13539Au, 0x5C766C1Cu, 0x5CD91140u, 0x5D3B428Bu, 0x5D9CFF83u,
    0x5DFE47ADu, 0x5E5F1A90u, 0x5EBF77B4u, 0x5F1F5EA0u, 0x5F7ECEDDu, 0x5FDDC7F3u, 0x603C496Cu,
    0x609A52D2u, 0x60F7E3B0u, 0x6154FB90u, 0x61B19A00u, 0x620DBE8Bu, 0x626968BEu, 0x62C49827u,
    0x631F4C54u, 0x637984D4u, 0x63D34136u, 0x642C810Bu, 0x648543E3u, 0x64DD894Fu, 0x653550E2u,
    0x658C9A2Du, 0x65E364C4u, 0x6639B03Au, 0x668F7C24u, 0x66E4C817u, 0x673993A8u, 0x678DDE6Eu,
    0x67E1A7FFu, 0x6834EFF3u, 0x6887B5E1u, 0x68D9F964u, 0x692BBA13u, 0x697CF789u, 0x69CDB161u,
    0x6A1DE736u, 0x6A6D98A4u, 0x6ABCC547u, 0x6B0B6CBCu, 0x6B598EA2u, 0x6BA72A97u, 0x6BF4403Au,
    0x6C40CF2Bu, 0x6C8CD70Bu, 0x6CD8577Au, 0x6D23501Au, 0x6D6DC08Eu, 0x6DB7A879u, 0x6E01077Fu,
    0x6E49DD44u, 0x6E92296Du, 0x6ED9EBA1u, 0x6F212385u, 0x6F67D0C0u, 0x6FADF2FCu, 0x6FF389DFu,
    0x70389513u, 0x707D1443u, 0x70C10717u, 0x71046D3Du, 0x71474660u, 0x7189922Bu, 0x71CB504Eu,
    0x720C8074u, 0x724D224Eu, 0x728D358Bu, 0x72CCB9DAu, 0x730BAEEDu, 0x734A1474u, 0x7387EA23u,
    0x73C52FABu, 0x7401E4C0u, 0x743E0917u, 0x74799C65u, 0x74B49E5Fu, 0x74EF0EBBu, 0x7528ED32u,
    0x75623979u, 0x759AF34Bu, 0x75D31A60u, 0x760AAE72u, 0x7641AF3Cu, 0x76781C79u, 0x76ADF5E6u,
    0x76E33B3Eu, 0x7717EC41u, 0x774C08ABu, 0x777F903Bu, 0x77B282B3u, 0x77E4DFD1u, 0x7816A758u,
    0x7847D909u, 0x787874A6u, 0x78A879F4u, 0x78D7E8B5u, 0x7906C0AFu, 0x793501A8u, 0x7962AB66u,
    0x798FBDB0u, 0x79BC384Du, 0x79E81B06u, 0x7A1365A4u, 0x7A3E17F2u, 0x7A6831B9u, 0x7A91B2C7u,
    0x7ABA9AE6u, 0x7AE2E9E3u, 0x7B0A9F8Du, 0x7B31BBB2u, 0x7B583E20u, 0x7B7E26A9u, 0x7BA3751Du,
    0x7BC8294Cu, 0x7BEC430Au, 0x7C0FC229u, 0x7C32A67Du, 0x7C54EFDBu, 0x7C769E17u, 0x7C97B108u,
    0x7CB82885u, 0x7CD80464u, 0x7CF7447Eu, 0x7D15E8ADu, 0x7D33F0C9u, 0x7D515CAEu, 0x7D6E2C37u,
    0x7D8A5F3Fu, 0x7DA5F5A4u, 0x7DC0EF44u, 0x7DDB4BFBu, 0x7DF50BABu, 0x7E0E2E32u, 0x7E26B371u,
    0x7E3E9B49u, 0x7E55E59Du, 0x7E6C9250u, 0x7E82A146u, 0x7E981262u, 0x7EACE58Au, 0x7EC11AA4u,
    0x7ED4B197u, 0x7EE7AA4Bu, 0x7EFA04A8u, 0x7F0BC096u, 0x7F1CDE00u, 0x7F2D5CD1u, 0x7F3D3CF3u,
    0x7F4C7E53u, 0x7F5B20DFu, 0x7F692483u, 0x7F76892Eu, 0x7F834ED0u, 0x7F8F7558u, 0x7F9AFCB8u,
    0x7FA5E4E1u, 0x7FB02DC5u, 0x7FB9D758u, 0x7FC2E18Eu, 0x7FCB4C5Au, 0x7FD317B4u, 0x7FDA4390u,
    0x7FE0CFE7u, 0x7FE6BCAFu, 0x7FEC09E2u, 0x7FF0B779u, 0x7FF4C56Eu, 0x7FF833BDu, 0x7FFB025Fu,
    0x7FFD3153u, 0x7FFEC096u, 0x7FFFB025u, 0x80000000u, 0x7FFFB025u,
};

// kSqrtTable[i] = round(sqrt(1 + (i/64)^2) * 2^20), i = 0..64, and a copy of
// the last entry for the r = 1.0 end of the interpolation.
constexpr uint32_t kSqrtTable[66] = {
    1048576u, 1048704u, 1049088u, 1049727u, 1050622u, 1051771u, 1053174u, 1054829u, 1056736u,
    1058893u, 1061299u, 1063951u, 1066849u, 1069989u, 1073371u, 1076991u, 1080847u, 1084938u,
    1089259u, 1093808u, 1098584u, 1103581u, 1108799u, 1114232u, 1119880u, 1125737u, 1131801u,
    1138069u, 1144537u, 1151202u, 1158060u, 1165109u, 1172344u, 1179762u, 1187360u, 1195134u,
    1203081u, 1211198u, 1219480u, 1227926u, 1236531u, 1245292u, 1254206u, 1263269u, 1272479u,
    1281832u, 1291325u, 1300956u, 1310720u, 1320615u, 1330639u, 1340788u, 1351059u, 1361450u,
    1371958u, 1382581u, 1393314u, 1404158u, 1415107u, 1426161u, 1437317u, 1448572u, 1459924u,
    1471371u, 1482910u, 1482910u,
};

// Newton-form nodes and coefficients of the arctangent polynomial on [0, 1],
// in degrees with 25 fraction bits.
constexpr int64_t kAtanNodes[10] = {0,       3355,     16777,    33554,    335544,
                                    3355443, 10066329, 16777216, 23488102, 30198988};
constexpr int64_t kAtanCoefficients[11] = {0,         1922527331, -384492,    -640841711,
                                           4459892,   381432251,  -104783335, -174281885,
                                           172290461, -51671014,  -30088283};

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t WrapNeg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}
// -a for a saturated result: INT32_MIN (saturated negative) becomes
// INT32_MAX, keeping the sign right where wrapping would keep it negative.
constexpr int32_t SaturatingNeg(int32_t a) {
    return a == INT32_MIN ? INT32_MAX : -a;
}
// |a| as unsigned: INT32_MIN gives 0x80000000 instead of overflowing.
constexpr uint32_t Magnitude(int32_t a) {
    return a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
}
// |a| limited to INT32_MAX, for callers that need it back as a signed value.
constexpr int32_t ClampedMagnitude(int32_t a) {
    const uint32_t m = Magnitude(a);
    return m > 0x7FFFFFFFu ? INT32_MAX : static_cast<int32_t>(m);
}
constexpr int64_t AbsDiff(int32_t a, int32_t b) {
    return Abs(int64_t{a} - b);
}
constexpr bool Within(int32_t a, int32_t b, int32_t tol) {
    return AbsDiff(a, b) <= tol;
}
// (lo + hi) >> 1 without the 32-bit sum overflowing.
constexpr int32_t Centre(int32_t lo, int32_t hi) {
    return static_cast<int32_t>((int64_t{lo} + hi) >> 1);
}

// Reduces any angle into [0°, 360°).
constexpr int32_t ReduceAngle(Fixed angle) {
    const int32_t a = angle % kAngle360;
    return a < 0 ? a + kAngle360 : a;
}

// sin of an angle in [0°, 90°], as a non-negative 16.16 value.
Fixed SinQuadrant(int32_t angle) {
    const uint32_t index = static_cast<uint32_t>(angle) >> 14;  // quarter degrees
    const int64_t fraction = angle & 0x3FFF;
    uint32_t v = kSinTable[index];
    const uint32_t next = kSinTable[index + 1];
    if (next >= v) {
        v += static_cast<uint32_t>(MultiplyShift(int64_t{next - v} * fraction, 14));
    } else {
        v -= static_cast<uint32_t>(MultiplyShift(int64_t{v - next} * fraction, 14));
    }
    // 1.31 to 16.16; v is at most 2^31, so the sum cannot leave uint32_t.
    return static_cast<Fixed>((v + (1u << 14)) >> 15);
}

// atan(u) in Fixed degrees for 0 <= u <= 1.0. The accumulator stays below
// 2^31 over the whole interval; products need the 64-bit width.
Fixed AtanUnit(Fixed u) {
    const int64_t x = int64_t{u} << 9;
    int64_t acc = kAtanCoefficients[10];
    for (int k = 9; k >= 0; --k) {
        acc = MultiplyShift(acc * (x - kAtanNodes[k]), 25) + kAtanCoefficients[k];
    }
    return static_cast<Fixed>((acc + 256) >> 9);
}

Fixed Atan(Fixed t) {
    const int32_t u = ClampedMagnitude(t);
    const Fixed v = u > kFixedOne ? kAngle90 - AtanUnit(FixedDiv(kFixedOne, u)) : AtanUnit(u);
    return t < 0 ? -v : v;
}

}  // namespace

// ---- Fixed arithmetic -------------------------------------------------------

Fixed FixedDiv(Fixed a, Fixed b) {
    const bool negative = (a < 0) != (b < 0);
    const Fixed saturated = negative ? INT32_MIN : INT32_MAX;
    const uint32_t num = static_cast<uint32_t>(ClampedMagnitude(a));
    const uint32_t den = static_cast<uint32_t>(ClampedMagnitude(b));
    if (den == 0 || num / den >= 32768) return saturated;
    const uint64_t dividend = uint64_t{num} << 16;
    uint64_t q = dividend / den;
    if (2 * (dividend % den) >= den) ++q;
    // Rounding could only reach 2^31 for a dividend beyond 31 bits, but the
    // check costs nothing and keeps the saturation rule in one place.
    if (q > 0x7FFFFFFFu) return saturated;
    const Fixed result = static_cast<Fixed>(q);
    return negative ? -result : result;
}

Fixed FixedSin(Fixed angle) {
    int32_t a = ReduceAngle(angle);
    bool negative = false;
    if (a >= kAngle180) {
        negative = true;
        a -= kAngle180;
    }
    if (a > kAngle90) a = kAngle180 - a;
    const Fixed s = SinQuadrant(a);
    return negative ? -s : s;
}

Fixed FixedCos(Fixed angle) {
    const int32_t a = ReduceAngle(angle);
    if (a <= kAngle90) return SinQuadrant(kAngle90 - a);
    if (a <= kAngle180) return -SinQuadrant(a - kAngle90);
    if (a <= kAngle90 + kAngle180) return -SinQuadrant(kAngle90 + kAngle180 - a);
    return SinQuadrant(a - kAngle90 - kAngle180);
}

Fixed FixedAtan2(int32_t y, int32_t x) {
    if (x == 0) return y < 0 ? -kAngle90 : kAngle90;
    const Fixed angle = Atan(FixedDiv(y, x));
    if (x > 0) return angle;
    return y >= 0 ? angle + kAngle180 : angle - kAngle180;
}

// ---- Vectors and points -----------------------------------------------------

int32_t VectorLength(Point v) {
    const int32_t ax = ClampedMagnitude(v.x);
    const int32_t ay = ClampedMagnitude(v.y);
    const int32_t m = Max(ax, ay);
    const int32_t n = Min(ax, ay);
    if (m == 0) return 0;
    const uint32_t r = static_cast<uint32_t>(FixedDiv(n, m));  // 0..1.0
    const uint32_t i = r >> 10;
    const uint32_t f = r & 1023;
    // Weights sum to 1024 and entries are below 2^21, so this fits in 31 bits.
    const uint32_t s = ((1024 - f) * kSqrtTable[i] + f * kSqrtTable[i + 1]) >> 14;
    return FixedMul(m, static_cast<Fixed>(s));
}

void VectorSetLength(Point& v, int32_t len) {
    const int32_t length = VectorLength(v);
    if (length <= 0) return;
    const Fixed scale = FixedDiv(len, length);
    v.x = FixedMul(v.x, scale);
    v.y = FixedMul(v.y, scale);
}

int32_t ApproxLength(Point v) {
    const uint32_t ax = Magnitude(v.x);
    const uint32_t ay = Magnitude(v.y);
    const uint32_t n = ax < ay ? ax : ay;
    return static_cast<int32_t>(ax + ay - (n >> 1));
}

int32_t HalfChebyshevDistance(Point p, Point q) {
    const int64_t dx = AbsDiff(p.x, q.x);
    const int64_t dy = AbsDiff(p.y, q.y);
    // Each difference is below 2^32, so half of it fits.
    return static_cast<int32_t>((dx > dy ? dx : dy) >> 1);
}

Point PointScale(Point p, Fixed s) {
    return {FixedMul(p.x, s), FixedMul(p.y, s)};
}

Point PointLerp(Point p, Point q, Fixed t) {
    // Wrapping keeps t = 1.0 exact: q + (p - q) is p whatever wrapped.
    return {WrapAdd(q.x, FixedMul(WrapSub(p.x, q.x), t)),
            WrapAdd(q.y, FixedMul(WrapSub(p.y, q.y), t))};
}

bool PointsNear(Point p, Point q, int32_t tol) {
    return Within(p.x, q.x, tol) && Within(p.y, q.y, tol);
}

Point PointFromPolar(int32_t len, Fixed angle) {
    return {FixedMul(len, FixedCos(angle)), FixedMul(len, FixedSin(angle))};
}

Point PointFromPolar(int32_t len, Fixed angle, Point origin) {
    const Point v = PointFromPolar(len, angle);
    return {WrapAdd(v.x, origin.x), WrapAdd(v.y, origin.y)};
}

Fixed VectorAngle(Point p) {
    return FixedAtan2(p.y, p.x);
}

Fixed VectorAngle(Point p, Point q) {
    return FixedAtan2(WrapSub(p.y, q.y), WrapSub(p.x, q.x));
}

// ---- Rectangles -------------------------------------------------------------

void RectSetEmpty(Rect& r) {
    r = kEmptyRect;
}

Rect RectFromPoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return {Min(x1, x2), Max(x1, x2), Min(y1, y2), Max(y1, y2)};
}

Rect RectFromPoint(Point p) {
    return {p.x, p.x, p.y, p.y};
}

void RectOffset(int32_t dx, int32_t dy, Rect& r) {
    if (RectIsEmpty(r)) return;
    r.xmin = WrapAdd(r.xmin, dx);
    r.xmax = WrapAdd(r.xmax, dx);
    r.ymin = WrapAdd(r.ymin, dy);
    r.ymax = WrapAdd(r.ymax, dy);
}

void RectInset(int32_t n, Rect& r) {
    if (RectIsEmpty(r)) return;
    r.xmin = WrapAdd(r.xmin, n);
    r.xmax = WrapSub(r.xmax, n);
    r.ymin = WrapAdd(r.ymin, n);
    r.ymax = WrapSub(r.ymax, n);
    if (r.xmax < r.xmin || r.ymax < r.ymin) r = kEmptyRect;
}

Point RectAnchor(const Rect& r, int32_t k) {
    switch (k) {
        case 0:
            return {r.xmin, r.ymax};
        case 1:
            return {r.xmax, r.ymax};
        case 2:
            return {r.xmax, r.ymin};
        case 3:
            return {r.xmin, r.ymin};
        case 4:
            return {Centre(r.xmin, r.xmax), r.ymax};
        case 5:
            return {r.xmax, Centre(r.ymin, r.ymax)};
        case 6:
            return {Centre(r.xmin, r.xmax), r.ymin};
        case 7:
            return {r.xmin, Centre(r.ymin, r.ymax)};
        default:
            return {Centre(r.xmin, r.xmax), Centre(r.ymin, r.ymax)};
    }
}

Rect RectUnion(const Rect& a, const Rect& b) {
    if (RectIsEmpty(a)) return b;
    if (RectIsEmpty(b)) return a;
    return {Min(a.xmin, b.xmin), Max(a.xmax, b.xmax), Min(a.ymin, b.ymin), Max(a.ymax, b.ymax)};
}

void RectIncludePoint(Rect& r, Point p) {
    if (RectIsEmpty(r)) {
        r = RectFromPoint(p);
        return;
    }
    if (p.x < r.xmin) {
        r.xmin = p.x;
    } else if (p.x > r.xmax) {
        r.xmax = p.x;
    }
    if (p.y < r.ymin) {
        r.ymin = p.y;
    } else if (p.y > r.ymax) {
        r.ymax = p.y;
    }
}

Rect RectIntersect(const Rect& a, const Rect& b) {
    if (RectIsEmpty(a) || RectIsEmpty(b)) return kEmptyRect;
    const Rect r = {Max(a.xmin, b.xmin), Min(a.xmax, b.xmax), Max(a.ymin, b.ymin),
                    Min(a.ymax, b.ymax)};
    if (r.xmax < r.xmin || r.ymax < r.ymin) return kEmptyRect;
    return r;
}

bool RectOverlaps(const Rect& a, const Rect& b) {
    if (RectIsEmpty(a)) return false;
    return !(b.xmax < a.xmin || a.xmax < b.xmin || b.ymax < a.ymin || a.ymax < b.ymin);
}

bool RectOverlapsStrict(const Rect& a, const Rect& b) {
    return a.xmin < b.xmax && b.xmin < a.xmax && a.ymin < b.ymax && b.ymin < a.ymax;
}

bool RectContains(const Rect& r, Point p) {
    return r.xmin <= p.x && p.x <= r.xmax && r.ymin <= p.y && p.y <= r.ymax;
}

bool RectNear(const Rect& a, const Rect& b, int32_t tol) {
    if (RectIsEmpty(a) || RectIsEmpty(b)) return RectIsEmpty(a) && RectIsEmpty(b);
    return Within(a.xmin, b.xmin, tol) && Within(a.xmax, b.xmax, tol) &&
           Within(a.ymin, b.ymin, tol) && Within(a.ymax, b.ymax, tol);
}

int32_t RectArea(const Rect& r) {
    const uint32_t w = static_cast<uint32_t>(r.xmax) - static_cast<uint32_t>(r.xmin);
    const uint32_t h = static_cast<uint32_t>(r.ymax) - static_cast<uint32_t>(r.ymin);
    return static_cast<int32_t>(h * w);
}

int32_t RectDiagonal(const Rect& r) {
    return VectorLength({WrapSub(r.xmax, r.xmin), WrapSub(r.ymax, r.ymin)});
}

namespace {
// The gap between [aMin, aMax] and [bMin, bMax] on one axis, 0 if they meet;
// a gap that does not fit in 31 bits is held at INT32_MAX.
int32_t AxisGap(int32_t aMin, int32_t aMax, int32_t bMin, int32_t bMax) {
    int64_t d = int64_t{aMin} - bMax;
    if (d <= 0) d = int64_t{bMin} - aMax;
    if (d <= 0) return 0;
    return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}
}  // namespace

int32_t RectGap(const Rect& a, const Rect& b) {
    return VectorLength(
        {AxisGap(a.xmin, a.xmax, b.xmin, b.xmax), AxisGap(a.ymin, a.ymax, b.ymin, b.ymax)});
}

Rect RectTransform(const Matrix& m, const Rect& r) {
    if (RectIsEmpty(r)) return kEmptyRect;
    Rect out = {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN};
    for (int32_t k = 0; k < 4; ++k) {
        const Point p = MatrixTransformPoint(m, RectAnchor(r, k));
        out.xmin = Min(out.xmin, p.x);
        out.xmax = Max(out.xmax, p.x);
        out.ymin = Min(out.ymin, p.y);
        out.ymax = Max(out.ymax, p.y);
    }
    return out;
}

Rect RectFromWinRect(const WinRect& w) {
    return RectFromPoints(w.left, w.top, w.right, w.bottom);
}

WinRect WinRectFromRect(const Rect& r, bool upright) {
    if (RectIsEmpty(r)) return {0, 0, 0, 0};
    if (upright) return {r.xmin, r.ymin, r.xmax, r.ymax};
    return {r.xmin, r.ymax, r.xmax, r.ymin};
}

// ---- Matrices ---------------------------------------------------------------

void MatrixIdentity(Matrix& m) {
    m = kIdentityMatrix;
}

Matrix MatrixScale(Fixed sx, Fixed sy) {
    return {sx, 0, 0, sy, 0, 0};
}

Point MatrixDeltaTransform(const Matrix& m, Point v) {
    // Zero terms are common (no rotation), so their products are skipped.
    uint32_t x = 0;
    uint32_t y = 0;
    if (m.a != 0) x += static_cast<uint32_t>(FixedMul(m.a, v.x));
    if (m.c != 0) x += static_cast<uint32_t>(FixedMul(m.c, v.y));
    if (m.d != 0) y += static_cast<uint32_t>(FixedMul(m.d, v.y));
    if (m.b != 0) y += static_cast<uint32_t>(FixedMul(m.b, v.x));
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

Point MatrixTransformPoint(const Matrix& m, Point p) {
    const Point v = MatrixDeltaTransform(m, p);
    return {WrapAdd(v.x, m.tx), WrapAdd(v.y, m.ty)};
}

Matrix MatrixConcat(const Matrix& first, const Matrix& second) {
    // Built in a local so that the caller may assign the result to either input.
    Matrix r;
    if ((first.b | first.c | second.b | second.c) == 0) {
        r.a = FixedMul(first.a, second.a);
        r.b = 0;
        r.c = 0;
        r.d = FixedMul(first.d, second.d);
        r.tx = WrapAdd(FixedMul(first.tx, second.a), second.tx);
        r.ty = WrapAdd(FixedMul(first.ty, second.d), second.ty);
        return r;
    }
    r.a = WrapAdd(FixedMul(first.a, second.a), FixedMul(first.b, second.c));
    r.b = WrapAdd(FixedMul(first.a, second.b), FixedMul(first.b, second.d));
    r.c = WrapAdd(FixedMul(first.c, second.a), FixedMul(first.d, second.c));
    r.d = WrapAdd(FixedMul(first.c, second.b), FixedMul(first.d, second.d));
    r.tx = WrapAdd(WrapAdd(FixedMul(first.tx, second.a), FixedMul(first.ty, second.c)), second.tx);
    r.ty = WrapAdd(WrapAdd(FixedMul(first.tx, second.b), FixedMul(first.ty, second.d)), second.ty);
    return r;
}

Matrix MatrixInvert(const Matrix& m) {
    Matrix inv;
    if (m.b == 0 && m.c == 0) {
        inv.a = FixedDiv(kFixedOne, m.a);
        inv.b = 0;
        inv.c = 0;
        inv.d = FixedDiv(kFixedOne, m.d);
        inv.tx = WrapNeg(FixedMul(inv.a, m.tx));
        inv.ty = WrapNeg(FixedMul(inv.d, m.ty));
        return inv;
    }

    // Normalise so that the largest term has its top bit at 29..31: the
    // determinant then keeps about 30 significant bits whatever the scale.
    uint32_t u = Magnitude(m.a) | Magnitude(m.b) | Magnitude(m.c) | Magnitude(m.d);
    if (u == 0) return kIdentityMatrix;
    int32_t s = 0;
    while ((u & 0xFF000000u) == 0) {
        u <<= 6;
        s += 6;
    }
    while ((u & 0xE0000000u) == 0) {
        u <<= 1;
        s += 1;
    }
    int32_t k = 2 * (16 - s);

    // With that shift each product is below 2^30 in magnitude (2^30 + 1 with
    // rounding, only for INT32_MIN terms), so the difference fits in 32 bits.
    Fixed det;
    if (k > 0) {
        det = static_cast<Fixed>(MultiplyShift(int64_t{m.a} * m.d, k) -
                                 MultiplyShift(int64_t{m.b} * m.c, k));
    } else {
        // Terms are below 2^14 here, so the plain products are exact.
        det = m.a * m.d - m.b * m.c;
        k = 0;
    }
    if (det == 0) return kIdentityMatrix;

    // Bring the terms to the determinant's scale; the bound on u keeps these
    // shifts inside 30 bits.
    const int32_t j = 16 - k;
    const auto scale = [j](int32_t v) {
        return j >= 0 ? static_cast<int32_t>(static_cast<uint32_t>(v) << j) : v >> -j;
    };
    inv.a = FixedDiv(scale(m.d), det);
    inv.b = SaturatingNeg(FixedDiv(scale(m.b), det));
    inv.c = SaturatingNeg(FixedDiv(scale(m.c), det));
    inv.d = FixedDiv(scale(m.a), det);
    inv.tx = 0;
    inv.ty = 0;
    const Point t = MatrixDeltaTransform(inv, {m.tx, m.ty});
    inv.tx = WrapNeg(t.x);
    inv.ty = WrapNeg(t.y);
    return inv;
}

bool MatrixNear(const Matrix& m1, const Matrix& m2, int32_t tol) {
    return Within(m1.a, m2.a, tol) && Within(m1.b, m2.b, tol) && Within(m1.c, m2.c, tol) &&
           Within(m1.d, m2.d, tol) && Within(m1.tx, m2.tx, tol) && Within(m1.ty, m2.ty, tol);
}

bool MatrixIsUpright(const Matrix& m) {
    return m.b >= -16 && m.b <= 16 && m.c >= -16 && m.c <= 16 && m.a > 0 && m.d > 0;
}

int32_t MatrixTransformWidth(const Matrix& m, int32_t w) {
    const int32_t width = FixedMul(VectorLength(MatrixDeltaTransform(m, {w, w})), 46341);
    // A hairline must stay visible however far it is scaled down.
    if (w > 0 && width < 1) return 1;
    return width;
}

// ---- Colour transforms ------------------------------------------------------

void ColorTransformIdentity(ColorTransform& ct) {
    ct = kIdentityColorTransform;
}

void ColorTransformUpdateFlags(ColorTransform& ct) {
    uint32_t flags = 0;
    if (ct.alphaMult != 256 || ct.redMult != 256 || ct.greenMult != 256 || ct.blueMult != 256) {
        flags |= kColorTransformHasMult;
    }
    if (ct.alphaAdd != 0 || ct.redAdd != 0 || ct.greenAdd != 0 || ct.blueAdd != 0) {
        flags |= kColorTransformHasAdd;
    }
    ct.flags = flags;
}

namespace {
// One channel of outer after inner; the products of two 16-bit terms fit in
// 32 bits, and the results are truncated back to 16 bits.
void ConcatChannel(int16_t& mult, int16_t& add, int16_t innerMult, int16_t innerAdd) {
    add = static_cast<int16_t>(add + ((int32_t{mult} * innerAdd) >> 8));
    mult = static_cast<int16_t>((int32_t{mult} * innerMult) >> 8);
}

constexpr int32_t ClampAdd(int32_t v, int32_t add) {
    return static_cast<int32_t>(Clamp<int64_t>(int64_t{v} + add, 0, 255));
}
}  // namespace

void ColorTransformConcat(ColorTransform& outer, const ColorTransform& inner) {
    if (inner.flags == 0) return;
    if (outer.flags == 0) {
        outer = inner;
        return;
    }
    ConcatChannel(outer.alphaMult, outer.alphaAdd, inner.alphaMult, inner.alphaAdd);
    ConcatChannel(outer.redMult, outer.redAdd, inner.redMult, inner.redAdd);
    ConcatChannel(outer.greenMult, outer.greenAdd, inner.greenMult, inner.greenAdd);
    ConcatChannel(outer.blueMult, outer.blueAdd, inner.blueMult, inner.blueAdd);
    ColorTransformUpdateFlags(outer);
}

bool ColorTransformEqual(const ColorTransform& a, const ColorTransform& b) {
    return a.flags == b.flags && a.alphaMult == b.alphaMult && a.alphaAdd == b.alphaAdd &&
           a.redMult == b.redMult && a.redAdd == b.redAdd && a.greenMult == b.greenMult &&
           a.greenAdd == b.greenAdd && a.blueMult == b.blueMult && a.blueAdd == b.blueAdd;
}

void ColorTransformApply(const ColorTransform& ct, ChannelColor* colors, int32_t count) {
    if (ct.flags == 0) return;
    // With every multiplier at 256 the full form reduces to v + add; which form
    // runs is decided by the flags alone, so callers keep them current.
    if ((ct.flags & kColorTransformHasMult) == 0) {
        for (int32_t i = 0; i < count; ++i) {
            ChannelColor& c = colors[i];
            c.blue = static_cast<uint16_t>(ClampAdd(c.blue, ct.blueAdd));
            c.green = static_cast<uint16_t>(ClampAdd(c.green, ct.greenAdd));
            c.red = static_cast<uint16_t>(ClampAdd(c.red, ct.redAdd));
            c.alpha = static_cast<uint16_t>(ClampAdd(c.alpha, ct.alphaAdd));
        }
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        ChannelColor& c = colors[i];
        c.blue = static_cast<uint16_t>(ClampChannel(c.blue, ct.blueMult, ct.blueAdd));
        c.green = static_cast<uint16_t>(ClampChannel(c.green, ct.greenMult, ct.greenAdd));
        c.red = static_cast<uint16_t>(ClampChannel(c.red, ct.redMult, ct.redAdd));
        c.alpha = static_cast<uint16_t>(ClampChannel(c.alpha, ct.alphaMult, ct.alphaAdd));
    }
}

RGBA ColorTransformApply(const ColorTransform& ct, RGBA color) {
    if (ct.flags == 0) return color;
    ChannelColor c = {static_cast<uint16_t>((color >> 16) & 0xFF),
                      static_cast<uint16_t>((color >> 8) & 0xFF),
                      static_cast<uint16_t>(color & 0xFF), static_cast<uint16_t>(color >> 24)};
    ColorTransformApply(ct, &c, 1);
    return uint32_t{c.red} | uint32_t{c.green} << 8 | uint32_t{c.blue} << 16 |
           uint32_t{c.alpha} << 24;
}

}  // namespace vorla
