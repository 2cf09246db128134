// JPEG bitmaps: complete streams, shared tables with abbreviated images,
// alpha, the ways movies wrap their streams, and broken data.
#include <gtest/gtest.h>

#include "bitmap_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Largest channel difference between the store and the image.
int WorstDistance(const BitmapPixels& s, const RgbaImage& image) {
    // The loops run over the image's size, so the store must be at least as large. Alpha counts as
    // a channel, so a wrong alpha shows up here too.
    int worst = 0;
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++) {
            const int d = ChannelDistance(Pixel32(s, x, y), SourceArgb(image, x, y));
            if (d > worst) worst = d;
        }
    return worst;
}

// Reads row by row through the stride, so pixel (x, y) lands at y * width + x and padding bytes
// are left out. It suits only stores of four bytes a pixel.
std::vector<uint32_t> AllPixels(const BitmapPixels& s) {
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < s.height; y++)
        for (int32_t x = 0; x < s.width; x++)
            v.push_back(Pixel32(s, x, y));
    return v;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

constexpr int kTolerance = 16;  // JPEG is lossy; smooth images stay this close

TEST(JpegBitmap, CompleteStreamDecodesCloseToTheSource) {
    const RgbaImage image = Gradient(19, 13);
    auto p = PlayBitmaps({{TagBitsJpeg2, BitsJpeg2Body(1, image, 90)}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->format, Bitmap32);
    EXPECT_EQ(s->width, 19);
    EXPECT_EQ(s->height, 13);
    // 19 pixels of 4 bytes, with no padding after a row.
    EXPECT_EQ(s->stride, 76);
    // The flag is false although each pixel's alpha byte is 0xFF, as the loop below checks.
    EXPECT_FALSE(s->hasAlpha);
    EXPECT_EQ(s->busy, 0);
    EXPECT_LE(WorstDistance(*s, image), kTolerance);
    for (uint32_t v : AllPixels(*s))
        EXPECT_EQ(v >> 24, 0xFFu);
}

TEST(JpegBitmap, SharedTablesDecodeAbbreviatedImages) {
    // The two images differ in size, so a decoder reused for the second must not carry over the
    // first one's width or height.
    const RgbaImage a = Gradient(16, 16);
    RgbaImage b = RgbaImage::Filled(8, 24, 0xFF2080E0);
    // The second tables tag (far coarser tables) must change nothing: with
    // its tables the images would come out visibly wrong.
    auto p = PlayBitmaps({{TagJpegTables, JpegTablesBody(85)},
                          {TagBitsJpeg, BitsJpegBody(1, a, 85)},
                          {TagJpegTables, JpegTablesBody(3)},
                          {TagBitsJpeg, BitsJpegBody(2, b, 85)}});
    // Both tables tags have been read by now, since PlayBitmaps plays the whole frame before
    // anything is decoded. Using the latest tables instead of the first would therefore spoil both
    // images.
    BitmapPixels* s1 = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s1, nullptr);
    EXPECT_NE(p->jpegDecoder, nullptr);
    void* decoder = p->jpegDecoder;
    BitmapPixels* s2 = DecodeBitmap(*BitmapCharacter(*p, 2));
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(p->jpegDecoder, decoder);  // one tables decoder, reused
    EXPECT_LE(WorstDistance(*s1, a), kTolerance);
    EXPECT_LE(WorstDistance(*s2, b), kTolerance);
    EXPECT_EQ(s2->width, 8);
    EXPECT_EQ(s2->height, 24);
}

TEST(JpegBitmap, WithoutTablesThereAreNoPixelsAndNoRetry) {
    auto p = PlayBitmaps({{TagBitsJpeg, BitsJpegBody(1, Gradient(8, 8), 75)}});
    Character* c = BitmapCharacter(*p, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(DecodeBitmap(*c), nullptr);
    // An unchanged allocation count shows that the second call gives up at once instead of trying
    // the decode again.
    const uint64_t before = MemAllocCount();
    EXPECT_EQ(DecodeBitmap(*c), nullptr);
    EXPECT_EQ(MemAllocCount(), before);
    EXPECT_EQ(p->jpegDecoder, nullptr);
}

TEST(JpegBitmap, WrappedStreamsDecodeLikeThePlainImage) {
    const RgbaImage image = Gradient(21, 10);
    const std::vector<uint8_t> plain = JpegStream(image, 80);
    // An end marker and a start marker ahead of the stream's own start marker. A reader that
    // stopped at the first end marker would find no image.
    const std::vector<uint8_t> prefix = {0xFF, 0xD9, 0xFF, 0xD8};
    const std::vector<uint8_t> tables = JpegTablesStream(80);
    const std::vector<uint8_t> abbreviated = AbbreviatedJpegStream(image, 80);
    // Full alpha limits nothing, so the tags with alpha must give the same pixels as the opaque
    // reference.
    const std::vector<uint8_t> alpha(21 * 10, 0xFF);
    auto p = PlayBitmaps({
        {TagBitsJpeg2, BitsJpeg2Body(1, plain)},
        {TagBitsJpeg2, BitsJpeg2Body(2, Concat(prefix, plain))},
        {TagBitsJpeg2, BitsJpeg2Body(3, Concat(tables, plain))},
        {TagBitsJpeg2, BitsJpeg2Body(4, Concat(tables, abbreviated))},
        {TagBitsJpeg3, BitsJpeg3Body(5, Concat(prefix, plain), alpha)},
        {TagBitsJpeg3, BitsJpeg3Body(6, Concat(tables, abbreviated), alpha)},
    });
    // The others are compared with this decode, not with the source image. All hold the same image
    // at the same quality, so their pixels must match exactly and no tolerance is needed.
    BitmapPixels* reference = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(reference, nullptr);
    const std::vector<uint32_t> expected = AllPixels(*reference);
    for (uint16_t id = 2; id <= 6; id++) {
        BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, id));
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(AllPixels(*s), expected) << id;
    }
}

TEST(JpegBitmap, PrefixedAbbreviatedImageWithSharedTables) {
    const RgbaImage image = Gradient(12, 12);
    // The first two bytes are the character id, 1, low byte first. The tables body below gets the
    // same four-byte prefix, so both streams must be read past it.
    std::vector<uint8_t> body = {1, 0, 0xFF, 0xD9, 0xFF, 0xD8};
    body = Concat(body, AbbreviatedJpegStream(image, 70));
    auto p = PlayBitmaps({{TagJpegTables, Concat({0xFF, 0xD9, 0xFF, 0xD8}, JpegTablesBody(70))},
                          {TagBitsJpeg, body}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_LE(WorstDistance(*s, image), kTolerance);
}

TEST(JpegBitmap, AlphaLimitsTheColourChannels) {
    // Alpha 128 over white gives 0x80808080; over a dark colour the channels
    // below the alpha stay.
    const RgbaImage white = RgbaImage::Filled(5, 3, 0xFFFFFFFF);
    // Four white pixels with alpha 128, 0, 255 and 64. Each channel becomes the smaller of itself
    // and the alpha, which gives the four values expected below.
    RgbaImage mixed = RgbaImage::Filled(4, 1, 0xFFFFFFFF);
    mixed.rgba[3] = 128;
    mixed.rgba[7] = 0;
    mixed.rgba[11] = 255;
    mixed.rgba[15] = 64;
    const std::vector<uint8_t> dark = JpegStream(RgbaImage::Filled(4, 4, 0xFF101010), 95);
    auto p = PlayBitmaps(
        {{TagBitsJpeg3, BitsJpeg3Body(1, JpegStream(white, 95), std::vector<uint8_t>(15, 128))},
         {TagBitsJpeg3, BitsJpeg3Body(2, mixed, 95)},
         // Alpha for only 5 of the 16 pixels: the rest stay opaque.
         {TagBitsJpeg3, BitsJpeg3Body(3, dark, std::vector<uint8_t>(5, 0x40))}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hasAlpha);
    for (uint32_t v : AllPixels(*s))
        EXPECT_EQ(v, 0x80808080u);
    BitmapPixels* m = DecodeBitmap(*BitmapCharacter(*p, 2));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(AllPixels(*m), (std::vector<uint32_t>{0x80808080, 0, 0xFFFFFFFF, 0x40404040}));
    BitmapPixels* d = DecodeBitmap(*BitmapCharacter(*p, 3));
    ASSERT_NE(d, nullptr);
    // The dark pixels tell limiting from multiplying: 0x10 under alpha 0x40 stays 0x10, while
    // scaling would bring it down to about 4, outside the tolerance of 3. The mask drops the
    // alpha, which is checked by itself.
    const std::vector<uint32_t> px = AllPixels(*d);
    for (size_t i = 0; i < px.size(); i++) {
        EXPECT_EQ(px[i] >> 24, i < 5 ? 0x40u : 0xFFu) << i;
        EXPECT_LE(ChannelDistance(px[i] & 0xFFFFFF, 0x101010), 3) << i;
    }
}

TEST(JpegBitmap, DecodedOnce) {
    auto p = PlayBitmaps({{TagBitsJpeg2, BitsJpeg2Body(1, Gradient(8, 8), 75)},
                          {TagBitsLossless, BitsLosslessBody(2, Gradient(8, 8), 5, false)}});
    // One JPEG and one lossless bitmap. The second call must return the same store without a
    // single allocation, so a hidden second decode would be noticed.
    for (uint16_t id : {1, 2}) {
        Character* c = BitmapCharacter(*p, id);
        BitmapPixels* first = DecodeBitmap(*c);
        ASSERT_NE(first, nullptr);
        const uint64_t before = MemAllocCount();
        EXPECT_EQ(DecodeBitmap(*c), first);
        EXPECT_EQ(MemAllocCount(), before);
    }
}

TEST(JpegBitmap, ErrorAfterTheImageKeepsTheRows) {
    // A second scan header where a single-scan image must end is a fatal
    // libjpeg error raised after every row was read.
    const RgbaImage image = Gradient(16, 8);
    std::vector<uint8_t> jpeg = JpegStream(image, 90);
    jpeg.resize(jpeg.size() - 2);  // drop the end marker
    // The scan header's length of 2 covers only the length field itself, so the header names no
    // components.
    jpeg = Concat(jpeg, {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9});
    auto p = PlayBitmaps({{TagBitsJpeg2, BitsJpeg2Body(1, jpeg)}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_LE(WorstDistance(*s, image), kTolerance);
}

TEST(JpegBitmap, HugeOrBrokenHeadersHaveNoPixels) {
    std::vector<uint8_t> huge = JpegStream(Gradient(8, 8), 75);
    // Make the frame header claim 60000 x 60000 pixels.
    for (size_t i = 0; i + 8 < huge.size(); i++)
        if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
            // After the two marker bytes come a two-byte length and one byte of precision, then
            // the height at i + 5 and the width at i + 7, high byte first. 60000 is 0xEA60, and at
            // 4 bytes a pixel the image would need 14.4 billion bytes, more than 32 bits can
            // count.
            huge[i + 5] = huge[i + 7] = 60000 >> 8;
            huge[i + 6] = huge[i + 8] = 60000 & 0xFF;
            break;
        }
    // The others are bytes with no JPEG marker, tables without an image, a size field cut after
    // two of its four bytes, and a tag with nothing after its id. Each must still define a
    // character, only one without pixels.
    auto p = PlayBitmaps({{TagBitsJpeg2, BitsJpeg2Body(1, huge)},
                          {TagBitsJpeg2, BitsJpeg2Body(2, {1, 2, 3, 4, 5})},
                          {TagBitsJpeg2, BitsJpeg2Body(3, JpegTablesStream(50))},
                          {TagBitsJpeg3, {4, 0, 1, 0}},
                          {TagBitsJpeg2, {5, 0}}});
    for (uint16_t id = 1; id <= 5; id++) {
        Character* c = BitmapCharacter(*p, id);
        ASSERT_NE(c, nullptr) << id;
        EXPECT_EQ(DecodeBitmap(*c), nullptr) << id;
    }
}

TEST(JpegBitmap, Jpeg3SizeBeyondTheTagIsCut) {
    const RgbaImage image = Gradient(8, 8);
    std::vector<uint8_t> body = BitsJpeg3Body(1, JpegStream(image, 90), {});
    // Bytes 2 to 5 hold the length of the JPEG data. Cut to what the tag has, it still covers the
    // whole stream and leaves no alpha bytes, so the pixels stay opaque while hasAlpha is set.
    body[2] = body[3] = body[4] = body[5] = 0xFF;  // S far past the tag end
    auto p = PlayBitmaps({{TagBitsJpeg3, body}});
    BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->hasAlpha);
    EXPECT_LE(WorstDistance(*s, image), kTolerance);
}

TEST(JpegBitmap, TruncatedStreamsNeverCrash) {
    const RgbaImage image = Gradient(24, 17);
    struct Kind {
        uint32_t code;
        std::vector<uint8_t> body;
    };
    const std::vector<Kind> kinds = {
        {TagBitsJpeg2, BitsJpeg2Body(1, image, 60)},
        {TagBitsJpeg3, BitsJpeg3Body(1, image, 60)},
        {TagBitsJpeg, BitsJpegBody(1, image, 60)},
    };
    for (const Kind& k : kinds) {
        // Starts at 2 because the id must be whole for the character to exist, and the lookup's
        // result is used unchecked. Every length up to 40 is tried, where the headers begin, then
        // every seventh.
        for (size_t n = 2; n <= k.body.size(); n += n < 40 ? 1 : 7) {
            SCOPED_TRACE(::testing::Message() << "tag " << k.code << " length " << n);
            std::vector<BitmapTag> tags;
            if (k.code == TagBitsJpeg) tags.push_back({TagJpegTables, JpegTablesBody(60)});
            tags.push_back({k.code, {k.body.begin(), k.body.begin() + n}});
            auto p = PlayBitmaps(tags);
            BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
            // A cut stream may give no pixels. If it gives a store, that store must have the full
            // size, however few rows arrived.
            if (!s) continue;
            EXPECT_EQ(s->width, 24);
            EXPECT_EQ(s->height, 17);
            EXPECT_EQ(s->stride, 96);
            EXPECT_EQ(s->busy, 0);
        }
        // And broken tables: every cut of the shared tables.
        if (k.code != TagBitsJpeg) continue;
        const std::vector<uint8_t> tables = JpegTablesBody(60);
        // Here the image is whole and only the tables are cut, in steps of five bytes from an
        // empty tag upwards. Wrong colours are accepted, but a store must still have the image's
        // width.
        for (size_t n = 0; n <= tables.size(); n += 5) {
            auto p = PlayBitmaps(
                {{TagJpegTables, {tables.begin(), tables.begin() + n}}, {k.code, k.body}});
            BitmapPixels* s = DecodeBitmap(*BitmapCharacter(*p, 1));
            if (s) {
                EXPECT_EQ(s->width, 24);
            }
        }
    }
}

}  // namespace
}  // namespace vorla
