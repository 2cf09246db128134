// Reading the movie's tag stream: tag headers, byte and bit reads, and the
// records shared by many tags (rectangle, matrix, colour transform, colours,
// strings, sound info).
//
// A reader has no size of its own. ReadTagHeader is given the number of bytes
// that have arrived and only accepts a tag whose whole body is present; every
// other read stays inside the current tag: a read at or past tagEnd yields
// zero bytes, so a hostile field width can never take a read outside the
// buffer. Callers set pos = tagEnd after handling a tag, whatever the handler
// consumed.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/geometry.h"

namespace vorla {

// tagEnd of a reader that has not read a tag yet.
constexpr uint32_t kNoTagEnd = 0x20000000;

struct TagReader {
    const uint8_t* data;  // first byte of the stream
    uint32_t pos;         // current offset from data
    uint32_t bitBuffer;   // the partly consumed byte
    uint32_t bitCount;    // bits of bitBuffer still unread (0..8)
    uint32_t tagStart;    // header offset of the current tag
    uint32_t tagEnd;      // offset one past the current tag's body
    int32_t tagCode;      // code of the current tag
};

// A fresh reader over data, positioned at pos, with no tag read yet.
void TagReaderInit(TagReader& reader, const uint8_t* data, uint32_t pos);

// Reads the header of the tag at pos. Returns its code with pos at the first
// body byte, or -1 when the tag is not yet complete within `available` bytes
// (pos is then left at the tag's first byte).
int32_t ReadTagHeader(TagReader& reader, uint32_t available);

// Byte-aligned reads. Past tagEnd they read zeros.
uint8_t ReadU8(TagReader& reader);
uint16_t ReadU16(TagReader& reader);
int16_t ReadS16(TagReader& reader);
uint32_t ReadU32(TagReader& reader);
// Copies min(n, tagEnd - pos) bytes; returns how many.
uint32_t ReadBytes(TagReader& reader, void* destination, uint32_t n);
// The NUL-terminated string at pos, inside the buffer; pos moves past the NUL.
// A string whose NUL is not inside the tag reads as "" and pos moves to tagEnd.
const char* ReadString(TagReader& reader);
// As ReadString, but an allocated copy (MemFree it); null when out of memory.
char* CopyString(TagReader& reader);

// Bit-level reads, most significant bit first within each byte.
void AlignBits(TagReader& reader);
// Bit reads that go beyond the current byte.
uint32_t ReadUBitsAcross(TagReader& reader, uint32_t n);

// n = 0..32 (more reads 32).
inline uint32_t ReadUBits(TagReader& reader, uint32_t n) {
    if (n <= reader.bitCount) {
        reader.bitCount -= n;
        return (reader.bitBuffer >> reader.bitCount) & ((1u << n) - 1);
    }
    return ReadUBitsAcross(reader, n);
}

// Sign-extended from bit n-1.
inline int32_t ReadSBits(TagReader& reader, uint32_t n) {
    if (n > 32) n = 32;
    uint32_t value = ReadUBits(reader, n);
    if (n > 0 && n < 32 && (value >> (n - 1) & 1)) value |= ~0u << n;
    return static_cast<int32_t>(value);
}

// Bit reads by position, for runs of fields that surely lie inside the tag
// (the shape records): each read is one 8-byte load and two shifts, without
// the byte bookkeeping of ReadUBits. A cursor is opened on the reader,
// read, then closed, which leaves the reader exactly as the same reads
// through ReadUBits and ReadSBits would have.
struct BitCursor {
    const uint8_t* data;
    uint64_t bit;  // the next bit, counted from data[0]'s most significant
};

// Whether a cursor opened now may read up to `bits` bits: those bits, and
// the 8-byte load that fetches the last of them, lie inside the tag, and
// the partly read byte is still the one before pos.
inline bool CanOpenBitCursor(const TagReader& reader, uint32_t bits) {
    if (reader.pos >= reader.tagEnd || reader.tagEnd - reader.pos < (bits + 7) / 8 + 8) return false;
    const uint32_t partMask = (1u << reader.bitCount) - 1;
    return reader.bitCount == 0 ||
           (reader.pos > 0 && ((reader.bitBuffer ^ reader.data[reader.pos - 1]) & partMask) == 0);
}

inline BitCursor OpenBitCursor(const TagReader& reader) {
    return {reader.data, uint64_t{reader.pos} * 8 - reader.bitCount};
}

// The 64 bits from the cursor on, the first in the top bit.
inline uint64_t CursorPeek(const BitCursor& cursor) {
    uint64_t word;
    std::memcpy(&word, cursor.data + (cursor.bit >> 3), 8);
    if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
    return word << (cursor.bit & 7);
}

// n = 0..32.
inline uint32_t CursorUBits(BitCursor& cursor, uint32_t n) {
    const uint64_t word = CursorPeek(cursor);
    cursor.bit += n;
    return static_cast<uint32_t>(word >> 32 >> (32 - n));
}

// n = 0..32, sign-extended from bit n-1 (as ReadSBits).
inline int32_t CursorSBits(BitCursor& cursor, uint32_t n) {
    const int64_t word = static_cast<int64_t>(CursorPeek(cursor));
    cursor.bit += n;
    return n == 0 ? 0 : static_cast<int32_t>(word >> (64 - n));
}

// Moves the reader past what the cursor read.
inline void CloseBitCursor(TagReader& reader, const BitCursor& cursor) {
    const uint32_t next = static_cast<uint32_t>((cursor.bit + 7) >> 3);
    if (next > reader.pos) {
        reader.pos = next;
        reader.bitBuffer = reader.data[next - 1];
    }
    reader.bitCount = static_cast<uint32_t>(uint64_t{reader.pos} * 8 - cursor.bit);
}

// Common records. Each bit-packed record starts with AlignBits.
Rect ReadRect(TagReader& reader);
Matrix ReadMatrix(TagReader& reader);
ColorTransform ReadColorTransform(TagReader& reader, bool withAlpha);
RGBA ReadRGB(TagReader& reader);
RGBA ReadRGBA(TagReader& reader);
ChannelColor ReadChannelColor(TagReader& reader, bool withAlpha);

constexpr uint32_t kMaxEnvelopePoints = 255;  // the count is a byte

struct SoundEnvelopePoint {
    uint32_t position;
    uint16_t leftLevel;
    uint16_t rightLevel;
};

// Sound info flag bits (low nibble: which optional fields follow).
enum : uint8_t {
    kSoundInfoHasInPoint = 0x01,
    kSoundInfoHasOutPoint = 0x02,
    kSoundInfoHasLoops = 0x04,
    kSoundInfoHasEnvelope = 0x08,
};

struct SoundInfo {
    uint8_t flags;  // high nibble: sync flags; low nibble: fields present
    uint32_t inPoint;
    uint32_t outPoint;
    uint16_t loopCount;
    uint8_t envelopeCount;  // points kept, at most kMaxEnvelopePoints
    SoundEnvelopePoint envelope[kMaxEnvelopePoints];
};

// Reads a sound info record into destination, or only skips it when
// destination is null.
void ReadSoundInfo(TagReader& reader, SoundInfo* destination);

}  // namespace vorla
