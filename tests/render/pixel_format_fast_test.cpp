// The fast pixel-format procedures against the plain ones: two frame buffers
// start with the same random bytes, one is drawn with the plain procedures
// and one with the fast, and after every call both hold the same bytes, the
// whole buffer (what lies outside the run included).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "render/color_table.h"
#include "render/pixel_format.h"
#include "render/render_paths.h"

namespace vorla {
namespace {

// A width that is no multiple of 8 makes the packed formats end a row inside a byte: at 1 bit, 77
// pixels are 9 whole bytes and 5 bits. Runs of up to 70 pixels still fit when they start near the
// left edge.
constexpr int32_t kWidth = 77;
constexpr int32_t kHeight = 5;

// Working pixels of every kind the procedures may meet: premultiplied ones
// (channels up to alpha), alpha 0 and 255, the extremes, and words with
// bits above the channel bytes.
WorkPixel RandomPixel(std::mt19937& rng) {
    std::uniform_int_distribution<uint32_t> byte(0, 255);
    // Six equally likely kinds, the sixth falling to default. Argument order in the calls below is
    // unspecified in C++, so another compiler may build other pixels from the same seed. The
    // comparisons don't depend on that, since a run's pixels are made once and handed to both
    // procedures.
    switch (rng() % 6) {
        case 0: {
            // Alpha is drawn once and scales the channels, so none can exceed it: with alpha 128,
            // a drawn 200 becomes 200 * 128 / 255 = 100.
            const uint32_t a = byte(rng);
            return MakeWorkPixel(byte(rng) * a / 255, byte(rng) * a / 255, byte(rng) * a / 255, a);
        }
        case 1:
            return MakeWorkPixel(byte(rng), byte(rng), byte(rng), 255);
        case 2:
            // Alpha 0 in two forms: the all-zero word, and full channels that no premultiplied
            // pixel could have.
            return rng() % 2 ? 0 : MakeWorkPixel(255, 255, 255, 0);
        case 3: {
            const uint32_t e[] = {0, 1, 7, 8, 247, 248, 249, 251, 252, 254, 255};
            // The modulus must equal the number of entries in e; a larger one would read past the
            // array.
            auto pick = [&] { return e[rng() % 11]; };
            return MakeWorkPixel(pick(), pick(), pick(), pick());
        }
        case 4:
            return MakeWorkPixel(255, 255, 255, 255);
        default:
            // The conversion to WorkPixel comes before the shift, so the first draw moves up by 32
            // in the wider type instead of being lost in a 32-bit one. The second draw fills the
            // low half.
            return WorkPixel{rng()} << 32 | rng();
    }
}

// A random palette; the 1-bit format uses black and white.
struct Palette {
    ColorTable* table = nullptr;
    // `count` must match what the frame's format can index; callers get it from PaletteSize, or
    // pass 256 for 8-bit frames.
    Palette(std::mt19937& rng, uint32_t count) {
        std::vector<uint32_t> e(count);
        for (uint32_t& c : e)
            c = rng() & 0xFFFFFF;
        // The random entries are drawn first and then replaced, so the generator has still
        // advanced by two. Index 0 is black and index 1 white.
        if (count == 2) e = {0x000000, 0xFFFFFF};
        table = ShareColorTable(e.data(), count);
    }
    // A copy would hold the same pointer, and the two destructors would release one reference
    // twice.
    Palette(const Palette&) = delete;
    // Tests declare the Palette before the Frames that point at its table. Locals are destroyed in
    // reverse order, so the table is released only after those frames have ended their render.
    ~Palette() { ReleaseColorTable(table); }
};

// One frame buffer, `offset` bytes into its storage so that rows need not
// start at an aligned address.
struct Frame {
    std::vector<uint8_t> storage;
    FrameBuffer fb{};
    RenderTarget target;

    // `bytes` must hold exactly stride * height bytes for this format and size, as RandomBytes
    // makes them with the same width and height. `offset` may be at most 8, the spare room in
    // storage.
    Frame(uint8_t format, bool bottomUp, int32_t offset, ColorTable* table, uint8_t mapping,
          bool fast, const std::vector<uint8_t>& bytes, int32_t width = kWidth,
          int32_t height = kHeight) {
        fb.format = static_cast<PixelFormat>(format);
        fb.bitsPerPixel = kBitsPerPixel[format];
        fb.width = width;
        fb.height = height;
        fb.stride = FrameStride(width, fb.bitsPerPixel);
        fb.bottomUp = bottomUp;
        fb.colorTable = table;
        // The pixels live in the storage vector, which frees them itself.
        fb.notOwned = true;
        // Eight spare bytes of 0xA5 surround the frame: `offset` of them lie before it and the
        // rest after. With offset 1 that is one before and seven after. SameBytes compares them
        // too, so a store just outside the frame shows up as a difference.
        storage.assign(bytes.size() + 8, 0xA5);
        fb.bits = storage.data() + offset;
        std::memcpy(fb.bits, bytes.data(), bytes.size());
        // These three settings come before AttachTarget because it picks the target's mapping, row
        // writer and background reader from them. Changing one later needs another attach to
        // refresh the stored procedures.
        target.mappingMethod = mapping;
        target.fastPaths = fast;
        target.compositeOverFrameBuffer = true;
        AttachTarget(target, &fb);
    }
    // The target is attached to the address of this object's own fb, and fb.bits points into its
    // storage, so a copy would still refer to the original.
    Frame(const Frame&) = delete;
    // The destructor body runs before the members are destroyed, so fb and storage still exist
    // while the render is ended.
    ~Frame() { EndTargetRender(target); }
};

std::vector<uint8_t> RandomBytes(std::mt19937& rng, uint8_t format, int32_t width = kWidth,
                                 int32_t height = kHeight) {
    // The stride is widened to size_t before the multiplication. It comes from the same
    // FrameStride call as in Frame, which keeps the byte count and the frame's layout in step.
    std::vector<uint8_t> b(static_cast<size_t>(FrameStride(width, kBitsPerPixel[format])) *
                           height);
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(rng());
    return b;
}

// One frame set-up to test. Mapping 1 is the ordered method and 2 error diffusion, the numbers
// that MappingFor takes.
struct Config {
    uint8_t format;
    bool bottomUp;
    int32_t offset;
    uint8_t mapping;
};

// Frame buffers at offsets 0 (rows aligned to 4 bytes), 1 and 2 bytes.
std::vector<Config> Configs(std::initializer_list<int32_t> offsets = {0, 1}) {
    std::vector<Config> out;
    for (uint8_t format = 0; format < kPixelFormats; ++format) {
        for (bool bottomUp : {false, true}) {
            for (int32_t offset : offsets) {
                out.push_back({format, bottomUp, offset, 1});
                // Only palette formats get a second entry with mapping 2. With the default two
                // offsets, a palette format yields 2 * 2 * 2 = 8 set-ups and any other format 4.
                if (IsPaletteFormat(static_cast<PixelFormat>(format)))
                    out.push_back({format, bottomUp, offset, 2});
            }
        }
    }
    return out;
}

std::string Describe(const Config& c, int32_t row, int32_t x0, int32_t n) {
    // std::to_string prints the uint8_t members as numbers; streaming them directly would print
    // characters.
    return "format " + std::to_string(c.format) + (c.bottomUp ? " bottom-up" : " top-down") +
           " offset " + std::to_string(c.offset) + " mapping " + std::to_string(c.mapping) +
           " row " + std::to_string(row) + " x " + std::to_string(x0) + " n " + std::to_string(n);
}

// Entries for a palette format's frame buffer (two, unused, for the others).
uint32_t PaletteSize(uint8_t format) {
    if (format == kFormatIndexed1 || !IsPaletteFormat(static_cast<PixelFormat>(format))) return 2;
    // One entry for each value a pixel can hold: 8 bits per pixel give 1 << 8 = 256.
    return 1u << kBitsPerPixel[format];
}

// Compares the spare bytes around the frame as well as its pixels. The size is taken from `a`
// alone, so both frames must be built from byte vectors of equal length.
bool SameBytes(const Frame& a, const Frame& b) {
    return std::memcmp(a.storage.data(), b.storage.data(), a.storage.size()) == 0;
}

// Rows -1 and kHeight lie outside the frame buffer: nothing is written there.
constexpr int32_t kFirstRow = -1, kEndRow = kHeight + 1;

TEST(FastPixelFormat, TheFastTableDiffersWhereThereIsAFasterProcedure) {
    for (uint8_t format = 0; format < kPixelFormats; ++format) {
        const auto f = static_cast<PixelFormat>(format);
        EXPECT_NE(FormatProcsFor(f, true).solidSpan, FormatProcs(f).solidSpan);
        // Addresses are compared, not contents: with fast off, the lookup has to return the plain
        // table itself.
        EXPECT_EQ(&FormatProcsFor(f, false), &FormatProcs(f));
        // The 8-bit writer is the plain one over the fast mapping.
        if (format != kFormatIndexed8) {
            EXPECT_NE(FormatProcsFor(f, true).rowWriter, FormatProcs(f).rowWriter);
        }
        // A different background reader is expected only where the CPU has SSE2; elsewhere the
        // test makes no demand on it.
        if (CpuHasSse2()) {
            EXPECT_NE(FormatProcsFor(f, true).backgroundReader, FormatProcs(f).backgroundReader);
        }
    }
}

TEST(FastPixelFormat, AttachTargetAndSolidPatternsChooseByFastPaths) {
    std::mt19937 rng(3);
    for (uint8_t format = 0; format < kPixelFormats; ++format) {
        Palette palette(rng, PaletteSize(format));
        const auto f = static_cast<PixelFormat>(format);
        for (bool fast : {false, true}) {
            Frame frame(format, false, 0, palette.table, 1, fast, RandomBytes(rng, format));
            EXPECT_EQ(frame.target.rowWriter, FormatProcsFor(f, fast).rowWriter);
            EXPECT_EQ(frame.target.backgroundReader, FormatProcsFor(f, fast).backgroundReader);
            EXPECT_EQ(frame.target.mapping, MappingFor(1, fast));
            // A second frame with mapping 2, since the mapping is chosen at attach time. It is
            // checked for non-palette formats as well.
            Frame diffused(format, false, 0, palette.table, 2, fast, RandomBytes(rng, format));
            EXPECT_EQ(diffused.target.mapping, MappingFor(2, fast));
            Paint paint{};
            paint.kind = PaintSolid;
            paint.color = {10, 20, 30, 255};
            // Besides the pattern, this call stores in the paint the span procedure that suits the
            // target's fastPaths setting.
            MakeSolidPattern(frame.target, paint);
            EXPECT_EQ(paint.directSpan, FormatProcsFor(f, fast).solidSpan);
        }
    }
}

TEST(FastPixelFormat, SolidSpansWriteThePlainBytes) {
    std::mt19937 rng(1);
    for (const Config& c : Configs({0, 1, 2})) {
        // Span procedures are looked up by format alone and both frames are built with mapping 1,
        // so the entries for mapping 2 would only repeat the same set-up.
        if (c.mapping != 1) continue;
        Palette palette(rng, PaletteSize(c.format));
        const std::vector<uint8_t> bytes = RandomBytes(rng, c.format);
        Frame plain(c.format, c.bottomUp, c.offset, palette.table, 1, false, bytes);
        Frame fast(c.format, c.bottomUp, c.offset, palette.table, 1, true, bytes);
        for (int32_t colour = 0; colour < 4; ++colour) {
            Paint paint{};
            paint.kind = PaintSolid;
            paint.color = {static_cast<uint16_t>(rng() % 256), static_cast<uint16_t>(rng() % 256),
                           static_cast<uint16_t>(rng() % 256), 255};
            // The pattern is made once, from the plain target, and the same paint goes to both
            // spans. Any difference in the bytes then comes from the span procedures and not from
            // the pattern.
            MakeSolidPattern(plain.target, paint);
            // Beyond the patterns colours make: every pattern byte its own.
            if (colour >= 2) {
                for (auto& r : paint.pattern)
                    for (uint8_t& v : r)
                        v = static_cast<uint8_t>(rng());
            }
            // Both procedures are taken from the format tables, because paint.directSpan was set
            // for the plain target and would not give the fast one.
            const DirectSpanProc plainSpan = FormatProcs(plain.fb.format).solidSpan;
            const DirectSpanProc fastSpan = FormatProcsFor(fast.fb.format, true).solidSpan;
            for (int32_t row = kFirstRow; row < kEndRow; ++row) {
                SelectRow(plain.target, row);
                SelectRow(fast.target, row);
                // Starts from -3 to 78 with lengths from 0 to 70 cover empty runs, runs clipped at
                // either edge, and runs wholly outside the 77 pixels.
                for (int32_t x0 = -3; x0 <= kWidth + 1; ++x0) {
                    for (int32_t n = 0; n <= 70; ++n) {
                        plainSpan(plain.target, paint, x0, x0 + n);
                        fastSpan(fast.target, paint, x0, x0 + n);
                        ASSERT_TRUE(SameBytes(plain, fast)) << Describe(c, row, x0, n);
                    }
                }
            }
        }
    }
}

// The fast spans change their stores at whole-pixel (or whole-word) counts
// of 4, 8, 16, 32, 64 and 192 bytes (and hand longer runs to the C
// library): spans of every length around each of those, from starts at
// every position within 16 bytes, over rows whose first byte lies 0, 2 or
// 1 byte past a 16-byte boundary, through the SSE2 procedures and the
// portable ones.
TEST(FastPixelFormat, SolidSpansAroundEveryFillThresholdWriteThePlainBytes) {
    // The 1-bit format sets the width: around 196 bytes its longest run is 1568 + 66 = 1634
    // pixels, and from the last start, 130, it ends at 1764, still inside the row. Its 256-byte
    // lengths, from 1982 up, are dropped by the kWide check below.
    constexpr int32_t kWide = 1800, kRows = 2;
    std::mt19937 rng(9);
    for (uint8_t format = 0; format < kPixelFormats; ++format) {
        const auto f = static_cast<PixelFormat>(format);
        const int32_t bits = kBitsPerPixel[format];
        // Pixels in 16 bytes; the packed formats fill whole 32-bit words.
        const int32_t perVector = 128 / bits;
        std::vector<int32_t> lengths;
        for (int32_t n = 0; n <= 40; ++n)
            lengths.push_back(n);
        for (int32_t bytes : {4, 8, 16, 32, 64, 192, 196, 256}) {
            const int32_t pixels = bytes * 8 / bits;
            // The margin is two 32-bit words of pixels plus two for packed and 8-bit formats, and
            // four pixels for wider ones. At 8 bits it is 2 * 4 + 2 = 10, so the 64-byte threshold
            // is tried from 54 to 74 pixels.
            const int32_t reach = 2 * (bits < 16 ? 32 / bits : 1) + 2;
            // Lengths up to 40 are already in the list. Neighbouring windows may overlap, as those
            // for 192 and 196 bytes do at 8 bits, and then a length is simply run twice.
            for (int32_t n = pixels - reach; n <= pixels + reach; ++n)
                if (n > 40 && n <= kWide) lengths.push_back(n);
        }
        Palette palette(rng, PaletteSize(format));
        for (int32_t offset : {0, 2, 1}) {
            const std::vector<uint8_t> bytes = RandomBytes(rng, format, kWide, kRows);
            Frame plain(format, false, offset, palette.table, 1, false, bytes, kWide, kRows);
            Frame fast(format, false, offset, palette.table, 1, true, bytes, kWide, kRows);
            Paint paint{};
            paint.kind = PaintSolid;
            paint.color = {200, 30, 90, 255};
            MakeSolidPattern(plain.target, paint);
            // Random bytes replace the pattern of the colour, so a span that takes its bytes from
            // the wrong pattern row or column is likely to show.
            for (auto& r : paint.pattern)
                for (uint8_t& v : r)
                    v = static_cast<uint8_t>(rng());
            const DirectSpanProc plainSpan = FormatProcs(f).solidSpan;
            // The portable procedures are asked for by name, since FormatProcsFor may hand out the
            // SSE2 ones on this CPU. Both draw in turn into the same pair of frames.
            for (const DirectSpanProc fastSpan :
                 {FormatProcsFor(f, true).solidSpan, PortableFastFormatProcs(f).solidSpan}) {
                for (int32_t row = 0; row < kRows; ++row) {
                    SelectRow(plain.target, row);
                    SelectRow(fast.target, row);
                    for (int32_t x0 = 0; x0 <= perVector + 2; ++x0) {
                        for (int32_t n : lengths) {
                            plainSpan(plain.target, paint, x0, x0 + n);
                            fastSpan(fast.target, paint, x0, x0 + n);
                            ASSERT_TRUE(SameBytes(plain, fast))
                                << "format " << int{format} << " offset " << offset << " row "
                                << row << " x " << x0 << " n " << n;
                        }
                    }
                    // Whole rows, and runs to the row's end.
                    for (int32_t x0 : {0, 1, 2, 3, 5, 8, 17}) {
                        plainSpan(plain.target, paint, x0, kWide);
                        // The fast span is asked for five pixels more than the plain one. The
                        // bytes can match only if it clips the run at the frame's width.
                        fastSpan(fast.target, paint, x0, kWide + 5);
                        ASSERT_TRUE(SameBytes(plain, fast)) << "format " << int{format}
                                                            << " offset " << offset << " x " << x0;
                    }
                }
            }
        }
    }
}

TEST(FastPixelFormat, RowWritersWriteThePlainBytes) {
    std::mt19937 rng(2);
    // Room for the longest run, 70 pixels; the loops refill only the first n entries.
    std::vector<WorkPixel> pixels(80);
    for (const Config& c : Configs()) {
        Palette palette(rng, PaletteSize(c.format));
        const std::vector<uint8_t> bytes = RandomBytes(rng, c.format);
        Frame plain(c.format, c.bottomUp, c.offset, palette.table, c.mapping, false, bytes);
        Frame fast(c.format, c.bottomUp, c.offset, palette.table, c.mapping, true, bytes);
        // Rows in order, each drawn many times over: error diffusion carries
        // its errors along in both targets alike.
        for (int32_t row = kFirstRow; row < kEndRow; ++row) {
            SelectRow(plain.target, row);
            SelectRow(fast.target, row);
            for (int32_t x0 = -3; x0 <= kWidth + 1; ++x0) {
                for (int32_t n = 0; n <= 70; ++n) {
                    for (int32_t i = 0; i < n; ++i)
                        pixels[i] = RandomPixel(rng);
                    // The writers are called through the targets, so this also exercises the
                    // mapping that AttachTarget stored with them.
                    plain.target.rowWriter(plain.target, x0, x0 + n, pixels.data());
                    fast.target.rowWriter(fast.target, x0, x0 + n, pixels.data());
                    ASSERT_TRUE(SameBytes(plain, fast)) << Describe(c, row, x0, n);
                }
            }
        }
    }
}

TEST(FastPixelFormat, OrderedMappingGivesThePlainIndices) {
    std::mt19937 rng(4);
    Palette palette(rng, 256);
    std::vector<WorkPixel> pixels(80);
    for (ColorTable* table : {palette.table, static_cast<ColorTable*>(nullptr)}) {
        // No frame buffer is attached: the mapping is given only a colour table, possibly null,
        // and a row number.
        RenderTarget target;
        target.colorTable = table;
        for (int32_t row = 0; row < 8; ++row) {
            target.pixelRow = row;
            // Negative starts check that the position-dependent part of the mapping agrees left of
            // column 0 too.
            for (int32_t x0 = -9; x0 <= 9; ++x0) {
                for (int32_t n = 0; n <= 70; ++n) {
                    for (int32_t i = 0; i < n; ++i)
                        pixels[i] = RandomPixel(rng);
                    // Four bytes past the run keep 0x5A unless a procedure writes too far, and
                    // comparing the whole vectors would reveal that.
                    std::vector<uint8_t> want(n + 4, 0x5A), got(n + 4, 0x5A);
                    MappingFor(1)(target, x0, x0 + n, pixels.data(), want.data());
                    MappingFor(1, true)(target, x0, x0 + n, pixels.data(), got.data());
                    ASSERT_EQ(want, got) << "row " << row << " x " << x0 << " n " << n;
                }
            }
        }
    }
}

// Error diffusion: the same indices, and the same errors left in both rows
// for the pixels still to come, run after run and row after row; runs that
// reach outside the frame buffer included.
TEST(FastPixelFormat, DiffusedMappingGivesThePlainIndicesAndErrors) {
    std::mt19937 rng(7);
    Palette palette(rng, 256);
    const std::vector<uint8_t> bytes = RandomBytes(rng, kFormatIndexed8);
    Frame plain(kFormatIndexed8, false, 0, palette.table, 2, false, bytes);
    Frame fast(kFormatIndexed8, false, 0, palette.table, 2, true, bytes);
    // If both lookups gave the same procedure, the comparisons below would hold trivially, so the
    // test stops here.
    ASSERT_NE(MappingFor(2, true), MappingFor(2));
    std::vector<WorkPixel> pixels(80);
    // Three int32_t errors for each of kWidth + 2 entries: 4 * 3 * 79 = 948 bytes per row.
    const size_t errorBytes = sizeof(int32_t) * 3 * (kWidth + 2);
    for (int32_t row = 0; row < kHeight; ++row) {
        SelectRow(plain.target, row);
        SelectRow(fast.target, row);
        for (int32_t x0 = -9; x0 <= kWidth; ++x0) {
            // The step grows with the length: 0 to 8 one by one, then 10, 12, 14, 16, 19 and so on
            // up to 64. Short runs are all tried while the long ones are thinned out.
            for (int32_t n = 0; n <= 70; n += 1 + n / 8) {
                for (int32_t i = 0; i < n; ++i)
                    pixels[i] = RandomPixel(rng);
                std::vector<uint8_t> want(n + 4, 0x5A), got(n + 4, 0x5A);
                // Each procedure works on its own target because it changes the error rows there.
                // Sharing one would feed the first procedure's errors into the second.
                MappingFor(2)(plain.target, x0, x0 + n, pixels.data(), want.data());
                MappingFor(2, true)(fast.target, x0, x0 + n, pixels.data(), got.data());
                ASSERT_EQ(want, got) << "row " << row << " x " << x0 << " n " << n;
                for (int32_t k = 0; k < 2; ++k) {
                    // memcmp must not be given null, so both rows are checked first.
                    ASSERT_TRUE(plain.target.errorRows[k] && fast.target.errorRows[k]);
                    // The whole error row is compared, not just the part under the run, so a stray
                    // change elsewhere in it is caught as well.
                    ASSERT_EQ(std::memcmp(plain.target.errorRows[k], fast.target.errorRows[k],
                                          errorBytes),
                              0)
                        << "error row " << k << " row " << row << " x " << x0 << " n " << n;
                }
            }
        }
    }
}

TEST(FastPixelFormat, BackgroundReadersReadThePlainPixels) {
    std::mt19937 rng(5);
    for (const Config& c : Configs()) {
        if (c.mapping != 1) continue;
        Palette palette(rng, PaletteSize(c.format));
        const std::vector<uint8_t> bytes = RandomBytes(rng, c.format);
        // One frame serves both readers, as they should leave it unchanged; the check after the
        // loops confirms that for the frame's bytes.
        Frame frame(c.format, c.bottomUp, c.offset, palette.table, 1, true, bytes);
        const BackgroundReader plainReader = FormatProcs(frame.fb.format).backgroundReader;
        const BackgroundReader fastReader = FormatProcsFor(frame.fb.format, true).backgroundReader;
        for (int32_t row = kFirstRow; row < kEndRow; ++row) {
            SelectRow(frame.target, row);
            for (int32_t x0 = -5; x0 <= kWidth + 1; ++x0) {
                for (int32_t n = 0; n <= 70; ++n) {
                    // The filler marks three entries past the run and any entry a reader leaves
                    // unwritten, so the two must also agree on what they skip.
                    std::vector<WorkPixel> want(n + 3, 0x1234), got(n + 3, 0x1234);
                    plainReader(frame.target, x0, x0 + n, want.data());
                    fastReader(frame.target, x0, x0 + n, got.data());
                    ASSERT_EQ(want, got) << Describe(c, row, x0, n);
                }
            }
        }
        // Reading writes nothing.
        EXPECT_EQ(std::memcmp(frame.fb.bits, bytes.data(), bytes.size()), 0);
    }
}

TEST(FastPixelFormat, TheWhiteBackgroundIsThePlainOne) {
    RenderTarget target;
    for (int32_t x0 : {-3, 0, 5}) {
        for (int32_t n = 0; n <= 70; ++n) {
            std::vector<WorkPixel> want(n + 3, 0x1234), got(n + 3, 0x1234);
            ReadWhiteBackground(target, x0, x0 + n, want.data());
            ReadWhiteBackgroundFast(target, x0, x0 + n, got.data());
            ASSERT_EQ(want, got) << "x " << x0 << " n " << n;
        }
    }
}

TEST(FastPixelFormat, TheBackgroundReaderFollowsCompositingAndFastPaths) {
    std::mt19937 rng(8);
    for (uint8_t format = 0; format < kPixelFormats; ++format) {
        const auto f = static_cast<PixelFormat>(format);
        Palette palette(rng, PaletteSize(format));
        for (bool fast : {false, true}) {
            Frame frame(format, false, 0, palette.table, 1, fast, RandomBytes(rng, format));
            EXPECT_EQ(BackgroundReaderFor(frame.target), FormatProcsFor(f, fast).backgroundReader);
            frame.target.compositeOverFrameBuffer = false;
            // The choice follows the flag as it stands now, without a new attach. With compositing
            // off, the format no longer matters and a white reader is returned.
            EXPECT_EQ(BackgroundReaderFor(frame.target),
                      fast ? &ReadWhiteBackgroundFast : &ReadWhiteBackground);
            // Attaching again must store the reader that fits the cleared flag in the target.
            AttachTarget(frame.target, &frame.fb);
            EXPECT_EQ(frame.target.backgroundReader, BackgroundReaderFor(frame.target));
        }
    }
}

// Palette formats without a colour table map and read through one black
// entry, fast or plain.
TEST(FastPixelFormat, PaletteFormatsWithoutATableMatch) {
    std::mt19937 rng(6);
    std::vector<WorkPixel> pixels(70);
    for (uint8_t format = 0; format <= kFormatIndexed8; ++format) {
        const std::vector<uint8_t> bytes = RandomBytes(rng, format);
        Frame plain(format, false, 0, nullptr, 1, false, bytes);
        Frame fast(format, false, 0, nullptr, 1, true, bytes);
        for (int32_t row = 0; row < kHeight; ++row) {
            SelectRow(plain.target, row);
            SelectRow(fast.target, row);
            for (int32_t i = 0; i < 70; ++i)
                pixels[i] = RandomPixel(rng);
            // The row number doubles as the start, so rows 0 to 4 begin at pixels 0 to 4 and reach
            // different positions inside a packed byte. The last run ends at 74, so nothing is
            // clipped here.
            plain.target.rowWriter(plain.target, row, row + 70, pixels.data());
            fast.target.rowWriter(fast.target, row, row + 70, pixels.data());
            ASSERT_TRUE(SameBytes(plain, fast)) << "format " << int{format} << " row " << row;
        }
    }
}

}  // namespace
}  // namespace vorla
