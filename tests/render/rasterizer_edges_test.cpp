// The edge side of the fast scan against the plain one, byte for byte:
// curves whose steps skip rows or crowd into one (nearly horizontal), huge
// edges reaching far outside the frame (wide runs and overshoots for the
// aliased interpolation's division), tiny ones, edges that swap order
// inside a pixel row, under every crossing rule, anti-aliased and aliased.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "render/frame_buffer.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/render_paths.h"
#include "scan_scene.h"

namespace vorla {
namespace {

constexpr int32_t kW = 61;
constexpr int32_t kH = 47;

struct P {
    int32_t x;
    int32_t y;
};

struct Curve {
    P a, c, b;
    bool straight;
};

struct Shape {
    std::vector<Curve> edges;  // device units
    EdgeRule rule = EvenOdd;
    uint32_t color = 0;
    bool translucent = false;
};

struct Case {
    std::vector<Shape> shapes;
    bool antiAlias = true;
    uint8_t format = kFormatArgb32;
    bool base = true;
};

int16_t Clamp16(int32_t v) {
    return static_cast<int16_t>(v < -32767 ? -32767 : v > 32767 ? 32767 : v);
}

void AddCurve(std::deque<Edge>& store, Edge*& list, Curve c, Paint* p0, EdgeRule rule, Paint* p1) {
    if (c.a.y == c.b.y) return;
    const scan_scene::Pt a = {Clamp16(c.a.x), Clamp16(c.a.y)};
    const scan_scene::Pt b = {Clamp16(c.b.x), Clamp16(c.b.y)};
    scan_scene::Pt control = {Clamp16(c.c.x), Clamp16(c.c.y)};
    // A control point outside the ends' rows would make the curve leave
    // its edge's rows, which edge building never hands over.
    if (!c.straight)
        control.y = std::min(std::max(control.y, std::min(a.y, b.y)), std::max(a.y, b.y));
    scan_scene::PushEdge(store, list, a, control, b, c.straight, p0, rule, p1);
}

void SolidPaint(RenderTarget& t, Paint& p, uint32_t color, bool translucent, uint32_t key) {
    p = Paint{};
    p.orderKey = key;
    const uint32_t alpha = translucent ? 0x80 : 0xFF;
    const auto channel = [&](int shift) {
        return static_cast<uint16_t>(((color >> shift) & 0xFF) * alpha / 255);
    };
    p.kind = PaintSolid;
    p.color = ChannelColor{channel(0), channel(8), channel(16), static_cast<uint16_t>(alpha)};
    p.transparent = alpha < 255;
    FinishPaint(t, p, kIdentityMatrix);
}

// `failAt`: that allocation of the scan fails (0: none); `outOfMemory`
// (when given) receives the rasterizer's report, else none is expected.
std::vector<uint8_t> Draw(const Case& c, RenderPaths paths, uint64_t failAt = 0,
                          bool* outOfMemory = nullptr) {
    SetRenderPaths(paths);
    std::vector<uint8_t> bits;
    Rasterizer* r = RasterizerNew();
    if (!r) {
        SetRenderPaths(RenderPaths::Fast);
        return bits;
    }
    FrameBuffer fb{};
    fb.format = static_cast<PixelFormat>(c.format);
    fb.bitsPerPixel = kBitsPerPixel[c.format];
    fb.width = kW;
    fb.height = kH;
    fb.stride = FrameStride(kW, fb.bitsPerPixel);
    fb.notOwned = true;
    bits.assign(static_cast<size_t>(fb.stride) * kH, 0);
    for (size_t i = 0; i < bits.size(); i++)
        bits[i] = static_cast<uint8_t>(i * 29 + 5);
    fb.bits = bits.data();
    BeginRender(*r, &fb, Rect{0, kW, 0, kH}, c.antiAlias);
    std::deque<Paint> paints;
    std::deque<Edge> edges;
    uint32_t key = 1;
    if (c.base) {
        Paint& base = paints.emplace_back();
        SolidPaint(r->target, base, 0x204060, false, key++);
        AddBaseFill(*r, &base);
    }
    for (const Shape& s : c.shapes) {
        Paint& p = paints.emplace_back();
        SolidPaint(r->target, p, s.color, s.translucent, key++);
        Paint* p1 = nullptr;
        if (s.rule == TwoSided) {
            Paint& other = paints.emplace_back();
            SolidPaint(r->target, other, s.color ^ 0x55AA55, true, key++);
            p.next = &other;
            p1 = &other;
        }
        Edge* list = nullptr;
        for (const Curve& e : s.edges)
            AddCurve(edges, list, e, &p, s.rule, p1);
        AddObjectEdges(*r, list, &p, nullptr);
    }
    r->outOfMemory = false;
    if (failAt) MemFailAt(failAt);
    Rasterize(*r);
    MemFailAt(0);
    if (outOfMemory) {
        *outOfMemory = r->outOfMemory;
    } else {
        EXPECT_FALSE(r->outOfMemory);
    }
    for (Paint& p : paints)
        ReleasePaint(&r->target, p);
    RasterizerDelete(r);
    SetRenderPaths(RenderPaths::Fast);
    return bits;
}

// A closed outline through the points, each side a curve (control point
// `bulge` off the chord's middle) or straight.
Shape Outline(const std::vector<P>& points, int32_t bulgeX, int32_t bulgeY, bool curved,
              EdgeRule rule, uint32_t color) {
    Shape s;
    s.rule = rule;
    s.color = color;
    for (size_t i = 0; i < points.size(); i++) {
        const P a = points[i];
        const P b = points[(i + 1) % points.size()];
        const P mid = {(a.x + b.x) / 2 + bulgeX, (a.y + b.y) / 2 + bulgeY};
        s.edges.push_back({a, mid, b, !curved});
    }
    return s;
}

void ExpectSame(const Case& c, const char* what, uint32_t seed) {
    SCOPED_TRACE(::testing::Message() << what << " seed " << seed << " aa " << c.antiAlias
                                      << " format " << int{c.format});
    const std::vector<uint8_t> plain = Draw(c, RenderPaths::Plain);
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(Draw(c, RenderPaths::Fast), plain);
}

constexpr EdgeRule kRules[] = {EvenOdd, NonZero, TwoSided};
constexpr uint8_t kFormats[] = {kFormatArgb32, kFormatRgb565, kFormatBgr24};

// Each kind of case, random in its sizes, for both qualities and a few
// formats.
TEST(RasterizerEdgesTest, FastEdgesWriteThePlainBytes) {
    for (uint32_t seed = 1; seed <= 240; seed++) {
        std::mt19937 rng(seed);
        const auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        const bool aa = seed % 2 == 0;
        const int32_t k = aa ? 4 : 1;
        const int32_t w = kW * k;
        const int32_t h = kH * k;
        const EdgeRule rule = kRules[seed % 3];
        Case c;
        c.antiAlias = aa;
        c.format = kFormats[(seed / 2) % 3];
        c.base = seed % 5 != 0;
        const char* what = "";
        switch ((seed / 6) % 5) {
            case 0: {
                // Nearly horizontal curves: wide and flat, many steps in a
                // row, turning inside a pixel row.
                what = "flat curves";
                for (int32_t i = 0; i < 3; i++) {
                    const int32_t y = pick(0, h);
                    const int32_t t = pick(1, 3 * k);
                    c.shapes.push_back(Outline({{pick(-w, w / 2), y},
                                                {pick(w / 2, 2 * w), y + t},
                                                {pick(0, w), y + t + pick(1, 2 * k)}},
                                               pick(-3 * w, 3 * w), pick(-t, t), true, rule,
                                               0x30A0F0u * (i + 1)));
                }
                break;
            }
            case 1: {
                // Steep curves: few steps, some rows skipped between them.
                what = "steep curves";
                for (int32_t i = 0; i < 3; i++) {
                    const int32_t x = pick(0, w);
                    c.shapes.push_back(Outline({{x, pick(-h, h / 3)},
                                                {x + pick(1, 5 * k), pick(h / 2, 2 * h)},
                                                {x - pick(1, 9 * k), pick(h / 3, h)}},
                                               pick(-9 * k, 9 * k), pick(-h, h), true, rule,
                                               0xF0A030u * (i + 1)));
                }
                break;
            }
            case 2: {
                // Huge edges far outside the frame: wide runs per row and
                // large overshoots (the interpolation's division at its
                // limits), mixed with straight ones.
                what = "huge edges";
                for (int32_t i = 0; i < 2; i++) {
                    c.shapes.push_back(Outline({{pick(-32000, -1000), pick(-32000, 0)},
                                                {pick(1000, 32000), pick(0, h)},
                                                {pick(-500, w + 500), pick(h, 32000)}},
                                               pick(-30000, 30000), pick(-30000, 30000), i == 0,
                                               rule, 0x11CC77u * (i + 1)));
                    c.shapes.push_back(Outline({{pick(-32000, 32000), pick(-2000, h / 2)},
                                                {pick(-32000, 32000), pick(h / 2, h + 2000)},
                                                {pick(-32000, 32000), pick(0, h)}},
                                               pick(-32000, 32000), 0, true, rule, 0x7733CCu));
                }
                break;
            }
            case 3: {
                // Tiny edges: outlines a few device units across, starting
                // and ending inside pixel rows.
                what = "tiny edges";
                for (int32_t i = 0; i < 12; i++) {
                    const P o = {pick(0, w), pick(0, h)};
                    c.shapes.push_back(Outline({o,
                                                {o.x + pick(0, 3), o.y + pick(1, 3)},
                                                {o.x - pick(0, 3), o.y + pick(1, 5)}},
                                               pick(-2, 2), pick(-1, 1), i % 2 == 0, rule,
                                               0x9955EEu + i * 0x10203u));
                }
                break;
            }
            default: {
                // Fans of edges that swap order inside a pixel row: lines
                // and curves from a shared top crossing each other.
                what = "crossing edges";
                Shape s;
                s.rule = rule;
                s.color = 0xE0C040u;
                s.translucent = seed % 4 == 1;
                const int32_t y0 = pick(0, h / 2);
                const int32_t y1 = y0 + pick(1, 4 * k);
                for (int32_t i = 0; i < 6; i++) {
                    const P top = {pick(0, w), y0 + pick(0, k)};
                    const P bottom = {pick(0, w), y1 + pick(0, h / 2)};
                    const bool straight = pick(0, 1) == 0;
                    const P mid = {pick(-w, 2 * w), (top.y + bottom.y) / 2};
                    s.edges.push_back({top, mid, bottom, straight});
                    s.edges.push_back({bottom, mid, top, straight});
                    s.edges.push_back({top, {0, 0}, {pick(0, w), top.y + pick(0, 2)}, true});
                }
                c.shapes.push_back(s);
                break;
            }
        }
        ExpectSame(c, what, seed);
    }
}

// One bucket holding many edges (the sorted merge into the active list),
// with equal x among them and among the edges already active.
TEST(RasterizerEdgesTest, CrowdedActivationMatches) {
    for (uint32_t seed = 1; seed <= 20; seed++) {
        std::mt19937 rng(seed);
        const auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        Case c;
        c.antiAlias = seed % 4 != 0;
        const int32_t k = c.antiAlias ? 4 : 1;
        for (int32_t i = 0; i < 40; i++) {
            const int32_t top = pick(0, 2) * 4 * k;
            const int32_t x = pick(0, 12) * 5 * k;
            c.shapes.push_back(Outline({{x, top},
                                        {x + pick(0, 6) * k, top + pick(2, 40) * k},
                                        {x - pick(0, 6) * k, top + pick(2, 40) * k}},
                                       pick(-8, 8) * k, 0, i % 3 == 0, kRules[i % 3],
                                       0x102030u * (i + 1)));
            c.shapes.back().translucent = i % 4 == 0;
        }
        ExpectSame(c, "crowded", seed);
    }
}

// Hundreds of edges active at once, so that the fast scan keeps its active
// list in list order in memory between pixel rows; with each allocation of
// the scan failing in turn, a render either says so or writes the same
// bytes.
TEST(RasterizerEdgesTest, LongActiveListsMatch) {
    for (uint32_t seed = 1; seed <= 6; seed++) {
        std::mt19937 rng(seed);
        const auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        Case c;
        c.antiAlias = seed != 6;
        c.base = seed % 2 == 1;
        const int32_t k = c.antiAlias ? 4 : 1;
        for (int32_t i = 0; i < 90; i++) {
            const int32_t x = pick(-4, kW + 4) * k;
            c.shapes.push_back(Outline({{x, pick(-20, kH / 2) * k},
                                        {x + pick(1, 8) * k, pick(kH / 2, kH + 20) * k},
                                        {x - pick(1, 8) * k, pick(kH / 3, kH) * k + pick(0, 3)}},
                                       pick(-6, 6) * k, 0, i % 2 == 0, kRules[(seed + i) % 3],
                                       0x0A1B2Cu * (i + 1)));
            c.shapes.back().translucent = i % 3 == 0;
        }
        ExpectSame(c, "long lists", seed);
        if (seed > 2) continue;
        const std::vector<uint8_t> plain = Draw(c, RenderPaths::Plain);
        for (uint64_t failAt = 1; failAt <= 12; failAt++) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " failAt " << failAt);
            bool outOfMemory = false;
            const std::vector<uint8_t> fast = Draw(c, RenderPaths::Fast, failAt, &outOfMemory);
            if (!outOfMemory) {
                EXPECT_EQ(fast, plain);
            }
        }
    }
}

}  // namespace
}  // namespace vorla
