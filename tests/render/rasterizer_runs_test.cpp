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
#include "scan_scene.h"

namespace vorla {
namespace {

using namespace scan_scene;

// A rectangle of device units x0..x1 by y0..y1 as two upright edges.
ObjectRecipe Box(int32_t x0, int32_t y0, int32_t x1, int32_t y1, PaintStyle paint, uint32_t color) {
    return Slant(x0, y0, y1, 0, x1 - x0, paint, color);
}

// A comb of slivers one to three samples wide, each starting and ending
// inside a pixel row (covering one to three of its quarter rows), in all
// four paints: nearly every pixel of a row is cut by several run borders,
// the cut pixels stand side by side for more than a working row, and gaps
// between them (pixels nothing covers) break the stretches.
TEST(RasterizerRunsTest, CombsOfSliversMatch) {
    for (int32_t pattern = 0; pattern < 4; pattern++) {
        Scene s = WideScene();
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
            s.objects.push_back(Box(x, y0, x + w, y1, static_cast<PaintStyle>((i + pattern) % 4),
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
        Scene s = WideScene();
        for (int32_t i = 0; i < 18; i++) {
            const PaintStyle paint = translucent ? (i % 5 == 4 ? TranslucentGradient : Translucent)
                                                 : static_cast<PaintStyle>(i % 4);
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
        Scene s = WideScene();
        s.update = {pick(-2, 5), pick(250, 303), pick(-1, 3), pick(8, 13)};
        const int32_t objects = pick(5, 40);
        for (int32_t i = 0; i < objects; i++) {
            ObjectRecipe o;
            o.paint = static_cast<PaintStyle>(pick(0, 3));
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
                    o.edges.push_back(
                        {a, {(a.x + b.x) / 2 + pick(-30, 30), pick(lo, hi)}, b, false});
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
