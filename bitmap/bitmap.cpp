// Bitmap characters: the pixel store, decoding on first use by tag kind and
// releasing. The decoders themselves are in jpeg.cpp and lossless.cpp.
#include "bitmap/bitmap.h"

#include <cstring>

#include "bitmap/bitmap_internal.h"
#include "core/character.h"
#include "core/movie.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"
#include "platform/memory.h"

namespace vorla {

int32_t BitmapStride(uint8_t format, int32_t width) {
    int64_t w = width;
    int64_t bytes;
    switch (format) {
        case Bitmap1:
            bytes = (w + 31) / 8;
            break;
        case Bitmap2:
            bytes = (w + 15) / 4;
            break;
        case Bitmap4:
            bytes = (w + 7) / 2;
            break;
        case Bitmap8:
            bytes = w + 3;
            break;
        case Bitmap16:
            bytes = 2 * w + 3;
            break;
        default:
            bytes = 4 * w + 3;
            break;
    }
    return static_cast<int32_t>(bytes & ~int64_t{3});
}

bool AllocateStore(BitmapPixels& store, uint8_t format, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || uint64_t{width} * height * 4 > kMaxBitmapBytes) return false;
    const int32_t stride = BitmapStride(format, static_cast<int32_t>(width));
    const size_t size = static_cast<size_t>(stride) * height;
    uint8_t* pixels = static_cast<uint8_t*>(MemAlloc(size));
    if (!pixels) return false;
    // Whatever a short stream leaves unwritten is drawn as zero, never as
    // stale heap contents.
    std::memset(pixels, 0, size);
    store.pixels = pixels;
    store.format = format;
    store.width = static_cast<int32_t>(width);
    store.height = static_cast<int32_t>(height);
    store.stride = stride;
    return true;
}

void* ZAlloc(void*, unsigned items, unsigned size) {
    const uint64_t bytes = uint64_t{items} * size;
    if (bytes > (uint64_t{1} << 30)) return nullptr;
    return MemAlloc(static_cast<size_t>(bytes));
}

void ZFree(void*, void* block) {
    MemFree(block);
}

namespace {

// The body of the character's tag, found again from its header and kept
// within the bytes the movie has received.
bool FindBody(const Character& c, int32_t& code, const uint8_t*& body, uint32_t& length) {
    const Movie* m = c.owner;
    if (!m || !m->buffer || !c.data) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m->buffer);
    const uintptr_t at = reinterpret_cast<uintptr_t>(c.data);
    if (at < start || at - start >= m->available) return false;
    TagReader r;
    TagReaderInit(r, m->buffer, static_cast<uint32_t>(at - start));
    code = ReadTagHeader(r, m->available);
    if (code < 0 || r.tagEnd > m->available || r.pos > r.tagEnd) return false;
    body = m->buffer + r.pos;
    length = r.tagEnd - r.pos;
    return true;
}

}  // namespace

BitmapPixels* DecodeBitmap(Character& bitmap) {
    if (bitmap.kind != KindBitmap) return nullptr;
    BitmapPixels* store = bitmap.u.bitmap.pixels;
    if (store) return store->pixels ? store : nullptr;
    // Without memory for the store itself nothing is recorded, so a later
    // use tries again.
    store = static_cast<BitmapPixels*>(MemAlloc(sizeof(BitmapPixels)));
    if (!store) return nullptr;
    *store = BitmapPixels{};
    bitmap.u.bitmap.pixels = store;

    int32_t code = -1;
    const uint8_t* body = nullptr;
    uint32_t length = 0;
    if (!FindBody(bitmap, code, body, length)) return nullptr;
    store->busy++;
    switch (code) {
        case TagBitsJpeg:
        case TagBitsJpeg2:
        case TagBitsJpeg3:
            DecodeJpegBitmap(*bitmap.owner, code, body, length, *store);
            break;
        case TagBitsLossless:
        case TagBitsLossless2:
            DecodeLosslessBitmap(code == TagBitsLossless2, body, length, *store);
            break;
        default:
            break;
    }
    store->busy--;
    if (!store->pixels) {
        // A failed decode leaves an empty store: it only remembers the try.
        MemFree(store->palette);
        *store = BitmapPixels{};
        return nullptr;
    }
    return store;
}

namespace {

void FreeStore(BitmapPixels* store) {
    MemFree(store->pixels);
    MemFree(store->palette);
    MemFree(store);
}

}  // namespace

void ReleaseBitmapPixels(Character& bitmap) {
    BitmapPixels* store = bitmap.u.bitmap.pixels;
    if (!store) return;
    bitmap.u.bitmap.pixels = nullptr;
    // A movie may free a bitmap character while shapes on stage still fill
    // with it: their paints keep sampling the store until they are released.
    if (store->busy > 0)
        store->orphaned = true;
    else
        FreeStore(store);
}

void ReleaseBitmapUse(BitmapPixels& store) {
    if (--store.busy == 0 && store.orphaned) FreeStore(&store);
}

}  // namespace vorla
