// Lossless bitmaps: every format written from pixels and decoded back
// exactly, row strides, colour tables, and bodies that lie or end early.
#include <gtest/gtest.h>

#include <set>

#include "bitmap_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// The colour of pixel (x, y) as 0xAARRGGBB, read back through the store's
// format (palette indices most significant bits first).
uint32_t StoredArgb(const BitmapPixels& s, int32_t x, int32_t y) {
    const uint8_t* row = s.pixels + y * s.stride;
    switch (s.format) {
        case Bitmap16: {
            uint16_t v;
            std::memcpy(&v, row + 2 * x, 2);
            const uint32_t r = (v >> 10 & 31) << 3, g = (v >> 5 & 31) << 3, b = (v & 31) << 3;
            return 0xFF000000u | r << 16 | g << 8 | b;
        }
        case Bitmap32:
            return Pixel32(s, x, y);
        default: {
            const uint32_t bits = 1u << s.format;
            const uint32_t bit = static_cast<uint32_t>(x) * bits;
            const uint32_t index = row[bit / 8] >> (8 - bits - bit % 8) & ((1u << bits) - 1);
            EXPECT_LT(index, s.paletteCount);
            return index < s.paletteCount ? s.palette[index] : 0xDEADBEEF;
        }
    }
}

// A test image with at most `colours` colours whose channels survive the
// 5-bit format; alpha varies only when `alpha`.
RgbaImage Pattern(uint32_t width, uint32_t height, uint32_t colours, bool alpha) {
    RgbaImage image = RgbaImage::Filled(width, height, 0);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t k = (x + 3 * y) % colours;
            uint8_t* p = image.rgba.data() + (size_t{y} * width + x) * 4;
            p[0] = static_cast<uint8_t>(8 * ((k * 7) % 32));
            p[1] = static_cast<uint8_t>(8 * ((k * 13 + 5) % 32));
            p[2] = static_cast<uint8_t>(8 * ((k * 3 + 17) % 32));
            p[3] = alpha ? static_cast<uint8_t>(255 - 16 * (k % 16)) : 255;
        }
    return image;
}

TEST(LosslessBitmap, EveryFormatDecodesToTheSourcePixels) {
    const uint32_t colours[] = {2, 4, 16, 200, 1000, 1000};
    for (uint8_t format = 0; format <= 5; format++) {
        for (bool alpha : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "format " << int{format} << " alpha " << alpha);
            // 4-bit-per-channel colour counts need a format-4-safe image too:
            // the 5-bit format cannot carry alpha.
            const RgbaImage image = Pattern(37, 5, colours[format], alpha && format != 4);
            auto p = PlayBitmaps({{alpha ? TagBitsLossless2 : TagBitsLossless,
                                   BitsLosslessBody(1, image, format, alpha)}});
            Character* c = BitmapCharacter(*p, 1);
            ASSERT_NE(c, nullptr);
            BitmapPixels* s = DecodeBitmap(*c);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->format, format);
            EXPECT_EQ(s->width, 37);
            EXPECT_EQ(s->height, 5);
            EXPECT_EQ(s->stride, BitmapStride(format, 37));
            EXPECT_EQ(s->hasAlpha, alpha);
            EXPECT_EQ(s->busy, 0);
            if (format <= 3) {
                std::set<uint32_t> distinct;
                for (uint32_t y = 0; y < 5; y++)
                    for (uint32_t x = 0; x < 37; x++)
                        distinct.insert(SourceArgb(image, x, y));
                EXPECT_EQ(s->paletteCount, distinct.size());
            } else {
                EXPECT_EQ(s->palette, nullptr);
            }
            int wrong = 0;
            for (uint32_t y = 0; y < 5; y++)
                for (uint32_t x = 0; x < 37; x++)
                    wrong += StoredArgb(*s, x, y) != SourceArgb(image, x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(LosslessBitmap, Format32StoresNativeArgbAndIgnoresTheReservedByte) {
    // Stream bytes A, R, G, B; TagBitsLossless's first byte is reserved.
    const std::vector<uint8_t> stream = {0x00, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66};
    for (bool alpha : {false, true}) {
        auto p = PlayBitmaps({{alpha ? TagBitsLossless2 : TagBitsLossless,
                               LosslessBodyFromStream(1, 5, 2, 1, 0, stream)}});
        BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(Pixel32(*s, 0, 0), alpha ? 0x00112233u : 0xFF112233u);
        EXPECT_EQ(Pixel32(*s, 1, 0), alpha ? 0x80445566u : 0xFF445566u);
    }
}

TEST(LosslessBitmap, RowStrides) {
    struct Case {
        uint8_t format;
        uint32_t width;
        int32_t stride;
    };
    const Case cases[] = {{3, 1, 4}, {4, 3, 8}, {0, 1, 4}, {0, 33, 8}, {1, 17, 8},
                          {2, 9, 8}, {3, 5, 8}, {4, 2, 4}, {5, 3, 12}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << int{k.format} << " width " << k.width);
        std::vector<uint8_t> stream;
        if (k.format <= 3) stream = {1, 2, 3};  // one palette entry
        stream.resize(stream.size() + size_t(k.stride) * 2, 0);
        const uint32_t count = k.format <= 3 ? 1 : 0;
        auto p = PlayBitmaps(
            {{TagBitsLossless, LosslessBodyFromStream(1, k.format, k.width, 2, count, stream)}});
        BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->stride, k.stride);
        EXPECT_EQ(BitmapStride(k.format, static_cast<int32_t>(k.width)), k.stride);
    }
}

TEST(LosslessBitmap, ColourTableSizeByteZeroHoldsOneEntry) {
    // One 3-byte entry, then a 2 x 1 row of index 0 padded to 4 bytes; the
    // bytes after the single entry are pixels, not more palette.
    const std::vector<uint8_t> stream = {0x10, 0x20, 0x30, 0, 0, 0, 0};
    const std::vector<uint8_t> body = LosslessBodyFromStream(1, 3, 2, 1, 1, stream);
    EXPECT_EQ(body[7], 0);
    auto p = PlayBitmaps({{TagBitsLossless, body}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->paletteCount, 1u);
    EXPECT_EQ(s->palette[0], 0xFF102030u);
    EXPECT_EQ(s->pixels[0], 0);
    EXPECT_EQ(s->pixels[1], 0);
}

TEST(LosslessBitmap, ShortStreamsLeaveZeroPixels) {
    // Rows claim 4 x 3 pixels but the stream holds only the first row and a
    // half; a short colour table ends the table and leaves zero entries.
    std::vector<uint8_t> rows;
    for (int i = 0; i < 6; i++)
        rows.insert(rows.end(), {0xFF, 0x12, 0x34, 0x56});
    auto p =
        PlayBitmaps({{TagBitsLossless2, LosslessBodyFromStream(1, 5, 4, 3, 0, rows)},
                     {TagBitsLossless2, LosslessBodyFromStream(2, 3, 2, 2, 4, {1, 2, 3, 4, 5})}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    for (int32_t i = 0; i < 12; i++)
        EXPECT_EQ(Pixel32(*s, i % 4, i / 4), i < 6 ? 0xFF123456u : 0u) << i;
    BitmapPixels* t = DecodeBitmap(*BitmapCharacter(*p, 2));
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->paletteCount, 4u);
    EXPECT_EQ(t->palette[0], 0x04010203u);
    EXPECT_EQ(t->palette[1], 0u);
    for (int32_t i = 0; i < t->stride * t->height; i++)
        EXPECT_EQ(t->pixels[i], 0);
}

TEST(LosslessBitmap, BadHeadersHaveNoPixels) {
    const std::vector<uint8_t> rows(64, 0xAB);
    std::vector<BitmapTag> tags = {
        {TagBitsLossless, LosslessBodyFromStream(1, 5, 0, 4, 0, rows)},  // no width
        {TagBitsLossless, LosslessBodyFromStream(2, 4, 4, 0, 0, rows)},  // no height
        {TagBitsLossless, LosslessBodyFromStream(3, 5, 65535, 65535, 0, rows)},
        {TagBitsLossless, LosslessBodyFromStream(4, 3, 4097, 4096, 1, rows)},  // just over
        {TagBitsLossless, {5, 0, 5}},                                          // cut header
        {TagBitsLossless, {6, 0, 3, 1, 0, 1, 0}},                              // no table size
    };
    std::vector<uint8_t> bad = LosslessBodyFromStream(7, 5, 2, 2, 0, rows);
    bad[2] = 6;  // no such format
    tags.push_back({TagBitsLossless, bad});
    auto p = PlayBitmaps(tags);
    for (uint16_t id = 1; id <= 7; id++) {
        Character* c = BitmapCharacter(*p, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(DecodeBitmap(*c), nullptr) << id;
    }
}

TEST(LosslessBitmap, TheLargestAllowedImageDecodes) {
    // 4096 x 4096 x 4 bytes is exactly the limit.
    auto p =
        PlayBitmaps({{TagBitsLossless, LosslessBodyFromStream(1, 3, 4096, 4096, 1, {9, 9, 9})}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->width, 4096);
    EXPECT_EQ(s->pixels[4096 * 4096 - 1], 0);
}

TEST(LosslessBitmap, TruncatedBodiesNeverReadPastTheTag) {
    const RgbaImage image = Pattern(9, 4, 16, true);
    for (uint8_t format : {2, 3, 4, 5}) {
        const std::vector<uint8_t> full = BitsLosslessBody(1, image, format, true);
        for (size_t n = 1; n <= full.size(); n++) {
            SCOPED_TRACE(::testing::Message() << "format " << int{format} << " length " << n);
            auto p = PlayBitmaps({{TagBitsLossless2, {full.begin(), full.begin() + n}}});
            Character* c = BitmapCharacter(*p, 1);
            ASSERT_NE(c, nullptr);  // the id reads as 1 even when cut
            BitmapPixels* s = DecodeBitmap(*c);
            if (n < (format <= 3 ? 8u : 7u)) {
                EXPECT_EQ(s, nullptr);
            }
            if (!s) continue;
            EXPECT_EQ(s->stride, BitmapStride(format, 9));
            if (format == 5) {
                // Each pixel is either what the source holds or still zero.
                for (uint32_t y = 0; y < 4; y++)
                    for (uint32_t x = 0; x < 9; x++) {
                        const uint32_t v = Pixel32(*s, x, y);
                        EXPECT_TRUE(v == 0 || v == SourceArgb(image, x, y));
                    }
            }
        }
    }
}

}  // namespace
}  // namespace vorla
