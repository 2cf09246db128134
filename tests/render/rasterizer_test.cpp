#include "render/rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <utility>
#include <vector>

#include "core/placed_object.h"
#include "platform/memory.h"
#include "render/color_table.h"
#include "render/pixel_format.h"
#include "scan_scene.h"

namespace vorla {
namespace {

constexpr uint32_t kUntouched = 0x12345678;

constexpr uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t A(uint32_t p) {
    return p >> 24;
}
uint32_t R(uint32_t p) {
    return (p >> 16) & 0xFF;
}

// One channel of top over bottom, as the working pixel does it.
uint32_t OverChannel(uint32_t top, uint32_t topAlpha, uint32_t bottom) {
    return (top + (bottom * (256 - topAlpha) >> 8)) & 0xFF;
}

struct Pt {
    int32_t x;
    int32_t y;
};

// A 32-bit frame buffer, a rasterizer, and the edges and paints of the
// objects a test draws (kept at stable addresses).
class RasterizerTest : public testing::Test {
  protected:
    static constexpr int32_t kWidth = 48;
    static constexpr int32_t kHeight = 48;

    void SetUp() override {
        pixels.assign(static_cast<size_t>(kWidth) * kHeight, kUntouched);
        fb.bottomUp = false;
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kWidth;
        fb.height = kHeight;
        fb.stride = FrameStride(kWidth, 32);
        fb.colorTable = nullptr;
        fb.bits = reinterpret_cast<uint8_t*>(pixels.data());
        fb.notOwned = true;
    }
    void TearDown() override { RasterizerDelete(&r); }

    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }
    void Fill(uint32_t v) { pixels.assign(pixels.size(), v); }

    void Begin(bool antiAlias, Rect update = {0, kWidth, 0, kHeight}) {
        aa = antiAlias;
        BeginRender(r, &fb, update, antiAlias);
    }

    // A finished solid paint; the colour is premultiplied.
    Paint* Solid(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 255,
                 uint8_t kind = PaintSolid) {
        Paint& p = paints.emplace_back();
        p = Paint{};
        p.kind = kind;
        p.color = ChannelColor{static_cast<uint16_t>(blue), static_cast<uint16_t>(green),
                               static_cast<uint16_t>(red), static_cast<uint16_t>(alpha)};
        p.transparent = alpha < 255 || kind == PaintClipMask;
        p.orderKey = static_cast<uint32_t>(paints.size());
        FinishPaint(r.target, p, kIdentityMatrix);
        return &p;
    }
    Paint* Mask() { return Solid(0, 0, 0, 255, PaintClipMask); }

    // Points are in pixels; under anti-aliasing they are scaled to quarters.
    int32_t Dev(int32_t v) const { return aa ? v * 4 : v; }

    Edge* NewEdge(Edge*& list, Pt a, Pt c, Pt b, bool straight, Paint* p0, EdgeRule rule,
                  Paint* p1) {
        using scan_scene::PushEdge;
        return &PushEdge(edges, list, {a.x, a.y}, {c.x, c.y}, {b.x, b.y}, straight, p0, rule, p1);
    }
    // A straight edge in device units.
    void Line(Edge*& list, Pt a, Pt b, Paint* p, EdgeRule rule = EvenOdd, Paint* p1 = nullptr) {
        if (a.y == b.y) return;
        NewEdge(list, a, Pt{(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true, p, rule, p1);
    }
    void Curve(Edge*& list, Pt a, Pt c, Pt b, Paint* p, EdgeRule rule = EvenOdd) {
        NewEdge(list, a, c, b, false, p, rule, nullptr);
    }
    // A closed polygon in pixels (scaled under anti-aliasing).
    void Polygon(Edge*& list, std::vector<Pt> pts, Paint* p, EdgeRule rule = EvenOdd) {
        for (size_t i = 0; i < pts.size(); i++) {
            const Pt a = pts[i];
            const Pt b = pts[(i + 1) % pts.size()];
            Line(list, {Dev(a.x), Dev(a.y)}, {Dev(b.x), Dev(b.y)}, p, rule);
        }
    }
    // x0..x1-1, y0..y1-1 in pixels, clockwise.
    void Box(Edge*& list, int32_t x0, int32_t y0, int32_t x1, int32_t y1, Paint* p,
             EdgeRule rule = EvenOdd) {
        Polygon(list, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}, p, rule);
    }
    // One object: a box of its own paint.
    void AddBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Paint* p, Paint* clip = nullptr) {
        Edge* list = nullptr;
        Box(list, x0, y0, x1, y1, p);
        AddObjectEdges(r, list, p, clip);
    }

    Rasterizer& r = *RasterizerNew();
    FrameBuffer fb{};
    std::vector<uint32_t> pixels;
    std::deque<Paint> paints;
    std::deque<Edge> edges;
    bool aa = false;
};

constexpr uint32_t kRed = Argb(255, 255, 0, 0);
constexpr uint32_t kBlue = Argb(255, 0, 0, 255);

// A fill right of a left edge and left of a right edge covers exactly the
// pixels whose centres lie between them.
TEST_F(RasterizerTest, PixelCentresDecideCoverage) {
    struct Case {
        Pt top, bottom;  // the slanted edge, 5 rows tall
        bool left;       // it is the fill's left edge
        int32_t x;       // its x at row 1, tenths of a pixel
    };
    const Case cases[] = {
        {{10, 0}, {12, 5}, true, 104},   // pixel 10 covered
        {{10, 0}, {13, 5}, true, 106},   // pixel 10 not covered
        {{30, 0}, {32, 5}, false, 304},  // pixel 30 not covered
        {{30, 0}, {33, 5}, false, 306},  // pixel 30 covered
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Fill(kUntouched);
        Begin(false);
        Paint* p = Solid(255, 0, 0);
        Edge* list = nullptr;
        const int32_t other = c.left ? 40 : 2;
        Line(list, c.top, c.bottom, p);
        Line(list, {other, 0}, {other, 5}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        const int32_t pixel = c.x / 10;
        const bool covered = (c.x % 10 < 5) == c.left;
        EXPECT_EQ(At(pixel, 1), covered ? kRed : kUntouched);
        EXPECT_EQ(At(pixel + (c.left ? 1 : -1), 1), kRed);
        EXPECT_EQ(At(pixel + (c.left ? -1 : 1), 1), kUntouched);
    }
}

// Two objects on either side of one slanted edge: 50% paints show any pixel
// covered twice (darker) or not at all (untouched).
TEST_F(RasterizerTest, SharedEdgeLeavesNoGapAndNoOverlap) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(kUntouched);
        Begin(antiAlias);
        Paint* white = Solid(255, 255, 255);
        AddBox(0, 0, kWidth, kHeight, white);
        Paint* left = Solid(0, 0, 0, 128);
        Paint* right = Solid(0, 0, 0, 128);
        Edge* a = nullptr;
        Edge* b = nullptr;
        Polygon(a, {{2, 2}, {10, 2}, {27, 40}, {2, 40}}, left);
        Polygon(b, {{10, 2}, {44, 2}, {44, 40}, {27, 40}}, right);
        AddObjectEdges(r, a, left, nullptr);
        AddObjectEdges(r, b, right, nullptr);
        Rasterize(r);
        const uint32_t grey = OverChannel(0, 128, 255);
        const uint32_t half = Argb(255, grey, grey, grey);
        int32_t leftPixels = 0;
        for (int32_t y = 2; y < 40; y++) {
            for (int32_t x = 2; x < 44; x++) {
                ASSERT_EQ(At(x, y), half) << x << "," << y;
            }
        }
        // Without anti-aliasing each row splits where the edge's x rounds to.
        if (!antiAlias) {
            Fill(kUntouched);
            Begin(false);
            Paint* p = Solid(255, 0, 0);
            Paint* q = Solid(0, 0, 255);
            Edge* c = nullptr;
            Edge* d = nullptr;
            Polygon(c, {{2, 2}, {10, 2}, {27, 40}, {2, 40}}, p);
            Polygon(d, {{10, 2}, {44, 2}, {44, 40}, {27, 40}}, q);
            AddObjectEdges(r, c, p, nullptr);
            AddObjectEdges(r, d, q, nullptr);
            Rasterize(r);
            const int32_t slope = (17 << 16) / 38;  // 16.16, truncated
            for (int32_t y = 2; y < 40; y++) {
                const int32_t split = ((10 << 16) + (y - 2) * slope + 0x8000) >> 16;
                for (int32_t x = 2; x < 44; x++) {
                    if (At(x, y) == kRed) leftPixels++;
                    ASSERT_EQ(At(x, y), x < split ? kRed : kBlue) << x << "," << y;
                }
            }
            EXPECT_GT(leftPixels, 0);
        }
    }
}

// Outer box 10..30, inner box 16..24, inside it.
TEST_F(RasterizerTest, FillRulesDecideOverlaps) {
    struct Case {
        EdgeRule rule;
        bool innerReversed;
        bool innerFilled;
    };
    const Case cases[] = {
        {NonZero, false, true},   // winding 2 stays filled
        {NonZero, true, false},   // winding 0: a hole
        {EvenOdd, false, false},  // even crossings: a hole
    };
    for (bool antiAlias : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << antiAlias << " " << c.rule << c.innerReversed);
            Fill(kUntouched);
            Begin(antiAlias);
            Paint* p = Solid(255, 0, 0);
            Edge* list = nullptr;
            Box(list, 10, 10, 30, 30, p, c.rule);
            if (c.innerReversed) {
                Polygon(list, {{16, 16}, {16, 24}, {24, 24}, {24, 16}}, p, c.rule);
            } else {
                Box(list, 16, 16, 24, 24, p, c.rule);
            }
            AddObjectEdges(r, list, p, nullptr);
            Rasterize(r);
            for (int32_t y = 8; y < 32; y++) {
                for (int32_t x = 8; x < 32; x++) {
                    const bool outer = x >= 10 && x < 30 && y >= 10 && y < 30;
                    const bool inner = x >= 16 && x < 24 && y >= 16 && y < 24;
                    const bool filled = outer && (!inner || c.innerFilled);
                    ASSERT_EQ(At(x, y), filled ? kRed : kUntouched) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(RasterizerTest, TwoSidedEdgesChangeBothPaints) {
    Begin(false);
    Paint* p = Solid(255, 0, 0);
    Paint* q = Solid(0, 0, 255);
    p->next = q;
    Edge* list = nullptr;
    // p on 10..20, q on 20..30 (one two-sided edge between them); rows 0..9.
    Line(list, {10, 0}, {10, 10}, p);
    Line(list, {20, 0}, {20, 10}, p, TwoSided, q);
    Line(list, {30, 0}, {30, 10}, q);
    // Rows 10..19: the same paint on both sides of x = 20 toggles twice.
    Line(list, {10, 10}, {10, 20}, p);
    Line(list, {20, 10}, {20, 20}, p, TwoSided, p);
    Line(list, {30, 10}, {30, 20}, p);
    AddObjectEdges(r, list, p, nullptr);
    Rasterize(r);
    for (int32_t x = 8; x < 32; x++) {
        SCOPED_TRACE(x);
        const bool in = x >= 10 && x < 30;
        EXPECT_EQ(At(x, 5), !in ? kUntouched : x < 20 ? kRed : kBlue);
        EXPECT_EQ(At(x, 15), in ? kRed : kUntouched);
    }
}

// A black box whose left edge lies on the middle of pixel 10: that pixel
// takes 8 of 16 samples, over white or over what the frame buffer holds.
TEST_F(RasterizerTest, PartlyCoveredPixelsGoOverTheBackground) {
    for (bool composite : {false, true}) {
        SCOPED_TRACE(composite);
        Fill(kBlue);
        Begin(true);
        r.target.compositeOverFrameBuffer = composite;
        Paint* p = Solid(0, 0, 0);
        Edge* list = nullptr;
        Line(list, {42, 8}, {42, 40}, p);
        Line(list, {120, 8}, {120, 40}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        const uint32_t alpha = 8 * 255 >> 4;  // 127
        const uint32_t edge =
            composite ? Argb(OverChannel(alpha, alpha, 255), 0, 0, OverChannel(0, alpha, 255))
                      : Argb(alpha, OverChannel(0, alpha, 255), OverChannel(0, alpha, 255),
                             OverChannel(0, alpha, 255));
        EXPECT_EQ(At(10, 5), edge);
        EXPECT_EQ(At(11, 5), Argb(255, 0, 0, 0));
        EXPECT_EQ(At(29, 5), Argb(255, 0, 0, 0));
        EXPECT_EQ(At(9, 5), kBlue);
        EXPECT_EQ(At(30, 5), kBlue);
        EXPECT_EQ(At(10, 1), kBlue);  // rows without coverage are not written
    }
}

// Half-pixel and quarter-pixel edges under anti-aliasing give about that
// much coverage, whatever the direction of the edge.
TEST_F(RasterizerTest, AntiAliasedCoverageFollowsTheArea) {
    struct Case {
        Pt a, b;  // left edge, quarter pixels; the right edge is at pixel 40
        int32_t row;
        int32_t pixel;
        int32_t samples;
    };
    const Case cases[] = {
        {{42, 0}, {42, 160}, 10, 10, 8},   // vertical, half a pixel
        {{41, 0}, {41, 160}, 10, 10, 12},  // three quarters
        {{43, 0}, {43, 160}, 10, 10, 4},   // one quarter
        // 45 degrees through pixel (20, 20): half of its samples.
        // Rows are sampled at their tops: 4 + 3 + 2 + 1 samples.
        {{0, 0}, {160, 160}, 20, 20, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixel * 100 + c.samples);
        Fill(kUntouched);
        Begin(true);
        Paint* p = Solid(0, 0, 0);
        Edge* list = nullptr;
        Line(list, c.a, c.b, p);
        Line(list, {160, 0}, {160, 160}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        EXPECT_EQ(A(At(c.pixel, c.row)), static_cast<uint32_t>(c.samples * 255 >> 4));
    }
}

TEST_F(RasterizerTest, TransparentPaintsComposeOverWhatLiesBelow) {
    struct Layer {
        uint32_t red, green, blue, alpha;  // premultiplied
    };
    const std::vector<std::vector<Layer>> stacks = {
        {{200, 100, 50, 255}, {100, 0, 50, 128}},
        {{200, 100, 50, 255}, {100, 0, 50, 128}, {0, 60, 0, 64}},
        {{100, 0, 50, 128}},  // nothing below: over white
    };
    for (bool antiAlias : {false, true}) {
        for (const auto& stack : stacks) {
            SCOPED_TRACE(testing::Message() << antiAlias << " " << stack.size());
            Fill(kUntouched);
            Begin(antiAlias);
            uint32_t red = 255, green = 255, blue = 255, alpha = 0;
            for (const Layer& l : stack) {
                AddBox(4, 4, 20, 20, Solid(l.red, l.green, l.blue, l.alpha));
                red = OverChannel(l.red, l.alpha, red);
                green = OverChannel(l.green, l.alpha, green);
                blue = OverChannel(l.blue, l.alpha, blue);
                alpha = OverChannel(l.alpha, l.alpha, alpha);
            }
            Rasterize(r);
            EXPECT_EQ(At(4, 4), Argb(alpha, red, green, blue));
            EXPECT_EQ(At(12, 12), Argb(alpha, red, green, blue));
            EXPECT_EQ(At(3, 4), kUntouched);
        }
    }
    // The documented case: per channel top + bottom * (256 - top alpha) >> 8.
    EXPECT_EQ(OverChannel(100, 128, 200), 100u + (200u * 128 >> 8));
}

// Under anti-aliasing a transparent paint with nothing below keeps its alpha
// in every path: interiors whose quarter rows hold different paints, and
// pixels cut by an edge.
TEST_F(RasterizerTest, TransparentPaintsAloneKeepTheirAlpha) {
    Begin(true);
    Paint* p = Solid(0, 0, 0, 128);
    Paint* q = Solid(0, 0, 0, 128);
    Edge* upper = nullptr;
    Edge* lower = nullptr;
    aa = false;  // device units: x from 4.5 to 30 pixels
    Box(upper, 18, 40, 120, 42, p);
    Box(lower, 18, 42, 120, 44, q);
    AddObjectEdges(r, upper, p, nullptr);
    AddObjectEdges(r, lower, q, nullptr);
    Rasterize(r);
    // Four quarter rows of equal colours: the paint over white.
    const uint32_t full = OverChannel(0, 128, 255);
    EXPECT_EQ(At(20, 10), Argb(128, full, full, full));
    // Half of the pixel: 8 samples of alpha 128.
    const uint32_t alpha = 8 * 128 >> 4;
    const uint32_t half = OverChannel(0, alpha, 255);
    EXPECT_EQ(At(4, 10), Argb(alpha, half, half, half));
    EXPECT_EQ(At(3, 10), kUntouched);
}

TEST_F(RasterizerTest, LaterObjectsDrawOnTop) {
    for (bool antiAlias : {false, true}) {
        Fill(kUntouched);
        Begin(antiAlias);
        AddBox(4, 4, 20, 20, Solid(255, 0, 0));
        AddBox(10, 10, 30, 30, Solid(0, 0, 255));
        Rasterize(r);
        EXPECT_EQ(At(5, 5), kRed);
        EXPECT_EQ(At(15, 15), kBlue);
        EXPECT_EQ(At(25, 25), kBlue);
    }
}

// A mask 10..20 x 10..20 clips a red box 4..30 x 4..30; the mask draws
// nothing of its own; an unclipped box drawn later is not affected.
TEST_F(RasterizerTest, ClipMasksLimitTheirSiblings) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(kUntouched);
        Begin(antiAlias);
        Paint* mask = Mask();
        AddBox(4, 4, 30, 30, Solid(255, 0, 0), mask);
        AddBox(12, 2, 16, 8, Solid(0, 0, 255), mask);  // wholly outside the mask
        AddBox(10, 10, 20, 20, mask, kClipChainEnd);
        AddBox(24, 24, 40, 40, Solid(0, 0, 255));
        Rasterize(r);
        for (int32_t y = 0; y < 40; y++) {
            for (int32_t x = 0; x < 40; x++) {
                const bool inMask = x >= 10 && x < 20 && y >= 10 && y < 20;
                const bool later = x >= 24 && y >= 24;
                ASSERT_EQ(At(x, y), later ? kBlue : inMask ? kRed : kUntouched) << x << "," << y;
            }
        }
    }
}

// Nested clipping: the inner mask is itself clipped by the outer one, and a
// sibling clipped by the inner mask shows only where both are inside.
TEST_F(RasterizerTest, NestedClipChainsNeedEveryMask) {
    Begin(false);
    Paint* outer = Mask();
    Paint* inner = Mask();
    AddBox(0, 0, 40, 40, Solid(255, 0, 0), inner);
    AddBox(16, 0, 40, 40, inner, outer);  // the inner mask, clipped by the outer
    AddBox(0, 0, 24, 40, outer, kClipChainEnd);
    Rasterize(r);
    EXPECT_EQ(At(10, 5), kUntouched);
    EXPECT_EQ(At(20, 5), kRed);
    EXPECT_EQ(At(30, 5), kUntouched);
}

// The quadratic x = 20 - y + y^2 / 40 (y = 0..40) against x = 40 encloses
// 1066.7 pixels; sampling rows at their top gives 1066.5.
TEST_F(RasterizerTest, CurvesFillTheirArea) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(0);
        Begin(antiAlias);
        Paint* p = Solid(255, 255, 255);
        Edge* list = nullptr;
        Curve(list, {Dev(20), Dev(0)}, {Dev(0), Dev(20)}, {Dev(20), Dev(40)}, p);
        Line(list, {Dev(40), Dev(0)}, {Dev(40), Dev(40)}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        int64_t coverage = 0;  // in 1/255 pixel
        for (uint32_t v : pixels)
            coverage += A(v);
        const double area = static_cast<double>(coverage) / 255;
        EXPECT_NEAR(area, antiAlias ? 1066.7 : 1066.5, antiAlias ? 2.0 : 3.0);
        // The curve ends where it should: on its last row it is back near x = 20.
        int32_t first = 0;
        while (first < kWidth && A(At(first, 39)) < 128)
            first++;
        EXPECT_NEAR(first, 19, 1);
    }
}

// A lens of two mirrored curves gives mirrored pixels.
TEST_F(RasterizerTest, SymmetricShapesGiveSymmetricPixels) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(0);
        Begin(antiAlias);
        Paint* p = Solid(255, 255, 255);
        Edge* list = nullptr;
        // Height 39 keeps the exact crossings off the half pixels.
        Curve(list, {Dev(20), Dev(1)}, {Dev(4), Dev(20) + (aa ? 2 : 0)}, {Dev(20), Dev(40)}, p);
        Curve(list, {Dev(20), Dev(1)}, {Dev(36), Dev(20) + (aa ? 2 : 0)}, {Dev(20), Dev(40)}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        int32_t covered = 0;
        for (int32_t y = 0; y < kHeight; y++) {
            for (int32_t x = 0; x < 20; x++) {
                const uint32_t left = A(At(x, y));
                const uint32_t right = A(At(39 - x, y));
                if (left) covered++;
                // Rounding of the forward differences may move one sample.
                ASSERT_LE(std::abs(static_cast<int32_t>(left) - static_cast<int32_t>(right)),
                          antiAlias ? 16 : 0)
                    << x << "," << y;
            }
        }
        EXPECT_GT(covered, 100);
    }
}

TEST_F(RasterizerTest, NothingIsWrittenOutsideTheUpdateRectangle) {
    const Rect update = {5, 25, 8, 30};
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(kUntouched);
        Begin(antiAlias, update);
        AddBox(0, 0, kWidth, kHeight, Solid(255, 0, 0));
        // A shape crossing the rectangle's border with a partial pixel.
        Paint* p = Solid(0, 0, 255, 255);
        Edge* list = nullptr;
        Polygon(list, {{2, 2}, {40, 20}, {2, 40}}, p);
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        for (int32_t y = 0; y < kHeight; y++) {
            for (int32_t x = 0; x < kWidth; x++) {
                const bool inside = x >= 5 && x < 25 && y >= 8 && y < 30;
                if (inside) {
                    ASSERT_NE(At(x, y), kUntouched) << x << "," << y;
                } else {
                    ASSERT_EQ(At(x, y), kUntouched) << x << "," << y;
                }
            }
        }
    }
}

TEST_F(RasterizerTest, FlushPendingComposesLaterObjectsOverTheFrameBuffer) {
    Fill(kUntouched);
    Begin(false, {0, 20, 0, 20});
    AddBox(0, 0, 20, 20, Solid(255, 0, 0));
    FlushPending(r);
    EXPECT_EQ(At(10, 10), kRed);
    EXPECT_TRUE(r.target.compositeOverFrameBuffer);
    // What the window system would draw now shows under later objects.
    pixels[10 * kWidth + 10] = kBlue;
    AddBox(0, 0, 30, 30, Solid(0, 0, 0, 128));
    Rasterize(r);
    const uint32_t k = OverChannel(0, 128, 255);
    EXPECT_EQ(At(9, 10), Argb(255, k, 0, 0));
    EXPECT_EQ(At(10, 10), Argb(255, 0, 0, k));
    EXPECT_EQ(At(25, 10), kUntouched);  // still clipped to the same rectangle
}

TEST_F(RasterizerTest, RendersNothingWithoutFrameBufferOrBuckets) {
    BeginRender(r, nullptr, {0, 10, 0, 10}, false);
    Edge* list = nullptr;
    Paint p{};
    p.kind = PaintSolid;
    Box(list, 0, 0, 10, 10, &p);
    AddObjectEdges(r, list, &p, nullptr);
    Rasterize(r);
    // The bucket array cannot be allocated: the render draws nothing.
    MemFailAt(1);
    Begin(false);
    MemFailAt(0);
    AddBox(0, 0, 10, 10, Solid(255, 0, 0));
    Rasterize(r);
    for (uint32_t v : pixels)
        ASSERT_EQ(v, kUntouched);
    // The next render grows the array and draws.
    Begin(false);
    AddBox(0, 0, 10, 10, Solid(255, 0, 0));
    Rasterize(r);
    EXPECT_EQ(At(5, 5), kRed);
}

// An edge list handed over twice links its bucket into a cycle: the walk
// must still end, touch nothing outside the box, and leave the rasterizer
// drawing the same list, handed over once, exactly in the next render.
TEST_F(RasterizerTest, EdgesAddedTwiceStillTerminate) {
    auto outsideUntouched = [&] {
        for (int32_t y = 0; y < kHeight; y++) {
            for (int32_t x = 0; x < kWidth; x++) {
                const bool inBox = x >= 4 && x < 10 && y >= 4 && y < 10;
                if (!inBox && At(x, y) != kUntouched) return false;
            }
        }
        return true;
    };
    Begin(false);
    Paint* p = Solid(255, 0, 0);
    Edge* list = nullptr;
    Box(list, 4, 4, 10, 10, p);
    AddObjectEdges(r, list, p, nullptr);
    AddObjectEdges(r, list, p, nullptr);
    Rasterize(r);
    EXPECT_TRUE(outsideUntouched());
    Fill(kUntouched);
    Begin(false);
    AddObjectEdges(r, list, p, nullptr);
    Rasterize(r);
    EXPECT_TRUE(outsideUntouched());
    for (int32_t y = 4; y < 10; y++) {
        for (int32_t x = 4; x < 10; x++) {
            ASSERT_EQ(At(x, y), kRed) << x << "," << y;
        }
    }
}

// Edges no shape builder would make: full-range widths, a control point far
// outside the ends, no direction, an unknown rule, a flat piece.
TEST_F(RasterizerTest, ExtremeEdgesStayInsideTheClip) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(kUntouched);
        Begin(antiAlias, {4, 40, 4, 40});
        Paint* p = Solid(255, 0, 0);
        Paint* q = Solid(0, 0, 255, 100);
        Edge* list = nullptr;
        Line(list, {-32768, 0}, {32767, 1}, p);
        Line(list, {32767, 2}, {-32768, 3}, p, NonZero);
        Curve(list, {-32000, 10}, {32767, -32768}, {-32000, 12}, p);
        Curve(list, {0, 0}, {32767, 32767}, {100, 30000}, q, TwoSided);
        Edge* odd = NewEdge(list, {10, 20}, {10, 25}, {10, 30}, true, p, NonZero, nullptr);
        odd->direction = 0;
        Edge* unknown = NewEdge(list, {20, 5}, {20, 9}, {20, 60}, true, q, EvenOdd, nullptr);
        unknown->rule = 7;
        Edge* flat = NewEdge(list, {0, 9}, {10, 9}, {20, 9}, true, p, EvenOdd, nullptr);
        flat->y0 = 12;  // upside down
        p->next = q;
        AddObjectEdges(r, list, p, nullptr);
        Rasterize(r);
        for (int32_t y = 0; y < kHeight; y++) {
            for (int32_t x = 0; x < kWidth; x++) {
                if (x < 4 || x >= 40 || y < 4 || y >= 40) {
                    ASSERT_EQ(At(x, y), kUntouched) << x << "," << y;
                }
            }
        }
    }
    PlacedObject object{};
    object.edges = edges.empty() ? nullptr : &edges.back();
    object.bounds = {INT32_MIN + 1, INT32_MAX, INT32_MIN + 1, INT32_MAX};
    for (Point pt : {Point{INT32_MAX, 11}, Point{INT32_MIN + 1, 11}, Point{0, 2}}) {
        PointInObject(r, object, kIdentityMatrix, pt);
    }
}

TEST_F(RasterizerTest, SoundHookRunsEvery32DeviceRows) {
    int32_t calls = 0;
    r.soundHook = [](void* context) { ++*static_cast<int32_t*>(context); };
    r.soundContext = &calls;
    Begin(false, {0, 10, 0, 40});  // rows 0..39: 0 and 32
    Rasterize(r);
    EXPECT_EQ(calls, 2);
    calls = 0;
    Begin(true, {0, 10, 0, 40});  // device rows 0..159
    Rasterize(r);
    EXPECT_EQ(calls, 5);
}

// Rows beyond 12 paints per quarter row, or a deep stack without
// anti-aliasing, keep the topmost and the bottom paints.
TEST_F(RasterizerTest, DeepStacksKeepTopAndBottom) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        Fill(kUntouched);
        Begin(antiAlias);
        AddBox(0, 0, 20, 20, Solid(0, 0, 255));
        for (int32_t i = 0; i < 20; i++)
            AddBox(0, 0, 20, 20, Solid(0, 0, 0, 0));
        AddBox(0, 0, 20, 20, Solid(100, 0, 0, 128));
        Rasterize(r);
        EXPECT_EQ(At(10, 10), Argb(255, 100, 0, OverChannel(0, 128, 255)));
    }
}

// Gradients under anti-aliasing: rows and columns cut by an edge take the
// gradient's colour at each pixel, weighted by the samples covered.
TEST_F(RasterizerTest, AntiAliasedGradientEdgesUseThePointColour) {
    Fill(kUntouched);
    Begin(true);
    Paint& g = paints.emplace_back();
    g = Paint{};
    g.kind = PaintGradient;
    g.fillType = 0x10;
    g.matrix = Matrix{80, 0, 0, 80, 20, 0};  // the gradient square onto x = 0..40
    g.stopCount = 2;
    g.stopRatios[0] = 0;
    g.stopColors[0] = 0xFF000000;
    g.stopRatios[1] = 255;
    g.stopColors[1] = 0xFFFFFFFF;
    g.orderKey = 1;
    FinishPaint(r.target, g, MatrixScale(4 * kFixedOne, 4 * kFixedOne));
    ASSERT_NE(g.ramp, nullptr);
    Edge* list = nullptr;
    // Left edge at x = 4.5, top at y = 10.5 (quarter pixels 18 and 42).
    aa = false;  // so that Polygon takes these as device units
    Polygon(list, {{18, 42}, {144, 42}, {144, 120}, {18, 120}}, &g);
    AddObjectEdges(r, list, &g, nullptr);
    Rasterize(r);
    auto point = [&](int32_t x, int32_t row) {
        SelectRow(r.target, row);
        WorkPixel c = 0;
        g.colorStamp = kNoColorStamp;
        g.point(r.target, g, x, c);
        return c;
    };
    auto argb = [](WorkPixel c) { return Argb(AlphaOf(c), RedOf(c), GreenOf(c), BlueOf(c)); };
    constexpr WorkPixel kWhite = MakeWorkPixel(255, 255, 255, 0);
    // Top row: 2 of 4 quarter rows, whole pixels.
    for (int32_t x : {8, 20, 30}) {
        EXPECT_EQ(At(x, 10), argb(Over(((point(x, 10) * 2) >> 2) & kLaneMask, kWhite))) << x;
    }
    // Left column: 2 of 4 quarters in x on full rows; the corner has 4 samples.
    EXPECT_EQ(At(4, 20), argb(Over(((point(4, 20) * 8) >> 4) & kLaneMask, kWhite)));
    EXPECT_EQ(At(4, 10), argb(Over(((point(4, 10) * 4) >> 4) & kLaneMask, kWhite)));
    // Whole pixels inside vary along the gradient.
    EXPECT_LT(R(At(8, 20)), R(At(30, 20)));
    EXPECT_EQ(A(At(8, 20)), 255u);
}

// A wide curve that runs flat from its start must still reach its end
// point, so that it meets the next edge without a jog: the first difference
// carries the second-order term (without it the curve falls short by A/n,
// A = x0 + x1 - 2 cx, n = 2 (y1 - y0) steps, several pixels on such curves).
// On the curve's last row the fill right of it starts where the curve
// crosses that row's top, within a pixel; under anti-aliasing each of the
// row's quarter rows within a quarter pixel, counted as the row's samples.
// The straight edge that continues the curve downwards starts at its end.
TEST_F(RasterizerTest, FlatWideCurvesReachTheirEndPoints) {
    struct Case {
        Pt a, c, b;  // pixels
    } cases[] = {
        {{0, 0}, {40, 0}, {40, 4}},     // 40 pixels across 4 rows
        {{2, 10}, {46, 10}, {46, 13}},  // 44 across 3
        {{45, 20}, {5, 20}, {5, 26}},   // right to left
        {{1, 30}, {40, 30}, {44, 33}},  // ending at a slant
    };
    // x on the curve where y = yy (the curve is monotonic in y), s device
    // units per pixel.
    const auto crossing = [](const Case& c, double s, double yy) {
        const auto at = [](double p0, double p1, double p2, double t) {
            return (1 - t) * (1 - t) * p0 + 2 * t * (1 - t) * p1 + t * t * p2;
        };
        double lo = 0, hi = 1;
        for (int i = 0; i < 60; i++) {
            const double mid = (lo + hi) / 2;
            (s * at(c.a.y, c.c.y, c.b.y, mid) < yy ? lo : hi) = mid;
        }
        return s * at(c.a.x, c.c.x, c.b.x, (lo + hi) / 2);
    };
    for (bool antiAlias : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "aa " << antiAlias << " curve from " << c.a.x
                                              << "," << c.a.y << " to " << c.b.x << "," << c.b.y);
            Fill(0);
            Begin(antiAlias);
            Paint* p = Solid(255, 255, 255);
            Edge* list = nullptr;
            Curve(list, {Dev(c.a.x), Dev(c.a.y)}, {Dev(c.c.x), Dev(c.c.y)},
                  {Dev(c.b.x), Dev(c.b.y)}, p);
            Line(list, {Dev(c.b.x), Dev(c.b.y)}, {Dev(c.b.x), Dev(c.b.y + 4)}, p);
            Line(list, {Dev(47), Dev(c.a.y)}, {Dev(47), Dev(c.b.y + 4)}, p);
            AddObjectEdges(r, list, p, nullptr);
            Rasterize(r);
            const int32_t last = c.b.y - 1;
            if (antiAlias) {
                int32_t samples = 0, want = 0;
                for (int32_t x = 0; x < kWidth; x++)
                    samples += static_cast<int32_t>((A(At(x, last)) + 8) / 16);
                for (int32_t q = 0; q < 4; q++) {
                    const double x = crossing(c, 4, 4 * last + q);
                    want += 4 * 47 - static_cast<int32_t>(std::floor(x + 0.5));
                }
                EXPECT_NEAR(samples, want, 4);
            } else {
                int32_t first = 0;
                while (first < kWidth && A(At(first, last)) == 0)
                    first++;
                const double x = crossing(c, 1, last);
                EXPECT_NEAR(first, std::floor(x + 0.5), 1) << "x " << x;
            }
            // Below the curve the straight edge takes over at its end point.
            for (int32_t row = c.b.y; row < c.b.y + 4; row++) {
                EXPECT_EQ(A(At(c.b.x - 1, row)), 0u) << row;
                EXPECT_EQ(A(At(c.b.x, row)), 255u) << row;
            }
        }
    }
}

// A palette frame buffer (formats 0 to 3) with its colour table, for the
// rasterizer's palette paths.
class PaletteRasterizerTest : public testing::Test {
  protected:
    static constexpr int32_t kWidth = 20;
    static constexpr int32_t kHeight = 12;

    void TearDown() override {
        RasterizerDelete(&r);
        if (table) ReleaseColorTable(table);
    }

    void Use(uint8_t format, std::vector<uint32_t> entries, uint8_t fillIndex) {
        if (table) ReleaseColorTable(table);
        table = ShareColorTable(entries.data(), static_cast<uint32_t>(entries.size()));
        ASSERT_NE(table, nullptr);
        fb = MakeFrame(format, bits);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                Set(fb, x, y, fillIndex);
    }
    FrameBuffer MakeFrame(uint8_t format, std::vector<uint8_t>& store) const {
        FrameBuffer f{};
        f.format = static_cast<PixelFormat>(format);
        f.bitsPerPixel = kBitsPerPixel[format];
        f.width = kWidth;
        f.height = kHeight;
        f.stride = FrameStride(kWidth, f.bitsPerPixel);
        f.colorTable = table;
        f.notOwned = true;
        store.assign(static_cast<size_t>(f.stride) * kHeight, 0);
        f.bits = store.data();
        return f;
    }
    static uint32_t Get(const FrameBuffer& f, int32_t x, int32_t y) {
        const uint8_t* row = f.bits + static_cast<size_t>(y) * f.stride;
        const int32_t b = f.bitsPerPixel;
        const int32_t bit = x * b;
        return row[bit >> 3] >> (8 - b - (bit & 7)) & ((1 << b) - 1);
    }
    static void Set(FrameBuffer& f, int32_t x, int32_t y, uint32_t v) {
        uint8_t* row = f.bits + static_cast<size_t>(y) * f.stride;
        const int32_t b = f.bitsPerPixel;
        const int32_t bit = x * b;
        const int32_t shift = 8 - b - (bit & 7);
        const uint32_t mask = ((1u << b) - 1) << shift;
        row[bit >> 3] = static_cast<uint8_t>((row[bit >> 3] & ~mask) | (v << shift & mask));
    }

    // A box in device units, one solid paint (premultiplied channels).
    void DrawBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, ChannelColor color, bool antiAlias,
                 uint8_t mapping) {
        r.target.mappingMethod = mapping;
        BeginRender(r, &fb, {0, kWidth, 0, kHeight}, antiAlias);
        paint = Paint{};
        paint.kind = PaintSolid;
        paint.color = color;
        paint.transparent = color.alpha < 255;
        paint.orderKey = 1;
        FinishPaint(r.target, paint, kIdentityMatrix);
        Edge* list = nullptr;
        for (int32_t x : {x0, x1}) {
            Edge& e = edges.emplace_back();
            e = Edge{};
            e.x0 = e.cx = e.x1 = static_cast<int16_t>(x);
            e.y0 = static_cast<int16_t>(y0);
            e.y1 = static_cast<int16_t>(y1);
            e.cy = static_cast<int16_t>((y0 + y1) / 2);
            e.straight = 1;
            e.rule = EvenOdd;
            e.direction = 1;
            e.paint0 = &paint;
            e.next = list;
            list = &e;
        }
        AddObjectEdges(r, list, &paint, nullptr);
        Rasterize(r);
        ReleasePaint(&r.target, paint);
    }

    Rasterizer& r = *RasterizerNew();
    ColorTable* table = nullptr;
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    Paint paint{};
    std::deque<Edge> edges;
};

// A solid on a 1-bit buffer is a 4 x 4 tile of black and white, from the
// pattern mask of its grey level (R + G + B + 3) / 48; bit 15 - 4 r - c
// picks black (set) or white for tile row r, column c. Under anti-aliasing
// the interior of a shape is drawn as whole-pixel spans, and the tile row is
// that of the pixel row (row modulo 4), not of the quarter row that
// resolves it, so the tile is the same with and without anti-aliasing.
TEST_F(PaletteRasterizerTest, SolidPatternRowFollowsThePixelRow) {
    constexpr uint16_t kMasks[17] = {0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F,
                                     0x5B5E, 0x5A5E, 0x5A5A, 0x1A5A, 0x1A4A, 0x0A4A,
                                     0x0A0A, 0x020A, 0x0208, 0x0008, 0x0000};
    for (const uint16_t grey : {uint16_t{64}, uint16_t{128}, uint16_t{200}}) {
        for (const bool antiAlias : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "grey " << grey << " aa " << antiAlias);
            Use(0, {0x000000, 0xFFFFFF}, 1);
            const int32_t s = antiAlias ? 4 : 1;
            DrawBox(1 * s, 1 * s, 17 * s, 11 * s, {grey, grey, grey, 255}, antiAlias, 1);
            const uint16_t mask = kMasks[(3 * grey + 3) / 48];
            for (int32_t y = 0; y < kHeight; y++) {
                for (int32_t x = 0; x < kWidth; x++) {
                    uint32_t want = 1;  // untouched white
                    if (x >= 1 && x < 17 && y >= 1 && y < 11) {
                        const bool black = mask >> (15 - 4 * (y % 4) - x % 4) & 1;
                        want = black ? table->cube[0] : table->cube[kCubeCells - 1];
                    }
                    ASSERT_EQ(Get(fb, x, y), want) << x << "," << y;
                }
            }
        }
    }
}

// Error diffusion carries each pixel's error right and down in the order the
// row is written. A transparent solid under anti-aliasing goes through
// working pixels everywhere: a pixel covered by k of 16 samples is k/16 of
// the colour over the background (the stored entry, alpha 0), whole pixels
// the colour over it; partly covered pixels at both ends of a run and rows
// partly covered from above and below are written in x order with the rest,
// so the result is that of writing each row's pixels in one run.
TEST_F(PaletteRasterizerTest, ErrorDiffusionRunsAcrossPartlyCoveredPixels) {
    const std::vector<uint32_t> entries = {0xFFFFFF, 0x000000, 0x808080, 0x404040,
                                           0xC0C0C0, 0xC04020, 0x20A040, 0x6080E0};
    const ChannelColor color = {40, 70, 110, 128};  // premultiplied blue, green, red, alpha
    struct Case {
        uint8_t format;
        int32_t x0, y0, x1, y1;  // quarter pixels
    } cases[] = {
        {3, 9, 6, 38, 22}, {3, 10, 4, 75, 44}, {3, 3, 1, 6, 47},
        {0, 9, 6, 38, 22}, {2, 11, 7, 61, 30}, {1, 1, 2, 79, 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << int{c.format} << " box " << c.x0 << ","
                                          << c.y0 << " " << c.x1 << "," << c.y1);
        std::vector<uint32_t> used = entries;
        if (c.format < 3) used.resize(size_t{1} << kBitsPerPixel[c.format]);
        Use(c.format, used, 0);
        DrawBox(c.x0, c.y0, c.x1, c.y1, color, true, 2);

        std::vector<uint8_t> store;
        FrameBuffer want = MakeFrame(c.format, store);
        RenderTarget t;
        t.mappingMethod = 2;
        AttachTarget(t, &want);
        const auto overlap = [](int32_t lo, int32_t hi, int32_t px) {
            return std::max(0, std::min(hi, 4 * px + 4) - std::max(lo, 4 * px));
        };
        const WorkPixel top = MakeWorkPixel(color.blue, color.green, color.red, color.alpha);
        const uint32_t white = used[0];
        const WorkPixel back =
            MakeWorkPixel(white & 0xFF, white >> 8 & 0xFF, white >> 16 & 0xFF, 0);
        for (int32_t y = 0; y < kHeight; y++) {
            SelectRow(t, y);
            std::vector<WorkPixel> row;
            int32_t first = -1;
            for (int32_t x = 0; x < kWidth; x++) {
                const uint32_t k =
                    static_cast<uint32_t>(overlap(c.x0, c.x1, x) * overlap(c.y0, c.y1, y));
                if (k == 0) continue;
                if (first < 0) first = x;
                row.push_back(Over(((top * k) >> 4) & kLaneMask, back));
            }
            if (first >= 0)
                t.rowWriter(t, first, first + static_cast<int32_t>(row.size()), row.data());
        }
        EndTargetRender(t);
        for (int32_t y = 0; y < kHeight; y++)
            for (int32_t x = 0; x < kWidth; x++)
                ASSERT_EQ(Get(fb, x, y), Get(want, x, y)) << x << "," << y;
    }
}

class RasterizerPointTest : public RasterizerTest {
  protected:
    bool Hit(int32_t x, int32_t y) { return PointInObject(r, object, kIdentityMatrix, {x, y}); }
    PlacedObject object{};
};

TEST_F(RasterizerPointTest, CountsCrossingsOfTheFills) {
    Paint p{};
    p.kind = PaintSolid;
    Edge* list = nullptr;
    Box(list, 10, 10, 30, 30, &p);
    Box(list, 16, 16, 24, 24, &p);  // a hole under the even-odd rule
    object.edges = list;
    object.paints = &p;
    object.bounds = {10, 30, 10, 30};
    struct Case {
        Pt point;
        bool inside;
    };
    const Case cases[] = {
        {{12, 12}, true}, {{28, 20}, true}, {{20, 20}, false}, {{5, 20}, false},
        {{20, 5}, false}, {{20, 29}, true}, {{20, 30}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hit(c.point.x, c.point.y), c.inside) << c.point.x << "," << c.point.y;
        EXPECT_EQ(p.inside, 0);
    }
}

TEST_F(RasterizerPointTest, FollowsCurvesAndWindings) {
    Paint p{};
    p.kind = PaintSolid;
    Edge* list = nullptr;
    // The lens between x = 20 -+ 16 t (1 - t) * 2, y = 0..64.
    Curve(list, {20, 0}, {4, 32}, {20, 64}, &p, NonZero);
    Curve(list, {20, 64}, {36, 32}, {20, 0}, &p, NonZero);
    object.edges = list;
    object.paints = &p;
    object.bounds = {0, 40, 0, 64};
    // At y = 32 the lens spans 12..28.
    EXPECT_TRUE(Hit(20, 32));
    EXPECT_TRUE(Hit(14, 32));
    EXPECT_TRUE(Hit(26, 32));
    EXPECT_FALSE(Hit(9, 32));
    EXPECT_FALSE(Hit(31, 32));
    // Near the tips the lens is narrow: y = 4 spans about 18..22.
    EXPECT_TRUE(Hit(20, 4));
    EXPECT_FALSE(Hit(15, 4));
    EXPECT_FALSE(Hit(25, 4));
    // Outside the device bounds the answer is no, whatever the edges say.
    object.bounds = {0, 16, 0, 64};
    EXPECT_FALSE(Hit(20, 32));
}

}  // namespace
}  // namespace vorla
