// The limit on a player's decoded bitmaps: the least recently drawn give
// their pixels back first, are decoded again when next drawn, and nothing a
// render is drawing is released under it.
#include <gtest/gtest.h>

#include <cstring>

#include "authoring/shapes.h"
#include "bitmap_fixture.h"
#include "core/display.h"
#include "core/display_list.h"
#include "player/redraw.h"
#include "render/shape.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr uint32_t kSide = 8;
constexpr uint64_t kStoreBytes = kSide * kSide * 4;  // format 5
constexpr RGBA kRed = 0xFF0000FF;

// Every pixel distinct, and distinct between bitmaps.
RgbaImage Picture(uint16_t id) {
    RgbaImage image = RgbaImage::Filled(kSide, kSide, 0xFF000000);
    for (uint32_t y = 0; y < kSide; y++)
        for (uint32_t x = 0; x < kSide; x++) {
            uint8_t* p = image.rgba.data() + (size_t{y} * kSide + x) * 4;
            p[0] = static_cast<uint8_t>(40 * id);
            p[1] = static_cast<uint8_t>(30 * x + 1);
            p[2] = static_cast<uint8_t>(30 * y + 2);
        }
    return image;
}

std::vector<BitmapTag> ThreeBitmaps() {
    std::vector<BitmapTag> tags;
    for (uint16_t id = 1; id <= 3; id++)
        tags.push_back({TagBitsLossless, BitsLosslessBody(id, Picture(id), 5, false)});
    return tags;
}

bool SamePixels(const BitmapPixels& s, const RgbaImage& image) {
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++)
            if (Pixel32(s, x, y) != SourceArgb(image, x, y)) return false;
    return true;
}

TEST(BitmapBudget, TheLeastRecentlyDrawnGiveTheirPixelsBackFirst) {
    const int64_t live = MemLiveBlocks();
    {
        auto p = PlayBitmaps(ThreeBitmaps());
        p->bitmapMemory.limit = 2 * kStoreBytes;
        Character* a = BitmapCharacter(*p, 1);
        Character* b = BitmapCharacter(*p, 2);
        Character* c = BitmapCharacter(*p, 3);
        ASSERT_NE(UseBitmap(*a, 1), nullptr);
        ASSERT_NE(UseBitmap(*b, 2), nullptr);
        ASSERT_NE(UseBitmap(*a, 3), nullptr);  // now b is the least recently drawn
        ASSERT_NE(UseBitmap(*c, 4), nullptr);
        BitmapPixels* sa = a->u.bitmap.pixels;
        BitmapPixels* sb = b->u.bitmap.pixels;
        EXPECT_NE(sa->pixels, nullptr);
        EXPECT_EQ(sb->pixels, nullptr) << "b was drawn longest ago";
        EXPECT_TRUE(sb->released);
        EXPECT_EQ(p->bitmapMemory.used, 2 * kStoreBytes);

        // Released is not failed: asked for again, it decodes to the same
        // pixels in the same store, and a (drawn in render 3) makes room.
        BitmapPixels* again = DecodeBitmap(*b);
        ASSERT_EQ(again, sb);
        EXPECT_TRUE(SamePixels(*sb, Picture(2)));
        EXPECT_EQ(sa->pixels, nullptr);

        // Both kept stores are drawn in render 4: a waits, drawn as a fill
        // without pixels, and is still not taken for a failure.
        EXPECT_EQ(UseBitmap(*a, 4), nullptr);
        EXPECT_TRUE(sa->released);
        EXPECT_NE(c->u.bitmap.pixels->pixels, nullptr);
        EXPECT_NE(sb->pixels, nullptr);
        ASSERT_EQ(UseBitmap(*a, 5), sa);
        EXPECT_TRUE(SamePixels(*sa, Picture(1)));
        EXPECT_EQ(c->u.bitmap.pixels->pixels, nullptr);
        EXPECT_LE(p->bitmapMemory.used, p->bitmapMemory.limit);
        for (uint16_t id = 1; id <= 3; id++)
            FreeCharacter(*p, id);
        EXPECT_EQ(p->bitmapMemory.used, 0u);
        EXPECT_EQ(p->bitmapMemory.newest, nullptr);
        EXPECT_EQ(p->bitmapMemory.oldest, nullptr);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

TEST(BitmapBudget, AnImageLargerThanTheWholeLimitFails) {
    auto p = PlayBitmaps(ThreeBitmaps());
    p->bitmapMemory.limit = kStoreBytes - 1;
    Character* a = BitmapCharacter(*p, 1);
    EXPECT_EQ(UseBitmap(*a, 1), nullptr);
    ASSERT_NE(a->u.bitmap.pixels, nullptr);
    EXPECT_FALSE(a->u.bitmap.pixels->released) << "no amount of releasing makes it fit";
    EXPECT_EQ(p->bitmapMemory.used, 0u);
}

TEST(BitmapBudget, TheDefaultLimitIsAFewHundredMegabytes) {
    Player p;
    EXPECT_EQ(BitmapMemoryLimit(p.bitmapMemory), kBitmapMemoryBudget);
    EXPECT_GE(kBitmapMemoryBudget, 4 * kMaxBitmapBytes);
}

// Short streams leave zero wherever the decoder wrote nothing, even in
// memory that held something else just before.
TEST(BitmapBudget, StoresAndPalettesReadZeroOverReusedMemory) {
    // A 4 x 3 image of which the stream holds one row and a half pixels,
    // and a 4-entry colour table of which it holds one entry and a bit.
    std::vector<uint8_t> rows;
    for (int i = 0; i < 5; i++)
        rows.insert(rows.end(), {0xFF, 0x12, 0x34, 0x56});
    rows.insert(rows.end(), {0xFF, 0x12});
    auto p =
        PlayBitmaps({{TagBitsLossless2, LosslessBodyFromStream(1, 5, 4, 3, 0, rows)},
                     {TagBitsLossless2, LosslessBodyFromStream(2, 3, 2, 2, 4, {1, 2, 3, 4, 5})}});
    for (size_t size : {size_t{48}, size_t{16}, size_t{8}}) {
        void* dirty[8];
        for (void*& block : dirty) {
            block = MemAlloc(size);
            std::memset(block, 0xAB, size);
        }
        for (void* block : dirty)
            MemFree(block);
    }
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    for (int32_t i = 0; i < 12; i++)
        EXPECT_EQ(Pixel32(*s, i % 4, i / 4), i < 5 ? 0xFF123456u : 0u) << "cut pixel is cleared";
    BitmapPixels* t = DecodeBitmap(*BitmapCharacter(*p, 2));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->paletteCount, 4u);
    EXPECT_EQ(t->palette[0], 0x04010203u);
    for (uint32_t i = 1; i < 4; i++)
        EXPECT_EQ(t->palette[i], 0u) << i;
    for (int32_t i = 0; i < t->stride * t->height; i++)
        EXPECT_EQ(t->pixels[i], 0) << i;
}

// A 100 x 100 pixel stage with the three bitmaps unscaled in squares at
// (0, 0), (40, 0) and (80, 0), drawn without anti-aliasing so that every
// pixel is the bitmap's own. Renders are made one area at a time, and the
// frame buffer is wiped before each, so a check after a render sees only
// what it drew.
class BudgetStage : public ::testing::Test {
  protected:
    void SetUp() override {
        live = MemLiveBlocks();
        p = std::make_unique<VirtualPlayer>();
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        for (const BitmapTag& t : ThreeBitmaps())
            w.AddTag(t.code, t.body, TagForm::Long);
        const Rect r = {0, kSide * 20, 0, kSide * 20};
        const Fixed scale = 20 * kFixedOne;
        for (uint16_t id = 1; id <= 3; id++) {
            w.AddTag(TagShape,
                     ShapeBody(10 + id, r,
                               RectangleShape(
                                   r, BitmapFill(id, Matrix{scale, 0, 0, scale, 0, 0}, true))));
            w.AddTag(TagPlace2,
                     Place2Body(PlaceNew(id, 10 + id, Origin(id).x * 20, Origin(id).y * 20)));
        }
        w.ShowFrame();
        p->highQuality = false;
        SetWindowSize(*p, 100, 100);
        Feed(*p, w.Finish());
        ASSERT_TRUE(EnsureFrameBuffer(*p, kFormatArgb32));
        p->bitmapMemory.limit = 2 * kStoreBytes;
        // Nothing drawn yet: each test chooses what each render draws.
        RefreshBounds(p->displayState);
        ClearDirtyRects(p->displayState);
    }

    void TearDown() override {
        p.reset();
        EXPECT_EQ(MemLiveBlocks(), live);
    }

    static Point Origin(uint16_t id) { return Point{(id - 1) * 40, 0}; }

    // One render of the area of the bitmaps named, after wiping the frame
    // buffer.
    void Draw(std::initializer_list<uint16_t> ids) {
        Display& d = p->displayState;
        Rect area = kEmptyRect;
        for (uint16_t id : ids)
            area = RectUnion(area, At(p->rootObject, id)->bounds);
        const FrameBuffer& fb = *d.render->frameBuffer;
        for (int32_t y = 0; y < fb.height; y++)
            std::memset(FrameRow(fb, y), 0, static_cast<size_t>(fb.width) * 4);
        AddDirtyRect(d, area);
        UpdateScreen(*p);
    }

    RGBA PixelAt(int32_t x, int32_t y) const {
        const uint8_t* px = FrameRow(*p->renderState.frameBuffer, y) + 4 * x;
        return uint32_t{px[2]} | uint32_t{px[1]} << 8 | uint32_t{px[0]} << 16 | 0xFF000000u;
    }

    // Whether the square of bitmap `id` shows its picture.
    bool ShowsPicture(uint16_t id) const {
        const RgbaImage image = Picture(id);
        const Point o = Origin(id);
        for (uint32_t y = 0; y < kSide; y++)
            for (uint32_t x = 0; x < kSide; x++) {
                const uint8_t* s = image.rgba.data() + (size_t{y} * kSide + x) * 4;
                const RGBA want =
                    uint32_t{s[0]} | uint32_t{s[1]} << 8 | uint32_t{s[2]} << 16 | 0xFF000000u;
                if (PixelAt(o.x + x, o.y + y) != want) return false;
            }
        return true;
    }

    bool ShowsRed(uint16_t id) const {
        const Point o = Origin(id);
        return PixelAt(o.x + 1, o.y + 1) == kRed && PixelAt(o.x + 6, o.y + 6) == kRed;
    }

    BitmapPixels* Store(uint16_t id) { return BitmapCharacter(*p, id)->u.bitmap.pixels; }

    int64_t live = 0;
    std::unique_ptr<VirtualPlayer> p;
};

TEST_F(BudgetStage, AReleasedBitmapRedrawsWithIdenticalPixels) {
    Draw({1});
    EXPECT_TRUE(ShowsPicture(1));
    Draw({2});
    EXPECT_TRUE(ShowsPicture(2));
    Draw({1});  // 2 is now the least recently drawn
    Draw({3});
    EXPECT_TRUE(ShowsPicture(3));
    EXPECT_EQ(Store(2)->pixels, nullptr);
    EXPECT_NE(Store(1)->pixels, nullptr);
    // Its shape keeps the paint built for the old pixels; the paint finds
    // the new ones.
    Draw({2});
    EXPECT_TRUE(ShowsPicture(2));
    EXPECT_EQ(Store(1)->pixels, nullptr);
    EXPECT_EQ(p->bitmapMemory.used, 2 * kStoreBytes);
}

TEST_F(BudgetStage, WhatTheRenderUnderWayDrawsIsNeverReleased) {
    Draw({1});
    Draw({2});
    Draw({3});  // releases 1
    ASSERT_EQ(Store(1)->pixels, nullptr);
    // One render of all three: 1 comes back in place of 2, drawn longest
    // ago; 2 comes back in place of 3; then 3 finds only stores this render
    // draws, so it has no room and draws as a bitmap without pixels.
    Draw({1, 2, 3});
    EXPECT_TRUE(ShowsPicture(1));
    EXPECT_TRUE(ShowsPicture(2));
    EXPECT_TRUE(ShowsRed(3));
    EXPECT_LE(p->bitmapMemory.used, p->bitmapMemory.limit);
    // Waiting is not failing: once its shape is built again (as any change
    // to the object makes it), it is decoded in place of the oldest.
    ReleaseRenderCache(*At(p->rootObject, 3));
    Draw({3});
    EXPECT_TRUE(ShowsPicture(3));
}

TEST_F(BudgetStage, AFreedCharacterKeepsItsStoreOutOfTheLimitsReach) {
    Draw({1});
    Draw({2});
    // 2's character goes while its shape still fills with it: the pixels
    // stay for the shape and can no longer be given back.
    FreeCharacter(*p, 2);
    Draw({3});  // releases 1, the only one that can go
    Draw({2, 3});
    EXPECT_TRUE(ShowsPicture(2));
    EXPECT_TRUE(ShowsPicture(3));
    // 1's shape holds a store whose pixels were given back; with its
    // character gone too it cannot be decoded again and draws red.
    FreeCharacter(*p, 1);
    Draw({1});
    EXPECT_TRUE(ShowsRed(1));
}

TEST_F(BudgetStage, OutOfMemoryWhileDecodingAgainIsHandled) {
    Draw({1});
    Draw({2});
    Draw({3});  // releases 1
    const uint64_t before = MemAllocCount();
    Draw({1});
    const uint64_t allocations = MemAllocCount() - before;
    ASSERT_TRUE(ShowsPicture(1));
    ASSERT_GT(allocations, 1u);
    p.reset();
    ASSERT_EQ(MemLiveBlocks(), live);
    for (uint64_t i = 1; i <= allocations; i++) {
        SCOPED_TRACE(::testing::Message() << "failing allocation " << i);
        SetUp();
        Draw({1});
        Draw({2});
        Draw({3});
        MemFailAt(i);
        Draw({1});
        MemFailAt(0);
        Draw({1, 2});
        EXPECT_TRUE(ShowsPicture(1) || ShowsRed(1));
        EXPECT_TRUE(ShowsPicture(2) || ShowsRed(2));
        EXPECT_LE(p->bitmapMemory.used, p->bitmapMemory.limit);
        p.reset();
        EXPECT_EQ(MemLiveBlocks(), live);
    }
}

}  // namespace
}  // namespace vorla
