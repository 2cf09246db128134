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
    uint8_t* pixels;       // height x stride bytes, rows top to bottom; owned
    uint32_t* palette;     // 0xAARRGGBB entries of the palette formats; owned
    uint32_t paletteCount;
    uint8_t format;        // BitmapFormat
    int32_t width;
    int32_t height;
    int32_t stride;        // bytes per row, a multiple of 4
    int32_t busy;          // raised while decoding and while paints use the pixels
    bool hasAlpha;
};

// Bytes per row of a bitmap of `width` pixels in `format`.
int32_t BitmapStride(uint8_t format, int32_t width);

// The character's pixels, decoding them on first use; null when the image
// cannot be decoded (no JPEG tables, corrupt data, out of memory, too big).
BitmapPixels* DecodeBitmap(Character& bitmap);
// Frees the pixels and palette of a bitmap character.
void ReleaseBitmapPixels(Character& bitmap);
// Frees the movie's shared JPEG tables decoder, if one was made.
void ReleaseJpegTables(Movie& movie);

}  // namespace vorla
