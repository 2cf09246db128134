// Shape and morph bounds computed from the drawing: the hull of the edges
// and their control points, grown by the reach of the widest line (half its
// width, at least the one or two pixels a thin line takes on one side). Checked against
// hand-computed rectangles, and against what a player really paints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/display_tags.h"
#include "authoring/morph_shapes.h"
#include "authoring/shapes.h"
#include "player/redraw.h"

namespace vorla {
namespace {

using namespace vorla::testing;

void ExpectRect(const Rect& got, const Rect& want) {
    EXPECT_EQ(got.xmin, want.xmin);
    EXPECT_EQ(got.xmax, want.xmax);
    EXPECT_EQ(got.ymin, want.ymin);
    EXPECT_EQ(got.ymax, want.ymax);
}

ShapeWriter OpenCurve(uint16_t width) {
    ShapeWriter w;
    const uint32_t l = w.AddLine({width, kBlue});
    w.Change({.moveTo = Point{200, 1000}, .line = l});
    w.CurveTo(600, 100, 1000, 1000);  // the control lies above the curve's top
    w.LineTo(1400, 1300);
    return w;
}

TEST(ShapeBounds, AreTheEdgeHullGrownByTheWidestLinesReach) {
    const Rect box = {100, 900, 200, 600};
    struct Case {
        std::string name;
        ShapeWriter shape;
        Rect want;
    };
    std::vector<Case> cases;
    cases.push_back({"fill only", Rectangle(box, SolidFill(kRed)), box});
    cases.push_back({"line 200", Rectangle(box, SolidFill(kRed), false, LineStyle{200, kBlue}),
                     GrowBy(box, 100)});
    cases.push_back({"line 101", Rectangle(box, SolidFill(kRed), false, LineStyle{101, kBlue}),
                     GrowBy(box, 51)});
    // A zero-width or hairline style still draws one pixel, all on one side
    // of the path without anti-aliasing; 2 and 3 pixels wide reach 2 pixels.
    cases.push_back(
        {"line 0", Rectangle(box, SolidFill(kRed), false, LineStyle{0, kBlue}), GrowBy(box, 20)});
    cases.push_back(
        {"line 7", Rectangle(box, SolidFill(kRed), false, LineStyle{7, kBlue}), GrowBy(box, 20)});
    cases.push_back(
        {"line 60", Rectangle(box, SolidFill(kRed), false, LineStyle{60, kBlue}), GrowBy(box, 40)});
    cases.push_back({"curve control", OpenCurve(100), Rect{150, 1450, 50, 1350}});
    {
        // The widest line of a later style array counts too.
        ShapeWriter w = Rectangle(box, SolidFill(kRed), false, LineStyle{20, kBlue});
        w.NewStyles({}, {LineStyle{400, kBlue}});
        w.Change({.moveTo = Point{0, 0}, .line = 1});
        w.LineTo(10, 0);
        cases.push_back({"new styles", w, Rect{-200, 1100, -200, 800}});
    }
    {
        // A move-to alone draws nothing, wherever it goes.
        ShapeWriter w = Rectangle(box, SolidFill(kRed));
        w.MoveTo(50000, -50000);
        cases.push_back({"trailing move-to", w, box});
    }
    cases.push_back({"nothing", ShapeWriter{}, Rect{0, 0, 0, 0}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRect(c.shape.Bounds(), c.want);
        EXPECT_EQ(ShapeBody(7, c.shape), ShapeBody(7, c.want, c.shape.Finish()))
            << "the definition declares the computed bounds";
    }
}

TEST(ShapeBounds, MorphBoundsUseEachEndsWidths) {
    const Rect from = {0, 1000, 0, 1000};
    const Rect to = {500, 3500, 200, 2200};
    const MorphFillStyle fill = MorphSolidFill(kRed, kBlue);
    struct Case {
        const char* name;
        std::optional<MorphLineStyle> line;
        int32_t startPad, endPad;
    } cases[] = {
        {"no line", std::nullopt, 0, 0},
        {"120 to 200", MorphLineStyle{120, 200, kBlue, kBlue}, 60, 100},
        // In between, the line passes widths that reach 2 pixels.
        {"0 to 100", MorphLineStyle{0, 100, kBlue, kBlue}, 40, 50},
        {"0 at both ends draws nothing", MorphLineStyle{0, 0, kBlue, kBlue}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MorphShapeWriter m = RectangleMorph(from, to, fill, c.line);
        ExpectRect(m.StartBounds(), GrowBy(from, c.startPad));
        ExpectRect(m.EndBounds(), GrowBy(to, c.endPad));
        EXPECT_EQ(MorphShapeBody(3, m),
                  MorphShapeBody(3, GrowBy(from, c.startPad), GrowBy(to, c.endPad), m.Finish()));
    }
}

// What a player paints of a shape stays inside its computed bounds, at both
// qualities: no pixel outside them differs from the white stage.
TEST(ShapeBounds, HoldEverythingAPlayerPaints) {
    struct Case {
        std::string name;
        ShapeWriter shape;
    };
    std::vector<Case> cases;
    for (uint16_t width : {0, 20, 60, 200})
        cases.push_back(
            {"rectangle, line " + std::to_string(width),
             Rectangle({300, 1500, 400, 1100}, SolidFill(kRed), false, LineStyle{width, kBlue})});
    for (uint16_t width : {0, 110})
        cases.push_back(
            {"ellipse, line " + std::to_string(width),
             Ellipse(1000, 1000, 610, 430, SolidFill(kRed), false, LineStyle{width, kBlue})});
    cases.push_back({"open curve, round caps", OpenCurve(300)});
    for (const Case& c : cases) {
        for (bool highQuality : {false, true}) {
            SCOPED_TRACE(c.name + (highQuality ? ", high quality" : ", low quality"));
            MovieWriter w;
            w.frameRect = {0, 2000, 0, 2000};
            w.AddTag(TagBackground, BackgroundBody(0xFFFFFFFF));
            w.AddTag(TagShape, ShapeBody(1, c.shape));
            w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
            w.ShowFrame();
            Player p;
            HostSetQuality(p, highQuality, false);
            HostSetWindowSize(p, 100, 100);
            Feed(p, w.Finish());
            ASSERT_TRUE(EnsureFrameBuffer(p, kFormatArgb32));
            UpdateScreen(p);
            const Rect b = c.shape.Bounds();
            const int32_t x0 = b.xmin / 20, y0 = b.ymin / 20;
            const int32_t x1 = (b.xmax + 19) / 20, y1 = (b.ymax + 19) / 20;
            const FrameBuffer& fb = *p.renderState.frameBuffer;
            int painted = 0;
            for (int32_t y = 0; y < 100; y++) {
                for (int32_t x = 0; x < 100; x++) {
                    const uint8_t* px = FrameRow(fb, y) + 4 * x;
                    const bool white = px[0] == 255 && px[1] == 255 && px[2] == 255;
                    if (white) continue;
                    painted++;
                    ASSERT_TRUE(x >= x0 && x < x1 && y >= y0 && y < y1) << x << "," << y;
                }
            }
            EXPECT_GT(painted, 0);
        }
    }
}

}  // namespace
}  // namespace vorla
