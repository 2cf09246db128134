// The fast (SSE2) paint procedures against the plain ones: the same paint
// finished with fast paths off and on must compose, and write, the same
// working pixels for every row, start and length.
#include "render/paint_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "platform/memory.h"
#include "render/bitmap_paint.h"
#include "render/pixel_format.h"

namespace vorla {
namespace {

#if defined(__SSE2__)

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 40;
// Longest row composed. The buffers in Compare hold exactly this many pixels, so a shorter row
// leaves a tail in which a write past its end shows up.
constexpr int32_t kMaxRow = 300;

// A 32-bit frame buffer with a target and its pools, as a render sets them up.
struct Target {
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    RenderTarget target;

    Target() {
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kWidth;
        fb.height = kHeight;
        fb.stride = FrameStride(kWidth, 32);
        // The pixels belong to the vector `bits`, whose storage fb.bits points into, so the vector
        // must not be resized once the constructor has run.
        fb.notOwned = true;
        bits.assign(static_cast<size_t>(fb.stride) * kHeight, 0);
        fb.bits = bits.data();
        BlockPoolInit(target.rampPool, kRampBytes, kRampsPerChunk);
        BlockPoolInit(target.tablePool, kColorTablesBytes, kColorTablesPerChunk);
        AttachTarget(target, &fb);
        SelectRow(target, 0);
    }
    // A copy's fb.bits would still point into the first object's vector, and both destructors
    // would tear down the same pools.
    Target(const Target&) = delete;
    ~Target() {
        // The render ends while both pools still exist; only then are the pools destroyed.
        EndTargetRender(target);
        BlockPoolDestroy(target.rampPool);
        BlockPoolDestroy(target.tablePool);
    }
};

// The Any... helpers draw random paints, matrices and bitmaps, weighted towards edge values, and
// the tests hand them to Compare, which finishes each paint in both ways on the one target. gtest
// builds a new fixture for each test, so the generator starts from its seed again and a test's
// draws do not depend on which tests ran before it.
class PaintFastTest : public testing::Test {
  protected:
    std::mt19937 rng{20270103};
    Target t;
    // Deques, because emplace_back leaves the existing elements where they are: a Paint points to
    // its Character, and that points to its BitmapPixels. A vector would move them as it grew and
    // leave those pointers dangling.
    std::deque<BitmapPixels> bitmaps;
    std::deque<Character> characters;

    void TearDown() override {
        for (BitmapPixels& b : bitmaps) {
            MemFree(b.pixels);
            MemFree(b.palette);
        }
    }

    // Gives 0 to n - 1; n must not be 0.
    uint32_t Rand(uint32_t n) { return static_cast<uint32_t>(rng() % n); }
    // Both ends are included: Range(-8, 8) draws 0 to 16 from Rand(17) and takes 8 away.
    int32_t Range(int32_t lo, int32_t hi) { return lo + static_cast<int32_t>(Rand(hi - lo + 1)); }

    // 0, 255 and the values next to them often; anything otherwise.
    uint32_t Channel() {
        switch (Rand(6)) {
            case 0:
                return 0;
            case 1:
                return 255;
            case 2:
                return Rand(2) ? 1 : 254;
            default:
                return Rand(256);
        }
    }
    // The four channels are drawn independently, so a colour may exceed its alpha; the two paths
    // have to agree on such pixels too.
    WorkPixel AnyWorkPixel() { return MakeWorkPixel(Channel(), Channel(), Channel(), Channel()); }

    Fixed AnyFixed() {
        // Values are 16.16 fixed point: zero, the far ends of the range, any 32 bits, a few
        // 1/65536 steps around zero, and otherwise -4.0 to 4.0.
        switch (Rand(8)) {
            case 0:
                return 0;
            case 1:
                return Rand(2) ? INT32_MAX : INT32_MIN + 1;
            case 2:
                return static_cast<Fixed>(rng());
            case 3:
                return Range(-8, 8);
            default:
                return Range(-0x40000, 0x40000);
        }
    }
    // Rotations, mirrors, scales, degenerate and huge matrices.
    Matrix AnyMatrix() {
        Matrix m{};
        switch (Rand(5)) {
            case 0: {
                // Angles go in tenths of a degree and scales from 2^-6 to 2^6, so the largest
                // element is 64 * 65536, well inside 32 bits. Mirroring negates c and d: a quarter
                // turn at scale 1 has b = 65536 and c = -65536, mirrored c = 65536.
                const double angle = Rand(3600) * M_PI / 1800.0;
                const double scale = std::pow(2.0, Range(-60, 60) / 10.0);
                const double mirror = Rand(2) ? -1.0 : 1.0;
                m.a = static_cast<Fixed>(std::cos(angle) * scale * 65536.0);
                m.b = static_cast<Fixed>(std::sin(angle) * scale * 65536.0);
                m.c = static_cast<Fixed>(-std::sin(angle) * scale * 65536.0 * mirror);
                m.d = static_cast<Fixed>(std::cos(angle) * scale * 65536.0 * mirror);
                break;
            }
            case 1:
                m = {AnyFixed(), 0, 0, AnyFixed(), 0, 0};
                break;
            case 2:
                // This matrix has no inverse, so finishing a paint with it has to cope with that.
                // The switch below may still give it an offset.
                m = {0, 0, 0, 0, 0, 0};
                break;
            default:
                m = {AnyFixed(), AnyFixed(), AnyFixed(), AnyFixed(), 0, 0};
                break;
        }
        switch (Rand(3)) {
            case 0:
                break;
            case 1:
                m.tx = Range(-20000, 20000);
                m.ty = Range(-20000, 20000);
                break;
            default:
                // Offsets over the whole 32-bit range bring in positions at the edge of overflow,
                // where both paths must still give the same pixels.
                m.tx = static_cast<int32_t>(rng());
                m.ty = static_cast<int32_t>(rng());
                break;
        }
        return m;
    }
    // A twips-to-device matrix like an object's, often plain.
    Matrix AnyDevice() {
        if (Rand(3) == 0) return AnyMatrix();
        // kFixedOne / 20 is 3276 after truncation, so 20 twips make about one device unit;
        // kFixedOne / 5 is 13107, four times as large.
        const Fixed s = Rand(2) ? kFixedOne / 20 : kFixedOne / 5;
        return {s, 0, 0, s, Range(-400, 400), Range(-400, 400)};
    }

    Paint AnyGradient() {
        Paint p{};
        p.kind = PaintGradient;
        p.fillType = Rand(2) ? 0x12 : 0x10;
        p.matrix = AnyMatrix();
        if (Rand(2)) {
            // The gradient square scaled to a few hundred pixels.
            const Fixed s = Range(1, 40) * 0x800;
            // s runs from 0x800 (1/32) to 0x14000 (1.25). The skew elements stay within s / 4, so
            // the determinant is at least 15/16 of s * s and this matrix can be inverted.
            p.matrix = {s, Range(-s, s) / 4,   Range(-s, s) / 4,
                        s, Range(-2000, 8000), Range(-2000, 2000)};
        }
        // Replaces whichever matrix was chosen above. The row stays constant only for a linear
        // fill under a device matrix that does not turn it again; a radial one still changes along
        // the row.
        if (Rand(6) == 0) {
            // Turned a quarter: constant along each row.
            const Fixed s = Range(1, 40) * 0x800;
            p.matrix = {0, s, -s, 0, Range(-2000, 8000), Range(-2000, 2000)};
        }
        p.stopCount = static_cast<uint8_t>(Range(1, 8));
        uint8_t ratio = static_cast<uint8_t>(Rand(40));
        const bool ordered = Rand(4) != 0;
        for (uint32_t i = 0; i < p.stopCount; ++i) {
            if (ordered) {
                // A third of the steps keep the previous ratio. The sum is capped before it is
                // narrowed to a byte: 230 + 60 becomes 255, where a plain cast would wrap it to 34
                // and break the order.
                if (Rand(3))
                    ratio = static_cast<uint8_t>(std::min<uint32_t>(255, ratio + Rand(80)));
                p.stopRatios[i] = ratio;  // equal ratios now and then
            } else {
                p.stopRatios[i] = static_cast<uint8_t>(Rand(256));
            }
            const uint32_t a = Channel();
            p.stopColors[i] = Channel() | Channel() << 8 | Channel() << 16 | a << 24;
            // One stop that is not opaque makes the whole paint transparent, so the flag follows
            // from the stops and cannot contradict them.
            if (a < 255) p.transparent = 1;
        }
        return p;
    }

    Character* AnyBitmap() {
        BitmapPixels& b = bitmaps.emplace_back();
        b = BitmapPixels{};
        static constexpr uint8_t kFormats[] = {Bitmap8, Bitmap16, Bitmap32, Bitmap4};
        // Bitmap4 can be drawn only when the inner Rand gives 0, so about one bitmap in 32 has it;
        // the other three formats share the rest.
        b.format = kFormats[Rand(Rand(8) == 0 ? 4 : 3)];
        // One size in four is 1 to 3 pixels, so that a row runs over the bitmap's edges again and
        // again.
        b.width = Rand(4) == 0 ? Range(1, 3) : Range(1, 40);
        b.height = Rand(4) == 0 ? Range(1, 3) : Range(1, 40);
        // Half of the bitmaps have 4 spare bytes per row, so a row's address must come from the
        // stride and not from the width.
        b.stride = BitmapStride(b.format, b.width) + 4 * static_cast<int32_t>(Rand(2));
        b.hasAlpha = Rand(2) != 0;
        const size_t bytes = static_cast<size_t>(b.stride) * b.height;
        b.pixels = static_cast<uint8_t*>(MemAlloc(bytes));
        for (size_t i = 0; i < bytes; ++i)
            b.pixels[i] = static_cast<uint8_t>(rng());
        if (b.format == Bitmap32 && b.hasAlpha) {
            // Premultiplied as decoded, mostly; a few malformed pixels.
            for (int32_t y = 0; y < b.height; ++y) {
                uint8_t* row = b.pixels + y * b.stride;
                for (int32_t x = 0; x < b.width; ++x) {
                    uint8_t* px = row + 4 * x;
                    // Alpha is set first because the colours are scaled by it: 200 under alpha 128
                    // becomes 200 * 128 / 255 = 100. The pixels skipped by the next line keep
                    // random colours that may exceed alpha.
                    px[3] = static_cast<uint8_t>(Channel());
                    if (Rand(10) == 0) continue;
                    for (int k = 0; k < 3; ++k)
                        px[k] = static_cast<uint8_t>(px[k] * px[3] / 255);
                }
            }
        }
        if (b.format == Bitmap8 || b.format == Bitmap4) {
            // Short palettes leave indices past their end.
            b.paletteCount = Rand(3) == 0 ? Rand(256) : 256;
            // The extra entry keeps the allocation from being zero bytes when paletteCount is 0.
            b.palette = static_cast<uint32_t*>(MemAlloc(4 * (b.paletteCount + 1)));
            for (uint32_t i = 0; i < b.paletteCount; ++i) {
                const uint32_t a = b.hasAlpha ? Channel() : 255;
                const uint32_t r = Channel() * a / 255, g = Channel() * a / 255,
                               bl = Channel() * a / 255;
                b.palette[i] = a << 24 | r << 16 | g << 8 | bl;
            }
        }
        Character& c = characters.emplace_back();
        c = Character{};
        c.kind = KindBitmap;
        c.u.bitmap.pixels = &b;
        return &c;
    }

    ColorTransform AnyColorTransform() {
        if (Rand(2)) return kIdentityColorTransform;
        ColorTransform ct = kIdentityColorTransform;
        ct.flags = 3;
        // Multipliers may be negative and the adds reach 255 either way, so results leave the 0 to
        // 255 range at both ends. Alpha is changed in only half of these transforms.
        ct.redMult = static_cast<int16_t>(Range(-300, 512));
        ct.greenMult = static_cast<int16_t>(Range(-300, 512));
        ct.blueMult = static_cast<int16_t>(Range(-300, 512));
        ct.redAdd = static_cast<int16_t>(Range(-255, 255));
        ct.greenAdd = static_cast<int16_t>(Range(-255, 255));
        ct.blueAdd = static_cast<int16_t>(Range(-255, 255));
        if (Rand(2)) {
            ct.alphaMult = static_cast<int16_t>(Range(0, 300));
            ct.alphaAdd = static_cast<int16_t>(Range(-255, 100));
        }
        return ct;
    }

    // Finishes `base` twice, plain and fast, and compares what they compose
    // over random rows, and what their direct spans write, for every length
    // 0..300 from random starts (negative ones included) on random rows.
    void Compare(const Paint& base, const Matrix& device, bool expectFast) {
        // Each path gets its own copy, since FinishPaint stores its choice of procedures in the
        // paint. The flag must therefore be set before each call.
        Paint plain = base, fast = base;
        t.target.fastPaths = false;
        FinishPaint(t.target, plain, device);
        t.target.fastPaths = true;
        FinishPaint(t.target, fast, device);
        if (expectFast) {
            // Without this check, a paint that fell back to the plain procedure would be compared
            // with itself and pass.
            ASSERT_NE(plain.compose, fast.compose);
        }
        std::vector<WorkPixel> background(kMaxRow), a(kMaxRow), b(kMaxRow);
        for (int32_t n = 0; n <= kMaxRow; ++n) {
            const int32_t row = Range(0, kHeight - 1);
            // Rows may begin left of the frame and run past its right edge, because compose writes
            // to the buffer passed in, starting at index 0, and not to the frame.
            const int32_t x0 = Rand(3) == 0 ? Range(-kMaxRow, 0) : Range(-40, kWidth);
            SelectRow(t.target, row);
            for (WorkPixel& p : background)
                p = AnyWorkPixel();
            a = background;
            b = background;
            // Composing reads only the row number: far rows too, now and then.
            if (Rand(4) == 0) t.target.pixelRow = Range(-40000, 40000);
            plain.compose(t.target, plain, x0, x0 + n, a.data());
            fast.compose(t.target, fast, x0, x0 + n, b.data());
            // Goes back to the real row, as pixelRow may have been moved far outside the frame and
            // the direct spans write into the selected row.
            SelectRow(t.target, row);
            // All 300 pixels are compared, not just the first n, so a write beyond the row's end
            // in one path fails as well.
            for (int32_t i = 0; i < kMaxRow; ++i) {
                ASSERT_EQ(a[i], b[i])
                    << "length " << n << " from " << x0 << " row " << row << " pixel " << i;
            }
            // The direct span, inside the frame buffer.
            const int32_t d0 = Range(0, kWidth), d1 = d0 + Range(0, kWidth - d0);
            uint8_t* line = t.fb.bits + static_cast<size_t>(row) * t.fb.stride;
            // A span may blend with what is already there, so the row is put back before the fast
            // span runs. The whole stride is then compared, which also catches writes outside
            // d0..d1.
            std::vector<uint8_t> saved(line, line + t.fb.stride);
            plain.directSpan(t.target, plain, d0, d1);
            std::vector<uint8_t> written(line, line + t.fb.stride);
            std::memcpy(line, saved.data(), saved.size());
            fast.directSpan(t.target, fast, d0, d1);
            ASSERT_EQ(0, std::memcmp(line, written.data(), written.size()))
                << "span " << d0 << ".." << d1 << " row " << row;
        }
        ReleasePaint(&t.target, plain);
        ReleasePaint(&t.target, fast);
    }
};

TEST_F(PaintFastTest, OverRowsMatchTheWorkingPixelOver) {
    // One pixel more than the longest row, so that 300 pixels still fit when the start is shifted
    // by one.
    std::vector<WorkPixel> top(kMaxRow + 1), row(kMaxRow + 1), want(kMaxRow + 1);
    for (int32_t n = 0; n <= kMaxRow; ++n) {
        for (int32_t i = 0; i <= kMaxRow; ++i) {
            top[i] = AnyWorkPixel();
            row[i] = AnyWorkPixel();
        }
        // Odd addresses of 8-byte pixels: the row need not be 16-aligned.
        const int32_t s = static_cast<int32_t>(Rand(2));
        const int32_t len = std::min(n, kMaxRow + 1 - s);
        // Starting from a copy of the row makes the pixels before s and after s + len part of the
        // check: they must stay as they were.
        want = row;
        for (int32_t i = 0; i < len; ++i)
            want[s + i] = Over(top[s + i], row[s + i]);
        std::vector<WorkPixel> got = row;
        OverRowSse2(top.data() + s, got.data() + s, len);
        ASSERT_EQ(want, got) << n;
        const WorkPixel solid = top[0];
        want = row;
        for (int32_t i = 0; i < len; ++i)
            want[s + i] = Over(solid, row[s + i]);
        got = row;
        OverSolidRowSse2(solid, got.data() + s, len);
        ASSERT_EQ(want, got) << n;
    }
}

TEST_F(PaintFastTest, SolidComposeMatches) {
    for (int k = 0; k < 40; ++k) {
        Paint p{};
        p.kind = PaintSolid;
        const uint16_t alpha = static_cast<uint16_t>(Channel());
        // Channels above alpha, and above 255, as a colour transform may leave them.
        p.color = {static_cast<uint16_t>(Range(0, 300)), static_cast<uint16_t>(Channel()),
                   static_cast<uint16_t>(Channel() * alpha / 255), alpha};
        p.transparent = alpha < 255;
        Compare(p, kIdentityMatrix, true);
    }
}

// Every squared distance a radial gradient can meet is a^2 + b^2 of the
// positions' whole parts: each lands on the entry the plain walk finds, the
// largest whose square (256^2 held at 65535) is at most the sum.
TEST_F(PaintFastTest, RadialEntriesAreTheWalkedRoots) {
    std::vector<uint8_t> ramp(4 * 257);
    // Each entry stores its own index, low byte in blue and high byte in green, so the output
    // pixel tells which entry was read: entry 256 holds 0 and 1, read back as 0 | 1 << 8.
    for (int32_t i = 0; i < 257; ++i) {
        ramp[4 * i] = static_cast<uint8_t>(i);
        ramp[4 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
    const auto walked = [](int64_t a, int64_t b) {
        // For a = 3, b = 4 the sum is 25 and the walk stops at 5, as 36 is too large. For 200 and
        // 200 the sum 80000 is held at 65536 and gives 256.
        int64_t h = a * a + b * b;
        h = h > 65536 ? 65536 : h;
        int32_t index = 0;
        while (index < 256 && std::min(65535, (index + 1) * (index + 1)) <= h)
            ++index;
        return index;
    };
    std::vector<WorkPixel> out(600);
    for (int32_t b = -300; b <= 300; ++b) {
        // Whole parts a = -300..299 along the row, plus a fraction.
        const uint32_t frac = static_cast<uint32_t>(Rand(1 << 14));
        // Positions carry 14 fraction bits. Each pixel adds exactly one whole part to u and
        // nothing to v, and frac stays below 16384, so pixel i has the whole part i - 300 whatever
        // the fraction.
        const uint32_t u = static_cast<uint32_t>(-300 * 16384) + frac;
        const uint32_t v = static_cast<uint32_t>(b * 16384) + frac;
        RadialGradientRowSse2(ramp.data(), u, v, 1u << 14, 0, 600, out.data());
        for (int32_t i = 0; i < 600; ++i) {
            const WorkPixel p = out[i];
            ASSERT_EQ(walked(i - 300, b), static_cast<int32_t>(BlueOf(p) | GreenOf(p) << 8))
                << "a " << i - 300 << " b " << b;
        }
    }
}

// Linear positions at and around both ends of the gradient square, and
// across the 32-bit wrap, one step apart.
TEST_F(PaintFastTest, LinearEntriesHoldAtTheSquaresEnds) {
    std::vector<uint8_t> ramp(4 * 257);
    for (int32_t i = 0; i < 257; ++i) {
        ramp[4 * i] = static_cast<uint8_t>(i);
        ramp[4 * i + 1] = static_cast<uint8_t>(i >> 8);
    }
    const auto plain = [](int32_t u) {
        // Positions carry 15 fraction bits and the shift rounds down: u = 0 gives entry 128 and u
        // = -1 gives 127. The last whole part below the upper limit already gives 128 + 128 = 256,
        // so the held end joins without a jump.
        return u >= (129 << 15) ? 256 : u < -(128 << 15) ? 0 : (u >> 15) + 128;
    };
    // Each start lies 150 before a boundary, so with a step of 1 pixel 150 is the first one on it.
    // From INT32_MAX - 150, pixel 151 wraps to INT32_MIN and the entry drops from 256 to 0.
    const int32_t starts[] = {(129 << 15) - 150, -(128 << 15) - 150, INT32_MAX - 150,
                              -(1 << 15) - 150};
    std::vector<WorkPixel> out(301);
    for (const int32_t start : starts) {
        // 0xFFFFFFFF is a step of -1, 1 << 15 moves one entry per pixel, and 0 stays in place.
        for (const uint32_t du : {1u, 0xFFFFFFFFu, 1u << 15, 0u}) {
            RadialGradientRowSse2(ramp.data(), 0, 0, 0, 0, 0, out.data());  // n 0: no writes
            LinearGradientRowSse2(ramp.data(), static_cast<uint32_t>(start), du, 301, out.data());
            for (uint32_t i = 0; i < 301; ++i) {
                // The position is worked out in unsigned arithmetic, where wrapping is defined;
                // the same sum in int32_t would overflow.
                const int32_t u = static_cast<int32_t>(static_cast<uint32_t>(start) + i * du);
                ASSERT_EQ(plain(u), static_cast<int32_t>(BlueOf(out[i]) | GreenOf(out[i]) << 8))
                    << u;
            }
        }
    }
}

TEST_F(PaintFastTest, GradientsMatch) {
    for (int k = 0; k < 160; ++k) {
        SCOPED_TRACE(k);
        t.target.antiAlias = Rand(2) != 0;
        const Paint p = AnyGradient();
        Compare(p, AnyDevice(), true);
        // A failed ASSERT leaves only Compare, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
    t.target.antiAlias = false;
}

TEST_F(PaintFastTest, BitmapsMatch) {
    for (int k = 0; k < 200; ++k) {
        SCOPED_TRACE(k);
        t.target.antiAlias = Rand(2) != 0;
        t.target.smoothing = Rand(3) != 0;
        Paint p{};
        p.kind = PaintBitmap;
        p.fillType = static_cast<uint8_t>(0x40 + Rand(4));  // tiled / clipped, smooth or not
        p.bitmap = AnyBitmap();
        p.colorTransform = AnyColorTransform();
        p.color = ChannelColor{0, 0, 255, 255};
        // The style matrix maps bitmap pixels to twips: x1.7 rotated, or any.
        if (Rand(2)) {
            // s is 0.5 to 6.0 times 20, the twips in a pixel: at 1.7 a bitmap pixel covers 34
            // twips.
            const double angle = Range(-180, 180) * M_PI / 180.0, s = Range(5, 60) / 10.0 * 20;
            p.matrix = {static_cast<Fixed>(std::cos(angle) * s * 65536),
                        static_cast<Fixed>(std::sin(angle) * s * 65536),
                        static_cast<Fixed>(-std::sin(angle) * s * 65536),
                        static_cast<Fixed>(std::cos(angle) * s * 65536),
                        Range(-4000, 8000),
                        Range(-4000, 4000)};
        } else {
            p.matrix = AnyMatrix();
        }
        const uint8_t format = bitmaps.back().format;
        // AnyBitmap has just appended this paint's bitmap, so back() is the right one. For Bitmap4
        // no separate fast procedure is demanded, but the output is compared all the same.
        Compare(p, AnyDevice(), format != Bitmap4);
        if (HasFatalFailure()) return;
    }
    t.target.antiAlias = false;
    t.target.smoothing = false;
}

#endif

}  // namespace
}  // namespace vorla
