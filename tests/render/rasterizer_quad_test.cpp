// Pixel rows walked once for all four quarter rows and resolved straight
// from their emits' borders, byte for byte against the plain scan: slanted
// borders whose four ends cut one to many pixels (long stretches of cut
// pixels that go to the row writer together, more than a working row of
// them), slivers whose borders share pixels (where a pixel between them
// can still show one paint in all its samples), gaps where nothing is
// drawn, transparent paints, borders on and across the clip's sides, and
// rows that fall back to the runs because a gradient shows in them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/frame_buffer.h"
#include "render/render_paths.h"
#include "scan_scene.h"

namespace vorla {
namespace {

using namespace scan_scene;

// Side by side slanted parallelograms, steep to a few samples per quarter
// row, one sample to a few pixels wide: borders cutting one pixel or a
// stretch of them, two borders in one pixel, and thin shallow slivers
// whose borders overlap over several pixels with whole pixels of the
// paint below between them. An opaque layer lies below the middle ones
// (translucent slivers over it are deeper stacks, resolved from runs);
// elsewhere translucent ones show over the base or over nothing.
TEST(RasterizerQuadTest, SlantedBordersMatch) {
    for (int32_t shift : {6, 40, 100, 400}) {
        Scene s = WideScene();
        s.objects.push_back(Slant(400, 0, 48, 0, 400, Opaque, 0x00C08040));
        for (int32_t i = 0; i < 38; i++) {
            const int32_t width = 1 + (i * 5 + shift) % 11;
            const PaintStyle paint = (i + shift) % 3 == 0 ? Translucent : Opaque;
            const int32_t y0 = 4 * (i % 3), y1 = 48 - 4 * (i % 2);
            s.objects.push_back(Slant(30 * i + (i * 13) % 7, y0, y1, shift * (y1 - y0) / 48 + i % 5,
                                      width, paint, 0x9E3779B9u * static_cast<uint32_t>(i + 1)));
        }
        if (shift == 40) s.update = {3, 297, 1, 11};  // a clip at odd pixels
        ExpectSameBytes(s);
    }
}

// Nearly level borders: a border's ends lie hundreds of pixels apart, so
// the pixels between them (partly covered, all alike) reach the row writer
// in stretches longer than a working row; translucent so that each needs
// what lies behind it, and clipped on both sides.
TEST(RasterizerQuadTest, LevelBordersMatch) {
    for (bool clipped : {false, true}) {
        Scene s = WideScene();
        s.objects.push_back(Slant(-200, 4, 40, 1600, 1200, Translucent, 0x0040A0F0));
        s.objects.push_back(Slant(1300, 2, 46, -1500, 300, Opaque, 0x00F04020));
        if (clipped) s.update = {7, 281, 0, 12};
        ExpectSameBytes(s);
    }
}

// Borders on the clip's sides and beyond them: shapes that leave the clip
// left or right, slanted across the side, or standing on it exactly (each
// alone in its pixel rows, so that a translucent one shows over nothing
// but the base).
TEST(RasterizerQuadTest, BordersAtTheClipSidesMatch) {
    for (PaintStyle paint : {Opaque, Translucent}) {
        Scene s = WideScene();
        s.update = {5, 290, 0, 12};
        s.objects.push_back(Slant(-40, 0, 24, 70, 40, paint, 0x00208040));     // across the left
        s.objects.push_back(Slant(20, 24, 48, 0, 40, paint, 0x00802040));      // on the left side
        s.objects.push_back(Slant(1140, 0, 24, 30, 60, paint, 0x00402080));    // across the right
        s.objects.push_back(Slant(1120, 24, 48, 0, 40, paint, 0x00A0A020));    // on the right side
        s.objects.push_back(Slant(600, 0, 48, 13, 1, paint, 0x00FFFFFF));      // one sample wide
        ExpectSameBytes(s);
    }
}

// The same slivers with a gradient among them: rows where it shows are
// resolved from runs made of the emits, others straight from the borders.
TEST(RasterizerQuadTest, RowsWithAGradientMatch) {
    Scene s = WideScene();
    for (int32_t i = 0; i < 30; i++) {
        const PaintStyle paint = i % 7 == 3 ? TranslucentGradient : i % 2 ? Translucent : Opaque;
        // The gradients cover only some pixel rows.
        const int32_t y0 = paint == TranslucentGradient ? 20 : 0;
        const int32_t y1 = paint == TranslucentGradient ? 32 : 48;
        s.objects.push_back(Slant(37 * i, y0, y1, (i % 5) * 9 - 18, 3 + i % 13, paint,
                                  0x2545F491u * static_cast<uint32_t>(i + 3)));
    }
    ExpectSameBytes(s);
}

}  // namespace
}  // namespace vorla
