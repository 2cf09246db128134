// What the plain and the fast pixel-format procedures share: the dither
// tables, the clipping of a run to the current row, and the SSE2 row
// writers, background readers and ordered mapping
// (render/pixel_format_sse2.cpp), which write the same bytes as the plain
// procedures in render/pixel_format.cpp.
#pragma once

#include <cstdint>

#include "render/render_target.h"

namespace vorla {

// Indexed (row % 8) * 8 + (x % 8).
inline constexpr uint8_t kOrderedDither8[64] = {
    0,  8, 0,  8,  1,  9,  15, 7, 10, 6,  2,  14, 11, 7, 3,  13, 4,  14, 10, 2, 5, 15,
    11, 1, 12, 4,  12, 6,  13, 3, 5,  9,  1,  9,  15, 7, 2,  10, 0,  6,  11, 7, 3, 13,
    12, 8, 4,  12, 5,  15, 9,  1, 6,  14, 10, 0,  13, 3, 11, 5,  14, 2,  4,  8,
};

// Indexed (row % 4) * 4 + (x % 4).
inline constexpr uint8_t kOrderedDither4[16] = {7, 0, 5, 1, 2, 6, 4, 3, 4, 3, 7, 2, 0, 6, 1, 5};

// The part of x0..x1 that lies inside the current row, or false when nothing
// does (no frame buffer, or a row outside it).
inline bool ClipRunToRow(const RenderTarget& target, int32_t& x0, int32_t& x1) {
    if (!target.rowBase || !target.frameBuffer) return false;
    if (x0 < 0) x0 = 0;
    if (x1 > target.frameBuffer->width) x1 = target.frameBuffer->width;
    return x0 < x1;
}

#if defined(__SSE2__)
void Write555Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row);
void Write565Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row);
void Write24Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row);
void Write32Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row);
template <int kBits>
void ReadPackedSse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
void Read8Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
void Read555Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
void Read565Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
void Read24Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
void Read32Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);
// The ordered 8 x 8 dither onto the colour cube.
void MapOrderedSse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                    uint8_t* indices);
#endif

}  // namespace vorla
