// What the plain and the fast pixel-format procedures share: the dither
// tables, the clipping of a run to the current row, and the SSE2 row
// writers, background readers and ordered mapping
// (render/pixel_format_sse2.cpp), which write the same bytes as the plain
// procedures in render/pixel_format.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/render_target.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// Runs longer than this many bytes go to the C library's wmemset (whose
// wide stores beat 16-byte ones on whole rows); shorter ones take vector
// stores of our own, whose call and set-up cost less.
inline constexpr size_t kLibraryFillBytes = 192;

// FillRunSse2 for runs longer than kLibraryFillBytes, out of line so that
// the short runs need no saved registers.
void FillLongRunSse2(uint8_t* p, size_t bytes, uint32_t word, size_t pixel);

// Fills `bytes` bytes from p with copies of `word` (a multiple of kPixel
// bytes, kPixel 2 or 4, at least one pixel). Every store lies at a multiple
// of kPixel bytes from p and writes whole copies of the pattern there, so
// stores may overlap: with kPixel 2 both halves of `word` are the same
// pixel, with kPixel 4 the word is the pattern repeated from p on. Runs
// up to 64 bytes take at most four stores and no loop, those up to
// kLibraryFillBytes an unrolled loop of aligned stores.
template <size_t kPixel>
inline void FillRunSse2(uint8_t* p, size_t bytes, uint32_t word) {
    static_assert(kPixel == 2 || kPixel == 4);
    if (bytes < 8) {
        if (kPixel == 2 && bytes < 4) {
            const uint16_t half = static_cast<uint16_t>(word);
            std::memcpy(p, &half, 2);
            return;
        }
        std::memcpy(p, &word, 4);
        std::memcpy(p + bytes - 4, &word, 4);
        return;
    }
    if (kPixel == 4 && bytes < 16) {
        // Two or three words.
        std::memcpy(p, &word, 4);
        std::memcpy(p + 4, &word, 4);
        std::memcpy(p + bytes - 4, &word, 4);
        return;
    }
    if (bytes < 16) {
        const uint64_t twice = uint64_t{word} << 32 | word;
        std::memcpy(p, &twice, 8);
        std::memcpy(p + bytes - 8, &twice, 8);
        return;
    }
    const __m128i v = _mm_set1_epi32(static_cast<int32_t>(word));
    auto store = [v](uint8_t* q) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); };
    if (bytes <= 32) {
        store(p);
        store(p + bytes - 16);
        return;
    }
    if (bytes <= 64) {
        store(p);
        store(p + 16);
        store(p + bytes - 32);
        store(p + bytes - 16);
        return;
    }
    if (bytes <= kLibraryFillBytes) {
        // The first 16 bytes unaligned, then aligned pairs up to the last 32
        // bytes, which end the run unaligned.
        uint8_t* const last = p + bytes - 32;
        store(p);
        uint8_t* q = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(p) + 16) &
                                                ~uintptr_t{15});
        for (; q < last; q += 32) {
            _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
            _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), v);
        }
        store(last);
        store(last + 16);
        return;
    }
    FillLongRunSse2(p, bytes, word, kPixel);
}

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
