// Bitmap paints: fills that sample a bitmap character's pixels through the
// inverse of (style matrix then device matrix), tiled or clipped, nearest or
// bilinear, with optional colour-transform tables, and direct copies of
// unscaled bitmaps into the frame buffer.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "render/paint.h"
#include "render/render_target.h"

namespace vorla {

// Writes frame pixels x..x+n-1 of the current row from bitmap positions
// (u, u + du, ...), all inside the bitmap, on one bitmap row (dv is 0).
using BitmapCopyProc = void (*)(RenderTarget& target, const Paint& paint, int32_t x, int32_t n,
                                int64_t u, int64_t v);

// Makes a bitmap paint drawable: sampling state, procedures, colour tables,
// and a busy count on the bitmap's pixels. False (nothing taken) when the
// bitmap has no usable pixels: the caller then draws the paint as a solid.
bool FinishBitmapPaint(RenderTarget& target, Paint& paint, const Matrix& deviceMatrix);
// The built bitmap paint takes part in the render under way (called as its
// object's edges are handed to the rasterizer, before anything is sampled):
// its bitmap counts as drawn in this render, so its pixels stay until the
// render ends, and pixels given back for memory since the paint was built
// are decoded again. A bitmap that cannot be had then draws the paint as
// its fallback solid colour.
void TouchBitmapPaint(RenderTarget& target, Paint& paint);
// Gives back what FinishBitmapPaint took: the colour tables (when `target`
// is known) and the busy count.
void ReleaseBitmapPaint(RenderTarget* target, Paint& paint);

// The direct copy from bitmap format `bitmapFormat` into frame format
// `frameFormat`; null when the pair has none.
BitmapCopyProc BitmapCopyFor(PixelFormat frameFormat, uint8_t bitmapFormat);

// 0 for 0, otherwise v * 8 + 7: white stays white, black stays black.
constexpr uint32_t Expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}

// Palette entry `index`, 0 (transparent black) past the end of the palette.
inline uint32_t PaletteEntry(const Paint::BitmapFill& fill, uint32_t index) {
    return index < fill.paletteCount ? fill.palette[index] : 0;
}

}  // namespace vorla
