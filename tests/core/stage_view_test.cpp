// Tests of the stage view: the view transform in both scale modes with and
// without quarter-pixel device units, zooming and its limits, the background
// priority rule, and the dirty-rectangle list — growth and clipping, the
// least-waste merge, and the split of overlapping rectangles checked pixel by
// pixel against what was made dirty.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/display.h"
#include "player/player.h"

namespace vorla {
namespace {

bool SameRect(const Rect& a, const Rect& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

::testing::AssertionResult RectIs(const Rect& r, const Rect& want) {
    if (SameRect(r, want)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << r.xmin << ", " << r.xmax << ", " << r.ymin << ", " << r.ymax << "), want ("
           << want.xmin << ", " << want.xmax << ", " << want.ymin << ", " << want.ymax << ")";
}

std::vector<Rect> Entries(const Display& d) {
    return std::vector<Rect>(d.dirtyRects, d.dirtyRects + d.dirtyCount);
}

// A 400 by 300 pixel movie of ten frames in an 800 by 300 window, with
// nothing dirty and no refresh pending.
class StageViewTest : public ::testing::Test {
  protected:
    void SetUp() override { Setup(false); }

    void Setup(bool highQuality) {
        p.highQuality = highQuality;
        p.bestQuality = false;
        p.scaleMode = ScaleMode::kFit;
        p.zoomRect = kEmptyRect;
        p.frameRect = {0, 8000, 0, 6000};
        p.frameCount = 10;
        SetWindowSize(p, 800, 300);
        Settle();
    }

    // Forgets what earlier steps made dirty.
    void Settle() {
        ClearDirtyRects(d);
        d.refreshRequest = Refresh::kNone;
        d.root.dirty = 0;
        d.needsBoundsPass = false;
    }

    // Adds a rectangle that becomes exactly r once grown by the 2-pixel margin.
    void AddGrown(const Rect& r) {
        const int32_t m = d.deviceScale ? 8 : 2;
        AddDirtyRect(d, {r.xmin + m, r.xmax - m, r.ymin + m, r.ymax - m});
    }

    void ExpectWholeScreenDirty() {
        ASSERT_EQ(d.dirtyCount, 1u);
        EXPECT_TRUE(RectIs(d.dirtyRects[0], d.screenBounds));
        EXPECT_TRUE(RectIs(d.dirtyUnion, d.screenBounds));
        EXPECT_EQ(d.dirtyArea[0], RectArea(d.screenBounds));
    }

    Player p;
    Display& d = p.displayState;
};

// ---- Dirty rectangles -------------------------------------------------------

TEST_F(StageViewTest, DirtyRectGrowsByTwoPixelsAndClipsToTheScreen) {
    struct Case {
        bool highQuality;
        Rect r;
        Rect want;  // empty: nothing added
    };
    const Case cases[] = {
        // A 1-twip change of a small object: its bounds one device unit wide.
        {false, {100, 101, 50, 51}, {98, 103, 48, 53}},
        {true, {400, 401, 200, 401}, {392, 409, 192, 409}},
        // Clipped on the left and at the bottom.
        {false, {-50, 3, 290, 320}, {0, 5, 288, 300}},
        // Off screen, even after growing.
        {false, {803, 900, 0, 10}, kEmptyRect},
        {false, kEmptyRect, kEmptyRect},
        // So huge that growing it must not wrap into nothing.
        {false, {INT32_MIN + 1, INT32_MAX, INT32_MIN, INT32_MAX}, {0, 800, 0, 300}},
    };
    for (const Case& c : cases) {
        Setup(c.highQuality);
        AddDirtyRect(d, c.r);
        SCOPED_TRACE(::testing::Message() << "rect " << c.r.xmin << ".." << c.r.xmax);
        if (RectIsEmpty(c.want)) {
            EXPECT_EQ(d.dirtyCount, 0u);
            EXPECT_TRUE(RectIsEmpty(d.dirtyUnion));
            continue;
        }
        const Rect screen = c.highQuality ? Rect{0, 3200, 0, 1200} : Rect{0, 800, 0, 300};
        const Rect want = RectIntersect(c.want, screen);
        ASSERT_EQ(d.dirtyCount, 1u);
        EXPECT_TRUE(RectIs(d.dirtyRects[0], want));
        EXPECT_EQ(d.dirtyArea[0], RectArea(want));
        EXPECT_TRUE(RectIs(d.dirtyUnion, want));
    }
}

TEST_F(StageViewTest, MergesUnforcedOnlyWhenTheUnionSavesArea) {
    // Overlapping: the union (34 x 24) is smaller than the two areas together.
    AddGrown({98, 122, 98, 122});
    AddGrown({108, 132, 98, 122});
    ASSERT_EQ(d.dirtyCount, 1u);
    EXPECT_TRUE(RectIs(d.dirtyRects[0], {98, 132, 98, 122}));
    EXPECT_EQ(d.dirtyArea[0], 34 * 24);

    // Touching: the union wastes nothing but saves nothing either.
    Settle();
    AddGrown({98, 122, 98, 122});
    AddGrown({122, 146, 98, 122});
    EXPECT_EQ(d.dirtyCount, 2u);
}

TEST_F(StageViewTest, FourthEntryForcesTheLeastWastefulMerge) {
    // 14 x 14 rectangles along one row; the second and fourth are 10 apart.
    AddGrown({0, 14, 100, 114});
    AddGrown({200, 214, 100, 114});
    AddGrown({400, 414, 100, 114});
    ASSERT_EQ(d.dirtyCount, 3u);
    AddGrown({224, 238, 100, 114});
    ASSERT_EQ(d.dirtyCount, 3u);
    EXPECT_TRUE(RectIs(d.dirtyRects[0], {0, 14, 100, 114}));
    EXPECT_TRUE(RectIs(d.dirtyRects[1], {200, 238, 100, 114}));
    EXPECT_EQ(d.dirtyArea[1], 38 * 14);
    EXPECT_TRUE(RectIs(d.dirtyRects[2], {400, 414, 100, 114}));
    EXPECT_TRUE(RectIs(d.dirtyUnion, {0, 414, 100, 114}));
}

TEST_F(StageViewTest, ForcedMergeTieGoesToTheFirstPair) {
    // Pairs (0, 1) and (1, 2) waste the same; (0, 1) comes first.
    AddGrown({0, 14, 0, 14});
    AddGrown({100, 114, 0, 14});
    AddGrown({200, 214, 0, 14});
    AddGrown({600, 614, 200, 214});
    ASSERT_EQ(d.dirtyCount, 3u);
    EXPECT_TRUE(RectIs(d.dirtyRects[0], {0, 114, 0, 14}));
    EXPECT_TRUE(RectIs(d.dirtyRects[1], {200, 214, 0, 14}));
    EXPECT_TRUE(RectIs(d.dirtyRects[2], {600, 614, 200, 214}));
}

TEST_F(StageViewTest, ScatteredChangesLeaveAtMostThreeCoveringEverything) {
    const Rect changes[] = {{10, 20, 10, 20},
                            {700, 710, 10, 20},
                            {10, 20, 250, 260},
                            {700, 710, 250, 260},
                            {400, 401, 150, 151}};
    for (const Rect& r : changes) {
        AddDirtyRect(d, r);
        EXPECT_LE(d.dirtyCount, 3u);
    }
    for (Rect r : changes) {
        RectInset(-2, r);
        bool covered = false;
        for (const Rect& e : Entries(d))
            covered |= SameRect(RectIntersect(e, r), r);
        EXPECT_TRUE(covered) << r.xmin << ", " << r.ymin;
    }
}

TEST_F(StageViewTest, OverlappingPairSplitsByLeastWaste) {
    struct Case {
        const char* name;
        Rect a;
        Rect b;
        Rect first;
        Rect second;
    };
    const Case cases[] = {
        // A wide strip over a tall one: the band joins the strip above.
        {"wide above tall",
         {10, 60, 10, 30},
         {50, 70, 20, 100},
         {10, 70, 10, 30},
         {50, 70, 30, 100}},
        // Mirrored: the band joins the strip below.
        {"tall above wide",
         {10, 60, 80, 100},
         {50, 70, 10, 90},
         {50, 70, 10, 80},
         {10, 70, 80, 100}},
        // A cross: both choices waste the same and the band goes below.
        {"cross", {10, 110, 50, 70}, {50, 70, 10, 110}, {50, 70, 10, 50}, {10, 110, 50, 110}},
        // Same top edge: the strip above has no height and is dropped.
        {"same top", {10, 40, 10, 30}, {30, 50, 10, 100}, {10, 50, 10, 30}, {30, 50, 30, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settle();
        AddGrown(c.a);
        AddGrown(c.b);
        ASSERT_EQ(d.dirtyCount, 2u) << "must not merge before the split";
        PrepareDirtyRects(d);
        const std::vector<Rect> e = Entries(d);
        ASSERT_EQ(e.size(), 2u);
        EXPECT_TRUE(RectIs(e[0], c.first));
        EXPECT_TRUE(RectIs(e[1], c.second));
        EXPECT_EQ(d.dirtyArea[0], RectArea(c.first));
        EXPECT_EQ(d.dirtyArea[1], RectArea(c.second));
    }
}

// Rectangles are half open in pixels: [xmin, xmax) x [ymin, ymax).
bool Covers(const Rect& r, int32_t x, int32_t y) {
    return !RectIsEmpty(r) && r.xmin <= x && x < r.xmax && r.ymin <= y && y < r.ymax;
}

// Random changes on a small screen: after the redraw preparation no pixel is
// in two entries, every pixel that was made dirty is in one, no entry leaves
// the screen, and each area matches its rectangle.
TEST_F(StageViewTest, PreparedRectsNeverOverlapAndCoverEveryDirtyPixel) {
    constexpr int32_t kSide = 48;
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> coord(-6, kSide + 6);
    std::uniform_int_distribution<int32_t> count(1, 8);
    for (int32_t trial = 0; trial < 3000; ++trial) {
        SetWindowSize(p, kSide, kSide);
        Settle();
        std::vector<Rect> added;
        for (int32_t n = count(rng); n > 0; --n) {
            const Rect r = RectFromPoints(coord(rng), coord(rng), coord(rng), coord(rng));
            AddDirtyRect(d, r);
            Rect grown = r;
            RectInset(-2, grown);
            added.push_back(RectIntersect(grown, d.screenBounds));
            ASSERT_LE(d.dirtyCount, 3u);
        }
        PrepareDirtyRects(d);
        const std::vector<Rect> e = Entries(d);
        ASSERT_LE(e.size(), kMaxDirtyRects);
        for (size_t i = 0; i < e.size(); ++i) {
            EXPECT_TRUE(SameRect(RectIntersect(e[i], d.screenBounds), e[i])) << "trial " << trial;
            EXPECT_EQ(d.dirtyArea[i], RectArea(e[i])) << "trial " << trial;
        }
        for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
                int32_t inEntries = 0;
                for (const Rect& r : e)
                    inEntries += Covers(r, x, y);
                bool dirty = false;
                for (const Rect& r : added)
                    dirty |= Covers(r, x, y);
                ASSERT_LE(inEntries, 1) << "trial " << trial << " pixel " << x << ", " << y;
                ASSERT_TRUE(!dirty || inEntries == 1)
                    << "trial " << trial << " pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(StageViewTest, ClearEmptiesTheListAndTheUnion) {
    AddGrown({10, 30, 10, 30});
    AddGrown({100, 130, 10, 30});
    ClearDirtyRects(d);
    EXPECT_EQ(d.dirtyCount, 0u);
    EXPECT_TRUE(RectIsEmpty(d.dirtyUnion));
}

// ---- View transform ---------------------------------------------------------

TEST_F(StageViewTest, ViewFitsOrShowsActualSizeCentred) {
    struct Case {
        bool highQuality;
        ScaleMode scaleMode;
        int32_t width;
        int32_t height;
        Fixed scale;
        int32_t tx;
        int32_t ty;
    };
    // 300 / 6000 = 3276.8 and 1200 / 6000 = 13107.2 in 16.16; the margins are
    // 200 pixels (800 device units) on either side.
    const Case cases[] = {
        {false, ScaleMode::kFit, 800, 300, 3277, 200, 0},
        {true, ScaleMode::kFit, 800, 300, 13107, 800, 0},
        {false, ScaleMode::kNone, 800, 300, 3276, 200, 0},
        {true, ScaleMode::kNone, 800, 300, 13107, 800, 0},
        // A larger window: fit doubles the size, actual size stays 400 x 300.
        {false, ScaleMode::kFit, 1000, 600, 6554, 100, 0},
        {false, ScaleMode::kNone, 1000, 600, 3276, 300, 150},
        {true, ScaleMode::kNone, 1000, 600, 13107, 1200, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "quality " << c.highQuality << " mode " << static_cast<int32_t>(c.scaleMode)
                     << " window " << c.width << "x" << c.height);
        p.highQuality = c.highQuality;
        p.scaleMode = c.scaleMode;
        SetWindowSize(p, c.width, c.height);
        const Matrix& m = d.viewMatrix;
        EXPECT_EQ(m.a, c.scale);
        EXPECT_EQ(m.d, c.scale);
        EXPECT_EQ(m.b, 0);
        EXPECT_EQ(m.c, 0);
        EXPECT_EQ(m.tx, c.tx);
        EXPECT_EQ(m.ty, c.ty);
        EXPECT_EQ(d.deviceScale, c.highQuality);
        EXPECT_EQ(d.mappingMethod, c.highQuality ? 2 : 1);
        const int32_t unit = c.highQuality ? 4 : 1;
        EXPECT_TRUE(RectIs(d.screenBounds, {0, c.width * unit, 0, c.height * unit}));
    }
}

TEST_F(StageViewTest, ActualSizeIgnoresTheZoom) {
    p.zoomRect = {0, 800, 0, 300};
    p.scaleMode = ScaleMode::kNone;
    UpdateView(p, Refresh::kNone);
    EXPECT_EQ(d.viewMatrix.a, 3276);
    EXPECT_EQ(d.viewMatrix.tx, 200);
}

TEST_F(StageViewTest, SmoothingOnlyForStillsOrBestQuality) {
    struct Case {
        bool highQuality;
        bool bestQuality;
        uint32_t frameCount;
        bool smoothing;
    };
    const Case cases[] = {
        {true, false, 1, true}, {true, false, 0, true},  {true, false, 2, false},
        {true, true, 10, true}, {false, true, 1, false},
    };
    for (const Case& c : cases) {
        p.highQuality = c.highQuality;
        p.bestQuality = c.bestQuality;
        p.frameCount = c.frameCount;
        UpdateView(p, Refresh::kNone);
        EXPECT_EQ(d.smoothing, c.smoothing) << c.highQuality << c.bestQuality << c.frameCount;
    }
}

TEST_F(StageViewTest, ChangedViewRepaintsEverythingAndUnchangedDoesNothing) {
    AddGrown({10, 30, 10, 30});
    p.frameRect = {0, 4000, 0, 3000};
    UpdateView(p, Refresh::kInvalidate);
    ExpectWholeScreenDirty();
    EXPECT_EQ(d.root.dirty, 1);
    EXPECT_TRUE(d.needsBoundsPass);
    EXPECT_EQ(d.refreshRequest, Refresh::kInvalidate);

    Settle();
    UpdateView(p, Refresh::kDrawNow);
    EXPECT_EQ(d.dirtyCount, 0u);
    EXPECT_FALSE(d.needsBoundsPass);
    EXPECT_EQ(d.refreshRequest, Refresh::kNone);
}

TEST_F(StageViewTest, DrawAtOnceIsNotWeakenedByALaterInvalidate) {
    p.frameRect = {0, 4000, 0, 3000};
    UpdateView(p, Refresh::kDrawNow);
    p.frameRect = {0, 8000, 0, 6000};
    UpdateView(p, Refresh::kInvalidate);
    EXPECT_EQ(d.refreshRequest, Refresh::kDrawNow);
}

TEST_F(StageViewTest, QualityChangeRepaintsInTheNewUnits) {
    AddGrown({400, 800, 100, 300});  // device units of the low-quality screen
    p.highQuality = true;
    UpdateView(p, Refresh::kInvalidate);
    EXPECT_TRUE(RectIs(d.screenBounds, {0, 3200, 0, 1200}));
    ExpectWholeScreenDirty();
    p.highQuality = false;
    UpdateView(p, Refresh::kInvalidate);
    EXPECT_TRUE(RectIs(d.screenBounds, {0, 800, 0, 300}));
    ExpectWholeScreenDirty();
}

// ---- Window size ------------------------------------------------------------

TEST_F(StageViewTest, WindowSizeChangeDirtiesTheWholeScreen) {
    struct Case {
        int32_t width;
        int32_t height;
        Rect screen;
    };
    const Case cases[] = {
        {1024, 768, {0, 1024, 0, 768}},
        // The view does not move (the height limits the scale and the centre
        // rounds the same), but the screen is one pixel wider.
        {801, 300, {0, 801, 0, 300}},
        // No size yet: the screen of a frame buffer with no pixels.
        {0, 0, {0, 2000, 0, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        SetWindowSize(p, 800, 300);
        Settle();
        AddGrown({10, 30, 10, 30});
        SetWindowSize(p, c.width, c.height);
        EXPECT_EQ(d.clientWidth, c.width);
        EXPECT_EQ(d.clientHeight, c.height);
        EXPECT_TRUE(RectIs(d.screenBounds, c.screen));
        ExpectWholeScreenDirty();
        EXPECT_EQ(d.refreshRequest, Refresh::kInvalidate);
    }
}

TEST_F(StageViewTest, WindowSizeChangeRefitsTheView) {
    SetWindowSize(p, 1000, 600);
    EXPECT_EQ(d.viewMatrix.a, 6554);
    EXPECT_EQ(d.viewMatrix.tx, 100);
}

// ---- Zoom -------------------------------------------------------------------

class StageViewZoomTest : public StageViewTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override { Setup(GetParam()); }
};

TEST_P(StageViewZoomTest, ZoomingInStopsAtOneTwipPerPixel) {
    const int32_t unit = GetParam() ? 4 : 1;
    for (int32_t i = 0; i < 20; ++i)
        ZoomBy(p, 0x8000, nullptr);
    EXPECT_EQ(d.viewMatrix.a, unit * kFixedOne);
    EXPECT_EQ(d.viewMatrix.d, unit * kFixedOne);
    EXPECT_EQ(p.zoomRect.xmax - p.zoomRect.xmin, 800);
    EXPECT_EQ(p.zoomRect.ymax - p.zoomRect.ymin, 300);
    // Still inside the frame, around its centre.
    EXPECT_TRUE(RectNear(p.zoomRect, {3600, 4400, 2850, 3150}, 20));

    for (int32_t i = 0; i < 20 && !RectIsEmpty(p.zoomRect); ++i)
        ZoomBy(p, 0x20000, nullptr);
    EXPECT_TRUE(RectIsEmpty(p.zoomRect));
    EXPECT_EQ(p.scaleMode, ScaleMode::kFit);
    EXPECT_EQ(d.viewMatrix.a, GetParam() ? 13107 : 3277);
    EXPECT_EQ(d.viewMatrix.tx, 200 * unit);
}

TEST_P(StageViewZoomTest, ZoomAtAPointCentresOnItInsideTheFrame) {
    // After one zoom in the view shows (0..8000, 1500..4500) at 10 twips per
    // pixel: window x 0, 200 and 800 are twips 0, 2000 and 8000.
    ZoomBy(p, 0x8000, nullptr);
    ASSERT_TRUE(RectIs(p.zoomRect, {0, 8000, 1500, 4500}));
    struct Case {
        Point point;
        Rect zoom;
    };
    const Case cases[] = {
        {{200, 150}, {0, 4000, 2250, 3750}},     // centred: 2000 - 2000 just fits
        {{400, 150}, {2000, 6000, 2250, 3750}},  // the centre of the window
        {{0, 0}, {0, 4000, 750, 2250}},          // shifted in at the left
        {{800, 300}, {4000, 8000, 3750, 5250}},  // shifted back at the right
    };
    const Rect start = p.zoomRect;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "point " << c.point.x << ", " << c.point.y);
        p.zoomRect = start;
        UpdateView(p, Refresh::kNone);
        ZoomBy(p, 0x8000, &c.point);
        EXPECT_TRUE(RectNear(p.zoomRect, c.zoom, 2))
            << p.zoomRect.xmin << ".." << p.zoomRect.xmax << ", " << p.zoomRect.ymin << ".."
            << p.zoomRect.ymax;
        EXPECT_EQ(p.zoomRect.xmax - p.zoomRect.xmin, 4000);
        EXPECT_EQ(p.zoomRect.ymax - p.zoomRect.ymin, 1500);
    }
}

std::string QualityName(const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "HighQuality" : "LowQuality";
}

INSTANTIATE_TEST_SUITE_P(StageView, StageViewZoomTest, ::testing::Bool(), QualityName);

TEST_F(StageViewTest, ZoomToRaisesToTheWindowAndFallsBackToShowAll) {
    ZoomTo(p, 100, 100, 4000, 3000);
    EXPECT_TRUE(RectIs(p.zoomRect, {3600, 4400, 2850, 3150}));
    EXPECT_EQ(d.viewMatrix.a, kFixedOne);

    // Odd sizes lose the truncated halves.
    ZoomTo(p, 1001, 601, 4000, 3000);
    EXPECT_TRUE(RectIs(p.zoomRect, {3500, 4500, 2700, 3300}));

    // Entirely outside the frame: shifted back in.
    ZoomTo(p, 1000, 1000, 100000, -100000);
    EXPECT_TRUE(RectIs(p.zoomRect, {7000, 8000, 0, 1000}));

    // Wider and taller than the frame: everything.
    ZoomTo(p, 8000, 6000, 4000, 3000);
    EXPECT_TRUE(RectIsEmpty(p.zoomRect));
    EXPECT_EQ(d.viewMatrix.a, 3277);

    // Wider only: clipped to the frame's width.
    ZoomTo(p, 20000, 3000, 4000, 3000);
    EXPECT_TRUE(RectIs(p.zoomRect, {0, 8000, 1500, 4500}));
}

TEST_F(StageViewTest, ActualSizeAndShowAllSwitchTheScaleMode) {
    ZoomBy(p, 0x8000, nullptr);
    ShowActualSize(p);
    EXPECT_EQ(p.scaleMode, ScaleMode::kNone);
    EXPECT_TRUE(RectIsEmpty(p.zoomRect));
    EXPECT_EQ(d.viewMatrix.a, 3276);
    EXPECT_EQ(d.refreshRequest, Refresh::kInvalidate);

    ShowAll(p);
    EXPECT_EQ(p.scaleMode, ScaleMode::kFit);
    EXPECT_EQ(d.viewMatrix.a, 3277);

    // Zooming leaves actual size for the fitted view of the zoom rectangle.
    ShowActualSize(p);
    ZoomTo(p, 4000, 3000, 4000, 3000);
    EXPECT_EQ(p.scaleMode, ScaleMode::kFit);
    EXPECT_EQ(d.viewMatrix.a, 6554);
}

// ---- Background -------------------------------------------------------------

TEST_F(StageViewTest, FirstBackgroundTagWins) {
    EXPECT_EQ(d.backgroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(d.backgroundPriority, 0);
    SetBackground(d, 0xFF0000FF, 1);
    EXPECT_EQ(d.backgroundColor, 0xFF0000FFu);
    EXPECT_EQ(d.backgroundPriority, 1);
    ExpectWholeScreenDirty();

    Settle();
    SetBackground(d, 0xFFFF0000, 1);  // a second tag, from any level
    EXPECT_EQ(d.backgroundColor, 0xFF0000FFu);
    EXPECT_EQ(d.dirtyCount, 0u);

    // A higher priority with the same colour takes the priority, repaints nothing.
    SetBackground(d, 0xFF0000FF, 2);
    EXPECT_EQ(d.backgroundPriority, 2);
    EXPECT_EQ(d.dirtyCount, 0u);
}

TEST_F(StageViewTest, ResetBackgroundOnlyBelowTheHostsPriority) {
    SetBackground(d, 0xFF0000FF, 1);
    Settle();
    ResetBackground(d);
    EXPECT_EQ(d.backgroundColor, 0xFFFFFFFFu);
    EXPECT_EQ(d.backgroundPriority, 0);
    ExpectWholeScreenDirty();

    SetBackground(d, 0xFF00FF00, 2);
    Settle();
    ResetBackground(d);
    EXPECT_EQ(d.backgroundColor, 0xFF00FF00u);
    EXPECT_EQ(d.backgroundPriority, 2);
    EXPECT_EQ(d.dirtyCount, 0u);
}

}  // namespace
}  // namespace vorla
