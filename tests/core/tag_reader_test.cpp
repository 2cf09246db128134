#include "core/tag_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"

namespace vorla {
namespace {

// Bytes from a string of '0' and '1' (spaces ignored), most significant bit
// first, the last byte padded with zeros. Independent of the movie writer, so
// the bit order is checked against hand-made data.
std::vector<uint8_t> Bits(const std::string& s) {
    std::vector<uint8_t> out;
    // Counts bits, not characters, so spaces can group fields without shifting them. "00011 001
    // 111 011 100" is 17 bits and gives 0x19, 0xEE, 0x00.
    int n = 0;
    for (char c : s) {
        if (c == ' ') continue;
        if (n % 8 == 0) out.push_back(0);
        if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
        n++;
    }
    return out;
}

// A reader over `data` as the body of one tag ending at the end of data.
TagReader Over(const std::vector<uint8_t>& data) {
    // The reader points into `data` and copies nothing, so the vector must outlive it and must not
    // be resized meanwhile. tagEnd is set by hand because TagReaderInit leaves it at 0x20000000,
    // far beyond these small buffers.
    TagReader r;
    TagReaderInit(r, data.data(), 0);
    r.tagEnd = static_cast<uint32_t>(data.size());
    return r;
}

TEST(TagReader, FreshReaderHasNoTag) {
    TagReader r;
    // A null buffer will do here, since nothing is read through it.
    TagReaderInit(r, nullptr, 12);
    EXPECT_EQ(r.pos, 12u);
    EXPECT_EQ(r.tagEnd, 0x20000000u);
}

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    // Counted from the start of the buffer, not from the reader's position.
    uint32_t available;
    int32_t code;      // -1: incomplete
    uint32_t bodyPos;  // when complete
    uint32_t tagEnd;
};

// A short-form header for `code` and `length`, followed by `present` body bytes.
std::vector<uint8_t> ShortTag(uint32_t code, uint32_t length, size_t present) {
    // The low six bits hold the length and the rest the code, so `length` must stay below 63, the
    // value that announces a 32-bit length. Code 1 with length 0 gives 0x0040, stored as 0x40,
    // 0x00.
    uint32_t word = code << 6 | length;
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    // `present` may be less than `length`, which is how a tag with part of its body missing is
    // made.
    bytes.resize(2 + present, 0);
    return bytes;
}

TEST(TagReader, ReadTagHeaderCases) {
    // 0x7F, 0x00 is code 1 with the length marker 63, so the real length is in the next four bytes
    // and the body starts at 6. In the last row 6 + 0xFFFFFFFF wraps to 5 in 32 bits, which would
    // pass as lying within the 7 bytes available; the header has to be refused all the same.
    const HeaderCase cases[] = {
        {"nothing", {}, 0, -1, 0, 0},
        {"one byte of a header", {0x40}, 1, -1, 0, 0},
        {"show frame", {0x40, 0x00}, 2, 1, 2, 2},
        {"short body not all there", ShortTag(1, 5, 4), 6, -1, 0, 0},
        {"short body of 62", ShortTag(2, 62, 62), 64, 2, 2, 64},
        {"highest code", ShortTag(1023, 0, 0), 2, 1023, 2, 2},
        {"long length split", {0x7F, 0x00, 3, 0}, 4, -1, 0, 0},
        {"long form on request", {0x7F, 0x00, 3, 0, 0, 0, 7, 8, 9}, 9, 1, 6, 9},
        {"long body not all there", {0x7F, 0x00, 4, 0, 0, 0, 7, 8, 9}, 9, -1, 0, 0},
        {"long length that would wrap", {0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 7, -1, 0, 0},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        TagReader r;
        TagReaderInit(r, c.bytes.data(), 0);
        EXPECT_EQ(ReadTagHeader(r, c.available), c.code);
        if (c.code < 0) {
            EXPECT_EQ(r.pos, 0u) << "an incomplete tag leaves the reader at its first byte";
        } else {
            EXPECT_EQ(r.tagCode, c.code);
            EXPECT_EQ(r.pos, c.bodyPos);
            EXPECT_EQ(r.tagEnd, c.tagEnd);
        }
    }
}

// Guards the unsigned arithmetic: 5 - 10 in uint32_t is a huge number, so a plain "bytes left"
// subtraction would find plenty to read.
TEST(TagReader, PositionPastAvailableIsIncomplete) {
    std::vector<uint8_t> bytes(16, 0);
    TagReader r;
    TagReaderInit(r, bytes.data(), 10);
    EXPECT_EQ(ReadTagHeader(r, 5), -1);
    EXPECT_EQ(r.pos, 10u);
}

TEST(TagReader, ByteReadsAreLittleEndian) {
    // The 16-bit value starts at offset 1 and the 32-bit one at offset 3, so neither is aligned to
    // its size.
    std::vector<uint8_t> data = {0x01, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x80};
    TagReader r = Over(data);
    EXPECT_EQ(ReadU8(r), 0x01);
    EXPECT_EQ(ReadS16(r), -2);  // 0xFFFE
    EXPECT_EQ(ReadU32(r), 0x12345678u);
    EXPECT_EQ(ReadU8(r), 0x80);
}

TEST(TagReader, ReadsNeverLeaveTheTag) {
    // The buffer holds exactly the tag, so the sanitizer build sees any
    // read past it.
    std::vector<uint8_t> data = {0xAA, 0xBB};
    TagReader r = Over(data);
    // The two missing high bytes count as zero: 0xAA + (0xBB << 8) = 0xBBAA.
    EXPECT_EQ(ReadU32(r), 0xBBAAu);
    EXPECT_EQ(r.pos, 2u);
    EXPECT_EQ(ReadU8(r), 0);
    EXPECT_EQ(ReadU16(r), 0);
    EXPECT_EQ(r.pos, 2u);

    r = Over(data);
    uint8_t out[8] = {};
    // The return value is the count really copied, which tells a caller that the request was cut
    // short.
    EXPECT_EQ(ReadBytes(r, out, 8), 2u);
    EXPECT_EQ(out[1], 0xBB);

    // A rectangle claiming 31-bit fields in a 2-byte tag reads zeros beyond.
    std::vector<uint8_t> rect = {0xF8, 0xFF};
    r = Over(rect);
    Rect got = ReadRect(r);
    // 0xF8 is the width 31 followed by three zero bits. xmin therefore gets 000, then 11111111
    // from the second byte, then 20 missing bits, and its clear top bit keeps it positive.
    EXPECT_EQ(got.xmin, 0xFF << 20);  // the eight bits present, then zeros
    EXPECT_EQ(got.xmax, 0);
    EXPECT_EQ(got.ymax, 0);
    EXPECT_EQ(r.pos, 2u);
}

TEST(TagReader, StringsAreReadInPlace) {
    std::vector<uint8_t> data = {'a', 'b', 0, 'c', 0};
    TagReader r = Over(data);
    const char* s = ReadString(r);
    EXPECT_STREQ(s, "ab");
    // The same address proves that no copy was made, so the string lives only as long as the tag's
    // bytes. CopyString gives memory of its own, which the caller releases with MemFree.
    EXPECT_EQ(s, reinterpret_cast<const char*>(data.data()));
    EXPECT_EQ(r.pos, 3u);
    char* copy = CopyString(r);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "c");
    MemFree(copy);
    EXPECT_EQ(r.pos, 5u);
}

TEST(TagReader, AStringWithoutItsNulInsideTheTagIsEmpty) {
    std::vector<uint8_t> data = {'a', 'b', 'c'};
    TagReader r = Over(data);
    // The result is an empty string, not null, and the unterminated bytes are consumed, so the
    // next read finds the end of the tag.
    EXPECT_STREQ(ReadString(r), "");
    EXPECT_EQ(r.pos, 3u);
}

TEST(TagReader, CopyStringReportsOutOfMemory) {
    std::vector<uint8_t> data = {'a', 0};
    TagReader r = Over(data);
    // The setting belongs to no reader, so it is put back to 0 before the test ends.
    MemFailAt(1);
    EXPECT_EQ(CopyString(r), nullptr);
    MemFailAt(0);
}

TEST(TagReader, BitReads) {
    std::vector<uint8_t> data = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x80};
    TagReader r = Over(data);
    EXPECT_EQ(ReadUBits(r, 0), 0u);
    EXPECT_EQ(ReadSBits(r, 0), 0);
    EXPECT_EQ(r.pos, 0u) << "zero-width reads consume nothing";
    EXPECT_EQ(ReadUBits(r, 4), 0xFu);
    EXPECT_EQ(ReadUBits(r, 32), 0xF00FF00Fu);  // crosses five bytes
    EXPECT_EQ(ReadSBits(r, 1), -1);            // the set bit left of 0xFF's last nibble
    // 37 bits are used by now; aligning drops the last three bits of the fifth byte.
    AlignBits(r);
    EXPECT_EQ(r.pos, 5u);
    EXPECT_EQ(ReadSBits(r, 1), -1);
    EXPECT_EQ(ReadSBits(r, 7), 0);
    EXPECT_EQ(r.pos, 6u);

    std::vector<uint8_t> wide = {0x80, 0, 0, 0};
    r = Over(wide);
    // Full width is the edge case for sign extension, as shifting a 32-bit value by 32 is
    // undefined in C++.
    EXPECT_EQ(ReadSBits(r, 32), INT32_MIN);
}

// Bit reads of every width, aligned now and then, against a reader that
// takes one bit at a time; near the end of the tag the missing bits read
// as zeros and the position stops at the end.
TEST(TagReader, BitReadsOfEveryWidthMatchOneBitAtATime) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(64);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    for (int round = 0; round < 200; round++) {
        TagReader r = Over(data);
        size_t bit = 0;  // the model: next bit, counted from the first byte
        while (bit < data.size() * 8 + 40) {
            if (rng() % 7 == 0) {
                AlignBits(r);
                bit = (bit + 7) / 8 * 8;
            }
            const uint32_t n = rng() % 34;
            uint64_t want = 0;
            for (uint32_t i = 0; i < (n > 32 ? 32 : n); i++, bit++) {
                const bool set = bit / 8 < data.size() && (data[bit / 8] >> (7 - bit % 8) & 1);
                want = want << 1 | (set ? 1 : 0);
            }
            ASSERT_EQ(ReadUBits(r, n), static_cast<uint32_t>(want)) << "round " << round;
            ASSERT_EQ(r.pos, std::min(data.size(), (bit + 7) / 8));
        }
    }
}

// Runs of reads through a cursor, wherever the reader stands, read what
// ReadUBits and ReadSBits read and leave the reader in the same state
// (position, partly read byte, bits left); a cursor is refused where its
// reads could pass the tag's end, or where the partly read byte is not the
// one before the position.
TEST(TagReader, CursorReadsMatchTheReadersOwn) {
    std::mt19937 rng(11);
    std::vector<uint8_t> data(96);
    for (uint8_t& b : data)
        b = static_cast<uint8_t>(rng());
    int opened = 0;
    for (int round = 0; round < 2000; round++) {
        TagReader plain = Over(data);
        // Somewhere in the data, aligned or not.
        plain.pos = rng() % 80;
        if (rng() % 3 != 0) ReadUBits(plain, rng() % 12);
        const uint32_t fields = 1 + rng() % 6;
        std::vector<uint32_t> widths(fields);
        std::vector<bool> signedRead(fields);
        uint32_t total = 0;
        for (uint32_t i = 0; i < fields; i++) {
            widths[i] = rng() % 33;
            signedRead[i] = rng() % 2;
            total += widths[i];
        }
        TagReader fast = plain;
        const bool may = CanOpenBitCursor(fast, total);
        ASSERT_EQ(may, plain.tagEnd - plain.pos >= (total + 7) / 8 + 8) << "round " << round;
        if (!may) continue;
        opened++;
        BitCursor cursor = OpenBitCursor(fast);
        for (uint32_t i = 0; i < fields; i++) {
            if (signedRead[i]) {
                ASSERT_EQ(CursorSBits(cursor, widths[i]), ReadSBits(plain, widths[i]));
            } else {
                ASSERT_EQ(CursorUBits(cursor, widths[i]), ReadUBits(plain, widths[i]));
            }
        }
        CloseBitCursor(fast, cursor);
        ASSERT_EQ(fast.pos, plain.pos) << "round " << round;
        ASSERT_EQ(fast.bitCount, plain.bitCount) << "round " << round;
        ASSERT_EQ(fast.bitBuffer, plain.bitBuffer) << "round " << round;
    }
    EXPECT_GT(opened, 500);

    // A partly read byte that is not the byte before pos (pos moved by hand).
    TagReader r = Over(data);
    ReadUBits(r, 3);
    r.pos = 40;
    r.bitBuffer = data[39] ^ 0x20;  // differs only in a bit already read
    EXPECT_TRUE(CanOpenBitCursor(r, 8));
    r.bitBuffer = data[39] ^ 0x01;
    EXPECT_FALSE(CanOpenBitCursor(r, 8));
}

TEST(TagReader, RectRecord) {
    // nbits 3: xmin 1, xmax -1, ymin 3, ymax -4
    std::vector<uint8_t> data = Bits("00011 001 111 011 100");
    data.push_back(0x42);  // the next byte-aligned field
    TagReader r = Over(data);
    Rect got = ReadRect(r);
    EXPECT_EQ(got.xmin, 1);
    EXPECT_EQ(got.xmax, -1);
    EXPECT_EQ(got.ymin, 3);
    EXPECT_EQ(got.ymax, -4);
    EXPECT_EQ(r.pos, 3u) << "the record ends at the last byte that supplied a bit";
    EXPECT_EQ(ReadU8(r), 0x42);
}

TEST(TagReader, MatrixWithoutScaleOrRotateIsIdentityPlusTranslation) {
    TagReader r;
    // Two clear flags, then width 4 and the two translations: 15 bits, hence two bytes. The absent
    // scale has to become 0x10000, which is 1.0 in 16.16 fixed point, and not zero.
    std::vector<uint8_t> data = Bits("0 0 00100 0111 1000");
    r = Over(data);
    Matrix m = ReadMatrix(r);
    EXPECT_EQ(m.a, 0x10000);
    EXPECT_EQ(m.d, 0x10000);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.c, 0);
    EXPECT_EQ(m.tx, 7);
    EXPECT_EQ(m.ty, -8);
    EXPECT_EQ(r.pos, 2u);
}

TEST(TagReader, MatrixWithScaleAndRotate) {
    // scale in 18 bits: a = 1.5, d = -1.0; rotate in 2 bits: b = 1, c = -2;
    // translation in 0 bits.
    std::vector<uint8_t> data =
        Bits("1 10010 011000000000000000 110000000000000000 1 00010 01 10 00000");
    TagReader r = Over(data);
    // Each pair has its own width, and the translation width is present even when it is 0. The
    // total is 57 bits, so the record takes eight bytes.
    Matrix m = ReadMatrix(r);
    EXPECT_EQ(m.a, 0x18000);
    EXPECT_EQ(m.d, -0x10000);
    EXPECT_EQ(m.b, 1);
    EXPECT_EQ(m.c, -2);
    EXPECT_EQ(m.tx, 0);
    EXPECT_EQ(m.ty, 0);
    EXPECT_EQ(r.pos, 8u);
}

TEST(TagReader, ColorTransformFlagsAndTerms) {
    // The first flag bit is has-add, the second has-multiply.
    {
        std::vector<uint8_t> data = Bits("10 0101 00001 11111 10000");
        TagReader r = Over(data);
        // Width 5 holds -16 to 15. With no multiply terms in the record, the multipliers become
        // 256, which stands for 1.0.
        ColorTransform ct = ReadColorTransform(r, false);
        EXPECT_EQ(ct.flags, 2u);
        EXPECT_EQ(ct.redAdd, 1);
        EXPECT_EQ(ct.greenAdd, -1);
        EXPECT_EQ(ct.blueAdd, -16);
        EXPECT_EQ(ct.alphaAdd, 0);
        EXPECT_EQ(ct.redMult, 256);
        EXPECT_EQ(ct.alphaMult, 256);
    }
    {
        // Multiply only, with alpha: 128, 256, 512 and alpha 64 in 11 bits.
        std::vector<uint8_t> data = Bits("01 1011 00010000000 00100000000 01000000000 00001000000");
        TagReader r = Over(data);
        ColorTransform ct = ReadColorTransform(r, true);
        EXPECT_EQ(ct.flags, 1u);
        EXPECT_EQ(ct.redMult, 128);
        EXPECT_EQ(ct.greenMult, 256);
        EXPECT_EQ(ct.blueMult, 512);
        EXPECT_EQ(ct.alphaMult, 64);
        EXPECT_EQ(ct.redAdd, 0);
        EXPECT_EQ(r.pos, 7u);
    }
    {
        // Both, without alpha: the alpha terms stay identity even though the
        // with-alpha form would have read more.
        std::vector<uint8_t> data = Bits("11 0010 01 01 01 11 11 11");
        TagReader r = Over(data);
        // The multiply terms come before the add terms although their flag comes second: 01 three
        // times, then 11 three times.
        ColorTransform ct = ReadColorTransform(r, false);
        EXPECT_EQ(ct.flags, 3u);
        EXPECT_EQ(ct.redMult, 1);
        EXPECT_EQ(ct.blueAdd, -1);
        EXPECT_EQ(ct.alphaMult, 256);
        EXPECT_EQ(ct.alphaAdd, 0);
    }
}

TEST(TagReader, Colors) {
    std::vector<uint8_t> data = {0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0x44};
    TagReader r = Over(data);
    // Red is in the lowest byte and alpha in the highest; a colour without alpha is made opaque
    // with 0xFF.
    EXPECT_EQ(ReadRGB(r), 0xFF332211u);
    EXPECT_EQ(ReadRGBA(r), 0x44332211u);
    r = Over(data);
    ChannelColor c = ReadChannelColor(r, true);
    EXPECT_EQ(c.red, 0x11);
    EXPECT_EQ(c.green, 0x22);
    EXPECT_EQ(c.blue, 0x33);
    // With alpha the fourth byte is taken, here the red of the second colour.
    EXPECT_EQ(c.alpha, 0x11);
    r = Over(data);
    c = ReadChannelColor(r, false);
    EXPECT_EQ(c.alpha, 255);
    EXPECT_EQ(r.pos, 3u);
}

// Builds a record in which each of the low four flag bits adds its field, in the order of the
// bits. An envelope is a count byte, so at most 255 points, then eight bytes a point.
std::vector<uint8_t> SoundInfoBytes(uint8_t flags, int envelopePoints) {
    std::vector<uint8_t> d = {flags};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++)
            d.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        d.push_back(static_cast<uint8_t>(v));
        d.push_back(static_cast<uint8_t>(v >> 8));
    };
    if (flags & 1) u32(1000);
    if (flags & 2) u32(2000);
    if (flags & 4) u16(3);
    if (flags & 8) {
        d.push_back(static_cast<uint8_t>(envelopePoints));
        for (int i = 0; i < envelopePoints; i++) {
            u32(static_cast<uint32_t>(i * 100));
            u16(static_cast<uint16_t>(i));
            u16(static_cast<uint16_t>(32768 - i));
        }
    }
    d.push_back(0x99);  // what follows the record
    return d;
}

TEST(TagReader, SoundInfoFieldsAndSkip) {
    struct Case {
        uint8_t flags;
        int points;
        size_t length;
    } cases[] = {{0x20, 0, 1}, {0x01, 0, 5}, {0x06, 0, 7}, {0x0F, 3, 36}, {0x18, 10, 82}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.flags});
        std::vector<uint8_t> data = SoundInfoBytes(c.flags, c.points);
        TagReader r = Over(data);
        SoundInfo info;
        ReadSoundInfo(r, &info);
        EXPECT_EQ(r.pos, c.length);
        EXPECT_EQ(ReadU8(r), 0x99);
        EXPECT_EQ(info.flags, c.flags);
        EXPECT_EQ(info.inPoint, (c.flags & 1) ? 1000u : 0u);
        EXPECT_EQ(info.outPoint, (c.flags & 2) ? 2000u : 0u);
        EXPECT_EQ(info.loopCount, (c.flags & 4) ? 3 : 0);
        // Every point is kept: the count is a byte.
        EXPECT_EQ(info.envelopeCount, (c.flags & 8) ? c.points : 0);
        for (int i = 0; i < info.envelopeCount; i++) {
            EXPECT_EQ(info.envelope[i].position, static_cast<uint32_t>(i * 100));
            EXPECT_EQ(info.envelope[i].rightLevel, 32768 - i);
        }
        // Skipping without a destination consumes exactly the same bytes.
        TagReader skip = Over(data);
        ReadSoundInfo(skip, nullptr);
        EXPECT_EQ(skip.pos, c.length);
    }
}

}  // namespace
}  // namespace vorla
