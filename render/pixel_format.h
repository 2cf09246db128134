// Everything format-specific: solid colours as pixel values and 4 x 4
// dither tiles, solid spans, row writers, background readers and the 8-bit
// colour mapping, as tables of procedures indexed by pixel format.
#pragma once

#include <cstdint>

#include "render/paint.h"
#include "render/render_target.h"

namespace vorla {

struct PixelFormatProcs {
    DirectSpanProc solidSpan;
    RowWriter rowWriter;
    BackgroundReader backgroundReader;
};

// The plain procedures: they define every byte written.
const PixelFormatProcs& FormatProcs(PixelFormat format);
// The fast procedures when `fast` (a target's fastPaths): the same bytes,
// vectorized, SSE2 where the processor has it; the plain ones otherwise.
const PixelFormatProcs& FormatProcsFor(PixelFormat format, bool fast);
// The fast procedures that need no SSE2 (what FormatProcsFor gives on a
// processor without it).
const PixelFormatProcs& PortableFastFormatProcs(PixelFormat format);

// The 8-bit mapping method: 1 ordered dither, 2 error diffusion.
MappingMethod MappingFor(uint8_t method);
// The fast procedures when `fast`: the ordered dither in SSE2, error
// diffusion still pixel by pixel from left to right, its errors carried in
// registers.
MappingMethod MappingFor(uint8_t method, bool fast);

// The background reader used when nothing lies behind: white, alpha 0.
void ReadWhiteBackground(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);

// The same, faster (the fast procedures' reader when nothing lies behind).
void ReadWhiteBackgroundFast(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row);

// What `target` reads behind everything: its frame buffer's pixels when
// compositeOverFrameBuffer is set, white otherwise; the fast readers when
// target.fastPaths.
BackgroundReader BackgroundReaderFor(const RenderTarget& target);

// Computes the paint's pixel values and 4 x 4 pattern for `format`.
void MakeSolidPattern(RenderTarget& target, Paint& paint);

// Prepares `target` for `frameBuffer`'s format (procedures, colour table;
// the fast ones when target.fastPaths) and selects pixel row `row` as the
// current row.
void AttachTarget(RenderTarget& target, FrameBuffer* frameBuffer);
void SelectRow(RenderTarget& target, int32_t pixelRow);
// Frees the error-diffusion rows at the end of a render.
void EndTargetRender(RenderTarget& target);

}  // namespace vorla
