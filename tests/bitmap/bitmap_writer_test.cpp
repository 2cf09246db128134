// The bitmap writer's file loaders and streams, checked through the decoder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "bitmap_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The process id keeps test runs going on at the same time from overwriting each other's files.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "/vorla_bitmap_" + std::to_string(getpid()) + "_" + name;
}

TEST(BitmapWriter, PngFileRoundTripsIntoALosslessBitmap) {
    RgbaImage image = Gradient(6, 5);
    // Byte 3 is the alpha of pixel (0, 0), so the file and the tag must both carry alpha. That
    // pixel is expected back as 0x4028C878, its colour not scaled by the alpha.
    image.rgba[3] = 0x40;
    const std::string path = TempPath("a.png");
    SavePngFile(path, image);
    const RgbaImage loaded = LoadPngFile(path);
    // Removed before the first check, so a failed check leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(loaded.width, 6u);
    EXPECT_EQ(loaded.height, 5u);
    EXPECT_EQ(loaded.rgba, image.rgba);
    auto p = PlayBitmaps({{TagBitsLossless2, BitsLosslessBody(1, loaded, 5, true)}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Pixel32(*s, 0, 0), SourceArgb(image, 0, 0));
    EXPECT_EQ(Pixel32(*s, 5, 4), SourceArgb(image, 5, 4));
}

TEST(BitmapWriter, JpegFileRoundTrips) {
    const RgbaImage image = Gradient(9, 7);
    const std::string path = TempPath("a.jpg");
    SaveJpegFile(path, image, 95);
    const RgbaImage loaded = LoadJpegFile(path);
    std::remove(path.c_str());
    ASSERT_EQ(loaded.width, 9u);
    ASSERT_EQ(loaded.height, 7u);
    for (uint32_t y = 0; y < 7; y++)
        for (uint32_t x = 0; x < 9; x++)
            EXPECT_LE(ChannelDistance(SourceArgb(loaded, x, y), SourceArgb(image, x, y)), 16);
}

TEST(BitmapWriter, StreamsHaveTheExpectedShape) {
    const RgbaImage image = Gradient(8, 8);
    const std::vector<uint8_t> tables = JpegTablesStream(50);
    const std::vector<uint8_t> abbreviated = AbbreviatedJpegStream(image, 50);
    const std::vector<uint8_t> complete = JpegStream(image, 50);
    // Looks for a 0xFF byte followed by the marker code: 0xDB for quantisation tables, 0xC4 for
    // Huffman tables, 0xDA for the start of a scan. Compressed scan data can't match by chance,
    // since JPEG follows a 0xFF there with a zero or a restart marker.
    auto has = [](const std::vector<uint8_t>& v, uint8_t marker) {
        for (size_t i = 0; i + 1 < v.size(); i++)
            if (v[i] == 0xFF && v[i + 1] == marker) return true;
        return false;
    };
    EXPECT_TRUE(has(tables, 0xDB) && has(tables, 0xC4));
    EXPECT_FALSE(has(tables, 0xDA));
    // An abbreviated image has its scan but neither kind of table, which is why it needs a tables
    // stream from elsewhere.
    EXPECT_FALSE(has(abbreviated, 0xDB) || has(abbreviated, 0xC4));
    EXPECT_TRUE(has(abbreviated, 0xDA));
    EXPECT_TRUE(has(complete, 0xDB) && has(complete, 0xDA));
}

TEST(BitmapWriter, RejectsWhatCannotBeWritten) {
    const RgbaImage many = Gradient(8, 8);
    EXPECT_THROW(BitsLosslessBody(1, many, 0, false), std::runtime_error);  // > 2 colours
    EXPECT_THROW(BitsLosslessBody(1, many, 6, false), std::invalid_argument);
    // Two colours allow indices 0 and 1, so the index 2 is out of range.
    EXPECT_THROW(BitsLosslessIndexedBody(1, 0, 2, 1, {0xFF000000, 0xFFFFFFFF}, {0, 2}, false),
                 std::invalid_argument);
    EXPECT_THROW(JpegStream(many, 0), std::invalid_argument);
    EXPECT_THROW(LoadPngFile(TempPath("missing.png")), std::runtime_error);
    EXPECT_THROW(LoadJpegFile(TempPath("missing.jpg")), std::runtime_error);
}

// At one bit a pixel, the first eight indices 1 0 1 1 0 0 0 0 make 0xB0. The last two, 1 1, fill
// the top of the next byte and zeros pad it to 0xC0. The last check shows that index 1 still
// selects white in the palette.
TEST(BitmapWriter, IndexedRowsPackHighBitsFirst) {
    const std::vector<uint8_t> body = BitsLosslessIndexedBody(
        1, 0, 10, 1, {0xFF000000, 0xFFFFFFFF}, {1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, false);
    auto p = PlayBitmaps({{TagBitsLossless, body}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->pixels[0], 0xB0);
    EXPECT_EQ(s->pixels[1], 0xC0);
    EXPECT_EQ(s->palette[1], 0xFFFFFFFFu);
}

}  // namespace
}  // namespace vorla
