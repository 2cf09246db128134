// Real glyphs: "IO" in Liberation Sans, embedded by the font writer, drawn
// black on white at 60 pixels high. Every black pixel lies inside the
// glyphs' own boxes scaled to the height, the bar of the I is solid, and the
// counter of the O stays open (its inner contour winds the other way).
#include <gtest/gtest.h>

#include <string>

#include "../core/stage_fixture.h"
#include "authoring/fonts.h"
#include "core/display_list.h"
#include "player/draw.h"

namespace vorla {
namespace {

using namespace vorla::testing;

const std::string kSans = std::string(VORLA_LIBERATION_FONTS) + "/LiberationSans-Regular.ttf";

TEST(LiberationText, IAndODrawInsideTheirBoxesWithTheCounterOpen) {
    FontResult<FontData> loaded = LoadFont(kSans, CodesOf("IO"));
    ASSERT_TRUE(loaded) << loaded.error;
    const FontData& font = *loaded;
    constexpr uint16_t kHeight = 1200;  // twips: 60 pixels
    TextRun run;
    run.fontId = 1;
    run.font = &font;
    run.height = kHeight;
    run.color = kBlack;
    run.x = 100;
    run.y = 1500;
    run.codes = CodesOf("IO");
    FontResult<StaticText> text = StaticTextBody(2, {run}, false);
    ASSERT_TRUE(text) << text.error;

    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    w.AddTag(TagFont2, Font2Body(1, font));
    w.AddTag(TagText, text->body);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 2)));
    w.ShowFrame();
    VirtualPlayer p;
    ASSERT_TRUE(ShowOnSmallStage(p, w));

    // The glyph boxes in pixels: the pen starts at 100 twips and moves by
    // the I's advance.
    auto box = [&](const FontGlyph& g, int32_t penTwips) {
        const Rect& b = *g.bounds;
        return Rect{(penTwips + b.xmin * kHeight / 1024) / 20,
                    (penTwips + b.xmax * kHeight / 1024) / 20,
                    (run.y + b.ymin * kHeight / 1024) / 20, (run.y + b.ymax * kHeight / 1024) / 20};
    };
    const FontGlyph& gi = font.glyphs[*font.GlyphIndex('I')];
    const FontGlyph& go = font.glyphs[*font.GlyphIndex('O')];
    const Rect bi = box(gi, run.x);
    const Rect bo = box(go, run.x + gi.advance * kHeight / 1024);
    int black = 0;
    for (int32_t y = 0; y < 100; y++) {
        for (int32_t x = 0; x < 100; x++) {
            if (PixelAt(p, x, y) != kBlack) continue;
            black++;
            const bool inI = x >= bi.xmin - 1 && x <= bi.xmax && y >= bi.ymin - 1 && y <= bi.ymax;
            const bool inO = x >= bo.xmin - 1 && x <= bo.xmax && y >= bo.ymin - 1 && y <= bo.ymax;
            ASSERT_TRUE(inI || inO) << x << "," << y;
        }
    }
    EXPECT_GT(black, 300);
    const Point iMid = {(bi.xmin + bi.xmax) / 2, (bi.ymin + bi.ymax) / 2};
    const Point oMid = {(bo.xmin + bo.xmax) / 2, (bo.ymin + bo.ymax) / 2};
    EXPECT_EQ(PixelAt(p, iMid.x, iMid.y), kBlack) << "the bar of the I";
    EXPECT_EQ(PixelAt(p, iMid.x, bi.ymin + 2), kBlack);
    EXPECT_EQ(PixelAt(p, iMid.x, bi.ymax - 2), kBlack);
    EXPECT_EQ(PixelAt(p, oMid.x, oMid.y), kWhite) << "the counter of the O";
    EXPECT_EQ(PixelAt(p, bo.xmin + 2, oMid.y), kBlack) << "the O's left side";
    EXPECT_EQ(PixelAt(p, bo.xmax - 2, oMid.y), kBlack) << "the O's right side";
    EXPECT_EQ(PixelAt(p, oMid.x, bo.ymin + 2), kBlack) << "its top";

    RefreshBounds(p.displayState);
    PlacedObject* placed = At(p.rootObject, 1);
    EXPECT_EQ(FindObjectAt(p.displayState, iMid), placed);
    EXPECT_EQ(FindObjectAt(p.displayState, oMid), nullptr) << "a hit in the counter misses";
}

}  // namespace
}  // namespace vorla
