// Scenes of edges and paints drawn straight through a rasterizer, for the
// tests that hold the fast scan to the plain one byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/memory.h"
#include "render/color_table.h"
#include "render/frame_buffer.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/render_paths.h"

namespace vorla {
namespace scan_scene {

struct Pt {
    int32_t x;
    int32_t y;
};

// A path from a to b with c as the control point between them; a straight piece still fills c, and
// Slant repeats the start point there.
struct EdgePiece {
    Pt a, c, b;
    bool straight;
};

enum PaintStyle : uint8_t { Opaque, Translucent, Gradient, TranslucentGradient };

struct ObjectRecipe {
    std::vector<EdgePiece> edges;  // device units
    PaintStyle paint = Opaque;
    uint32_t color = 0;
    EdgeRule rule = EvenOdd;
    bool mask = false;     // a clip mask for the next object
    bool clipped = false;  // clipped by the previous object's mask
};

struct Scene {
    // Render walks these in order and hands out rising order keys, so the position of an object
    // here decides its key.
    std::vector<ObjectRecipe> objects;
    bool base = false;
    uint32_t baseColor = 0xFF336699;
    int32_t width = 37;
    int32_t height = 23;
    // In whole pixels, unlike the edges, which are in device units. It does not follow width and
    // height: a scene that changes those sets this too, as WideScene does.
    Rect update = {0, 37, 0, 23};
    bool antiAlias = true;
    uint8_t format = kFormatArgb32;
    uint8_t mapping = 1;
    bool bottomUp = false;
    bool overFrameBuffer = false;
};

// Two ways to draw the scene's base: as two side edges that go through the scan like an object's,
// or through AddBaseFill.
enum class BaseAs { Edges, Fill };

struct Output {
    std::vector<uint8_t> bits;
    bool outOfMemory = false;
    uint64_t allocations = 0;  // by the scan
};

// Device units per pixel along each axis: with anti-aliasing, pixel column 37 lies at x = 148.
inline uint32_t Scale(const Scene& s) {
    return s.antiAlias ? 4 : 1;
}

// The scene's settings, for failure messages.
inline std::string Describe(const Scene& s) {
    return "format " + std::to_string(s.format) + (s.antiAlias ? " aa" : " aliased") +
           (s.base ? " base" : "") + (s.overFrameBuffer ? " over" : "") +
           (s.bottomUp ? " bottom-up" : "") + " mapping " + std::to_string(s.mapping) + " update " +
           std::to_string(s.update.xmin) + ".." + std::to_string(s.update.xmax) + " x " +
           std::to_string(s.update.ymin) + ".." + std::to_string(s.update.ymax) + " objects " +
           std::to_string(s.objects.size());
}

// Pushes the edge from a through c to b onto `list` (stored in `store`),
// upper end first, with its direction.
inline Edge& PushEdge(std::deque<Edge>& store, Edge*& list, Pt a, Pt c, Pt b, bool straight,
                      Paint* p0, EdgeRule rule, Paint* p1) {
    // A deque keeps its elements in place when it grows at the end, so the pointers held in `list`
    // and `next` stay valid. A vector would leave them dangling.
    Edge& e = store.emplace_back();
    e = Edge{};
    int8_t direction = 1;
    // An edge from (148, 92) up to (148, 0) is stored from y 0 to 92 with direction -1. The
    // control point needs no change, as it serves the curve both ways.
    if (b.y < a.y) {
        std::swap(a, b);
        direction = -1;
    }
    // The fields are 16 bits wide, so device coordinates must stay within -32768..32767, after any
    // scaling by 4.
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
    // Each edge goes to the front, so the list runs in the reverse of the order of the calls.
    e.next = list;
    list = &e;
    return e;
}

// PushEdge for edges with height; flat ones never change coverage.
inline void AddEdge(std::deque<Edge>& store, Edge*& list, Pt a, Pt c, Pt b, bool straight,
                    Paint* p0, EdgeRule rule, Paint* p1) {
    if (a.y != b.y) PushEdge(store, list, a, c, b, straight, p0, rule, p1);
}

inline void SetUpPaint(RenderTarget& target, Paint& p, PaintStyle style, uint32_t color,
                       uint32_t key, bool antiAlias) {
    p = Paint{};
    p.orderKey = key;
    const uint32_t alpha = style == Translucent || style == TranslucentGradient ? 0x90 : 0xFF;
    if (style == Gradient || style == TranslucentGradient) {
        p.kind = PaintGradient;
        // The low bit of the color picks the fill type and its low six bits set a matrix entry
        // from 40 to 103, so recipes with different colors can also differ in the gradient's
        // geometry.
        p.fillType = (color & 1) ? 0x12 : 0x10;
        p.matrix = Matrix{static_cast<int32_t>(40 + (color & 63)), 7, -5, 50, 18, 10};
        p.stopCount = 3;
        p.stopRatios[0] = 0;
        p.stopColors[0] = alpha << 24 | (color & 0xFFFFFF);
        p.stopRatios[1] = 128;
        // The middle stop is opaque in both gradient styles; the translucent one thus goes from
        // alpha 0x90 to 0xFF and back.
        p.stopColors[1] = 0xFF000000u | (~color & 0xFFFFFF);
        p.stopRatios[2] = 255;
        p.stopColors[2] = alpha << 24 | 0x20F080;
        // Anti-aliased edges are four units to the pixel, so the matrix grows by the same factor
        // and the gradient keeps its size in pixels.
        const int32_t s = antiAlias ? 4 * kFixedOne : kFixedOne;
        FinishPaint(target, p, MatrixScale(s, s));
        return;
    }
    p.kind = PaintSolid;
    // Multiplies the channel by alpha, rounding down: a channel of 128 at alpha 0x90 (144) gives
    // 128 * 144 / 255 = 72.
    const auto channel = [&](int shift) {
        return static_cast<uint16_t>(((color >> shift) & 0xFF) * alpha / 255);
    };
    p.color = ChannelColor{channel(0), channel(8), channel(16), static_cast<uint16_t>(alpha)};
    p.transparent = alpha < 255;
    FinishPaint(target, p, kIdentityMatrix);
}

// Renders the scene with the given procedures; `failAt` makes that
// allocation of the scan fail (0: none).
inline Output Render(const Scene& s, RenderPaths paths, BaseAs baseAs, uint64_t failAt = 0) {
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
    // The pixels belong to out.bits, so the frame buffer must not free them.
    fb.notOwned = true;
    if (IsPaletteFormat(fb.format)) {
        std::vector<uint32_t> entries;
        const uint32_t count = 1u << fb.bitsPerPixel;
        // The multiplier is odd, so no two entries share a color: entry 0 is opaque black, entry 1
        // is 0xFF35A7E3.
        for (uint32_t i = 0; i < count; i++)
            entries.push_back(0xFF000000u | (i * 0x35A7E3u & 0xFFFFFF));
        table = ShareColorTable(entries.data(), count);
        fb.colorTable = table;
    }
    out.bits.assign(static_cast<size_t>(fb.stride) * s.height, 0);
    // Starts 11, 48, 85 and repeats only after 256 bytes, so a pixel left alone, or one written by
    // one path and not the other, shows up in the comparison.
    for (size_t i = 0; i < out.bits.size(); i++)
        out.bits[i] = static_cast<uint8_t>(i * 37 + 11);
    // Taken after the vector has its final size; resizing out.bits before the scan ends would
    // leave this pointer dangling.
    fb.bits = out.bits.data();
    r->target.mappingMethod = s.mapping;
    r->target.compositeOverFrameBuffer = s.overFrameBuffer;
    BeginRender(*r, &fb, s.update, s.antiAlias);
    // Edges, linked paints and `mask` point into these deques, so both must outlive Rasterize, and
    // references such as `p` survive later additions.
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
            // For the default scene the sides run (0, 0) to (0, 92) and (148, 92) to (148, 0);
            // their opposite directions bring the winding back to zero at the right side.
            AddEdge(edges, list, {u.xmin * k, u.ymin * k}, {u.xmin * k, u.ymin * k},
                    {u.xmin * k, u.ymax * k}, true, &base, NonZero, nullptr);
            AddEdge(edges, list, {u.xmax * k, u.ymax * k}, {u.xmax * k, u.ymax * k},
                    {u.xmax * k, u.ymin * k}, true, &base, NonZero, nullptr);
            AddObjectEdges(*r, list, &base, nullptr);
        }
    }
    Paint* mask = nullptr;
    for (const ObjectRecipe& o : s.objects) {
        Paint& p = paints.emplace_back();
        Paint* p1 = nullptr;
        if (o.mask) {
            // A mask takes neither the style nor the color of its recipe, and gets no second paint
            // even under TwoSided.
            p = Paint{};
            p.kind = PaintClipMask;
            p.transparent = 1;
            p.orderKey = key++;
            FinishPaint(r->target, p, kIdentityMatrix);
        } else {
            SetUpPaint(r->target, p, o.paint, o.color, key++, s.antiAlias);
            // Two-sided edges need a paint for each side. The second is linked through p.next, is
            // always translucent and takes the next order key.
            if (o.rule == TwoSided) {
                Paint& other = paints.emplace_back();
                SetUpPaint(r->target, other, Translucent, o.color ^ 0x5555AA, key++, s.antiAlias);
                p.next = &other;
                p1 = &other;
            }
        }
        Edge* list = nullptr;
        for (const EdgePiece& e : o.edges)
            AddEdge(edges, list, e.a, e.c, e.b, e.straight, &p, o.rule, p1);
        AddObjectEdges(*r, list, &p, o.clipped ? mask : nullptr);
        // Set after the object's own edges are added, so a mask cannot clip itself. It stays
        // current until another mask replaces it, and clipped objects before the first mask get
        // null.
        if (o.mask) mask = &p;
    }
    // Cleared here so that the flag reports on the scan alone, not on the setup above.
    r->outOfMemory = false;
    if (failAt) MemFailAt(failAt);
    const uint64_t before = MemAllocCount();
    Rasterize(*r);
    out.allocations = MemAllocCount() - before;
    // Disarmed before the cleanup and any later render, so a failure that was not reached cannot
    // strike there.
    MemFailAt(0);
    out.outOfMemory = r->outOfMemory;
    // Paints go first because ReleasePaint needs the rasterizer's target; the color table goes
    // last, after everything that could refer to it.
    for (Paint& p : paints)
        ReleasePaint(&r->target, p);
    RasterizerDelete(r);
    if (table) ReleaseColorTable(table);
    SetRenderPaths(RenderPaths::Fast);
    return out;
}


// Every format, both mappings, over the frame buffer or white, both row
// orders (alternating), with and without a base: plain against fast.
inline void ExpectSameBytes(Scene s) {
    int32_t variant = 0;
    for (uint8_t format = 0; format <= kFormatArgb32; format++) {
        for (uint8_t mapping : {uint8_t{1}, uint8_t{2}}) {
            for (bool over : {false, true}) {
                s.format = format;
                s.mapping = mapping;
                s.overFrameBuffer = over;
                // There are four variants per format, so bottom-up rows always coincide with
                // drawing over the frame buffer, and the base with mapping 2. The caller's values
                // for these settings are overwritten.
                s.bottomUp = (variant & 1) != 0;
                s.base = (variant & 2) != 0;
                variant++;
                SCOPED_TRACE(Describe(s));
                const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
                ASSERT_FALSE(plain.outOfMemory);
                // The base is drawn differently here as well, so equal bytes also show that
                // AddBaseFill matches the two edges.
                const Output fast = Render(s, RenderPaths::Fast, BaseAs::Fill);
                ASSERT_FALSE(fast.outOfMemory);
                // Compares the whole buffer, including row padding and pixels outside the update
                // area. A failed assertion ends this function, skipping the remaining variants.
                ASSERT_EQ(fast.bits, plain.bits);
            }
        }
    }
}

// A parallelogram from y0 to y1 (device units): its left side runs from x
// to x + shift, its right side `width` further right.
inline ObjectRecipe Slant(int32_t x, int32_t y0, int32_t y1, int32_t shift, int32_t width,
                   PaintStyle paint, uint32_t color) {
    ObjectRecipe o;
    // Down the left side and up the right: x 10, y 0 to 8, shift 4 and width 20 give (10, 0) to
    // (14, 8), then (34, 8) to (30, 0). With y0 equal to y1, AddEdge drops both.
    o.edges = {{{x, y0}, {x, y0}, {x + shift, y1}, true},
               {{x + shift + width, y1}, {x + shift + width, y1}, {x + width, y0}, true}};
    o.paint = paint;
    o.color = color;
    return o;
}

// A scene of long rows (300 x 12 pixels): many runs per pixel row.
inline Scene WideScene() {
    Scene s;
    s.width = 300;
    s.height = 12;
    s.update = {0, 300, 0, 12};
    return s;
}

}  // namespace scan_scene
}  // namespace vorla
