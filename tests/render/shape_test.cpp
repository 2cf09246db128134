// Shape bodies written with the shape writer, parsed into edges and paints:
// style arrays, style changes, curve splitting, far mode, clip layers,
// colours, and hostile or truncated bodies.
#include "render/shape.h"

#include <gtest/gtest.h>

#include "bitmap/bitmap.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/shapes.h"
#include "core/character.h"
#include "core/display.h"
#include "platform/memory.h"
#include "render/edge_check.h"
#include "render/render_target.h"
#include "render/shape_parser.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The scale factors are fixed point, with kFixedOne as 1, while tx and ty are plain device units.
// Scale(kFixedOne / 5, kFixedOne / 5, 7, 3) therefore takes x 100 to 20 + 7.
Matrix Scale(Fixed sx, Fixed sy, int32_t tx = 0, int32_t ty = 0) {
    return {sx, 0, 0, sy, tx, ty};
}

// Copies the edges in list order, which is the reverse of the order they were added, because new
// edges are pushed on the front. The copies outlive the list itself, but their paint pointers
// still lead to the originals and are good only until the render cache is released.
std::vector<Edge> EdgesOf(const Edge* list) {
    std::vector<Edge> v;
    for (const Edge* e = list; e; e = e->next)
        v.push_back(*e);
    return v;
}

// Gives pointers into the list, not copies, so the result must not be used after
// ReleaseRenderCache or the next Build.
std::vector<Paint*> PaintsOf(Paint* list) {
    std::vector<Paint*> v;
    for (Paint* p = list; p; p = p->next)
        v.push_back(p);
    return v;
}

// Works on its own copy, so the caller's list order is untouched. std::sort is not stable: edges
// with the same top may come out in either order, and callers must tell them apart by another
// field.
std::vector<Edge> SortedByTop(std::vector<Edge> edges) {
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
    return edges;
}

// Edges are stored with y0 above y1 and keep their path sense in direction, so rising and falling
// edges add up here instead of cancelling out.
int32_t TotalHeight(const std::vector<Edge>& edges) {
    int32_t h = 0;
    for (const Edge& e : edges)
        h += e.y1 - e.y0;
    return h;
}

// What every stored edge must satisfy, whatever the body.
void ExpectWellFormed(const Edge* list) {
    if (const char* fault = EdgeListFault(list)) ADD_FAILURE() << fault;
}

// A movie with shape 1 (the given body) placed at depth 1.
class ShapeTest : public ::testing::Test {
  protected:
    // The edges and paints must go back to the pools while the player that owns those pools still
    // exists; members are destroyed only after TearDown. A test that placed nothing leaves object
    // null.
    void TearDown() override {
        if (object) ReleaseRenderCache(*object);
    }

    // Replaces whatever movie was playing.
    PlacedObject& Place(const std::vector<uint8_t>& shape, uint32_t tag = TagShape,
                        Place2 place = PlaceNew(1, 1)) {
        // Closing the movie ends the life of the old placed object. The pointer stays stale until
        // the lookup after Feed replaces it, so nothing in between may use it.
        if (object) CloseMovie(p);
        MovieWriter w;
        w.AddTag(tag, ShapeBody(1, bounds, shape));
        w.AddTag(TagPlace2, Place2Body(place));
        w.ShowFrame();
        file = w.Finish();
        Feed(p, file);
        object = At(p.rootObject, 1);
        EXPECT_NE(object, nullptr);
        // Starts the test from an empty cache, so that the edges and paints it sees come from its
        // own Build.
        ReleaseRenderCache(*object);
        return *object;
    }

    // Builds for a hit test (no paints finished) unless a target is given.
    std::vector<Edge> Build(const Matrix& device = kIdentityMatrix,
                            const ColorTransform& ct = kIdentityColorTransform,
                            RenderTarget* target = nullptr) {
        ReleaseRenderCache(*object);
        // The declared bounds go through the same matrix as the shape, and they are what puts a
        // build in far mode. Tests reach that mode by changing bounds or the translation, not
        // through a flag.
        BuildObjectEdges(*object, device, ct, RectTransform(device, bounds), target);
        ExpectWellFormed(object->edges);
        return EdgesOf(object->edges);
    }

    // Covers the plain case only: TagShape and no clip depth. Tests that need another tag or a
    // clip layer call Place and Build themselves.
    std::vector<Edge> PlaceAndBuild(const std::vector<uint8_t>& shape,
                                    const Matrix& device = kIdentityMatrix) {
        Place(shape);
        return Build(device);
    }

    VirtualPlayer p;
    std::vector<uint8_t> file;
    // In shape units, as left, right, top, bottom. Place writes it into the shape body and Build
    // transforms it, so a test that needs other bounds must set them before calling Place.
    Rect bounds = {0, 4000, 0, 4000};
    // Set by Place and owned by the player's display list. Its edges and paints belong to the
    // latest Build.
    PlacedObject* object = nullptr;
};

// The parser alone over a body in memory, with its paints on a holder
// object so that they go back to the pools.
class ShapeParserTest : public ::testing::Test {
  protected:
    // The holder needs its display state before anything can be released through it. Opening an
    // empty body means that TearDown has an initialised parser to end, even in tests that only
    // call AddEdge or AddRectangle.
    void SetUp() override {
        holder.display = &p.displayState;
        Open({});
    }
    void TearDown() override {
        ShapeParserEnd(parser);
        ReleaseRenderCache(holder);
    }

    // Starts the parser over a new body. The bytes are copied into data because the parser keeps a
    // pointer to them, and callers often pass a temporary straight from the writer.
    void Open(const std::vector<uint8_t>& body, bool alpha = false,
              const Matrix& device = kIdentityMatrix,
              const ColorTransform& ct = kIdentityColorTransform) {
        // A parser that has been started must be ended before it is initialised again, since it
        // may hold slot arrays larger than the built-in ones. The flag keeps the first call from
        // ending a parser that was never set up.
        if (opened) ShapeParserEnd(parser);
        opened = true;
        data = body;
        ShapeParserInit(parser, p.displayState, data.data(), 0, static_cast<uint32_t>(data.size()),
                        device, ct, &holder.edges, &holder.paints);
        parser.owner = &p;
        parser.hasAlpha = alpha;
    }

    // Declared first so that it is destroyed last: the holder and the parser both point into its
    // display state.
    Player p;
    PlacedObject holder = {};
    ShapeParser parser;
    bool opened = false;
    std::vector<uint8_t> data;
};

// ---- Style arrays -----------------------------------------------------------

TEST_F(ShapeParserTest, EscapedCountsReadThreeHundredFillsWithTheirOrderKeys) {
    ShapeWriter w;
    // The loop number goes into the low byte of the colour, which is red. Style 257 is written
    // with i = 256, so its red wraps round to 0, and the check below masks with 0xFF for that
    // reason.
    for (int i = 0; i < 300; i++)
        w.AddFill(SolidFill(0xFF000000u | static_cast<uint32_t>(i)));
    w.AddLine({20, kRed});
    w.AddLine({40, kBlue});
    StyleChange change;
    change.fill0 = 300;
    change.fill1 = 17;
    change.line = 2;
    w.Change(change);
    std::vector<uint8_t> body = w.Finish();
    // A count of 255 or more is written as 0xFF and then 16 bits, low byte first: 0x2C + 0x01 *
    // 256 = 300.
    ASSERT_EQ((std::vector<uint8_t>{body[0], body[1], body[2]}),
              (std::vector<uint8_t>{0xFF, 0x2C, 0x01}));

    Open(body);
    ASSERT_TRUE(ReadStyleArrays(parser));
    EXPECT_EQ(parser.fillCount, 300u);
    EXPECT_EQ(parser.lineCount, 2u);
    EXPECT_NE(parser.fillSlots, parser.builtInFills) << "300 slots do not fit the built-in array";
    // Index 0 in a style change means no fill, so slot 0 stays null and the styles count from 1.
    EXPECT_EQ(parser.fillSlots[0], nullptr);
    for (uint32_t i = 1; i <= 300; i++) {
        ASSERT_EQ(parser.fillSlots[i]->orderKey, i);
        ASSERT_EQ(parser.fillSlots[i]->color.red, (i - 1) & 0xFF);
    }
    EXPECT_EQ(parser.lineSlots[1].paint->orderKey, 301u);
    EXPECT_EQ(parser.lineSlots[2].paint->orderKey, 302u);
    // Eight bits reach only 255, and nine reach 511. The two lines need two bits, because index 2
    // has to fit as well as 0 and 1.
    EXPECT_EQ(parser.fillBits, 9u) << "the fewest bits for index 300";
    EXPECT_EQ(parser.lineBits, 2u);
    EXPECT_EQ(PaintsOf(holder.paints).size(), 302u);
    Curve c;
    // The change sets no move, so the result holds just the three style flags. The indices are
    // left in the parser, and the curve argument plays no part in this record.
    EXPECT_EQ(ReadShapeRecord(parser, c), int32_t{kStyleFill0 | kStyleFill1 | kStyleLine});
    EXPECT_EQ(parser.fill0Index, 300u);
    EXPECT_EQ(parser.fill1Index, 17u);
    EXPECT_EQ(parser.lineIndex, 2u);
    EXPECT_EQ(ReadShapeRecord(parser, c), kEndRecord);
}

TEST_F(ShapeParserTest, FillTypesSolidGradientAndBitmap) {
    // Characters 7 and 8 exist with different kinds, and 99 is never added. This gives the three
    // outcomes a bitmap fill can meet when its id is looked up.
    Character* bitmap = AddCharacter(p, 7);
    bitmap->kind = KindBitmap;
    Character* notBitmap = AddCharacter(p, 8);
    notBitmap->kind = KindShape;

    const Matrix gm = {0x20000, 0x100, -0x100, 0x8000, 300, -400};
    std::vector<GradientStop> stops;
    for (int i = 0; i < 10; i++)
        stops.push_back({static_cast<uint8_t>(i * 20), 0xFF000000u | static_cast<uint32_t>(i)});
    // The writer's alpha flag must agree with the one given to Open. Otherwise the parser would
    // take a different number of bytes for each colour and misread everything after the first.
    ShapeWriter w(true);
    w.AddFill(SolidFill(0x80326496));                               // 1: r 150, g 100, b 50, a 128
    w.AddFill(RadialGradient(gm, stops));                           // 2: 10 stops
    w.AddFill(LinearGradient(gm, {{0, kRed}, {255, 0x7F00FF00}}));  // 3
    w.AddFill(BitmapFill(7, gm));                                   // 4: bitmap without pixels
    w.AddFill(BitmapFill(8, gm, true));                             // 5: not a bitmap
    w.AddFill(BitmapFill(99, gm));                                  // 6: missing
    Open(w.Finish(), true);
    ASSERT_TRUE(ReadStyleArrays(parser));
    ASSERT_EQ(parser.fillCount, 6u);

    const Paint& solid = *parser.fillSlots[1];
    EXPECT_EQ(solid.kind, PaintSolid);
    EXPECT_TRUE(solid.transparent);
    // Solid colours are stored premultiplied by (alpha + 1) / 256. With alpha 128, red becomes 150
    // * 129 >> 8 = 75, green 50 and blue 25.
    EXPECT_EQ(solid.color.red, (150 * 129) >> 8);
    EXPECT_EQ(solid.color.green, (100 * 129) >> 8);
    EXPECT_EQ(solid.color.blue, (50 * 129) >> 8);
    EXPECT_EQ(solid.color.alpha, 128);

    const Paint& radial = *parser.fillSlots[2];
    EXPECT_EQ(radial.kind, PaintGradient);
    EXPECT_EQ(radial.fillType, kFillRadialGradient);
    EXPECT_TRUE(MatrixNear(radial.matrix, gm, 0));
    ASSERT_EQ(radial.stopCount, 8) << "the first 8 stops are kept";
    // The stops that are kept are the first ones in file order, so the ratios run 0, 20, up to
    // 140. The two dropped stops still have to be consumed, or style 3 would start in the middle
    // of them.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(radial.stopRatios[i], i * 20);
        EXPECT_EQ(radial.stopColors[i], 0xFF000000u | static_cast<uint32_t>(i));
    }
    EXPECT_FALSE(radial.transparent);

    const Paint& linear = *parser.fillSlots[3];
    EXPECT_EQ(linear.fillType, kFillLinearGradient);
    EXPECT_EQ(linear.stopCount, 2);
    EXPECT_TRUE(linear.transparent) << "a stop with alpha below 255";

    // A bitmap character makes a bitmap paint even before it has pixels (it
    // falls back to its red when finished); anything else stays solid red.
    EXPECT_EQ(parser.fillSlots[4]->kind, PaintBitmap);
    EXPECT_EQ(parser.fillSlots[4]->bitmap, bitmap);
    for (uint32_t i = 4; i <= 6; i++) {
        const Paint& red = *parser.fillSlots[i];
        if (i > 4) {
            EXPECT_EQ(red.kind, PaintSolid) << i;
        }
        EXPECT_EQ(red.color.red, 255);
        EXPECT_EQ(red.color.green, 0);
        EXPECT_EQ(red.color.blue, 0);
        EXPECT_EQ(red.color.alpha, 255);
        EXPECT_FALSE(red.transparent);
    }
    // The style after the skipped stops is read from the right place.
    EXPECT_TRUE(MatrixNear(parser.fillSlots[4]->matrix, gm, 0));
}

TEST_F(ShapeParserTest, BitmapWithPixelsBecomesABitmapPaint) {
    Character* bitmap = AddCharacter(p, 7);
    bitmap->kind = KindBitmap;
    // A decoded 2 x 2 store, as the decoder leaves it (the character frees it).
    BitmapPixels* store = static_cast<BitmapPixels*>(MemAlloc(sizeof(BitmapPixels)));
    *store = BitmapPixels{};
    // Two rows of two pixels at 4 bytes each make 16 bytes, which matches the stride of 8. The
    // memory comes from MemAlloc because the character releases it.
    store->pixels = static_cast<uint8_t*>(MemAlloc(16));
    std::memset(store->pixels, 0, 16);
    store->format = Bitmap32;
    store->width = store->height = 2;
    store->stride = 8;
    bitmap->u.bitmap.pixels = store;
    ShapeWriter w;
    w.AddFill(BitmapFill(7, Scale(0x140000, 0x140000), true));
    // The pairs are multiplier and add for alpha, red, green and blue, with 256 as one. A bitmap
    // paint has no colour to transform while parsing, so it must carry the transform along
    // unchanged.
    const ColorTransform ct = {kColorTransformHasMult, 128, 0, 256, 0, 256, 0, 256, 0};
    Open(w.Finish(), false, kIdentityMatrix, ct);
    EXPECT_TRUE(ReadStyleArrays(parser));
    const Paint& paint = *parser.fillSlots[1];
    EXPECT_EQ(paint.kind, PaintBitmap);
    EXPECT_EQ(paint.bitmap, bitmap);
    EXPECT_EQ(paint.fillType, kFillClippedBitmap);
    EXPECT_TRUE(ColorTransformEqual(paint.colorTransform, ct));
}

TEST_F(ShapeParserTest, ColorTransformAppliesToSolidsLinesAndStopsBeforePremultiplying) {
    // The multipliers work in 256ths and the adds come afterwards, clamped to a byte. The alpha of
    // 255 becomes 255 * 128 >> 8 = 127, and red 150 becomes 75 + 10 = 85.
    const ColorTransform ct = {kColorTransformHasMult | kColorTransformHasAdd,
                               128,
                               0,  // alpha
                               128,
                               10,  // red
                               256,
                               -20,  // green
                               512,
                               0};  // blue
    ShapeWriter w(true);
    w.AddFill(SolidFill(0xFF326496));  // r 150, g 100, b 50
    w.AddFill(LinearGradient(kIdentityMatrix, {{0, 0xFF0000FF}, {255, 0xFF00FF00}}));
    w.AddLine({20, 0xFF326496});
    Open(w.Finish(), true, kIdentityMatrix, ct);
    ASSERT_TRUE(ReadStyleArrays(parser));

    // red 10 + 150/2 = 85, green 100 - 20 = 80, blue 2 x 50 = 100, alpha 127;
    // then premultiplied by (127 + 1) / 256.
    for (const Paint* paint : {parser.fillSlots[1], parser.lineSlots[1].paint}) {
        EXPECT_EQ(paint->color.alpha, 127);
        EXPECT_EQ(paint->color.red, 85 * 128 >> 8);
        EXPECT_EQ(paint->color.green, 80 * 128 >> 8);
        EXPECT_EQ(paint->color.blue, 100 * 128 >> 8);
        EXPECT_TRUE(paint->transparent);
    }
    const Paint& gradient = *parser.fillSlots[2];
    // Stops keep straight alpha: red 10 + 255/2 = 137 alpha 127; green -20 + 255.
    EXPECT_EQ(gradient.stopColors[0], 137u | 127u << 24);
    EXPECT_EQ(gradient.stopColors[1], 10u | 235u << 8 | 127u << 24);
    EXPECT_TRUE(gradient.transparent) << "alpha multiplier below 256";

    // An add-only transform with a non-negative alpha keeps a gradient opaque.
    const ColorTransform add = {kColorTransformHasAdd, 256, 0, 256, 5, 256, 0, 256, 0};
    Open(w.Finish(), true, kIdentityMatrix, add);
    ASSERT_TRUE(ReadStyleArrays(parser));
    EXPECT_FALSE(parser.fillSlots[2]->transparent);
    EXPECT_EQ(parser.fillSlots[2]->stopColors[1], 0xFF00FF05u);
    EXPECT_FALSE(parser.fillSlots[1]->transparent);
    // Red is 150 + 5. Alpha stays 255, so premultiplying is by 256 / 256 and changes nothing.
    EXPECT_EQ(parser.fillSlots[1]->color.red, 155);
}

// The width is put through the matrix as the vector (width, width), and the resulting length is
// divided by root two. A rotation therefore keeps the width, and unequal scales give a value
// between the two.
TEST_F(ShapeParserTest, DeviceLineWidthIsTheTransformedDiagonalOverRootTwo) {
    struct Case {
        Matrix device;
        uint16_t width;
        int32_t expected;
    } cases[] = {
        {kIdentityMatrix, 40, 40},
        {Scale(2 * kFixedOne, 3 * kFixedOne), 40, 102},  // |(80, 120)| / sqrt 2 = 101.98
        {Scale(4 * kFixedOne, 4 * kFixedOne), 20, 80},
        {{46341, 46341, -46341, 46341, 0, 0}, 100, 100},  // rotation by 45 degrees
        {Scale(kFixedOne / 20, kFixedOne / 20), 1, 1},    // a hairline stays visible
        {Scale(kFixedOne / 20, kFixedOne / 20), 0, 0},
    };
    for (const Case& c : cases) {
        ShapeWriter w;
        w.AddLine({c.width, kRed});
        Open(w.Finish(), false, c.device);
        ASSERT_TRUE(ReadStyleArrays(parser));
        // One unit of slack allows for rounding in the fixed-point length. It also spans the gap
        // between 0 and 1, so the last two cases are checked only to within a unit.
        EXPECT_NEAR(parser.lineSlots[1].width, c.expected, 1) << c.width;
    }
}

// A count must be checked against the bytes that remain before slots or paints are made for it.
// Otherwise a few bytes of input could ask for tens of thousands of paints.
TEST_F(ShapeParserTest, ArraysThatCannotFitInTheDataFail) {
    // 255 escapes to 60000 fills, but only a few bytes follow.
    Open({0xFF, 0x60, 0xEA, 0x00, 0x10, 0x20, 0x30});
    EXPECT_FALSE(ReadStyleArrays(parser));
    EXPECT_TRUE(parser.failed);
    EXPECT_EQ(holder.paints, nullptr) << "no paint made for styles that are not there";
}

TEST_F(ShapeParserTest, WriterPicksTheShortestFieldsAndEveryStraightForm) {
    ShapeWriter w;
    // The edge takes 1 + 1 + 4 + 1 + 1 + 2 = 10 bits and the end record 6 zero bits, so the two
    // records fill exactly the last two bytes.
    w.LineTo(0, 1);
    // No styles, widths 0, then 1 1 0000 0 1 01 (vertical, 2 bits) and the end record.
    EXPECT_EQ(w.Finish(), (std::vector<uint8_t>{0, 0, 0, 0xC1, 0x40}));

    ShapeWriter forms;
    // These give one vertical, one horizontal and one general line, in that order. The curve drops
    // 70000 in all, but its control point divides that into steps of 40000 and 30000.
    forms.MoveTo(-1000, 70000).LineTo(-1000, 70100).LineTo(-900, 70100).LineTo(-800, 70000);
    // A delta has at most 17 signed bits, about 65535 units, so 140000 cannot be done in two
    // records. The writer cuts at thirds rounded down: 46666, 93333 and 140000.
    forms.CurveTo(-700, 30000, 0, 0).LineTo(0, 140000);  // the line takes 3 records
    Open(forms.Finish());
    ASSERT_TRUE(ReadStyleArrays(parser));
    Curve c;
    EXPECT_EQ(ReadShapeRecord(parser, c), int32_t{kStyleMoveTo});
    EXPECT_EQ(parser.pen.x, -1000);
    EXPECT_EQ(parser.pen.y, 70000);
    const Point reached[] = {{-1000, 70100}, {-900, 70100}, {-800, 70000}, {0, 0},
                             {0, 46666},     {0, 93333},    {0, 140000}};
    for (const Point& at : reached) {
        // The records hold deltas, and the reader adds them to the pen. Checking absolute ends
        // therefore also shows that no rounding error builds up over the split line.
        ASSERT_EQ(ReadShapeRecord(parser, c), kEdgeRecord);
        EXPECT_EQ(c.x1, at.x);
        EXPECT_EQ(c.y1, at.y);
    }
    EXPECT_EQ(c.straight, 1);
    // The last piece runs from 93333 to 140000; half of their sum, 233333, is 116666 after
    // rounding down.
    EXPECT_EQ(c.cy, 116666) << "a straight piece carries its midpoint";
    EXPECT_EQ(ReadShapeRecord(parser, c), kEndRecord);
}

// From depth 14 the two levels of halving just reach 16. From depth 15 only one is possible, and
// its pieces, still 300 tall, are over the height limit and are dropped.
TEST_F(ShapeParserTest, SplitsNestAtMostSixteenDeep) {
    // 600 units tall: two levels of halving give pieces of 150.
    const Curve tall = {0, 0, 300, 300, 0, 600, 0};
    Paint paint{};
    const struct {
        int32_t depth;
        size_t pieces;
    } cases[] = {{0, 4}, {14, 4}, {15, 0}, {16, 0}};
    for (const auto& k : cases) {
        Edge* edges = nullptr;
        EdgeAdder adder = {&p.displayState, &edges, &paint, nullptr, EvenOdd, false, k.depth};
        AddEdge(adder, tall);
        EXPECT_EQ(EdgesOf(edges).size(), k.pieces) << "from depth " << k.depth;
        // The depth is shared through the adder. A split that did not put it back would leave less
        // room for each later edge of the same shape.
        EXPECT_EQ(adder.depth, k.depth) << "every split restores the depth";
        // The holder takes the list only so that ReleaseRenderCache can return the edges to their
        // pool. The paint is a local of the test and never goes on the holder's paint list.
        holder.edges = edges;
        ReleaseRenderCache(holder);
    }
    // A far piece that can split no further is kept, clamped into range.
    Edge* edges = nullptr;
    EdgeAdder adder = {&p.displayState, &edges, &paint, nullptr, EvenOdd, true, kMaxSplitDepth};
    // x runs from -20000 to 40000, and only the end beyond the limit is moved. In far mode a piece
    // at the split limit is kept, unlike the tall pieces above, so the outline does not lose a
    // stretch of its height.
    AddEdge(adder, {-20000, 0, 10000, 50, 40000, 100, 1});
    ASSERT_EQ(EdgesOf(edges).size(), 1u);
    EXPECT_EQ(edges->x0, -20000);
    EXPECT_EQ(edges->x1, kFarLimit);
    holder.edges = edges;
}

TEST_F(ShapeParserTest, StraightPiecesClampedAtTheSplitLimitStayStraight) {
    // Lines whose ends land near +-2^31: sixteen halvings leave pieces about
    // 65536 units long that still cross +-16000, so they are kept and
    // clamped. The control must follow the clamped ends, or the piece reads
    // as a curve tens of thousands of units tall.
    struct Case {
        int32_t x0, y0, x1, y1;
    } cases[] = {
        {INT32_MIN + 20000, INT32_MIN + 20000, INT32_MAX - 7000, INT32_MAX - 7000},
        {0, INT32_MIN + 5000, 0, INT32_MAX},
        {INT32_MAX, INT32_MIN + 12345, INT32_MIN, INT32_MAX - 999},
        {-2000000000, 2100000000, 2000000000, -2100000000},
    };
    Paint paint{};
    for (const Case& k : cases) {
        Edge* edges = nullptr;
        EdgeAdder adder = {&p.displayState, &edges, &paint, nullptr, EvenOdd, true, 0};
        // The midpoint is worked out in 64 bits so that two large ends of the same sign cannot
        // overflow the sum. The shift rounds down for negative sums as well: INT32_MAX + INT32_MIN
        // is -1, and its half is again -1.
        const Curve line = {k.x0,
                            k.y0,
                            static_cast<int32_t>((int64_t{k.x0} + k.x1) >> 1),
                            static_cast<int32_t>((int64_t{k.y0} + k.y1) >> 1),
                            k.x1,
                            k.y1,
                            1};
        AddEdge(adder, line);
        std::vector<Edge> v = EdgesOf(edges);
        // Handed over before the checks, because a failing ASSERT leaves the test at once and
        // TearDown must still find the edges to release them.
        holder.edges = edges;
        ExpectWellFormed(edges);
        ASSERT_FALSE(v.empty()) << k.y0;
        for (const Edge& e : v) {
            EXPECT_TRUE(e.straight) << e.y0 << ".." << e.y1;
            // Uses the same rounding as the midpoint stored with a straight piece. A control left
            // where it was before clamping would fail here.
            EXPECT_EQ(e.cx, (e.x0 + e.x1) >> 1);
            EXPECT_EQ(e.cy, (e.y0 + e.y1) >> 1);
        }
        ReleaseRenderCache(holder);
    }
}

TEST_F(ShapeParserTest, AddRectangleGivesNonZeroSidesInItsOrder) {
    Paint paint{};
    struct Case {
        Matrix m;
        int32_t firstX, secondX;  // the sides in the order they are added
    } cases[] = {
        {kIdentityMatrix, 0, 100},                      // left down, right up
        {{0, kFixedOne, -kFixedOne, 0, 0, 0}, -50, 0},  // turned: bottom down, top up
    };
    // The second matrix maps (x, y) to (-y, x). The left and right sides become level and vanish,
    // while the bottom at y = 50 lands on x = -50 and the top on x = 0.
    for (const Case& c : cases) {
        Edge* edges = nullptr;
        AddRectangle(p.displayState, {0, 100, 0, 50}, c.m, &paint, edges, nullptr);
        std::vector<Edge> v = EdgesOf(edges);
        ASSERT_EQ(v.size(), 2u) << "horizontal sides give no edge";
        const Edge& first = v[1];  // pushed on the front
        const Edge& second = v[0];
        EXPECT_EQ(first.x0, c.firstX);
        EXPECT_EQ(first.direction, 1);
        EXPECT_EQ(second.x0, c.secondX);
        EXPECT_EQ(second.direction, -1);
        for (const Edge& e : v) {
            EXPECT_EQ(e.rule, NonZero);
            EXPECT_EQ(e.paint0, &paint);
            EXPECT_EQ(e.paint1, nullptr);
            EXPECT_TRUE(e.straight);
            EXPECT_EQ(e.x0, e.x1);
        }
        holder.edges = edges;
        ReleaseRenderCache(holder);
    }
    Edge* edges = nullptr;
    // An empty rectangle and a missing paint must both leave the list alone, so callers need not
    // test for either first.
    AddRectangle(p.displayState, kEmptyRect, kIdentityMatrix, &paint, edges, nullptr);
    AddRectangle(p.displayState, {0, 100, 0, 50}, kIdentityMatrix, nullptr, edges, nullptr);
    EXPECT_EQ(edges, nullptr);
}

// ---- Style changes ----------------------------------------------------------

TEST_F(ShapeTest, OnlyFillOneGivesEvenOddEdgesWithThatFillAsPaintZero) {
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    const uint32_t green = w.AddFill(SolidFill(kGreen));
    StyleChange c;
    c.moveTo = Point{100, 100};
    // Only the second side gets a fill. An even-odd edge has its one paint in paint0, so the
    // parser has to move this fill across rather than leave paint0 null.
    c.fill1 = green;
    w.Change(c);
    w.LineTo(100, 200).LineTo(200, 200).Close();
    Place(w.Finish());
    std::vector<Edge> edges = Build();
    ASSERT_EQ(edges.size(), 2u);
    for (const Edge& e : edges) {
        EXPECT_EQ(e.rule, EvenOdd);
        ASSERT_NE(e.paint0, nullptr);
        EXPECT_EQ(e.paint0->orderKey, green);
        EXPECT_EQ(e.paint0->color.green, 255);
        EXPECT_EQ(e.paint1, nullptr);
    }
}

TEST_F(ShapeTest, TwoFillsGiveTwoSidedEdgesAndIndicesBeyondTheArrayAreNone) {
    struct Case {
        uint32_t fill0, fill1;
        size_t edges;
        uint8_t rule;
        uint32_t key0, key1;  // 0: no paint
    } cases[] = {
        {1, 2, 2, TwoSided, 1, 2}, {2, 2, 2, TwoSided, 2, 2},  // the same paint on both sides
        {9, 2, 2, EvenOdd, 2, 0},                              // 9 names no style
        {2, 9, 2, EvenOdd, 2, 0},  {9, 0, 0, EvenOdd, 0, 0},   // no fill at all: no edges
    };
    for (const Case& k : cases) {
        ShapeWriter w;
        w.AddFill(SolidFill(kRed));
        w.AddFill(SolidFill(kBlue));
        // The path is closed back to its start. Of the triangle's three sides the level one gives
        // no edge, so two remain wherever at least one fill index names a style.
        AddPath(w, {{0, 0}, {0, 100}, {100, 100}}, k.fill0, k.fill1);
        Place(w.Finish());
        std::vector<Edge> edges = Build();
        ASSERT_EQ(edges.size(), k.edges) << k.fill0 << " " << k.fill1;
        for (const Edge& e : edges) {
            EXPECT_EQ(e.rule, k.rule);
            EXPECT_EQ(e.paint0 ? e.paint0->orderKey : 0, k.key0);
            EXPECT_EQ(e.paint1 ? e.paint1->orderKey : 0, k.key1);
        }
    }
}

TEST_F(ShapeTest, NewStylesInATagShapeBodyReplaceTheArrays) {
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.AddLine({20, kRed});
    AddPath(w, {{0, 0}, {0, 100}, {100, 100}}, 1);
    StyleChange c;
    // The new arrays replace the old ones from this record on. Edges already made keep pointing to
    // their old paints, so those must stay on the object's list.
    c.newStyles = true;
    c.fills = {SolidFill(kGreen), SolidFill(kBlue)};
    c.lines = {{40, kGreen}};
    w.Change(c);
    AddPath(w, {{1000, 0}, {1000, 300}, {1100, 300}}, 2);
    Place(w.Finish(), TagShape);
    // The sort only gives a steady list to walk. The triangles are told apart by x, since both
    // start at y 0.
    std::vector<Edge> edges = SortedByTop(Build());
    ASSERT_EQ(edges.size(), 4u);
    EXPECT_EQ(PaintsOf(object->paints).size(), 5u) << "2 paints before, 3 after";
    for (const Edge& e : edges) {
        const bool second = e.x0 >= 1000;
        // Fill 2 of the new arrays: style base 1 fill + 1 line, so key 4.
        EXPECT_EQ(e.paint0->orderKey, second ? 4u : 1u);
        EXPECT_EQ(e.paint0->color.blue, second ? 255 : 0);
    }
}

TEST_F(ShapeTest, ClipLayersHaveOneMaskPaintAndNoLinePaints) {
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.AddFill(SolidFill(kBlue));
    w.AddLine({20, kGreen});
    AddPath(w, {{0, 0}, {0, 100}, {100, 100}}, 1, 0, 1);
    AddPath(w, {{500, 0}, {500, 100}, {600, 100}}, 1, 2, 1);
    // The first two paths use styles from the head of the body, where every fill becomes the one
    // mask. This record then brings a fill of its own after the head.
    StyleChange c;
    c.newStyles = true;
    c.fills = {SolidFill(kGreen)};
    w.Change(c);
    AddPath(w, {{1000, 0}, {1000, 300}, {1100, 300}}, 1);
    Place2 place = PlaceNew(1, 1);
    place.clipDepth = 5;
    Place(w.Finish(), TagShape2, place);
    std::vector<Edge> edges = Build();
    std::vector<Paint*> paints = PaintsOf(object->paints);
    ASSERT_EQ(paints.size(), 2u) << "the mask, and the fill a new-styles record brought";
    Paint* mask = paints[0];
    EXPECT_EQ(mask->kind, PaintClipMask);
    EXPECT_EQ(mask->orderKey, 0u);
    EXPECT_TRUE(mask->transparent);
    EXPECT_EQ(paints[1]->kind, PaintSolid);
    EXPECT_EQ(paints[1]->color.green, 255);
    // Three triangles with two sloping or upright sides each. The line style set on the first two
    // adds nothing here.
    ASSERT_EQ(edges.size(), 6u);
    for (const Edge& e : edges) {
        if (e.x0 >= 1000) {
            EXPECT_EQ(e.paint0, paints[1]) << "arrays after the head are used as read";
        } else if (e.x0 >= 500) {
            EXPECT_EQ(e.rule, TwoSided);
            EXPECT_EQ(e.paint0, mask);
            EXPECT_EQ(e.paint1, mask);
        } else {
            EXPECT_EQ(e.rule, EvenOdd);
            EXPECT_EQ(e.paint0, mask);
        }
    }
}

// ---- Edges ------------------------------------------------------------------

TEST_F(ShapeTest, RectanglesGiveTheirVerticalSidesInDeviceUnits) {
    Place(RectangleShape({100, 900, 200, 600}, SolidFill(kRed)));
    // kFixedOne / 5 is cut down to 13107, so x 100 comes to 19.9997. The expected 20 shows that
    // the transform rounds to nearest rather than down.
    std::vector<Edge> edges = Build(Scale(kFixedOne / 5, kFixedOne / 5, 7, 3));
    ASSERT_EQ(edges.size(), 2u) << "horizontal sides give no edge";
    // Pushed on the front: the left side (written last of the two) leads.
    const Edge& left = edges[0];
    const Edge& right = edges[1];
    EXPECT_EQ(left.direction, -1) << "up the left side, in path order";
    EXPECT_EQ(right.direction, 1);
    for (const Edge* e : {&left, &right}) {
        EXPECT_EQ(e->y0, 40 + 3);
        EXPECT_EQ(e->y1, 120 + 3);
        EXPECT_EQ(e->cy, (e->y0 + e->y1) / 2);
        EXPECT_EQ(e->x0, e->x1);
        EXPECT_EQ(e->cx, e->x0);
        EXPECT_TRUE(e->straight);
    }
    EXPECT_EQ(left.x0, 20 + 7);
    EXPECT_EQ(right.x0, 180 + 7);
}

// The control lies halfway down, so y grows evenly with t and each halving cuts the height exactly
// in two: 600, 300, 150. The 300 is still over the limit, hence four pieces and not two.
TEST_F(ShapeTest, TallCurvesAreStoredAsPiecesAtMost256High) {
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.SetFill0(1);
    w.CurveTo(300, 300, 0, 600);
    std::vector<Edge> edges = SortedByTop(PlaceAndBuild(w.Finish()));
    ASSERT_EQ(edges.size(), 4u);
    int32_t y = 0;
    for (const Edge& e : edges) {
        EXPECT_EQ(e.y0, y) << "pieces join without gaps";
        EXPECT_LE(e.y1 - e.y0, 256);
        EXPECT_EQ(e.direction, 1);
        EXPECT_FALSE(e.straight);
        y = e.y1;
    }
    EXPECT_EQ(y, 600);
}

// An edge may not leave the y range of its ends, here 0 to 10. A control up to 2 units outside is
// pulled back to the nearer end, which avoids a split for a sliver; at 3 units the curve is cut at
// its extremum.
TEST_F(ShapeTest, ControlPointsJustOutsideAreSnappedFartherOnesSplit) {
    struct Case {
        int32_t cy;
        int32_t endY;
        size_t pieces;
        int32_t snappedTo;  // expected cy of the single piece
    } cases[] = {
        {-1, 10, 1, 0},  {-2, 10, 1, 0},  {-3, 10, 2, 0},
        {11, 10, 1, 10}, {12, 10, 1, 10}, {13, 10, 2, 0},
    };
    for (const Case& k : cases) {
        ShapeWriter w;
        w.AddFill(SolidFill(kRed));
        w.SetFill0(1);
        w.CurveTo(100, k.cy, 200, k.endY);
        std::vector<Edge> edges = PlaceAndBuild(w.Finish());
        ASSERT_EQ(edges.size(), k.pieces) << "control y " << k.cy;
        if (k.pieces == 1) {
            const Edge& e = edges[0];
            EXPECT_EQ(e.x0, 0);
            EXPECT_EQ(e.y0, 0);
            EXPECT_EQ(e.cx, 100);
            EXPECT_EQ(e.cy, k.snappedTo);
            EXPECT_EQ(e.x1, 200);
            EXPECT_EQ(e.y1, 10);
        } else {
            // One piece runs to the extremum and one back from it.
            EXPECT_NE(edges[0].direction, edges[1].direction);
        }
    }
}

TEST_F(ShapeTest, CurvesAreSplitAtTheirYExtremum) {
    {
        ShapeWriter w;
        w.AddFill(SolidFill(kRed));
        w.SetFill0(1);
        w.CurveTo(100, 200, 200, 0);
        std::vector<Edge> edges = PlaceAndBuild(w.Finish());
        ASSERT_EQ(edges.size(), 2u);
        // Pushed on the front: the second half comes first.
        const Edge& down = edges[1];
        const Edge& up = edges[0];
        EXPECT_EQ(down.direction, 1);
        EXPECT_EQ(up.direction, -1);
        // The curve peaks at t = 0.5, at the point (100, 100). Both halves are stored from top to
        // bottom, so the rising one begins at the path's end, (200, 0), and only its direction
        // tells that it was drawn upwards.
        EXPECT_EQ((std::vector<int>{down.x0, down.y0, down.cx, down.cy, down.x1, down.y1}),
                  (std::vector<int>{0, 0, 50, 100, 100, 100}));
        EXPECT_EQ((std::vector<int>{up.x0, up.y0, up.cx, up.cy, up.x1, up.y1}),
                  (std::vector<int>{200, 0, 150, 100, 100, 100}));
    }
    {
        // y(t) peaks at t = 0.6 with y = 180.
        ShapeWriter w;
        w.AddFill(SolidFill(kRed));
        w.SetFill0(1);
        // The extremum lies at 300 / (300 + 200) = 0.6, where y is 2 * 0.6 * 0.4 * 300 + 0.36 *
        // 100 = 180. Cutting at the middle instead would leave one piece that turns back.
        w.MoveTo(1000, 0).CurveTo(1000, 300, 1000, 100);
        std::vector<Edge> edges = PlaceAndBuild(w.Finish());
        ASSERT_EQ(edges.size(), 2u);
        EXPECT_EQ(edges[1].direction, 1);
        EXPECT_EQ(edges[1].y0, 0);
        EXPECT_EQ(edges[1].y1, 180);
        EXPECT_EQ(edges[0].direction, -1);
        EXPECT_EQ(edges[0].y0, 100);
        EXPECT_EQ(edges[0].y1, 180);
    }
}

TEST_F(ShapeTest, EllipsesFromTheWriterCoverTheirHeightOnBothSides) {
    // The ellipse reaches from y -500 to 2500, so the bounds have to start above zero. At a fifth
    // of the size its height is 600 units.
    bounds = {-2000, 2000, -1000, 3000};
    Place(EllipseShape(0, 1000, 1800, 1500, SolidFill(kRed)));
    std::vector<Edge> edges = Build(Scale(kFixedOne / 5, kFixedOne / 5));  // 360 x 300 units
    int32_t down = 0, up = 0;
    for (const Edge& e : edges)
        (e.direction > 0 ? down : up) += e.y1 - e.y0;
    // Piece heights on one side add up to the whole height however the curves were split, so this
    // sum shows a gap or an overlap without depending on the number of pieces.
    EXPECT_EQ(down, 600);
    EXPECT_EQ(up, 600);
    EXPECT_GE(edges.size(), 8u);
}

// ---- Far mode ---------------------------------------------------------------

TEST_F(ShapeTest, FarLeftSidesBecomeVerticalLinesAtMinus32000) {
    bounds = {0, 50200, 0, 1000};
    Place(RectangleShape(bounds, SolidFill(kRed)));
    // Moves the left side to x -50000 and the right side to 200. The left lies beyond the edge
    // range, but it still has to count for the fill, so it is pulled in rather than dropped.
    std::vector<Edge> edges = Build(Scale(kFixedOne, kFixedOne, -50000, 0));
    ASSERT_EQ(edges.size(), 2u);
    const Edge& left = edges[0];
    const Edge& right = edges[1];
    EXPECT_EQ((std::vector<int>{left.x0, left.cx, left.x1}),
              (std::vector<int>{-32000, -32000, -32000}));
    EXPECT_EQ(left.y0, 0);
    // The side stays a single edge 1000 units tall: the 256 limit that cuts up curves does not
    // apply to straight lines.
    EXPECT_EQ(left.y1, 1000);
    EXPECT_EQ(left.direction, -1) << "the collapsed side keeps its direction";
    EXPECT_EQ(right.x0, 200);
    EXPECT_EQ(right.direction, 1);
}

TEST_F(ShapeTest, FarModeSplitsCrossingEdgesAndDropsPiecesBeyondReach) {
    bounds = {0, 41000, 0, 30000};
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.SetFill0(1);
    // The line falls one unit for every ten across, and its left part lies too far out to store as
    // it is. That part must still cover its share of the height.
    w.LineTo(41000, 4100);                        // from x -40000 to 1000 on the device
    w.MoveTo(40000, 20000).LineTo(40000, 30000);  // x 0, below y 16000
    Place(w.Finish());
    std::vector<Edge> edges = SortedByTop(Build(Scale(kFixedOne, kFixedOne, -40000, 0)));
    int32_t y = 0;
    for (const Edge& e : edges) {
        // Each piece has to start where the last one ended. A gap would let the fill leak along
        // those rows, and an overlap would count the side twice.
        EXPECT_EQ(e.y0, y);
        EXPECT_EQ(e.direction, 1);
        if (e.x0 == -32000) {
            EXPECT_EQ(e.x1, -32000) << "collapsed pieces are vertical";
        }
        y = e.y1;
    }
    EXPECT_EQ(y, 4100) << "the crossing edge is covered once; the low line is dropped";
    EXPECT_GT(edges.size(), 1u);

    // Not in far mode, the same low line is kept.
    Place(w.Finish());
    std::vector<Edge> near = Build(Scale(kFixedOne / 2, kFixedOne / 2));
    EXPECT_EQ(TotalHeight(near), 2050 + 5000);
}

TEST_F(ShapeTest, PointsBeyondTheDeclaredBoundsStayInsideTheEdgeRange) {
    // Bounds that lie about a shape reaching x 100000: not far mode, but the
    // pieces outside are still brought into the 16-bit range.
    bounds = {0, 100, 0, 100};
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.SetFill0(1);
    // The line runs well past the right limit and comes back. The curve then bulges left to x
    // -30000 at its middle, though its control is at -60000.
    w.LineTo(100000, 10000).LineTo(0, 12000).CurveTo(-60000, 13000, 0, 14000);
    std::vector<Edge> edges = PlaceAndBuild(w.Finish());
    EXPECT_FALSE(edges.empty());  // ExpectWellFormed checked the range
    EXPECT_TRUE(std::any_of(edges.begin(), edges.end(), [](const Edge& e) {
        return e.x0 == kFarLimit && e.x1 == kFarLimit;
    })) << "the part far right collapsed";
}

// ---- Paints, pools, hostile data --------------------------------------------

TEST_F(ShapeTest, PaintsAreFinishedOnlyForATarget) {
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.AddLine({20, kBlue});
    AddPath(w, {{0, 0}, {0, 100}, {100, 100}}, 1, 0, 1);
    Place(w.Finish());
    Build();
    for (Paint* paint : PaintsOf(object->paints))
        EXPECT_FALSE(paint->built);
    // Only the presence of a target matters here: it is what makes the build finish its paints. A
    // hit test passes null and is spared that work.
    RenderTarget target;
    Build(kIdentityMatrix, kIdentityColorTransform, &target);
    std::vector<Paint*> paints = PaintsOf(object->paints);
    ASSERT_EQ(paints.size(), 2u);
    for (Paint* paint : paints)
        EXPECT_TRUE(paint->built);

    Place2 clip = PlaceNew(1, 1);
    clip.clipDepth = 2;
    Place(w.Finish(), TagShape, clip);
    Build(kIdentityMatrix, kIdentityColorTransform, &target);
    ASSERT_NE(object->paints, nullptr);
    EXPECT_EQ(object->paints->kind, PaintClipMask);
    EXPECT_TRUE(object->paints->built) << "the mask is finished too";
}

TEST_F(ShapeTest, AFullEdgePoolDropsOneEdgeAndAFullPaintPoolEndsTheBuild) {
    // 700 vertical edges: more than one chunk of the edge pool.
    ShapeWriter w;
    w.AddFill(SolidFill(kRed));
    w.SetFill0(1);
    // Each round draws one line down and one back up, so 350 rounds give 700 edges, all of them
    // sharing a single paint.
    for (int i = 0; i < 350; i++)
        w.LineTo(i * 10, 100).LineTo(i * 10 + 5, 0);
    const std::vector<uint8_t> body = w.Finish();
    for (uint64_t failAt = 1; failAt <= 4; failAt++) {
        // A new player for each round starts with its own pools. Chunks kept from an earlier round
        // would serve the build without an allocation and upset the counts.
        VirtualPlayer fresh;
        MovieWriter m;
        m.AddTag(TagShape, ShapeBody(1, bounds, body));
        m.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        m.ShowFrame();
        Feed(fresh, m.Finish());
        PlacedObject* o = At(fresh.rootObject, 1);
        ASSERT_NE(o, nullptr);
        ReleaseRenderCache(*o);
        const uint64_t before = MemAllocCount();
        // Armed just before the build and disarmed right after it, so that the failure hits only
        // an allocation made by the build itself.
        MemFailAt(failAt);
        BuildObjectEdges(*o, kIdentityMatrix, kIdentityColorTransform, bounds, nullptr);
        MemFailAt(0);
        // The build asks for a paint chunk, then one edge chunk per 600 edges;
        // after a failed chunk the next edge asks again.
        const struct {
            uint64_t allocations;
            size_t edges, paints;
        } expected[] = {{1, 0, 0}, {4, 699, 1}, {4, 699, 1}, {3, 700, 1}};
        // Failing allocation 2 loses the first edge; the next asks again, and the chunk after that
        // is allocation 4. Failing 3 loses edge 601 instead, so 699 edges remain either way. The
        // fourth is never reached, because a build without failures makes three.
        const auto& want = expected[failAt - 1];
        EXPECT_EQ(MemAllocCount() - before, want.allocations) << "failing allocation " << failAt;
        EXPECT_EQ(EdgesOf(o->edges).size(), want.edges) << "failing allocation " << failAt;
        EXPECT_EQ(PaintsOf(o->paints).size(), want.paints);
        ReleaseRenderCache(*o);
        // After the release no block may be left in use, even when the build stopped half way or
        // skipped an edge.
        EXPECT_EQ(PoolBlocksInUse(fresh.renderState.edgePool), 0u);
        EXPECT_EQ(PoolBlocksInUse(fresh.renderState.paintPool), 0u);
    }
}

// A shape character over exactly `body` in the movie's buffer, so that a
// read past its end leaves the allocation (the sanitizer build catches it).
class ShapeHostileTest : public ::testing::Test {
  protected:
    void Load(const std::vector<uint8_t>& body, uint8_t tag) {
        ReleaseMovieBuffer(p);
        // The buffer is exactly as long as the body, so there is no slack to hide an overrun. An
        // empty body still gets one byte, which keeps the pointer valid to check.
        p.buffer = static_cast<uint8_t*>(MemAlloc(body.size() ? body.size() : 1));
        ASSERT_NE(p.buffer, nullptr);
        if (!body.empty()) std::memcpy(p.buffer, body.data(), body.size());
        p.available = static_cast<uint32_t>(body.size());
        p.bufferSize = static_cast<uint32_t>(body.size());
        // The characters are made once and kept over all loads. Bitmap 2 is the one that the
        // bitmap fill in EverythingBody refers to.
        if (!shape) {
            shape = AddCharacter(p, 1);
            shape->kind = KindShape;
            Character* bitmap = AddCharacter(p, 2);
            bitmap->kind = KindBitmap;
        }
        shape->tagCode = tag;
        // The buffer has just been replaced, so the character must be pointed at the new one on
        // every load.
        shape->data = p.buffer;
        object.display = &p.displayState;
        object.character = shape;
    }

    // Builds the loaded body in six ways. The bounds are passed independently of the matrix, so
    // each of the three matrices, with a flip and a skew among them, is tried in and out of far
    // mode.
    void BuildAll(uint16_t clipDepth) {
        const Rect near = {0, 1000, 0, 1000};
        const Rect far = {-100000, 1000, 0, 1000};
        const Matrix matrices[] = {kIdentityMatrix,
                                   Scale(4 * kFixedOne, -3 * kFixedOne, 9, 7),
                                   {0x30000, -0x20000, 0x10000, 0x8000, -70000, 20}};
        for (const Matrix& m : matrices) {
            for (const Rect* r : {&near, &far}) {
                object.clipDepth = clipDepth;
                BuildObjectEdges(object, m, kIdentityColorTransform, *r, nullptr);
                ExpectWellFormed(object.edges);
                // Released after each build, so the next one starts empty and thousands of rounds
                // reuse the same pool blocks.
                ReleaseRenderCache(object);
            }
        }
    }

    Player p;
    Character* shape = nullptr;
    PlacedObject object = {};
};

// One body that reaches as many parser paths as possible: solid, gradient and bitmap fills, lines
// and curves, a control point far outside, and a change to new arrays in the middle. It is written
// with alpha, so it reads as intended only under TagShape3.
std::vector<uint8_t> EverythingBody() {
    ShapeWriter w(true);
    w.AddFill(SolidFill(0x80FF8040));
    w.AddFill(RadialGradient({0x8000, 0x200, -0x200, 0x8000, 300, 300},
                             {{0, kRed}, {100, kGreen}, {200, kBlue}}));
    w.AddFill(BitmapFill(2, Scale(20 * kFixedOne, 20 * kFixedOne)));
    w.AddLine({60, kBlue});
    AddPath(w, {{0, 0}, {800, 0, Point{400, -300}}, {800, 800}, {0, 800, Point{400, 1200}}}, 1, 2,
            1);
    w.MoveTo(200, 200).CurveTo(-30000, 5000, 600, 600);
    StyleChange c;
    c.newStyles = true;
    // The gradient has a single stop, the smallest that can be drawn from, so stop handling is
    // also tried with no pair to blend.
    c.fills = {SolidFill(kGreen), LinearGradient(kIdentityMatrix, {{0, kRed}})};
    c.lines = {{20, kRed}};
    c.fill0 = 1;
    w.Change(c);
    w.SetFill0(2).SetFill1(1).SetLine(1);
    AddEllipse(w, 500, 500, 400, 300, 2, 1, 1);
    return w.Finish();
}

TEST_F(ShapeHostileTest, TruncatedBodiesNeverReadOutsideTheirData) {
    const std::vector<uint8_t> body = EverythingBody();
    for (uint8_t tag : {uint8_t{TagShape}, uint8_t{TagShape3}}) {
        // The lengths run from the empty body to the whole one, so the data ends once inside every
        // field, including the style counts and the bitmap matrix.
        for (size_t n = 0; n <= body.size(); n++) {
            Load(std::vector<uint8_t>(body.begin(), body.begin() + n), tag);
            BuildAll(0);
            BuildAll(3);
        }
    }
}

TEST_F(ShapeHostileTest, MutatedBodiesBuildWellFormedEdges) {
    const std::vector<uint8_t> body = EverythingBody();
    // A fixed seed makes every run try the same bodies, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 1500; round++) {
        std::vector<uint8_t> mutated = body;
        // One to six bytes are overwritten. Few enough stay damaged that the parser usually gets
        // beyond the style arrays and into the records.
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int i = 0; i < changes; i++)
            mutated[random() % mutated.size()] = static_cast<uint8_t>(random());
        Load(mutated, round % 2 ? TagShape3 : TagShape);
        // The tag alternates every round, and every third round is a clip layer with depth 1. As 2
        // and 3 share no factor, each pairing of tag and clip depth comes up within six rounds.
        BuildAll(static_cast<uint16_t>(round % 3 == 0));
    }
}

}  // namespace
}  // namespace vorla
