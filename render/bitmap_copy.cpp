// Direct copies of unscaled opaque bitmaps into the frame buffer, one
// procedure per (frame format, bitmap format) pair, without working pixels.
//
// Source positions advance by the paint's du along one bitmap row (an
// unscaled mapping has dv = 0). Into 16-bit frames the channels are
// truncated; into 8-bit frames they take the ordered 8 x 8 dither and the
// colour cube, as the 8-bit row writer's ordered mapping does; into 32-bit
// frames palette and 16-bit pixels are written with alpha byte 0 and 32-bit
// pixels as they are, by block copy when the step is (nearly) 1.0. 16-bit
// bitmap pixels are 5-5-5: their channels are expanded to 8 bits first where
// the frame needs more than 5 bits (the cube, 5-6-5 green, 32-bit).
#include <cstring>

#include "bitmap/bitmap.h"
#include "render/bitmap_paint.h"

namespace vorla {

namespace {

using Fill = Paint::BitmapFill;

// Indexed (row % 8) * 8 + (x % 8); the 8-bit row writer's ordered dither.
constexpr uint8_t kOrderedDither8[64] = {
    0,  8, 0,  8,  1,  9,  15, 7, 10, 6,  2,  14, 11, 7, 3,  13, 4,  14, 10, 2, 5, 15,
    11, 1, 12, 4,  12, 6,  13, 3, 5,  9,  1,  9,  15, 7, 2,  10, 0,  6,  11, 7, 3, 13,
    12, 8, 4,  12, 5,  15, 9,  1, 6,  14, 10, 0,  13, 3, 11, 5,  14, 2,  4,  8,
};

// Steps within 256/65536 of 1.0 copy blocks of pixels.
constexpr int32_t kBlockLow = 0x10000 - 256;
constexpr int32_t kBlockHigh = 0x10000 + 256;

// Source pixel x of a bitmap row as 0x00RRGGBB (16-bit: the raw 5-5-5 value).
template <uint8_t kBitmap>
inline uint32_t Source(const Fill& f, const uint8_t* row, int32_t x) {
    if constexpr (kBitmap == Bitmap8) {
        return PaletteEntry(f, row[x]) & 0x00FFFFFF;
    } else if constexpr (kBitmap == Bitmap16) {
        uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v & 0x7FFFu;
    } else {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
}

// A 16-bit source as 0x00RRGGBB with expanded channels.
inline uint32_t Expanded(uint32_t v) {
    return Expand5(v >> 10 & 31) << 16 | Expand5(v >> 5 & 31) << 8 | Expand5(v & 31);
}

template <PixelFormat kFrame, uint8_t kBitmap>
void Copy(RenderTarget& target, const Paint& paint, int32_t x, int32_t n, int64_t u, int64_t v) {
    const Fill& f = paint.bitmapFill;
    const uint8_t* src = f.bits + static_cast<intptr_t>(v >> 16) * f.stride;
    const int64_t du = paint.inverse.a;
    if constexpr (kFrame == kFormatArgb32 && kBitmap == Bitmap32) {
        // A block copy reads pixels sx..sx+n-1, which a step just short of
        // 1.0 could take one past the last one the positions reach.
        const int64_t sx = u >> 16;
        if (du >= kBlockLow && du <= kBlockHigh && sx + n <= f.width) {
            std::memcpy(target.rowBase + 4 * static_cast<intptr_t>(x), src + 4 * sx,
                        4 * static_cast<size_t>(n));
            return;
        }
    }
    const uint8_t* dither = kOrderedDither8 + (target.pixelRow & 7) * 8;
    for (int32_t i = 0; i < n; ++i, u += du) {
        const uint32_t s = Source<kBitmap>(f, src, static_cast<int32_t>(u >> 16));
        const int32_t fx = x + i;
        if constexpr (kFrame == kFormatArgb32) {
            const uint32_t out = kBitmap == Bitmap16 ? Expanded(s) : s;
            std::memcpy(target.rowBase + 4 * static_cast<intptr_t>(fx), &out, 4);
        } else if constexpr (kFrame == kFormatRgb555 || kFrame == kFormatRgb565) {
            uint16_t out;
            if constexpr (kBitmap == Bitmap16) {
                if constexpr (kFrame == kFormatRgb555) {
                    out = static_cast<uint16_t>(s);
                } else {
                    out = static_cast<uint16_t>((s >> 10) << 11 | (Expand5(s >> 5 & 31) >> 2) << 5 |
                                                (s & 31));
                }
            } else {
                const uint32_t r = s >> 16 & 0xFF, g = s >> 8 & 0xFF, b = s & 0xFF;
                out = kFrame == kFormatRgb555
                          ? static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3)
                          : static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3);
            }
            std::memcpy(target.rowBase + 2 * static_cast<intptr_t>(fx), &out, 2);
        } else {
            const uint32_t c = kBitmap == Bitmap16 ? Expanded(s) : s;
            const uint32_t t = dither[fx & 7];
            uint32_t r = ((c >> 16 & 0xFF) + t) >> 4, g = ((c >> 8 & 0xFF) + t) >> 4,
                     b = ((c & 0xFF) + t) >> 4;
            if (r > 15) r = 15;
            if (g > 15) g = 15;
            if (b > 15) b = 15;
            target.rowBase[fx] = f.frameColors->cube[r * 256 + g * 16 + b];
        }
    }
}

template <PixelFormat kFrame>
BitmapCopyProc CopyFrom(uint8_t bitmapFormat) {
    switch (bitmapFormat) {
        case Bitmap8:
            return Copy<kFrame, Bitmap8>;
        case Bitmap16:
            return Copy<kFrame, Bitmap16>;
        case Bitmap32:
            return Copy<kFrame, Bitmap32>;
        default:
            return nullptr;
    }
}

}  // namespace

BitmapCopyProc BitmapCopyFor(PixelFormat frameFormat, uint8_t bitmapFormat) {
    switch (frameFormat) {
        case kFormatIndexed8:
            return CopyFrom<kFormatIndexed8>(bitmapFormat);
        case kFormatRgb555:
            return CopyFrom<kFormatRgb555>(bitmapFormat);
        case kFormatRgb565:
            return CopyFrom<kFormatRgb565>(bitmapFormat);
        case kFormatArgb32:
            return CopyFrom<kFormatArgb32>(bitmapFormat);
        default:
            return nullptr;
    }
}

}  // namespace vorla
