// What the text fuzz targets share: bodies copied into blocks of their exact
// size, and a font character set up from a TagFont2 body as its tag handler
// would.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/character.h"
#include "core/tag_reader.h"
#include "platform/memory.h"

namespace vorla::fuzz {

// A block of exactly `length` bytes (at least one allocated).
inline uint8_t* Copy(const uint8_t* data, size_t length) {
    uint8_t* block = static_cast<uint8_t*>(MemAlloc(length ? length : 1));
    if (block && length) std::memcpy(block, data, length);
    return block;
}

// What the TagFont2 handler records: flags, the name skipped, the count.
inline void ReadFont2Head(Character& font, const uint8_t* body, uint32_t length) {
    TagReader r;
    TagReaderInit(r, body, 0);
    r.tagEnd = length;
    font.u.font.fontFlags = ReadU16(r);
    const uint32_t nameStart = r.pos;
    const uint8_t nameLength = ReadU8(r);
    for (uint32_t i = 0; i < nameLength; i++)
        ReadU8(r);
    font.u.font.glyphCount = ReadU16(r);
    font.u.font.headerLength = static_cast<uint16_t>(r.pos - nameStart);
    font.data = body + (r.pos < length ? r.pos : length);
}

}  // namespace vorla::fuzz
