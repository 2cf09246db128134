// The system's fonts through fontconfig and FreeType, on the fonts
// scripts/setup installs: Liberation (metric-compatible with the faces
// movies name) and IPA Gothic (Japanese, no bold face).
#include "platform/device_font.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vorla {
namespace {

TEST(DeviceFamilyInstalled, OnlyFamiliesTheSystemReallyHas) {
    struct Case {
        const char* family;
        bool installed;
    } cases[] = {
        {"Liberation Sans", true},
        {"LIBERATION sans", true},  // ASCII case does not matter
        {"IPA\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
         true},            // IPAゴシック: a second name
        {"Arial", false},  // fontconfig offers Liberation Sans instead
        {"Times New Roman", false},
        {"Liberation", false},  // a prefix is not the family
        {"Vorla No Such Face", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DeviceFamilyInstalled(c.family), c.installed) << c.family;
}

struct Held {
    DeviceFace* face;
    explicit Held(const DeviceFontRequest& r) : face(AcquireDeviceFace(r)) {}
    Held(const Held&) = delete;
    ~Held() { ReleaseDeviceFace(face); }
};

std::vector<int32_t> Extents(DeviceFace& face, const std::u32string& s) {
    std::vector<int32_t> e(s.size() + 1, -1);
    MeasureDeviceString(face, reinterpret_cast<const uint32_t*>(s.data()),
                        static_cast<int32_t>(s.size()), e.data());
    return e;
}

struct Ink {
    int images = 0;
    int partial = 0;  // coverage strictly between 0 and 255
    int full = 0;
    int32_t minLeft = INT32_MAX, maxRight = INT32_MIN, maxTop = INT32_MIN, minBottom = INT32_MAX;
};

void Collect(void* context, const DeviceGlyphImage& image) {
    Ink& ink = *static_cast<Ink*>(context);
    ink.images++;
    for (int32_t y = 0; y < image.rows; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t c = image.coverage[y * image.pitch + x];
            ink.partial += c > 0 && c < 255;
            ink.full += c == 255;
        }
    ink.minLeft = std::min(ink.minLeft, image.left);
    ink.maxRight = std::max(ink.maxRight, image.left + image.width);
    ink.maxTop = std::max(ink.maxTop, image.top);
    ink.minBottom = std::min(ink.minBottom, image.top - image.rows);
}

Ink Render(DeviceFace& face, const std::u32string& s, int32_t x0 = INT32_MIN,
           int32_t x1 = INT32_MAX) {
    Ink ink;
    RenderDeviceString(face, reinterpret_cast<const uint32_t*>(s.data()),
                       static_cast<int32_t>(s.size()), x0, x1, Collect, &ink);
    return ink;
}

TEST(DeviceFace, SameRequestSharesOneSizeAndMetricsFitTheEm) {
    const DeviceFontRequest r = {"Liberation Sans", false, false, false, 20, true};
    Held a(r), b(r);
    ASSERT_TRUE(a.face);
    EXPECT_EQ(a.face, b.face);
    DeviceFontRequest other = r;
    other.emPixels = 21;
    Held c(other);
    EXPECT_NE(c.face, a.face);
    const DeviceFaceMetrics m = DeviceFaceMetricsOf(*a.face);
    // Liberation Sans has Arial's system metrics: 1854 and 434 of 2048.
    EXPECT_EQ(m.ascent, 18);
    EXPECT_EQ(m.descent, 4);
    EXPECT_EQ(m.height, 22);
}

TEST(DeviceFace, SizesOutOfRangeOpenNothing) {
    for (int32_t em : {0, -20, kMaxDeviceEmPixels + 1}) {
        const DeviceFontRequest r = {"Liberation Sans", false, false, false, em, true};
        EXPECT_EQ(AcquireDeviceFace(r), nullptr) << em;
    }
}

TEST(MeasureDeviceString, PrefixExtentsIncludeKerning) {
    Held f(DeviceFontRequest{"Liberation Sans", false, false, false, 40, true});
    ASSERT_TRUE(f.face);
    const auto a = Extents(*f.face, U"A");
    const auto v = Extents(*f.face, U"V");
    const auto av = Extents(*f.face, U"AV");
    EXPECT_EQ(av[0], 0);
    EXPECT_EQ(av[1], a[1]);         // the first prefix ends at A's advance
    EXPECT_LT(av[2], a[1] + v[1]);  // the pair is kerned closer
    const auto hi = Extents(*f.face, U"Hi");
    const auto h = Extents(*f.face, U"H");
    const auto i = Extents(*f.face, U"i");
    EXPECT_EQ(hi[2], h[1] + i[1]);  // an unkerned pair just adds
    EXPECT_EQ(Extents(*f.face, U"")[0], 0);
}

TEST(RenderDeviceString, AntiAliasedAndMonoCoverage) {
    Held aa(DeviceFontRequest{"Liberation Serif", false, false, false, 24, true});
    Held mono(DeviceFontRequest{"Liberation Serif", false, false, false, 24, false});
    ASSERT_TRUE(aa.face && mono.face);
    const Ink a = Render(*aa.face, U"Sow");
    const Ink m = Render(*mono.face, U"Sow");
    EXPECT_EQ(a.images, 3);
    EXPECT_GT(a.partial, 0);
    EXPECT_EQ(m.partial, 0);
    EXPECT_GT(m.full, 0);
    // The ink sits on the baseline, inside the cell, starting near the origin.
    const DeviceFaceMetrics metrics = DeviceFaceMetricsOf(*aa.face);
    EXPECT_LE(a.maxTop, metrics.ascent);
    EXPECT_GE(a.minBottom, -metrics.descent);
    EXPECT_GE(a.minLeft, -1);
    EXPECT_LE(a.maxRight, Extents(*aa.face, U"Sow")[3] + 1);
}

TEST(RenderDeviceString, GlyphsOutsideTheRangeAreSkipped) {
    Held f(DeviceFontRequest{"Liberation Mono", false, false, false, 10, true});
    ASSERT_TRUE(f.face);
    // Twenty 6-pixel cells; only those near 60..72 are rasterized.
    const std::u32string s(20, U'x');
    const Ink all = Render(*f.face, s);
    const Ink some = Render(*f.face, s, 60, 72);
    EXPECT_EQ(all.images, 20);
    EXPECT_GT(some.images, 0);
    EXPECT_LT(some.images, 8);
    EXPECT_EQ(Render(*f.face, s, 1000, 2000).images, 0);
}

TEST(DeviceFace, JapaneseRequestForAMissingFamilyTakesAJapaneseFace) {
    // ゴ and a full-width A.
    const std::u32string kana = U"\u30B4\uFF21";
    Held ja(DeviceFontRequest{"Vorla No Such Face", false, false, true, 20, true});
    ASSERT_TRUE(ja.face);
    const auto e = Extents(*ja.face, kana);
    EXPECT_EQ(e[1], 20);  // full width: one em
    EXPECT_EQ(e[2], 40);
    EXPECT_EQ(Render(*ja.face, kana).images, 2);
}

TEST(DeviceFace, MissingBoldAndItalicAreSynthesized) {
    // IPA Gothic has one upright regular face.
    Held plain(DeviceFontRequest{"IPAGothic", false, false, true, 40, true});
    Held bold(DeviceFontRequest{"IPAGothic", true, false, true, 40, true});
    Held italic(DeviceFontRequest{"IPAGothic", false, true, true, 40, true});
    ASSERT_TRUE(plain.face && bold.face && italic.face);
    EXPECT_NE(plain.face, bold.face);
    EXPECT_NE(plain.face, italic.face);
    const Ink p = Render(*plain.face, U"l");
    const Ink b = Render(*bold.face, U"l");
    const Ink i = Render(*italic.face, U"l");
    EXPECT_GT(b.full, p.full);                                  // heavier strokes
    EXPECT_GT(i.maxRight - i.minLeft, p.maxRight - p.minLeft);  // slanted: wider box
}

// What one size of a face gives for a string: its extents and its ink.
std::vector<int32_t> Signature(int32_t em, bool antiAlias) {
    Held f(DeviceFontRequest{"Liberation Sans", em % 3 == 0, false, false, em, antiAlias});
    if (!f.face) return {};
    const std::u32string s = U"Wavy kerning, AV To";
    std::vector<int32_t> out = Extents(*f.face, s);
    const Ink ink = Render(*f.face, s);
    out.insert(out.end(), {ink.images, ink.partial, ink.full, ink.minLeft, ink.maxRight});
    return out;
}

TEST(DeviceFace, PlayersOnSeveralThreadsShareTheCaches) {
    // Four threads make, use and drop 48 sizes between them: more than are
    // kept, so sizes are dropped while others are in use.
    constexpr int kThreads = 4, kEach = 12;
    std::vector<std::vector<int32_t>> got(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &got] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < kEach; ++i)
                    got[t * kEach + i] = Signature(60 + t * kEach + i, (i & 1) != 0);
        });
    for (std::thread& th : threads)
        th.join();
    for (int k = 0; k < kThreads * kEach; ++k) {
        ASSERT_FALSE(got[k].empty());
        EXPECT_EQ(got[k], Signature(60 + k, (k % kEach & 1) != 0)) << k;
    }
}

}  // namespace
}  // namespace vorla
