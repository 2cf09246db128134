// Bitmap paints.
//
// A pixel (x, row) of the frame buffer is taken back into the bitmap by the
// inverse of (style matrix then device matrix, the latter in pixels): the
// position (u, v) is 16.16 bitmap pixels, and each next pixel of the row adds
// (du, dv). Positions are carried in 64 bits, so no stage size or matrix a
// movie can hold makes them wrap.
//
// A span is cut into runs the fast sampler can take, whose positions all lie
// inside the bitmap: a tiled fill wraps the start into the bitmap and cuts
// the run where u or v would leave it; a clipped fill samples the pixels
// outside the bitmap one at a time with clamped coordinates, from both ends
// of the span, and hands the middle to the fast sampler. Samplers are chosen
// once per paint by bitmap format (8-bit palette, 16-bit, 32-bit), nearest
// or bilinear, and whether the bitmap has alpha (without it alpha is forced
// to 255). Bilinear sampling weighs the four pixels around (u, v) by eighths
// from a 64-entry table indexed by the top three fraction bits of u and v.
// The packed 1-, 2- and 4-bit palette formats are rare and always take the
// per-pixel path; their leftmost pixel is in the most significant bits of a
// byte, as in the frame buffer's packed formats.
//
// A colour transform becomes four 256-entry tables. When it (or the bitmap)
// can make pixels transparent, the tables apply to un-premultiplied channels
// and the result is premultiplied again by the new alpha.
//
// An unscaled bitmap without colour tables is copied straight into the
// frame buffer (bitmap_copy.cpp), except into 8-bit buffers with error
// diffusion, which need the working pixels.
#include "render/bitmap_paint.h"
#include "render/paint_chunks.h"
#include "render/paint_fast.h"

#include "render/device_units.h"

#include <cstring>

#include "bitmap/bitmap.h"
#include "core/arith.h"
#include "core/unaligned.h"
#include "core/character.h"

namespace vorla {

namespace {

using Fill = Paint::BitmapFill;

constexpr WorkPixel kAlpha255 = WorkPixel{0xFF} << 48;
// Positions further out than this (2^34 bitmap pixels) are held there: no
// bitmap is that large, and the sums of steps stay far inside 64 bits.
constexpr int64_t kPositionLimit = int64_t{1} << 50;
// The unscaled-copy test: |du| in this range, dv = 0 and no y-to-u term.
constexpr int32_t kUnscaledLow = 0xFFF1;
constexpr int32_t kUnscaledHigh = 0x10010;

__extension__ using Int128 = __int128;

// Weights in eighths for the fractions (fx, fy), at index fy * 8 + fx.
constexpr const BilinearWeightTable& kWeights = kBilinearWeights;

// 0xAARRGGBB into the lanes of a working pixel.
inline WorkPixel Spread(uint32_t argb) {
    WorkPixel p = argb;
    p = (p | p << 16) & 0x0000FFFF0000FFFFull;
    return (p | p << 8) & kLaneMask;
}

inline WorkPixel Expand16(uint32_t v) {
    return MakeWorkPixel(Expand5(v & 31), Expand5(v >> 5 & 31), Expand5(v >> 10 & 31), 255);
}

// Pixel x of a bitmap row, as a working pixel (alpha as stored).
template <uint8_t kFormat>
inline WorkPixel Fetch(const Fill& f, const uint8_t* row, int32_t x) {
    if constexpr (kFormat == Bitmap8) {
        return Spread(PaletteEntry(f, row[x]));
    } else if constexpr (kFormat == Bitmap16) {
        return Expand16(Load16(row + 2 * x));
    } else if constexpr (kFormat == Bitmap32) {
        return Spread(Load32(row + 4 * x));
    } else {
        constexpr uint32_t kBits = kFormat == Bitmap1 ? 1 : kFormat == Bitmap2 ? 2 : 4;
        constexpr uint32_t kMask = (1u << kBits) - 1;
        const uint32_t bit = static_cast<uint32_t>(x) * kBits;
        return Spread(PaletteEntry(f, row[bit >> 3] >> (8 - kBits - (bit & 7)) & kMask));
    }
}

WorkPixel FetchAny(const Fill& f, int32_t x, int32_t y) {
    const uint8_t* row = f.bits + static_cast<intptr_t>(y) * f.stride;
    switch (f.format) {
        case Bitmap1:
            return Fetch<Bitmap1>(f, row, x);
        case Bitmap2:
            return Fetch<Bitmap2>(f, row, x);
        case Bitmap4:
            return Fetch<Bitmap4>(f, row, x);
        case Bitmap8:
            return Fetch<Bitmap8>(f, row, x);
        case Bitmap16:
            return Fetch<Bitmap16>(f, row, x);
        default:
            return Fetch<Bitmap32>(f, row, x);
    }
}

inline WorkPixel Weigh(WorkPixel p00, WorkPixel p10, WorkPixel p01, WorkPixel p11,
                       const uint8_t* w) {
    // Every lane stays below 8 * 255, inside its 16 bits.
    return ((p00 * w[0] + p10 * w[1] + p01 * w[2] + p11 * w[3]) >> 3) & kLaneMask;
}

inline int32_t Fraction(int64_t p) {
    return static_cast<int32_t>(p >> 13) & 7;
}

int64_t FloorMod(int64_t p, int64_t m) {
    const int64_t r = p % m;
    return r < 0 ? r + m : r;
}

// The fast sampler: every position inside the bitmap (inside the last
// column and row but one when smoothing a clipped fill; a tiled fill takes
// the bilinear neighbours across the wrap).
template <uint8_t kFormat, bool kBilinear, bool kOpaque>
void SampleRun(const Paint& paint, int64_t u, int64_t v, int32_t n, WorkPixel* out) {
    const Fill& f = paint.bitmapFill;
    const int64_t du = paint.inverse.a, dv = paint.inverse.b;
    const intptr_t stride = f.stride;
    for (int32_t i = 0; i < n; ++i, u += du, v += dv) {
        const int32_t x = static_cast<int32_t>(u >> 16);
        const int32_t y = static_cast<int32_t>(v >> 16);
        const uint8_t* row = f.bits + y * stride;
        WorkPixel p;
        if constexpr (kBilinear) {
            const int32_t x1 = x + 1 == f.width ? 0 : x + 1;
            const uint8_t* below = y + 1 == f.height ? f.bits : row + stride;
            p = Weigh(Fetch<kFormat>(f, row, x), Fetch<kFormat>(f, row, x1),
                      Fetch<kFormat>(f, below, x), Fetch<kFormat>(f, below, x1),
                      kWeights.w[Fraction(v) * 8 + Fraction(u)]);
        } else {
            p = Fetch<kFormat>(f, row, x);
        }
        out[i] = kOpaque ? p | kAlpha255 : p;
    }
}

template <uint8_t kFormat>
decltype(Fill::sampler) SamplerFor(bool bilinear, bool opaque) {
    if (bilinear) {
        return opaque ? SampleRun<kFormat, true, true> : SampleRun<kFormat, true, false>;
    }
    return opaque ? SampleRun<kFormat, false, true> : SampleRun<kFormat, false, false>;
}

// Any position, any format: wrapped (tiled) or clamped (clipped). Clamping
// the position to the last column and row folds the bilinear weights of a
// missing neighbour into the pixel that exists, and makes a bitmap one pixel
// wide or high sample as nearest along that axis.
WorkPixel SampleOne(const Paint& paint, int64_t u, int64_t v) {
    const Fill& f = paint.bitmapFill;
    const int64_t w16 = int64_t{f.width} << 16, h16 = int64_t{f.height} << 16;
    if (f.tiled) {
        u = FloorMod(u, w16);
        v = FloorMod(v, h16);
    }
    WorkPixel p;
    if (!f.smoothing) {
        if (!f.tiled) {
            u = Clamp<int64_t>(u, 0, w16 - 1);
            v = Clamp<int64_t>(v, 0, h16 - 1);
        }
        p = FetchAny(f, static_cast<int32_t>(u >> 16), static_cast<int32_t>(v >> 16));
    } else {
        if (!f.tiled) {
            u = Clamp<int64_t>(u, 0, w16 - 0x10000);
            v = Clamp<int64_t>(v, 0, h16 - 0x10000);
        }
        const int32_t x = static_cast<int32_t>(u >> 16), y = static_cast<int32_t>(v >> 16);
        const int32_t x1 = x + 1 < f.width ? x + 1 : f.tiled ? 0 : x;
        const int32_t y1 = y + 1 < f.height ? y + 1 : f.tiled ? 0 : y;
        p = Weigh(FetchAny(f, x, y), FetchAny(f, x1, y), FetchAny(f, x, y1), FetchAny(f, x1, y1),
                  kWeights.w[Fraction(v) * 8 + Fraction(u)]);
    }
    return f.opaqueSource ? p | kAlpha255 : p;
}

// Steps from p (inside 0..limit-1) before p + k * d leaves that range.
int64_t StepsInside(int64_t p, int64_t d, int64_t limit) {
    if (d > 0) return (limit - 1 - p) / d + 1;
    if (d < 0) return p / -d + 1;
    return INT32_MAX;
}

// Cuts the n positions from (u, v) into runs for the fast path, run(i, k, u,
// v), and single pixels for the per-pixel path, single(i, u, v), with u and v
// as the respective procedure needs them.
template <typename Run, typename Single>
void WalkSpan(const Paint& paint, int64_t u, int64_t v, int32_t n, Run run, Single single) {
    const Fill& f = paint.bitmapFill;
    const int64_t du = paint.inverse.a, dv = paint.inverse.b;
    const int64_t w16 = int64_t{f.width} << 16, h16 = int64_t{f.height} << 16;
    if (f.tiled) {
        for (int32_t i = 0; i < n;) {
            u = FloorMod(u, w16);
            v = FloorMod(v, h16);
            int64_t k = n - i;
            const int64_t ku = StepsInside(u, du, w16), kv = StepsInside(v, dv, h16);
            if (ku < k) k = ku;
            if (kv < k) k = kv;
            run(i, static_cast<int32_t>(k), u, v);
            u += k * du;
            v += k * dv;
            i += static_cast<int32_t>(k);
        }
        return;
    }
    // The fast bilinear sampler reads the pixel right of and below the
    // position: a clipped fill's fast part ends a column and a row early.
    const int64_t uEnd = f.smoothing ? w16 - 0x10000 : w16;
    const int64_t vEnd = f.smoothing ? h16 - 0x10000 : h16;
    const auto inside = [&](int32_t i) {
        const int64_t pu = u + i * du, pv = v + i * dv;
        return pu >= 0 && pu < uEnd && pv >= 0 && pv < vEnd;
    };
    int32_t i = 0, j = n;
    for (; i < n && !inside(i); ++i)
        single(i, u + i * du, v + i * dv);
    for (; j > i && !inside(j - 1); --j)
        single(j - 1, u + (j - 1) * du, v + (j - 1) * dv);
    if (i < j) run(i, j - i, u + i * du, v + i * dv);
}

// The bitmap position of pixel x of the current row.
void Position(const RenderTarget& target, const Paint& paint, int32_t x, int64_t& u, int64_t& v) {
    const int64_t row = target.pixelRow;
    u = paint.bitmapFill.originU + int64_t{paint.inverse.a} * x + int64_t{paint.inverse.c} * row;
    v = paint.bitmapFill.originV + int64_t{paint.inverse.b} * x + int64_t{paint.inverse.d} * row;
}

inline uint32_t Unpremultiply(uint32_t c, uint32_t scale) {
    const uint32_t v = scale * c >> 8;
    // Channels above their alpha (malformed images) would index past the
    // table.
    return v > 255 ? 255 : v;
}

void ApplyTables(const Fill& f, WorkPixel* px, int32_t n) {
    const uint8_t* red = f.colorTables;
    const uint8_t* green = red + 256;
    const uint8_t* blue = red + 512;
    const uint8_t* alpha = red + 768;
    if (!f.alphaAffected) {
        for (int32_t i = 0; i < n; ++i) {
            const WorkPixel p = px[i];
            px[i] =
                MakeWorkPixel(blue[BlueOf(p)], green[GreenOf(p)], red[RedOf(p)], alpha[AlphaOf(p)]);
        }
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const WorkPixel p = px[i];
        const uint32_t a = AlphaOf(p);
        const uint32_t a2 = alpha[a];  // alpha[0] is 0, so a > 0 below
        if (a2 == 0) {
            px[i] = 0;
            continue;
        }
        const uint32_t scale = 65280 / a, m = a2 + 1;
        px[i] = MakeWorkPixel(blue[Unpremultiply(BlueOf(p), scale)] * m >> 8,
                              green[Unpremultiply(GreenOf(p), scale)] * m >> 8,
                              red[Unpremultiply(RedOf(p), scale)] * m >> 8, a2);
    }
}

#if defined(__SSE2__)
// ApplyTables, the un-premultiplied tables in SSE2.
void ApplyTablesFast(const Fill& f, WorkPixel* px, int32_t n) {
    if (f.alphaAffected) {
        UnpremultipliedTablesSse2(f.colorTables, px, n);
        return;
    }
    PremultipliedTablesSse2(f.colorTables, px, n);
}
#endif

// Samples pixels x0..x0+n-1 of the current row (n at most a working row).
template <bool kFast>
void SampleSpanWith(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                    WorkPixel* out) {
    const Fill& f = paint.bitmapFill;
    int64_t u, v;
    Position(target, paint, x0, u, v);
    if (!f.sampler) {
        for (int32_t i = 0; i < n; ++i)
            out[i] = SampleOne(paint, u + i * int64_t{paint.inverse.a},
                               v + i * int64_t{paint.inverse.b});
    } else {
        WalkSpan(
            paint, u, v, n,
            [&](int32_t i, int32_t k, int64_t ru, int64_t rv) {
                f.sampler(paint, ru, rv, k, out + i);
            },
            [&](int32_t i, int64_t pu, int64_t pv) { out[i] = SampleOne(paint, pu, pv); });
    }
    if (f.colorTables) {
#if defined(__SSE2__)
        if constexpr (kFast) {
            ApplyTablesFast(f, out, n);
            return;
        }
#endif
        ApplyTables(f, out, n);
    }
}

void SampleSpan(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                WorkPixel* out) {
    SampleSpanWith<false>(target, paint, x0, n, out);
}

#if defined(__SSE2__)
void SampleSpanFast(const RenderTarget& target, const Paint& paint, int32_t x0, int32_t n,
                    WorkPixel* out) {
    SampleSpanWith<true>(target, paint, x0, n, out);
}
#endif

// Unscaled and opaque: bitmap pixels go straight into the frame buffer row.
// Clipped fills copy their edge pixels from clamped positions.
void BitmapCopySpan(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!target.rowBase || !target.frameBuffer) return;
    if (x0 < 0) x0 = 0;
    if (x1 > target.frameBuffer->width) x1 = target.frameBuffer->width;
    if (x0 >= x1) return;
    const Fill& f = paint.bitmapFill;
    const int64_t w16 = int64_t{f.width} << 16, h16 = int64_t{f.height} << 16;
    int64_t u, v;
    Position(target, paint, x0, u, v);
    WalkSpan(
        paint, u, v, x1 - x0,
        [&](int32_t i, int32_t k, int64_t ru, int64_t rv) {
            f.copy(target, paint, x0 + i, k, ru, rv);
        },
        [&](int32_t i, int64_t pu, int64_t pv) {
            f.copy(target, paint, x0 + i, 1, Clamp<int64_t>(pu, 0, w16 - 1),
                   Clamp<int64_t>(pv, 0, h16 - 1));
        });
}

void BitmapPoint(RenderTarget& target, Paint& paint, int32_t x, WorkPixel& out) {
    const uint32_t stamp =
        static_cast<uint32_t>(target.pixelRow) << 16 | (static_cast<uint32_t>(x) & 0xFFFF);
    if (paint.colorStamp != stamp) {
        int64_t u, v;
        Position(target, paint, x, u, v);
        WorkPixel p = SampleOne(paint, u, v);
        if (paint.bitmapFill.colorTables) ApplyTables(paint.bitmapFill, &p, 1);
        paint.cachedColor = p;
        paint.colorStamp = stamp;
    }
    out = paint.cachedColor;
}

// ---- Finishing --------------------------------------------------------------------

bool IsIdentity(const ColorTransform& ct) {
    return ct.alphaMult == 256 && ct.redMult == 256 && ct.greenMult == 256 && ct.blueMult == 256 &&
           ct.alphaAdd == 0 && ct.redAdd == 0 && ct.greenAdd == 0 && ct.blueAdd == 0;
}

void BuildTable(uint8_t* table, int32_t mult, int32_t add) {
    for (int32_t i = 0; i < 256; ++i) {
        const int32_t v = (add * 256 + i * mult) >> 8;
        table[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
}

// Pixels the samplers can read without leaving the block.
bool UsablePixels(const BitmapPixels* b) {
    if (!b || !b->pixels || b->format > Bitmap32) return false;
    if (b->width <= 0 || b->height <= 0 || b->width > 0x7FFF || b->height > 0x7FFF) return false;
    return b->stride >= BitmapStride(b->format, b->width);
}

// The multiply-shift rule of FixedMul on a wide product: shifted right 16,
// plus the last bit shifted out.
Int128 MultiplyShift16(Int128 product) {
    return (product >> 16) + ((product >> 15) & 1);
}

// Device pixels to 16.16 bitmap positions: (style matrix then device matrix
// in pixels) with both translations times 65536, inverted. Under
// anti-aliasing the device matrix is first scaled by 1/4, which rounds its
// translation to whole pixels, exactly as for gradients, so the bitmap and
// gradient fills of one object line up. The translations are carried wide
// (the same values where 32 bits would hold them), so no stage size or
// matrix a movie can hold makes a position wrap.
void SetInverse(const RenderTarget& target, Paint& paint, const Matrix& device) {
    const Matrix toPixels =
        target.antiAlias
            ? MatrixConcat(device, MatrixScale(kFixedOne / kSubSamples, kFixedOne / kSubSamples))
            : device;
    const Matrix& s = paint.matrix;
    Matrix sl = s, dl = toPixels;
    sl.tx = sl.ty = dl.tx = dl.ty = 0;
    Matrix inv = MatrixInvert(MatrixConcat(sl, dl));
    // The concatenation's translation: a FixedMul of a translation times
    // 65536 is the plain product.
    const Int128 tx = Int128{s.tx} * dl.a + Int128{s.ty} * dl.c + Int128{toPixels.tx} * 65536;
    const Int128 ty = Int128{s.tx} * dl.b + Int128{s.ty} * dl.d + Int128{toPixels.ty} * 65536;
    // Its inverse: minus the delta transform, each product rounded alone.
    const Int128 ou = -(MultiplyShift16(Int128{inv.a} * tx) + MultiplyShift16(Int128{inv.c} * ty));
    const Int128 ov = -(MultiplyShift16(Int128{inv.b} * tx) + MultiplyShift16(Int128{inv.d} * ty));
    const auto held = [](Int128 p) {
        return static_cast<int64_t>(p < -kPositionLimit  ? -kPositionLimit
                                    : p > kPositionLimit ? kPositionLimit
                                                         : p);
    };
    paint.bitmapFill.originU = held(ou);
    paint.bitmapFill.originV = held(ov);
    inv.tx = Saturate32(paint.bitmapFill.originU);
    inv.ty = Saturate32(paint.bitmapFill.originV);
    paint.inverse = inv;
}

// |v| as unsigned: a saturated step (INT32_MIN) has no signed magnitude.
uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

bool InUnscaledRange(int32_t step) {
    const uint32_t m = Magnitude(step);
    return m >= kUnscaledLow && m <= kUnscaledHigh;
}

bool UnscaledCopy(const Matrix& inv) {
    return InUnscaledRange(inv.a) && inv.b == 0 && inv.c == 0;
}

// A bitmap drawn at its size maps whole pixels onto whole pixels. Its
// inverse is only nearly 1.0 (a 20-twips-per-pixel bitmap under a 1/20 view
// inverts to 0.99994), and sampling at pixel corners would then land a hair
// left of every bitmap pixel and show its left neighbour; so the step is made
// exactly 1.0 and the origin a whole pixel. The copy test looks only across,
// so the rows get the same treatment only when their own step is next to
// 1.0: a bitmap stretched vertically keeps its rows where the inverse puts
// them (rounding their origin would move it by up to half a bitmap row).
void SnapUnscaled(Paint& paint) {
    Matrix& inv = paint.inverse;
    Fill& f = paint.bitmapFill;
    inv.a = inv.a < 0 ? -kFixedOne : kFixedOne;
    f.originU = (f.originU + 0x8000) >> 16 << 16;
    if (InUnscaledRange(inv.d)) {
        inv.d = inv.d < 0 ? -kFixedOne : kFixedOne;
        f.originV = (f.originV + 0x8000) >> 16 << 16;
    }
    inv.tx = Saturate32(f.originU);
    inv.ty = Saturate32(f.originV);
}

}  // namespace

bool FinishBitmapPaint(RenderTarget& target, Paint& paint, const Matrix& deviceMatrix) {
    Fill& f = paint.bitmapFill;
    f = Fill{};
    BitmapPixels* b = paint.bitmap ? UseBitmap(*paint.bitmap, target.renderSerial) : nullptr;
    if (!UsablePixels(b)) {
        // Drawn as its fallback colour from now on.
        paint.kind = PaintSolid;
        paint.transparent = 0;
        return false;
    }
    b->busy++;
    f.source = b;
    f.bits = b->pixels;
    f.palette = b->palette;
    f.paletteCount = b->palette ? (b->paletteCount < 256 ? b->paletteCount : 256) : 0;
    f.width = b->width;
    f.height = b->height;
    f.stride = b->stride;
    f.format = b->format;
    f.tiled = (paint.fillType & 0x01) == 0;
    f.opaqueSource = !b->hasAlpha;
    f.frameColors = target.colorTable;
    SetInverse(target, paint, deviceMatrix);

    const ColorTransform& ct = paint.colorTransform;
    paint.transparent = b->hasAlpha || ct.alphaMult < 256 || ct.alphaAdd < 0;
    if (!IsIdentity(ct) && target.tablePool.blockSize >= kColorTablesBytes) {
        // Without a table block the bitmap draws without its transform.
        f.colorTables = static_cast<uint8_t*>(PoolAlloc(target.tablePool));
        if (f.colorTables) {
            BuildTable(f.colorTables, ct.redMult, ct.redAdd);
            BuildTable(f.colorTables + 256, ct.greenMult, ct.greenAdd);
            BuildTable(f.colorTables + 512, ct.blueMult, ct.blueAdd);
            BuildTable(f.colorTables + 768, ct.alphaMult, ct.alphaAdd);
            f.colorTables[768] = 0;
            f.alphaAffected = paint.transparent;
        }
    }

    const bool unscaled = UnscaledCopy(paint.inverse);
    if (unscaled) SnapUnscaled(paint);
    f.smoothing = target.smoothing && (paint.fillType & 0x02) == 0 && !unscaled;
    const bool opaque = f.opaqueSource != 0;
    switch (f.format) {
        case Bitmap8:
            f.sampler = SamplerFor<Bitmap8>(f.smoothing, opaque);
            break;
        case Bitmap16:
            f.sampler = SamplerFor<Bitmap16>(f.smoothing, opaque);
            break;
        case Bitmap32:
            f.sampler = SamplerFor<Bitmap32>(f.smoothing, opaque);
            break;
        default:
            f.sampler = nullptr;
            break;  // packed palettes: per pixel
    }
    const bool diffused = target.format == kFormatIndexed8 && target.mappingMethod == 2;
    const bool needsCube = target.format == kFormatIndexed8 && !target.colorTable;
    if (unscaled && !f.colorTables && !paint.transparent && !diffused && !needsCube) {
        f.copy = BitmapCopyFor(target.format, f.format);
    }
    paint.directSpan = f.copy ? BitmapCopySpan : EvaluatedSpan<SampleSpan>;
    paint.compose =
        paint.transparent ? EvaluatedComposeOver<SampleSpan> : EvaluatedComposeOpaque<SampleSpan>;
    paint.point = BitmapPoint;
#if defined(__SSE2__)
    if (UseSse2Paints(target)) {
        if (BitmapSampler fast = Sse2SamplerFor(f.format, f.smoothing, opaque)) f.sampler = fast;
        if (!f.copy) paint.directSpan = EvaluatedSpan<SampleSpanFast>;
        paint.compose = paint.transparent ? EvaluatedComposeOverSse2<SampleSpanFast>
                                          : EvaluatedComposeOpaque<SampleSpanFast>;
    }
#endif
    return true;
}

void TouchBitmapPaint(RenderTarget& target, Paint& paint) {
    Fill& f = paint.bitmapFill;
    BitmapPixels* b = f.source;
    if (paint.kind != PaintBitmap || !paint.built || !b) return;
    // A store whose character is gone cannot be decoded again, and its
    // character must not be looked at.
    if (!b->orphaned) UseBitmap(*paint.bitmap, target.renderSerial);
    if (!UsablePixels(b) || b->width != f.width || b->height != f.height || b->stride != f.stride ||
        b->format != f.format) {
        ReleaseBitmapPaint(&target, paint);
        paint.kind = PaintSolid;
        paint.transparent = 0;
        FinishPaint(target, paint, kIdentityMatrix);
        return;
    }
    // Decoded again, the pixels and palette may lie elsewhere.
    f.bits = b->pixels;
    f.palette = b->palette;
    f.paletteCount = b->palette ? (b->paletteCount < 256 ? b->paletteCount : 256) : 0;
}

void ReleaseBitmapPaint(RenderTarget* target, Paint& paint) {
    Fill& f = paint.bitmapFill;
    if (f.colorTables && target) PoolFree(target->tablePool, f.colorTables);
    f.colorTables = nullptr;
    if (f.source) ReleaseBitmapUse(*f.source);
    f.source = nullptr;
}

}  // namespace vorla
