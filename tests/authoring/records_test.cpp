// The record writers against the reader's Read* procedures: edge values,
// minimal field widths, clamping, and random records mixed in one stream.
#include "authoring/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/tag_reader.h"

namespace vorla {

namespace {

constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr int32_t kLo = kRecordFieldMin;  // -2^30
constexpr int32_t kHi = kRecordFieldMax;  // 2^30 - 1

// Field arrays, so that gtest compares whole records and prints them.
std::array<int32_t, 4> F(const Rect& r) {
    return {r.xmin, r.xmax, r.ymin, r.ymax};
}
std::array<int32_t, 6> F(const Matrix& m) {
    return {m.a, m.b, m.c, m.d, m.tx, m.ty};
}
std::array<int32_t, 9> F(const ColorTransform& c) {
    return {static_cast<int32_t>(c.flags),
            c.redMult,
            c.greenMult,
            c.blueMult,
            c.alphaMult,
            c.redAdd,
            c.greenAdd,
            c.blueAdd,
            c.alphaAdd};
}

TagReader ReaderOver(const std::vector<uint8_t>& bytes) {
    TagReader reader;
    TagReaderInit(reader, bytes.data(), 0);
    reader.tagEnd = static_cast<uint32_t>(bytes.size());
    return reader;
}

int32_t Clamp(int32_t v) {
    return std::clamp(v, kLo, kHi);
}

Rect ClampRect(Rect r) {
    return {Clamp(r.xmin), Clamp(r.xmax), Clamp(r.ymin), Clamp(r.ymax)};
}

Matrix ClampMatrix(Matrix m) {
    return {Clamp(m.a), Clamp(m.b), Clamp(m.c), Clamp(m.d), Clamp(m.tx), Clamp(m.ty)};
}

// What a colour transform reads back as: terms clamped, absent groups (and
// alpha without alpha) at identity, flags as written.
ColorTransform Expected(ColorTransform ct, bool withAlpha) {
    auto clamp = [](int16_t v) {
        return static_cast<int16_t>(std::clamp<int16_t>(v, kColorTermMin, kColorTermMax));
    };
    ColorTransform e{};
    e.flags = ct.flags & 3;
    e.redMult = e.greenMult = e.blueMult = e.alphaMult = 256;
    if (ct.flags & 1) {
        e.redMult = clamp(ct.redMult), e.greenMult = clamp(ct.greenMult);
        e.blueMult = clamp(ct.blueMult);
        if (withAlpha) e.alphaMult = clamp(ct.alphaMult);
    }
    if (ct.flags & 2) {
        e.redAdd = clamp(ct.redAdd), e.greenAdd = clamp(ct.greenAdd);
        e.blueAdd = clamp(ct.blueAdd);
        if (withAlpha) e.alphaAdd = clamp(ct.alphaAdd);
    }
    return e;
}

// The width the writer must pick for a group: the fewest bits for all values.
uint32_t GroupBits(std::initializer_list<int32_t> values) {
    uint32_t n = 0;
    for (int32_t v : values)
        n = std::max(n, SBitsNeeded(v));
    return n;
}

// Writes one record, reads it back and checks that the reader ends exactly
// on the last byte written (the record was flushed and nothing is missing).
template <typename T, typename WriteFn, typename ReadFn>
T RoundTrip(const T& value, WriteFn write, ReadFn read, std::vector<uint8_t>* bytesOut = nullptr) {
    BitWriter w;
    write(w, value);
    std::vector<uint8_t> bytes = w.Take();
    TagReader r = ReaderOver(bytes);
    T got = read(r);
    EXPECT_EQ(r.pos, bytes.size());
    if (bytesOut) *bytesOut = bytes;
    return got;
}

Rect RoundTripRect(const Rect& r, std::vector<uint8_t>* bytes = nullptr) {
    return RoundTrip(r, WriteRect, ReadRect, bytes);
}
Matrix RoundTripMatrix(const Matrix& m, std::vector<uint8_t>* bytes = nullptr) {
    return RoundTrip(m, WriteMatrix, ReadMatrix, bytes);
}
ColorTransform RoundTripCt(const ColorTransform& ct, bool withAlpha) {
    return RoundTrip(
        ct, [&](BitWriter& w, const ColorTransform& c) { WriteColorTransform(w, c, withAlpha); },
        [&](TagReader& r) { return ReadColorTransform(r, withAlpha); });
}

// ---- rectangle ----

TEST(RecordsTest, RectEdgeValues) {
    const Rect cases[] = {
        {0, 0, 0, 0},
        {0, 1, 0, -1},
        {0, 550 * 20, 0, 400 * 20},
        {-1, -1, -1, -1},
        {-16384, 16383, 127, -128},
        {kLo, kHi, kLo, kHi},
        {kHi, kLo, 0, 1},
    };
    for (const Rect& r : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(F(RoundTripRect(r, &bytes)), F(r));
        const uint32_t n = GroupBits({r.xmin, r.xmax, r.ymin, r.ymax});
        EXPECT_EQ(bytes[0] >> 3, n) << "minimal width";
        EXPECT_EQ(bytes.size(), (5 + 4 * n + 7) / 8);
    }
}

// Beyond 31 signed bits a field cannot be carried: the writer clamps, so the
// empty rectangle and other 32-bit extremes come back as the nearest values.
TEST(RecordsTest, RectOutsideThirtyOneBitsIsClamped) {
    const Rect cases[] = {
        {kMin32, kMax32, kMin32, kMax32},
        {kMin32, kMin32, kMin32, kMin32},  // the empty rectangle
        {kHi + 1, kLo - 1, 0, 0},
    };
    for (const Rect& r : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(F(RoundTripRect(r, &bytes)), F(ClampRect(r)));
        EXPECT_EQ(bytes[0] >> 3, 31u);
    }
}

// ---- matrix ----

// Reads the presence bits and widths of a written matrix by hand.
struct MatrixLayout {
    bool hasScale = false;
    uint32_t scaleBits = 0;
    bool hasRotate = false;
    uint32_t rotateBits = 0;
    uint32_t translateBits = 0;
};

MatrixLayout LayoutOf(const std::vector<uint8_t>& bytes) {
    TagReader r = ReaderOver(bytes);
    MatrixLayout l;
    if ((l.hasScale = ReadUBits(r, 1) != 0)) {
        l.scaleBits = ReadUBits(r, 5);
        ReadUBits(r, l.scaleBits), ReadUBits(r, l.scaleBits);
    }
    if ((l.hasRotate = ReadUBits(r, 1) != 0)) {
        l.rotateBits = ReadUBits(r, 5);
        ReadUBits(r, l.rotateBits), ReadUBits(r, l.rotateBits);
    }
    l.translateBits = ReadUBits(r, 5);
    return l;
}

TEST(RecordsTest, MatrixWritesOnlyTheGroupsItNeeds) {
    const Matrix cases[] = {
        {kFixedOne, 0, 0, kFixedOne, 0, 0},       // identity
        {kFixedOne, 0, 0, kFixedOne, 20, -20},    // translation only
        {kFixedOne, 0, 0, 2 * kFixedOne, 0, 0},   // d alone differs
        {-kFixedOne, 0, 0, kFixedOne, 0, 0},      // a alone differs
        {0, 0, 0, 0, 0, 0},                       // zero scale is still a scale
        {kFixedOne, 1, 0, kFixedOne, 0, 0},       // b alone
        {kFixedOne, 0, -1, kFixedOne, 0, 0},      // c alone
        {0, kFixedOne, -kFixedOne, 0, 100, 200},  // a quarter turn
        {kFixedOne / 2, 3, -7, kFixedOne * 3, kLo, kHi},
        {kLo, kHi, kLo, kHi, kLo, kHi},
        {kFixedOne, 0, 0, kFixedOne, kHi, kLo},
    };
    for (const Matrix& m : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(F(RoundTripMatrix(m, &bytes)), F(m));
        const MatrixLayout l = LayoutOf(bytes);
        const bool wantScale = m.a != kFixedOne || m.d != kFixedOne;
        const bool wantRotate = m.b != 0 || m.c != 0;
        EXPECT_EQ(l.hasScale, wantScale);
        EXPECT_EQ(l.hasRotate, wantRotate);
        if (wantScale) {
            EXPECT_EQ(l.scaleBits, GroupBits({m.a, m.d}));
        }
        if (wantRotate) {
            EXPECT_EQ(l.rotateBits, GroupBits({m.b, m.c}));
        }
        EXPECT_EQ(l.translateBits, GroupBits({m.tx, m.ty}));
    }
    // Identity is the smallest matrix: two clear bits and an empty translation.
    std::vector<uint8_t> bytes;
    RoundTripMatrix({kFixedOne, 0, 0, kFixedOne, 0, 0}, &bytes);
    EXPECT_EQ(bytes, std::vector<uint8_t>{0x00});
}

TEST(RecordsTest, MatrixOutsideThirtyOneBitsIsClamped) {
    const Matrix cases[] = {
        {kMin32, kMax32, kMin32, kMax32, kMin32, kMax32},
        {kFixedOne, 0, 0, kFixedOne, kMax32, kMin32},
    };
    for (const Matrix& m : cases)
        EXPECT_EQ(F(RoundTripMatrix(m)), F(ClampMatrix(m)));
}

// ---- colour transform ----

TEST(RecordsTest, ColorTransformKeepsFlagsAndTerms) {
    const ColorTransform identity{0, 256, 0, 256, 0, 256, 0, 256, 0};
    // flags, alphaMult, alphaAdd, redMult, redAdd, greenMult, greenAdd, blueMult, blueAdd
    const ColorTransform cases[] = {
        identity,
        {1, 128, 0, 0, 0, -1, 0, 256, 0},
        {2, 256, -255, 256, 255, 256, 1, 256, -1},
        {3, 16383, -16384, -16384, 16383, 0, 0, 1, -1},
        {3, 0, 0, 0, 0, 0, 0, 0, 0},              // flags set, every term zero
        {1, 256, 77, 512, 77, 256, 77, 256, 77},  // add terms ignored without bit 1
        {2, 99, 0, 99, 10, 99, 0, 99, 0},         // multiply terms ignored without bit 0
        {0, 1, 2, 3, 4, 5, 6, 7, 8},              // neither group written
    };
    for (bool withAlpha : {false, true}) {
        for (const ColorTransform& ct : cases) {
            EXPECT_EQ(F(RoundTripCt(ct, withAlpha)), F(Expected(ct, withAlpha)))
                << "withAlpha " << withAlpha << " flags " << ct.flags;
        }
    }
}

TEST(RecordsTest, ColorTransformWidthIsMinimalOverWrittenTerms) {
    // flags, alphaMult, alphaAdd, redMult, redAdd, greenMult, greenAdd, blueMult, blueAdd
    const ColorTransform both{3, 256, -1000, 2, 1, 3, -4, 5, 6};
    const ColorTransform multOnly{1, 256, -1000, 2, 1, 3, -4, 5, 6};
    const ColorTransform addOnly{2, 16000, 1, 16000, 1, 16000, -1, 16000, 0};
    const ColorTransform none{0, 16000, 1, 16000, 1, 16000, -1, 16000, 0};
    struct Case {
        ColorTransform ct;
        bool withAlpha;
        uint32_t bits;
    };
    const Case cases[] = {
        {both, true, SBitsNeeded(-1000)},    // the alpha add is the widest term
        {both, false, SBitsNeeded(6)},       // ... and is not written without alpha
        {multOnly, true, SBitsNeeded(256)},  // the add terms do not count
        {multOnly, false, SBitsNeeded(5)},
        {addOnly, true, 2},  // the unwritten multiply terms do not count
        {addOnly, false, 2},
        {none, true, 0},
    };
    for (const Case& c : cases) {
        BitWriter w;
        WriteColorTransform(w, c.ct, c.withAlpha);
        const std::vector<uint8_t> bytes = w.Take();
        TagReader r = ReaderOver(bytes);
        EXPECT_EQ(ReadUBits(r, 2), c.ct.flags);
        EXPECT_EQ(ReadUBits(r, 4), c.bits) << "flags " << c.ct.flags << " alpha " << c.withAlpha;
        const uint32_t groups = (c.ct.flags & 1) + (c.ct.flags >> 1 & 1);
        EXPECT_EQ(bytes.size(), (6 + groups * (c.withAlpha ? 4 : 3) * c.bits + 7) / 8);
    }
}

// int16 terms beyond 15 signed bits saturate rather than wrap.
TEST(RecordsTest, ColorTransformTermsBeyondFifteenBitsAreClamped) {
    const ColorTransform ct{3, 32767, -32768, -32768, 32767, 16384, -16385, 256, 0};
    for (bool withAlpha : {false, true}) {
        const ColorTransform got = RoundTripCt(ct, withAlpha);
        EXPECT_EQ(F(got), F(Expected(ct, withAlpha)));
        EXPECT_EQ(got.redMult, kColorTermMin);
        EXPECT_EQ(got.redAdd, kColorTermMax);
        EXPECT_EQ(got.greenMult, kColorTermMax);
        EXPECT_EQ(got.greenAdd, kColorTermMin);
    }
}

TEST(RecordsTest, ColorTransformFlagsFor) {
    const ColorTransform identity{0, 256, 0, 256, 0, 256, 0, 256, 0};
    EXPECT_EQ(ColorTransformFlagsFor(identity, true), 0u);
    ColorTransform ct = identity;
    ct.alphaMult = 128;
    EXPECT_EQ(ColorTransformFlagsFor(ct, false), 0u);
    EXPECT_EQ(ColorTransformFlagsFor(ct, true), 1u);
    ct.blueAdd = -1;
    EXPECT_EQ(ColorTransformFlagsFor(ct, false), 2u);
    EXPECT_EQ(ColorTransformFlagsFor(ct, true), 3u);
}

// ---- colours ----

TEST(RecordsTest, ColorsAreRedGreenBlueBytes) {
    BitWriter w;
    w.WriteUBits(1, 1);  // a pending bit must not shift the colour bytes
    WriteRGB(w, 0x80332211);
    WriteRGBA(w, 0x80332211);
    WriteRGBA(w, 0);
    WriteRGBA(w, 0xFFFFFFFF);
    const std::vector<uint8_t> bytes = w.Take();
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x80, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x80, 0, 0, 0,
                                           0, 0xFF, 0xFF, 0xFF, 0xFF}));
    TagReader r = ReaderOver(bytes);
    ReadU8(r);
    EXPECT_EQ(ReadRGB(r), 0xFF332211u);  // alpha 255 without alpha
    EXPECT_EQ(ReadRGBA(r), 0x80332211u);
    EXPECT_EQ(ReadRGBA(r), 0u);
    EXPECT_EQ(ReadRGBA(r), 0xFFFFFFFFu);
}

// ---- sound info ----

SoundInfoRecord MakeSoundInfo(uint8_t flags, size_t points) {
    SoundInfoRecord info;
    info.flags = flags;
    info.inPoint = 0xFFFFFFFFu;
    info.outPoint = 0x12345678;
    info.loopCount = 0xFFFF;
    for (size_t i = 0; i < points; ++i)
        info.envelope.push_back({static_cast<uint32_t>(i * 1000 + 1), static_cast<uint16_t>(i),
                                 static_cast<uint16_t>(0xFFFF - i)});
    return info;
}

TEST(RecordsTest, SoundInfoWritesExactlyTheAnnouncedFields) {
    for (uint32_t flags :
         {0x00, 0x01, 0x02, 0x04, 0x08, 0x05, 0x0A, 0x0F, 0x10, 0x3F, 0xF0, 0xF8, 0xFF}) {
        for (size_t points : {size_t{0}, size_t{1}, size_t{8}, size_t{9}, size_t{255}}) {
            const SoundInfoRecord info = MakeSoundInfo(static_cast<uint8_t>(flags), points);
            BitWriter w;
            WriteSoundInfo(w, info);
            w.WriteU8(0xA5);  // a sentinel right after the record
            const std::vector<uint8_t> bytes = w.Take();
            const bool env = flags & kSoundInfoHasEnvelope;
            size_t want = 1 + (flags & 1 ? 4 : 0) + (flags & 2 ? 4 : 0) + (flags & 4 ? 2 : 0) +
                          (env ? 1 + 8 * points : 0);
            ASSERT_EQ(bytes.size(), want + 1) << flags << " " << points;

            TagReader r = ReaderOver(bytes);
            SoundInfo got{};
            ReadSoundInfo(r, &got);
            EXPECT_EQ(ReadU8(r), 0xA5) << "reader and writer agree on the record's end";
            EXPECT_EQ(got.flags, flags);
            EXPECT_EQ(got.inPoint, flags & 1 ? info.inPoint : 0u);
            EXPECT_EQ(got.outPoint, flags & 2 ? info.outPoint : 0u);
            EXPECT_EQ(got.loopCount, flags & 4 ? info.loopCount : 0u);
            const size_t kept = env ? std::min<size_t>(points, kMaxEnvelopePoints) : 0;
            ASSERT_EQ(got.envelopeCount, kept);
            for (size_t i = 0; i < kept; ++i) {
                EXPECT_EQ(got.envelope[i].position, info.envelope[i].position);
                EXPECT_EQ(got.envelope[i].leftLevel, info.envelope[i].leftLevel);
                EXPECT_EQ(got.envelope[i].rightLevel, info.envelope[i].rightLevel);
            }
            TagReader skip = ReaderOver(bytes);
            ReadSoundInfo(skip, nullptr);
            EXPECT_EQ(skip.pos, want);
        }
    }
}

TEST(RecordsTest, SoundInfoEnvelopeOverCountByteThrows) {
    BitWriter w;
    EXPECT_THROW(WriteSoundInfo(w, MakeSoundInfo(kSoundInfoHasEnvelope, 256)), std::length_error);
    // Without the envelope bit the points are not written, however many.
    WriteSoundInfo(w, MakeSoundInfo(0, 256));
    EXPECT_EQ(w.Size(), 1u);
}

// ---- random records ----

// A value whose width is uniform over 0..bits, so narrow and wide fields are
// equally common.
int32_t RandomSigned(std::mt19937& rng, uint32_t bits) {
    const uint32_t width = std::uniform_int_distribution<uint32_t>(0, bits)(rng);
    if (width == 0) return 0;
    const uint32_t raw = static_cast<uint32_t>(rng()) >> (32 - width);
    return static_cast<int32_t>(raw << (32 - width)) >> (32 - width);
}

Rect RandomRect(std::mt19937& rng) {
    return {RandomSigned(rng, 32), RandomSigned(rng, 32), RandomSigned(rng, 32),
            RandomSigned(rng, 32)};
}

Matrix RandomMatrix(std::mt19937& rng) {
    Matrix m{kFixedOne, 0, 0, kFixedOne, 0, 0};
    if (rng() % 2) m.a = RandomSigned(rng, 32), m.d = RandomSigned(rng, 32);
    if (rng() % 4 == 0) m.d = kFixedOne;  // one of the pair at 1.0
    if (rng() % 2) m.b = RandomSigned(rng, 32), m.c = RandomSigned(rng, 32);
    if (rng() % 4 == 0) m.b = 0;
    m.tx = RandomSigned(rng, 32), m.ty = RandomSigned(rng, 32);
    return m;
}

ColorTransform RandomCt(std::mt19937& rng) {
    auto term = [&] { return static_cast<int16_t>(RandomSigned(rng, 16)); };
    ColorTransform ct;
    ct.flags = rng() % 4;
    ct.alphaMult = term(), ct.alphaAdd = term(), ct.redMult = term(), ct.redAdd = term();
    ct.greenMult = term(), ct.greenAdd = term(), ct.blueMult = term(), ct.blueAdd = term();
    return ct;
}

TEST(RecordsTest, RandomRecordsReadBack) {
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        const Rect r = RandomRect(rng);
        ASSERT_EQ(F(RoundTripRect(r)), F(ClampRect(r)));
        const Matrix m = RandomMatrix(rng);
        ASSERT_EQ(F(RoundTripMatrix(m)), F(ClampMatrix(m)));
        const ColorTransform ct = RandomCt(rng);
        const bool withAlpha = rng() % 2;
        ASSERT_EQ(F(RoundTripCt(ct, withAlpha)), F(Expected(ct, withAlpha)));
    }
}

// Records of every kind back to back in one stream, with loose bit fields
// between them: each record must start and end on the byte boundary the
// reader expects.
TEST(RecordsTest, MixedRecordSequenceReadsBack) {
    std::mt19937 rng(99);
    struct Item {
        int kind;
        Rect rect;
        Matrix matrix;
        ColorTransform ct;
        bool withAlpha;
        RGBA color;
        uint32_t bits;
    };
    std::vector<Item> items;
    BitWriter w;
    for (int i = 0; i < 3000; ++i) {
        Item it{static_cast<int>(rng() % 7),
                RandomRect(rng),
                RandomMatrix(rng),
                RandomCt(rng),
                rng() % 2 == 0,
                static_cast<RGBA>(rng()),
                static_cast<uint32_t>(rng() % 8)};
        switch (it.kind) {
            case 0:
                WriteRect(w, it.rect);
                break;
            case 1:
                WriteMatrix(w, it.matrix);
                break;
            case 2:
                WriteColorTransform(w, it.ct, it.withAlpha);
                break;
            case 3:
                WriteRGB(w, it.color);
                break;
            case 4:
                WriteRGBA(w, it.color);
                break;
            case 5:
                WriteSoundInfo(w, MakeSoundInfo(static_cast<uint8_t>(it.color), it.bits));
                break;
            default:
                w.WriteUBits(it.color & ((1u << it.bits) - 1), it.bits);
                break;
        }
        items.push_back(it);
    }
    const std::vector<uint8_t> bytes = w.Take();
    TagReader r = ReaderOver(bytes);
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& it = items[i];
        SCOPED_TRACE(testing::Message() << "item " << i << " kind " << it.kind);
        switch (it.kind) {
            case 0:
                ASSERT_EQ(F(ReadRect(r)), F(ClampRect(it.rect)));
                break;
            case 1:
                ASSERT_EQ(F(ReadMatrix(r)), F(ClampMatrix(it.matrix)));
                break;
            case 2:
                ASSERT_EQ(F(ReadColorTransform(r, it.withAlpha)), F(Expected(it.ct, it.withAlpha)));
                break;
            case 3:
                AlignBits(r);
                ASSERT_EQ(ReadRGB(r), it.color | 0xFF000000u);
                break;
            case 4:
                AlignBits(r);
                ASSERT_EQ(ReadRGBA(r), it.color);
                break;
            case 5: {
                AlignBits(r);
                SoundInfo got{};
                ReadSoundInfo(r, &got);
                ASSERT_EQ(got.flags, static_cast<uint8_t>(it.color));
                break;
            }
            default:
                // Loose bits right after a record start on a fresh byte: the
                // record's padding bits are not theirs.
                if (i > 0 && items[i - 1].kind != 6) AlignBits(r);
                ASSERT_EQ(ReadUBits(r, it.bits), it.color & ((1u << it.bits) - 1));
                break;
        }
    }
    EXPECT_EQ(r.pos, bytes.size());
}

}  // namespace
}  // namespace vorla
