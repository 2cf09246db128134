// What the paints and the pixel-format procedures draw into during one
// render: the frame buffer's layout, the current row, and the procedures
// chosen for the frame buffer's format.
#pragma once

#include <cstdint>

#include "core/block_pool.h"
#include "render/color_table.h"
#include "render/frame_buffer.h"
#include "render/work_pixel.h"

namespace vorla {

struct RenderTarget;

// Converts and writes pixels x0..x1-1 of the current row.
using RowWriter = void (*)(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row);
// Reads pixels x0..x1-1 of the current row as working pixels.
using BackgroundReader = void (*)(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
// Maps working pixels x0..x1-1 of the current row to palette indices.
using MappingMethod = void (*)(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                               uint8_t* indices);

// 257 ramp entries of blue, green, red, alpha.
constexpr uint32_t kRampBytes = 257 * 4;
constexpr uint32_t kRampsPerChunk = 16;
// Colour tables of bitmap paints: 256 entries each of red, green, blue, alpha.
constexpr uint32_t kColorTablesBytes = 4 * 256;
constexpr uint32_t kColorTablesPerChunk = 8;

struct RenderTarget {
    FrameBuffer* frameBuffer = nullptr;  // null: nothing is written
    // Counts renders begun: bitmaps drawn in the one under way keep their
    // pixels until it ends.
    uint32_t renderSerial = 0;
    PixelFormat format = kFormatArgb32;
    const ColorTable* colorTable = nullptr;
    bool antiAlias = false;
    // The fast procedures draw this render (RenderPaths::Fast when it began);
    // otherwise only the plain ones.
    bool fastPaths = false;
    bool smoothing = false;     // bitmap smoothing, from the view
    uint8_t mappingMethod = 1;  // 1 ordered dither, 2 error diffusion
    // When set, what lies behind everything is read from the frame buffer;
    // otherwise it is white with alpha 0.
    bool compositeOverFrameBuffer = false;
    // The current pixel row (counted from the top) and its first byte.
    int32_t pixelRow = 0;
    uint8_t* rowBase = nullptr;
    // The current device row (pixel rows times 4 with anti-aliasing).
    int32_t deviceRow = 0;
    // Error diffusion: two rows of 3 ints per pixel (width + 2 pixels),
    // allocated at first use in a render and freed at its end.
    int32_t* errorRows[2] = {nullptr, nullptr};
    RowWriter rowWriter = nullptr;
    BackgroundReader backgroundReader = nullptr;
    MappingMethod mapping = nullptr;
    BlockPool rampPool = {};
    BlockPool tablePool = {};  // bitmap colour tables
};

}  // namespace vorla
