// Device fonts of edit fields: the face a field gets (generic names, the
// fallbacks for faces the system lacks), widths from the system font, and
// glyphs blended into frame buffers of every kind through the pixel-format
// writers, clipped.
#include "text/device_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "core/placed_object.h"
#include "platform/memory.h"
#include "render/frame_buffer.h"
#include "render/pixel_format.h"
#include "render/screen.h"
#include "text/edit_text.h"
#include "text/fonts.h"
#include "text_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// "MS P" and ゴシック in Shift-JIS.
const char kJapaneseGothic[] = "MS P\x83\x53\x83\x56\x83\x62\x83\x4E";

TEST(MapDeviceFontName, OnlyTheExactGenericNames) {
    // Each name maps to the face beside it. The match is on the whole string and respects case:
    // "_Sans" and "_sans " with a trailing space come back unchanged, as does the empty name.
    struct Case {
        const char* name;
        const char* face;
    } cases[] = {
        {"_sans", "Arial"}, {"_serif", "Times New Roman"}, {"_typewriter", "Courier New"},
        {"_Sans", "_Sans"}, {"_sans ", "_sans "},          {"Verdana", "Verdana"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(MapDeviceFontName(c.name), c.face) << c.name;
}

TEST(IsFontInstalled, FamiliesNotSubstitutes) {
    EXPECT_TRUE(IsFontInstalled("Liberation Sans"));
    // The lookup ignores case, unlike the generic names above.
    EXPECT_TRUE(IsFontInstalled("liberation mono"));
    // IPAゴシック in Shift-JIS: the name is converted before the lookup.
    EXPECT_TRUE(IsFontInstalled("IPA\x83\x53\x83\x56\x83\x62\x83\x4E", 932));
    // The same bytes read as code page 1252 spell another name, so the code page alone turns the
    // result from found to not found.
    EXPECT_FALSE(IsFontInstalled("IPA\x83\x53\x83\x56\x83\x62\x83\x4E", 1252));
    EXPECT_FALSE(IsFontInstalled("Arial"));  // only offered as Liberation Sans
    EXPECT_FALSE(IsFontInstalled("Vorla No Such Face"));
    EXPECT_FALSE(IsFontInstalled(""));
}

// A field state over a movie whose fonts the test defines.
class FieldFontTest : public ::testing::Test {
  protected:
    // Call this once the font tags are in the writer. SelectFieldFont gets just a state, so it can
    // reach the player's fonts only by the chain set up here: state to object, object to field,
    // field to owner.
    void Load(MovieWriter& w) {
        w.ShowFrame();
        Feed(p, w.Finish());
        field.owner = &p;
        object.character = &field;
    }
    // Glyphs and codes run in parallel: 0x41 belongs to the square, 0x42 to the triangle. In the
    // flags passed here, 0x01 is read back as bold, 0x02 as italic and 0x40 as Japanese.
    static Font2 NamedFont(const std::string& name, uint16_t flags) {
        Font2 f;
        f.id = 5;
        f.flags = flags;
        f.name = name;
        f.glyphs = {SquareGlyph(), TriangleGlyph()};
        f.codes = {0x41, 0x42};
        return f;
    }
    // Holds a pointer to the fixture's object, which leads to a player only after Load, or an
    // equivalent assignment of owner and character, has run.
    EditTextState State(uint16_t flags, uint16_t fontId, int32_t height) {
        EditTextState s{};
        s.object = &object;
        s.flags = flags;
        s.fontId = fontId;
        s.tagHeight = height;
        return s;
    }
    // Declared before the field and object that point to it, so it is destroyed after them.
    VirtualPlayer p;
    Character field{};
    PlacedObject object{};
};

TEST_F(FieldFontTest, NoFontMeansTimesNewRomanAt360) {
    MovieWriter w;
    // Font 5 does exist in the movie, so the first state falls back because its font flag is
    // missing, not because the lookup fails.
    w.AddTag(TagFont2, Font2Body(NamedFont("Liberation Sans", 0)));
    Load(w);
    // No font flag, font id 0, an id naming nothing.
    for (const EditTextState& s :
         {State(0, 5, 200), State(FlagFont, 0, 200), State(FlagFont, 9, 200)}) {
        const FieldFont f = SelectFieldFont(s);
        EXPECT_STREQ(f.face, "Times New Roman");
        // The states ask for 200, so the default replaces the height along with the face.
        EXPECT_EQ(f.fontHeight, 360);
        EXPECT_EQ(f.font, nullptr);
        EXPECT_FALSE(f.bold || f.italic || f.japanese);
    }
    // Without any object at all.
    EditTextState bare{};
    bare.flags = FlagFont;
    // Font 5 is defined in p, but without an object there is no way from the state to that player.
    bare.fontId = 5;
    EXPECT_STREQ(SelectFieldFont(bare).face, "Times New Roman");
}

TEST_F(FieldFontTest, DeviceFieldsFallBackFromFacesTheSystemLacks) {
    // The face is what must come out after both steps: generic names are mapped first, then the
    // result is checked against the installed fonts. "_sans" thus becomes Arial and, Arial being
    // absent, Times New Roman. The Japanese flag 0x40 selects a different fallback.
    struct Case {
        std::string name;
        uint16_t fontFlags;
        const char* face;
    } cases[] = {
        {"Liberation Mono", 0x01, "Liberation Mono"},
        {"_sans", 0x02, "Times New Roman"},  // Arial: not installed
        {"Vorla No Such Face", 0, "Times New Roman"},
        {"Vorla No Such Face", 0x40, kJapaneseGothic},
        {"IPA\x83\x53\x83\x56\x83\x62\x83\x4E", 0x40, "IPA\x83\x53\x83\x56\x83\x62\x83\x4E"},
    };
    for (const Case& c : cases) {
        // The cases all define id 5, so each gets a player of its own, and the field is pointed at
        // it before the selection.
        VirtualPlayer fresh;
        MovieWriter w;
        w.AddTag(TagFont2, Font2Body(NamedFont(c.name, c.fontFlags)));
        w.ShowFrame();
        Feed(fresh, w.Finish());
        field.owner = &fresh;
        object.character = &field;
        const FieldFont f = SelectFieldFont(State(FlagFont, 5, 240));
        EXPECT_STREQ(f.face, c.face) << c.name;
        EXPECT_EQ(f.fontHeight, 240);
        // A fallback replaces just the face name; the font character found by id is still
        // reported.
        EXPECT_EQ(f.font, FindCharacter(fresh, 5));
        EXPECT_EQ(f.bold, (c.fontFlags & 0x01) != 0);
        EXPECT_EQ(f.italic, (c.fontFlags & 0x02) != 0);
        EXPECT_EQ(f.japanese, (c.fontFlags & 0x40) != 0);
        // The code page follows the Japanese flag, not the face, so it is 932 even where the named
        // face was missing.
        EXPECT_EQ(f.faceCodePage, f.japanese ? 932u : 1252u);
    }
}

TEST_F(FieldFontTest, OutlineFieldsKeepTheNameAndFindTheCodeTable) {
    MovieWriter w;
    w.AddTag(TagFont2, Font2Body(NamedFont("_sans", 0)));
    Load(w);
    const FieldFont f = SelectFieldFont(State(FlagFont | FlagOutlines, 5, 300));
    // The device field above turned the same "_sans" into Times New Roman. With FlagOutlines the
    // generic name is still mapped, but the result is kept although Arial is not installed.
    EXPECT_STREQ(f.face, "Arial");
    const Character* font = FindCharacter(p, 5);
    EXPECT_EQ(f.font, font);
    // The font has glyphs 0 and 1, so offset entry 2 is one past the last glyph and marks where
    // the code table starts.
    EXPECT_EQ(f.codeTable, GlyphOffset(*font, 2));
    EXPECT_EQ(f.fontHeight, 300);
}

TEST_F(FieldFontTest, FontInfoNamesAndLongNamesAreCut) {
    MovieWriter w;
    w.AddTag(TagFont, Font1Body(5, {SquareGlyph()}));
    // The first font tag carries no name; name and style come from this separate tag. Its flag
    // bits are laid out differently: italic is 0x04 here but 0x02 in NamedFont.
    w.AddTag(TagFontInfo, FontInfoBody(5, "Liberation Serif", 0x04, {0x41}));
    const std::string longName(40, 'x');
    Font2 named = NamedFont(longName, 0);
    named.id = 6;
    w.AddTag(TagFont2, Font2Body(named));
    Load(w);
    const FieldFont info = SelectFieldFont(State(FlagFont, 5, 200));
    EXPECT_STREQ(info.face, "Liberation Serif");
    EXPECT_TRUE(info.italic);
    EXPECT_FALSE(info.bold || info.japanese);
    // FlagOutlines keeps the unknown name from being replaced by a fallback, so the cut itself can
    // be seen: 31 of the 40 characters remain, 32 bytes with the terminator.
    const FieldFont cut = SelectFieldFont(State(FlagFont | FlagOutlines, 6, 200));
    EXPECT_EQ(std::string(cut.face), longName.substr(0, 31));
}

// Builds the selection by hand, bypassing SelectFieldFont and its fallbacks. The copy is
// unchecked, so names must fit the face array. The height stays 0 because OpenDeviceFont takes the
// pixel size separately.
FieldFont Face(const char* name, bool japanese = false) {
    FieldFont f{};
    std::strcpy(f.face, name);
    f.japanese = japanese;
    f.faceCodePage = japanese ? 932 : 1252;
    return f;
}

// Owns the device font for a scope. The pointer is null when opening fails, so tests assert it
// before dereferencing. Copying is deleted because two owners would close the same font twice.
struct OpenFont {
    DeviceFont* font;
    OpenFont(const FieldFont& f, int32_t pixels, bool antiAlias = true)
        : font(OpenDeviceFont(f, pixels, antiAlias)) {}
    OpenFont(const OpenFont&) = delete;
    ~OpenFont() { CloseDeviceFont(font); }
};

// For ASCII text. Where char is signed, a byte from 0x80 up would be sign-extended (0xB1 to
// 0xFFB1), so tests pass such codes as numbers.
std::vector<uint16_t> Codes(const std::string& s) {
    return std::vector<uint16_t>(s.begin(), s.end());
}

std::vector<int32_t> Widths(DeviceFont& font, const std::vector<uint16_t>& codes,
                            uint32_t codePage = 1252) {
    // Filled with -1 so that an entry the call leaves unwritten shows up as an impossible width.
    std::vector<int32_t> w(codes.size(), -1);
    EXPECT_TRUE(DeviceTextWidths(font, codes.data(), static_cast<int32_t>(codes.size()), codePage,
                                 w.data()));
    return w;
}

TEST(DeviceTextWidths, PrefixDifferencesWithKerning) {
    OpenFont f(Face("Liberation Sans"), 40);
    ASSERT_TRUE(f.font);
    // At 40 pixels, 1854 * 40 / 2048 is 36.2 and 434 * 40 / 2048 is 8.5; the expected values are
    // 36 above and 8 below, 44 together.
    EXPECT_EQ(DeviceFontAscent(*f.font), 36);  // Arial's 1854 of 2048
    EXPECT_EQ(DeviceFontHeight(*f.font), 44);  // and 434 below
    const int32_t a = Widths(*f.font, Codes("A"))[0];
    const int32_t v = Widths(*f.font, Codes("V"))[0];
    const std::vector<int32_t> av = Widths(*f.font, Codes("AV"));
    // A width is the extent up to and including its character minus the extent before it. The A is
    // therefore the same as when measured alone, and the pair's adjustment shows up in the second
    // entry.
    EXPECT_EQ(av[0], a);
    EXPECT_LT(av[1], v);  // the kerning of the pair belongs to V
    // The temporary font lives until the end of this full expression, so it is still open while
    // Widths runs and is closed right after.
    const std::vector<int32_t> mono =
        Widths(*OpenFont(Face("Liberation Mono"), 20).font, Codes("iW m"));
    EXPECT_EQ(mono, std::vector<int32_t>(4, 12));
}

TEST(DeviceTextWidths, CodesAreConvertedThroughTheCodePage) {
    // A Japanese face: a full-width hiragana is one em, a half-width
    // katakana and an ASCII letter half of it.
    OpenFont ja(Face(kJapaneseGothic, true), 20);
    ASSERT_TRUE(ja.font);
    // A double-byte character is a single code with its lead byte in the high half: 0x82A0 gives
    // one width, not two.
    const std::vector<uint16_t> codes = {0x82A0, 0xB1, 'A'};
    EXPECT_EQ(Widths(*ja.font, codes, 932), (std::vector<int32_t>{20, 10, 10}));
    // The euro sign (0x80 in 1252, 0x88 in 1251) has the digits' width in
    // Liberation Sans; U+0080 itself has no glyph.
    OpenFont latin(Face("Liberation Sans"), 40);
    const int32_t digit = Widths(*latin.font, Codes("0"))[0];
    EXPECT_EQ(Widths(*latin.font, {0x80}, 1252)[0], digit);
    EXPECT_EQ(Widths(*latin.font, {0x88}, 1251)[0], digit);
}

TEST(DeviceText, OutOfMemoryFailsCleanly) {
    // Taken before the first open, so the comparison at the end covers the failed open, the failed
    // measurements and the closed font.
    const int64_t live = MemLiveBlocks();
    // Makes the first allocation from here on fail; 0 switches the failure off again.
    MemFailAt(1);
    EXPECT_EQ(OpenDeviceFont(Face("Liberation Sans"), 20, true), nullptr);
    MemFailAt(0);
    {
        OpenFont f(Face("Liberation Sans"), 12);
        ASSERT_TRUE(f.font);
        const std::vector<uint16_t> longText(600, 'x');
        std::vector<int32_t> w(longText.size());
        // Measuring 600 codes makes at least two allocations. Failing the first and then the
        // second checks both exits, and the leak count at the end checks that the second gives
        // back what the first obtained.
        for (uint64_t n : {1, 2}) {
            MemFailAt(n);
            EXPECT_FALSE(DeviceTextWidths(*f.font, longText.data(), 600, 1252, w.data())) << n;
        }
        MemFailAt(0);
        EXPECT_TRUE(DeviceTextWidths(*f.font, longText.data(), 600, 1252, w.data()));
        // The last of the 600 widths is right, so the earlier failures left the font usable and
        // the long text was measured to its end.
        EXPECT_EQ(w[599], Widths(*f.font, Codes("x"))[0]);
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

// ---- Drawing -------------------------------------------------------------------

struct Buffer {
    FrameBuffer fb{};
    Buffer(int32_t w, int32_t h, PixelFormat format, bool bottomUp = false) {
        // EXPECT rather than ASSERT, because a constructor cannot use the fatal form; a failed
        // creation is recorded and the test runs on.
        EXPECT_TRUE(CreateFrameBuffer(fb, w, h, format, bottomUp));
    }
    Buffer(const Buffer&) = delete;
    ~Buffer() { ReleaseFrameBuffer(fb); }
    // Rect lists xmin, xmax, ymin, ymax, with the maxima exclusive.
    Rect All() const { return {0, fb.width, 0, fb.height}; }
    // The rows top to bottom, whatever the storage order.
    std::vector<uint8_t> Rows() const {
        std::vector<uint8_t> out;
        for (int32_t y = 0; y < fb.height; ++y) {
            const uint8_t* r = FrameRow(fb, y);
            // Takes the full stride, padding included, so comparing two results also catches
            // writes beyond the last pixel of a row.
            out.insert(out.end(), r, r + fb.stride);
        }
        return out;
    }
    // The pixel as the format's reader sees it.
    WorkPixel At(int32_t x, int32_t y) {
        RenderTarget t;
        t.compositeOverFrameBuffer = true;
        AttachTarget(t, &fb);
        SelectRow(t, y);
        WorkPixel p = 0;
        t.backgroundReader(t, x, x + 1, &p);
        EndTargetRender(t);
        return p;
    }
    // Converts through the format's own row writer, so in a format with few colours At may read
    // back a different value than was put.
    void Put(int32_t x, int32_t y, WorkPixel p) {
        RenderTarget t;
        AttachTarget(t, &fb);
        SelectRow(t, y);
        t.rowWriter(t, x, x + 1, &p);
        EndTargetRender(t);
    }
};

constexpr RGBA kBackground = 0xFF336699;  // opaque, not white
constexpr RGBA kInk = 0xFF10E0F0;

// The alpha of c is ignored: 0x80FFFFFF and 0xFFFFFFFF give the same pixel.
WorkPixel Opaque(RGBA c) {
    return MakeWorkPixel(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF, 255);
}

void Draw(DeviceFont& font, Buffer& b, const Rect& clip, int32_t x, int32_t baseline,
          const std::string& text, RGBA color = kInk) {
    const std::vector<uint16_t> codes = Codes(text);
    DrawDeviceText(font, b.fb, clip, x, baseline, codes.data(), static_cast<int32_t>(codes.size()),
                   1252, color);
}

// At 61 pixels a 1-bit row uses 5 bits of its eighth byte, and a 4-bit row half of its 31st.
constexpr int32_t kW = 61, kH = 30;  // an odd width: packed rows end mid-byte

TEST(DrawDeviceText, ThirtyTwoBitGlyphsBlendOnTheBaseline) {
    for (bool antiAlias : {true, false}) {
        OpenFont f(Face("Liberation Sans"), 20, antiAlias);
        ASSERT_TRUE(f.font);
        Buffer b(kW, kH, kFormatArgb32);
        FillDeviceRect(b.fb, b.All(), b.All(), kBackground);
        Draw(*f.font, b, b.All(), 3, 22, "Hx");
        const WorkPixel bg = Opaque(kBackground), ink = Opaque(kInk);
        int32_t full = 0, partial = 0, lowest = -1;
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                const WorkPixel p = b.At(x, y);
                if (p == bg) continue;
                lowest = std::max(lowest, y);
                full += p == ink;
                partial += p != ink;
                // Inside the text's cell: from the origin, ascent above to
                // descent below the baseline.
                EXPECT_GE(x, 3);
                EXPECT_GE(y, 22 - DeviceFontAscent(*f.font));
                EXPECT_LT(y, 22 - DeviceFontAscent(*f.font) + DeviceFontHeight(*f.font));
                // Between the background and the ink, channel by channel.
                for (int32_t shift : {0, 16, 32}) {
                    const uint32_t c = p >> shift & 0xFF, lo = bg >> shift & 0xFF,
                                   hi = ink >> shift & 0xFF;
                    EXPECT_GE(c, std::min(lo, hi));
                    EXPECT_LE(c, std::max(lo, hi));
                }
                EXPECT_EQ(AlphaOf(p), 255u);
            }
        // The H's stems are solid; anti-aliasing adds partial pixels.
        EXPECT_GT(full, 2 * 14);
        // Checks both ways: with smoothing off, a single in-between pixel fails the test.
        EXPECT_EQ(partial > 0, antiAlias);
        // Both letters stand on the baseline: the row above it is the last.
        EXPECT_EQ(lowest, 21);
    }
}

// Every format: the text drawn into the format equals the text drawn into a
// 32-bit copy of the same background, written back through the format's
// writer pixel by pixel where the copy changed; pixels the glyphs do not
// touch keep their bytes.
TEST(DrawDeviceText, EveryFormatMatchesThe32BitReference) {
    OpenFont f(Face("Liberation Serif"), 18);
    ASSERT_TRUE(f.font);
    // Columns 5 to 49 and rows 4 to 26. The text starts at x 1, so the clip cuts into it on the
    // left in every format.
    const Rect clip = {5, 50, 4, 27};
    for (PixelFormat format :
         {kFormatIndexed1, kFormatIndexed8, kFormatArgb32, kFormatRgb565, kFormatIndexed4}) {
        for (bool bottomUp : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "format " << int{format} << " bottomUp " << bottomUp);
            Buffer drawn(kW, kH, format, bottomUp);
            FillDeviceRect(drawn.fb, drawn.All(), drawn.All(), kBackground);
            Buffer expected(kW, kH, format, bottomUp);
            // Both buffers share size, format and row order, so the storage can be copied whole,
            // padding included.
            std::memcpy(expected.fb.bits, drawn.fb.bits, static_cast<size_t>(drawn.fb.stride) * kH);
            Buffer reference(kW, kH, kFormatArgb32);
            // The reference starts from the colours read back from the format, not from
            // kBackground, since a format with few colours may have stored something else.
            // Blending then starts from equal values on both sides.
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x)
                    reference.Put(x, y, drawn.At(x, y));
            const std::vector<uint8_t> before = reference.Rows();

            Draw(*f.font, drawn, clip, 1, 20, "Wave&g");
            Draw(*f.font, reference, clip, 1, 20, "Wave&g");
            // Guards against an empty pass: if no glyph were drawn, the final comparison would
            // hold trivially.
            ASSERT_NE(reference.Rows(), before);
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const uint8_t* now = FrameRow(reference.fb, y) + 4 * x;
                    const uint8_t* was = before.data() + y * reference.fb.stride + 4 * x;
                    // Untouched pixels are skipped because writing them back through the format
                    // could change their bytes, which the drawing under test must leave alone.
                    if (std::memcmp(now, was, 4) != 0) expected.Put(x, y, reference.At(x, y));
                }
            EXPECT_EQ(drawn.Rows(), expected.Rows());
        }
    }
}

TEST(DrawDeviceText, ClippedToTheRectangleAndTheFrame) {
    OpenFont f(Face("Liberation Sans"), 24);
    ASSERT_TRUE(f.font);
    Buffer whole(kW, kH, kFormatArgb32);
    Buffer clipped(kW, kH, kFormatArgb32);
    for (Buffer* b : {&whole, &clipped})
        FillDeviceRect(b->fb, b->All(), b->All(), kBackground);
    Draw(*f.font, whole, whole.All(), 2, 20, "MMM");
    const Rect clip = {10, 30, 8, 15};
    Draw(*f.font, clipped, clip, 2, 20, "MMM");
    int32_t inside = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool in = x >= clip.xmin && x < clip.xmax && y >= clip.ymin && y < clip.ymax;
            const WorkPixel want = in ? whole.At(x, y) : Opaque(kBackground);
            // Inside the clip the pixels must equal the unclipped drawing, so clipping must not
            // shift or re-blend glyphs; outside, the background must remain.
            EXPECT_EQ(clipped.At(x, y), want) << x << "," << y;
            inside += in && want != Opaque(kBackground);
        }
    EXPECT_GT(inside, 20);

    // Text hanging over every edge of a small frame writes only inside it:
    // the same pixels as that part of a larger frame.
    Buffer small(12, 10, kFormatIndexed1, true);
    // Stays blank, to count how many pixels the text changed in the small frame.
    Buffer clean(12, 10, kFormatIndexed1, true);
    // Has a margin of 20 pixels on each side; the text drawn into it is shifted by the same 20, so
    // its pixel (x + 20, y + 20) matches (x, y) of the small frame.
    Buffer large(12 + 40, 10 + 40, kFormatIndexed1, true);
    for (Buffer* b : {&small, &clean, &large})
        FillDeviceRect(b->fb, b->All(), b->All(), kBackground);
    // Larger than both frames, so the cutting has to come from the frame's own bounds.
    const Rect beyond = {-100, 100, -100, 100};
    Draw(*f.font, small, beyond, -7, 12, "WWW");
    Draw(*f.font, large, beyond, 20 - 7, 20 + 12, "WWW");
    int32_t differs = 0;
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 12; ++x) {
            EXPECT_EQ(small.At(x, y), large.At(x + 20, y + 20)) << x << "," << y;
            differs += small.At(x, y) != clean.At(x, y);
        }
    EXPECT_GT(differs, 0);
    // Text whose line lies beyond the frame's top or bottom draws nothing
    // there; an empty clip draws nothing.
    const std::vector<uint8_t> before = clipped.Rows();
    Draw(*f.font, clipped, clipped.All(), 2, -30, "MMM");
    // The baseline is row 60 and the font is 24 pixels high, so even the tops of the letters stay
    // below the last row, 29.
    Draw(*f.font, clipped, clipped.All(), 2, kH + 30, "gjp");
    Draw(*f.font, clipped, kEmptyRect, 2, 20, "MMM");
    // Zero width: xmin equals xmax, though the rows span the whole frame.
    Draw(*f.font, clipped, Rect{20, 20, 0, kH}, 2, 20, "MMM");
    EXPECT_EQ(clipped.Rows(), before);
}

TEST(FillDeviceRect, OpaqueInsideTheClipOnly) {
    Buffer b(kW, kH, kFormatArgb32, true);
    FillDeviceRect(b.fb, b.All(), b.All(), 0x80FFFFFF);  // alpha is not used
    EXPECT_EQ(b.At(0, 0), Opaque(0xFFFFFFFF));
    // The two rectangles overlap in columns 10 to 19 and rows 5 to 11, and just that part is
    // filled. Both also reach outside the frame or each other, and the buffer is stored bottom up
    // while y still counts from the top.
    FillDeviceRect(b.fb, Rect{10, 40, -5, 12}, Rect{-20, 20, 5, 200}, kInk);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const bool in = x >= 10 && x < 20 && y >= 5 && y < 12;
            EXPECT_EQ(b.At(x, y), Opaque(in ? kInk : 0xFFFFFFFF)) << x << "," << y;
        }
    const std::vector<uint8_t> before = b.Rows();
    FillDeviceRect(b.fb, b.All(), kEmptyRect, kBackground);
    // Empty by width alone, since its ten rows are valid.
    FillDeviceRect(b.fb, b.All(), Rect{5, 5, 0, 10}, kBackground);
    EXPECT_EQ(b.Rows(), before);
}

}  // namespace
}  // namespace vorla
