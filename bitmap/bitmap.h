// Bitmap characters: images that fills sample, decoded from their tag the
// first time a fill refers to them (JPEG through libjpeg, lossless images
// through zlib) into a pixel store.
#pragma once

#include <cstdint>

namespace vorla {

struct Character;
struct Movie;

enum BitmapFormat : uint8_t {
    Bitmap1 = 0,   // 1-bit palette index
    Bitmap2 = 1,   // 2-bit palette index
    Bitmap4 = 2,   // 4-bit palette index
    Bitmap8 = 3,   // 8-bit palette index
    Bitmap16 = 4,  // 0RRRRRGGGGGBBBBB, native byte order
    Bitmap32 = 5,  // 0xAARRGGBB, native byte order
};

struct BitmapPixels {
    uint8_t* pixels;    // height x stride bytes, rows top to bottom; owned
    uint32_t* palette;  // 0xAARRGGBB entries of the palette formats; owned
    uint32_t paletteCount;
    uint8_t format;  // BitmapFormat
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes per row, a multiple of 4
    int32_t busy;    // raised while decoding and while paints use the pixels
    bool hasAlpha;
    // The character went away while paints still used the store; the last
    // paint to let go frees it.
    bool orphaned;
};

// The largest image we make a pixel store for, as width x height x 4 bytes
// (16 M pixels, e.g. 4096 x 4096). Real movies stay far below it; an image
// whose header claims more has no pixels, as if the allocation had failed,
// so a hostile header cannot make us reserve gigabytes.
constexpr uint64_t kMaxBitmapBytes = uint64_t{64} << 20;

// Bytes per row of a bitmap of `width` pixels in `format`.
int32_t BitmapStride(uint8_t format, int32_t width);

// The character's pixels, decoding them on first use; null when the image
// cannot be decoded (no JPEG tables, corrupt data, out of memory, too big).
// Decoding is tried once: afterwards the character keeps a store, whose
// pixels are null when decoding failed, and later calls return at once.
// Pixels the data leaves unwritten (a stream cut short) are zero.
BitmapPixels* DecodeBitmap(Character& bitmap);
// Frees the pixels and palette of a bitmap character.
void ReleaseBitmapPixels(Character& bitmap);
// Lowers the busy count a paint raised; frees an orphaned store at zero.
void ReleaseBitmapUse(BitmapPixels& store);
// Frees the movie's shared JPEG tables decoder, if one was made.
void ReleaseJpegTables(Movie& movie);

}  // namespace vorla
