// The fast (SSE2) procedures of the paints: "over" across rows of working
// pixels, gradient rows, and the bitmap samplers. Each writes exactly the
// working pixels of the plain procedure it stands in for; the paints choose
// them once, when they are finished for a target with fast paths on.
//
// Working pixels handed to them are well formed (every lane 0..255), as
// every paint and background reader makes them.
#pragma once

#include <cstdint>

#include "render/paint.h"
#include "render/paint_chunks.h"
#include "render/render_paths.h"
#include "render/render_target.h"
#include "render/work_pixel.h"

namespace vorla {

// Bilinear weights (w00, w10, w01, w11) in eighths for the fractions (fx,
// fy), at index fy * 8 + fx: the bilinear products divided by 8 with
// rounding, the largest corrected so that the four sum to 8.
struct BilinearWeightTable {
    uint8_t w[64][4];
    constexpr BilinearWeightTable() : w() {
        for (int32_t fy = 0; fy < 8; ++fy) {
            for (int32_t fx = 0; fx < 8; ++fx) {
                const int32_t products[4] = {(8 - fx) * (8 - fy), fx * (8 - fy), fy * (8 - fx),
                                             fx * fy};
                int32_t q[4];
                int32_t sum = 0, largest = 0;
                for (int32_t k = 0; k < 4; ++k) {
                    q[k] = (products[k] + 4) / 8;
                    sum += q[k];
                    if (q[k] > q[largest]) largest = k;
                }
                q[largest] += 8 - sum;
                for (int32_t k = 0; k < 4; ++k)
                    w[fy * 8 + fx][k] = static_cast<uint8_t>(q[k]);
            }
        }
    }
};
inline constexpr BilinearWeightTable kBilinearWeights;

// Whether paints finished for `target` take the SSE2 procedures.
inline bool UseSse2Paints(const RenderTarget& target) {
#if defined(__SSE2__)
    return target.fastPaths && CpuHasSse2();
#else
    (void)target;
    return false;
#endif
}

#if defined(__SSE2__)

// row[i] = Over(top, row[i]) for i < n.
void OverSolidRowSse2(WorkPixel top, WorkPixel* row, int32_t n);
// row[i] = Over(top[i], row[i]) for i < n.
void OverRowSse2(const WorkPixel* top, WorkPixel* row, int32_t n);

// Linear gradient: out[i] is the ramp entry of u + i * du (wrapping in 32
// bits, read as signed), clamped at the ends of the gradient square.
void LinearGradientRowSse2(const uint8_t* ramp, uint32_t u, uint32_t du, int32_t n, WorkPixel* out);
// Radial gradient: out[i] is the ramp entry whose square range holds the
// squared distance of (u + i * du, v + i * dv) from the centre, in units of
// 2^14: the integer square root, the last entry from 65535 on.
void RadialGradientRowSse2(const uint8_t* ramp, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                           int32_t n, WorkPixel* out);

// The linear row laid over row[0..n-1] (row[i] = Over(entry i, row[i])).
void LinearGradientOverRowSse2(const uint8_t* ramp, uint32_t u, uint32_t du, int32_t n,
                               WorkPixel* row);

using BitmapSampler = decltype(Paint::BitmapFill::sampler);
// The SSE2 sampler for a bitmap format (8-bit palette, 16 or 32-bit), or
// null when the format has none.
BitmapSampler Sse2SamplerFor(uint8_t bitmapFormat, bool bilinear, bool opaque);

// Colour tables (red, green, blue, alpha; 256 entries each) applied to
// un-premultiplied channels, premultiplied again by the new alpha, as a
// bitmap fill's tables when they or the bitmap can make pixels transparent.
void UnpremultipliedTablesSse2(const uint8_t* tables, WorkPixel* px, int32_t n);
// The same tables on premultiplied channels, alpha included.
void PremultipliedTablesSse2(const uint8_t* tables, WorkPixel* px, int32_t n);

// EvaluatedComposeOver with the SSE2 "over".
template <EvaluateProc Evaluate>
void EvaluatedComposeOverSse2(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1,
                              WorkPixel* row) {
    alignas(16) WorkPixel top[kWorkRowPixels];
    while (x0 < x1) {
        const int32_t n = ChunkLength(x0, x1);
        Evaluate(target, paint, x0, n, top);
        OverRowSse2(top, row, n);
        x0 += n;
        row += n;
    }
}

#endif

}  // namespace vorla
