#include "bitmap/bitmap.h"

#include "core/character.h"
#include "core/movie.h"

namespace vorla {

int32_t BitmapStride(uint8_t format, int32_t width) {
    int64_t w = width;
    int64_t bytes;
    switch (format) {
        case Bitmap1: bytes = (w + 31) / 8; break;
        case Bitmap2: bytes = (w + 15) / 4; break;
        case Bitmap4: bytes = (w + 7) / 2; break;
        case Bitmap8: bytes = w + 3; break;
        case Bitmap16: bytes = 2 * w + 3; break;
        default: bytes = 4 * w + 3; break;
    }
    return static_cast<int32_t>(bytes & ~int64_t{3});
}

BitmapPixels* DecodeBitmap(Character& bitmap) { return bitmap.u.bitmap.pixels; }

void ReleaseBitmapPixels(Character& bitmap) { (void)bitmap; }

void ReleaseJpegTables(Movie& movie) { (void)movie; }

}  // namespace vorla
