/*
 * Checks how paints are prepared and drawn: alpha blending, solid fills, gradient ramps, and the
 * lookup from pixel position to ramp entry. A test builds a Paint, passes it to FinishPaint with a
 * Target, then draws through the procedures stored in the paint: directSpan writes to the selected
 * frame row, compose blends into a caller's array, and point answers one pixel. The lookup tests
 * overwrite the finished ramp with entry numbers, so a drawn colour tells which entry was read. A
 * ramp is a block of the target's pool, so a paint is released to the target it was finished with,
 * before that target goes away.
 */
#include "render/paint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/memory.h"
#include "render/pixel_format.h"

namespace vorla {
namespace {

// Packs red into the lowest byte and alpha into the highest. Work pixels and solid colours in
// these tests list blue first, so Rgba(255, 0, 0, 255) shows up as MakeWorkPixel(0, 0, 255, 255).
constexpr RGBA Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

// A 32-bit frame buffer with a target and a ramp pool, as the rasterizer
// sets them up.
struct Target {
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    RenderTarget target;

    // The default is 300 pixels wide so that spans can run past one 256-pixel chunk.
    explicit Target(int32_t width = 300, int32_t height = 4, bool antiAlias = false) {
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = width;
        fb.height = height;
        fb.stride = FrameStride(width, 32);
        bits.assign(static_cast<size_t>(fb.stride) * height, 0);
        // The frame buffer points into the vector, so bits must keep its size from here on.
        fb.bits = bits.data();
        target.antiAlias = antiAlias;
        BlockPoolInit(target.rampPool, kRampBytes, kRampsPerChunk);
        AttachTarget(target, &fb);
        SelectRow(target, 0);
    }
    // A copy would hold pointers into the other object's bits and frame buffer, and both
    // destructors would end up releasing the same pool.
    Target(const Target&) = delete;
    ~Target() {
        EndTargetRender(target);
        BlockPoolDestroy(target.rampPool);
    }
    // Assembles the four bytes in memory order blue, green, red, alpha, so the result reads
    // 0xAARRGGBB. The last byte is widened to unsigned first because shifting 255 by 24 does not
    // fit a signed int.
    uint32_t Pixel(int32_t x, int32_t row) const {
        const uint8_t* p = FrameRow(fb, row) + 4 * x;
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }
};

// Builds an unfinished gradient paint: there is no ramp until FinishPaint has run. Stop colours
// keep the Rgba byte order and are not premultiplied.
Paint Gradient(uint8_t type, const Matrix& m, std::vector<std::pair<uint8_t, RGBA>> stops) {
    Paint p{};
    p.kind = PaintGradient;
    p.fillType = type;
    p.matrix = m;
    p.stopCount = static_cast<uint8_t>(stops.size());
    for (size_t i = 0; i < stops.size(); ++i) {
        p.stopRatios[i] = stops[i].first;
        p.stopColors[i] = stops[i].second;
        // One stop with alpha below 255 makes the whole paint transparent. An empty stop list
        // leaves the flag at 0.
        if (stops[i].second >> 24 < 255) p.transparent = 1;
    }
    return p;
}

WorkPixel RampEntry(const Paint& p, int32_t i) {
    const uint8_t* e = p.ramp + 4 * i;
    return MakeWorkPixel(e[0], e[1], e[2], e[3]);
}

// Makes ramp entry i say i, so that drawn colours show which entry was read.
void NumberRamp(Paint& p) {
    // A ramp has 257 entries, one more than a byte can number, so the low eight bits go to blue
    // and the ninth to green: entry 256 becomes blue 0, green 1. Alpha 255 keeps the number from
    // being altered by blending. The ramp must exist already, so this comes after FinishPaint.
    for (int32_t i = 0; i < 257; ++i) {
        p.ramp[4 * i] = static_cast<uint8_t>(i & 0xFF);
        p.ramp[4 * i + 1] = static_cast<uint8_t>(i >> 8);
        p.ramp[4 * i + 2] = 0;
        p.ramp[4 * i + 3] = 255;
    }
}
// Reverses NumberRamp and means nothing for a paint whose ramp was not numbered.
int32_t EntryNumber(WorkPixel p) {
    return static_cast<int32_t>(BlueOf(p) | GreenOf(p) << 8);
}

// Returns the entries read for pixels x0 up to but not including x1, with result 0 belonging to
// x0. The pixels are composed into a local array rather than the frame, so rows and columns
// outside the frame can be asked for too.
std::vector<int32_t> ComposedEntries(Target& t, Paint& p, int32_t row, int32_t x0, int32_t x1) {
    SelectRow(t.target, row);
    std::vector<WorkPixel> out(x1 - x0);
    p.compose(t.target, p, x0, x1, out.data());
    std::vector<int32_t> n;
    for (WorkPixel w : out)
        n.push_back(EntryNumber(w));
    return n;
}

// Asks for the same information through the single-pixel procedure. That one caches its last
// colour under a row and column stamp, so the row has to be selected first.
int32_t PointEntry(Target& t, Paint& p, int32_t row, int32_t x) {
    SelectRow(t.target, row);
    WorkPixel w;
    p.point(t.target, p, x, w);
    return EntryNumber(w);
}

// The gradient square -16384..16384 onto pixels 0..128 across (shape units
// are pixels here): u = x * 65536 - 4194304, so entry 2x inside.
const Matrix kAcross128 = {256, 0, 0, 256, 64, 0};

// ---- Over and solids -------------------------------------------------------------

TEST(Over, HalfTransparentOverOpaque) {
    // Red at alpha 128, premultiplied: 255 * 129 >> 8 = 128.
    const WorkPixel top = MakeWorkPixel(0, 0, 128, 128);
    // Blue gives 255 * 128 >> 8 = 127, green 40 * 128 >> 8 = 20, and alpha 128 + 127 = 255, so an
    // opaque bottom stays opaque.
    const WorkPixel bottom = MakeWorkPixel(255, 40, 0, 255);
    // Each lane: top + bottom * (256 - 128) >> 8.
    EXPECT_EQ(Over(top, bottom), MakeWorkPixel(127, 20, 128, 255));
    // With top alpha 255 the bottom is scaled by 1 / 256, which turns even 255 into 0.
    EXPECT_EQ(Over(MakeWorkPixel(1, 2, 3, 255), bottom), MakeWorkPixel(1, 2, 3, 255));
    // With top alpha 0 the factor is 256 / 256, so the bottom comes through without rounding loss.
    EXPECT_EQ(Over(0, bottom), bottom);
}

TEST(SolidPaint, DrawsComposesAndAnswersItsColour) {
    Target t(8, 2);
    Paint p{};
    p.kind = PaintSolid;
    p.color = {10, 20, 30, 255};
    // Zero would be a valid stamp, that of row 0, pixel 0. FinishPaint has to replace it, or the
    // first point lookup there could return a colour that was never computed.
    p.colorStamp = 0;
    FinishPaint(t.target, p, kIdentityMatrix);
    EXPECT_EQ(p.built, 1);
    EXPECT_EQ(p.colorStamp, kNoColorStamp);
    EXPECT_EQ(p.ramp, nullptr);
    EXPECT_EQ(p.directSpan, FormatProcs(kFormatArgb32).solidSpan);
    SelectRow(t.target, 1);
    // The end of a span is exclusive: 2 to 5 writes pixels 2, 3 and 4, which is why pixels 1 and 5
    // are checked for zero.
    p.directSpan(t.target, p, 2, 5);
    EXPECT_EQ(t.Pixel(1, 1), 0u);
    EXPECT_EQ(t.Pixel(2, 1), 0xFF1E140Au);
    EXPECT_EQ(t.Pixel(4, 1), 0xFF1E140Au);
    EXPECT_EQ(t.Pixel(5, 1), 0u);

    // The starting values are arbitrary, since an opaque paint replaces them.
    WorkPixel row[3] = {1, 2, 3};
    p.compose(t.target, p, 4, 7, row);
    for (WorkPixel w : row)
        EXPECT_EQ(w, MakeWorkPixel(10, 20, 30, 255));
    WorkPixel c;
    p.point(t.target, p, 3, c);
    EXPECT_EQ(c, MakeWorkPixel(10, 20, 30, 255));

    // Half-transparent red over opaque blue.
    Paint half{};
    half.kind = PaintSolid;
    // This colour is already premultiplied: red 128 at alpha 128 is full red at half coverage.
    half.color = {0, 0, 128, 128};
    half.transparent = 1;
    FinishPaint(t.target, half, kIdentityMatrix);
    WorkPixel under[2] = {MakeWorkPixel(255, 0, 0, 255), MakeWorkPixel(255, 0, 0, 255)};
    half.compose(t.target, half, 0, 2, under);
    EXPECT_EQ(under[0], MakeWorkPixel(127, 0, 128, 255));
    EXPECT_EQ(under[1], MakeWorkPixel(127, 0, 128, 255));
}

TEST(SolidPaint, BitmapAndClipMaskPaintsDrawAsSolids) {
    Target t(4, 1);
    for (uint8_t kind : {uint8_t{PaintBitmap}, uint8_t{PaintClipMask}}) {
        Paint p{};
        p.kind = kind;
        p.color = {0, 0, 255, 255};  // the parser's fallback: opaque red
        FinishPaint(t.target, p, kIdentityMatrix);
        EXPECT_EQ(p.directSpan, FormatProcs(kFormatArgb32).solidSpan);
        p.directSpan(t.target, p, 0, 4);
        EXPECT_EQ(t.Pixel(3, 0), 0xFFFF0000u);
    }
}

// ---- Gradient ramps --------------------------------------------------------------

TEST(GradientRamp, BlackToWhite) {
    Target t;
    // Stop ratios are ramp positions, so with these two stops entry j is simply grey j. Ratio 255
    // is reached at entry 255, and the extra entry 256 repeats it.
    Paint p =
        Gradient(0x10, kAcross128, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    EXPECT_EQ(RampEntry(p, 0), MakeWorkPixel(0, 0, 0, 255));
    EXPECT_EQ(RampEntry(p, 1), MakeWorkPixel(1, 1, 1, 255));
    EXPECT_EQ(RampEntry(p, 128), MakeWorkPixel(128, 128, 128, 255));
    EXPECT_EQ(RampEntry(p, 255), MakeWorkPixel(255, 255, 255, 255));
    EXPECT_EQ(RampEntry(p, 256), MakeWorkPixel(255, 255, 255, 255));
    EXPECT_NE(p.directSpan, FormatProcs(kFormatArgb32).solidSpan);
    // Releasing gives the ramp block back to the pool and clears built, so the paint would have to
    // be finished again before drawing.
    ReleasePaint(&t.target, p);
    EXPECT_EQ(PoolBlocksInUse(t.target.rampPool), 0u);
    EXPECT_EQ(p.built, 0);
}

TEST(GradientRamp, AlphaZeroStopHasNoColour) {
    Target t;
    // Interpolation runs on the unpremultiplied stops and each entry is premultiplied afterwards.
    // At entry 128 blue is 128 * 129 >> 8 = 64 and red 127 * 129 >> 8 = 63. At entry 0 red is 255
    // * 1 >> 8 = 0, so the invisible stop leaves no colour behind.
    Paint p = Gradient(0x10, kAcross128, {{0, Rgba(255, 0, 0, 0)}, {255, Rgba(0, 0, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    EXPECT_EQ(RampEntry(p, 0), MakeWorkPixel(0, 0, 0, 0));
    // Red 127, blue 128, alpha 128 before premultiplying by 129 / 256.
    EXPECT_EQ(RampEntry(p, 128), MakeWorkPixel(64, 0, 63, 128));
    EXPECT_EQ(RampEntry(p, 256), MakeWorkPixel(255, 0, 0, 255));
    ReleasePaint(&t.target, p);
}

TEST(GradientRamp, StopsAreReachedExactlyAndEndsHeld) {
    Target t;
    Paint p = Gradient(
        0x10, kAcross128,
        {{32, Rgba(200, 0, 0, 255)}, {64, Rgba(0, 100, 0, 255)}, {192, Rgba(0, 0, 50, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    for (int32_t j = 0; j <= 32; ++j)
        ASSERT_EQ(RampEntry(p, j), MakeWorkPixel(0, 0, 200, 255)) << j;
    // Entry 48 is halfway between the stops at 32 and 64, so red falls from 200 to 100 while green
    // rises from 0 to 50.
    EXPECT_EQ(RampEntry(p, 48), MakeWorkPixel(0, 50, 100, 255));
    EXPECT_EQ(RampEntry(p, 64), MakeWorkPixel(0, 100, 0, 255));
    EXPECT_EQ(RampEntry(p, 192), MakeWorkPixel(50, 0, 0, 255));
    EXPECT_EQ(RampEntry(p, 256), MakeWorkPixel(50, 0, 0, 255));
    ReleasePaint(&t.target, p);
}

// The ratios 200, 3, 90 are not ascending. As the stops are opaque, an alpha other than 255
// anywhere in the ramp would show that interpolation had left the range between two stops.
TEST(GradientRamp, StopsOutOfOrderStayWithinTheChannelRange) {
    Target t;
    Paint p = Gradient(
        0x10, kAcross128,
        {{200, Rgba(255, 255, 255, 255)}, {3, Rgba(0, 0, 0, 255)}, {90, Rgba(255, 0, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    for (int32_t j = 0; j < 257; ++j)
        ASSERT_EQ(p.ramp[4 * j + 3], 255) << j;
    ReleasePaint(&t.target, p);
}

// Without a ramp the gradient draws its first stop, premultiplied.
TEST(GradientRamp, NoRampDrawsTheFirstStopAsASolid) {
    // Two ways to end up without a ramp: a pool that was never set up, and a pool whose allocation
    // fails. Both must still leave a finished, drawable paint.
    for (bool poolFails : {false, true}) {
        Target t;
        if (!poolFails) t.target.rampPool = {};  // no pool set up at all
        Paint p =
            Gradient(0x10, kAcross128, {{0, Rgba(255, 0, 0, 128)}, {255, Rgba(0, 0, 255, 255)}});
        // Armed only after the target and paint exist, so that the failure falls within
        // FinishPaint. The target is new, so its pool has no ramp blocks in use yet.
        if (poolFails) MemFailAt(1);
        FinishPaint(t.target, p, kIdentityMatrix);
        MemFailAt(0);
        EXPECT_EQ(p.ramp, nullptr);
        EXPECT_EQ(p.built, 1);
        EXPECT_EQ(p.directSpan, FormatProcs(kFormatArgb32).solidSpan);
        WorkPixel c;
        p.point(t.target, p, 0, c);
        EXPECT_EQ(c, MakeWorkPixel(0, 0, 128, 128));
        // Releasing must also cope with a paint that holds no ramp.
        ReleasePaint(&t.target, p);
    }
}

TEST(GradientRamp, NoStopsDrawNothing) {
    Target t;
    Paint p = Gradient(0x10, kAcross128, {});
    FinishPaint(t.target, p, kIdentityMatrix);
    EXPECT_EQ(p.ramp, nullptr);
    // The helper left this flag at 0 for the empty list, so FinishPaint sets it. Composing then
    // has to blend, and blending nothing keeps the row as it was.
    EXPECT_EQ(p.transparent, 1);
    WorkPixel row[2] = {MakeWorkPixel(1, 2, 3, 255), MakeWorkPixel(4, 5, 6, 255)};
    p.compose(t.target, p, 0, 2, row);
    EXPECT_EQ(row[0], MakeWorkPixel(1, 2, 3, 255));
    EXPECT_EQ(row[1], MakeWorkPixel(4, 5, 6, 255));
}

// ---- Gradient lookup ------------------------------------------------------------

TEST(LinearGradient, ConstantBeyondTheSquare) {
    Target t;
    Paint p =
        Gradient(0x10, kAcross128, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    NumberRamp(p);
    // 400 pixels: more than one 256-pixel chunk.
    const std::vector<int32_t> entries = ComposedEntries(t, p, 2, -100, 300);
    for (int32_t x = -100; x < 300; ++x) {
        // Pixel 0 lies on the left edge and reads entry 0, pixel 64 the middle entry 128, and
        // pixel 128 the right edge, entry 256. Beyond the edges the end entries are held, not
        // repeated or mirrored.
        const int32_t expected = x < 0 ? 0 : x > 128 ? 256 : 2 * x;
        ASSERT_EQ(entries[x + 100], expected) << x;
        ASSERT_EQ(PointEntry(t, p, 2, x), expected) << x;
    }
    ReleasePaint(&t.target, p);
}

TEST(LinearGradient, DirectSpanWritesThroughTheRowWriter) {
    Target t;
    Paint p =
        Gradient(0x10, kAcross128, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    SelectRow(t.target, 1);
    // The 280 pixels do not fit one chunk, so the checks near both ends also cover the step from
    // one chunk to the next.
    p.directSpan(t.target, p, 10, 290);
    EXPECT_EQ(t.Pixel(9, 1), 0u);
    EXPECT_EQ(t.Pixel(10, 1), 0xFF141414u);   // entry 20
    EXPECT_EQ(t.Pixel(64, 1), 0xFF808080u);   // entry 128
    EXPECT_EQ(t.Pixel(289, 1), 0xFFFFFFFFu);  // entry 256
    EXPECT_EQ(t.Pixel(290, 1), 0u);
    ReleasePaint(&t.target, p);
}

TEST(LinearGradient, AntiAliasingMapsQuarterPixelsBackToPixels) {
    Target plain;
    Target aa(300, 4, true);
    const Matrix skewed = {300, 70, -40, 250, 90, 30};
    Paint p1 = Gradient(0x10, skewed, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    // Copied before either paint is finished. Copying later would share one ramp pointer between
    // paints that are released to different pools.
    Paint p2 = p1;
    FinishPaint(plain.target, p1, kIdentityMatrix);
    // The anti-aliased target receives coordinates four times as large, and FinishPaint has to
    // take that factor out again so that lookups stay in whole pixels.
    FinishPaint(aa.target, p2, MatrixScale(4 * kFixedOne, 4 * kFixedOne));
    // The two matrices are rounded at different scales, so they are compared with a tolerance of 2
    // instead of for equality.
    EXPECT_TRUE(MatrixNear(p1.inverse, p2.inverse, 2));
    ReleasePaint(&plain.target, p1);
    ReleasePaint(&aa.target, p2);
}

TEST(Gradient, PointColoursAreCachedUnderTheStamp) {
    Target t;
    Paint p =
        Gradient(0x10, kAcross128, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    NumberRamp(p);
    EXPECT_EQ(PointEntry(t, p, 3, 10), 20);
    // The stamp holds the row in its upper half and the pixel in its lower half, so both have to
    // match before the cached colour is reused.
    EXPECT_EQ(p.colorStamp, 3u << 16 | 10);
    p.ramp[4 * 20] = 99;  // a second call for the same pixel reuses the cached colour
    EXPECT_EQ(PointEntry(t, p, 3, 10), 20);
    // Moving to row 2 changes the stamp but not the entry, as this gradient varies only across.
    // The ramp is read again and the altered entry 20 appears.
    EXPECT_EQ(PointEntry(t, p, 2, 10), 99);
    ReleasePaint(&t.target, p);
}

TEST(Gradient, TransparentGradientComposesOver) {
    Target t;
    // Both stops are equal, so position does not matter: red 128 at alpha 128 is blended over
    // blue, leaving 255 * 128 >> 8 = 127 of it.
    Paint p = Gradient(0x10, kAcross128, {{0, Rgba(255, 0, 0, 128)}, {255, Rgba(255, 0, 0, 128)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    WorkPixel row[3] = {MakeWorkPixel(255, 0, 0, 255), MakeWorkPixel(255, 0, 0, 255),
                        MakeWorkPixel(255, 0, 0, 255)};
    p.compose(t.target, p, 5, 8, row);
    for (WorkPixel w : row)
        EXPECT_EQ(w, MakeWorkPixel(127, 0, 128, 255));
    ReleasePaint(&t.target, p);
}

// Along a span the radial index is followed on the table of squares; it must
// land on the integer square root of (u >> 14)^2 + (v >> 14)^2 for the
// stepped coordinates from any start (an index that depended on where the
// span began would leave seams where a redrawn rectangle meets the rest), and stay within two
// entries of the point procedure's length-based index (flooring a negative coordinate by the shift
// adds up to one unit to its magnitude, on each axis).
TEST(RadialGradient, IncrementalIndexMatchesTheDirectIndex) {
    Target t;
    // Radius 100 pixels around (120, 40), slightly rotated.
    const Matrix m = {400, 50, -50, 400, 120, 40};
    Paint p = Gradient(0x12, m, {{0, Rgba(0, 0, 0, 255)}, {255, Rgba(255, 255, 255, 255)}});
    FinishPaint(t.target, p, kIdentityMatrix);
    ASSERT_NE(p.ramp, nullptr);
    NumberRamp(p);
    // Count both outcomes, so that the test cannot pass on rows that lie wholly inside or wholly
    // outside the circle.
    int32_t outside = 0, inside = 0;
    for (int32_t row = -70; row < 160; row += 9) {
        const int32_t x0 = -30, x1 = 290;
        const std::vector<int32_t> entries = ComposedEntries(t, p, row, x0, x1);
        SelectRow(t.target, row);
        // Stepped from the row's pixel 0, whatever pixel the span starts at.
        const Point origin = MatrixTransformPoint(p.inverse, {0, row * 256});
        // One pixel is 256 units of the point passed to the inverse matrix, which makes the step
        // per pixel a >> 8. The dropped low bits add up with distance, so the reference has to
        // count from pixel 0 exactly as the span code does.
        int64_t u = origin.x + int64_t{x0} * (p.inverse.a >> 8);
        int64_t v = origin.y + int64_t{x0} * (p.inverse.b >> 8);
        for (int32_t x = x0; x < x1; ++x) {
            // The sums are kept in 64 bits and cut to 32 here, which gives the same value as a
            // 32-bit accumulator that wraps around.
            const int64_t a = static_cast<int32_t>(u) >> 14, b = static_cast<int32_t>(v) >> 14;
            // The circle's edge is at 256 in these units, so h is about 65536 there. The last
            // entry already starts at 65535, whose floored root would be 255.
            const int64_t h = a * a + b * b;
            const int32_t expected =
                h >= 65535 ? 256
                           : static_cast<int32_t>(std::floor(std::sqrt(static_cast<double>(h))));
            ASSERT_EQ(entries[x - x0], expected) << x << "," << row;
            ASSERT_LE(std::abs(entries[x - x0] - PointEntry(t, p, row, x)), 2) << x << "," << row;
            (expected == 256 ? outside : inside)++;
            u += p.inverse.a >> 8;
            v += p.inverse.b >> 8;
        }
    }
    EXPECT_GT(inside, 1000);
    EXPECT_GT(outside, 1000);
    // The centre reads entry 0.
    EXPECT_EQ(PointEntry(t, p, 40, 120), 0);
    ReleasePaint(&t.target, p);
}

}  // namespace
}  // namespace vorla
