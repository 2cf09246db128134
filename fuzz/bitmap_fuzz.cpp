// Fuzz target for bitmap tag bodies. Input: one selector byte, then the
// body. The selector's value mod 5 picks the tag: TagBitsJpeg, TagBitsJpeg2,
// TagBitsJpeg3, TagBitsLossless, TagBitsLossless2. For TagBitsJpeg the body
// is preceded by a u16 length L and L bytes of TagJpegTables body (L = 0: no
// tables tag). The tags are laid into a movie buffer of exactly their size,
// the bitmap tag last, so a read past its end is caught; the image is
// decoded twice (the second call must return the same store) and the
// store's invariants are checked, touching every pixel byte.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "core/character.h"
#include "core/movie.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

using namespace vorla;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

constexpr uint32_t kLongHeader = 6;

void PutLongHeader(uint8_t* p, uint32_t code, uint32_t length) {
    const uint32_t word = code << 6 | 63;
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    std::memcpy(p + 2, &length, 4);  // little endian hosts only, as the engine
}

void CheckStore(const BitmapPixels& s) {
    Check(s.pixels != nullptr);
    Check(s.format <= Bitmap32);
    Check(s.width > 0 && s.height > 0);
    Check(uint64_t{static_cast<uint32_t>(s.width)} * static_cast<uint32_t>(s.height) * 4 <=
          kMaxBitmapBytes);
    Check(s.stride % 4 == 0 && s.stride == BitmapStride(s.format, s.width));
    const uint64_t bitsPerPixel = s.format <= Bitmap8 ? 1u << s.format : s.format == 4 ? 16 : 32;
    Check(uint64_t{static_cast<uint32_t>(s.stride)} * 8 >= bitsPerPixel * s.width);
    Check(s.paletteCount <= 256);
    Check((s.paletteCount > 0) == (s.palette != nullptr));
    if (s.format <= Bitmap8) Check(s.paletteCount >= 1);
    Check(s.busy == 0);
    uint32_t sum = 0;
    const size_t size = size_t{static_cast<uint32_t>(s.stride)} * static_cast<uint32_t>(s.height);
    for (size_t i = 0; i < size; i++)
        sum += s.pixels[i];
    for (uint32_t i = 0; i < s.paletteCount; i++)
        sum += s.palette[i];
    volatile uint32_t sink = sum;
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 18)) return 0;
    const uint32_t codes[] = {TagBitsJpeg, TagBitsJpeg2, TagBitsJpeg3, TagBitsLossless,
                              TagBitsLossless2};
    const uint32_t code = codes[data[0] % 5];
    data++;
    size--;
    uint32_t tablesLength = 0;
    const uint8_t* tables = nullptr;
    if (code == TagBitsJpeg) {
        if (size < 2) return 0;
        tablesLength = data[0] | uint32_t{data[1]} << 8;
        data += 2;
        size -= 2;
        if (tablesLength > size) return 0;
        tables = data;
        data += tablesLength;
        size -= tablesLength;
    }
    const uint32_t bodyLength = static_cast<uint32_t>(size);
    const uint32_t tablesTag = tables && tablesLength ? kLongHeader + tablesLength : 0;
    const uint32_t total = tablesTag + kLongHeader + bodyLength;

    Movie movie;
    movie.buffer = static_cast<uint8_t*>(MemAlloc(total));
    if (!movie.buffer) return 0;
    movie.bufferSize = total;
    movie.available = total;
    if (tablesTag) {
        PutLongHeader(movie.buffer, TagJpegTables, tablesLength);
        std::memcpy(movie.buffer + kLongHeader, tables, tablesLength);
        movie.jpegTables = movie.buffer + kLongHeader;
        movie.jpegTablesLength = tablesLength;
    }
    uint8_t* tag = movie.buffer + tablesTag;
    PutLongHeader(tag, code, bodyLength);
    if (bodyLength) std::memcpy(tag + kLongHeader, data, bodyLength);

    Character* c = AddCharacter(movie, 1);
    if (!c) return 0;
    c->kind = KindBitmap;
    c->tagCode = static_cast<uint8_t>(code);
    c->data = tag;
    c->u.bitmap.bodyLength = kLongHeader + bodyLength;

    BitmapPixels* s = DecodeBitmap(*c);
    if (s) CheckStore(*s);
    Check(DecodeBitmap(*c) == s);
    if (s && (code == TagBitsJpeg3 || code == TagBitsLossless2)) Check(s->hasAlpha);
    return 0;
}
