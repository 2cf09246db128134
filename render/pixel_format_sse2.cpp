// SSE2 row writers, background readers and ordered mapping. Each writes the
// same bytes as its plain procedure in render/pixel_format.cpp for every
// input: channels are taken as the low byte of their lane, exactly as the
// plain procedures read them, and runs too short for a whole vector step end
// in the plain per-pixel arithmetic.
#include "render/pixel_format_fast.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>
#include <cwchar>

#include "core/unaligned.h"
#include "render/pixel_format.h"

namespace vorla {

namespace {

__m128i Load(const void* p) {
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
void Store(void* p, __m128i v) {
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

// Four working pixels as 0xAARRGGBB words (the low byte of every lane).
__m128i PackFour(const WorkPixel* row) {
    const __m128i lanes = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(Load(row), lanes), _mm_and_si128(Load(row + 2), lanes));
}

// ---- Row writers --------------------------------------------------------------

// 16-bit pixels, two working pixels per vector: dither added to the low byte
// of each lane, the channels scaled down by a high multiply (t * 2^(16-s)
// >> 16 is t >> s) and held to their top; then two multiply-adds put the
// fields into place: blue + green and red (times 1024) per pixel first,
// packed back to 16 bits, then the two summed (red doubled for 565).
struct Pack16 {
    __m128i scale;      // 2^(16 - shift) per channel
    __m128i top;        // largest field value per channel, 0 for alpha
    __m128i place;      // 1, 32, 1024, 0: blue + 32 green, 1024 red
    __m128i join;       // 1, 1 (555) or 1, 2 (565)
    __m128i dither[2];  // pixels x0, x0 + 1 and x0 + 2, x0 + 3

    __m128i Two(const WorkPixel* row, __m128i d) const {
        const __m128i t = _mm_add_epi16(_mm_and_si128(Load(row), _mm_set1_epi16(0xFF)), d);
        return _mm_madd_epi16(_mm_min_epi16(_mm_mulhi_epu16(t, scale), top), place);
    }
    // Eight pixels from row, the first at a multiple of 4 from x0.
    __m128i Eight(const WorkPixel* row) const {
        // Both halves fit 16 bits (blue + green below 2048, 1024 red below
        // 32768), so the packs do not saturate.
        const __m128i a =
            _mm_madd_epi16(_mm_packs_epi32(Two(row, dither[0]), Two(row + 2, dither[1])), join);
        const __m128i b =
            _mm_madd_epi16(_mm_packs_epi32(Two(row + 4, dither[0]), Two(row + 6, dither[1])), join);
        // Up to 65535: sign-extended from 16 bits they pack unchanged.
        return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(a, 16), 16),
                               _mm_srai_epi32(_mm_slli_epi32(b, 16), 16));
    }
};

__m128i DitherPair(const uint8_t* dither, int32_t x, bool green565) {
    const int16_t d0 = dither[x & 3], d1 = dither[(x + 1) & 3];
    const int16_t g0 = green565 ? d0 / 2 : d0, g1 = green565 ? d1 / 2 : d1;
    return _mm_setr_epi16(d0, g0, d0, 0, d1, g1, d1, 0);
}

uint32_t Pixel555(WorkPixel p, uint32_t d) {
    uint32_t r = (RedOf(p) + d) >> 3, g = (GreenOf(p) + d) >> 3, b = (BlueOf(p) + d) >> 3;
    if (r > 31) r = 31;
    if (g > 31) g = 31;
    if (b > 31) b = 31;
    return r << 10 | g << 5 | b;
}

uint32_t Pixel565(WorkPixel p, uint32_t d) {
    const uint32_t rd = RedOf(p) + d, bd = BlueOf(p) + d, gd = GreenOf(p) + d / 2;
    const uint32_t r = rd > 254 ? 31 : rd >> 3;
    const uint32_t b = bd > 254 ? 31 : bd >> 3;
    const uint32_t g = gd > 254 ? 63 : gd >> 2;
    return r << 11 | g << 5 | b;
}

template <bool k565>
void Write16(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRunToRow(target, x0, x1)) return;
    row += x0 - start;
    const uint8_t* dither = kOrderedDither4 + (target.pixelRow & 3) * 4;
    uint8_t* q = target.rowBase + 2 * x0;
    int32_t x = x0;
    if (x1 - x0 >= 8) {
        Pack16 pack;
        if constexpr (k565) {
            pack.scale = _mm_setr_epi16(8192, 16384, 8192, 0, 8192, 16384, 8192, 0);
            pack.top = _mm_setr_epi16(31, 63, 31, 0, 31, 63, 31, 0);
            pack.join = _mm_setr_epi16(1, 2, 1, 2, 1, 2, 1, 2);
        } else {
            pack.scale = _mm_setr_epi16(8192, 8192, 8192, 0, 8192, 8192, 8192, 0);
            pack.top = _mm_setr_epi16(31, 31, 31, 0, 31, 31, 31, 0);
            pack.join = _mm_set1_epi16(1);
        }
        pack.place = _mm_setr_epi16(1, 32, 1024, 0, 1, 32, 1024, 0);
        pack.dither[0] = DitherPair(dither, x0, k565);
        pack.dither[1] = DitherPair(dither, x0 + 2, k565);
        for (; x1 - x >= 8; x += 8, row += 8, q += 16)
            Store(q, pack.Eight(row));
    }
    for (; x < x1; ++x, ++row, q += 2)
        Store16(q, k565 ? Pixel565(*row, dither[x & 3]) : Pixel555(*row, dither[x & 3]));
}

// Four 0x00RRGGBB words as 12 bytes in the low bytes of the vector, the rest
// zero.
__m128i Squeeze3(__m128i v) {
    const __m128i low = _mm_set1_epi64x(0xFFFFFFFF);
    v = _mm_and_si128(v, _mm_set1_epi32(0x00FFFFFF));
    // Each 64-bit lane: its first pixel in bytes 0-2, its second in 3-5.
    const __m128i t =
        _mm_or_si128(_mm_and_si128(v, low), _mm_srli_epi64(_mm_andnot_si128(low, v), 8));
    return _mm_or_si128(_mm_move_epi64(t), _mm_slli_si128(_mm_srli_si128(t, 8), 6));
}

void Store12(uint8_t* q, __m128i v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v);
    Store32(q + 8, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))));
}

}  // namespace

void FillLongRunSse2(uint8_t* p, size_t bytes, uint32_t word, size_t pixel) {
    // wmemset wants whole 4-byte words from a 4-byte boundary.
    const uint16_t half = static_cast<uint16_t>(word);
    if (pixel == 2 && (reinterpret_cast<uintptr_t>(p) & 2) != 0) {
        std::memcpy(p, &half, 2);
        p += 2;
        bytes -= 2;
    }
    if constexpr (sizeof(wchar_t) == 4) {
        std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(word), bytes / 4);
    } else {
        using Word = uint32_t __attribute__((may_alias));
        Word* const words = reinterpret_cast<Word*>(p);
        for (size_t i = 0; i < bytes / 4; ++i)
            words[i] = word;
    }
    if (pixel == 2 && (bytes & 2) != 0) std::memcpy(p + bytes - 2, &half, 2);
}

void Write555Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    Write16<false>(target, x0, x1, row);
}

void Write565Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    Write16<true>(target, x0, x1, row);
}

void Write24Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRunToRow(target, x0, x1)) return;
    row += x0 - start;
    uint8_t* q = target.rowBase + 3 * x0;
    int32_t n = x1 - x0;
    // The last 1 to 3 pixels, each packed in a vector: 4 bytes for all but
    // the last (the next pixel's store rewrites the fourth), 2 + 1 for it.
    auto finish = [](const WorkPixel* p, uint8_t* out, int32_t left) {
        const __m128i lanes = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
        auto pack = [lanes, zero](const WorkPixel* pixel) {
            const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pixel));
            return static_cast<uint32_t>(
                _mm_cvtsi128_si32(_mm_packus_epi16(_mm_and_si128(one, lanes), zero)));
        };
        for (; left > 1; --left, ++p, out += 3)
            Store32(out, pack(p));
        const uint32_t last = pack(p);
        Store16(out, last);
        out[2] = static_cast<uint8_t>(last >> 16);
    };
    if (n < 4) {
        finish(row, q, n);
        return;
    }
    for (; n >= 16; n -= 16, row += 16, q += 48) {
        const __m128i a = Squeeze3(PackFour(row)), b = Squeeze3(PackFour(row + 4)),
                      c = Squeeze3(PackFour(row + 8)), d = Squeeze3(PackFour(row + 12));
        Store(q, _mm_or_si128(a, _mm_slli_si128(b, 12)));
        Store(q + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        Store(q + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
    }
    for (; n >= 4; n -= 4, row += 4, q += 12)
        Store12(q, Squeeze3(PackFour(row)));
    if (n > 0) finish(row, q, n);
}

void Write32Sse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRunToRow(target, x0, x1)) return;
    row += x0 - start;
    uint8_t* q = target.rowBase + 4 * x0;
    int32_t n = x1 - x0;
    for (; n >= 8; n -= 8, row += 8, q += 32) {
        Store(q, PackFour(row));
        Store(q + 16, PackFour(row + 4));
    }
    if (n >= 4) {
        Store(q, PackFour(row));
        n -= 4, row += 4, q += 16;
    }
    // The last 1 to 3 pixels: two, then one, packed in a vector as well.
    const __m128i lanes = _mm_set1_epi16(0xFF), zero = _mm_setzero_si128();
    if (n >= 2) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(q),
                         _mm_packus_epi16(_mm_and_si128(Load(row), lanes), zero));
        n -= 2, row += 2, q += 8;
    }
    if (n > 0) {
        const __m128i one = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
        Store32(q, static_cast<uint32_t>(
                       _mm_cvtsi128_si32(_mm_packus_epi16(_mm_and_si128(one, lanes), zero))));
    }
}

// ---- Background readers -------------------------------------------------------

namespace {

// Whether x0..x1 lies within the current row: the readers then read it
// straight away, with no call on the way.
bool RunInsideRow(const RenderTarget& target, int32_t x0, int32_t x1) {
    return target.rowBase && target.frameBuffer && x0 >= 0 && x1 <= target.frameBuffer->width;
}

// Runs reaching outside the row: pixels outside the frame buffer (or no
// frame buffer) read as white, and kRead reads the part inside.
template <BackgroundReader kRead>
[[gnu::noinline]] void ReadOutsideRow(RenderTarget& target, int32_t x0, int32_t x1,
                                      WorkPixel* row) {
    const int32_t start = x0, end = x1;
    if (!ClipRunToRow(target, x0, x1)) {
        ReadWhiteBackground(target, start, end, row);
        return;
    }
    if (x0 > start) ReadWhiteBackground(target, start, x0, row);
    if (end > x1) ReadWhiteBackground(target, x1, end, row + (x1 - start));
    kRead(target, x0, x1, row + (x0 - start));
}

// 0 for 0, otherwise v * 8 + 7.
uint32_t Expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}

// v << shift | fill in every 16-bit lane, 0 where v is 0.
__m128i ExpandLanes(__m128i v, int shift, int16_t fill) {
    const __m128i e =
        _mm_or_si128(_mm_sll_epi16(v, _mm_cvtsi32_si128(shift)), _mm_set1_epi16(fill));
    return _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()), e);
}

// Eight working pixels from eight 16-bit lanes of blue, green and red.
void StoreEight(WorkPixel* row, __m128i b, __m128i g, __m128i r) {
    const __m128i opaque = _mm_set1_epi16(255);
    const __m128i bgLow = _mm_unpacklo_epi16(b, g), bgHigh = _mm_unpackhi_epi16(b, g);
    const __m128i raLow = _mm_unpacklo_epi16(r, opaque), raHigh = _mm_unpackhi_epi16(r, opaque);
    Store(row, _mm_unpacklo_epi32(bgLow, raLow));
    Store(row + 2, _mm_unpackhi_epi32(bgLow, raLow));
    Store(row + 4, _mm_unpacklo_epi32(bgHigh, raHigh));
    Store(row + 6, _mm_unpackhi_epi32(bgHigh, raHigh));
}

template <bool k565>
void Read16(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!RunInsideRow(target, x0, x1)) {
        ReadOutsideRow<k565 ? Read565Sse2 : Read555Sse2>(target, x0, x1, row);
        return;
    }
    const uint8_t* q = target.rowBase + 2 * x0;
    int32_t n = x1 - x0;
    const __m128i five = _mm_set1_epi16(31);
    for (; n >= 8; n -= 8, q += 16, row += 8) {
        const __m128i v = Load(q);
        const __m128i b = ExpandLanes(_mm_and_si128(v, five), 3, 7);
        __m128i g, r;
        if constexpr (k565) {
            g = ExpandLanes(_mm_and_si128(_mm_srli_epi16(v, 5), _mm_set1_epi16(63)), 2, 3);
            r = ExpandLanes(_mm_srli_epi16(v, 11), 3, 7);
        } else {
            g = ExpandLanes(_mm_and_si128(_mm_srli_epi16(v, 5), five), 3, 7);
            r = ExpandLanes(_mm_and_si128(_mm_srli_epi16(v, 10), five), 3, 7);
        }
        StoreEight(row, b, g, r);
    }
    for (; n > 0; --n, q += 2) {
        const uint32_t v = Load16(q);
        if constexpr (k565) {
            const uint32_t g6 = v >> 5 & 63;
            *row++ =
                MakeWorkPixel(Expand5(v & 31), g6 == 0 ? 0 : (g6 << 2) | 3, Expand5(v >> 11), 255);
        } else {
            *row++ =
                MakeWorkPixel(Expand5(v & 31), Expand5(v >> 5 & 31), Expand5(v >> 10 & 31), 255);
        }
    }
}

}  // namespace

void Read555Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    Read16<false>(target, x0, x1, row);
}

void Read565Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    Read16<true>(target, x0, x1, row);
}

void Read24Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!RunInsideRow(target, x0, x1)) {
        ReadOutsideRow<Read24Sse2>(target, x0, x1, row);
        return;
    }
    const uint8_t* q = target.rowBase + 3 * x0;
    int32_t n = x1 - x0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i second = _mm_set1_epi64x(0x00FFFFFF00000000);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    for (; n >= 4; n -= 4, q += 12, row += 4) {
        // 12 bytes, never more: the run may end the frame buffer.
        const __m128i v =
            _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)),
                               _mm_cvtsi32_si128(static_cast<int32_t>(Load32(q + 8))));
        // Pixels 0, 1 in the low 64-bit lane, 2, 3 in the high one, three
        // bytes each, then spread to a 32-bit word each.
        const __m128i t = _mm_unpacklo_epi64(v, _mm_srli_si128(v, 6));
        const __m128i w = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(t, first), _mm_and_si128(_mm_slli_epi64(t, 8), second)),
            opaque);
        Store(row, _mm_unpacklo_epi8(w, zero));
        Store(row + 2, _mm_unpackhi_epi8(w, zero));
    }
    for (; n > 0; --n, q += 3)
        *row++ = MakeWorkPixel(q[0], q[1], q[2], 255);
}

namespace {

// Palette entries (0x00RRGGBB, read with their alpha byte as it is) are
// working pixels once their bytes are widened to lanes.
void StoreEntries(WorkPixel* row, uint32_t e0, uint32_t e1, uint32_t e2, uint32_t e3) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_setr_epi32(static_cast<int32_t>(e0), static_cast<int32_t>(e1),
                                     static_cast<int32_t>(e2), static_cast<int32_t>(e3));
    Store(row, _mm_unpacklo_epi8(v, zero));
    Store(row + 2, _mm_unpackhi_epi8(v, zero));
}

WorkPixel EntryPixel(uint32_t entry) {
    return MakeWorkPixel(entry & 0xFF, entry >> 8 & 0xFF, entry >> 16 & 0xFF, entry >> 24);
}

const uint32_t kBlackEntries[256] = {};

const uint32_t* EntriesOf(const RenderTarget& target) {
    return target.colorTable ? target.colorTable->entries : kBlackEntries;
}

}  // namespace

template <int kBits>
void ReadPackedSse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!RunInsideRow(target, x0, x1)) {
        ReadOutsideRow<ReadPackedSse2<kBits>>(target, x0, x1, row);
        return;
    }
    const uint32_t* entries = EntriesOf(target);
    const uint8_t* bytes = target.rowBase;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    auto index = [bytes](int32_t x) {
        const uint32_t bit = static_cast<uint32_t>(x) * kBits;
        return bytes[bit >> 3] >> (8 - kBits - (bit & 7)) & kMask;
    };
    int32_t x = x0;
    for (; x1 - x >= 4; x += 4, row += 4) {
        StoreEntries(row, entries[index(x)], entries[index(x + 1)], entries[index(x + 2)],
                     entries[index(x + 3)]);
    }
    for (; x < x1; ++x)
        *row++ = EntryPixel(entries[index(x)]);
}

template void ReadPackedSse2<1>(RenderTarget&, int32_t, int32_t, WorkPixel*);
template void ReadPackedSse2<2>(RenderTarget&, int32_t, int32_t, WorkPixel*);
template void ReadPackedSse2<4>(RenderTarget&, int32_t, int32_t, WorkPixel*);

void Read8Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!RunInsideRow(target, x0, x1)) {
        ReadOutsideRow<Read8Sse2>(target, x0, x1, row);
        return;
    }
    const uint32_t* entries = EntriesOf(target);
    const uint8_t* q = target.rowBase + x0;
    int32_t n = x1 - x0;
    for (; n >= 4; n -= 4, q += 4, row += 4)
        StoreEntries(row, entries[q[0]], entries[q[1]], entries[q[2]], entries[q[3]]);
    for (; n > 0; --n)
        *row++ = EntryPixel(entries[*q++]);
}

void Read32Sse2(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!RunInsideRow(target, x0, x1)) {
        ReadOutsideRow<Read32Sse2>(target, x0, x1, row);
        return;
    }
    const uint8_t* q = target.rowBase + 4 * x0;
    int32_t n = x1 - x0;
    const __m128i zero = _mm_setzero_si128();
    for (; n >= 4; n -= 4, q += 16, row += 4) {
        const __m128i v = Load(q);
        Store(row, _mm_unpacklo_epi8(v, zero));
        Store(row + 2, _mm_unpackhi_epi8(v, zero));
    }
    // The last 1 to 3 pixels: two, then one, widened in a vector as well.
    if (n >= 2) {
        Store(row, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), zero));
        n -= 2, q += 8, row += 2;
    }
    if (n > 0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row),
                         _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(Load32(q))), zero));
    }
}

// ---- Ordered mapping ----------------------------------------------------------

void MapOrderedSse2(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                    uint8_t* indices) {
    const int32_t n = x1 - x0;
    if (n <= 0) return;
    if (!target.colorTable) {
        // The black table: every cell is entry 0.
        std::memset(indices, 0, static_cast<size_t>(n));
        return;
    }
    const uint8_t* cube = target.colorTable->cube;
    const uint8_t* dither = kOrderedDither8 + (target.pixelRow & 7) * 8;
    int32_t i = 0;
    if (n >= 8) {
        // Dither for pixel pairs (x0 + 2k, x0 + 2k + 1), k = 0..3; the pattern
        // repeats every 8 pixels.
        __m128i d[4];
        for (int32_t k = 0; k < 4; ++k) {
            const int16_t t0 = dither[(x0 + 2 * k) & 7], t1 = dither[(x0 + 2 * k + 1) & 7];
            d[k] = _mm_setr_epi16(t0, t0, t0, 0, t1, t1, t1, 0);
        }
        const __m128i lanes = _mm_set1_epi16(0xFF);
        const __m128i top = _mm_setr_epi16(15, 15, 15, 0, 15, 15, 15, 0);
        const __m128i place = _mm_setr_epi16(1, 16, 256, 0, 1, 16, 256, 0);
        // The cube cells of two pixels in 32-bit lanes 0 and 1.
        auto cells = [&](const WorkPixel* p, __m128i dk) {
            __m128i t = _mm_add_epi16(_mm_and_si128(Load(p), lanes), dk);
            t = _mm_min_epi16(_mm_srli_epi16(t, 4), top);
            t = _mm_madd_epi16(t, place);  // b + 16 g, 256 r per pixel
            t = _mm_add_epi32(t, _mm_srli_epi64(t, 32));
            return _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0));
        };
        for (; n - i >= 8; i += 8) {
            const WorkPixel* p = row + i;
            // Eight cells below 4096 as 16-bit lanes.
            const __m128i c =
                _mm_packs_epi32(_mm_unpacklo_epi64(cells(p, d[0]), cells(p + 2, d[1])),
                                _mm_unpacklo_epi64(cells(p + 4, d[2]), cells(p + 6, d[3])));
            uint8_t* out = indices + i;
            out[0] = cube[_mm_extract_epi16(c, 0)];
            out[1] = cube[_mm_extract_epi16(c, 1)];
            out[2] = cube[_mm_extract_epi16(c, 2)];
            out[3] = cube[_mm_extract_epi16(c, 3)];
            out[4] = cube[_mm_extract_epi16(c, 4)];
            out[5] = cube[_mm_extract_epi16(c, 5)];
            out[6] = cube[_mm_extract_epi16(c, 6)];
            out[7] = cube[_mm_extract_epi16(c, 7)];
        }
    }
    for (; i < n; ++i) {
        const WorkPixel p = row[i];
        const uint32_t t = dither[(x0 + i) & 7];
        uint32_t r = (RedOf(p) + t) >> 4, g = (GreenOf(p) + t) >> 4, b = (BlueOf(p) + t) >> 4;
        if (r > 15) r = 15;
        if (g > 15) g = 15;
        if (b > 15) b = 15;
        indices[i] = cube[r * 256 + g * 16 + b];
    }
}

}  // namespace vorla

#endif  // __SSE2__
