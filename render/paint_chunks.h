// The span and compose procedures of paints whose colours are computed per
// pixel (gradients, bitmaps), built from one evaluator: colours for n pixels
// from x0 are produced in chunks of at most kWorkRowPixels.
#pragma once

#include <cstdint>

#include "render/paint.h"
#include "render/render_target.h"
#include "render/work_pixel.h"

namespace vorla {

using EvaluateProc = void (*)(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                              WorkPixel* out);

inline int32_t ChunkLength(int32_t x0, int32_t x1) {
    return x1 - x0 < kWorkRowPixels ? x1 - x0 : kWorkRowPixels;
}

// Direct span: evaluate, then hand the chunk to the row writer.
template <EvaluateProc Evaluate>
void EvaluatedSpan(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!target.rowWriter) return;
    WorkPixel row[kWorkRowPixels];
    while (x0 < x1) {
        const int32_t n = ChunkLength(x0, x1);
        Evaluate(target, paint, x0, n, row);
        target.rowWriter(target, x0, x0 + n, row);
        x0 += n;
    }
}

// Compose of an opaque paint: its colours overwrite the working row.
template <EvaluateProc Evaluate>
void EvaluatedComposeOpaque(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1,
                            WorkPixel* row) {
    while (x0 < x1) {
        const int32_t n = ChunkLength(x0, x1);
        Evaluate(target, paint, x0, n, row);
        x0 += n;
        row += n;
    }
}

// Compose of a transparent paint: its colours go over the working row.
template <EvaluateProc Evaluate>
void EvaluatedComposeOver(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1,
                          WorkPixel* row) {
    WorkPixel top[kWorkRowPixels];
    while (x0 < x1) {
        const int32_t n = ChunkLength(x0, x1);
        Evaluate(target, paint, x0, n, top);
        for (int32_t i = 0; i < n; ++i)
            row[i] = Over(top[i], row[i]);
        x0 += n;
        row += n;
    }
}

}  // namespace vorla
