// The off-screen frame buffer the player renders into: memory the engine
// owns, in one of eight pixel formats, shown by the host.
#pragma once

#include <cstdint>

#include "render/color_table.h"

namespace vorla {

// Pixel formats; the numbers are part of the command line and index the
// per-format procedure tables. Packed formats put the leftmost pixel in the
// high bits of a byte.
enum PixelFormat : uint8_t {
    kFormatIndexed1 = 0,  // palette index, 8 pixels per byte
    kFormatIndexed2 = 1,  // palette index, 4 pixels per byte
    kFormatIndexed4 = 2,  // palette index, 2 pixels per byte
    kFormatIndexed8 = 3,  // palette index
    kFormatRgb555 = 4,    // 16 bits: red 10-14, green 5-9, blue 0-4
    kFormatRgb565 = 5,    // 16 bits: red 11-15, green 5-10, blue 0-4
    kFormatBgr24 = 6,     // bytes blue, green, red
    kFormatArgb32 = 7,    // 0xAARRGGBB: bytes blue, green, red, alpha
};
constexpr uint8_t kPixelFormats = 8;

// The formats that index a colour table.
constexpr bool IsPaletteFormat(PixelFormat format) {
    return format <= kFormatIndexed8;
}
constexpr uint8_t kBitsPerPixel[kPixelFormats] = {1, 2, 4, 8, 16, 16, 24, 32};

// The largest frame buffer side in pixels: at four device units per pixel
// (anti-aliasing) every device coordinate then stays inside the +-32000
// range that edges hold.
constexpr int32_t kMaxFrameSide = 8000;

struct FrameBuffer {
    bool bottomUp;  // rows stored from the bottom
    PixelFormat format;
    uint8_t bitsPerPixel;
    int32_t stride;  // bytes per row, a multiple of 4
    int32_t width;
    int32_t height;
    ColorTable* colorTable;  // palette formats only
    uint8_t* bits;
    bool notOwned;  // release leaves the bits alone
};

// Bytes per row: ((width * bits + 31) >> 3) rounded down to a multiple of 4.
constexpr int32_t FrameStride(int32_t width, uint32_t bits) {
    return static_cast<int32_t>(((static_cast<uint64_t>(width) * bits + 31) >> 3) & ~uint64_t{3});
}

// The first byte of pixel row `row` (counted from the top).
inline uint8_t* FrameRow(const FrameBuffer& fb, int32_t row) {
    int32_t stored = fb.bottomUp ? fb.height - 1 - row : row;
    return fb.bits + static_cast<intptr_t>(stored) * fb.stride;
}

}  // namespace vorla
