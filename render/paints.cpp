// Finishing paints for a frame buffer, and the span, compose and point
// procedures of solid and gradient paints.
//
// A solid paint draws its 4 x 4 pattern straight into the row and lays its
// constant colour over working rows. A gradient paint is a 257-entry colour
// ramp indexed by position in the gradient square: the inverse of (style
// matrix then device matrix) takes a pixel back into the square, with every
// coordinate carried times 256 so that the per-pixel step keeps 8 fraction
// bits. Linear gradients index the ramp by u alone; radial ones by the
// distance from the centre, which along a span is followed incrementally on
// a table of squares instead of taking a square root per pixel.
#include <cstring>

#include "render/bitmap_paint.h"
#include "render/device_units.h"
#include "render/paint.h"
#include "render/paint_chunks.h"
#include "render/paint_fast.h"
#include "render/pixel_format.h"

namespace vorla {

namespace {

constexpr uint8_t kRadialGradient = 0x12;
constexpr int32_t kRampEntries = 257;

// u at or beyond these ends of the gradient square reads the end entries.
constexpr int32_t kLinearHigh = 4227072;  // 129 << 15
constexpr int32_t kLinearLow = -4194304;  // -128 << 15
constexpr int32_t kRadialHigh = 4210688;  // 257 << 14

// Squares of 0..256 as 16-bit values; 256^2 does not fit and is held at 65535.
struct SquareTable {
    uint16_t v[kRampEntries];
    constexpr SquareTable() : v() {
        for (int32_t i = 0; i < kRampEntries; ++i) {
            v[i] = static_cast<uint16_t>(i * i > 65535 ? 65535 : i * i);
        }
    }
};
constexpr SquareTable kSquares;

uint32_t Channel(uint16_t c) {
    return c > 255 ? 255u : c;
}

WorkPixel SolidPixel(const Paint& paint) {
    return MakeWorkPixel(Channel(paint.color.blue), Channel(paint.color.green),
                         Channel(paint.color.red), Channel(paint.color.alpha));
}

uint32_t PremultiplyChannel(uint32_t c, uint32_t alpha) {
    if (alpha == 255) return c;
    if (alpha == 0) return 0;
    return c * (alpha + 1) >> 8;
}

// ---- Solid ------------------------------------------------------------------

void SolidCompose(RenderTarget&, Paint& paint, int32_t x0, int32_t x1, WorkPixel* row) {
    const WorkPixel c = SolidPixel(paint);
    if (AlphaOf(c) == 255) {
        for (int32_t i = 0; i < x1 - x0; ++i)
            row[i] = c;
        return;
    }
    for (int32_t i = 0; i < x1 - x0; ++i)
        row[i] = Over(c, row[i]);
}

#if defined(__SSE2__)
void SolidComposeSse2(RenderTarget&, Paint& paint, int32_t x0, int32_t x1, WorkPixel* row) {
    const WorkPixel c = SolidPixel(paint);
    if (AlphaOf(c) == 255) {
        for (int32_t i = 0; i < x1 - x0; ++i)
            row[i] = c;
        return;
    }
    OverSolidRowSse2(c, row, x1 - x0);
}
#endif

void SolidPoint(RenderTarget&, Paint& paint, int32_t, WorkPixel& out) {
    out = SolidPixel(paint);
}

void UseSolidProcs(RenderTarget& target, Paint& paint) {
    MakeSolidPattern(target, paint);  // sets the direct span procedure
    paint.compose = SolidCompose;
#if defined(__SSE2__)
    if (UseSse2Paints(target)) paint.compose = SolidComposeSse2;
#endif
    paint.point = SolidPoint;
}

// ---- Gradient ramp --------------------------------------------------------------

uint32_t StopChannel(RGBA c, int32_t shift) {
    return c >> shift & 0xFF;
}

// Interpolates the stops into 257 premultiplied entries of blue, green, red,
// alpha. Each entry lies between its segment's two stop colours; stops out of
// order can make a segment reach past its ends, so channels are clamped.
void BuildRamp(const Paint& paint, uint8_t* ramp) {
    const uint32_t n = paint.stopCount < kMaxGradientStops ? paint.stopCount : kMaxGradientStops;
    RGBA p = paint.stopColors[0], q = p;
    int32_t lower = 0, upper = paint.stopRatios[0];
    uint32_t k = 1;
    for (int32_t j = 0; j < kRampEntries; ++j) {
        if (upper < j) {
            p = q;
            lower = upper;
            if (k < n) {
                upper = paint.stopRatios[k];
                q = paint.stopColors[k];
                ++k;
            } else {
                upper = 256;
            }
        }
        const int32_t gap = upper - lower;
        uint32_t ch[4];  // red, green, blue, alpha as in RGBA
        for (int32_t c = 0; c < 4; ++c) {
            if (gap < 1) {
                ch[c] = StopChannel(p, 8 * c);
                continue;
            }
            const int32_t v = ((j - lower) * static_cast<int32_t>(StopChannel(q, 8 * c)) +
                               (upper - j) * static_cast<int32_t>(StopChannel(p, 8 * c))) /
                              gap;
            ch[c] = v < 0 ? 0u : v > 255 ? 255u : static_cast<uint32_t>(v);
        }
        uint8_t* e = ramp + 4 * j;
        e[0] = static_cast<uint8_t>(PremultiplyChannel(ch[2], ch[3]));
        e[1] = static_cast<uint8_t>(PremultiplyChannel(ch[1], ch[3]));
        e[2] = static_cast<uint8_t>(PremultiplyChannel(ch[0], ch[3]));
        e[3] = static_cast<uint8_t>(ch[3]);
    }
}

WorkPixel RampPixel(const uint8_t* ramp, int32_t index) {
    const uint8_t* e = ramp + 4 * index;
    return MakeWorkPixel(e[0], e[1], e[2], e[3]);
}

// ---- Gradient lookup ------------------------------------------------------------

int32_t LinearIndex(int32_t u) {
    if (u >= kLinearHigh) return 256;
    if (u < kLinearLow) return 0;
    return (u >> 15) + 128;
}

int32_t RadialIndex(int32_t u, int32_t v) {
    const int32_t r = VectorLength({u, v});
    if (r >= kRadialHigh) return 256;
    return r < 0 ? 0 : r >> 14;
}

// u^2 + v^2 in units of 2^14, held at 65536: beyond 65535 only the last entry
// matters.
uint32_t RadialSquare(int32_t u, int32_t v) {
    const int64_t a = u >> 14, b = v >> 14;
    const int64_t h = a * a + b * b;
    return h > 65536 ? 65536u : static_cast<uint32_t>(h);
}

// Walks `index` towards the entry whose square range holds h: down while h
// is below index^2, up while (index + 1)^2 is at most h. That lands on the
// integer square root from any start; stopping short of an exact square met
// on the way up would make a pixel depend on where its span began, and a
// redrawn rectangle would leave a seam in the gradient.
int32_t WalkRadialIndex(int32_t index, uint32_t h) {
    while (index > 0 && h < kSquares.v[index])
        --index;
    while (index < 256 && kSquares.v[index + 1] <= h)
        ++index;
    return index;
}

// Pixel (x, pixel row) in gradient coordinates times 256.
Point GradientPosition(const RenderTarget& target, const Paint& paint, int32_t x) {
    const Point p = {static_cast<int32_t>(static_cast<uint32_t>(x) << 8),
                     static_cast<int32_t>(static_cast<uint32_t>(target.pixelRow) << 8)};
    return MatrixTransformPoint(paint.inverse, p);
}

// Evaluates pixels x0..x0+n-1 of the current row.
void EvaluateGradient(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                      WorkPixel* out) {
    // Pixel x is where x steps from the row's pixel 0 put it, whichever
    // pixel the span (or the chunk, or the render's rectangle) starts at:
    // the step is truncated, so starting afresh at x0 would shift the ramp
    // by a little that depends on x0, and redrawing a rectangle over a
    // gradient would leave a seam at its edge.
    const Point origin = GradientPosition(target, paint, 0);
    const uint32_t du = static_cast<uint32_t>(paint.inverse.a >> 8);
    const uint32_t dv = static_cast<uint32_t>(paint.inverse.b >> 8);
    uint32_t u = static_cast<uint32_t>(origin.x) + static_cast<uint32_t>(x0) * du;
    uint32_t v = static_cast<uint32_t>(origin.y) + static_cast<uint32_t>(x0) * dv;
    if (paint.fillType != kRadialGradient) {
        for (int32_t i = 0; i < n; ++i, u += du) {
            out[i] = RampPixel(paint.ramp, LinearIndex(static_cast<int32_t>(u)));
        }
        return;
    }
    int32_t index = RadialIndex(static_cast<int32_t>(u), static_cast<int32_t>(v));
    int32_t change = 0;
    for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
        int32_t guess = index + change;
        guess = guess < 0 ? 0 : guess > 256 ? 256 : guess;
        const int32_t next =
            WalkRadialIndex(guess, RadialSquare(static_cast<int32_t>(u), static_cast<int32_t>(v)));
        change = next - index;
        index = next;
        out[i] = RampPixel(paint.ramp, index);
    }
}

#if defined(__SSE2__)
// EvaluateGradient with the positions stepped four at a time and the
// radial walk replaced by the square root it lands on.
void EvaluateGradientSse2(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                          WorkPixel* out) {
    const Point origin = GradientPosition(target, paint, 0);
    const uint32_t du = static_cast<uint32_t>(paint.inverse.a >> 8);
    const uint32_t dv = static_cast<uint32_t>(paint.inverse.b >> 8);
    const uint32_t u = static_cast<uint32_t>(origin.x) + static_cast<uint32_t>(x0) * du;
    const uint32_t v = static_cast<uint32_t>(origin.y) + static_cast<uint32_t>(x0) * dv;
    if (paint.fillType != kRadialGradient) {
        LinearGradientRowSse2(paint.ramp, u, du, n, out);
    } else {
        RadialGradientRowSse2(paint.ramp, u, v, du, dv, n, out);
    }
}

// EvaluatedComposeOver of a linear EvaluateGradient in one pass: the
// entries go over the row as they are looked up. The positions step on
// across what would be chunks, exactly as each chunk would start them
// afresh.
void LinearComposeOverSse2(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1,
                           WorkPixel* row) {
    if (x1 <= x0) return;
    const Point origin = GradientPosition(target, paint, 0);
    const uint32_t du = static_cast<uint32_t>(paint.inverse.a >> 8);
    const uint32_t u = static_cast<uint32_t>(origin.x) + static_cast<uint32_t>(x0) * du;
    LinearGradientOverRowSse2(paint.ramp, u, du, x1 - x0, row);
}
#endif

void GradientPoint(RenderTarget& target, Paint& paint, int32_t x, WorkPixel& out) {
    const uint32_t stamp =
        static_cast<uint32_t>(target.pixelRow) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
    if (paint.colorStamp != stamp) {
        const Point p = GradientPosition(target, paint, x);
        const int32_t index =
            paint.fillType == kRadialGradient ? RadialIndex(p.x, p.y) : LinearIndex(p.x);
        paint.cachedColor = RampPixel(paint.ramp, index);
        paint.colorStamp = stamp;
    }
    out = paint.cachedColor;
}

int32_t Times256(int32_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
}

// Device pixels times 256 to gradient coordinates times 256.
Matrix GradientInverse(const RenderTarget& target, const Paint& paint, const Matrix& device) {
    Matrix style = paint.matrix;
    Matrix toPixels = device;
    if (target.antiAlias)
        toPixels =
            MatrixConcat(device, MatrixScale(kFixedOne / kSubSamples, kFixedOne / kSubSamples));
    style.tx = Times256(style.tx);
    style.ty = Times256(style.ty);
    toPixels.tx = Times256(toPixels.tx);
    toPixels.ty = Times256(toPixels.ty);
    return MatrixInvert(MatrixConcat(style, toPixels));
}

// A gradient that cannot have its ramp draws its first stop as a solid
// colour: the one colour it shows at its start, and defined for any stops.
// Without stops there is nothing to show, so it draws nothing.
void UseGradientFallback(RenderTarget& target, Paint& paint) {
    if (paint.stopCount == 0) {
        paint.color = {0, 0, 0, 0};
        paint.transparent = 1;
    } else {
        const RGBA c = paint.stopColors[0];
        const uint32_t a = StopChannel(c, 24);
        paint.color.red = static_cast<uint16_t>(PremultiplyChannel(StopChannel(c, 0), a));
        paint.color.green = static_cast<uint16_t>(PremultiplyChannel(StopChannel(c, 8), a));
        paint.color.blue = static_cast<uint16_t>(PremultiplyChannel(StopChannel(c, 16), a));
        paint.color.alpha = static_cast<uint16_t>(a);
    }
    UseSolidProcs(target, paint);
}

void FinishGradient(RenderTarget& target, Paint& paint, const Matrix& deviceMatrix) {
    if (paint.stopCount == 0 || target.rampPool.blockSize < kRampBytes) {
        UseGradientFallback(target, paint);
        return;
    }
    paint.ramp = static_cast<uint8_t*>(PoolAlloc(target.rampPool));
    if (!paint.ramp) {
        UseGradientFallback(target, paint);
        return;
    }
    BuildRamp(paint, paint.ramp);
    paint.inverse = GradientInverse(target, paint, deviceMatrix);
    paint.directSpan = EvaluatedSpan<EvaluateGradient>;
    paint.compose = paint.transparent ? EvaluatedComposeOver<EvaluateGradient>
                                      : EvaluatedComposeOpaque<EvaluateGradient>;
    paint.point = GradientPoint;
#if defined(__SSE2__)
    if (UseSse2Paints(target)) {
        paint.directSpan = EvaluatedSpan<EvaluateGradientSse2>;
        // Radial rows go over in a second pass: with the square roots in
        // the same loop the fused pass measures slower.
        paint.compose = !paint.transparent ? EvaluatedComposeOpaque<EvaluateGradientSse2>
                        : paint.fillType == kRadialGradient
                            ? EvaluatedComposeOverSse2<EvaluateGradientSse2>
                            : LinearComposeOverSse2;
    }
#endif
}

}  // namespace

void FinishPaint(RenderTarget& target, Paint& paint, const Matrix& deviceMatrix) {
    paint.ramp = nullptr;
    paint.inverse = kIdentityMatrix;
    paint.cachedColor = 0;
    switch (paint.kind) {
        case PaintGradient:
            FinishGradient(target, paint, deviceMatrix);
            break;
        case PaintBitmap:
            if (FinishBitmapPaint(target, paint, deviceMatrix)) break;
            // No pixels: the paint shows its fallback colour (opaque red,
            // set by the shape parser).
            [[fallthrough]];
        case PaintSolid:
        case PaintClipMask:  // never drawn, but kept drawable like a solid
        default:
            UseSolidProcs(target, paint);
            break;
    }
    paint.colorStamp = kNoColorStamp;
    paint.built = 1;
}

}  // namespace vorla
