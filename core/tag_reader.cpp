/*
 * Turns a tag's raw bytes into numbers, strings and the small records that many tags share.
 * ReadTagHeader sets the tag's bounds in the reader, and the reads after it take bytes at pos and
 * check them against tagEnd through Remaining. Byte reads ignore bitBuffer and bitCount, while bit
 * reads fetch whole bytes at pos and keep the unread bits of the last one there. A byte read after
 * a bit record thus starts at the next whole byte, but a bit record after byte reads must first
 * call AlignBits to drop stale bits.
 */
#include "core/tag_reader.h"

#include <cstring>

#include "platform/memory.h"

namespace vorla {

// The code starts at -1, which no header can yield, since header codes run from 0 to 1023. tagEnd
// is only a placeholder here, so a header must be read before any body read.
void TagReaderInit(TagReader& reader, const uint8_t* data, uint32_t pos) {
    reader.data = data;
    reader.pos = pos;
    reader.bitBuffer = 0;
    reader.bitCount = 0;
    reader.tagStart = pos;
    reader.tagEnd = kNoTagEnd;
    reader.tagCode = -1;
}

// On failure only tagStart has changed, so the caller can try the same tag again once more bytes
// have arrived.
int32_t ReadTagHeader(TagReader& reader, uint32_t available) {
    const uint32_t start = reader.pos;
    reader.tagStart = start;
    // 64-bit so that neither a position past `available` nor a length near
    // 4 GiB can wrap into something that looks complete.
    const uint64_t avail = available;
    if (uint64_t{start} + 2 > avail) return -1;
    const uint8_t* p = reader.data + start;
    // The low 6 bits hold the length and the high 10 the code: bytes 43 02 (hex) give 0x0243, a
    // body of 3 bytes and code 9.
    const uint32_t word = uint32_t{p[0]} | uint32_t{p[1]} << 8;
    uint64_t bodyStart = uint64_t{start} + 2;
    uint64_t length = word & 63;
    // 63 marks the long form, with the real length in the next four bytes, so a body of exactly 63
    // bytes needs the long form too.
    if (length == 63) {
        if (bodyStart + 4 > avail) return -1;
        length = uint32_t{p[2]} | uint32_t{p[3]} << 8 | uint32_t{p[4]} << 16 | uint32_t{p[5]} << 24;
        bodyStart += 4;
    }
    if (bodyStart + length > avail) return -1;
    // Both casts are lossless, because the end of the body was just checked against the 32-bit
    // available.
    reader.pos = static_cast<uint32_t>(bodyStart);
    reader.tagEnd = static_cast<uint32_t>(bodyStart + length);
    reader.tagCode = static_cast<int32_t>(word >> 6);
    reader.bitBuffer = 0;
    reader.bitCount = 0;
    return reader.tagCode;
}

// Bytes left in the current tag.
static inline uint32_t Remaining(const TagReader& reader) {
    // Comparing before subtracting keeps a pos beyond tagEnd from wrapping to a huge count.
    return reader.pos < reader.tagEnd ? reader.tagEnd - reader.pos : 0;
}

uint8_t ReadU8(TagReader& reader) {
    if (Remaining(reader) == 0) return 0;
    return reader.data[reader.pos++];
}

uint16_t ReadU16(TagReader& reader) {
    if (Remaining(reader) >= 2) {
        const uint8_t* p = reader.data + reader.pos;
        reader.pos += 2;
        return static_cast<uint16_t>(p[0] | p[1] << 8);
    }
    // Two statements fix the order of the reads, which operands of | would not. A lone last byte
    // 0x34 gives 0x0034.
    uint16_t lo = ReadU8(reader);
    uint16_t hi = ReadU8(reader);
    return static_cast<uint16_t>(lo | hi << 8);
}

int16_t ReadS16(TagReader& reader) {
    return static_cast<int16_t>(ReadU16(reader));
}

uint32_t ReadU32(TagReader& reader) {
    if (Remaining(reader) >= 4) {
        const uint8_t* p = reader.data + reader.pos;
        reader.pos += 4;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= uint32_t{ReadU8(reader)} << (8 * i);
    return v;
}

uint32_t ReadBytes(TagReader& reader, void* destination, uint32_t n) {
    // A short read leaves the rest of destination untouched instead of filling it with zeros.
    uint32_t count = Remaining(reader);
    if (n < count) count = n;
    if (count > 0) std::memcpy(destination, reader.data + reader.pos, count);
    reader.pos += count;
    return count;
}

// Finds the string at pos; returns its length or -1 when its NUL is not
// inside the tag.
static int64_t StringLength(const TagReader& reader) {
    uint32_t left = Remaining(reader);
    if (left == 0) return -1;
    const void* nul = std::memchr(reader.data + reader.pos, 0, left);
    if (!nul) return -1;
    return static_cast<const uint8_t*>(nul) - (reader.data + reader.pos);
}

// The result points into the stream's own bytes, so it lasts only as long as that buffer.
// CopyString is for text that must outlive it.
const char* ReadString(TagReader& reader) {
    int64_t length = StringLength(reader);
    if (length < 0) {
        if (reader.pos < reader.tagEnd) reader.pos = reader.tagEnd;
        return "";
    }
    const char* s = reinterpret_cast<const char*>(reader.data + reader.pos);
    reader.pos += static_cast<uint32_t>(length) + 1;
    return s;
}

char* CopyString(TagReader& reader) {
    const char* s = ReadString(reader);
    size_t length = std::strlen(s);
    char* copy = static_cast<char*>(MemAlloc(length + 1));
    if (copy) std::memcpy(copy, s, length + 1);
    return copy;
}

// pos already lies past the partly read byte, so forgetting its bits is enough to align.
void AlignBits(TagReader& reader) {
    reader.bitBuffer = 0;
    reader.bitCount = 0;
}

// Reached from ReadUBits when the current byte has too few bits left. With 3 bits left and n = 12,
// 9 more are needed, so 2 bytes are taken and 3 + 16 - 12 = 7 bits stay unread.
uint32_t ReadUBitsAcross(TagReader& reader, uint32_t n) {
    if (n > 32) n = 32;
    if (n == 0) return 0;
    // The unread bits of the current byte, then whole bytes, the last of
    // which becomes the current byte.
    uint32_t have = reader.bitCount;
    uint64_t value = reader.bitBuffer & ((1u << have) - 1);
    if (n > have && Remaining(reader) >= 4) {
        // The next four bytes at once; the read takes as many as it needs.
        const uint8_t* p = reader.data + reader.pos;
        const uint32_t bytes = (n - have + 7) / 8;
        // The first byte goes on top because bits run from the most significant down, the opposite
        // of ReadU32.
        const uint64_t next = uint64_t{p[0]} << 24 | uint64_t{p[1]} << 16 | uint64_t{p[2]} << 8 | p[3];
        const uint64_t bits = value << 32 | next;
        reader.pos += bytes;
        reader.bitBuffer = p[bytes - 1];
        reader.bitCount = have + 8 * bytes - n;
        // bits holds have + 32 bits and the wanted n are the topmost; in the example above the
        // shift is 3 + 32 - 12 = 23. The mask is built in 64 bits because n may be 32.
        return static_cast<uint32_t>((bits >> (have + 32 - n)) & ((uint64_t{1} << n) - 1));
    }
    if (n > have) {
        const uint32_t bytes = (n - have + 7) / 8;
        uint32_t last = 0;
        // Near the tag's end fewer than four bytes remain, so they are taken singly. If even those
        // run out, ReadU8 supplies zeros and pos stays at tagEnd.
        if (Remaining(reader) >= bytes) {
            const uint8_t* p = reader.data + reader.pos;
            for (uint32_t i = 0; i < bytes; i++)
                value = value << 8 | (last = p[i]);
            reader.pos += bytes;
        } else {
            for (uint32_t i = 0; i < bytes; i++)
                value = value << 8 | (last = ReadU8(reader));
        }
        reader.bitBuffer = last;
        have += 8 * bytes;
    }
    reader.bitCount = have - n;
    return static_cast<uint32_t>((value >> reader.bitCount) & ((uint64_t{1} << n) - 1));
}

// One 5-bit width serves all four fields, x pair first. A width of 15 makes 5 + 60 = 65 bits, so
// the record fills 9 bytes and the next byte read starts at the tenth.
Rect ReadRect(TagReader& reader) {
    AlignBits(reader);
    uint32_t nbits = ReadUBits(reader, 5);
    Rect r;
    r.xmin = ReadSBits(reader, nbits);
    r.xmax = ReadSBits(reader, nbits);
    r.ymin = ReadSBits(reader, nbits);
    r.ymax = ReadSBits(reader, nbits);
    return r;
}

// The a/d and b/c pairs each have a presence bit and their own width; the translation has no such
// bit and is always read.
Matrix ReadMatrix(TagReader& reader) {
    AlignBits(reader);
    Matrix m;
    if (ReadUBits(reader, 1)) {
        uint32_t nbits = ReadUBits(reader, 5);
        m.a = ReadSBits(reader, nbits);
        m.d = ReadSBits(reader, nbits);
    } else {
        m.a = m.d = kFixedOne;
    }
    if (ReadUBits(reader, 1)) {
        uint32_t nbits = ReadUBits(reader, 5);
        m.b = ReadSBits(reader, nbits);
        m.c = ReadSBits(reader, nbits);
    } else {
        m.b = m.c = 0;
    }
    uint32_t nbits = ReadUBits(reader, 5);
    m.tx = ReadSBits(reader, nbits);
    m.ty = ReadSBits(reader, nbits);
    return m;
}

ColorTransform ReadColorTransform(TagReader& reader, bool withAlpha) {
    AlignBits(reader);
    ColorTransform ct;
    // The first bit read is has-add (bit 1), the second has-multiply (bit 0).
    ct.flags = ReadUBits(reader, 2);
    uint32_t nbits = ReadUBits(reader, 4);
    ct.redMult = ct.greenMult = ct.blueMult = ct.alphaMult = 256;
    ct.redAdd = ct.greenAdd = ct.blueAdd = ct.alphaAdd = 0;
    // nbits is at most 15, so every term fits in 16 bits.
    if (ct.flags & 1) {
        // The multiply terms come first in the data, although the add flag is read before the
        // multiply flag.
        ct.redMult = static_cast<int16_t>(ReadSBits(reader, nbits));
        ct.greenMult = static_cast<int16_t>(ReadSBits(reader, nbits));
        ct.blueMult = static_cast<int16_t>(ReadSBits(reader, nbits));
        // Without alpha these bits are not in the record, so a wrong withAlpha would shift every
        // field after it.
        if (withAlpha) ct.alphaMult = static_cast<int16_t>(ReadSBits(reader, nbits));
    }
    if (ct.flags & 2) {
        ct.redAdd = static_cast<int16_t>(ReadSBits(reader, nbits));
        ct.greenAdd = static_cast<int16_t>(ReadSBits(reader, nbits));
        ct.blueAdd = static_cast<int16_t>(ReadSBits(reader, nbits));
        if (withAlpha) ct.alphaAdd = static_cast<int16_t>(ReadSBits(reader, nbits));
    }
    return ct;
}

RGBA ReadRGB(TagReader& reader) {
    uint32_t r = ReadU8(reader);
    uint32_t g = ReadU8(reader);
    uint32_t b = ReadU8(reader);
    // Red sits in the low byte: 12 34 56 (hex) becomes 0xFF563412, with alpha set to full.
    return r | g << 8 | b << 16 | 0xFFu << 24;
}

RGBA ReadRGBA(TagReader& reader) {
    uint32_t r = ReadU8(reader);
    uint32_t g = ReadU8(reader);
    uint32_t b = ReadU8(reader);
    uint32_t a = ReadU8(reader);
    return r | g << 8 | b << 16 | a << 24;
}

ChannelColor ReadChannelColor(TagReader& reader, bool withAlpha) {
    ChannelColor c;
    c.red = ReadU8(reader);
    c.green = ReadU8(reader);
    c.blue = ReadU8(reader);
    c.alpha = withAlpha ? ReadU8(reader) : 255;
    return c;
}

void ReadSoundInfo(TagReader& reader, SoundInfo* destination) {
    // Zeroed first, so fields whose flag is clear read as 0.
    SoundInfo info{};
    info.flags = ReadU8(reader);
    if (info.flags & kSoundInfoHasInPoint) info.inPoint = ReadU32(reader);
    if (info.flags & kSoundInfoHasOutPoint) info.outPoint = ReadU32(reader);
    if (info.flags & kSoundInfoHasLoops) info.loopCount = ReadU16(reader);
    if (info.flags & kSoundInfoHasEnvelope) {
        uint32_t count = ReadU8(reader);
        for (uint32_t i = 0; i < count; i++) {
            SoundEnvelopePoint point;
            point.position = ReadU32(reader);
            point.leftLevel = ReadU16(reader);
            point.rightLevel = ReadU16(reader);
            // Each point is read whether or not it is kept, so pos ends past the whole envelope.
            if (i < kMaxEnvelopePoints) info.envelope[info.envelopeCount++] = point;
        }
    }
    // Stored in one step at the end; with a null destination the reads above have still moved pos
    // past the record.
    if (destination) *destination = info;
}

}  // namespace vorla
