// Morph shape bodies written with the morph writer, built into edges and
// paints at chosen ratios: geometry and every style interpolated, fill
// rules, clip layers, lines of width 0, drawing through a player, start and
// end shapes that do not match, and truncated or mutated bodies.
#include "render/morph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/morph_shapes.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "platform/memory.h"
#include "player/draw.h"
#include "player/redraw.h"
#include "render/edge_check.h"
#include "render/morph_parser.h"
#include "render/shape.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The interpolation as the format defines it, worked in doubles: s plus
// (e - s) t / 65536, rounded to nearest, halves upward.
int32_t Between(int32_t s, int32_t e, uint16_t t) {
    return s + static_cast<int32_t>(std::floor((double{1} * e - s) * t / 65536 + 0.5));
}

std::vector<Edge> EdgesOf(const Edge* list) {
    std::vector<Edge> v;
    for (const Edge* e = list; e; e = e->next)
        v.push_back(*e);
    std::sort(v.begin(), v.end(), [](const Edge& a, const Edge& b) { return a.x0 < b.x0; });
    return v;
}

std::vector<Paint*> PaintsOf(Paint* list) {
    std::vector<Paint*> v;
    for (Paint* p = list; p; p = p->next)
        v.push_back(p);
    return v;
}

// What every stored edge must satisfy, whatever the body.
void ExpectWellFormed(const Edge* list) {
    if (const char* fault = EdgeListFault(list)) ADD_FAILURE() << fault;
}

constexpr Rect kStart = {0, 1000, 0, 1000};
constexpr Rect kEnd = {500, 3500, 200, 2200};

// A movie with morph 1 (the given rest of the body) placed at depth 1.
class MorphTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (object) ReleaseRenderCache(*object);
    }

    PlacedObject& Place(const std::vector<uint8_t>& rest, uint16_t ratio, uint16_t clipDepth = 0) {
        if (object) {
            ReleaseRenderCache(*object);
            CloseMovie(p);
        }
        MovieWriter w;
        w.AddTag(TagMorphShape, MorphShapeBody(1, kStart, kEnd, rest));
        Place2 place = PlaceNew(1, 1);
        place.ratio = ratio;
        if (clipDepth) place.clipDepth = clipDepth;
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
        file = w.Finish();
        Feed(p, file);
        object = At(p.rootObject, 1);
        EXPECT_NE(object, nullptr);
        ReleaseRenderCache(*object);
        return *object;
    }

    std::vector<Edge> Build(const Matrix& device = kIdentityMatrix,
                            const ColorTransform& ct = kIdentityColorTransform) {
        ReleaseRenderCache(*object);
        BuildMorphEdges(*object, device, ct, Rect{0, 4000, 0, 4000}, nullptr);
        ExpectWellFormed(object->edges);
        return EdgesOf(object->edges);
    }

    VirtualPlayer p;
    std::vector<uint8_t> file;
    PlacedObject* object = nullptr;
};

// The square's two vertical sides (horizontal ones make no edge), at the
// interpolated corners: from (0, 0)-(1000, 1000) to (500, 200)-(3500, 2200).
TEST_F(MorphTest, RatioSelectsTheInBetweenSquare) {
    const std::vector<uint8_t> rest = MorphRectangles(kStart, kEnd, MorphSolidFill(kRed, kBlue));
    struct Case {
        uint16_t t;
        Rect square;
    } cases[] = {
        {0, kStart},
        {16384, {125, 1625, 50, 1300}},  // a quarter of the way
        {32768, {250, 2250, 100, 1600}},
        // The last 1/65536 of the way is less than half a unit for all four.
        {65535, kEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        Place(rest, c.t);
        const std::vector<Edge> edges = Build();
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_EQ(edges[0].x0, c.square.xmin);
        EXPECT_EQ(edges[0].x1, c.square.xmin);
        EXPECT_EQ(edges[1].x0, c.square.xmax);
        EXPECT_EQ(edges[1].x1, c.square.xmax);
        for (const Edge& e : edges) {
            EXPECT_EQ(e.y0, c.square.ymin);
            EXPECT_EQ(e.y1, c.square.ymax);
            EXPECT_EQ(e.rule, EvenOdd);
            EXPECT_TRUE(e.straight);
        }
        EXPECT_EQ(edges[0].direction, -1) << "the left side runs upward in path order";
        EXPECT_EQ(edges[1].direction, 1);
    }
}

TEST_F(MorphTest, CurvesInterpolateEveryPointAndStayCurvedIfEitherEndIs) {
    MorphShapeWriter w;
    const uint32_t f = w.AddFill(MorphSolidFill(kRed, kRed));
    AddPath(w.Start(), {{0, 0}, {0, 200, Point{100, 100}}}, f);  // curve, then a line back
    AddPath(w.End(), {{20, 40}, {20, 240}}, f);                  // line, then a line back
    Place(w.Finish(), 32768);
    const std::vector<Edge> edges = Build();
    ASSERT_EQ(edges.size(), 2u);
    // The curve (down) against the end's straight line: its control point
    // is midway to the line's midpoint, and it stays a curve.
    const Edge& curve = edges[1];
    EXPECT_EQ(curve.x0, 10);
    EXPECT_EQ(curve.y0, 20);
    EXPECT_EQ(curve.cx, 60);   // halfway from 100 to 20
    EXPECT_EQ(curve.cy, 120);  // halfway from 100 to 140
    EXPECT_EQ(curve.x1, 10);
    EXPECT_EQ(curve.y1, 220);
    EXPECT_FALSE(curve.straight);
    EXPECT_TRUE(edges[0].straight);
}

// Two straight pieces make a straight piece with the exact midpoint as its
// control, though the three points round apart: otherwise a long line could
// be stored as a curve that was never split to height.
TEST(MorphCurveTest, StraightPiecesStayExactlyStraight) {
    std::mt19937 random(99);
    auto straight = [&random] {
        const int32_t x0 = static_cast<int32_t>(random() % 20001) - 10000;
        const int32_t y0 = static_cast<int32_t>(random() % 20001) - 10000;
        const int32_t x1 = static_cast<int32_t>(random() % 20001) - 10000;
        const int32_t y1 = static_cast<int32_t>(random() % 20001) - 10000;
        return Curve{x0, y0, (x0 + x1) >> 1, (y0 + y1) >> 1, x1, y1, 1};
    };
    for (int i = 0; i < 2000; i++) {
        const Curve s = straight(), e = straight();
        const uint16_t t = static_cast<uint16_t>(random());
        const Curve m = MorphCurve(s, e, t);
        ASSERT_TRUE(m.straight);
        ASSERT_EQ(m.x0, Between(s.x0, e.x0, t));
        ASSERT_EQ(m.y1, Between(s.y1, e.y1, t));
        ASSERT_EQ(m.cx, (m.x0 + m.x1) >> 1);
        ASSERT_EQ(m.cy, (m.y0 + m.y1) >> 1);
    }
}

TEST_F(MorphTest, GradientStopsAndMatrixAreInterpolated) {
    const Matrix ms = {0x8000, 0x100, -0x300, 0x8000, 100, -200};
    const Matrix me = {0x20000, -0x500, 0x700, 0x18000, 900, 2000};
    const std::vector<MorphGradientStop> stops = {{0, 0xFF102030, 40, 0xFFF0E0D0},
                                                  {200, 0xFF00FF00, 255, 0x80FF0000}};
    for (uint8_t type : {kFillLinearGradient, kFillRadialGradient}) {
        MorphFillStyle fill = MorphLinearGradient(ms, me, stops);
        fill.type = type;
        Place(MorphRectangles(kStart, kEnd, fill), 32768);
        Build();
        std::vector<Paint*> paints = PaintsOf(object->paints);
        ASSERT_EQ(paints.size(), 1u);
        const Paint& g = *paints[0];
        EXPECT_EQ(g.kind, PaintGradient);
        EXPECT_EQ(g.fillType, type);
        // Each element at its midpoint.
        EXPECT_EQ(g.matrix.a, 0x14000);
        EXPECT_EQ(g.matrix.b, -0x200);
        EXPECT_EQ(g.matrix.c, 0x200);
        EXPECT_EQ(g.matrix.d, 0x10000);
        EXPECT_EQ(g.matrix.tx, 500);
        EXPECT_EQ(g.matrix.ty, 900);
        ASSERT_EQ(g.stopCount, 2);
        EXPECT_EQ(g.stopRatios[0], 20);
        EXPECT_EQ(g.stopRatios[1], 228) << "227.5 rounds up";
        // Every byte at its rounded midpoint: 0x10..0xF0 -> 0x80 and so on.
        EXPECT_EQ(g.stopColors[0], 0xFF808080u);
        // Alpha 0xFF to 0x80, blue 0 to 0xFF, green 0xFF to 0: every byte is
        // halfway at x.5, which rounds up.
        EXPECT_EQ(g.stopColors[1], 0xC0808000u);
        EXPECT_TRUE(g.transparent) << "an end stop is not opaque";
    }
    // Opaque stops stay opaque unless the colour transform lowers alpha; the
    // transform applies to the interpolated colours.
    Place(MorphRectangles(kStart, kEnd,
                          MorphLinearGradient(ms, me, {{0, 0xFF000000, 255, 0xFF0000FE}})),
          65535);
    ColorTransform ct = kIdentityColorTransform;
    ct.redAdd = 1;
    ColorTransformUpdateFlags(ct);
    Build(kIdentityMatrix, ct);
    const Paint& g = *object->paints;
    EXPECT_FALSE(g.transparent);
    EXPECT_EQ(g.stopColors[0], 0xFF0000FFu) << "254 at the end, plus 1";
    ct.alphaMult = 128;
    ColorTransformUpdateFlags(ct);
    Build(kIdentityMatrix, ct);
    EXPECT_TRUE(object->paints->transparent);
}

TEST_F(MorphTest, SolidColoursInterpolateAndPremultiply) {
    Place(MorphRectangles(kStart, kEnd, MorphSolidFill(0xFF0000FF, 0x00FF0000)), 32768);
    Build();
    const Paint& s = *object->paints;
    EXPECT_EQ(s.kind, PaintSolid);
    // Alpha, red and blue halfway (127.5 rounds up to 128); red and blue
    // then premultiplied: 128 * (128 + 1) >> 8.
    EXPECT_EQ(s.color.alpha, 128);
    EXPECT_EQ(s.color.red, 64);
    EXPECT_EQ(s.color.blue, 64);
    EXPECT_TRUE(s.transparent);
}

TEST_F(MorphTest, BitmapFillKeepsItsStartPlacement) {
    const Matrix ms = {20 * kFixedOne, 0, 0, 20 * kFixedOne, 40, 60};
    const Matrix me = {kFixedOne, 0x1000, 0, kFixedOne, 3000, 3000};
    for (uint16_t t : {uint16_t{0}, uint16_t{40000}, uint16_t{65535}}) {
        Place(MorphRectangles(kStart, kEnd, MorphBitmapFill(7, ms, me)), t);
        Build();
        const Paint& b = *object->paints;
        EXPECT_EQ(b.fillType, kFillBitmap);
        EXPECT_TRUE(MatrixNear(b.matrix, ms, 0)) << t;
        // No bitmap character 7: opaque red.
        EXPECT_EQ(b.kind, PaintSolid);
        EXPECT_EQ(b.color.red, 255);
        EXPECT_EQ(b.color.blue, 0);
    }
}

TEST_F(MorphTest, FillRules) {
    struct Case {
        uint32_t fill0, fill1;
        uint8_t rule;
        bool secondPaint;
    } cases[] = {
        {1, 2, TwoSided, true},
        {1, 1, EvenOdd, false},  // one Paint on both sides toggles once
        {0, 2, EvenOdd, false},  // fill 1 alone moves to paint 0
    };
    for (const Case& c : cases) {
        MorphShapeWriter w;
        w.AddFill(MorphSolidFill(kRed, kRed));
        w.AddFill(MorphSolidFill(kBlue, kBlue));
        AddPath(w.Start(), {{0, 0}, {0, 1000}, {1000, 1000}}, c.fill0, c.fill1);
        AddPath(w.End(), {{0, 0}, {0, 2000}, {2000, 2000}}, c.fill0, c.fill1);
        Place(w.Finish(), 100);
        const std::vector<Edge> edges = Build();
        ASSERT_EQ(edges.size(), 2u);
        for (const Edge& e : edges) {
            EXPECT_EQ(e.rule, c.rule);
            EXPECT_EQ(e.paint1 != nullptr, c.secondPaint);
            EXPECT_EQ(e.paint0->color.red, c.fill0 == 1 ? 255 : 0);
        }
    }
}

// Line styles at a ratio, read by the style reader itself: the width goes
// through the device matrix, the colour is interpolated like a solid's.
TEST_F(MorphTest, LineStylesInterpolateWidthAndColour) {
    struct Case {
        uint16_t startWidth, endWidth, t;
        Fixed scale;
        int32_t width;       // device units
        uint16_t red, blue;  // red to blue, interpolated
    } cases[] = {
        {0, 0, 32768, kFixedOne, 0, 128, 128},  // width 0 at every ratio and scale: no stroke
        {0, 0, 65535, 4 * kFixedOne, 0, 0, 255},
        {0, 200, 0, kFixedOne, 0, 255, 0},
        {20, 60, 32768, kFixedOne, 40, 128, 128},
        {20, 60, 32768, kFixedOne / 20, 2, 128, 128},  // 40 twips are 2 pixels
        {0, 1, 32768, kFixedOne / 20, 1, 128, 128},    // 1 twip: positive widths are at least 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startWidth * 100000 + c.endWidth);
        MorphShapeWriter w;
        w.AddLine({c.startWidth, c.endWidth, kRed, kBlue});
        const std::vector<uint8_t> body = w.Finish();
        const Matrix m = {c.scale, 0, 0, c.scale, 0, 0};
        Edge* edges = nullptr;
        Paint* paints = nullptr;
        ShapeParser parser;
        ShapeParserInit(parser, p.displayState, body.data(), 4, static_cast<uint32_t>(body.size()),
                        m, kIdentityColorTransform, &edges, &paints);
        ASSERT_TRUE(ReadMorphStyleArrays(parser, c.t));
        ASSERT_EQ(parser.lineCount, 1u);
        EXPECT_EQ(parser.lineSlots[1].width, c.width);
        const Paint& line = *parser.lineSlots[1].paint;
        EXPECT_EQ(line.kind, PaintSolid);
        EXPECT_EQ(line.color.red, c.red);
        EXPECT_EQ(line.color.blue, c.blue);
        ShapeParserEnd(parser);
        for (Paint* q = paints; q;) {
            Paint* next = q->next;
            PoolFree(p.renderState.paintPool, q);
            q = next;
        }
    }
}

// A line-only morph of width 0 makes no edges at any ratio (its paint is
// still made); once its width grows it is stroked with the line's paint.
TEST_F(MorphTest, AZeroWidthLineDrawsNothing) {
    auto body = [](uint16_t endWidth) {
        MorphShapeWriter w;
        const uint32_t l = w.AddLine({0, endWidth, kBlue, kBlue});
        AddPath(w.Start(), {{0, 0}, {1000, 0}, {1000, 1000}}, 0, 0, l);
        AddPath(w.End(), {{0, 0}, {2000, 0}, {2000, 2000}}, 0, 0, l);
        return w.Finish();
    };
    for (uint16_t t : {uint16_t{0}, uint16_t{32768}, uint16_t{65535}}) {
        Place(body(0), t);
        EXPECT_TRUE(Build().empty());
        EXPECT_EQ(PaintsOf(object->paints).size(), 1u);
    }
    Place(body(80), 0);
    EXPECT_TRUE(Build().empty()) << "still 0 wide at ratio 0";
    Place(body(80), 32768);
    const std::vector<Edge> edges = Build();
    ASSERT_FALSE(edges.empty());
    for (const Edge& e : edges) {
        EXPECT_EQ(e.rule, NonZero);
        EXPECT_EQ(e.paint0, object->paints);
    }
}

TEST_F(MorphTest, AClipLayerTakesTheMaskForEveryFillAndDrawsNoLines) {
    MorphShapeWriter w;
    const uint32_t f0 = w.AddFill(MorphSolidFill(kRed, kRed));
    const uint32_t f1 = w.AddFill(MorphLinearGradient(kIdentityMatrix, kIdentityMatrix, {}));
    const uint32_t l = w.AddLine({40, 40, kBlue, kBlue});
    AddPath(w.Start(), {{0, 0}, {0, 1000}, {1000, 1000}}, f0, f1, l);
    AddPath(w.End(), {{0, 0}, {0, 2000}, {2000, 2000}}, f0, f1, l);
    Place(w.Finish(), 32768, 5);
    const std::vector<Edge> edges = Build();
    std::vector<Paint*> paints = PaintsOf(object->paints);
    ASSERT_EQ(paints.size(), 1u) << "only the mask: styles of a clip layer make no paints";
    EXPECT_EQ(paints[0]->kind, PaintClipMask);
    ASSERT_EQ(edges.size(), 2u) << "fill edges only, no stroke";
    for (const Edge& e : edges) {
        EXPECT_EQ(e.paint0, paints[0]);
        EXPECT_EQ(e.paint1, nullptr) << "both fills are the mask";
    }
}

// The end shape's structure against the start shape's.
TEST_F(MorphTest, EndShapesThatDoNotMatch) {
    const MorphFillStyle fill = MorphSolidFill(kRed, kRed);
    // Start: the square kStart. Ends: the square kEnd, with its style
    // changes spread over several records; one edge short; none at all; and
    // an offset past the data.
    auto body = [&](int variant) {
        MorphShapeWriter w;
        const uint32_t f = w.AddFill(fill);
        AddPath(w.Start(), {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}, f);
        ShapeWriter& e = w.End();
        if (variant == 0) {
            e.MoveTo(500, 200).SetFill0(f).SetFill1(0).SetLine(0);
            e.LineTo(3500, 200).LineTo(3500, 2200).MoveTo(3500, 2200).LineTo(500, 2200);
            e.LineTo(500, 200);
        } else if (variant == 1) {
            e.MoveTo(500, 200).LineTo(3500, 200).LineTo(3500, 2200).LineTo(500, 2200);
        }
        std::vector<uint8_t> b = w.Finish();
        if (variant == 3) b[0] = b[1] = b[2] = b[3] = 0xFF;
        return b;
    };
    for (int variant = 0; variant < 4; variant++) {
        SCOPED_TRACE(variant);
        Place(body(variant), 0);
        std::vector<Edge> edges = Build();
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_EQ(edges[0].x0, 0) << "ratio 0 is the start shape whatever the end";
        EXPECT_EQ(edges[1].x0, 1000);
        EXPECT_EQ(edges[0].y1, 1000);
        Place(body(variant), 65535);
        edges = Build();
        ASSERT_EQ(edges.size(), 2u);
        if (variant == 0) {
            // Each style change is passed over up to the next end edge.
            EXPECT_NEAR(edges[0].x0, 500, 1);
            EXPECT_NEAR(edges[1].x0, 3500, 1);
            EXPECT_NEAR(edges[1].y1, 2200, 1);
        }
        if (variant == 1) {
            // The missing closing edge is the start shape's own: the right
            // side morphs, the left side is the start's.
            EXPECT_EQ(edges[0].x0, 0);
            EXPECT_NEAR(edges[1].x0, 3500, 1);
        }
        if (variant >= 2) {
            EXPECT_EQ(edges[0].x0, 0) << "no end edges: the start shape";
            EXPECT_EQ(edges[1].x0, 1000);
        }
    }
}

class MorphDrawTest : public ::testing::Test {
  protected:
    // A 100 x 100 pixel stage without anti-aliasing, so pixels are exact.
    void Start(MovieWriter& w) { ASSERT_TRUE(ShowOnSmallStage(p, w)); }

    VirtualPlayer p;
};

// (10, 10)-(50, 50) pixels growing to (20, 20)-(90, 70), red to blue.
constexpr Rect kSmall = {200, 1000, 200, 1000};
constexpr Rect kLarge = {400, 1800, 400, 1400};

TEST_F(MorphDrawTest, RatiosDrawTheInBetweenShapeColourAndBounds) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    w.AddTag(TagMorphShape,
             MorphShapeBody(1, kSmall, kLarge,
                            MorphRectangles(kSmall, kLarge, MorphSolidFill(kRed, kBlue))));
    Place2 place = PlaceNew(1, 1);
    place.ratio = 32768;
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    Place2 move;
    move.depth = 1;
    move.move = true;
    move.ratio = 65535;
    w.AddTag(TagPlace2, Place2Body(move));
    w.ShowFrame();
    Start(w);

    // Halfway: (15, 15)-(70, 60), purple.
    const RGBA half = 0xFF800080;  // red and blue halfway: 128 each
    EXPECT_EQ(PixelAt(p, 15, 15), half);
    EXPECT_EQ(PixelAt(p, 69, 59), half);
    EXPECT_EQ(PixelAt(p, 14, 30), kWhite);
    EXPECT_EQ(PixelAt(p, 70, 30), kWhite);
    EXPECT_EQ(PixelAt(p, 30, 60), kWhite);
    const PlacedObject* o = At(p.rootObject, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->bounds.xmin, 15);
    EXPECT_EQ(o->bounds.xmax, 70);
    EXPECT_EQ(o->bounds.ymin, 15);
    EXPECT_EQ(o->bounds.ymax, 60);

    // A new ratio rebuilds the object: the end shape in blue.
    TickFrame(p);
    UpdateScreen(p);
    EXPECT_EQ(PixelAt(p, 20, 20), kBlue);
    EXPECT_EQ(PixelAt(p, 89, 69), kBlue);
    EXPECT_EQ(PixelAt(p, 15, 15), kWhite) << "the old area is repainted";
    EXPECT_EQ(PixelAt(p, 90, 50), kWhite);
}

TEST_F(MorphDrawTest, AMorphAsAMaskClipsTheDepthsItCovers) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    w.AddTag(TagMorphShape,
             MorphShapeBody(1, kSmall, kLarge,
                            MorphRectangles(kSmall, kLarge, MorphSolidFill(kGreen, kGreen))));
    const Rect whole = {0, 2000, 0, 2000};
    w.AddTag(TagShape, ShapeBody(2, whole, RectangleShape(whole, SolidFill(kRed))));
    Place2 mask = PlaceNew(1, 1);
    mask.ratio = 32768;
    mask.clipDepth = 2;
    w.AddTag(TagPlace2, Place2Body(mask));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2)));
    w.ShowFrame();
    Start(w);
    EXPECT_EQ(PixelAt(p, 15, 15), kRed) << "inside the halfway mask";
    EXPECT_EQ(PixelAt(p, 69, 59), kRed);
    EXPECT_EQ(PixelAt(p, 12, 12), kWhite);
    EXPECT_EQ(PixelAt(p, 75, 65), kWhite) << "inside the end shape but not the halfway one";
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3)
            ASSERT_NE(PixelAt(p, x, y), kGreen) << x << "," << y;
}

// A morph character over exactly `body` in the movie's buffer, so that a
// read past its end leaves the allocation (the sanitizer build catches it).
class MorphHostileTest : public ::testing::Test {
  protected:
    void Load(const std::vector<uint8_t>& body) {
        ReleaseMovieBuffer(p);
        p.buffer = static_cast<uint8_t*>(MemAlloc(body.size() ? body.size() : 1));
        ASSERT_NE(p.buffer, nullptr);
        if (!body.empty()) std::memcpy(p.buffer, body.data(), body.size());
        p.available = static_cast<uint32_t>(body.size());
        p.bufferSize = static_cast<uint32_t>(body.size());
        if (!morph) {
            morph = AddCharacter(p, 1);
            morph->kind = KindMorphShape;
            Character* bitmap = AddCharacter(p, 2);
            bitmap->kind = KindBitmap;
        }
        morph->tagCode = TagMorphShape;
        morph->data = p.buffer;
        object.display = &p.displayState;
        object.character = morph;
    }

    void BuildAll() {
        const Rect near = {0, 1000, 0, 1000};
        const Rect far = {-100000, 1000, 0, 1000};
        const Matrix matrices[] = {kIdentityMatrix,
                                   {0x30000, -0x20000, 0x10000, 0x8000, -70000, 20}};
        for (uint16_t clip : {uint16_t{0}, uint16_t{3}})
            for (uint16_t t : {uint16_t{0}, uint16_t{21000}, uint16_t{65535}})
                for (const Matrix& m : matrices)
                    for (const Rect* r : {&near, &far}) {
                        object.clipDepth = clip;
                        object.ratio = t;
                        BuildMorphEdges(object, m, kIdentityColorTransform, *r, nullptr);
                        ExpectWellFormed(object.edges);
                        ReleaseRenderCache(object);
                    }
    }

    Player p;
    Character* morph = nullptr;
    PlacedObject object = {};
};

std::vector<uint8_t> EverythingMorph() {
    MorphShapeWriter w;
    w.AddFill(MorphSolidFill(0x80FF8040, 0xFF102030));
    w.AddFill(MorphRadialGradient({0x8000, 0x200, -0x200, 0x8000, 300, 300}, kIdentityMatrix,
                                  {{0, kRed, 10, kBlue}, {100, kGreen, 90, kRed}}));
    w.AddFill(MorphBitmapFill(2, {20 * kFixedOne, 0, 0, 20 * kFixedOne, 0, 0}, kIdentityMatrix));
    w.AddLine({60, 0, kBlue, kRed});
    AddPath(w.Start(), {{0, 0}, {800, 0, Point{400, -300}}, {800, 800}, {0, 800, Point{400, 1200}}},
            1, 2, 1);
    w.Start().MoveTo(200, 200).CurveTo(-30000, 5000, 600, 600);
    AddEllipse(w.Start(), 500, 500, 400, 300, 3, 1, 1);
    AddPath(w.End(), {{0, 0}, {1600, 0}, {1600, 1600, Point{2000, 800}}, {0, 1600}}, 1, 2, 1);
    w.End().MoveTo(-200, 200).CurveTo(30000, -5000, 600, 600);
    AddEllipse(w.End(), 900, 900, 100, 700, 3, 1, 1);
    return w.Finish();
}

TEST_F(MorphHostileTest, TruncatedBodiesNeverReadOutsideTheirData) {
    const std::vector<uint8_t> body = EverythingMorph();
    for (size_t n = 0; n <= body.size(); n++) {
        Load(std::vector<uint8_t>(body.begin(), body.begin() + n));
        BuildAll();
    }
}

TEST_F(MorphHostileTest, MutatedBodiesBuildWellFormedEdges) {
    const std::vector<uint8_t> body = EverythingMorph();
    std::mt19937 random(4242);
    for (int round = 0; round < 600; round++) {
        std::vector<uint8_t> mutated = body;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; i++)
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        Load(mutated);
        BuildAll();
    }
}

}  // namespace
}  // namespace vorla
