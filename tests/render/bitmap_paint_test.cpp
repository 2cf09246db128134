#include "render/bitmap_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "platform/memory.h"
#include "render/color_table.h"
#include "render/pixel_format.h"
#include "render/rasterizer.h"

namespace vorla {
namespace {

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
WorkPixel Work(uint32_t argb) {
    return MakeWorkPixel(argb & 0xFF, argb >> 8 & 0xFF, argb >> 16 & 0xFF, argb >> 24);
}
uint32_t ArgbOf(WorkPixel p) {
    return Argb(AlphaOf(p), RedOf(p), GreenOf(p), BlueOf(p));
}

// (w00 * a + w10 * b + w01 * c + w11 * d) >> 3 per channel.
uint32_t Mean(const uint32_t (&px)[4], const uint32_t (&w)[4]) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += (px[k] >> shift & 0xFF) * w[k];
        out |= (sum >> 3) << shift;
    }
    return out;
}

constexpr Matrix Scale(Fixed s) {
    return {s, 0, 0, s, 0, 0};
}
constexpr Matrix Translate(int32_t tx, int32_t ty) {
    return {kFixedOne, 0, 0, kFixedOne, tx, ty};
}

// A rasterizer over a frame buffer of any format, bitmaps made by hand, and
// bitmap paints finished for that frame buffer.
class BitmapPaintTest : public testing::Test {
  protected:
    static constexpr int32_t kWidth = 24;
    static constexpr int32_t kHeight = 16;

    void SetUp() override { UseFrame(7); }
    void TearDown() override {
        for (Paint& p : paints)
            ReleasePaint(&r.target, p);
        RasterizerDelete(&r);
        for (BitmapPixels& b : bitmaps) {
            MemFree(b.pixels);
            MemFree(b.palette);
        }
        ReleaseColorTable(table);
    }

    void UseFrame(uint8_t format) {
        fb = FrameBuffer{};
        fb.format = static_cast<PixelFormat>(format);
        fb.bitsPerPixel = kBitsPerPixel[format];
        fb.width = kWidth;
        fb.height = kHeight;
        fb.stride = FrameStride(kWidth, fb.bitsPerPixel);
        fb.notOwned = true;
        bits.assign(static_cast<size_t>(fb.stride) * kHeight, 0);
        fb.bits = bits.data();
        if (format <= 3) {
            // Black, white, the primaries and a few greys.
            const uint32_t entries[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                        0x0000FF, 0x808080, 0x404040, 0xC0C0C0};
            if (!table) table = ShareColorTable(entries, 8);
            fb.colorTable = table;
        }
        Attach();
    }
    // Attaches the frame buffer the way a render does, so paints finished
    // now see its format.
    void Attach(bool antiAlias = false) { BeginRender(r, &fb, {0, kWidth, 0, kHeight}, antiAlias); }

    // A bitmap of w x h pixels; `pixel` gives the stored value of each (a
    // palette index, a 16-bit or a 32-bit value).
    Character* Bitmap(uint8_t format, int32_t w, int32_t h, std::vector<uint32_t> values,
                      std::vector<uint32_t> palette = {}, bool hasAlpha = false) {
        BitmapPixels& b = bitmaps.emplace_back();
        b = BitmapPixels{};
        b.format = format;
        b.width = w;
        b.height = h;
        b.stride = BitmapStride(format, w);
        b.hasAlpha = hasAlpha;
        b.pixels = static_cast<uint8_t*>(MemAlloc(static_cast<size_t>(b.stride) * h));
        std::memset(b.pixels, 0, static_cast<size_t>(b.stride) * h);
        static constexpr int kBits[] = {1, 2, 4, 8, 16, 32};
        const int bpp = kBits[format];
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = b.pixels + y * b.stride;
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t v = values[static_cast<size_t>(y * w + x)];
                if (bpp == 32) {
                    std::memcpy(row + 4 * x, &v, 4);
                } else if (bpp == 16) {
                    const uint16_t s = static_cast<uint16_t>(v);
                    std::memcpy(row + 2 * x, &s, 2);
                } else {
                    // Leftmost pixel in the most significant bits.
                    const int bit = x * bpp;
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - bpp - bit % 8));
                }
            }
        }
        if (!palette.empty()) {
            b.palette = static_cast<uint32_t*>(MemAlloc(4 * palette.size()));
            std::memcpy(b.palette, palette.data(), 4 * palette.size());
            b.paletteCount = static_cast<uint32_t>(palette.size());
        }
        Character& c = characters.emplace_back();
        c = Character{};
        c.kind = KindBitmap;
        c.u.bitmap.pixels = &b;
        return &c;
    }

    Paint* BitmapPaint(Character* bitmap, uint8_t fillType, const Matrix& style,
                       const Matrix& device, const ColorTransform& ct = kIdentityColorTransform) {
        Paint& p = paints.emplace_back();
        p = Paint{};
        p.kind = PaintBitmap;
        p.fillType = fillType;
        p.matrix = style;
        p.bitmap = bitmap;
        p.colorTransform = ct;
        p.color = ChannelColor{0, 0, 255, 255};  // the parser's fallback
        p.orderKey = static_cast<uint32_t>(paints.size());
        FinishPaint(r.target, p, device);
        return &p;
    }

    // Fills pixels x0..x1-1 by y0..y1-1 with the paint and renders.
    void Fill(Paint* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const int32_t s = r.target.antiAlias ? 4 : 1;
        FillDevice(p, x0 * s, y0 * s, x1 * s, y1 * s);
    }
    // The same box in device units (quarter pixels under anti-aliasing).
    void FillDevice(Paint* p, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        Edge* list = nullptr;
        for (int side = 0; side < 2; ++side) {
            Edge& e = edges.emplace_back();
            e = Edge{};
            const int32_t x = side ? x1 : x0;
            e.x0 = e.cx = e.x1 = static_cast<int16_t>(x);
            e.y0 = static_cast<int16_t>(y0);
            e.y1 = static_cast<int16_t>(y1);
            e.cy = static_cast<int16_t>((e.y0 + e.y1) / 2);
            e.straight = 1;
            e.rule = EvenOdd;
            e.direction = 1;
            e.paint0 = p;
            e.next = list;
            list = &e;
        }
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
    }

    uint32_t Pixel32(int32_t x, int32_t y) const {
        uint32_t v;
        std::memcpy(&v, FrameRow(fb, y) + 4 * x, 4);
        return v;
    }
    uint32_t Pixel16(int32_t x, int32_t y) const {
        uint16_t v;
        std::memcpy(&v, FrameRow(fb, y) + 2 * x, 2);
        return v;
    }

    // The paint's colours composed for pixels x0..x1-1 of a row.
    std::vector<WorkPixel> Composed(Paint* p, int32_t row, int32_t x0, int32_t x1) {
        SelectRow(r.target, row);
        std::vector<WorkPixel> out(static_cast<size_t>(x1 - x0), 0);
        p->compose(r.target, *p, x0, x1, out.data());
        return out;
    }
    WorkPixel Point(Paint* p, int32_t row, int32_t x) {
        SelectRow(r.target, row);
        WorkPixel c = 0;
        p->point(r.target, *p, x, c);
        return c;
    }

    // The bitmap pixel that pixel (x, row) shows by the placement rule, for
    // a clipped fill sampled nearest: the device matrix in pixels (scaled by
    // 1/4 under anti-aliasing), both translations times 65536, concatenated
    // after the style matrix and inverted; (x, row) * 65536 through the
    // inverse, floored and clamped to the bitmap.
    static std::pair<int32_t, int32_t> Placed(const Matrix& style, const Matrix& device,
                                              bool antiAlias, int32_t w, int32_t h, int32_t x,
                                              int32_t row) {
        Matrix toPixels =
            antiAlias ? MatrixConcat(device, MatrixScale(kFixedOne / 4, kFixedOne / 4)) : device;
        Matrix s = style;
        s.tx *= 65536;
        s.ty *= 65536;
        toPixels.tx *= 65536;
        toPixels.ty *= 65536;
        const Matrix inv = MatrixInvert(MatrixConcat(s, toPixels));
        const vorla::Point uv = MatrixTransformPoint(inv, {x * 65536, row * 65536});
        return {std::clamp(uv.x >> 16, 0, w - 1), std::clamp(uv.y >> 16, 0, h - 1)};
    }

    Rasterizer& r = *RasterizerNew();
    FrameBuffer fb{};
    std::vector<uint8_t> bits;
    ColorTable* table = nullptr;
    std::deque<BitmapPixels> bitmaps;
    std::deque<Character> characters;
    std::deque<Paint> paints;
    std::deque<Edge> edges;
};

const std::vector<uint32_t> kFour = {Argb(255, 200, 10, 20), Argb(255, 30, 220, 40),
                                     Argb(255, 50, 60, 240), Argb(255, 250, 250, 5)};

// ---- Unscaled, nearest ------------------------------------------------------------

TEST_F(BitmapPaintTest, UnscaledBitmapIsCopiedExactlyAndNeverSmoothed) {
    struct Case {
        Matrix style;
        Matrix device;
        bool antiAlias;
    };
    // Bitmap pixels onto device pixels directly, through twips (20 per
    // pixel, as movies place bitmaps), and at quarter pixels.
    const Case cases[] = {
        {Translate(3, 2), kIdentityMatrix, false},
        {{20 * kFixedOne, 0, 0, 20 * kFixedOne, 60, 40}, Scale(kFixedOne / 20), false},
        {Translate(3, 2), Scale(4 * kFixedOne), true},
        // 1/20 rounded up: the inverse falls just short of 1.0 on both axes.
        {{20 * kFixedOne, 0, 0, 20 * kFixedOne, 60, 40}, Scale(3277), false},
        // The same at quarter pixels: 13107 scaled by 1/4 is 3277 again.
        {{20 * kFixedOne, 0, 0, 20 * kFixedOne, 60, 40}, Scale(13107), true},
    };
    for (const Case& c : cases) {
        bits.assign(bits.size(), 0);
        r.target.smoothing = true;
        Attach(c.antiAlias);
        Paint* p = BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x41, c.style, c.device);
        EXPECT_EQ(p->bitmapFill.smoothing, 0);
        EXPECT_NE(p->bitmapFill.copy, nullptr);
        Fill(p, 3, 2, 5, 4);
        EXPECT_EQ(Pixel32(3, 2), kFour[0]);
        EXPECT_EQ(Pixel32(4, 2), kFour[1]);
        EXPECT_EQ(Pixel32(3, 3), kFour[2]);
        EXPECT_EQ(Pixel32(4, 3), kFour[3]);
        EXPECT_EQ(Pixel32(5, 3), 0u);
    }
    // Scaled, the same bitmap is smoothed.
    r.target.smoothing = true;
    Attach();
    Paint* scaled =
        BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x41, Scale(2 * kFixedOne), kIdentityMatrix);
    EXPECT_EQ(scaled->bitmapFill.smoothing, 1);
    EXPECT_EQ(scaled->bitmapFill.copy, nullptr);
    // Fill type bit 0x02 turns smoothing off.
    Paint* hard =
        BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x43, Scale(2 * kFixedOne), kIdentityMatrix);
    EXPECT_EQ(hard->bitmapFill.smoothing, 0);
}

TEST_F(BitmapPaintTest, DirectCopiesWriteEachPairsPixelValues) {
    // One source colour per bitmap format: palette entry, 5-5-5 and 32-bit.
    const uint32_t rgb = Argb(255, 200, 100, 50);
    const uint32_t v555 = 25u << 10 | 12u << 5 | 6u;  // expands to 207, 103, 55
    struct Source {
        uint8_t format;
        uint32_t value;
        uint32_t r, g, b;  // 8-bit channels the copy starts from
    };
    const Source sources[] = {
        {Bitmap8, 1, 200, 100, 50},
        {Bitmap16, v555, 207, 103, 55},
        {Bitmap32, rgb, 200, 100, 50},
    };
    constexpr uint8_t kDither0[8] = {0, 8, 0, 8, 1, 9, 15, 7};  // row 0 of the 8 x 8 matrix
    for (uint8_t frame : {3, 4, 5, 7}) {
        for (const Source& s : sources) {
            SCOPED_TRACE(testing::Message()
                         << "frame " << int{frame} << " bitmap " << int{s.format});
            UseFrame(frame);
            Paint* p = BitmapPaint(
                Bitmap(s.format, 8, 1, std::vector<uint32_t>(8, s.value), {0xFF000000, rgb}), 0x41,
                kIdentityMatrix, kIdentityMatrix);
            ASSERT_NE(p->bitmapFill.copy, nullptr);
            Fill(p, 0, 0, 8, 1);
            for (int32_t x = 0; x < 8; ++x) {
                switch (frame) {
                    case 3: {
                        const uint32_t t = kDither0[x];
                        const auto q = [t](uint32_t c) {
                            return (c + t) >> 4 > 15 ? 15 : (c + t) >> 4;
                        };
                        EXPECT_EQ(FrameRow(fb, 0)[x],
                                  table->cube[q(s.r) * 256 + q(s.g) * 16 + q(s.b)]);
                        break;
                    }
                    case 4: {
                        const uint32_t want = s.format == Bitmap16
                                                  ? v555
                                                  : (s.r >> 3) << 10 | (s.g >> 3) << 5 | s.b >> 3;
                        EXPECT_EQ(Pixel16(x, 0), want);
                        break;
                    }
                    case 5:
                        EXPECT_EQ(Pixel16(x, 0), (s.r >> 3) << 11 | (s.g >> 2) << 5 | s.b >> 3);
                        break;
                    default:
                        // Palette and 16-bit colours with alpha byte 0; 32-bit as is.
                        EXPECT_EQ(Pixel32(x, 0),
                                  s.format == Bitmap32 ? rgb : Argb(0, s.r, s.g, s.b));
                        break;
                }
            }
        }
    }
    // No direct copy into frames without one, with colour tables, or into an
    // 8-bit frame with error diffusion.
    UseFrame(6);
    EXPECT_EQ(BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x41, kIdentityMatrix, kIdentityMatrix)
                  ->bitmapFill.copy,
              nullptr);
    UseFrame(7);
    ColorTransform redder = kIdentityColorTransform;
    redder.redAdd = 10;
    EXPECT_EQ(
        BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x41, kIdentityMatrix, kIdentityMatrix, redder)
            ->bitmapFill.copy,
        nullptr);
    r.target.mappingMethod = 2;
    UseFrame(3);
    EXPECT_EQ(BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x41, kIdentityMatrix, kIdentityMatrix)
                  ->bitmapFill.copy,
              nullptr);
}

// ---- Tiled and clipped ------------------------------------------------------------

TEST_F(BitmapPaintTest, ClippedRepeatsEdgePixelsTiledRepeatsTheBitmap) {
    // The 2 x 2 bitmap at (4, 4), drawn unscaled (direct copy) and at twice
    // its size (sampler), over the whole frame.
    for (const Fixed scale : {kFixedOne, 2 * kFixedOne}) {
        for (const uint8_t type : {0x40, 0x41}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " type " << int{type});
            Attach();
            const Matrix style = {scale, 0, 0, scale, 4, 4};
            Paint* p = BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), type, style, kIdentityMatrix);
            Fill(p, 0, 0, kWidth, kHeight);
            const int32_t s = scale / kFixedOne;
            for (int32_t y = 0; y < kHeight; ++y) {
                for (int32_t x = 0; x < kWidth; ++x) {
                    // Bitmap pixel under (x, y), floor division.
                    int32_t bx = (x - 4 + 64 * s) / s - 64, by = (y - 4 + 64 * s) / s - 64;
                    if (type == 0x40) {
                        bx = (bx % 2 + 2) % 2;
                        by = (by % 2 + 2) % 2;
                    } else {
                        bx = bx < 0 ? 0 : bx > 1 ? 1 : bx;
                        by = by < 0 ? 0 : by > 1 ? 1 : by;
                    }
                    ASSERT_EQ(Pixel32(x, y), kFour[static_cast<size_t>(by * 2 + bx)])
                        << x << ", " << y;
                }
            }
        }
    }
}

// ---- Bilinear -----------------------------------------------------------------------

TEST_F(BitmapPaintTest, BilinearGivesWeightedMeans) {
    r.target.smoothing = true;
    const uint32_t px[4] = {kFour[0], kFour[1], kFour[2], kFour[3]};
    struct Case {
        Fixed scale;  // device pixels per bitmap pixel
        uint8_t type;
        int32_t x, row;
        uint32_t w[4];  // weights of p00, p10, p01, p11
    };
    const Case cases[] = {
        {2 * kFixedOne, 0x41, 0, 0, {8, 0, 0, 0}},  // on a pixel
        {2 * kFixedOne, 0x41, 1, 0, {4, 4, 0, 0}},  // half way across
        {2 * kFixedOne, 0x41, 0, 1, {4, 0, 4, 0}},  // half way down
        {2 * kFixedOne, 0x41, 1, 1, {2, 2, 2, 2}},  // the middle
        {4 * kFixedOne, 0x41, 1, 0, {6, 2, 0, 0}},  // a quarter: 48/8 and 16/8
        {4 * kFixedOne, 0x41, 1, 1, {3, 2, 2, 1}},  // 36, 12, 12, 4: 5, 2, 2, 1, the 5 less 2
        // Clipped: the last column takes the missing one's weight.
        {2 * kFixedOne, 0x41, 3, 0, {0, 8, 0, 0}},
        {2 * kFixedOne, 0x41, 3, 1, {0, 4, 0, 4}},
        // Tiled: the neighbour across the wrap.
        {2 * kFixedOne, 0x40, 3, 0, {4, 4, 0, 0}},
        {2 * kFixedOne, 0x40, 3, 3, {2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale / kFixedOne << " type "
                                        << int{c.type} << " at " << c.x << ", " << c.row);
        Paint* p =
            BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), c.type, Scale(c.scale), kIdentityMatrix);
        uint32_t w[4] = {c.w[0], c.w[1], c.w[2], c.w[3]};
        if (c.type == 0x40 && c.x == 3) {
            // Across the wrap, column 1 comes first, then column 0 (and
            // likewise rows).
            const uint32_t wrapped[4] = {px[1], px[0], px[3], px[2]};
            const uint32_t wrapped2[4] = {px[3], px[2], px[1], px[0]};
            const uint32_t want = Mean(c.row == 3 ? wrapped2 : wrapped, w);
            EXPECT_EQ(ArgbOf(Composed(p, c.row, c.x, c.x + 1)[0]), want);
            continue;
        }
        EXPECT_EQ(ArgbOf(Composed(p, c.row, c.x, c.x + 1)[0]), Mean(px, w));
    }
}

TEST_F(BitmapPaintTest, BilinearOfAOnePixelWideBitmapIsNearestAcross) {
    r.target.smoothing = true;
    const uint32_t top = Argb(255, 0, 0, 0), bottom = Argb(255, 200, 100, 40);
    for (const uint8_t type : {0x40, 0x41}) {
        Paint* p = BitmapPaint(Bitmap(Bitmap32, 1, 2, {top, bottom}), type, Scale(2 * kFixedOne),
                               kIdentityMatrix);
        for (int32_t x = 0; x < 4; ++x) {
            EXPECT_EQ(ArgbOf(Composed(p, 0, x, x + 1)[0]), top);
            EXPECT_EQ(ArgbOf(Composed(p, 1, x, x + 1)[0]), Argb(255, 100, 50, 20));
        }
    }
}

// ---- Formats ----------------------------------------------------------------------

TEST_F(BitmapPaintTest, SixteenBitPixelsExpandFiveBitChannels) {
    const uint32_t mixed = 1u << 10 | 2u << 5 | 3u;
    Paint* p = BitmapPaint(Bitmap(Bitmap16, 3, 1, {0x7FFF, 0x0000, mixed}), 0x41,
                           Scale(2 * kFixedOne), kIdentityMatrix);
    const std::vector<WorkPixel> row = Composed(p, 0, 0, 6);
    EXPECT_EQ(row[0], MakeWorkPixel(255, 255, 255, 255));
    EXPECT_EQ(row[2], MakeWorkPixel(0, 0, 0, 255));
    EXPECT_EQ(row[4], MakeWorkPixel(3 * 8 + 7, 2 * 8 + 7, 1 * 8 + 7, 255));
}

TEST_F(BitmapPaintTest, PaletteIndicesLookUpTheirEntries) {
    // Packed rows: the leftmost pixel in the most significant bits.
    const std::vector<uint32_t> palette = {Argb(255, 1, 2, 3), Argb(255, 10, 20, 30),
                                           Argb(255, 40, 50, 60), Argb(255, 70, 80, 90)};
    struct Case {
        uint8_t format;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {Bitmap1, {1, 0, 0, 1, 1, 0, 1, 0, 1}},
        {Bitmap2, {3, 1, 0, 2, 1}},
        {Bitmap4, {2, 3, 1, 0, 3}},
        {Bitmap8, {3, 2, 0, 1, 9}},  // 9 lies past the palette
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.format});
        const int32_t w = static_cast<int32_t>(c.indices.size());
        Paint* p = BitmapPaint(Bitmap(c.format, w, 1, c.indices, palette), 0x41, kIdentityMatrix,
                               kIdentityMatrix);
        const std::vector<WorkPixel> row = Composed(p, 0, 0, w);
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t i = c.indices[static_cast<size_t>(x)];
            // Past the palette: black, with the opaque bitmap's alpha 255.
            const uint32_t want = i < palette.size() ? palette[i] : Argb(255, 0, 0, 0);
            EXPECT_EQ(ArgbOf(row[static_cast<size_t>(x)]), want) << x;
            EXPECT_EQ(ArgbOf(Point(p, 0, x)), want) << x;
        }
    }
}

// ---- Colour transforms and transparency ---------------------------------------------

TEST_F(BitmapPaintTest, AlphaMultiplierZeroMakesEveryPixelZero) {
    r.target.smoothing = true;
    ColorTransform ct = kIdentityColorTransform;
    ct.alphaMult = 0;
    for (const Fixed scale : {kFixedOne, 3 * kFixedOne / 2}) {
        Paint* p =
            BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), 0x40, Scale(scale), kIdentityMatrix, ct);
        EXPECT_TRUE(p->transparent);
        for (const WorkPixel c : Composed(p, 1, 0, 8))
            EXPECT_EQ(c, 0u);
        EXPECT_EQ(Point(p, 2, 3), 0u);
    }
}

TEST_F(BitmapPaintTest, ColourTablesWithAndWithoutTheAlphaPath) {
    // Opaque bitmap, red halved and blue raised: channels looked up directly.
    ColorTransform ct = kIdentityColorTransform;
    ct.redMult = 128;
    ct.blueAdd = 20;
    Paint* opaque = BitmapPaint(Bitmap(Bitmap32, 1, 1, {Argb(255, 201, 100, 240)}), 0x41,
                                kIdentityMatrix, kIdentityMatrix, ct);
    EXPECT_FALSE(opaque->transparent);
    EXPECT_EQ(opaque->bitmapFill.alphaAffected, 0);
    EXPECT_EQ(ArgbOf(Composed(opaque, 0, 0, 1)[0]), Argb(255, 100, 100, 255));

    // Premultiplied half-transparent pixel (red 255 at alpha 128 is 128):
    // un-premultiplied, looked up, premultiplied by the new alpha.
    const uint32_t pixel = Argb(128, 128, 64, 0);
    ct = kIdentityColorTransform;
    ct.redMult = 128;
    ct.alphaMult = 192;
    Paint* soft = BitmapPaint(Bitmap(Bitmap32, 1, 1, {pixel}, {}, true), 0x41, kIdentityMatrix,
                              kIdentityMatrix, ct);
    EXPECT_TRUE(soft->transparent);
    EXPECT_EQ(soft->bitmapFill.alphaAffected, 1);
    const uint32_t a2 = 128 * 192 >> 8;                  // 96
    const uint32_t scale = 65280 / 128;                  // 510
    const uint32_t red = (scale * 128 >> 8) * 128 >> 8;  // 255 halved: 127
    const uint32_t green = scale * 64 >> 8;              // 127
    const uint32_t want = Argb(a2, red * (a2 + 1) >> 8, green * (a2 + 1) >> 8, 0);
    EXPECT_EQ(ArgbOf(Composed(soft, 0, 0, 1)[0]), want);
    EXPECT_EQ(ArgbOf(Point(soft, 0, 0)), want);

    // A negative alpha addend that takes alpha to 0 clears the pixel.
    ct = kIdentityColorTransform;
    ct.alphaAdd = -200;
    Paint* gone = BitmapPaint(Bitmap(Bitmap32, 1, 1, {pixel}, {}, true), 0x41, kIdentityMatrix,
                              kIdentityMatrix, ct);
    EXPECT_EQ(Composed(gone, 0, 0, 1)[0], 0u);
}

TEST_F(BitmapPaintTest, TransparentBitmapComposesOverTheBackground) {
    const uint32_t back = Argb(255, 0, 0, 200);
    for (size_t i = 0; i < bits.size(); i += 4)
        std::memcpy(&bits[i], &back, 4);
    r.target.compositeOverFrameBuffer = true;
    Attach();
    const uint32_t half = Argb(128, 128, 0, 0);  // premultiplied red at alpha 128
    Paint* p = BitmapPaint(Bitmap(Bitmap32, 2, 1, {half, Argb(0, 0, 0, 0)}, {}, true), 0x41,
                           kIdentityMatrix, kIdentityMatrix);
    EXPECT_TRUE(p->transparent);
    Fill(p, 0, 0, 2, 1);
    EXPECT_EQ(ArgbOf(Over(Work(half), Work(back))), Argb(255, 128, 0, 100));
    EXPECT_EQ(Pixel32(0, 0), Argb(255, 128, 0, 100));
    EXPECT_EQ(Pixel32(1, 0), back);
}

// ---- Anti-aliasing ----------------------------------------------------------------

TEST_F(BitmapPaintTest, PointEqualsTheSpanAtEveryPixel) {
    // Rotated by about 20 degrees and scaled 1.7, device units in quarter
    // pixels, over packed and fast formats, tiled and clipped, smoothed and
    // not: the per-pixel answer matches the span wherever the span cuts.
    std::vector<uint32_t> values(35);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Argb(255, static_cast<uint32_t>(i * 7), static_cast<uint32_t>(255 - i * 5),
                         static_cast<uint32_t>(i * 3));
    std::vector<uint32_t> indices(35);
    for (size_t i = 0; i < indices.size(); ++i)
        indices[i] = static_cast<uint32_t>(i % 4);
    const std::vector<uint32_t> palette = {Argb(255, 0, 0, 0), Argb(255, 90, 0, 0),
                                           Argb(255, 0, 180, 0), Argb(255, 0, 0, 250)};
    const Matrix style = {104674, 38097, -38097, 104674, 3, -2};  // 1.7 at 20 degrees
    for (const bool smooth : {false, true}) {
        for (const uint8_t type : {0x40, 0x41}) {
            for (const uint8_t format : {Bitmap2, Bitmap32}) {
                SCOPED_TRACE(testing::Message() << "smooth " << smooth << " type " << int{type}
                                                << " format " << int{format});
                r.target.smoothing = smooth;
                Attach(true);
                Character* c = format == Bitmap32 ? Bitmap(Bitmap32, 7, 5, values)
                                                  : Bitmap(Bitmap2, 7, 5, indices, palette);
                Paint* p = BitmapPaint(c, type, style, Scale(4 * kFixedOne));
                for (int32_t row = 0; row < kHeight; ++row) {
                    const std::vector<WorkPixel> span = Composed(p, row, -3, kWidth + 3);
                    for (int32_t x = -3; x < kWidth + 3; ++x)
                        ASSERT_EQ(Point(p, row, x), span[static_cast<size_t>(x + 3)])
                            << x << ", " << row;
                }
            }
        }
    }
}

// Under anti-aliasing a pixel covered by k of its 16 samples takes k/16 of
// the colour the bitmap shows at the pixel (sampled once, at its corner),
// over the white background (alpha 0); fully covered pixels take the colour
// itself. Box edges and the bitmap's own offset at quarter pixels.
TEST_F(BitmapPaintTest, AntiAliasedEdgesAtSubPixelPositionsTakeThePointColour) {
    std::vector<uint32_t> values(12);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Argb(255, static_cast<uint32_t>(200 - 15 * i), static_cast<uint32_t>(17 * i),
                         static_cast<uint32_t>(40 + 9 * i));
    struct Case {
        int32_t x0, y0, x1, y1;  // the box, quarter pixels
        Matrix style;
        int32_t tx, ty;  // the device translation, quarter pixels
    } cases[] = {
        {10, 0, 24, 16, Scale(4 * kFixedOne), 0, 0},  // half a pixel in from the left
        {9, 1, 27, 15, Scale(4 * kFixedOne), 0, 0},   // quarters on every side
        {11, 6, 41, 23, Scale(3 * kFixedOne), 2, 5},  // and the bitmap half a pixel over
        {3, 13, 30, 38, {2 * kFixedOne, 0, 0, 5 * kFixedOne, 1, -1}, 7, 3},
    };
    const WorkPixel white = MakeWorkPixel(255, 255, 255, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.x0 << "," << c.y0 << " " << c.x1 << ","
                                        << c.y1 << " device " << c.tx << "," << c.ty);
        bits.assign(bits.size(), 0);
        r.target.smoothing = false;
        Attach(true);
        const Matrix device = {4 * kFixedOne, 0, 0, 4 * kFixedOne, c.tx, c.ty};
        Paint* p = BitmapPaint(Bitmap(Bitmap32, 4, 3, values), 0x41, c.style, device);
        FillDevice(p, c.x0, c.y0, c.x1, c.y1);
        const auto overlap = [](int32_t lo, int32_t hi, int32_t px) {
            return std::max(0, std::min(hi, 4 * px + 4) - std::max(lo, 4 * px));
        };
        for (int32_t row = 0; row < kHeight; ++row) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const int32_t k = overlap(c.x0, c.x1, x) * overlap(c.y0, c.y1, row);
                if (k == 0) {
                    ASSERT_EQ(Pixel32(x, row), 0u) << x << ", " << row;
                    continue;
                }
                const auto [bx, by] = Placed(c.style, device, true, 4, 3, x, row);
                const WorkPixel colour = Work(values[static_cast<size_t>(by * 4 + bx)]);
                const uint32_t want =
                    k == 16 ? ArgbOf(colour)
                            : ArgbOf(Over(((colour * static_cast<uint32_t>(k)) >> 4) & kLaneMask,
                                          white));
                ASSERT_EQ(Pixel32(x, row), want) << x << ", " << row << " covered " << k;
            }
        }
    }
}

// Unscaled across (a step of 1.0, no skew) is an unscaled copy whatever the
// vertical scale: never smoothed, copied directly, each device row showing
// the bitmap row the inverse gives it. Only a vertical step next to 1.0 is
// made exactly 1.0, like the horizontal one.
TEST_F(BitmapPaintTest, UnscaledBitmapsStretchedVerticallyAreCopiedRowByRow) {
    std::vector<uint32_t> values(12);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Argb(255, static_cast<uint32_t>(20 * i), 255 - static_cast<uint32_t>(20 * i),
                         static_cast<uint32_t>(7 * i));
    struct Case {
        Fixed d;  // vertical scale of the style matrix
        int32_t ty;
        bool antiAlias;
    } cases[] = {
        {2 * kFixedOne, 0, false},   {3 * kFixedOne, 1, false},      {kFixedOne / 2, 0, false},
        {-2 * kFixedOne, 14, false}, {5 * kFixedOne / 2, 2, false},  {2 * kFixedOne, 0, true},
        {3 * kFixedOne, 1, true},    {-3 * kFixedOne / 2, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "d " << c.d << " ty " << c.ty << " aa " << c.antiAlias);
        bits.assign(bits.size(), 0);
        r.target.smoothing = true;
        Attach(c.antiAlias);
        const Matrix style = {kFixedOne, 0, 0, c.d, 2, c.ty};
        const Matrix device = c.antiAlias ? Scale(4 * kFixedOne) : kIdentityMatrix;
        Paint* p = BitmapPaint(Bitmap(Bitmap32, 4, 3, values), 0x41, style, device);
        EXPECT_EQ(p->bitmapFill.smoothing, 0);
        EXPECT_NE(p->bitmapFill.copy, nullptr);
        Fill(p, 0, 0, kWidth, kHeight);
        for (int32_t row = 0; row < kHeight; ++row) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const auto [bx, by] = Placed(style, device, c.antiAlias, 4, 3, x, row);
                ASSERT_EQ(Pixel32(x, row), values[static_cast<size_t>(by * 4 + bx)])
                    << x << ", " << row;
            }
        }
    }
}

// Under anti-aliasing the quarter-unit device matrix is first scaled by 1/4
// (a FixedMul, which rounds its translation to a whole pixel, as the
// gradient path does), both translations are multiplied by 65536, the style
// matrix is concatenated with it and the result inverted; pixel (x, row)
// samples the inverse at (x * 65536, row * 65536). Quarter-pixel offsets of
// the object therefore place the bitmap on whole pixels.
TEST_F(BitmapPaintTest, AntiAliasedPlacementRoundsTheDeviceMatrixToPixelsFirst) {
    std::vector<uint32_t> values(12);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = Argb(255, static_cast<uint32_t>(20 * i), static_cast<uint32_t>(200 - 10 * i),
                         static_cast<uint32_t>(i * i));
    const Fixed four = 4 * kFixedOne;
    struct Case {
        Matrix style;   // bitmap pixels to shape units
        Matrix device;  // shape units to quarter pixels
    } cases[] = {
        {Scale(kFixedOne), {four, 0, 0, four, 6, 10}},         // 1.5 and 2.5 pixels: 2 and 3
        {Scale(kFixedOne), {four, 0, 0, four, 5, 7}},          // 1.25 and 1.75: 1 and 2
        {Scale(3 * kFixedOne / 2), {four, 0, 0, four, 6, 2}},  // scaled, half a pixel over
        {{2 * kFixedOne, 0, 0, 3 * kFixedOne, 3, -2}, {four, 0, 0, four, 18, 30}},
        {{104674, 38097, -38097, 104674, 3, -2}, {four, 0, 0, four, 9, 14}},  // turned 20 degrees
        {Scale(2 * kFixedOne), {3 * kFixedOne, 0, 0, 5 * kFixedOne, 2, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << c.style.a << " device tx " << c.device.tx
                                        << " ty " << c.device.ty);
        bits.assign(bits.size(), 0);
        r.target.smoothing = false;
        Attach(true);
        Paint* p = BitmapPaint(Bitmap(Bitmap32, 4, 3, values), 0x41, c.style, c.device);
        Fill(p, 0, 0, kWidth, kHeight);

        for (int32_t row = 0; row < kHeight; ++row) {
            for (int32_t x = 0; x < kWidth; ++x) {
                const auto [bx, by] = Placed(c.style, c.device, true, 4, 3, x, row);
                ASSERT_EQ(Pixel32(x, row), values[static_cast<size_t>(by * 4 + bx)])
                    << x << ", " << row;
            }
        }
    }
}

// ---- Hostile matrices ---------------------------------------------------------------

TEST_F(BitmapPaintTest, SaturatedInversesDrawWithoutOverflow) {
    // Scales of +-1/65536 and a few units of 1/65536 invert to the saturated
    // steps INT32_MIN and INT32_MAX (and, at quarter pixels, beyond them):
    // the unscaled-copy test and the snap must take their magnitude without
    // negating INT32_MIN. The sanitizer build traps on the overflow.
    const Matrix styles[] = {
        {-1, 0, 0, kFixedOne, 0, 0}, {kFixedOne, 0, 0, -1, 0, 0}, {-1, 0, 0, -1, 20, 20},
        {-3, 0, 0, -3, 0, 0},        {1, 0, 0, 1, 0, 0},          {-kFixedOne, 0, 0, -1, 5, 5},
    };
    for (const bool antiAlias : {false, true}) {
        for (const Matrix& style : styles) {
            for (const uint8_t type : {0x40, 0x41}) {
                SCOPED_TRACE(testing::Message() << "aa " << antiAlias << " a " << style.a << " d "
                                                << style.d << " type " << int{type});
                r.target.smoothing = true;
                Attach(antiAlias);
                const Matrix device = antiAlias ? Scale(4 * kFixedOne) : kIdentityMatrix;
                Paint* p = BitmapPaint(Bitmap(Bitmap32, 2, 2, kFour), type, style, device);
                ASSERT_EQ(p->kind, PaintBitmap);
                // The vertical scale does not decide a copy: a unit step
                // across is one, however far the rows are stretched.
                const bool unitStep = style.a == kFixedOne || style.a == -kFixedOne;
                EXPECT_EQ(p->bitmapFill.copy != nullptr, unitStep);
                Fill(p, 0, 0, kWidth, kHeight);
                Composed(p, 3, -5, kWidth + 5);
                Point(p, 4, 7);
            }
        }
    }
}

// ---- Life cycle ---------------------------------------------------------------------

TEST_F(BitmapPaintTest, HoldsTheBitmapAndItsTablesUntilReleased) {
    ColorTransform ct = kIdentityColorTransform;
    ct.greenMult = 100;
    Character* c = Bitmap(Bitmap32, 2, 2, kFour);
    const int32_t before = c->u.bitmap.pixels->busy;
    Paint* p = BitmapPaint(c, 0x41, kIdentityMatrix, kIdentityMatrix, ct);
    EXPECT_EQ(c->u.bitmap.pixels->busy, before + 1);
    EXPECT_EQ(PoolBlocksInUse(r.target.tablePool), 1u);
    ReleasePaint(&r.target, *p);
    EXPECT_EQ(c->u.bitmap.pixels->busy, before);
    EXPECT_EQ(PoolBlocksInUse(r.target.tablePool), 0u);

    // Without pixels the paint is its opaque red fallback.
    Character* empty = Bitmap(Bitmap32, 2, 2, kFour);
    MemFree(empty->u.bitmap.pixels->pixels);
    empty->u.bitmap.pixels->pixels = nullptr;
    Paint* red = BitmapPaint(empty, 0x41, kIdentityMatrix, kIdentityMatrix);
    EXPECT_EQ(red->kind, PaintSolid);
    EXPECT_EQ(empty->u.bitmap.pixels->busy, 0);
    Fill(red, 0, 0, 2, 1);
    EXPECT_EQ(Pixel32(0, 0), Argb(255, 255, 0, 0));
}

}  // namespace
}  // namespace vorla
