// Static text drawn on a 100 x 100 pixel stage (20 twips a pixel, no
// anti-aliasing): a square glyph of height 400 twips covers exactly 20 x 20
// pixels above its baseline, so every run's place, colour and order can be
// read off single pixels.
#include <gtest/gtest.h>

#include "../core/stage_fixture.h"
#include "core/display_list.h"
#include "player/draw.h"
#include "text_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr RGBA kPaleGreen = 0xFF80FF80;

// A raw pixel, and what an opaque pure colour reads as in that format.
uint32_t Raw(const Player& p, int32_t x, int32_t y) {
    const FrameBuffer& fb = *p.renderState.frameBuffer;
    const uint8_t* row = FrameRow(fb, y);
    switch (fb.format) {
        case kFormatArgb32:
            return row[4 * x] | row[4 * x + 1] << 8 | row[4 * x + 2] << 16;
        case kFormatBgr24:
            return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
        default:
            return row[2 * x] | row[2 * x + 1] << 8;
    }
}
uint32_t RawOf(PixelFormat format, RGBA c) {
    const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF;
    if (format == kFormatRgb565) return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    return b | g << 8 | r << 16;
}

class StaticTextTest : public ::testing::TestWithParam<PixelFormat> {
  protected:
    // Font 1: glyph 0 the em square, glyph 1 a triangle. A pale green stage.
    void Show(const Text& text, bool clip = false, PixelFormat pixelFormat = kFormatArgb32) {
        MovieWriter w;
        w.AddTag(TagBackground, BackgroundBody(kPaleGreen));
        Font2 font;
        font.glyphs = {SquareGlyph(), TriangleGlyph()};
        font.codes = {0x41, 0x42};
        w.AddTag(TagFont2, Font2Body(font));
        if (clip) DefineSquare(w.tags, 9, 100, kBlue);
        w.AddTag(text.withAlpha ? TagText2 : TagText, TextBody(text));
        Place2 place = PlaceNew(1, text.id);
        if (clip) place.clipDepth = 2;
        place.colorTransform = placeColor;
        w.AddTag(TagPlace2, Place2Body(place));
        if (clip) w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 9)));
        w.ShowFrame();
        w.frameRect = {0, 2000, 0, 2000};
        HostSetQuality(p, false, false);
        HostSetWindowSize(p, 100, 100);
        Feed(p, w.Finish());
        ASSERT_TRUE(EnsureFrameBuffer(p, pixelFormat));
        UpdateScreen(p);
        format = pixelFormat;
    }
    bool Is(int32_t x, int32_t y, RGBA c) { return Raw(p, x, y) == RawOf(format, c); }

    VirtualPlayer p;
    PixelFormat format = kFormatArgb32;
    std::optional<ColorTransform> placeColor;
};

// A red square at (200, 600) twips: pixels 10..29 in both directions.
TextRecord RedSquareRun() {
    TextRecord r;
    r.font = 1;
    r.height = 400;
    r.color = kRed;
    r.x = 200;
    r.y = 600;
    r.glyphs = {{0, 600}};
    return r;
}

TEST_P(StaticTextTest, ASquareGlyphCoversExactlyItsPixels) {
    Text t;
    t.records = {RedSquareRun()};
    Show(t, false, GetParam());
    EXPECT_TRUE(Is(10, 10, kRed));
    EXPECT_TRUE(Is(29, 29, kRed));
    EXPECT_TRUE(Is(20, 15, kRed));
    for (auto [x, y] : {std::pair{9, 20}, {30, 20}, {20, 9}, {20, 30}, {60, 60}})
        EXPECT_TRUE(Is(x, y, kPaleGreen)) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Formats, StaticTextTest,
                         ::testing::Values(kFormatArgb32, kFormatBgr24, kFormatRgb565),
                         [](const auto& param) { return "Format" + std::to_string(param.param); });

TEST_P(StaticTextTest, ColourRunsDrawInOrderAndAnXOnlyRecordKeepsTheStyle) {
    Text t;
    TextRecord first = RedSquareRun();
    first.glyphs = {{0, 0}};
    TextRecord blue;  // colour and x only: font and height stay
    blue.color = kBlue;
    blue.x = 400;
    blue.glyphs = {{0, 0}};
    TextRecord moved;  // x only: colour too
    moved.x = 1200;
    moved.glyphs = {{0, 0}};
    t.records = {first, blue, moved};
    Show(t, false, GetParam());
    EXPECT_TRUE(Is(15, 20, kRed));
    EXPECT_TRUE(Is(25, 20, kBlue)) << "the later run draws above the earlier";
    EXPECT_TRUE(Is(39, 20, kBlue)) << "20 pixels wide: the height is kept";
    EXPECT_TRUE(Is(40, 20, kPaleGreen));
    EXPECT_TRUE(Is(60, 10, kBlue)) << "x replaces the pen's x; y and colour stay";
    EXPECT_TRUE(Is(79, 29, kBlue));
    EXPECT_TRUE(Is(80, 29, kPaleGreen));
}

TEST_F(StaticTextTest, AdvancesMoveThePenAlsoPastMissingFontsAndUnpaintedGlyphs) {
    Text t;
    t.withAlpha = true;
    TextRecord clear = RedSquareRun();
    clear.color = RGBA{0x000000FF};  // red with alpha 0
    clear.glyphs = {{0, 600}};       // (10..29) invisible, pen to 800
    TextRecord missing;
    missing.font = 77;  // not defined
    missing.height = 400;
    missing.glyphs = {{0, 600}};  // skipped, pen to 1400
    TextRecord back;
    back.font = 1;
    back.height = 200;  // a 10-pixel triangle
    back.color = kRed;
    back.glyphs = {{1, 0}};
    t.records = {clear, missing, back};
    Show(t);
    EXPECT_TRUE(Is(20, 20, kPaleGreen)) << "alpha 0 paints nothing";
    EXPECT_TRUE(Is(50, 25, kPaleGreen)) << "the missing font's glyph";
    EXPECT_TRUE(Is(71, 28, kRed)) << "the triangle's corner at x 70, y 30";
    EXPECT_TRUE(Is(78, 21, kPaleGreen)) << "above its hypotenuse";
    EXPECT_TRUE(Is(71, 19, kPaleGreen)) << "10 pixels tall";
}

TEST_F(StaticTextTest, ATextMatrixAndTheObjectMatrixPlaceTheRuns) {
    Text t;
    t.matrix = Translate(200, 0);  // text space 10 pixels right
    t.records = {RedSquareRun()};
    Show(t);
    EXPECT_TRUE(Is(20, 20, kRed));
    EXPECT_TRUE(Is(39, 29, kRed));
    EXPECT_TRUE(Is(15, 20, kPaleGreen));
    EXPECT_TRUE(Is(40, 20, kPaleGreen));
}

TEST_F(StaticTextTest, RunColoursPassThroughTheObjectsColourTransform) {
    Text t;
    t.records = {RedSquareRun()};
    // Red dropped, blue added: the red run draws blue.
    placeColor = ColorTransform{
        kColorTransformHasMult | kColorTransformHasAdd, 256, 0, 0, 0, 256, 0, 256, 255};
    Show(t);
    EXPECT_TRUE(Is(20, 20, kBlue));
    EXPECT_TRUE(Is(35, 20, kPaleGreen));
}

TEST_F(StaticTextTest, GlyphsBeforeAnyColourDrawNothing) {
    Text t;
    TextRecord r = RedSquareRun();
    r.color.reset();
    t.records = {r};
    Show(t);
    EXPECT_TRUE(Is(20, 20, kPaleGreen));
}

TEST_F(StaticTextTest, InAClipLayerTheGlyphsAreOnlyTheMask) {
    Text t;
    TextRecord a = RedSquareRun();
    TextRecord b;
    b.color = kGreen;
    b.x = 1200;
    b.glyphs = {{0, 0}};
    t.records = {a, b};
    Show(t, true);
    EXPECT_TRUE(Is(20, 20, kBlue)) << "the clipped square shows through the glyph";
    EXPECT_TRUE(Is(70, 20, kBlue)) << "every run is part of the mask";
    EXPECT_TRUE(Is(45, 20, kPaleGreen));
    EXPECT_TRUE(Is(20, 50, kPaleGreen));
}

TEST_F(StaticTextTest, HitTestsFollowTheGlyphs) {
    Text t;
    TextRecord r = RedSquareRun();
    r.glyphs = {{1, 1200}, {0, 0}};  // triangle at 10..29, square at 70..89
    t.records = {r};
    MovieWriter w;
    w.AddTag(TagFont2, [] {
        Font2 f;
        f.glyphs = {SquareGlyph(), TriangleGlyph()};
        f.codes = {1, 2};
        return Font2Body(f);
    }());
    w.AddTag(TagText, TextBody(t));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, t.id)));
    w.ShowFrame();
    w.frameRect = {0, 2000, 0, 2000};
    HostSetQuality(p, false, false);
    HostSetWindowSize(p, 100, 100);
    Feed(p, w.Finish());
    RefreshBounds(p.displayState);
    PlacedObject* text = At(p.rootObject, 1);
    ASSERT_NE(text, nullptr);
    Display& d = p.displayState;
    EXPECT_EQ(FindObjectAt(d, Point{12, 28}), text) << "inside the triangle";
    EXPECT_EQ(FindObjectAt(d, Point{27, 12}), nullptr) << "above its hypotenuse";
    EXPECT_EQ(FindObjectAt(d, Point{50, 20}), nullptr) << "between the glyphs";
    EXPECT_EQ(FindObjectAt(d, Point{80, 20}), text);
    // The hit test's cache gives way to a drawing one.
    ASSERT_TRUE(EnsureFrameBuffer(p, kFormatArgb32));
    UpdateScreen(p);
    EXPECT_EQ(PixelAt(p, 80, 20), kRed);
}

// Every prefix of a body: cut anywhere, the text ends where it was cut and
// nothing is read outside the tag (AddressSanitizer builds check the reads).
TEST(StaticTextCut, ABodyCutAnywhereDrawsOnlyWhatIsWhole) {
    Text t;
    TextRecord a = RedSquareRun();
    a.glyphs = {{0, 600}, {0, 600}};
    TextRecord b;
    b.color = kBlue;
    b.glyphs = {{0, 0}};
    t.records = {a, b};
    const std::vector<uint8_t> whole = TextBody(t);
    for (size_t cut = 2; cut < whole.size(); cut++) {
        MovieWriter w;
        Font2 font;
        font.glyphs = {SquareGlyph()};
        font.codes = {0x41};
        w.AddTag(TagFont2, Font2Body(font));
        w.tags.AddTag(TagText, whole.data(), cut);
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, t.id)));
        w.ShowFrame();
        VirtualPlayer p;
        ASSERT_TRUE(ShowOnSmallStage(p, w));
        // A record draws only when it is whole: the second (blue, 7 bytes)
        // needs all but the end byte, the first's second glyph its 17.
        EXPECT_EQ(PixelAt(p, 80, 20) == kBlue, cut >= whole.size() - 1) << cut;
        EXPECT_EQ(PixelAt(p, 50, 20) == kRed, cut >= whole.size() - 8) << cut;
    }
}

}  // namespace
}  // namespace vorla
