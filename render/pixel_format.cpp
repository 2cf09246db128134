// Pixel formats: solid colours as pixel values and 4 x 4 tiles, solid spans,
// row writers, background readers and the mapping of colours to palette
// indices.
//
// A solid colour becomes at most two pixel values and a 16-bit mask that
// says which of the 16 tile pixels take the first one; palette formats mix
// the nearest entry with the entry on the other side of the colour in
// proportion to their distances, the 1-bit format mixes black and white in
// 17 grey levels. Working pixels are mapped to palette indices either with
// an ordered 8 x 8 dither or with error diffusion (half of a pixel's error to
// its right neighbour, a quarter to each of the two pixels below it, plus a
// fixed 0/7 noise pattern that breaks up regular textures). 16-bit formats
// add a 4 x 4 ordered dither before truncating the channels.
#include "render/pixel_format.h"

#include <bit>
#include <cstring>

#include "core/arith.h"
#include "core/unaligned.h"
#include "platform/memory.h"
#include "render/pixel_format_fast.h"
#include "render/render_paths.h"

namespace vorla {

namespace {

// Bit 15 is the top-left pixel of the tile; entry k has 16 - k bits set.
constexpr uint16_t kPatternMasks[17] = {
    0xFFFF, 0x7FFF, 0x7FDF, 0x5FDF, 0x5F5F, 0x5B5F, 0x5B5E, 0x5A5E, 0x5A5A,
    0x1A5A, 0x1A4A, 0x0A4A, 0x0A0A, 0x020A, 0x0208, 0x0008, 0x0000,
};

constexpr uint8_t kDiffusionNoise[64] = {
    7, 0, 0, 7, 0, 7, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7, 0, 7, 7, 0, 7, 0, 7, 7, 0, 7, 7, 0, 7, 0, 7, 7,
    7, 0, 7, 0, 0, 7, 0, 7, 0, 7, 0, 7, 7, 0, 7, 0, 7, 7, 0, 7, 0, 7, 0, 0, 0, 7, 7, 0, 7, 0, 7, 7,
};

// What a palette format reads and maps through when its frame buffer has no
// colour table: one black entry, so nothing indexes a missing cube.
const ColorTable kBlackTable = {nullptr, 1, 1, {}, {}};

uint32_t Clamp255(int32_t v) {
    return static_cast<uint32_t>(Clamp(v, 0, 255));
}
uint32_t Channel(uint16_t c) {
    return c > 255 ? 255u : c;
}

uint32_t EntryRed(uint32_t e) {
    return e >> 16 & 0xFF;
}
uint32_t EntryGreen(uint32_t e) {
    return e >> 8 & 0xFF;
}
uint32_t EntryBlue(uint32_t e) {
    return e & 0xFF;
}

// 0 for 0, otherwise v * 8 + 7: white stays white, black stays black.
uint32_t Expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}

// The part of x0..x1 that lies inside the current row, or false when nothing
// does (no frame buffer, or a row outside it).
bool ClipRun(const RenderTarget& target, int32_t& x0, int32_t& x1) {
    if (!target.rowBase || !target.frameBuffer) return false;
    if (x0 < 0) x0 = 0;
    if (x1 > target.frameBuffer->width) x1 = target.frameBuffer->width;
    return x0 < x1;
}

// ---- Solid spans ------------------------------------------------------------

// Packed formats: the pattern row's first 32-bit word covers a multiple of 4
// pixels, so whole words of the row take it unchanged and only the end words
// need a mask. Masks are built with the leftmost pixel in the top bit and
// then put into memory byte order.
template <int kBits>
void SolidSpanPacked(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    constexpr int32_t kPerWord = 32 / kBits;
    uint32_t pattern;
    std::memcpy(&pattern, paint.pattern[target.pixelRow & 3], 4);
    uint8_t* row = target.rowBase;
    const int32_t w0 = x0 / kPerWord;
    const int32_t w1 = (x1 - 1) / kPerWord;
    for (int32_t w = w0; w <= w1; ++w) {
        const int32_t p0 = w == w0 ? x0 - w * kPerWord : 0;
        const int32_t p1 = w == w1 ? x1 - w * kPerWord : kPerWord;
        uint32_t mask = 0xFFFFFFFFu >> (p0 * kBits);
        if (p1 < kPerWord) mask &= ~(0xFFFFFFFFu >> (p1 * kBits));
        if constexpr (std::endian::native == std::endian::little) mask = __builtin_bswap32(mask);
        uint32_t word;
        std::memcpy(&word, row + 4 * w, 4);
        word = (word & ~mask) | (pattern & mask);
        std::memcpy(row + 4 * w, &word, 4);
    }
}

void SolidSpan16(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    uint8_t value[2];
    std::memcpy(value, paint.pattern[0], 2);
    for (uint8_t* p = target.rowBase + 2 * x0; p < target.rowBase + 2 * x1; p += 2) {
        std::memcpy(p, value, 2);
    }
}

void SolidSpan24(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    const uint8_t* pattern = paint.pattern[target.pixelRow & 3];
    for (int32_t x = x0; x < x1; ++x)
        std::memcpy(target.rowBase + 3 * x, pattern + 3 * (x & 3), 3);
}

void SolidSpan32(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    uint8_t value[4];
    std::memcpy(value, paint.pattern[0], 4);
    for (uint8_t* p = target.rowBase + 4 * x0; p < target.rowBase + 4 * x1; p += 4) {
        std::memcpy(p, value, 4);
    }
}

// ---- Fast solid spans -----------------------------------------------------------

// The same bytes as the spans above, stored as whole pixels (or whole 32-bit
// words) through pointers of the pixel's own type, so that no store can
// alias the target and the loops vectorize. The fills go in blocks of a
// fixed count (the compiler turns each block into vector stores) and end
// with a short loop. Rows start at a multiple of 4 bytes from the frame
// buffer's first byte; a frame buffer whose bits are not aligned that way
// takes the plain spans.
using Pixel16 = uint16_t __attribute__((may_alias));
using Pixel32 = uint32_t __attribute__((may_alias));

bool RowAligned(const RenderTarget& target, uintptr_t bytes) {
    return reinterpret_cast<uintptr_t>(target.rowBase) % bytes == 0;
}

template <typename Pixel, int32_t kBlock>
void FillPixels(Pixel* p, int32_t n, uint32_t value) {
    // Single pixels up to a 16-byte boundary: vector stores that straddle
    // cache lines cost twice.
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    for (int32_t lead = static_cast<int32_t>((0 - address) % 16 / sizeof(Pixel)); lead > 0 && n > 0;
         --lead, --n)
        *p++ = static_cast<Pixel>(value);
    for (; n >= kBlock; n -= kBlock, p += kBlock) {
        for (int32_t i = 0; i < kBlock; ++i)
            p[i] = static_cast<Pixel>(value);
    }
    constexpr int32_t kQuarter = kBlock / 4;
    for (; n >= kQuarter; n -= kQuarter, p += kQuarter) {
        for (int32_t i = 0; i < kQuarter; ++i)
            p[i] = static_cast<Pixel>(value);
    }
    for (; n > 0; --n)
        *p++ = static_cast<Pixel>(value);
}

// How the fast spans fill whole pixels (16-bit) and whole words (32-bit
// pixels and the packed formats' pattern words): portable blocks, or SSE2
// stores for short runs and the C library for long ones.
struct PortableFill {
    static void Halves(Pixel16* p, int32_t n, uint16_t value) {
        FillPixels<Pixel16, 32>(p, n, value);
    }
    static void Words(Pixel32* p, int32_t n, uint32_t value) {
        FillPixels<Pixel32, 16>(p, n, value);
    }
};

#if defined(__SSE2__)
struct Sse2Fill {
    static void Halves(Pixel16* p, int32_t n, uint16_t value) {
        FillRunSse2<2>(reinterpret_cast<uint8_t*>(p), 2 * static_cast<size_t>(n),
                       value * 0x10001u);
    }
    static void Words(Pixel32* p, int32_t n, uint32_t value) {
        FillRunSse2<4>(reinterpret_cast<uint8_t*>(p), 4 * static_cast<size_t>(n), value);
    }
};
#endif

uint32_t ByteOrderMask(uint32_t mask) {
    if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(mask);
    return mask;
}

template <int kBits, typename Fill>
void SolidSpanPackedFast(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    if (!RowAligned(target, 4)) {
        SolidSpanPacked<kBits>(target, paint, x0, x1);
        return;
    }
    constexpr int32_t kPerWord = 32 / kBits;
    uint32_t pattern;
    std::memcpy(&pattern, paint.pattern[target.pixelRow & 3], 4);
    Pixel32* words = reinterpret_cast<Pixel32*>(target.rowBase);
    int32_t w0 = x0 / kPerWord;
    int32_t w1 = (x1 - 1) / kPerWord;
    const int32_t p0 = x0 - w0 * kPerWord;
    const int32_t p1 = x1 - w1 * kPerWord;  // 1..kPerWord
    const uint32_t head = 0xFFFFFFFFu >> (p0 * kBits);
    const uint32_t tail = p1 < kPerWord ? ~(0xFFFFFFFFu >> (p1 * kBits)) : 0xFFFFFFFFu;
    if (w0 == w1) {
        const uint32_t mask = ByteOrderMask(head & tail);
        words[w0] = (words[w0] & ~mask) | (pattern & mask);
        return;
    }
    if (p0 != 0) {
        const uint32_t mask = ByteOrderMask(head);
        words[w0] = (words[w0] & ~mask) | (pattern & mask);
        ++w0;
    }
    if (p1 != kPerWord) {
        const uint32_t mask = ByteOrderMask(tail);
        words[w1] = (words[w1] & ~mask) | (pattern & mask);
        --w1;
    }
    if (w1 >= w0) Fill::Words(words + w0, w1 + 1 - w0, pattern);
}

template <typename Fill>
void SolidSpan16Fast(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    if (!RowAligned(target, 2)) {
        SolidSpan16(target, paint, x0, x1);
        return;
    }
    uint16_t value;
    std::memcpy(&value, paint.pattern[0], 2);
    Fill::Halves(reinterpret_cast<Pixel16*>(target.rowBase) + x0, x1 - x0, value);
}

// Pixel 4k starts at byte 12k: groups of four pixels are three words of the
// pattern row, and blocks of four groups are three 16-byte stores.
void SolidSpan24Fast(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    if (!RowAligned(target, 4)) {
        SolidSpan24(target, paint, x0, x1);
        return;
    }
    const uint8_t* pattern = paint.pattern[target.pixelRow & 3];
    uint8_t* row = target.rowBase;
    int32_t x = x0;
    for (; x < x1 && (x & 3) != 0; ++x)
        std::memcpy(row + 3 * x, pattern + 3 * (x & 3), 3);
    uint32_t word[3];
    std::memcpy(word, pattern, 12);
    Pixel32* q = reinterpret_cast<Pixel32*>(row + 3 * x);
    int32_t groups = (x1 - x) / 4;
    x += 4 * groups;
    for (; groups >= 4; groups -= 4, q += 12) {
        for (int32_t i = 0; i < 12; i += 3) {
            q[i] = word[0];
            q[i + 1] = word[1];
            q[i + 2] = word[2];
        }
    }
    for (; groups > 0; --groups, q += 3) {
        q[0] = word[0];
        q[1] = word[1];
        q[2] = word[2];
    }
    for (; x < x1; ++x)
        std::memcpy(row + 3 * x, pattern + 3 * (x & 3), 3);
}

template <typename Fill>
void SolidSpan32Fast(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1) {
    if (!ClipRun(target, x0, x1)) return;
    if (!RowAligned(target, 4)) {
        SolidSpan32(target, paint, x0, x1);
        return;
    }
    uint32_t value;
    std::memcpy(&value, paint.pattern[0], 4);
    Fill::Words(reinterpret_cast<Pixel32*>(target.rowBase) + x0, x1 - x0, value);
}

// ---- 8-bit mapping ------------------------------------------------------------

const ColorTable& TableOf(const RenderTarget& target) {
    return target.colorTable ? *target.colorTable : kBlackTable;
}

void MapOrdered(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                uint8_t* indices) {
    const uint8_t* cube = TableOf(target).cube;
    const uint8_t* dither = kOrderedDither8 + (target.pixelRow & 7) * 8;
    for (int32_t x = x0; x < x1; ++x) {
        const WorkPixel p = row[x - x0];
        const uint32_t t = dither[x & 7];
        uint32_t r = (RedOf(p) + t) >> 4, g = (GreenOf(p) + t) >> 4, b = (BlueOf(p) + t) >> 4;
        if (r > 15) r = 15;
        if (g > 15) g = 15;
        if (b > 15) b = 15;
        indices[x - x0] = cube[r * 256 + g * 16 + b];
    }
}

int32_t ErrorRowInts(const RenderTarget& target) {
    return 3 * (target.frameBuffer ? target.frameBuffer->width + 2 : 2);
}

// Both rows start cleared; false when they cannot be allocated.
bool EnsureErrorRows(RenderTarget& target) {
    if (target.errorRows[0] && target.errorRows[1]) return true;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(ErrorRowInts(target));
    for (int32_t*& r : target.errorRows) {
        if (!r) r = static_cast<int32_t*>(MemAlloc(bytes));
        if (!r) return false;
        std::memset(r, 0, bytes);
    }
    return true;
}

int32_t Quantize4(int32_t c) {
    if (c < 0) return 0;
    if (c >= 256) return 15;
    return c >> 4;
}

// errorRows[0] is the current row, errorRows[1] the row below; pixel x keeps
// its three channels at 3 * (x + 1), so the pixel below-left of column 0 and
// the right neighbour of the last column have somewhere to go.
void MapDiffused(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                 uint8_t* indices) {
    if (!target.frameBuffer || !EnsureErrorRows(target)) {
        MapOrdered(target, x0, x1, row, indices);
        return;
    }
    const ColorTable& table = TableOf(target);
    const uint8_t* noise = kDiffusionNoise + (target.pixelRow & 7) * 8;
    int32_t* here = target.errorRows[0];
    int32_t* below = target.errorRows[1];
    const int32_t width = target.frameBuffer->width;
    for (int32_t x = x0; x < x1; ++x) {
        if (x < 0 || x >= width) {
            indices[x - x0] = 0;
            continue;
        }
        const WorkPixel p = row[x - x0];
        const int32_t n = noise[x & 7];
        int32_t* e = here + 3 * (x + 1);
        // The corrected colour is held to 0..255. That picks the same cell
        // (beyond the range the cell index is 0 or 15 anyway) but bounds the
        // error: a colour no entry comes near, such as yellow among greys,
        // would otherwise pile up error pixel after pixel and spill it as
        // streaks into everything to its right and below.
        const int32_t r = static_cast<int32_t>(Clamp255(static_cast<int32_t>(RedOf(p)) + e[0]));
        const int32_t g = static_cast<int32_t>(Clamp255(static_cast<int32_t>(GreenOf(p)) + e[1]));
        const int32_t b = static_cast<int32_t>(Clamp255(static_cast<int32_t>(BlueOf(p)) + e[2]));
        const uint8_t index =
            table.cube[Quantize4(r + n) * 256 + Quantize4(g + n) * 16 + Quantize4(b + n)];
        indices[x - x0] = index;
        const uint32_t entry = table.entries[index];
        const int32_t err[3] = {r - static_cast<int32_t>(EntryRed(entry)),
                                g - static_cast<int32_t>(EntryGreen(entry)),
                                b - static_cast<int32_t>(EntryBlue(entry))};
        for (int32_t c = 0; c < 3; ++c) {
            e[3 + c] += err[c] >> 1;                // right
            below[3 * x + c] += err[c] >> 2;        // below-left
            below[3 * (x + 1) + c] += err[c] >> 2;  // below
        }
    }
}

// The same indices and the same error rows as MapDiffused, faster: the
// errors a pixel hands to its right neighbour are carried in registers as
// well as stored, so that the next pixel need not wait for its own errors to
// come back from memory (the two error rows are separate blocks, so the
// stored value is the carried one). Runs reaching outside the frame buffer
// take the plain procedure.
void MapDiffusedFast(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row,
                     uint8_t* indices) {
    if (!target.frameBuffer || x0 < 0 || x1 > target.frameBuffer->width) {
        MapDiffused(target, x0, x1, row, indices);
        return;
    }
    if (!EnsureErrorRows(target)) {
        MapOrdered(target, x0, x1, row, indices);
        return;
    }
    if (x0 >= x1) return;
    const ColorTable& table = TableOf(target);
    const uint8_t* cube = table.cube;
    const uint32_t* entries = table.entries;
    const uint8_t* noise = kDiffusionNoise + (target.pixelRow & 7) * 8;
    int32_t* e = target.errorRows[0] + 3 * (x0 + 1);
    int32_t* below = target.errorRows[1] + 3 * x0;
    int32_t cr = e[0], cg = e[1], cb = e[2];  // the errors carried to the next pixel
    for (int32_t x = x0; x < x1; ++x, e += 3, below += 3) {
        const WorkPixel p = row[x - x0];
        const int32_t n = noise[x & 7];
        const int32_t r = static_cast<int32_t>(Clamp255(static_cast<int32_t>(RedOf(p)) + cr));
        const int32_t g = static_cast<int32_t>(Clamp255(static_cast<int32_t>(GreenOf(p)) + cg));
        const int32_t b = static_cast<int32_t>(Clamp255(static_cast<int32_t>(BlueOf(p)) + cb));
        const uint8_t index =
            cube[Quantize4(r + n) * 256 + Quantize4(g + n) * 16 + Quantize4(b + n)];
        indices[x - x0] = index;
        const uint32_t entry = entries[index];
        const int32_t er = r - static_cast<int32_t>(EntryRed(entry));
        const int32_t eg = g - static_cast<int32_t>(EntryGreen(entry));
        const int32_t eb = b - static_cast<int32_t>(EntryBlue(entry));
        // Right.
        cr = e[3] + (er >> 1);
        cg = e[4] + (eg >> 1);
        cb = e[5] + (eb >> 1);
        e[3] = cr;
        e[4] = cg;
        e[5] = cb;
        // Below-left and below.
        below[0] += er >> 2;
        below[1] += eg >> 2;
        below[2] += eb >> 2;
        below[3] += er >> 2;
        below[4] += eg >> 2;
        below[5] += eb >> 2;
    }
}

// ---- Row writers --------------------------------------------------------------

// Palette formats below 8 bits: map, then pack into the bytes, leaving the
// bits of pixels outside the run alone.
template <int kBits>
void WritePacked(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1) || !target.mapping) return;
    row += x0 - start;
    uint8_t indices[kWorkRowPixels];
    constexpr uint32_t kMask = (1u << kBits) - 1;
    while (x0 < x1) {
        const int32_t n = x1 - x0 < kWorkRowPixels ? x1 - x0 : kWorkRowPixels;
        target.mapping(target, x0, x0 + n, row, indices);
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t bit = static_cast<uint32_t>(x0 + i) * kBits;
            uint8_t& byte = target.rowBase[bit >> 3];
            const uint32_t shift = 8 - kBits - (bit & 7);
            byte = static_cast<uint8_t>((byte & ~(kMask << shift)) | (indices[i] & kMask) << shift);
        }
        x0 += n;
        row += n;
    }
}

// The same bytes as WritePacked: the mapping is called on the same pieces,
// the bytes the run covers whole are built from their indices and stored
// once, and only the bytes at its ends are merged pixel by pixel.
template <int kBits>
void WritePackedFast(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1) || !target.mapping) return;
    row += x0 - start;
    uint8_t indices[kWorkRowPixels];
    constexpr uint32_t kMask = (1u << kBits) - 1;
    constexpr int32_t kPerByte = 8 / kBits;
    uint8_t* bytes = target.rowBase;
    auto merge = [bytes](int32_t x, uint32_t index) {
        const uint32_t bit = static_cast<uint32_t>(x) * kBits;
        uint8_t& byte = bytes[bit >> 3];
        const uint32_t shift = 8 - kBits - (bit & 7);
        byte = static_cast<uint8_t>((byte & ~(kMask << shift)) | (index & kMask) << shift);
    };
    while (x0 < x1) {
        const int32_t n = x1 - x0 < kWorkRowPixels ? x1 - x0 : kWorkRowPixels;
        target.mapping(target, x0, x0 + n, row, indices);
        int32_t i = 0;
        for (; i < n && (x0 + i) % kPerByte != 0; ++i)
            merge(x0 + i, indices[i]);
        for (; n - i >= kPerByte; i += kPerByte) {
            uint32_t byte = 0;
            for (int32_t k = 0; k < kPerByte; ++k)
                byte = byte << kBits | (indices[i + k] & kMask);
            bytes[(x0 + i) / kPerByte] = static_cast<uint8_t>(byte);
        }
        for (; i < n; ++i)
            merge(x0 + i, indices[i]);
        x0 += n;
        row += n;
    }
}

void Write8(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1) || !target.mapping) return;
    target.mapping(target, x0, x1, row + (x0 - start), target.rowBase + x0);
}

void Write555(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1)) return;
    row += x0 - start;
    const uint8_t* dither = kOrderedDither4 + (target.pixelRow & 3) * 4;
    for (int32_t x = x0; x < x1; ++x) {
        const WorkPixel p = *row++;
        const uint32_t d = dither[x & 3];
        uint32_t r = (RedOf(p) + d) >> 3, g = (GreenOf(p) + d) >> 3, b = (BlueOf(p) + d) >> 3;
        if (r > 31) r = 31;
        if (g > 31) g = 31;
        if (b > 31) b = 31;
        const uint16_t v = static_cast<uint16_t>(r << 10 | g << 5 | b);
        std::memcpy(target.rowBase + 2 * x, &v, 2);
    }
}

void Write565(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1)) return;
    row += x0 - start;
    const uint8_t* dither = kOrderedDither4 + (target.pixelRow & 3) * 4;
    for (int32_t x = x0; x < x1; ++x) {
        const WorkPixel p = *row++;
        const uint32_t d = dither[x & 3];
        const uint32_t rd = RedOf(p) + d, bd = BlueOf(p) + d, gd = GreenOf(p) + d / 2;
        const uint32_t r = rd > 254 ? 31 : rd >> 3;
        const uint32_t b = bd > 254 ? 31 : bd >> 3;
        const uint32_t g = gd > 254 ? 63 : gd >> 2;
        const uint16_t v = static_cast<uint16_t>(r << 11 | g << 5 | b);
        std::memcpy(target.rowBase + 2 * x, &v, 2);
    }
}

void Write24(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1)) return;
    row += x0 - start;
    for (uint8_t* q = target.rowBase + 3 * x0; q < target.rowBase + 3 * x1; q += 3) {
        const WorkPixel p = *row++;
        q[0] = static_cast<uint8_t>(BlueOf(p));
        q[1] = static_cast<uint8_t>(GreenOf(p));
        q[2] = static_cast<uint8_t>(RedOf(p));
    }
}

void Write32(RenderTarget& target, int32_t x0, int32_t x1, const WorkPixel* row) {
    const int32_t start = x0;
    if (!ClipRun(target, x0, x1)) return;
    row += x0 - start;
    for (uint8_t* q = target.rowBase + 4 * x0; q < target.rowBase + 4 * x1; q += 4) {
        const WorkPixel p = *row++;
        q[0] = static_cast<uint8_t>(BlueOf(p));
        q[1] = static_cast<uint8_t>(GreenOf(p));
        q[2] = static_cast<uint8_t>(RedOf(p));
        q[3] = static_cast<uint8_t>(AlphaOf(p));
    }
}

void WriteNothing(RenderTarget&, int32_t, int32_t, const WorkPixel*) {}
void SpanNothing(RenderTarget&, Paint&, int32_t, int32_t) {}

// ---- Background readers -------------------------------------------------------

// Palette entries read with the alpha byte they are stored with (0).
WorkPixel EntryPixel(uint32_t entry) {
    return MakeWorkPixel(EntryBlue(entry), EntryGreen(entry), EntryRed(entry), entry >> 24);
}

// Pixels outside the frame buffer (or no frame buffer) read as white.
bool ReadClipped(RenderTarget& target, int32_t& x0, int32_t& x1, WorkPixel*& row) {
    const int32_t start = x0, end = x1;
    if (!ClipRun(target, x0, x1)) {
        ReadWhiteBackground(target, start, end, row);
        return false;
    }
    if (x0 > start) ReadWhiteBackground(target, start, x0, row);
    if (end > x1) ReadWhiteBackground(target, x1, end, row + (x1 - start));
    row += x0 - start;
    return true;
}

template <int kBits>
void ReadPacked(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    const uint32_t* entries = TableOf(target).entries;
    constexpr uint32_t kMask = (1u << kBits) - 1;
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t bit = static_cast<uint32_t>(x) * kBits;
        const uint32_t index = target.rowBase[bit >> 3] >> (8 - kBits - (bit & 7)) & kMask;
        *row++ = EntryPixel(entries[index]);
    }
}

void Read8(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    const uint32_t* entries = TableOf(target).entries;
    for (int32_t x = x0; x < x1; ++x)
        *row++ = EntryPixel(entries[target.rowBase[x]]);
}

void Read555(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t v = Load16(target.rowBase + 2 * x);
        *row++ = MakeWorkPixel(Expand5(v & 31), Expand5(v >> 5 & 31), Expand5(v >> 10 & 31), 255);
    }
}

void Read565(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    for (int32_t x = x0; x < x1; ++x) {
        const uint32_t v = Load16(target.rowBase + 2 * x);
        const uint32_t g6 = v >> 5 & 63;
        *row++ = MakeWorkPixel(Expand5(v & 31), g6 == 0 ? 0 : (g6 << 2) | 3, Expand5(v >> 11), 255);
    }
}

void Read24(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    for (const uint8_t* q = target.rowBase + 3 * x0; q < target.rowBase + 3 * x1; q += 3) {
        *row++ = MakeWorkPixel(q[0], q[1], q[2], 255);
    }
}

void Read32(RenderTarget& target, int32_t x0, int32_t x1, WorkPixel* row) {
    if (!ReadClipped(target, x0, x1, row)) return;
    for (const uint8_t* q = target.rowBase + 4 * x0; q < target.rowBase + 4 * x1; q += 4) {
        *row++ = MakeWorkPixel(q[0], q[1], q[2], q[3]);
    }
}

constexpr PixelFormatProcs kFormatProcs[kPixelFormats] = {
    {SolidSpanPacked<1>, WritePacked<1>, ReadPacked<1>},
    {SolidSpanPacked<2>, WritePacked<2>, ReadPacked<2>},
    {SolidSpanPacked<4>, WritePacked<4>, ReadPacked<4>},
    {SolidSpanPacked<8>, Write8, Read8},
    {SolidSpan16, Write555, Read555},
    {SolidSpan16, Write565, Read565},
    {SolidSpan24, Write24, Read24},
    {SolidSpan32, Write32, Read32},
};

// The fast procedures: vectorized solid spans everywhere, SSE2 row writers
// and background readers where the processor has them.
#if defined(__SSE2__)
constexpr PixelFormatProcs kFastFormatProcs[kPixelFormats] = {
    {SolidSpanPackedFast<1, Sse2Fill>, WritePackedFast<1>, ReadPackedSse2<1>},
    {SolidSpanPackedFast<2, Sse2Fill>, WritePackedFast<2>, ReadPackedSse2<2>},
    {SolidSpanPackedFast<4, Sse2Fill>, WritePackedFast<4>, ReadPackedSse2<4>},
    {SolidSpanPackedFast<8, Sse2Fill>, Write8, Read8Sse2},
    {SolidSpan16Fast<Sse2Fill>, Write555Sse2, Read555Sse2},
    {SolidSpan16Fast<Sse2Fill>, Write565Sse2, Read565Sse2},
    {SolidSpan24Fast, Write24Sse2, Read24Sse2},
    {SolidSpan32Fast<Sse2Fill>, Write32Sse2, Read32Sse2},
};
#endif
constexpr PixelFormatProcs kPortableFormatProcs[kPixelFormats] = {
    {SolidSpanPackedFast<1, PortableFill>, WritePackedFast<1>, ReadPacked<1>},
    {SolidSpanPackedFast<2, PortableFill>, WritePackedFast<2>, ReadPacked<2>},
    {SolidSpanPackedFast<4, PortableFill>, WritePackedFast<4>, ReadPacked<4>},
    {SolidSpanPackedFast<8, PortableFill>, Write8, Read8},
    {SolidSpan16Fast<PortableFill>, Write555, Read555},
    {SolidSpan16Fast<PortableFill>, Write565, Read565},
    {SolidSpan24Fast, Write24, Read24},
    {SolidSpan32Fast<PortableFill>, Write32, Read32},
};

constexpr PixelFormatProcs kNoFormat = {SpanNothing, WriteNothing, ReadWhiteBackground};

// ---- Solid patterns -------------------------------------------------------------

int32_t EntryDistance(uint32_t entry, int32_t r, int32_t g, int32_t b) {
    return Abs(r - static_cast<int32_t>(EntryRed(entry))) +
           Abs(g - static_cast<int32_t>(EntryGreen(entry))) +
           Abs(b - static_cast<int32_t>(EntryBlue(entry)));
}

struct SolidValues {
    uint32_t main;
    uint32_t second;
    uint16_t mask;
};

SolidValues PaletteValues(const ColorTable& table, PixelFormat format, uint32_t r, uint32_t g,
                          uint32_t b) {
    if (format == kFormatIndexed1) {
        return {table.cube[0], table.cube[kCubeCells - 1], kPatternMasks[(r + g + b + 3) / 48]};
    }
    const uint32_t main = table.cube[CubeIndex(r, g, b)];
    const uint32_t me = table.entries[main];
    const int32_t ir = static_cast<int32_t>(r), ig = static_cast<int32_t>(g),
                  ib = static_cast<int32_t>(b);
    const int32_t e = EntryDistance(me, ir, ig, ib);
    if (e < 8) return {main, main, 0xFFFF};
    // The colour as far beyond the target as the main entry is short of it:
    // its nearest entry lies on the other side, and mixing the two in inverse
    // proportion to their distances averages out near the target.
    const uint32_t rr = Clamp255(2 * ir - static_cast<int32_t>(EntryRed(me)));
    const uint32_t rg = Clamp255(2 * ig - static_cast<int32_t>(EntryGreen(me)));
    const uint32_t rb = Clamp255(2 * ib - static_cast<int32_t>(EntryBlue(me)));
    const uint32_t second = table.cube[CubeIndex(rr, rg, rb)];
    const int32_t d = EntryDistance(table.entries[second], ir, ig, ib);
    int32_t k = 16 * e / (e + d);
    if (k > 15) k = 15;
    return {main, second, kPatternMasks[k]};
}

}  // namespace

const PixelFormatProcs& FormatProcs(PixelFormat format) {
    return format < kPixelFormats ? kFormatProcs[format] : kNoFormat;
}

const PixelFormatProcs& FormatProcsFor(PixelFormat format, bool fast) {
    if (!fast || format >= kPixelFormats) return FormatProcs(format);
#if defined(__SSE2__)
    if (CpuHasSse2()) return kFastFormatProcs[format];
#endif
    return kPortableFormatProcs[format];
}

const PixelFormatProcs& PortableFastFormatProcs(PixelFormat format) {
    return format < kPixelFormats ? kPortableFormatProcs[format] : kNoFormat;
}

MappingMethod MappingFor(uint8_t method) {
    return method == 2 ? MapDiffused : MapOrdered;
}

MappingMethod MappingFor(uint8_t method, bool fast) {
    if (!fast) return MappingFor(method);
    if (method == 2) return MapDiffusedFast;
#if defined(__SSE2__)
    if (CpuHasSse2()) return MapOrderedSse2;
#endif
    return MapOrdered;
}

void ReadWhiteBackground(RenderTarget&, int32_t x0, int32_t x1, WorkPixel* row) {
    constexpr WorkPixel kWhite = MakeWorkPixel(255, 255, 255, 0);
    for (int32_t i = 0; i < x1 - x0; ++i)
        row[i] = kWhite;
}

// The same pixels as ReadWhiteBackground, in blocks the compiler vectorizes.
void ReadWhiteBackgroundFast(RenderTarget&, int32_t x0, int32_t x1, WorkPixel* row) {
    constexpr WorkPixel kWhite = MakeWorkPixel(255, 255, 255, 0);
    int32_t n = x1 - x0;
    for (; n >= 8; n -= 8, row += 8) {
        for (int32_t i = 0; i < 8; ++i)
            row[i] = kWhite;
    }
    for (; n > 0; --n)
        *row++ = kWhite;
}

BackgroundReader BackgroundReaderFor(const RenderTarget& target) {
    const bool fast = target.fastPaths;
    if (target.frameBuffer && target.compositeOverFrameBuffer)
        return FormatProcsFor(target.frameBuffer->format, fast).backgroundReader;
    return fast ? ReadWhiteBackgroundFast : ReadWhiteBackground;
}

void MakeSolidPattern(RenderTarget& target, Paint& paint) {
    const PixelFormat format = target.format;
    paint.directSpan = FormatProcsFor(format, target.fastPaths).solidSpan;
    const uint32_t r = Channel(paint.color.red), g = Channel(paint.color.green),
                   b = Channel(paint.color.blue), a = Channel(paint.color.alpha);
    SolidValues v;
    if (IsPaletteFormat(format)) {
        v = PaletteValues(TableOf(target), format, r, g, b);
    } else if (format == kFormatRgb555) {
        v.main = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
    } else if (format == kFormatRgb565) {
        v.main = (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    } else {
        v.main = b | g << 8 | r << 16 | a << 24;
    }
    if (!IsPaletteFormat(format)) {
        v.second = v.main;
        v.mask = 0xFFFF;
    }

    std::memset(paint.pattern, 0, sizeof paint.pattern);
    for (int32_t row = 0; row < 4; ++row) {
        uint32_t px[4];
        for (int32_t c = 0; c < 4; ++c)
            px[c] = v.mask >> (15 - 4 * row - c) & 1 ? v.main : v.second;
        uint8_t* out = paint.pattern[row];
        switch (format) {
            case kFormatIndexed1: {
                const uint8_t nibble = static_cast<uint8_t>((px[0] & 1) << 3 | (px[1] & 1) << 2 |
                                                            (px[2] & 1) << 1 | (px[3] & 1));
                std::memset(out, nibble << 4 | nibble, 4);
                break;
            }
            case kFormatIndexed2:
                std::memset(
                    out, (px[0] & 3) << 6 | (px[1] & 3) << 4 | (px[2] & 3) << 2 | (px[3] & 3), 4);
                break;
            case kFormatIndexed4:
                for (int32_t i = 0; i < 4; i += 2) {
                    out[i] = static_cast<uint8_t>((px[0] & 15) << 4 | (px[1] & 15));
                    out[i + 1] = static_cast<uint8_t>((px[2] & 15) << 4 | (px[3] & 15));
                }
                break;
            case kFormatIndexed8:
                for (int32_t c = 0; c < 4; ++c)
                    out[c] = static_cast<uint8_t>(px[c]);
                break;
            case kFormatRgb555:
            case kFormatRgb565:
                for (int32_t c = 0; c < 4; ++c) {
                    const uint16_t p = static_cast<uint16_t>(px[c]);
                    std::memcpy(out + 2 * c, &p, 2);
                }
                break;
            case kFormatBgr24:
                for (int32_t c = 0; c < 4; ++c) {
                    out[3 * c] = static_cast<uint8_t>(px[c]);
                    out[3 * c + 1] = static_cast<uint8_t>(px[c] >> 8);
                    out[3 * c + 2] = static_cast<uint8_t>(px[c] >> 16);
                }
                break;
            case kFormatArgb32:
                for (int32_t c = 0; c < 4; ++c) {
                    const uint8_t bytes[4] = {
                        static_cast<uint8_t>(px[c]), static_cast<uint8_t>(px[c] >> 8),
                        static_cast<uint8_t>(px[c] >> 16), static_cast<uint8_t>(px[c] >> 24)};
                    std::memcpy(out + 4 * c, bytes, 4);
                }
                break;
            default:
                break;
        }
    }
}

void AttachTarget(RenderTarget& target, FrameBuffer* frameBuffer) {
    // Rows sized for an earlier frame buffer must not be reused.
    EndTargetRender(target);
    target.frameBuffer = frameBuffer;
    target.rowBase = nullptr;
    target.mapping = MappingFor(target.mappingMethod, target.fastPaths);
    if (!frameBuffer || frameBuffer->format >= kPixelFormats || !frameBuffer->bits) {
        target.colorTable = nullptr;
        target.rowWriter = WriteNothing;
        target.backgroundReader = target.fastPaths ? ReadWhiteBackgroundFast : ReadWhiteBackground;
        return;
    }
    target.format = frameBuffer->format;
    target.colorTable = IsPaletteFormat(frameBuffer->format) ? frameBuffer->colorTable : nullptr;
    target.rowWriter = FormatProcsFor(target.format, target.fastPaths).rowWriter;
    target.backgroundReader = BackgroundReaderFor(target);
}

void SelectRow(RenderTarget& target, int32_t pixelRow) {
    const int32_t previous = target.pixelRow;
    target.pixelRow = pixelRow;
    const FrameBuffer* fb = target.frameBuffer;
    target.rowBase = fb && fb->bits && pixelRow >= 0 && pixelRow < fb->height
                         ? FrameRow(*fb, pixelRow)
                         : nullptr;
    // Error diffusion: on the next row the row below becomes the current row
    // and the old current row, cleared, the row below. Selecting the same row
    // again keeps the errors; a jump to another row starts afresh.
    if (!target.errorRows[0] || !target.errorRows[1] || pixelRow == previous) return;
    const size_t bytes = sizeof(int32_t) * static_cast<size_t>(ErrorRowInts(target));
    if (int64_t{pixelRow} == int64_t{previous} + 1) {
        int32_t* old = target.errorRows[0];
        target.errorRows[0] = target.errorRows[1];
        target.errorRows[1] = old;
        std::memset(old, 0, bytes);
    } else {
        std::memset(target.errorRows[0], 0, bytes);
        std::memset(target.errorRows[1], 0, bytes);
    }
}

void EndTargetRender(RenderTarget& target) {
    for (int32_t*& r : target.errorRows) {
        MemFree(r);
        r = nullptr;
    }
}

}  // namespace vorla
