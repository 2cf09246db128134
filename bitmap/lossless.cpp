// Lossless bitmaps: one zlib stream holding the colour table (palette
// formats) and then the pixel rows, already padded to the store's row
// stride, so rows are inflated straight into the pixel block. Byte order is
// converted afterwards: 16-bit pixels arrive big endian, 32-bit pixels as
// A, R, G, B bytes.
#include <cstring>

#include <zlib.h>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "platform/memory.h"

namespace vorla {
namespace {

constexpr uint32_t kBodyHeader = 7;  // id, format, width, height

// Inflates into [out, out + size) until it is full, the stream ends or
// fails; returns the bytes produced. `live` turns false once the stream can
// give nothing more.
uint32_t InflateInto(z_stream& z, uint8_t* out, uint32_t size, bool& live) {
    z.next_out = out;
    z.avail_out = size;
    while (live && z.avail_out > 0) {
        const uInt before = z.avail_out;
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r != Z_OK) live = false;
        if (z.avail_out == before) break;  // no progress: input used up
    }
    return size - z.avail_out;
}

}  // namespace

void DecodeLosslessBitmap(bool withAlpha, const uint8_t* body, uint32_t length,
                          BitmapPixels& store) {
    if (length < kBodyHeader) return;
    const uint8_t format = body[2];
    const uint32_t width = uint32_t{body[3]} | uint32_t{body[4]} << 8;
    const uint32_t height = uint32_t{body[5]} | uint32_t{body[6]} << 8;
    if (format > Bitmap32) return;
    // Checked before anything is inflated or allocated.
    if (width == 0 || height == 0 || uint64_t{width} * height * 4 > kMaxBitmapBytes) return;
    uint32_t at = kBodyHeader;
    uint32_t count = 0;
    if (format <= Bitmap8) {
        if (length <= at) return;
        count = uint32_t{body[at++]} + 1;
    }

    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    z.next_in = const_cast<Bytef*>(body + at);
    z.avail_in = length - at;
    if (inflateInit2(&z, MAX_WBITS) != Z_OK) return;
    bool live = true;

    uint32_t* palette = nullptr;
    if (count) {
        palette = static_cast<uint32_t*>(MemAllocZeroed(count * sizeof(uint32_t)));
        if (!palette) {
            inflateEnd(&z);
            return;
        }
        // A table cut short keeps the entries it filled; the rest stay 0.
        const uint32_t entry = withAlpha ? 4 : 3;
        uint8_t raw[256 * 4];
        const uint32_t got = InflateInto(z, raw, count * entry, live);
        for (uint32_t i = 0; i < got / entry; i++) {
            const uint8_t* e = raw + i * entry;
            const uint32_t a = withAlpha ? e[3] : 0xFF;
            palette[i] = a << 24 | uint32_t{e[0]} << 16 | uint32_t{e[1]} << 8 | e[2];
        }
    }
    if (!AllocateStore(store, format, width, height)) {
        MemFree(palette);
        inflateEnd(&z);
        return;
    }
    store.palette = palette;
    store.paletteCount = count;
    store.hasAlpha = withAlpha;

    const uint32_t size = static_cast<uint32_t>(store.stride) * height;
    const uint32_t written = InflateInto(z, store.pixels, size, live);
    inflateEnd(&z);

    // Only whole pixels the stream wrote are converted; one it cut short
    // is cleared, so every pixel is either decoded or zero.
    if (format == Bitmap16 || format == Bitmap32) {
        const uint32_t stride = static_cast<uint32_t>(store.stride);
        const uint32_t bytes = format == Bitmap16 ? 2 : 4;
        for (uint32_t y = 0; y < height && y * stride < written; y++) {
            uint8_t* p = store.pixels + y * stride;
            for (uint32_t x = 0; x < width; x++, p += bytes) {
                const uint32_t offset = y * stride + x * bytes;
                if (offset >= written) break;
                if (offset + bytes > written) {
                    std::memset(p, 0, bytes);
                } else if (format == Bitmap16) {
                    const uint16_t v = static_cast<uint16_t>(p[0] << 8 | p[1]);
                    std::memcpy(p, &v, 2);
                } else {
                    // Without transparency the first byte is reserved: the
                    // pixel is opaque whatever it holds.
                    const uint32_t a = withAlpha ? p[0] : 0xFF;
                    const uint32_t v =
                        a << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
                    std::memcpy(p, &v, 4);
                }
            }
        }
    }
}

}  // namespace vorla
