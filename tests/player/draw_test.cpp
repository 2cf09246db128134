// Drawing the display tree through a player: background, depth order, clip
// layers, the focus frame and hit tests, checked at chosen pixels of a
// 32-bit frame buffer against what the geometry says.
#include <gtest/gtest.h>

#include "../core/stage_fixture.h"
#include "authoring/bitmaps.h"
#include "authoring/shapes.h"
#include "core/display_list.h"
#include "platform/memory.h"
#include "player/draw.h"
#include "player/redraw.h"

namespace vorla {
namespace {

using namespace vorla::testing;


class DrawTest : public ::testing::Test {
  protected:
    // A 100 x 100 pixel stage, rendered without anti-aliasing so that
    // pixels are exact.
    void Start(MovieWriter& w) { ASSERT_TRUE(ShowOnSmallStage(p, w)); }

    VirtualPlayer p;
};

TEST_F(DrawTest, BackgroundAndDepthOrder) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    w.AddTag(TagBackground, BackgroundBody(kGreen));  // the first one wins
    DefineSquare(w.tags, 1, 40, kRed);
    DefineSquare(w.tags, 2, 40, kBlue);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1, 200, 200)));  // red at (10, 10)
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 2, 600, 600)));  // blue at (30, 30), above
    w.ShowFrame();
    Start(w);
    EXPECT_EQ(PixelAt(p, 5, 5), kWhite);
    EXPECT_EQ(PixelAt(p, 15, 15), kRed);
    EXPECT_EQ(PixelAt(p, 40, 40), kBlue) << "the deeper object paints over";
    EXPECT_EQ(PixelAt(p, 65, 65), kBlue);
    EXPECT_EQ(PixelAt(p, 75, 75), kWhite);
}

TEST_F(DrawTest, AClipLayerMasksTheDepthsItCovers) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    DefineSquare(w.tags, 1, 100, kRed);   // covers the whole stage
    DefineSquare(w.tags, 2, 20, kGreen);  // the mask's shape
    DefineSquare(w.tags, 3, 100, kBlue);
    Place2 mask = PlaceNew(2, 2, 400, 400);  // (20, 20) to (40, 40)
    mask.clipDepth = 4;
    w.AddTag(TagPlace2, Place2Body(mask));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(3, 1)));              // clipped
    w.AddTag(TagPlace2, Place2Body(PlaceNew(5, 3, 1200, 1200)));  // not clipped: (60, 60) on
    w.ShowFrame();
    Start(w);
    EXPECT_EQ(PixelAt(p, 30, 30), kRed) << "inside the mask the clipped object shows";
    EXPECT_EQ(PixelAt(p, 10, 10), kWhite) << "outside it nothing of it does";
    EXPECT_EQ(PixelAt(p, 50, 50), kWhite);
    EXPECT_EQ(PixelAt(p, 70, 70), kBlue) << "depth 5 is past the clip depth";
    // The mask itself never paints: its green shows nowhere.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3)
            ASSERT_NE(PixelAt(p, x, y), kGreen) << x << "," << y;
}

TEST_F(DrawTest, HitTestsFindTheTopmostObjectAndRespectClips) {
    MovieWriter w;
    DefineSquare(w.tags, 1, 40, kRed);
    DefineSquare(w.tags, 2, 20, kGreen);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));          // (0, 0) to (40, 40)
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 1, 400, 0)));  // (20, 0) to (60, 40)
    Place2 mask = PlaceNew(10, 2, 1200, 1200);                // (60, 60) to (80, 80)
    mask.clipDepth = 11;
    w.AddTag(TagPlace2, Place2Body(mask));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(11, 1, 1000, 1000)));  // (50, 50) to (90, 90)
    w.ShowFrame();
    Start(w);
    Display& d = p.displayState;
    PlacedObject* level = p.rootObject;
    EXPECT_EQ(FindObjectAt(d, Point{10, 10}), At(level, 1));
    EXPECT_EQ(FindObjectAt(d, Point{30, 10}), At(level, 2)) << "the topmost of two";
    EXPECT_EQ(FindObjectAt(d, Point{70, 70}), At(level, 11));
    EXPECT_EQ(FindObjectAt(d, Point{55, 55}), nullptr) << "outside its clip layer";
    EXPECT_EQ(FindObjectAt(d, Point{95, 5}), nullptr);
}

TEST_F(DrawTest, AHitTestBeforeTheFirstDrawLeavesTheObjectDrawable) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    DefineSquare(w.tags, 1, 40, kRed);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    w.frameRect = {0, 2000, 0, 2000};
    HostSetQuality(p, false, false);
    HostSetWindowSize(p, 100, 100);
    Feed(p, w.Finish());
    RefreshBounds(p.displayState);
    ASSERT_NE(FindObjectAt(p.displayState, Point{10, 10}), nullptr);
    ASSERT_TRUE(EnsureFrameBuffer(p, kFormatArgb32));
    UpdateScreen(p);
    EXPECT_EQ(PixelAt(p, 10, 10), kRed);
}

TEST_F(DrawTest, FocusFrameIsAYellowBorderInsideTheRectangle) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    w.ShowFrame();
    Start(w);
    Display& d = p.displayState;
    d.focusRect = Rect{20, 60, 20, 60};
    AddDirtyRect(d, d.focusRect);
    UpdateScreen(p);
    const RGBA kYellow = 0xFF00FFFF;
    EXPECT_EQ(PixelAt(p, 20, 40), kYellow);
    EXPECT_EQ(PixelAt(p, 22, 40), kYellow) << "3 pixels wide";
    EXPECT_EQ(PixelAt(p, 23, 40), kWhite);
    EXPECT_EQ(PixelAt(p, 40, 21), kYellow);
    EXPECT_EQ(PixelAt(p, 40, 40), kWhite) << "inside the frame";
    EXPECT_EQ(PixelAt(p, 10, 40), kWhite);
}

TEST_F(DrawTest, MovingAnObjectRepaintsOnlyWhatChanged) {
    MovieWriter w;
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    DefineSquare(w.tags, 1, 10, kRed);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(1, 1000, 1000)));
    w.ShowFrame();
    Start(w);
    // Mark a far corner by hand: a repaint of only the changed areas leaves it.
    uint8_t* corner = FrameRow(*p.renderState.frameBuffer, 95) + 4 * 95;
    corner[0] = corner[1] = corner[2] = 0;
    TickFrame(p);
    UpdateScreen(p);
    EXPECT_EQ(PixelAt(p, 5, 5), kWhite) << "the old place is cleared";
    EXPECT_EQ(PixelAt(p, 55, 55), kRed);
    EXPECT_EQ(PixelAt(p, 95, 95), 0xFF000000u) << "untouched outside the dirty areas";
    EXPECT_TRUE(RectIsEmpty(p.displayState.dirtyUnion));
}

// At high quality a dirty rectangle whose left or top edge falls inside a
// pixel must still repaint that pixel with the background alone: a moving
// object leaves no trail on a stage of any colour.
TEST_F(DrawTest, AMovingObjectLeavesNoTrailOnAColouredStage) {
    for (RGBA background : {RGBA{0xFF202020}, RGBA{0xFF30A0E0}}) {
        SCOPED_TRACE(::testing::Message() << std::hex << background);
        VirtualPlayer q;
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        w.AddTag(TagBackground, BackgroundBody(background));
        DefineSquare(w.tags, 1, 10, kRed);
        // 1005 twips is 201 quarter pixels: the dirty rectangle starts at 193.
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1, 1005, 1005)));
        w.ShowFrame();
        w.AddTag(TagPlace2, Place2Body(MoveTo(1, 205, 205)));
        w.ShowFrame();
        HostSetQuality(q, true, false);
        HostSetWindowSize(q, 100, 100);
        Feed(q, w.Finish());
        ASSERT_TRUE(EnsureFrameBuffer(q, kFormatArgb32));
        UpdateScreen(q);
        TickFrame(q);
        UpdateScreen(q);
        // The square now covers device units 41 to 81, pixels 10 to 20; both
        // of its dirty rectangles (old place and new) start inside a pixel.
        for (int32_t y = 0; y < 100; y++) {
            for (int32_t x = 0; x < 100; x++) {
                if (x >= 10 && x <= 20 && y >= 10 && y <= 20) continue;
                ASSERT_EQ(PixelAt(q, x, y), background) << x << "," << y;
            }
        }
        EXPECT_EQ(PixelAt(q, 15, 15), kRed);
    }
}

// An allocation that fails while an area renders leaves the area dirty, so
// the next update paints it: whichever allocation of the first render
// fails, a second render shows the whole stage as the geometry says.
TEST_F(DrawTest, AFailedRenderKeepsItsAreaForTheNext) {
    const RGBA background = 0xFF203040;
    auto movie = [&] {
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        w.AddTag(TagBackground, BackgroundBody(background));
        DefineSquare(w.tags, 1, 40, kRed);
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1, 400, 600)));  // (20, 30) to (60, 70)
        w.ShowFrame();
        return w.Finish();
    }();
    for (bool highQuality : {false, true}) {
        SCOPED_TRACE(highQuality ? "high quality" : "low quality");
        uint64_t allocations = 0;
        {
            VirtualPlayer q;
            HostSetQuality(q, highQuality, false);
            HostSetWindowSize(q, 100, 100);
            Feed(q, movie);
            ASSERT_TRUE(EnsureFrameBuffer(q, kFormatArgb32));
            const uint64_t before = MemAllocCount();
            UpdateScreen(q);
            allocations = MemAllocCount() - before;
        }
        ASSERT_GT(allocations, 0u);
        for (uint64_t n = 1; n <= allocations; n++) {
            SCOPED_TRACE(::testing::Message() << "failing allocation " << n);
            VirtualPlayer q;
            HostSetQuality(q, highQuality, false);
            HostSetWindowSize(q, 100, 100);
            Feed(q, movie);
            ASSERT_TRUE(EnsureFrameBuffer(q, kFormatArgb32));
            MemFailAt(n);
            UpdateScreen(q);
            MemFailAt(0);
            UpdateScreen(q);
            for (int32_t y = 0; y < 100; y++) {
                for (int32_t x = 0; x < 100; x++) {
                    const bool inside = x >= 20 && x < 60 && y >= 30 && y < 70;
                    ASSERT_EQ(PixelAt(q, x, y), inside ? kRed : background) << x << "," << y;
                }
            }
        }
    }
}

// An outline longer than one chunk of the edge pool: when the pool cannot
// grow mid-build the shape would keep only part of its edges. It must not
// be drawn so (a hole, or a fill running to the stage's edge) while the
// frame passes for complete: the next update draws it whole.
TEST_F(DrawTest, AShapeMissingEdgesIsDrawnAgainWhole) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.AddTag(TagBackground, BackgroundBody(0xFF203040));
    // A comb: 400 teeth of one pixel, so 800 rising and falling edges.
    ShapeWriter comb;
    comb.SetFill0(comb.AddFill(SolidFill(kRed)));
    comb.MoveTo(100, 200);
    for (int32_t i = 0; i < 400; i++) {
        const int32_t x = 100 + i * 4;
        comb.LineTo(x, 1800).LineTo(x + 2, 1800).LineTo(x + 2, 200).LineTo(x + 4, 200);
    }
    comb.LineTo(1700, 1900).LineTo(100, 1900).Close();
    w.AddTag(TagShape, ShapeBody(1, comb));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    w.ShowFrame();
    const std::vector<uint8_t> movie = w.Finish();
    auto show = [&](VirtualPlayer& q) {
        HostSetWindowSize(q, 100, 100);
        Feed(q, movie);
        return EnsureFrameBuffer(q, kFormatArgb32);
    };
    VirtualPlayer reference;
    ASSERT_TRUE(show(reference));
    uint64_t allocations = MemAllocCount();
    UpdateScreen(reference);
    allocations = MemAllocCount() - allocations;
    for (uint64_t n = 1; n <= allocations; n++) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << n);
        VirtualPlayer q;
        ASSERT_TRUE(show(q));
        MemFailAt(n);
        UpdateScreen(q);
        MemFailAt(0);
        UpdateScreen(q);
        for (int32_t y = 0; y < 100; y++)
            for (int32_t x = 0; x < 100; x++)
                ASSERT_EQ(PixelAt(q, x, y), PixelAt(reference, x, y)) << x << "," << y;
    }
}

}  // namespace
}  // namespace vorla

namespace vorla {
namespace {

using namespace vorla::testing;

// A movie may free a bitmap character while a shape on stage still fills
// with it: the shape keeps drawing from the pixels until it changes, and
// nothing is used after it is freed (the sanitizer build checks).
TEST(DrawBitmapTest, FreeingABitmapInUseKeepsItsPixelsUntilThePaintLetsGo) {
    {
        RgbaImage image = RgbaImage::Filled(8, 8, 0xFF00FF00);  // green
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        w.AddTag(TagBitsLossless, BitsLosslessBody(9, image, 5, false), TagForm::Long);
        const Rect r = {0, 400, 0, 400};
        Fixed scale = 20 * kFixedOne;
        w.AddTag(TagShape,
                 ShapeBody(1, Rectangle(r, BitmapFill(9, Matrix{scale, 0, 0, scale, 0, 0}))));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        w.ShowFrame();
        w.AddTag(TagFreeCharacter, FreeCharacterBody(9));
        w.ShowFrame();
        w.AddTag(TagPlace2, Place2Body(MoveTo(1, 200, 0)));
        w.ShowFrame();
        VirtualPlayer p;
        HostSetQuality(p, false, false);
        HostSetWindowSize(p, 100, 100);
        Feed(p, w.Finish());
        ASSERT_TRUE(EnsureFrameBuffer(p, kFormatArgb32));
        UpdateScreen(p);
        EXPECT_EQ(PixelAt(p, 5, 5), kGreen);
        AdvanceClock(*p.clock, p.framePeriod);
        Tick(p, true);  // frees the character
        UpdateScreen(p);
        AdvanceClock(*p.clock, p.framePeriod);
        Tick(p, true);  // moves the shape: its paint is rebuilt without the bitmap
        UpdateScreen(p);
        EXPECT_EQ(PixelAt(p, 15, 5), kRed) << "a fill whose bitmap is gone draws red";
    }
}

}  // namespace
}  // namespace vorla
