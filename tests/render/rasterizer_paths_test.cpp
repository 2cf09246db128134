// The rasterizer's fast scan against its plain one, byte for byte: random
// scenes of straight and curved edges (edges that start, end and cross
// inside pixel rows, nearly horizontal ones, shapes partly outside the
// clip), opaque, transparent and gradient paints, clip masks, the base fill
// with and without objects, odd update rectangles, every pixel format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
#include "scan_scene.h"

namespace vorla {
namespace {

constexpr int32_t kWidth = 37;
constexpr int32_t kHeight = 23;

using namespace scan_scene;

static_assert(Scene{}.width == kWidth && Scene{}.height == kHeight);

// A random scene: a few closed outlines of straight and curved edges that
// reach a little outside the frame, mostly at random quarter positions so
// that edges start, end and cross inside pixel rows.
Scene RandomScene(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    Scene s;
    s.antiAlias = pick(0, 3) != 0;
    s.format = static_cast<uint8_t>(pick(0, 7));
    s.mapping = static_cast<uint8_t>(pick(1, 2));
    s.bottomUp = pick(0, 1) != 0;
    s.overFrameBuffer = pick(0, 2) == 0;
    s.base = pick(0, 3) != 0;
    s.baseColor = 0xFF000000u | static_cast<uint32_t>(rng() & 0xFFFFFF);
    switch (pick(0, 5)) {
        case 0:
            s.update = {3, 30, 5, 17};
            break;
        case 1:
            s.update = {10, 11, 0, kHeight};
            break;  // one pixel wide
        case 2:
            s.update = {0, kWidth, 7, 8};
            break;  // one pixel tall
        case 3:
            s.update = {-5, kWidth + 9, -3, kHeight + 4};
            break;
        default:
            break;
    }
    const int32_t k = static_cast<int32_t>(Scale(s));
    const int32_t objects = pick(0, 7);
    for (int32_t i = 0; i < objects; i++) {
        ObjectRecipe o;
        o.paint = static_cast<PaintStyle>(pick(0, 3));
        o.color = static_cast<uint32_t>(rng());
        o.rule = static_cast<EdgeRule>(pick(0, 2));
        if (i + 1 < objects && pick(0, 5) == 0) {
            o.mask = true;
            o.rule = EvenOdd;
        }
        if (i > 0 && s.objects.back().mask) o.clipped = true;
        const int32_t n = pick(3, 7);
        const int32_t cx = pick(-5, kWidth + 5) * k, cy = pick(-5, kHeight + 5) * k;
        std::vector<Pt> pts;
        for (int32_t j = 0; j < n; j++) {
            Pt p = {cx + pick(-20, 20) * k + pick(0, 3), cy + pick(-15, 15) * k + pick(0, 3)};
            if (pick(0, 4) == 0 && !pts.empty()) p.y = pts.back().y + pick(-1, 1);  // flat
            if (pick(0, 4) == 0 && !pts.empty()) p.x = pts.back().x;                // upright
            pts.push_back(p);
        }
        // Now and then an outline that is not closed: its paint stays inside
        // to the row's end.
        const int32_t sides = pick(0, 7) == 0 ? n - 1 : n;
        for (int32_t j = 0; j < sides; j++) {
            const Pt a = pts[static_cast<size_t>(j)];
            const Pt b = pts[static_cast<size_t>((j + 1) % n)];
            if (pick(0, 1) == 0) {
                o.edges.push_back({a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true});
            } else {
                // A control point between the ends in y, as edges are made
                // monotonic before they reach the rasterizer.
                const int32_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                const Pt c = {(a.x + b.x) / 2 + pick(-12, 12) * k, pick(lo, hi)};
                o.edges.push_back({a, c, b, false});
            }
        }
        s.objects.push_back(o);
    }
    return s;
}

// The reference is the plain scan with the background as a rectangle of
// edges; the base fill and the fast scan must write the same bytes.
TEST(RasterizerPathsTest, FastScanAndBaseFillWriteThePlainBytes) {
    for (uint32_t seed = 1; seed <= 1500; seed++) {
        const Scene s = RandomScene(seed);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << Describe(s));
        const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
        ASSERT_FALSE(plain.outOfMemory);
        ASSERT_EQ(Render(s, RenderPaths::Plain, BaseAs::Fill).bits, plain.bits);
        ASSERT_EQ(Render(s, RenderPaths::Fast, BaseAs::Edges).bits, plain.bits);
        ASSERT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
    }
}

// Hand-made cases the random scenes meet rarely: edges crossing each other
// inside a pixel row, edges that start and end inside one, a shape wider
// than the frame, and a curve that turns inside a row.
TEST(RasterizerPathsTest, CrossingsInsideAPixelRowMatch) {
    std::vector<ObjectRecipe> cases;
    {
        ObjectRecipe x;  // an X: two edges crossing mid-row
        x.edges = {{{10, 9}, {0, 0}, {90, 51}, true},
                   {{90, 9}, {0, 0}, {10, 51}, true},
                   {{10, 9}, {0, 0}, {90, 9}, true},
                   {{10, 51}, {0, 0}, {90, 51}, true}};
        cases.push_back(x);
    }
    {
        ObjectRecipe thin;  // a sliver starting and ending inside one pixel row
        thin.edges = {{{20, 13}, {0, 0}, {60, 14}, true}, {{60, 14}, {0, 0}, {20, 15}, true}};
        thin.paint = Translucent;
        cases.push_back(thin);
    }
    {
        ObjectRecipe wide;  // wider than the frame on both sides
        wide.edges = {{{-400, 2}, {0, 0}, {-380, 80}, true}, {{600, 2}, {0, 0}, {590, 80}, true}};
        wide.paint = Gradient;
        wide.color = 0x123456;
        cases.push_back(wide);
    }
    {
        ObjectRecipe curve;  // a flat wide curve and its chord
        curve.edges = {{{4, 6}, {140, 7}, {70, 60}, false}, {{4, 6}, {0, 0}, {70, 60}, true}};
        curve.rule = NonZero;
        cases.push_back(curve);
    }
    for (uint8_t format = 0; format <= kFormatArgb32; format++) {
        for (bool base : {false, true}) {
            Scene s;
            s.format = format;
            s.base = base;
            for (size_t i = 0; i < cases.size(); i++) {
                ObjectRecipe o = cases[i];
                o.color = o.color ? o.color : 0xFF0000u >> (4 * i);
                s.objects.push_back(o);
            }
            SCOPED_TRACE(Describe(s));
            const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
            EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
            EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Edges).bits, plain.bits);
        }
    }
}

// A background alone is one span a row, and writes what the rectangle of
// edges writes, with and without anti-aliasing, at odd update rectangles.
TEST(RasterizerPathsTest, BaseFillAloneMatchesTheRectangle) {
    for (const Rect update : {Rect{0, kWidth, 0, kHeight}, Rect{3, 30, 5, 17},
                              Rect{10, 11, 0, kHeight}, Rect{-4, 50, -2, 40}}) {
        for (uint8_t format = 0; format <= kFormatArgb32; format++) {
            for (bool antiAlias : {false, true}) {
                Scene s;
                s.base = true;
                s.format = format;
                s.antiAlias = antiAlias;
                s.update = update;
                s.mapping = format & 1 ? 2 : 1;
                SCOPED_TRACE(Describe(s));
                const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
                EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
            }
        }
    }
}

// More edges than the scratch array takes: the pool serves them, and the
// shared walks pair the many short continuations the same way.
TEST(RasterizerPathsTest, ManyEdgesMatchToo) {
    for (bool antiAlias : {true, false}) {
        Scene s;
        s.antiAlias = antiAlias;
        s.base = true;
        const int32_t k = static_cast<int32_t>(Scale(s));
        ObjectRecipe star;
        star.rule = NonZero;
        constexpr int32_t kPoints = 40000;
        std::vector<Pt> pts;
        for (int32_t i = 0; i < kPoints; i++) {
            const double angle = 6.283185307179586 * i / kPoints;
            const double radius = (i & 1 ? 11.0 : 4.0 + (i % 7)) * k;
            pts.push_back({static_cast<int32_t>(18 * k + radius * std::cos(angle)),
                           static_cast<int32_t>(11 * k + radius * std::sin(angle))});
        }
        for (int32_t i = 0; i < kPoints; i++) {
            const Pt a = pts[static_cast<size_t>(i)];
            const Pt b = pts[static_cast<size_t>((i + 1) % kPoints)];
            star.edges.push_back({a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true});
        }
        s.objects.push_back(star);
        SCOPED_TRACE(Describe(s));
        const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
        EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
    }
}

// Many edges starting on one row (a bucket merged into the active list at
// once), several at equal x, of translucent and opaque paints.
TEST(RasterizerPathsTest, CrowdedBucketsMatch) {
    for (uint8_t format :
         {uint8_t{kFormatIndexed4}, uint8_t{kFormatRgb565}, uint8_t{kFormatArgb32}}) {
        for (int32_t top : {0, 9, 10}) {
            Scene s;
            s.format = format;
            s.base = top != 10;
            for (int32_t i = 0; i < 30; i++) {
                ObjectRecipe o;
                o.paint = static_cast<PaintStyle>(i % 4);
                o.color = 0x10305070u * static_cast<uint32_t>(i + 1);
                const int32_t x0 = 4 + (i % 5) * 6, x1 = x0 + 9 + (i % 3) * 5;
                const int32_t y0 = top + (i % 2), y1 = 40 + i * 2;
                o.edges = {{{x0, y0}, {0, 0}, {x0 + i % 4, y1}, true},
                           {{x1, y0}, {0, 0}, {x1 - i % 3, y1}, true}};
                o.rule = i % 3 == 0 ? NonZero : EvenOdd;
                if (o.rule == NonZero) std::swap(o.edges[1].a, o.edges[1].b);
                s.objects.push_back(o);
            }
            SCOPED_TRACE(Describe(s));
            const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
            EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
        }
    }
}

// Whichever allocation of the scan fails, nothing crashes, and a render
// that reports no failure (its scratch fell back to the pool or to walking
// each quarter row) wrote the plain bytes; with every allocation granted
// the plain bytes are written. (Ordered mapping: error diffusion has
// allocations of its own.)
TEST(RasterizerPathsTest, FailedAllocationsAreSafe) {
    for (uint32_t seed : {3u, 17u, 41u, 77u}) {
        Scene s = RandomScene(seed);
        s.antiAlias = seed != 41;
        s.base = true;
        s.mapping = 1;
        s.update = {0, kWidth, 0, kHeight};
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << Describe(s));
        const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
        const Output fast = Render(s, RenderPaths::Fast, BaseAs::Fill);
        EXPECT_EQ(fast.bits, plain.bits);
        if (!s.objects.empty()) {
            EXPECT_GT(fast.allocations, 0u);
        }
        for (uint64_t n = 1; n <= fast.allocations; n++) {
            SCOPED_TRACE(::testing::Message() << "failing allocation " << n);
            const Output failed = Render(s, RenderPaths::Fast, BaseAs::Fill, n);
            if (!failed.outOfMemory) {
                EXPECT_EQ(failed.bits, plain.bits);
            }
        }
    }
}

// Many small outlines, so that tops and bottoms fall inside pixel rows
// beside other edges: polygons and curved blobs, some with a hole (whose
// top and bottom leave and enter a paint that is inside), some drawn the
// other way round or twice over (windings), some left open (a paint still
// inside at the row's end), two-sided fills, clip masks, a tower of
// outlines one inside the other, tops side by side in one row.
Scene SmallOutlinesScene(uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    Scene s;
    s.format = static_cast<uint8_t>(pick(0, 7));
    s.mapping = static_cast<uint8_t>(pick(1, 2));
    s.bottomUp = pick(0, 1) != 0;
    s.overFrameBuffer = pick(0, 2) == 0;
    s.base = pick(0, 2) != 0;
    const auto polygon = [&](std::vector<EdgePiece>& edges, Pt centre, int32_t radius, bool reverse,
                             bool curved) {
        const int32_t n = pick(3, 6);
        std::vector<Pt> pts;
        for (int32_t j = 0; j < n; j++) {
            const double angle = (j + pick(0, 9) / 10.0) * 6.2831853 / n;
            const double r = radius * (0.5 + pick(0, 10) / 20.0);
            pts.push_back({centre.x + static_cast<int32_t>(std::lround(r * std::cos(angle))),
                           centre.y + static_cast<int32_t>(std::lround(r * std::sin(angle)))});
        }
        if (reverse) std::reverse(pts.begin(), pts.end());
        for (int32_t j = 0; j < n; j++) {
            const Pt a = pts[static_cast<size_t>(j)];
            const Pt b = pts[static_cast<size_t>((j + 1) % n)];
            if (curved && pick(0, 1)) {
                const int32_t lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
                edges.push_back({a, {(a.x + b.x) / 2 + pick(-6, 6), pick(lo, hi)}, b, false});
            } else {
                edges.push_back({a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true});
            }
        }
    };
    const int32_t objects = pick(2, 24);
    for (int32_t i = 0; i < objects; i++) {
        ObjectRecipe o;
        o.paint = static_cast<PaintStyle>(pick(0, 3) == 0 ? pick(1, 3) : 0);
        o.color = static_cast<uint32_t>(rng());
        o.rule = static_cast<EdgeRule>(pick(0, 2));
        if (i + 1 < objects && pick(0, 7) == 0) {
            o.mask = true;
            o.rule = EvenOdd;
        }
        if (i > 0 && s.objects.back().mask) o.clipped = true;
        const Pt centre = {pick(0, kWidth * 4), pick(0, kHeight * 4)};
        const int32_t radius = pick(2, 28);
        const bool curved = pick(0, 1) != 0;
        polygon(o.edges, centre, radius, pick(0, 1) != 0, curved);
        switch (pick(0, 5)) {
            case 0:  // a hole, or a second winding when drawn the same way
                polygon(o.edges, centre, std::max(1, radius / 3), pick(0, 1) != 0, curved);
                break;
            case 1:  // a tower: outlines one inside the other
                for (int32_t k = 2; k < 5; k++)
                    polygon(o.edges, {centre.x + pick(-1, 1), centre.y + k}, std::max(1, radius - 3 * k),
                            k & 1, curved);
                break;
            case 2:  // tops and bottoms side by side
                polygon(o.edges, {centre.x + 2 * radius + pick(1, 3), centre.y + pick(-1, 1)}, radius,
                        pick(0, 1) != 0, curved);
                break;
            case 3:
                if (pick(0, 2) == 0) o.edges.pop_back();  // left open
                break;
            default:
                break;
        }
        s.objects.push_back(o);
    }
    return s;
}

TEST(RasterizerPathsTest, TopsAndBottomsInsidePixelRowsMatch) {
    // Hand-made: two flat tops starting on one device row inside a pixel
    // row, one inside the other, with a bar crossing between their sides.
    // Their left sides are neighbours in x but do not undo each other
    // (other paints, or one paint wound the same way twice), so the pixel
    // row must not pair them up.
    const auto trapezoid = [](int32_t left, int32_t right, int32_t top, int32_t bottom) {
        const Pt a = {left, top}, b = {right, top}, c = {right + 6, bottom}, d = {left - 6, bottom};
        const auto side = [](Pt from, Pt to) {
            return EdgePiece{from, {(from.x + to.x) >> 1, (from.y + to.y) >> 1}, to, true};
        };
        return std::vector<EdgePiece>{side(a, d), side(d, c), side(c, b), side(b, a)};
    };
    for (EdgeRule rule : {EvenOdd, NonZero}) {
        for (int32_t top = 8; top < 12; top++) {
            Scene s;
            s.base = true;
            ObjectRecipe bar;
            bar.edges = trapezoid(50, 53, 0, 80);
            bar.color = 0x2040C0;
            s.objects.push_back(bar);
            ObjectRecipe outer;
            outer.rule = rule;
            outer.color = 0xC02020;
            outer.edges = trapezoid(30, 70, top, 60);
            ObjectRecipe inner = outer;
            inner.edges = trapezoid(40, 60, top, 40);
            inner.color = 0x20C020;
            if (rule == NonZero) {
                // One paint, both outlines drawn the same way round.
                outer.edges.insert(outer.edges.end(), inner.edges.begin(), inner.edges.end());
                s.objects.push_back(outer);
            } else {
                s.objects.push_back(outer);
                s.objects.push_back(inner);
            }
            SCOPED_TRACE(::testing::Message() << "rule " << rule << " top " << top);
            const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
            EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
        }
    }
    // More tops and bottoms on one device row than one row's events take:
    // a line of 40 small diamonds.
    for (int32_t top = 4; top < 8; top++) {
        Scene s;
        s.width = 170;
        s.update = {0, 170, 0, 23};
        ObjectRecipe o;
        for (int32_t i = 0; i < 40; i++) {
            const Pt n = {8 + 16 * i, top}, e = {14 + 16 * i, top + 9}, so = {8 + 16 * i, top + 18},
                     w = {2 + 16 * i, top + 9};
            for (const auto& [a, b] : {std::pair{n, e}, {e, so}, {so, w}, {w, n}})
                o.edges.push_back({a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true});
        }
        s.objects.push_back(o);
        SCOPED_TRACE(::testing::Message() << "diamonds from row " << top);
        const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
        EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
    }
    for (uint32_t seed = 1; seed <= 800; seed++) {
        const Scene s = SmallOutlinesScene(seed);
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ": " << Describe(s));
        const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
        ASSERT_FALSE(plain.outOfMemory);
        ASSERT_EQ(Render(s, RenderPaths::Fast, BaseAs::Fill).bits, plain.bits);
        ASSERT_EQ(Render(s, RenderPaths::Fast, BaseAs::Edges).bits, plain.bits);
    }
}

// Order keys repeat once a render holds more objects than their high half
// counts: object 65536 gets the first object's key. Two such paints under
// each other keep the order they entered in, so the top of a hole inside
// one of them, inside a pixel row, must not leave and enter that paint
// again in the quarter rows above it.
TEST(RasterizerPathsTest, HoleTopsUnderRepeatedKeysMatch) {
    const auto box = [](int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        const auto side = [](Pt a, Pt b) {
            return EdgePiece{a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true};
        };
        return std::vector<EdgePiece>{side({x0, y0}, {x0, y1}), side({x0, y1}, {x1, y1}),
                                      side({x1, y1}, {x1, y0}), side({x1, y0}, {x0, y0})};
    };
    Scene s;
    ObjectRecipe first;
    first.paint = Translucent;
    first.color = 0x30C040;
    first.edges = box(80, 140, 0, 80);
    s.objects.push_back(first);
    s.objects.resize(0x10000);  // objects without edges
    ObjectRecipe holed;
    holed.paint = Translucent;
    holed.color = 0xC03040;
    holed.edges = box(40, 120, 0, 80);
    for (const auto& [a, b] : {std::pair<Pt, Pt>{{100, 21}, {110, 30}}, {{110, 30}, {100, 39}},
                               {{100, 39}, {90, 30}}, {{90, 30}, {100, 21}}})
        holed.edges.push_back({a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true});
    s.objects.push_back(holed);
    const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
    EXPECT_EQ(Render(s, RenderPaths::Fast, BaseAs::Edges).bits, plain.bits);
}

}  // namespace
}  // namespace vorla
