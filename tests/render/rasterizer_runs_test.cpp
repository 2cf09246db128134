// The fast scan's runs against the plain scan's, byte for byte, where the
// run side can go wrong: pixels cut by several run borders (so that long
// stretches of cut pixels reach the row writer together), runs one sample
// wide, runs covering one to three quarter rows, stacks deeper than a run
// records, transparent and gradient paints in cut pixels, error diffusion
// (where the order of pixels matters), every pixel format, and clip
// rectangles at odd positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory.h"
#include "render/color_table.h"
#include "render/frame_buffer.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/render_paths.h"

namespace vorla {
namespace {

struct Pt {
    int32_t x;
    int32_t y;
};

struct EdgeSpec {
    Pt a, c, b;
    bool straight;
};

enum PaintSpec : uint8_t { Opaque, Translucent, Gradient, TranslucentGradient };

struct ObjectSpec {
    std::vector<EdgeSpec> edges;  // device units
    PaintSpec paint = Opaque;
    uint32_t color = 0;
    EdgeRule rule = EvenOdd;
    bool mask = false;     // a clip mask for the next object
    bool clipped = false;  // clipped by the previous object's mask
};

struct Scene {
    std::vector<ObjectSpec> objects;
    bool base = false;
    uint32_t baseColor = 0xFF336699;
    int32_t width = 300;
    int32_t height = 12;
    Rect update = {0, 300, 0, 12};
    bool antiAlias = true;
    uint8_t format = kFormatArgb32;
    uint8_t mapping = 1;
    bool bottomUp = false;
    bool overFrameBuffer = false;
};

enum class BaseAs { Edges, Fill };

struct Output {
    std::vector<uint8_t> bits;
    bool outOfMemory = false;
    uint64_t allocations = 0;  // by the scan
};

uint32_t Scale(const Scene& s) {
    return s.antiAlias ? 4 : 1;
}

void AddEdge(std::deque<Edge>& store, Edge*& list, Pt a, Pt c, Pt b, bool straight, Paint* p0,
             EdgeRule rule, Paint* p1) {
    if (a.y == b.y) return;
    Edge& e = store.emplace_back();
    e = Edge{};
    int8_t direction = 1;
    if (b.y < a.y) {
        std::swap(a, b);
        direction = -1;
    }
    e.x0 = static_cast<int16_t>(a.x);
    e.y0 = static_cast<int16_t>(a.y);
    e.cx = static_cast<int16_t>(c.x);
    e.cy = static_cast<int16_t>(c.y);
    e.x1 = static_cast<int16_t>(b.x);
    e.y1 = static_cast<int16_t>(b.y);
    e.straight = straight;
    e.rule = rule;
    e.direction = direction;
    e.paint0 = p0;
    e.paint1 = p1;
    e.next = list;
    list = &e;
}

void SetUpPaint(RenderTarget& target, Paint& p, PaintSpec spec, uint32_t color, uint32_t key,
                bool antiAlias) {
    p = Paint{};
    p.orderKey = key;
    const uint32_t alpha = spec == Translucent || spec == TranslucentGradient ? 0x90 : 0xFF;
    if (spec == Gradient || spec == TranslucentGradient) {
        p.kind = PaintGradient;
        p.fillType = (color & 1) ? 0x12 : 0x10;
        p.matrix = Matrix{static_cast<int32_t>(40 + (color & 63)), 7, -5, 50, 18, 10};
        p.stopCount = 3;
        p.stopRatios[0] = 0;
        p.stopColors[0] = alpha << 24 | (color & 0xFFFFFF);
        p.stopRatios[1] = 128;
        p.stopColors[1] = 0xFF000000u | (~color & 0xFFFFFF);
        p.stopRatios[2] = 255;
        p.stopColors[2] = alpha << 24 | 0x20F080;
        const int32_t s = antiAlias ? 4 * kFixedOne : kFixedOne;
        FinishPaint(target, p, MatrixScale(s, s));
        return;
    }
    p.kind = PaintSolid;
    const auto channel = [&](int shift) {
        return static_cast<uint16_t>(((color >> shift) & 0xFF) * alpha / 255);
    };
    p.color = ChannelColor{channel(0), channel(8), channel(16), static_cast<uint16_t>(alpha)};
    p.transparent = alpha < 255;
    FinishPaint(target, p, kIdentityMatrix);
}

// Renders the scene with the given procedures; `failAt` makes that
// allocation of the scan fail (0: none).
Output Render(const Scene& s, RenderPaths paths, BaseAs baseAs, uint64_t failAt = 0) {
    SetRenderPaths(paths);
    Output out;
    Rasterizer* r = RasterizerNew();
    if (!r) {
        SetRenderPaths(RenderPaths::Fast);
        return out;
    }
    ColorTable* table = nullptr;
    FrameBuffer fb{};
    fb.format = static_cast<PixelFormat>(s.format);
    fb.bitsPerPixel = kBitsPerPixel[s.format];
    fb.width = s.width;
    fb.height = s.height;
    fb.stride = FrameStride(s.width, fb.bitsPerPixel);
    fb.bottomUp = s.bottomUp;
    fb.notOwned = true;
    if (IsPaletteFormat(fb.format)) {
        std::vector<uint32_t> entries;
        const uint32_t count = 1u << fb.bitsPerPixel;
        for (uint32_t i = 0; i < count; i++)
            entries.push_back(0xFF000000u | (i * 0x35A7E3u & 0xFFFFFF));
        table = ShareColorTable(entries.data(), count);
        fb.colorTable = table;
    }
    out.bits.assign(static_cast<size_t>(fb.stride) * s.height, 0);
    for (size_t i = 0; i < out.bits.size(); i++)
        out.bits[i] = static_cast<uint8_t>(i * 37 + 11);
    fb.bits = out.bits.data();
    r->target.mappingMethod = s.mapping;
    r->target.compositeOverFrameBuffer = s.overFrameBuffer;
    BeginRender(*r, &fb, s.update, s.antiAlias);
    std::deque<Paint> paints;
    std::deque<Edge> edges;
    const int32_t k = static_cast<int32_t>(Scale(s));
    uint32_t key = 1;
    if (s.base) {
        Paint& base = paints.emplace_back();
        SetUpPaint(r->target, base, Opaque, s.baseColor, key++, s.antiAlias);
        if (baseAs == BaseAs::Fill) {
            AddBaseFill(*r, &base);
        } else {
            // As the player's background rectangle: down the left side, up
            // the right one.
            const Rect& u = s.update;
            Edge* list = nullptr;
            AddEdge(edges, list, {u.xmin * k, u.ymin * k}, {u.xmin * k, u.ymin * k},
                    {u.xmin * k, u.ymax * k}, true, &base, NonZero, nullptr);
            AddEdge(edges, list, {u.xmax * k, u.ymax * k}, {u.xmax * k, u.ymax * k},
                    {u.xmax * k, u.ymin * k}, true, &base, NonZero, nullptr);
            AddObjectEdges(*r, list, &base, nullptr);
        }
    }
    Paint* mask = nullptr;
    for (const ObjectSpec& o : s.objects) {
        Paint& p = paints.emplace_back();
        Paint* p1 = nullptr;
        if (o.mask) {
            p = Paint{};
            p.kind = PaintClipMask;
            p.transparent = 1;
            p.orderKey = key++;
            FinishPaint(r->target, p, kIdentityMatrix);
        } else {
            SetUpPaint(r->target, p, o.paint, o.color, key++, s.antiAlias);
            if (o.rule == TwoSided) {
                Paint& other = paints.emplace_back();
                SetUpPaint(r->target, other, Translucent, o.color ^ 0x5555AA, key++, s.antiAlias);
                p.next = &other;
                p1 = &other;
            }
        }
        Edge* list = nullptr;
        for (const EdgeSpec& e : o.edges)
            AddEdge(edges, list, e.a, e.c, e.b, e.straight, &p, o.rule, p1);
        AddObjectEdges(*r, list, &p, o.clipped ? mask : nullptr);
        if (o.mask) mask = &p;
    }
    r->outOfMemory = false;
    if (failAt) MemFailAt(failAt);
    const uint64_t before = MemAllocCount();
    Rasterize(*r);
    out.allocations = MemAllocCount() - before;
    MemFailAt(0);
    out.outOfMemory = r->outOfMemory;
    for (Paint& p : paints)
        ReleasePaint(&r->target, p);
    RasterizerDelete(r);
    if (table) ReleaseColorTable(table);
    SetRenderPaths(RenderPaths::Fast);
    return out;
}


std::string Describe(const Scene& s) {
    return "format " + std::to_string(s.format) + (s.base ? " base" : "") +
           (s.overFrameBuffer ? " over" : "") + (s.bottomUp ? " bottom-up" : "") + " mapping " +
           std::to_string(s.mapping) + " update " + std::to_string(s.update.xmin) + ".." +
           std::to_string(s.update.xmax) + " x " + std::to_string(s.update.ymin) + ".." +
           std::to_string(s.update.ymax);
}

// A rectangle of device units x0..x1 by y0..y1 as two upright edges.
ObjectSpec Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PaintSpec paint, uint32_t color) {
    ObjectSpec o;
    o.edges = {{{x0, y0}, {x0, y0}, {x0, y1}, true}, {{x1, y1}, {x1, y1}, {x1, y0}, true}};
    o.paint = paint;
    o.color = color;
    return o;
}

// Every format, both mappings, over the frame buffer or white, both row
// orders (alternating), with and without a base: plain against fast.
void ExpectSameBytes(Scene s) {
    int32_t variant = 0;
    for (uint8_t format = 0; format <= kFormatArgb32; format++) {
        for (uint8_t mapping : {uint8_t{1}, uint8_t{2}}) {
            for (bool over : {false, true}) {
                s.format = format;
                s.mapping = mapping;
                s.overFrameBuffer = over;
                s.bottomUp = (variant & 1) != 0;
                s.base = (variant & 2) != 0;
                variant++;
                SCOPED_TRACE(Describe(s));
                const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
                ASSERT_FALSE(plain.outOfMemory);
                const Output fast = Render(s, RenderPaths::Fast, BaseAs::Fill);
                ASSERT_FALSE(fast.outOfMemory);
                ASSERT_EQ(fast.bits, plain.bits);
            }
        }
    }
}

// A comb of slivers one to three samples wide, each starting and ending
// inside a pixel row (covering one to three of its quarter rows), in all
// four paints: nearly every pixel of a row is cut by several run borders,
// the cut pixels stand side by side for more than a working row, and gaps
// between them (pixels nothing covers) break the stretches.
TEST(RasterizerRunsTest, CombsOfSliversMatch) {
    for (int32_t pattern = 0; pattern < 4; pattern++) {
        Scene s;
        for (int32_t i = 0; i < 290; i++) {
            int32_t x = 4 * i + (i * 3 + pattern) % 4;
            if (pattern == 2 && i % 37 == 5) continue;  // a gap
            const int32_t w = 1 + (i + pattern) % 3;
            int32_t y0 = 1 + (i * 5 + pattern) % 7;
            int32_t y1 = y0 + 1 + (i * 7) % 11;
            if (pattern == 3) {
                // One sliver inside every pixel, down every pixel row: a
                // whole row of cut pixels.
                x = 4 * i + i % (5 - w);
                y0 = 2 + i % 3;
                y1 = 44 - i % 2;
            }
            s.objects.push_back(Box(x, y0, x + w, y1, static_cast<PaintSpec>((i + pattern) % 4),
                                    0x9E3779B9u * static_cast<uint32_t>(i + 1)));
        }
        if (pattern == 1) s.update = {3, 297, 1, 11};  // a clip at odd pixels
        ExpectSameBytes(s);
    }
}

// Overlapping boxes at odd quarter positions, more of them than a run
// records per quarter row: deep stacks that differ only below their
// twelfth paint, stacks whose top is the same over different depths, and
// equal neighbours that must be joined again.
TEST(RasterizerRunsTest, DeepStacksInCutPixelsMatch) {
    for (bool translucent : {true, false}) {
        Scene s;
        for (int32_t i = 0; i < 18; i++) {
            const PaintSpec paint = translucent ? (i % 5 == 4 ? TranslucentGradient : Translucent)
                                                : static_cast<PaintSpec>(i % 4);
            s.objects.push_back(Box(3 + 13 * i, 1 + i % 3, 600 + 17 * (i % 7), 45 - i % 4, paint,
                                    0x2545F491u * static_cast<uint32_t>(i + 3)));
        }
        // The topmost box ends on a quarter pixel everywhere else.
        s.objects.push_back(Box(101, 6, 502, 29, Translucent, 0x00FF8040));
        ExpectSameBytes(s);
    }
}

// Random small shapes on a wide frame, clip rectangles at odd pixels: many
// runs one sample wide, crossings meeting at one x, curves.
TEST(RasterizerRunsTest, RandomShapesMatch) {
    for (uint32_t seed = 1; seed <= 60; seed++) {
        std::mt19937 rng(seed);
        const auto pick = [&](int32_t lo, int32_t hi) {
            return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
        };
        Scene s;
        s.update = {pick(-2, 5), pick(250, 303), pick(-1, 3), pick(8, 13)};
        const int32_t objects = pick(5, 40);
        for (int32_t i = 0; i < objects; i++) {
            ObjectSpec o;
            o.paint = static_cast<PaintSpec>(pick(0, 3));
            o.color = static_cast<uint32_t>(rng());
            o.rule = static_cast<EdgeRule>(pick(0, 2));
            const int32_t cx = pick(0, 1200), cy = pick(0, 48);
            const int32_t n = pick(3, 6);
            std::vector<Pt> pts;
            for (int32_t j = 0; j < n; j++)
                pts.push_back({cx + pick(-40, 40), cy + pick(-14, 14)});
            for (int32_t j = 0; j < n; j++) {
                const Pt a = pts[static_cast<size_t>(j)];
                const Pt b = pts[static_cast<size_t>((j + 1) % n)];
                if (pick(0, 2) == 0) {
                    const int32_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                    o.edges.push_back({a, {(a.x + b.x) / 2 + pick(-30, 30), pick(lo, hi)}, b, false});
                } else {
                    o.edges.push_back({a, {a.x, a.y}, b, true});
                }
            }
            s.objects.push_back(o);
        }
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        ExpectSameBytes(s);
    }
}

}  // namespace
}  // namespace vorla
