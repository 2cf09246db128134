// BitWriter against the tag reader: what one writes the other reads back.
#include "authoring/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/tag_reader.h"

namespace vorla {
namespace {

// A reader over bytes written outside any tag.
TagReader ReaderOver(const std::vector<uint8_t>& bytes) {
    // The reader points straight at the vector's storage, since no length is passed that could
    // allow a copy, so the vector has to outlive the reader and keep its size.
    TagReader reader;
    TagReaderInit(reader, bytes.data(), 0);
    // No tag header is read here to set the end, so it is set by hand to cover the whole vector.
    reader.tagEnd = static_cast<uint32_t>(bytes.size());
    return reader;
}

TEST(BitWriterTest, ByteFieldsAreLittleEndian) {
    BitWriter w;
    w.WriteU8(0xAB);
    w.WriteU16(0x1234);
    w.WriteS16(-2);
    w.WriteU32(0x89ABCDEF);
    w.WriteString("hi");
    w.WriteString("");
    const uint8_t raw[] = {1, 2};
    w.WriteBytes(raw, 2);
    // 0x1234 comes out as 34 12 and -2, being 0xFFFE in 16 bits, as FE FF. The empty string still
    // adds its terminating zero, hence two zeros in a row after "hi".
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0xAB, 0x34, 0x12, 0xFE, 0xFF, 0xEF, 0xCD, 0xAB, 0x89,
                                               'h', 'i', 0, 0, 1, 2}));
}

TEST(BitWriterTest, BitsGoMostSignificantFirstAndPadWithZeros) {
    BitWriter w;
    w.WriteUBits(1, 1);
    w.WriteUBits(0, 1);
    w.WriteUBits(5, 3);                                  // 101
    w.WriteSBits(-1, 2);                                 // 11
    // The fields join to 1 0 101 11, seven bits, and one zero of padding completes the byte.
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0xAE}));  // 1010 1110

    BitWriter spans;
    spans.WriteUBits(0x3FF, 10);  // crosses a byte boundary
    spans.WriteUBits(0, 0);       // writes nothing
    spans.WriteUBits(0x80000001u, 32);
    // Ten ones, then a one, thirty zeros and a one make 42 bits. The last one is bit 41, the
    // second bit of the sixth byte, which gives 0x40 after padding.
    EXPECT_EQ(spans.Bytes(), (std::vector<uint8_t>{0xFF, 0xE0, 0x00, 0x00, 0x00, 0x40}));
}

TEST(BitWriterTest, ByteWritesAndQueriesFlushPendingBits) {
    BitWriter w;
    w.WriteUBits(1, 1);
    // Asking for the size changes the writer: it closes the current byte, so the two single bits
    // end up as 80 80 and not together as C0.
    EXPECT_EQ(w.Size(), 1u);  // the partial byte counts once flushed
    w.WriteUBits(1, 1);       // starts a fresh byte
    w.WriteU8(0x7F);
    w.FlushBits();  // aligned: nothing to do
    w.WriteUBits(3, 2);
    w.WriteString("a");
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0x80, 0x80, 0x7F, 0xC0, 'a', 0}));

    std::vector<uint8_t> taken = w.Take();
    EXPECT_EQ(taken.size(), 6u);
    EXPECT_EQ(w.Size(), 0u);
}

TEST(BitWriterTest, FieldsThatDoNotFitThrow) {
    BitWriter w;
    EXPECT_THROW(w.WriteUBits(2, 1), std::out_of_range);
    // A field of no bits can hold only zero, which is why the same width is accepted for the value
    // 0 elsewhere.
    EXPECT_THROW(w.WriteUBits(1, 0), std::out_of_range);
    EXPECT_THROW(w.WriteUBits(0, 33), std::out_of_range);
    EXPECT_THROW(w.WriteSBits(1, 1), std::out_of_range);  // SB[1] holds only 0 and -1
    // Two bits in two's complement reach from -2 to 1.
    EXPECT_THROW(w.WriteSBits(-3, 2), std::out_of_range);
    EXPECT_THROW(w.WriteSBits(-1, 0), std::out_of_range);
    // The explicit length keeps the zero byte inside the view; written out, it would end the
    // string early for a reader.
    EXPECT_THROW(w.WriteString(std::string_view("a\0b", 3)), std::invalid_argument);
    // Size flushes pending bits, so zero here also proves that no refused field left a partial
    // byte waiting.
    EXPECT_EQ(w.Size(), 0u);  // a refused field leaves nothing behind
}

TEST(BitWriterTest, BitsNeeded) {
    struct UCase {
        uint32_t value;
        uint32_t bits;
    };
    for (UCase c : {UCase{0, 0},
                    {1, 1},
                    {2, 2},
                    {3, 2},
                    {255, 8},
                    {256, 9},
                    {0x7FFFFFFF, 31},
                    {0x80000000u, 32},
                    {0xFFFFFFFFu, 32}})
        EXPECT_EQ(UBitsNeeded(c.value), c.bits) << c.value;

    struct SCase {
        int32_t value;
        uint32_t bits;
    };
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // A signed value needs its magnitude bits plus a sign bit: 127 takes 7 + 1 = 8 and 128 takes
    // 9, while -128 still fits 8. Zero needs none and -1 is the sign bit alone.
    for (SCase c : {SCase{0, 0},
                    {-1, 1},
                    {1, 2},
                    {-2, 2},
                    {2, 3},
                    {127, 8},
                    {-128, 8},
                    {128, 9},
                    {-129, 9},
                    {(1 << 30) - 1, 31},
                    {-(1 << 30), 31},
                    {1 << 30, 32},
                    {kMax, 32},
                    {kMin, 32}})
        EXPECT_EQ(SBitsNeeded(c.value), c.bits) << c.value;
}

// Every width with its extreme values, back to back in one stream so that
// each field starts at a different bit offset.
TEST(BitWriterTest, ExtremesOfEveryWidthReadBack) {
    BitWriter w;
    for (uint32_t n = 0; n <= 32; ++n) {
        // Shifting a 32-bit value by 32 is undefined, so the full width is spelled out. For n = 3
        // the limits are umax 7, smax 3 and smin -4.
        const uint32_t umax = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        const int32_t smax = n == 0 ? 0 : static_cast<int32_t>(umax >> 1);
        // Without the case for zero, smin would be -1, which a field of no bits refuses.
        const int32_t smin = n == 0 ? 0 : -smax - 1;
        w.WriteUBits(umax, n);
        w.WriteUBits(0, n);
        w.WriteSBits(smax, n);
        w.WriteSBits(smin, n);
        if (n > 0) w.WriteSBits(-1, n);
        // Each width writes 5n + 1 bits in total; without the extra one, width 8 would take
        // exactly 40 bits and leave the alignment as it was.
        w.WriteUBits(1, 1);  // shifts the next width's alignment
    }
    const std::vector<uint8_t> bytes = w.Take();
    TagReader r = ReaderOver(bytes);
    for (uint32_t n = 0; n <= 32; ++n) {
        const uint32_t umax = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        const int32_t smax = n == 0 ? 0 : static_cast<int32_t>(umax >> 1);
        const int32_t smin = n == 0 ? 0 : -smax - 1;
        EXPECT_EQ(ReadUBits(r, n), umax) << n;
        EXPECT_EQ(ReadUBits(r, n), 0u) << n;
        EXPECT_EQ(ReadSBits(r, n), smax) << n;
        EXPECT_EQ(ReadSBits(r, n), smin) << n;
        if (n > 0) {
            EXPECT_EQ(ReadSBits(r, n), -1) << n;
        }
        EXPECT_EQ(ReadUBits(r, 1), 1u) << n;
    }
    // The stream is 2673 bits long, 334 bytes and one bit, so the position must already count the
    // partly read last byte.
    EXPECT_EQ(r.pos, bytes.size());
}

// Random widths and values, mixed with byte fields; each signed value is
// written in exactly SBitsNeeded bits, which must also be the fewest.
TEST(BitWriterTest, RandomFieldsReadBack) {
    // The fixed seed repeats the generator's sequence from run to run, though the distribution
    // used below may map it differently in another standard library.
    std::mt19937 rng(20240611);
    struct Field {
        int kind;  // 0 unsigned bits, 1 signed bits, 2 u8, 3 u16, 4 u32
        uint32_t n;
        uint32_t value;
    };
    std::vector<Field> fields;
    BitWriter w;
    for (int i = 0; i < 5000; ++i) {
        Field f{static_cast<int>(rng() % 10), static_cast<uint32_t>(rng() % 33), 0};
        // Draws 5 to 9 fold onto 1, 0, 1, 0, 1, so seven in ten fields are bit fields and each
        // byte kind gets one in ten.
        if (f.kind >= 5) f.kind %= 2;  // mostly bit fields
        // Drawing the width first spreads values over all magnitudes; plain 32-bit draws would
        // nearly all need close to 32 bits.
        const uint32_t width = std::uniform_int_distribution<uint32_t>(0, 32)(rng);
        const uint32_t raw = width == 0 ? 0 : static_cast<uint32_t>(rng()) >> (32 - width);
        switch (f.kind) {
            case 0:
                // The value's width is drawn apart from the field's, so it is masked to fit: raw
                // 0x1F in a 3-bit field becomes 7.
                f.value = f.n == 32 ? raw : raw & ((1u << f.n) - 1);
                w.WriteUBits(f.value, f.n);
                break;
            case 1: {
                // Sign-extend the raw bits so negative values appear as often.
                const int32_t v =
                    width == 0 ? 0 : static_cast<int32_t>(raw << (32 - width)) >> (32 - width);
                // The bit pattern is kept unsigned so that one member serves all kinds. With width
                // 3 and raw 5 (101), v is -3 and the drawn n gives way to 3.
                f.value = static_cast<uint32_t>(v);
                f.n = SBitsNeeded(v);
                w.WriteSBits(v, f.n);
                if (f.n > 0) {
                    // A separate writer takes the refused attempt, so the stream under test holds
                    // only the recorded fields.
                    BitWriter narrower;
                    EXPECT_THROW(narrower.WriteSBits(v, f.n - 1), std::out_of_range) << v;
                }
                break;
            }
            case 2:
                f.value = raw & 0xFF;
                w.WriteU8(static_cast<uint8_t>(f.value));
                break;
            case 3:
                f.value = raw & 0xFFFF;
                w.WriteU16(static_cast<uint16_t>(f.value));
                break;
            default:
                f.value = raw;
                w.WriteU32(f.value);
                break;
        }
        fields.push_back(f);
    }
    const std::vector<uint8_t> bytes = w.Take();
    TagReader r = ReaderOver(bytes);
    for (size_t i = 0; i < fields.size(); ++i) {
        const Field& f = fields[i];
        uint32_t got = 0;
        switch (f.kind) {
            case 0:
                got = ReadUBits(r, f.n);
                break;
            case 1:
                got = static_cast<uint32_t>(ReadSBits(r, f.n));
                break;
            case 2:
                // Byte writes pad the pending bits first, so the reader has to skip the same
                // padding before it reads whole bytes.
                AlignBits(r), got = ReadU8(r);
                break;
            case 3:
                AlignBits(r), got = ReadU16(r);
                break;
            default:
                AlignBits(r), got = ReadU32(r);
                break;
        }
        // The first mismatch ends the test, because a reader out of step would make the fields
        // after it meaningless.
        ASSERT_EQ(got, f.value) << "field " << i << " kind " << f.kind << " n " << f.n;
    }
    EXPECT_EQ(r.pos, bytes.size());
}

}  // namespace
}  // namespace vorla
