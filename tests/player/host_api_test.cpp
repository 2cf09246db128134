// The host API: the frame buffer read out for a host, the timer cadence,
// and a render handing over its painted area.
#include "player/host_api.h"

#include <gtest/gtest.h>

#include <vector>

#include "../core/stage_fixture.h"
#include "authoring/shapes.h"
#include "platform/clock.h"
#include "player/player.h"
#include "render/screen.h"

namespace vorla {
namespace {

using namespace vorla::testing;

TEST(HostApiTest, FramePixelsWidenAsTheRendererReadsThem) {
    FrameBuffer fb{};
    ASSERT_TRUE(CreateFrameBuffer(fb, 4, 2, kFormatRgb565, true));
    uint16_t* top = reinterpret_cast<uint16_t*>(FrameRow(fb, 0));
    top[0] = 0xF800;  // red 31
    top[1] = 0x0020;  // green 1
    top[2] = 0x001F;  // blue 31
    top[3] = 0x0841;  // 1, 2, 1
    EXPECT_EQ(FramePixel(fb, 0, 0), 0xFF0000u);
    EXPECT_EQ(FramePixel(fb, 1, 0), 0x000700u);
    EXPECT_EQ(FramePixel(fb, 2, 0), 0x0000FFu);
    EXPECT_EQ(FramePixel(fb, 3, 0), 0x0F0B0Fu);
    EXPECT_EQ(FramePixel(fb, 0, 1), 0u);  // the bottom row, still zero
    ReleaseFrameBuffer(fb);

    ASSERT_TRUE(CreateFrameBuffer(fb, 3, 1, kFormatRgb555, false));
    uint16_t* row = reinterpret_cast<uint16_t*>(FrameRow(fb, 0));
    row[0] = 0x7C00;
    row[1] = 0x03E0 | 0x8000;  // the unused top bit is ignored
    row[2] = 0x0421;
    EXPECT_EQ(FramePixel(fb, 0, 0), 0xFF0000u);
    EXPECT_EQ(FramePixel(fb, 1, 0), 0x00FF00u);
    EXPECT_EQ(FramePixel(fb, 2, 0), 0x0F0F0Fu);
    ReleaseFrameBuffer(fb);

    // Packed palette pixels, leftmost in the high bits; 4-bit sixteen colours.
    ASSERT_TRUE(CreateFrameBuffer(fb, 3, 1, kFormatIndexed4, false));
    FrameRow(fb, 0)[0] = 0x9F;  // red, white
    FrameRow(fb, 0)[1] = 0xC0;  // blue
    EXPECT_EQ(FramePixel(fb, 0, 0), 0xFF0000u);
    EXPECT_EQ(FramePixel(fb, 1, 0), 0xFFFFFFu);
    EXPECT_EQ(FramePixel(fb, 2, 0), 0x0000FFu);
    ReleaseFrameBuffer(fb);
    // 2-bit greys and an 8-bit index past the 226 entries (black).
    ASSERT_TRUE(CreateFrameBuffer(fb, 4, 1, kFormatIndexed2, false));
    FrameRow(fb, 0)[0] = 0x1B;  // 0, 1, 2, 3
    EXPECT_EQ(FramePixel(fb, 1, 0), 0x555555u);
    EXPECT_EQ(FramePixel(fb, 2, 0), 0xAAAAAAu);
    EXPECT_EQ(FramePixel(fb, 3, 0), 0xFFFFFFu);
    ReleaseFrameBuffer(fb);
    ASSERT_TRUE(CreateFrameBuffer(fb, 2, 1, kFormatIndexed8, false));
    FrameRow(fb, 0)[0] = 20;
    FrameRow(fb, 0)[1] = 240;
    EXPECT_EQ(FramePixel(fb, 0, 0), 0xFF0000u);
    EXPECT_EQ(FramePixel(fb, 1, 0), 0u);
    ReleaseFrameBuffer(fb);
}

// RGBA rows are the RGB rows with an opaque alpha, in every pixel format.
TEST(HostApiTest, RgbaRowsAreRgbRowsWithOpaqueAlpha) {
    for (uint8_t format = 0; format < 8; format++) {
        FrameBuffer fb{};
        ASSERT_TRUE(CreateFrameBuffer(fb, 37, 2, static_cast<PixelFormat>(format), false));
        uint8_t* row = FrameRow(fb, 1);
        for (int32_t i = 0; i < fb.stride; i++)
            row[i] = static_cast<uint8_t>(i * 53 + 7);
        std::vector<uint8_t> rgb(37 * 3), rgba(37 * 4);
        FrameRowRgb(fb, 1, rgb.data());
        FrameRowRgba(fb, 1, rgba.data());
        for (int32_t x = 0; x < 37; x++) {
            const uint32_t c = FramePixel(fb, x, 1);
            for (int k = 0; k < 3; k++) {
                const uint8_t expected = static_cast<uint8_t>(c >> (16 - 8 * k));
                ASSERT_EQ(rgb[3 * x + k], expected) << "format " << int{format} << " x " << x;
                ASSERT_EQ(rgba[4 * x + k], expected) << "format " << int{format} << " x " << x;
            }
            ASSERT_EQ(rgba[4 * x + 3], 0xFF);
        }
        ReleaseFrameBuffer(fb);
    }
}

// Ten ticks make exactly one period, however it divides; short periods
// are that many 1 ms ticks; before the header the default interval holds.
TEST(HostApiTest, TimerCadenceAddsUpToThePeriod) {
    struct Case {
        uint16_t rate;  // frames per second, 8.8
        uint32_t ticks;
    };
    for (const Case c :
         {Case{FrameRate(12), 10}, Case{FrameRate(30), 10}, Case{FrameRate(200), 5}}) {
        Player p;
        EXPECT_EQ(HostTicksPerPeriod(p), 10u);
        EXPECT_EQ(HostTimerIntervalMs(p), kDefaultTimerIntervalMs);
        MovieWriter w;
        w.frameRate = c.rate;
        w.ShowFrame();
        const std::vector<uint8_t> file = w.Finish();
        HostAppendData(p, file.data(), file.size());
        ASSERT_TRUE(p.headerParsed);
        ASSERT_EQ(HostTicksPerPeriod(p), c.ticks);
        TimerCadence cadence;
        for (int period = 0; period < 3; period++) {
            uint32_t sum = 0, shortest = ~0u, longest = 0;
            for (uint32_t i = 0; i < c.ticks; i++) {
                const uint32_t ms = NextTickMs(cadence, p);
                sum += ms;
                shortest = ms < shortest ? ms : shortest;
                longest = ms > longest ? ms : longest;
            }
            EXPECT_EQ(sum, p.framePeriod) << c.rate;
            EXPECT_LE(longest - shortest, 1u) << c.rate;
        }
    }
}

// A render hands over what it painted once, and the request is satisfied.
TEST(HostApiTest, RenderHandsOverThePaintedAreaOnce) {
    {
        VirtualPlayer p;
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 2000};
        w.AddTag(TagShape, ShapeBody(1, Rectangle({0, 400, 0, 400}, SolidFill(0xFF000000))));
        w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
        w.ShowFrame();
        const std::vector<uint8_t> file = w.Finish();
        HostSetQuality(p, false, false);
        HostAppendData(p, file.data(), file.size());
        HostSetWindowSize(p, 100, 100);
        ASSERT_TRUE(HostEnsureFrameBuffer(p, kFormatArgb32));
        EXPECT_NE(HostRefreshRequest(p), Refresh::kNone);
        const Rect painted = HostRender(p);
        EXPECT_EQ(painted.xmin, 0);
        EXPECT_EQ(painted.xmax, 100);
        EXPECT_EQ(painted.ymin, 0);
        EXPECT_EQ(painted.ymax, 100);
        EXPECT_EQ(HostRefreshRequest(p), Refresh::kNone);
        EXPECT_EQ(FramePixel(*HostFrameBuffer(p), 5, 5), 0x000000u) << "the square";
        EXPECT_EQ(FramePixel(*HostFrameBuffer(p), 50, 50), 0xFFFFFFu) << "the background";
        EXPECT_TRUE(RectIsEmpty(HostRender(p))) << "nothing changed";
        EXPECT_FALSE(RectIsEmpty(HostRender(p, true)));
        HostReleaseFrameBuffer(p);
        EXPECT_EQ(HostFrameBuffer(p), nullptr);
    }
}

}  // namespace
}  // namespace vorla
