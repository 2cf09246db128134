// SSE2 procedures of the paints. Two working pixels fill a 128-bit register,
// their eight 16-bit lanes laid as in memory, so the per-lane arithmetic of
// the plain code (products below 2^16, logical shifts, the lane mask) maps
// one to one onto 16-bit vector operations and gives the same bits.
#include "render/paint_fast.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "bitmap/bitmap.h"
#include "core/unaligned.h"
#include "render/bitmap_paint.h"

namespace vorla {

namespace {

inline __m128i Load2(const WorkPixel* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store2(WorkPixel* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Two 4-byte entries (blue, green, red, alpha) as two working pixels.
inline __m128i SpreadPair(uint32_t first, uint32_t second) {
    const __m128i x = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(first)),
                                         _mm_cvtsi32_si128(static_cast<int32_t>(second)));
    return _mm_unpacklo_epi8(x, _mm_setzero_si128());
}

// top + bottom * (256 - top alpha) >> 8, per lane, masked to 8 bits.
inline __m128i OverPair(__m128i top, __m128i bottom) {
    const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(top, 0xFF), 0xFF);
    const __m128i factor = _mm_sub_epi16(_mm_set1_epi16(256), alpha);
    const __m128i scaled = _mm_srli_epi16(_mm_mullo_epi16(bottom, factor), 8);
    return _mm_and_si128(_mm_add_epi16(top, scaled), _mm_set1_epi16(0xFF));
}

}  // namespace

void OverSolidRowSse2(WorkPixel top, WorkPixel* row, int32_t n) {
    const __m128i t = _mm_set1_epi64x(static_cast<int64_t>(top));
    const __m128i factor = _mm_set1_epi16(static_cast<int16_t>(256 - AlphaOf(top)));
    const __m128i mask = _mm_set1_epi16(0xFF);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128i a = _mm_srli_epi16(_mm_mullo_epi16(Load2(row + i), factor), 8);
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(Load2(row + i + 2), factor), 8);
        Store2(row + i, _mm_and_si128(_mm_add_epi16(t, a), mask));
        Store2(row + i + 2, _mm_and_si128(_mm_add_epi16(t, b), mask));
    }
    for (; i < n; ++i)
        row[i] = Over(top, row[i]);
}

void OverRowSse2(const WorkPixel* top, WorkPixel* row, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        Store2(row + i, OverPair(Load2(top + i), Load2(row + i)));
        Store2(row + i + 2, OverPair(Load2(top + i + 2), Load2(row + i + 2)));
    }
    for (; i < n; ++i)
        row[i] = Over(top[i], row[i]);
}

// ---- Gradients ----------------------------------------------------------------

namespace {

// The ends of the gradient square, as in the plain lookup.
constexpr int32_t kLinearHigh = 4227072;  // 129 << 15
constexpr int32_t kLinearLow = -4194304;  // -128 << 15

// Entries idx[0..3] of the ramp into out[0..3], or over them (kOver).
template <bool kOver>
inline void StoreEntries(const uint8_t* ramp, __m128i index, WorkPixel* out) {
    alignas(16) int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), index);
    const __m128i e01 = SpreadPair(Load32(ramp + 4 * idx[0]), Load32(ramp + 4 * idx[1]));
    const __m128i e23 = SpreadPair(Load32(ramp + 4 * idx[2]), Load32(ramp + 4 * idx[3]));
    if constexpr (kOver) {
        Store2(out, OverPair(e01, Load2(out)));
        Store2(out + 2, OverPair(e23, Load2(out + 2)));
    } else {
        Store2(out, e01);
        Store2(out + 2, e23);
    }
}

// Where `wide` is set, 256; elsewhere `index`.
inline __m128i HoldAtLast(__m128i index, __m128i wide) {
    return _mm_or_si128(_mm_andnot_si128(wide, index), _mm_and_si128(wide, _mm_set1_epi32(256)));
}

inline __m128i Lanes(uint32_t p, uint32_t d) {
    return _mm_set_epi32(static_cast<int32_t>(p + 3 * d), static_cast<int32_t>(p + 2 * d),
                         static_cast<int32_t>(p + d), static_cast<int32_t>(p));
}

inline WorkPixel LinearEntry(const uint8_t* ramp, uint32_t u) {
    const int32_t s = static_cast<int32_t>(u);
    const int32_t index = s >= kLinearHigh ? 256 : s < kLinearLow ? 0 : (s >> 15) + 128;
    const uint8_t* e = ramp + 4 * index;
    return MakeWorkPixel(e[0], e[1], e[2], e[3]);
}

template <bool kOver>
void LinearRow(const uint8_t* ramp, uint32_t u, uint32_t du, int32_t n, WorkPixel* out) {
    if (du == 0) {
        // Across the gradient (a vertical one on a row): one entry.
        const WorkPixel e = LinearEntry(ramp, u);
        if constexpr (kOver) {
            OverSolidRowSse2(e, out, n);
        } else {
            const __m128i both = _mm_set1_epi64x(static_cast<int64_t>(e));
            int32_t i = 0;
            for (; i + 2 <= n; i += 2)
                Store2(out + i, both);
            if (i < n) out[i] = e;
        }
        return;
    }
    __m128i uu = Lanes(u, du);
    const __m128i step = _mm_set1_epi32(static_cast<int32_t>(4 * du));
    const __m128i high = _mm_set1_epi32(kLinearHigh - 1);
    const __m128i low = _mm_set1_epi32(kLinearLow);
    const __m128i middle = _mm_set1_epi32(128);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, uu = _mm_add_epi32(uu, step)) {
        const __m128i above = _mm_cmpgt_epi32(uu, high);
        const __m128i below = _mm_cmplt_epi32(uu, low);
        __m128i index = _mm_add_epi32(_mm_srai_epi32(uu, 15), middle);
        index = _mm_andnot_si128(below, HoldAtLast(index, above));
        StoreEntries<kOver>(ramp, index, out + i);
    }
    u += static_cast<uint32_t>(i) * du;
    for (; i < n; ++i, u += du) {
        const WorkPixel e = LinearEntry(ramp, u);
        out[i] = kOver ? Over(e, out[i]) : e;
    }
}

// The ramp entries of four positions: (u >> 14)^2 + (v >> 14)^2 is taken
// with each term held at 257^2 (which already lies past the last entry), so
// the sum fits 32 bits; the square root of an integer below 2^16, correctly
// rounded in single precision, truncates to the integer square root.
inline __m128i RadialEntries(__m128i uu, __m128i vv) {
    const __m128i ab = _mm_packs_epi32(_mm_srai_epi32(uu, 14), _mm_srai_epi32(vv, 14));
    const __m128i held =
        _mm_max_epi16(_mm_min_epi16(ab, _mm_set1_epi16(257)), _mm_set1_epi16(-257));
    const __m128i pairs = _mm_unpacklo_epi16(held, _mm_unpackhi_epi64(held, held));
    const __m128i h = _mm_madd_epi16(pairs, pairs);
    const __m128i root = _mm_cvttps_epi32(_mm_sqrt_ps(_mm_cvtepi32_ps(h)));
    return HoldAtLast(root, _mm_cmpgt_epi32(h, _mm_set1_epi32(65534)));
}

void RadialRow(const uint8_t* ramp, uint32_t u, uint32_t v, uint32_t du, uint32_t dv, int32_t n,
               WorkPixel* out) {
    __m128i uu = Lanes(u, du), vv = Lanes(v, dv);
    const __m128i stepU = _mm_set1_epi32(static_cast<int32_t>(4 * du));
    const __m128i stepV = _mm_set1_epi32(static_cast<int32_t>(4 * dv));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        StoreEntries<false>(ramp, RadialEntries(uu, vv), out + i);
        uu = _mm_add_epi32(uu, stepU);
        vv = _mm_add_epi32(vv, stepV);
    }
    if (i < n) {
        alignas(16) WorkPixel last[4];
        StoreEntries<false>(ramp, RadialEntries(uu, vv), last);
        for (int32_t k = 0; i < n; ++i, ++k)
            out[i] = last[k];
    }
}

}  // namespace

void LinearGradientRowSse2(const uint8_t* ramp, uint32_t u, uint32_t du, int32_t n,
                           WorkPixel* out) {
    LinearRow<false>(ramp, u, du, n, out);
}

void LinearGradientOverRowSse2(const uint8_t* ramp, uint32_t u, uint32_t du, int32_t n,
                               WorkPixel* row) {
    LinearRow<true>(ramp, u, du, n, row);
}

void RadialGradientRowSse2(const uint8_t* ramp, uint32_t u, uint32_t v, uint32_t du, uint32_t dv,
                           int32_t n, WorkPixel* out) {
    RadialRow(ramp, u, v, du, dv, n, out);
}

// ---- Bitmap samplers -----------------------------------------------------------

namespace {

using Fill = Paint::BitmapFill;

// The weights of each fraction pair as two registers: (w00 x 4, w10 x 4)
// for the upper pair of pixels and (w01 x 4, w11 x 4) for the lower.
struct alignas(16) SpreadWeights {
    uint16_t w[64][2][8];
    constexpr SpreadWeights() : w() {
        for (int32_t k = 0; k < 64; ++k) {
            for (int32_t lane = 0; lane < 8; ++lane) {
                w[k][0][lane] = kBilinearWeights.w[k][lane < 4 ? 0 : 1];
                w[k][1][lane] = kBilinearWeights.w[k][lane < 4 ? 2 : 3];
            }
        }
    }
};
constexpr SpreadWeights kSpreadWeights;

// 0RRRRRGGGGGBBBBB in all four lanes of each half to (blue, green, red,
// 255): each channel masked in place, moved to bits 11-15, then down to
// c * 8, plus 7 unless it is 0.
inline __m128i Expand16Pair(uint32_t first, uint32_t second) {
    __m128i x = _mm_cvtsi32_si128(static_cast<int32_t>(first | second << 16));
    x = _mm_unpacklo_epi16(x, x);
    x = _mm_unpacklo_epi32(x, x);
    const __m128i c =
        _mm_and_si128(x, _mm_set_epi16(0, 0x7C00, 0x3E0, 0x1F, 0, 0x7C00, 0x3E0, 0x1F));
    const __m128i eight =
        _mm_srli_epi16(_mm_mullo_epi16(c, _mm_set_epi16(0, 2, 64, 2048, 0, 2, 64, 2048)), 8);
    const __m128i zero = _mm_cmpeq_epi16(c, _mm_setzero_si128());
    const __m128i seven = _mm_andnot_si128(zero, _mm_set1_epi16(7));
    return _mm_or_si128(_mm_add_epi16(eight, seven), _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0));
}

// An 8-bit bitmap whose palette has all 256 entries: no index lies past it.
constexpr uint8_t kFullPalette8 = 0x80 | Bitmap8;

// Pixel xa of row a and pixel xb of row b, as two working pixels.
template <uint8_t kFormat>
inline __m128i FetchPair(const Fill& f, const uint8_t* a, int32_t xa, const uint8_t* b,
                         int32_t xb) {
    if constexpr (kFormat == kFullPalette8) {
        return SpreadPair(f.palette[a[xa]], f.palette[b[xb]]);
    } else if constexpr (kFormat == Bitmap8) {
        return SpreadPair(PaletteEntry(f, a[xa]), PaletteEntry(f, b[xb]));
    } else if constexpr (kFormat == Bitmap16) {
        return Expand16Pair(Load16(a + 2 * xa), Load16(b + 2 * xb));
    } else {
        return SpreadPair(Load32(a + 4 * xa), Load32(b + 4 * xb));
    }
}

inline int32_t Fraction(int64_t p) {
    return static_cast<int32_t>(p >> 13) & 7;
}

// Pixels x and x + 1 of a row: side by side, 16 and 32-bit pixels come in
// one load.
template <uint8_t kFormat>
inline __m128i FetchNeighbours(const Fill& f, const uint8_t* row, int32_t x) {
    if constexpr (kFormat == Bitmap32) {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * x)),
                                 _mm_setzero_si128());
    } else if constexpr (kFormat == Bitmap16) {
        const uint32_t both = Load32(row + 2 * x);
        return Expand16Pair(both & 0xFFFF, both >> 16);
    } else {
        return FetchPair<kFormat>(f, row, x, row, x + 1);
    }
}

// The weighted pixels of one position, still in two halves: the sum of the
// halves is eight times the sample. kWrap: the position may lie in the last
// column or row of a tiled fill, whose neighbours are across the wrap;
// otherwise they are the next pixel and the next row.
template <uint8_t kFormat, bool kWrap>
inline __m128i WeighedHalves(const Fill& f, int64_t u, int64_t v) {
    const int32_t x = static_cast<int32_t>(u >> 16);
    const int32_t y = static_cast<int32_t>(v >> 16);
    const intptr_t stride = f.stride;
    const uint8_t* row = f.bits + y * stride;
    const uint16_t(&w)[2][8] = kSpreadWeights.w[Fraction(v) * 8 + Fraction(u)];
    const __m128i w0 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[0]));
    const __m128i w1 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[1]));
    if constexpr (kWrap) {
        const int32_t x1 = x + 1 == f.width ? 0 : x + 1;
        const uint8_t* below = y + 1 == f.height ? f.bits : row + stride;
        return _mm_add_epi16(_mm_mullo_epi16(FetchPair<kFormat>(f, row, x, row, x1), w0),
                             _mm_mullo_epi16(FetchPair<kFormat>(f, below, x, below, x1), w1));
    } else {
        return _mm_add_epi16(_mm_mullo_epi16(FetchNeighbours<kFormat>(f, row, x), w0),
                             _mm_mullo_epi16(FetchNeighbours<kFormat>(f, row + stride, x), w1));
    }
}

inline __m128i LoadWeights(const uint16_t (&w)[8]) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(w));
}

// A run along one bitmap row (dv 0) away from the wrap: the two rows and
// the vertical fraction hold for all of it.
template <uint8_t kFormat, bool kOpaque>
void BilinearRowRun(const Fill f, int64_t du, int64_t u, int64_t v, int32_t n, WorkPixel* out) {
    const intptr_t stride = f.stride;
    const uint8_t* const row = f.bits + static_cast<int32_t>(v >> 16) * stride;
    const uint8_t* const below = row + stride;
    const uint16_t(*const weights)[2][8] = kSpreadWeights.w + Fraction(v) * 8;
    const auto halves = [&](int64_t p) {
        const int32_t x = static_cast<int32_t>(p >> 16);
        const uint16_t(&w)[2][8] = weights[Fraction(p)];
        return _mm_add_epi16(
            _mm_mullo_epi16(FetchNeighbours<kFormat>(f, row, x), LoadWeights(w[0])),
            _mm_mullo_epi16(FetchNeighbours<kFormat>(f, below, x), LoadWeights(w[1])));
    };
    const __m128i alpha = kOpaque ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 2 <= n; i += 2, u += 2 * du) {
        const __m128i s0 = halves(u);
        const __m128i s1 = halves(u + du);
        const __m128i p = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1)), 3);
        Store2(out + i, _mm_or_si128(p, alpha));
    }
    if (i < n) {
        const __m128i s = halves(u);
        const __m128i p = _mm_srli_epi16(_mm_add_epi16(s, _mm_unpackhi_epi64(s, s)), 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(p, alpha));
    }
}

// The fill comes by value: a copy the stores to `out` cannot touch keeps
// its fields in registers.
template <uint8_t kFormat, bool kWrap, bool kOpaque>
void BilinearRun(const Fill f, int64_t du, int64_t dv, int64_t u, int64_t v, int32_t n,
                 WorkPixel* out) {
    if constexpr (!kWrap) {
        if (dv == 0) {
            BilinearRowRun<kFormat, kOpaque>(f, du, u, v, n, out);
            return;
        }
    }
    const __m128i alpha = kOpaque ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 2 <= n; i += 2, u += 2 * du, v += 2 * dv) {
        const __m128i s0 = WeighedHalves<kFormat, kWrap>(f, u, v);
        const __m128i s1 = WeighedHalves<kFormat, kWrap>(f, u + du, v + dv);
        const __m128i p = _mm_srli_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(s0, s1), _mm_unpackhi_epi64(s0, s1)), 3);
        Store2(out + i, _mm_or_si128(p, alpha));
    }
    if (i < n) {
        const __m128i s = WeighedHalves<kFormat, kWrap>(f, u, v);
        const __m128i p = _mm_srli_epi16(_mm_add_epi16(s, _mm_unpackhi_epi64(s, s)), 3);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(p, alpha));
    }
}

// The steps i in [lo, hi) of 0..n-1 at which p + i * d (p >= 0) is below
// `limit`: one interval, as the positions move one way.
void StepsBelow(int64_t p, int64_t d, int64_t limit, int32_t n, int32_t& lo, int32_t& hi) {
    lo = 0;
    hi = n;
    if (d == 0) {
        if (p >= limit) hi = 0;
    } else if (d > 0) {
        const int64_t k = p < limit ? (limit - 1 - p) / d + 1 : 0;
        if (k < n) hi = static_cast<int32_t>(k);
    } else {
        const int64_t k = p < limit ? 0 : (p - limit) / -d + 1;
        lo = k < n ? static_cast<int32_t>(k) : n;
    }
}

template <uint8_t kFormat, bool kBilinear, bool kOpaque>
void SampleRunSse2(const Paint& paint, int64_t u, int64_t v, int32_t n, WorkPixel* out) {
    const Fill f = paint.bitmapFill;  // a copy the stores to `out` cannot touch
    if constexpr (kFormat == Bitmap8) {
        if (f.paletteCount == 256) {
            SampleRunSse2<kFullPalette8, kBilinear, kOpaque>(paint, u, v, n, out);
            return;
        }
    }
    const int64_t du = paint.inverse.a, dv = paint.inverse.b;
    if constexpr (kBilinear) {
        // A clipped fill's run stops short of the last column and row; a
        // tiled one's wraps only there, in at most its two ends.
        if (!f.tiled) {
            BilinearRun<kFormat, false, kOpaque>(f, du, dv, u, v, n, out);
            return;
        }
        int32_t lu, hu, lv, hv;
        StepsBelow(u, du, (int64_t{f.width} - 1) << 16, n, lu, hu);
        StepsBelow(v, dv, (int64_t{f.height} - 1) << 16, n, lv, hv);
        const int32_t lo = lu > lv ? lu : lv;
        const int32_t hi = hu < hv ? hu : hv;
        if (lo >= hi) {
            BilinearRun<kFormat, true, kOpaque>(f, du, dv, u, v, n, out);
            return;
        }
        BilinearRun<kFormat, true, kOpaque>(f, du, dv, u, v, lo, out);
        BilinearRun<kFormat, false, kOpaque>(f, du, dv, u + lo * du, v + lo * dv, hi - lo,
                                             out + lo);
        BilinearRun<kFormat, true, kOpaque>(f, du, dv, u + hi * du, v + hi * dv, n - hi, out + hi);
        return;
    }
    const intptr_t stride = f.stride;
    const uint8_t* const bits = f.bits;
    const __m128i alpha = kOpaque ? _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0) : _mm_setzero_si128();
    int32_t i = 0;
    if (dv == 0) {
        // Along one bitmap row.
        const uint8_t* const row = bits + static_cast<int32_t>(v >> 16) * stride;
        for (; i + 2 <= n; i += 2, u += 2 * du) {
            const __m128i p = FetchPair<kFormat>(f, row, static_cast<int32_t>(u >> 16), row,
                                                 static_cast<int32_t>((u + du) >> 16));
            Store2(out + i, _mm_or_si128(p, alpha));
        }
    }
    for (; i + 2 <= n; i += 2, u += 2 * du, v += 2 * dv) {
        const uint8_t* r0 = bits + static_cast<int32_t>(v >> 16) * stride;
        const uint8_t* r1 = bits + static_cast<int32_t>((v + dv) >> 16) * stride;
        const __m128i p = FetchPair<kFormat>(f, r0, static_cast<int32_t>(u >> 16), r1,
                                             static_cast<int32_t>((u + du) >> 16));
        Store2(out + i, _mm_or_si128(p, alpha));
    }
    if (i < n) {
        const uint8_t* r0 = f.bits + static_cast<int32_t>(v >> 16) * stride;
        const int32_t x = static_cast<int32_t>(u >> 16);
        const __m128i p = FetchPair<kFormat>(f, r0, x, r0, x);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(p, alpha));
    }
}

// For each alpha a: 65280 / a (0 for 0), the un-premultiplying scale, in
// the three colour lanes; and (a + 1) in the colour lanes with 256 in the
// alpha lane, the factors that premultiply again by a new alpha a.
struct AlphaLanes {
    WorkPixel scale[256];
    WorkPixel factor[256];
    constexpr AlphaLanes() : scale(), factor() {
        for (uint32_t a = 0; a < 256; ++a) {
            const uint32_t s = a ? 65280 / a : 0;
            scale[a] = MakeWorkPixel(s, s, s, 0);
            factor[a] = MakeWorkPixel(a + 1, a + 1, a + 1, 256);
        }
    }
};
constexpr AlphaLanes kAlphaLanes;

inline __m128i LanesPair(const WorkPixel& first, const WorkPixel& second) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&first)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&second)));
}

// Two pixels through un-premultiplied tables: each colour channel times its
// pixel's scale, >> 8 and held at 255 (the product reaches 2^16 exactly
// when the high half is not 0), looked up, then times (new alpha + 1) >> 8;
// the alpha lane is the new alpha times 256 >> 8. A new alpha of 0 leaves
// every lane 0, as the plain procedure's transparent black.
inline void UnpremultipliedPair(const uint8_t* tables, WorkPixel* px) {
    const uint8_t* red = tables;
    const uint8_t* green = tables + 256;
    const uint8_t* blue = tables + 512;
    const uint8_t* alpha = tables + 768;
    const uint32_t a0 = AlphaOf(px[0]), a1 = AlphaOf(px[1]);
    const uint32_t n0 = alpha[a0], n1 = alpha[a1];
    const __m128i p = Load2(px);
    const __m128i scale = LanesPair(kAlphaLanes.scale[a0], kAlphaLanes.scale[a1]);
    const __m128i lo = _mm_mullo_epi16(p, scale);
    const __m128i hi = _mm_mulhi_epu16(p, scale);
    const __m128i fits = _mm_cmpeq_epi16(hi, _mm_setzero_si128());
    const __m128i c = _mm_or_si128(_mm_and_si128(fits, _mm_srli_epi16(lo, 8)),
                                   _mm_andnot_si128(fits, _mm_set1_epi16(255)));
    alignas(16) uint16_t ch[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(ch), c);
    // Built in registers: two 8-byte stores read back as one 16-byte load
    // would stall on the store buffer.
    const __m128i t = _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(MakeWorkPixel(
                                             blue[ch[0]], green[ch[1]], red[ch[2]], n0))),
                                         _mm_cvtsi64_si128(static_cast<int64_t>(MakeWorkPixel(
                                             blue[ch[4]], green[ch[5]], red[ch[6]], n1))));
    const __m128i m = LanesPair(kAlphaLanes.factor[n0], kAlphaLanes.factor[n1]);
    Store2(px, _mm_srli_epi16(_mm_mullo_epi16(t, m), 8));
}

}  // namespace

void PremultipliedTablesSse2(const uint8_t* tables, WorkPixel* px, int32_t n) {
    const uint8_t* red = tables;
    const uint8_t* green = tables + 256;
    const uint8_t* blue = tables + 512;
    const uint8_t* alpha = tables + 768;
    int32_t i = 0;
    for (; i + 2 <= n; i += 2) {
        // The channels' bytes, read straight from the little-endian lanes.
        alignas(16) uint8_t b[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(b), Load2(px + i));
        const WorkPixel p0 = MakeWorkPixel(blue[b[0]], green[b[2]], red[b[4]], alpha[b[6]]);
        const WorkPixel p1 = MakeWorkPixel(blue[b[8]], green[b[10]], red[b[12]], alpha[b[14]]);
        Store2(px + i, _mm_unpacklo_epi64(_mm_cvtsi64_si128(static_cast<int64_t>(p0)),
                                          _mm_cvtsi64_si128(static_cast<int64_t>(p1))));
    }
    for (; i < n; ++i) {
        const WorkPixel p = px[i];
        px[i] = MakeWorkPixel(blue[BlueOf(p)], green[GreenOf(p)], red[RedOf(p)], alpha[AlphaOf(p)]);
    }
}

void UnpremultipliedTablesSse2(const uint8_t* tables, WorkPixel* px, int32_t n) {
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
        UnpremultipliedPair(tables, px + i);
    if (i < n) {
        WorkPixel last[2] = {px[i], 0};
        UnpremultipliedPair(tables, last);
        px[i] = last[0];
    }
}

namespace {

template <uint8_t kFormat>
BitmapSampler SamplerFor(bool bilinear, bool opaque) {
    if (bilinear) {
        return opaque ? SampleRunSse2<kFormat, true, true> : SampleRunSse2<kFormat, true, false>;
    }
    return opaque ? SampleRunSse2<kFormat, false, true> : SampleRunSse2<kFormat, false, false>;
}

}  // namespace

BitmapSampler Sse2SamplerFor(uint8_t bitmapFormat, bool bilinear, bool opaque) {
    switch (bitmapFormat) {
        case Bitmap8:
            return SamplerFor<Bitmap8>(bilinear, opaque);
        case Bitmap16:
            return SamplerFor<Bitmap16>(bilinear, opaque);
        case Bitmap32:
            return SamplerFor<Bitmap32>(bilinear, opaque);
        default:
            return nullptr;
    }
}

}  // namespace vorla

#endif
