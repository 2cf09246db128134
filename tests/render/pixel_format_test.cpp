/*
 * Checks how pixels get into and out of the eight frame buffer formats: solid patterns and spans,
 * row writers, background readers, and the two ways of mapping colours to a palette. Each test
 * sets up a Frame, which attaches a target to its own memory, draws or writes through the target's
 * procedures, and compares raw pixel values with figures worked out by hand. Drawing acts on the
 * row chosen by SelectRow, so a row is selected before each write. A palette must outlive the
 * frames that use it, which is why tables are declared before frames. Error diffusion also keeps
 * state in the target between writes, and EndTargetRender frees it.
 */
#include "render/pixel_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/memory.h"
#include "render/color_table.h"

namespace vorla {
namespace {

// The colour a cube cell stands for; a palette of these levels has every
// entry exactly at its own cell.
uint32_t Level(uint32_t i) {
    // The cell of a channel is its value >> 4, so 16 * i falls at the start of cell i. The last
    // level is 255 instead of 240 to make full white part of the palette.
    return i == 15 ? 255 : 16 * i;
}
uint32_t Grey(uint32_t v) {
    return v << 16 | v << 8 | v;
}

// A frame buffer over a vector, and a target attached to it.
struct Frame {
    std::vector<uint8_t> bits;
    FrameBuffer fb{};
    RenderTarget target;

    // fill is a byte, not a pixel: 0xEE in a 16-bit format starts every pixel at 0xEEEE. The table
    // may be null and stays owned by the caller.
    Frame(uint8_t format, int32_t width, int32_t height, ColorTable* table = nullptr,
          uint8_t fill = 0, bool bottomUp = false, uint8_t mapping = 1) {
        fb.format = static_cast<PixelFormat>(format);
        fb.bitsPerPixel = kBitsPerPixel[format];
        fb.width = width;
        fb.height = height;
        fb.stride = FrameStride(width, fb.bitsPerPixel);
        fb.bottomUp = bottomUp;
        fb.colorTable = table;
        bits.assign(static_cast<size_t>(fb.stride) * height, fill);
        fb.bits = bits.data();
        // Set before attaching, because AttachTarget is where the mapping procedure gets chosen.
        target.mappingMethod = mapping;
        AttachTarget(target, &fb);
        SelectRow(target, 0);
    }
    // The frame buffer points into this object's vector and the target is attached to this
    // object's frame buffer, so a copy would refer to the original.
    Frame(const Frame&) = delete;
    // Frees the error rows that diffusion may have left in the target. Some tests have already
    // ended the render by then, so a second call has to be harmless.
    ~Frame() { EndTargetRender(target); }

    // The raw pixel value at (x, row): a palette index, a 16-bit value,
    // blue | green << 8 | red << 16 (24-bit) or the 32-bit value.
    uint32_t Pixel(int32_t x, int32_t row) const {
        const uint8_t* p = FrameRow(fb, row);
        const int32_t b = fb.bitsPerPixel;
        if (b < 8) {
            const int32_t bit = x * b;
            // Packed pixels start at the high end of a byte. With 2 bits per pixel, pixel 5 starts
            // at bit 10, which is byte 1, and is brought down by 8 - 2 - 2 = 4.
            return p[bit >> 3] >> (8 - b - (bit & 7)) & ((1 << b) - 1);
        }
        uint32_t v = 0;
        // Bytes are stored lowest first, so the loop runs from the last one down to build the
        // value.
        for (int32_t i = b / 8 - 1; i >= 0; --i)
            v = v << 8 | p[x * (b / 8) + i];
        return v;
    }
    // Takes the same raw values that Pixel returns, without going through the code under test.
    void SetPixel(int32_t x, int32_t row, uint32_t v) {
        uint8_t* p = FrameRow(fb, row);
        const int32_t b = fb.bitsPerPixel;
        if (b < 8) {
            const int32_t bit = x * b;
            const int32_t shift = 8 - b - (bit & 7);
            const uint32_t mask = ((1u << b) - 1) << shift;
            // Both halves are masked, so a value that is too large cannot spill into neighbouring
            // pixels of the byte.
            p[bit >> 3] = static_cast<uint8_t>((p[bit >> 3] & ~mask) | (v << shift & mask));
            return;
        }
        for (int32_t i = 0; i < b / 8; ++i)
            p[x * (b / 8) + i] = static_cast<uint8_t>(v >> 8 * i);
    }
    // Writes px starting at x0, so the end of the run follows from the vector's length. Selecting
    // the row again between two writes to it does not reset diffusion errors.
    void Write(int32_t row, int32_t x0, const std::vector<WorkPixel>& px) {
        SelectRow(target, row);
        target.rowWriter(target, x0, x0 + static_cast<int32_t>(px.size()), px.data());
    }
    std::vector<WorkPixel> Read(int32_t row, int32_t x0, int32_t x1) {
        SelectRow(target, row);
        std::vector<WorkPixel> out(x1 - x0);
        // Takes the reader from the format, not from the target: unless compositing over the frame
        // buffer was asked for, the attached target holds the reader that just reports white.
        FormatProcs(fb.format).backgroundReader(target, x0, x1, out.data());
        return out;
    }
};

// A shared table released at the end of the test.
struct Table {
    ColorTable* t;
    explicit Table(std::vector<uint32_t> entries)
        : t(ShareColorTable(entries.data(), static_cast<uint32_t>(entries.size()))) {}
    // One object stands for one reference. A copy would release the table twice.
    Table(const Table&) = delete;
    ~Table() { ReleaseColorTable(t); }
};

// Sixteen greys whose index equals their cell, so a test can predict an index as channel >> 4.
Table GreyLevels() {
    std::vector<uint32_t> e;
    for (uint32_t i = 0; i < 16; ++i)
        e.push_back(Grey(Level(i)));
    // Works without a copy constructor only because the result is built directly in the caller's
    // variable.
    return Table(e);
}

// Takes red, green, blue but stores blue first. Channels are kept as given, without
// premultiplying, and the paint cannot be drawn until MakeSolidPattern has given it a pattern and
// a span procedure.
Paint SolidPaint(uint16_t r, uint16_t g, uint16_t b, uint16_t a = 255) {
    Paint p{};
    p.kind = PaintSolid;
    p.color = {b, g, r, a};
    p.transparent = a < 255;
    return p;
}

void DrawSolid(Frame& f, Paint& paint, int32_t row, int32_t x0, int32_t x1) {
    SelectRow(f.target, row);
    paint.directSpan(f.target, paint, x0, x1);
}

// ---- Solid colours ------------------------------------------------------------

TEST(SolidPattern, DirectFormatsGiveOnePixelValue) {
    struct Case {
        uint16_t r, g, b, a;
        uint32_t expected[4];  // formats 4, 5, 6, 7
    };
    const Case cases[] = {
        {255, 128, 7, 255, {0x7E00, 0xFC00, 0xFF8007, 0xFFFF8007}},
        {0, 0, 0, 255, {0, 0, 0, 0xFF000000}},
        {255, 255, 255, 255, {0x7FFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF}},
        {16, 8, 200, 128, {0x0839, 0x1059, 0x1008C8, 0x801008C8}},
    };
    for (const Case& c : cases) {
        // Solid colours are cut to the channel width without dithering. For 16, 8, 200 in format 5
        // that is 2 << 11 | 2 << 5 | 25 = 0x1059, and in format 4, with one bit less of green, 2
        // << 10 | 1 << 5 | 25 = 0x0839.
        for (uint8_t format = 4; format < 8; ++format) {
            Frame f(format, 9, 6, nullptr, 0xEE);
            Paint paint = SolidPaint(c.r, c.g, c.b, c.a);
            MakeSolidPattern(f.target, paint);
            // Six rows are more than the pattern's four, so the pattern has to wrap around.
            for (int32_t row = 0; row < 6; ++row)
                DrawSolid(f, paint, row, 1, 8);
            // Pixels 0 and 8 lie just outside the span and must still hold the fill byte, repeated
            // to the format's pixel size.
            const uint32_t untouched = format < 6 ? 0xEEEE : format == 6 ? 0xEEEEEE : 0xEEEEEEEE;
            for (int32_t row = 0; row < 6; ++row) {
                EXPECT_EQ(f.Pixel(0, row), untouched);
                EXPECT_EQ(f.Pixel(8, row), untouched);
                for (int32_t x = 1; x < 8; ++x) {
                    ASSERT_EQ(f.Pixel(x, row), c.expected[format - 4])
                        << "format " << int{format} << " colour " << c.r << "," << c.g << ","
                        << c.b;
                }
            }
        }
    }
}

// Spans of every length and alignment in the packed formats: pixels inside
// take the paint's index, every other pixel of the row (and the rows around)
// keeps its own.
TEST(SolidSpan, PaletteFormatsMaskPartialWords) {
    Table bw({0x000000, 0xFFFFFF});
    Table four({0x000000, 0x808080, 0x404040, 0xFFFFFF});
    Table greys = GreyLevels();
    struct Format {
        uint8_t format;
        ColorTable* table;
        // Each grey used for painting is exactly a palette entry, so the pattern consists of a
        // single index instead of a mixture, and one value can be expected across the span.
        uint32_t paintGrey;
        uint32_t paintIndex;
        uint32_t background;
    };
    const Format formats[] = {
        {0, bw.t, 255, 1, 0},
        {1, four.t, 128, 1, 2},
        {2, greys.t, 176, 11, 5},
        {3, greys.t, 176, 11, 5},
    };
    // Covers a whole row, spans inside one byte, byte-aligned ends, the row's last pixel, and an
    // empty span. At one bit per pixel, 31 to 33 puts one pixel on each side of a 32-bit boundary.
    const int32_t spans[][2] = {{0, 70},  {3, 5},  {5, 29}, {1, 40}, {31, 33},
                                {69, 70}, {8, 16}, {0, 1},  {4, 4}};
    for (const Format& fm : formats) {
        for (const auto& span : spans) {
            Frame f(fm.format, 70, 3, fm.table);
            // The background is set pixel by pixel because an index such as 2 or 5 must sit in
            // each packed position. A wrong mask then shows up as a changed neighbour.
            for (int32_t row = 0; row < 3; ++row) {
                for (int32_t x = 0; x < 70; ++x)
                    f.SetPixel(x, row, fm.background);
            }
            Paint paint = SolidPaint(fm.paintGrey, fm.paintGrey, fm.paintGrey);
            MakeSolidPattern(f.target, paint);
            DrawSolid(f, paint, 1, span[0], span[1]);
            for (int32_t row = 0; row < 3; ++row) {
                for (int32_t x = 0; x < 70; ++x) {
                    const bool inside = row == 1 && x >= span[0] && x < span[1];
                    ASSERT_EQ(f.Pixel(x, row), inside ? fm.paintIndex : fm.background)
                        << "format " << int{fm.format} << " span " << span[0] << ".." << span[1]
                        << " at " << x << "," << row;
                }
            }
        }
    }
}

TEST(SolidPattern, OneBitGreyLevels) {
    Table bw({0x000000, 0xFFFFFF});
    struct Case {
        uint16_t grey;
        // Bit 15 is the tile's top left pixel, with four bits to a row. The number picked by the
        // formula is also the count of white pixels: grey 128 gives 387 / 48 = 8, and 0x5A5A has
        // eight clear bits.
        uint16_t mask;  // bit set: black
    };
    // (3 * grey + 3) / 48 picks the mask.
    const Case cases[] = {{0, 0xFFFF}, {128, 0x5A5A}, {60, 0x5FDF}, {255, 0x0000}, {15, 0x7FFF}};
    for (const Case& c : cases) {
        // Sixteen by eight pixels repeat the 4 x 4 tile across and down, so its phase is checked
        // as well as its content.
        Frame f(0, 16, 8, bw.t, 0x00);
        Paint paint = SolidPaint(c.grey, c.grey, c.grey);
        MakeSolidPattern(f.target, paint);
        for (int32_t row = 0; row < 8; ++row)
            DrawSolid(f, paint, row, 0, 16);
        for (int32_t row = 0; row < 8; ++row) {
            for (int32_t x = 0; x < 16; ++x) {
                // Row 1, pixel 2 looks at bit 15 - 4 - 2 = 9, which is set in 0x5A5A, so that
                // pixel is black.
                const bool black = c.mask >> (15 - 4 * (row % 4) - x % 4) & 1;
                ASSERT_EQ(f.Pixel(x, row), black ? 0u : 1u) << c.grey << " at " << x << "," << row;
            }
        }
    }
    // Mid grey: a checkerboard-like tile, rows 1010 / 0101 (1 = white).
    Frame f(0, 8, 1, bw.t);
    Paint grey = SolidPaint(128, 128, 128);
    MakeSolidPattern(f.target, grey);
    // A byte holds two repeats of a tile row: white, black, white, black is 1010, and twice that
    // is 0xAA.
    const uint8_t rows[4] = {0xAA, 0x55, 0xAA, 0x55};
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(grey.pattern[r][i], rows[r]);
    }
}

// Grey 128 lies between entries 96 and 192: main 96 (distance 96), the
// reflected colour 160 finds 192 (distance 192), k = 16 * 96 / 288 = 5, so
// mask 0x5B5F: 11 pixels of 96 and 5 of 192, averaging 126.
TEST(SolidPattern, EightBitGreyIsAMixtureOfBothNeighbours) {
    Table t({0x000000, 0xFFFFFF, 0x606060, 0xC0C0C0});
    Frame f(3, 8, 8, t.t);
    Paint paint = SolidPaint(128, 128, 128);
    MakeSolidPattern(f.target, paint);
    for (int32_t row = 0; row < 8; ++row)
        DrawSolid(f, paint, row, 0, 8);
    // The 64 pixels hold four tiles, so 44 of them are entry 2 and 20 are entry 3: (44 * 96 + 20 *
    // 192) / 64 = 126 exactly.
    uint32_t sum = 0;
    for (int32_t row = 0; row < 8; ++row) {
        for (int32_t x = 0; x < 8; ++x) {
            // Set bits stand for the nearer entry, index 2, and clear bits for the second one,
            // index 3.
            const bool main = 0x5B5F >> (15 - 4 * (row % 4) - x % 4) & 1;
            ASSERT_EQ(f.Pixel(x, row), main ? 2u : 3u) << x << "," << row;
            sum += (f.Pixel(x, row) == 2 ? 96 : 192);
        }
    }
    EXPECT_EQ(sum / 64, 126u);

    // A colour within 8 of an entry is not mixed.
    Paint near = SolidPaint(98, 97, 96);
    // The channel distances to entry 2 are 2, 1 and 0, together 3. At 8 bits a pattern byte is one
    // pixel, so sixteen equal bytes mean there is no mixing.
    MakeSolidPattern(f.target, near);
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(near.pattern[r][i], 2);
    }
}

TEST(SolidPattern, PaletteFormatWithoutTableDrawsEntryZero) {
    Frame f(3, 8, 1, nullptr, 0x77);
    Paint paint = SolidPaint(200, 10, 30);
    MakeSolidPattern(f.target, paint);
    DrawSolid(f, paint, 0, 2, 6);
    // The fill value next to the span shows that zeros are really written rather than the call
    // doing nothing.
    EXPECT_EQ(f.Pixel(1, 0), 0x77u);
    for (int32_t x = 2; x < 6; ++x)
        EXPECT_EQ(f.Pixel(x, 0), 0u);
    // Pixel 0 still holds 0x77, yet without a table there is no colour to look up, so the reader
    // answers zero with alpha 0.
    EXPECT_EQ(f.Read(0, 0, 1)[0], MakeWorkPixel(0, 0, 0, 0));
}

TEST(SolidSpan, TwentyFourBitCyclesThroughThePatternRow) {
    Frame f(6, 11, 4, nullptr, 0x11);
    // Three different channel values, so that a pattern started at the wrong byte would come out
    // as another colour.
    Paint paint = SolidPaint(1, 2, 3);
    MakeSolidPattern(f.target, paint);
    // Pixel 3 starts at byte 9 and the span is 21 bytes long, so neither its start nor its length
    // is a multiple of four.
    DrawSolid(f, paint, 2, 3, 10);
    for (int32_t x = 0; x < 11; ++x) {
        EXPECT_EQ(f.Pixel(x, 2), x >= 3 && x < 10 ? 0x010203u : 0x111111u) << x;
        EXPECT_EQ(f.Pixel(x, 1), 0x111111u);
    }
}

// ---- Row writers and background readers --------------------------------------------

TEST(RowWriter, FiveSixFiveSaturatesAtEveryDitherValue) {
    // Adding dither to 255 can pass the channel's limit: 255 + 7 = 262, and 262 >> 3 = 32 no
    // longer fits five bits. The writer has to hold the sum at the maximum, or white would wrap or
    // run into the next channel.
    for (uint8_t format : {uint8_t{4}, uint8_t{5}}) {
        Frame f(format, 8, 4);
        const std::vector<WorkPixel> white(8, MakeWorkPixel(255, 255, 255, 255));
        for (int32_t row = 0; row < 4; ++row)
            f.Write(row, 0, white);
        for (int32_t row = 0; row < 4; ++row) {
            for (int32_t x = 0; x < 8; ++x) {
                ASSERT_EQ(f.Pixel(x, row), format == 5 ? 0xFFFFu : 0x7FFFu) << x << "," << row;
            }
        }
    }
}

// Row 0 of the 4 x 4 matrix adds 7, 0, 5, 1; 5-6-5 green adds half of it.
TEST(RowWriter, SixteenBitFormatsAddTheFourByFourDither) {
    // Red is 200, a multiple of 8, so adding at most 7 never lifts it out of step 25. Green and
    // blue are chosen to change with the dither.
    const std::vector<WorkPixel> px(4, MakeWorkPixel(100, 50, 200, 255));
    Frame f5(5, 4, 1);
    f5.Write(0, 0, px);
    const uint32_t g5[4] = {13, 12, 13, 12};  // (50 + 3, 0, 2, 0) >> 2
    const uint32_t b[4] = {13, 12, 13, 12};   // (100 + 7, 0, 5, 1) >> 3
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(f5.Pixel(x, 0), 25u << 11 | g5[x] << 5 | b[x]);
    Frame f4(4, 4, 1);
    f4.Write(0, 0, px);
    const uint32_t g4[4] = {7, 6, 6, 6};  // (50 + 7, 0, 5, 1) >> 3
    for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(f4.Pixel(x, 0), 25u << 10 | g4[x] << 5 | b[x]);
}

TEST(BackgroundReader, SixteenBitChannelsExpand) {
    struct Case {
        uint8_t format;
        uint32_t pixel;
        WorkPixel expected;
    };
    // Zero stays 0, and other values get their low bits filled with ones, so the maximum reaches
    // 255. Five-bit 1 becomes 8 + 7 = 15, and six-bit green 2 becomes 8 + 3 = 11.
    const Case cases[] = {
        {5, 0x0000, MakeWorkPixel(0, 0, 0, 255)},
        {5, 0x0020, MakeWorkPixel(0, 7, 0, 255)},  // green 1
        {5, 0x0040, MakeWorkPixel(0, 11, 0, 255)},
        {5, 0x07E0, MakeWorkPixel(0, 255, 0, 255)},
        {5, 0xF800, MakeWorkPixel(0, 0, 255, 255)},
        {5, 0x0001, MakeWorkPixel(15, 0, 0, 255)},
        {5, 0x001F, MakeWorkPixel(255, 0, 0, 255)},
        {4, 0x7FFF, MakeWorkPixel(255, 255, 255, 255)},
        {4, 0x0421, MakeWorkPixel(15, 15, 15, 255)},
        {4, 0x0020, MakeWorkPixel(0, 15, 0, 255)},
        {4, 0x8000, MakeWorkPixel(0, 0, 0, 255)},  // the spare bit is ignored
    };
    for (const Case& c : cases) {
        // The pixel is placed between two others, so the reader has to start at an offset instead
        // of the row's first byte.
        Frame f(c.format, 3, 1);
        f.SetPixel(1, 0, c.pixel);
        EXPECT_EQ(f.Read(0, 1, 2)[0], c.expected) << std::hex << c.pixel;
    }
}

TEST(RowWriter, DirectFormatsRoundTrip) {
    const std::vector<WorkPixel> px = {MakeWorkPixel(1, 2, 3, 4), MakeWorkPixel(255, 0, 128, 255),
                                       MakeWorkPixel(0, 0, 0, 0), MakeWorkPixel(9, 99, 199, 77)};
    Frame f7(7, 6, 2, nullptr, 0xAB);
    f7.Write(1, 1, px);
    // The 32-bit format stores the four channels as they are, with neither dithering nor
    // premultiplying, so reading gives back exactly what was written, alpha included.
    EXPECT_EQ(f7.Read(1, 1, 5), px);
    EXPECT_EQ(f7.Pixel(0, 1), 0xABABABABu);
    EXPECT_EQ(f7.Pixel(5, 1), 0xABABABABu);
    EXPECT_EQ(f7.Pixel(2, 1), 0xFF8000FFu);

    Frame f6(6, 6, 2, nullptr, 0xAB);
    f6.Write(1, 1, px);
    // The 24-bit format has no room for alpha. Colour lanes occupy the low 48 bits of a work pixel
    // and come back unchanged, while the alpha lane above them reads as 255.
    const std::vector<WorkPixel> back = f6.Read(1, 1, 5);
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(back[i], (px[i] & 0xFFFFFFFFFFFFull) | 0xFFull << 48);
    EXPECT_EQ(f6.Pixel(0, 1), 0xABABABu);
    EXPECT_EQ(f6.Pixel(5, 1), 0xABABABu);
}

// Entries with channels 0 and 255 survive the ordered dither, so writing
// them and reading back gives the entries (alpha 0, as the table stores
// them); pixels outside the run keep their bits.
TEST(RowWriter, PaletteFormatsRoundTripAndKeepOtherPixels) {
    Table bw({0x000000, 0xFFFFFF});
    Table four({0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF});
    for (uint8_t format = 0; format < 4; ++format) {
        ColorTable* t = format == 0 ? bw.t : four.t;
        const uint32_t n = t->count;
        const uint8_t fill = 0xFF;  // every pixel starts at its format's top index
        const uint32_t top = (1u << kBitsPerPixel[format]) - 1;
        Frame f(format, 21, 2, t, fill);
        std::vector<WorkPixel> px;
        for (int32_t i = 0; i < 17; ++i) {
            // Steps through the table in an order that uses each entry: with four entries the
            // indices run 1, 0, 3, 2 and repeat, with two they alternate 1, 0. Neighbouring pixels
            // therefore always differ.
            const uint32_t e = t->entries[(i * 7 + 1) % n];
            px.push_back(MakeWorkPixel(e & 0xFF, e >> 8 & 0xFF, e >> 16, 255));
        }
        f.Write(1, 3, px);
        for (int32_t x = 0; x < 21; ++x) {
            // The run of 17 pixels starts at pixel 3, inside a byte in the packed formats, so
            // bytes at its ends are shared with pixels that must not change.
            if (x < 3 || x >= 20) {
                EXPECT_EQ(f.Pixel(x, 1), top) << int{format} << " at " << x;
            } else {
                EXPECT_EQ(f.Pixel(x, 1), static_cast<uint32_t>(((x - 3) * 7 + 1) % n));
            }
        }
        const std::vector<WorkPixel> back = f.Read(1, 3, 20);
        for (size_t i = 0; i < px.size(); ++i) {
            // The table entries carry no alpha, so the expected value is the written pixel with
            // its alpha lane cleared.
            ASSERT_EQ(back[i], px[i] & ~(0xFFull << 48)) << int{format} << " at " << i;
        }
    }
}

TEST(BackgroundReader, WhiteHasAlphaZero) {
    // The target is deliberately never attached: this reader has to give its answer without a
    // frame buffer.
    RenderTarget target;
    WorkPixel row[3] = {};
    ReadWhiteBackground(target, 5, 8, row);
    for (WorkPixel p : row)
        EXPECT_EQ(p, MakeWorkPixel(255, 255, 255, 0));
}

// ---- 8-bit mapping -------------------------------------------------------------

// Grey 100 plus the matrix value, >> 4: row 0 adds 0, 8, 0, 8, 1, 9, 15, 7
// (cell 7 only at x = 6), row 1 adds 10, 6, 2, 14, 11, 7, 3, 13.
TEST(Mapping, OrderedDitherUsesTheEightByEightMatrix) {
    Table greys = GreyLevels();
    Frame f(3, 10, 2, greys.t);
    EXPECT_EQ(f.target.mapping, MappingFor(1));
    const std::vector<WorkPixel> px(10, MakeWorkPixel(100, 100, 100, 255));
    f.Write(0, 0, px);
    f.Write(1, 0, px);
    // Cell 7 starts at 112, so grey 100 reaches it only with a matrix value of 12 or more. Row 0
    // has just the 15 at pixel 6. Pixels 8 and 9 repeat columns 0 and 1.
    const uint32_t row0[10] = {6, 6, 6, 6, 6, 6, 7, 6, 6, 6};
    const uint32_t row1[10] = {6, 6, 6, 7, 6, 6, 6, 7, 6, 6};
    for (int32_t x = 0; x < 10; ++x) {
        EXPECT_EQ(f.Pixel(x, 0), row0[x]) << x;
        EXPECT_EQ(f.Pixel(x, 1), row1[x]) << x;
    }
    // 255 plus any matrix value stays in the last cell.
    f.Write(0, 0, std::vector<WorkPixel>(10, MakeWorkPixel(255, 255, 255, 255)));
    // 255 + 15 = 270 would give cell 16, one past the last, unless the sum is limited.
    for (int32_t x = 0; x < 10; ++x)
        EXPECT_EQ(f.Pixel(x, 0), 15u);
}

// Grey 128 on black and white, by hand. Row 0 (noise 7 0 0 7): 128 -> white,
// error -127 (right -64, below -32 and -32); 64 -> black, +64; 160 -> white,
// -95; 80 -> black, +80. Row 1 receives -16, -8, -4, 20 and (noise 0 7 0 7)
// gives 112 black, 176 white, 84 black, 190 white.
TEST(Mapping, ErrorDiffusionCarriesErrorsRightAndDown) {
    Table bw({0x000000, 0xFFFFFF});
    // Counted after the palette exists, so a difference later on can only come from what the
    // frames allocate.
    const int64_t live = MemLiveBlocks();
    for (uint8_t format : {uint8_t{3}, uint8_t{0}}) {
        Frame f(format, 4, 2, bw.t, 0, false, 2);
        EXPECT_EQ(f.target.mapping, MappingFor(2));
        const std::vector<WorkPixel> grey(4, MakeWorkPixel(128, 128, 128, 255));
        f.Write(0, 0, grey);
        // The error rows are not allocated until something is written in this mapping. There are
        // two: one for the row being drawn and one for the row below.
        EXPECT_NE(f.target.errorRows[0], nullptr);
        SelectRow(f.target, 1);
        SelectRow(f.target, 1);  // selecting the same row again keeps the errors
        f.Write(1, 0, grey);
        // The rows are opposite because of the carried error: a pixel that came out white passes a
        // negative error down and makes the pixel beneath it darker. Without the carry both rows
        // would start white.
        const uint32_t expected[2][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}};
        for (int32_t row = 0; row < 2; ++row) {
            for (int32_t x = 0; x < 4; ++x) {
                EXPECT_EQ(f.Pixel(x, row), expected[row][x])
                    << int{format} << " " << x << "," << row;
            }
        }
        // Ended explicitly, while the frame is still alive, so that the freed rows can be
        // observed.
        EndTargetRender(f.target);
        EXPECT_EQ(f.target.errorRows[0], nullptr);
        EXPECT_EQ(f.target.errorRows[1], nullptr);
        EXPECT_EQ(MemLiveBlocks(), live);
    }
}

// Yellow lies off the grey line of black and white: its blue error can never
// be paid back. The carried error stays bounded all the same (the colour is
// held to 0..255 before its error is taken), yellow comes out mostly white,
// and the grey band to its right keeps its own level.
TEST(Mapping, ErrorDiffusionStaysBoundedForColoursOffThePalette) {
    Table bw({0x000000, 0xFFFFFF});
    Frame f(0, 96, 48, bw.t, 0, false, 2);
    std::vector<WorkPixel> px(96, MakeWorkPixel(128, 128, 128, 255));
    for (int32_t x = 0; x < 64; ++x)
        px[x] = MakeWorkPixel(0, 255, 255, 255);
    int32_t yellowWhite = 0, greyWhite = 0;
    for (int32_t row = 0; row < 48; ++row) {
        f.Write(row, 0, px);
        // A row of errors has three channels for each of the 96 pixels plus two extra cells, which
        // gives 3 * 98 values.
        for (int32_t i = 0; i < 3 * 98; ++i) {
            ASSERT_LE(std::abs(f.target.errorRows[0][i]), 256) << row;
            ASSERT_LE(std::abs(f.target.errorRows[1][i]), 256) << row;
        }
        // Index 1 is white, so adding up the raw pixels counts the white ones.
        for (int32_t x = 0; x < 96; ++x)
            (x < 64 ? yellowWhite : greyWhite) += f.Pixel(x, row);
    }
    EXPECT_GT(yellowWhite, 64 * 48 * 3 / 4);
    // The grey band has 32 * 48 = 1536 pixels. Half of them, 768, should be white, give or take
    // 153, which would fail if yellow's unpaid blue error leaked across the border.
    EXPECT_NEAR(greyWhite, 32 * 48 / 2, 32 * 48 / 10);
}

TEST(Mapping, ErrorDiffusionSplitsARunLikeOneWrite) {
    Table greys = GreyLevels();
    std::vector<WorkPixel> px;
    // The channels change from pixel to pixel and seldom match a palette level, so there is an
    // error to carry at the point where the run is split.
    for (int32_t i = 0; i < 12; ++i)
        px.push_back(MakeWorkPixel(37 * i % 256, 90, 200 - 9 * i, 255));
    Frame whole(3, 12, 3, greys.t, 0, false, 2);
    Frame split(3, 12, 3, greys.t, 0, false, 2);
    for (int32_t row = 0; row < 3; ++row) {
        whole.Write(row, 0, px);
        split.Write(row, 0, std::vector<WorkPixel>(px.begin(), px.begin() + 5));
        // Continues at pixel 5, where the previous write stopped. The error that pixel 4 hands to
        // the right has to survive between the two calls.
        split.Write(row, 5, std::vector<WorkPixel>(px.begin() + 5, px.end()));
    }
    // Compares the whole buffers: a lost error could also show up further right or in a later row.
    EXPECT_EQ(whole.bits, split.bits);
}

TEST(Mapping, ErrorRowsThatCannotBeAllocatedFallBackToOrderedDither) {
    Table greys = GreyLevels();
    const std::vector<WorkPixel> px(10, MakeWorkPixel(100, 100, 100, 255));
    Frame ordered(3, 10, 1, greys.t, 0, false, 1);
    Frame diffused(3, 10, 1, greys.t, 0, false, 2);
    ordered.Write(0, 0, px);
    // Armed after both frames are set up, so the allocation that fails is the one for the error
    // rows, made during the write. It is disarmed again before the comparison.
    MemFailAt(1);
    diffused.Write(0, 0, px);
    MemFailAt(0);
    EXPECT_EQ(diffused.bits, ordered.bits);
}

// ---- Attaching and rows ------------------------------------------------------------

TEST(AttachTarget, PicksTheFormatsProcedures) {
    Table bw({0x000000, 0xFFFFFF});
    for (uint8_t format = 0; format < 8; ++format) {
        // Formats 0 to 3 hold palette indices and get a table. The others carry their colour in
        // the pixel, and the target's table must be null for them.
        Frame f(format, 4, 4, format <= 3 ? bw.t : nullptr);
        EXPECT_EQ(f.target.format, format);
        EXPECT_EQ(f.target.rowWriter, FormatProcs(static_cast<PixelFormat>(format)).rowWriter);
        EXPECT_EQ(f.target.backgroundReader, &ReadWhiteBackground);
        EXPECT_EQ(f.target.colorTable, format <= 3 ? bw.t : nullptr);
        f.target.compositeOverFrameBuffer = true;
        // The flag takes effect only when a frame buffer is attached, so the target is attached a
        // second time before the reader is checked.
        AttachTarget(f.target, &f.fb);
        EXPECT_EQ(f.target.backgroundReader,
                  FormatProcs(static_cast<PixelFormat>(format)).backgroundReader);
    }
}

TEST(SelectRow, BottomUpRowsCountFromTheTop) {
    Frame f(7, 3, 5, nullptr, 0, true);
    SelectRow(f.target, 0);
    // With five rows stored bottom first, row 0 is the last one in memory, four strides in, and
    // row 4 is the first.
    EXPECT_EQ(f.target.rowBase, f.bits.data() + 4 * f.fb.stride);
    SelectRow(f.target, 4);
    EXPECT_EQ(f.target.rowBase, f.bits.data());
    f.Write(1, 0, {MakeWorkPixel(1, 2, 3, 4)});
    // Row 1 lies three strides in. Byte 2 of a 32-bit pixel is red, the third channel written.
    EXPECT_EQ(f.bits[3 * f.fb.stride + 2], 3);
}

TEST(SelectRow, NothingIsWrittenOutsideTheFrameBuffer) {
    Frame f(7, 3, 2, nullptr, 0x55);
    const std::vector<uint8_t> before = f.bits;
    // Rows -1 and 2 are just outside a frame of two rows. Selecting them is allowed, but writing
    // afterwards must have no effect.
    f.Write(-1, 0, {1, 2, 3});
    f.Write(2, 0, {1, 2, 3});
    Paint paint = SolidPaint(1, 2, 3);
    MakeSolidPattern(f.target, paint);
    // Solid spans do not go through the row writer, so they have to respect the missing row on
    // their own.
    DrawSolid(f, paint, 5, 0, 3);
    EXPECT_EQ(f.bits, before);

    RenderTarget none;
    AttachTarget(none, nullptr);
    SelectRow(none, 0);
    // Attaching null must still leave a row writer that can be called.
    none.rowWriter(none, 0, 3, std::vector<WorkPixel>(3).data());
    // This span procedure was picked for the 32-bit target above, so it has to notice by itself
    // that the other target has no row to draw on.
    paint.directSpan(none, paint, 0, 3);
    EXPECT_EQ(none.rowBase, nullptr);
}

}  // namespace
}  // namespace vorla
