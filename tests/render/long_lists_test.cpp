// Long active lists in the fast scan against the plain one, byte for byte:
// hundreds to thousands of steep edges that cross each other on nearly
// every row, so that the walks move many edges (one place, a few, far),
// edges start and end while the list is long, and the stacks under them
// run hundreds of paints deep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "render/render_paths.h"
#include "scan_scene.h"

namespace vorla {
namespace {

using namespace scan_scene;

struct Crowd {
    int32_t objects;
    bool curves;
    EdgeRule rule;
    uint8_t format;
    int32_t reach;  // how far (device units) an edge's ends may lie apart in x
};

// Tall four-sided outlines whose left and right sides lean at random, so
// that each row crosses two edges of every outline it meets and the sides
// of different outlines pass each other all the time.
Scene CrowdScene(const Crowd& c, uint32_t seed) {
    std::mt19937 rng(seed);
    const auto pick = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    Scene s;
    s.width = 48;
    s.height = 30;
    s.update = {0, s.width, 0, s.height};
    s.format = c.format;
    s.base = true;
    const int32_t w = s.width * 4, h = s.height * 4;
    for (int32_t i = 0; i < c.objects; i++) {
        ObjectRecipe o;
        // Mostly translucent, so that the stacks grow deep, with opaque
        // paints among them that bury what lies below.
        o.paint = pick(0, 4) == 0 ? Opaque : Translucent;
        o.color = static_cast<uint32_t>(rng());
        o.rule = c.rule;
        // Some outlines span every row; others start or end inside.
        const int32_t top = pick(0, 2) == 0 ? -3 : pick(-3, h / 2);
        const int32_t bottom = pick(0, 2) == 0 ? h + 3 : pick(h / 2 + 1, h + 3);
        const int32_t x0 = pick(-8, w + 8);
        const int32_t x1 = x0 + pick(-c.reach, c.reach);
        const int32_t width = pick(4, 60);
        const Pt tl = {x0, top}, bl = {x1, bottom};
        const Pt br = {x1 + width + pick(-6, 6), bottom}, tr = {x0 + width + pick(-6, 6), top};
        const auto side = [&](Pt a, Pt b) {
            if (!c.curves) return EdgePiece{a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true};
            const Pt ctl = {(a.x + b.x) / 2 + pick(-c.reach, c.reach),
                            pick(std::min(a.y, b.y), std::max(a.y, b.y))};
            return EdgePiece{a, ctl, b, false};
        };
        o.edges = {side(tl, bl), {bl, bl, br, true}, side(br, tr), {tr, tr, tl, true}};
        s.objects.push_back(o);
    }
    return s;
}

TEST(LongListsTest, CrowdedCrossingEdgesWriteThePlainBytes) {
    const Crowd crowds[] = {
        // Lists of a few hundred edges, walked apart from their crossings.
        {150, false, EvenOdd, kFormatArgb32, 160},
        {150, true, NonZero, kFormatRgb565, 60},
        // Lists of well over a thousand edges, crossed, stepped and sorted
        // in one walk; wide leans move edges far, narrow ones a place or two.
        {700, false, EvenOdd, kFormatArgb32, 400},
        {700, true, EvenOdd, kFormatIndexed8, 40},
        {700, true, NonZero, kFormatArgb32, 200},
    };
    for (const Crowd& c : crowds) {
        for (uint32_t seed : {1u, 2u}) {
            const Scene s = CrowdScene(c, seed);
            SCOPED_TRACE(Describe(s) + " seed " + std::to_string(seed));
            const Output plain = Render(s, RenderPaths::Plain, BaseAs::Edges);
            const Output fast = Render(s, RenderPaths::Fast, BaseAs::Fill);
            EXPECT_FALSE(fast.outOfMemory);
            EXPECT_EQ(fast.bits, plain.bits);
        }
    }
}

}  // namespace
}  // namespace vorla
