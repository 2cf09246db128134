// Bitmap characters: the pixel store, decoding on first use by tag kind and
// releasing. The decoders themselves are in jpeg.cpp and lossless.cpp.
//
// A player's decoded stores are counted against one limit and listed in the
// order they were last drawn. A decode that would pass the limit first
// releases the pixels of the least recently drawn stores, never those drawn
// in the render under way (paints of that render sample them); a released
// store stays with its character and with the paints that hold it, and is
// decoded again, in place, when it is next drawn.
#include "bitmap/bitmap.h"

#include "bitmap/bitmap_internal.h"
#include "core/character.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/stage.h"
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

namespace {

void Unlink(BitmapPixels& store) {
    BitmapMemory* m = store.memory;
    if (!m) return;
    if (store.newer)
        store.newer->older = store.older;
    else if (m->newest == &store)
        m->newest = store.older;
    if (store.older)
        store.older->newer = store.newer;
    else if (m->oldest == &store)
        m->oldest = store.newer;
    store.newer = store.older = nullptr;
}

// Makes a decoded store the most recently drawn, drawn in the memory's
// current render.
void MarkDrawn(BitmapPixels& store) {
    BitmapMemory* m = store.memory;
    if (!m) return;
    store.drawnIn = m->render;
    if (m->newest == &store) return;
    Unlink(store);
    store.older = m->newest;
    if (m->newest) m->newest->newer = &store;
    m->newest = &store;
    if (!m->oldest) m->oldest = &store;
}

void Uncount(BitmapPixels& store) {
    if (store.memory) store.memory->used -= store.bytes;
    store.bytes = 0;
}

// Gives the pixels back; the store stays, to be decoded again.
void Release(BitmapPixels& store) {
    Unlink(store);
    Uncount(store);
    MemFree(store.pixels);
    MemFree(store.palette);
    store.pixels = nullptr;
    store.palette = nullptr;
    store.paletteCount = 0;
    store.released = true;
}

// Room for `size` more pixel bytes, made by releasing the least recently
// drawn stores that the current render has not drawn. False when there is
// not enough; `fits` false when no amount of releasing would do.
bool MakeRoom(BitmapMemory& m, uint64_t size, bool& fits) {
    const uint64_t limit = BitmapMemoryLimit(m);
    fits = size <= limit;
    if (!fits) return false;
    // Stores drawn in the current render are the newest, so the walk from
    // the oldest stops at the first of them.
    while (m.used + size > limit && m.oldest && m.oldest->drawnIn != m.render)
        Release(*m.oldest);
    return m.used + size <= limit;
}

}  // namespace

uint64_t BitmapMemoryLimit(const BitmapMemory& memory) {
    return memory.limit ? memory.limit : kBitmapMemoryBudget;
}

bool AllocateStore(BitmapPixels& store, uint8_t format, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || uint64_t{width} * height * 4 > kMaxBitmapBytes) return false;
    const int32_t stride = BitmapStride(format, static_cast<int32_t>(width));
    const size_t size = static_cast<size_t>(stride) * height;
    if (BitmapMemory* m = store.memory) {
        bool fits = true;
        if (!MakeRoom(*m, size, fits)) {
            // Too big for the limit is final; otherwise the image waits
            // until the bitmaps drawn now are drawn no more.
            store.released = fits;
            return false;
        }
    }
    // Whatever a short stream leaves unwritten is drawn as zero, never as
    // stale heap contents; zeroed by the system, so that the pages of a
    // huge image that a short stream never reaches are never committed.
    uint8_t* pixels = static_cast<uint8_t*>(MemAllocZeroed(size));
    if (!pixels) return false;
    store.pixels = pixels;
    store.format = format;
    store.width = static_cast<int32_t>(width);
    store.height = static_cast<int32_t>(height);
    store.stride = stride;
    store.bytes = static_cast<uint32_t>(size);
    if (store.memory) store.memory->used += size;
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

namespace {

BitmapMemory* MemoryOf(const Character& c) {
    return c.owner && c.owner->stage ? &c.owner->stage->bitmapMemory : nullptr;
}

// Back to no image, keeping what ties the store to its users and to the
// memory (busy count, released flag, accounting).
void ClearImage(BitmapPixels& store) {
    store.pixels = nullptr;
    store.palette = nullptr;
    store.paletteCount = 0;
    store.format = 0;
    store.width = store.height = store.stride = 0;
    store.hasAlpha = false;
}

void FreeStore(BitmapPixels* store) {
    Unlink(*store);
    Uncount(*store);
    MemFree(store->pixels);
    MemFree(store->palette);
    MemFree(store);
}

}  // namespace

void InstallBitmapProcs() {
    ModelProcs procs = Model();
    procs.releaseBitmapPixels = ReleaseBitmapPixels;
    procs.releaseJpegTables = ReleaseJpegTables;
    InstallModelProcs(procs);
}

BitmapPixels* DecodeBitmap(Character& bitmap) {
    if (bitmap.kind != KindBitmap) return nullptr;
    BitmapPixels* store = bitmap.u.bitmap.pixels;
    if (store && !store->released) {
        if (!store->pixels) return nullptr;
        MarkDrawn(*store);
        return store;
    }
    if (!store) {
        InstallBitmapProcs();
        // Without memory for the store itself nothing is recorded, so a
        // later use tries again.
        store = static_cast<BitmapPixels*>(MemAlloc(sizeof(BitmapPixels)));
        if (!store) return nullptr;
        *store = BitmapPixels{};
        store->memory = MemoryOf(bitmap);
        bitmap.u.bitmap.pixels = store;
    }
    // Paints may hold a store whose pixels were released: it is decoded
    // again in place, so they find the new pixels in it.
    store->released = false;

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
        // A failed decode leaves an empty store: it only remembers the try
        // (or, when the image did not fit the limit, that it is to be tried
        // again).
        MemFree(store->palette);
        ClearImage(*store);
        return nullptr;
    }
    MarkDrawn(*store);
    return store;
}

BitmapPixels* UseBitmap(Character& bitmap, uint32_t render) {
    if (BitmapMemory* m = bitmap.kind == KindBitmap ? MemoryOf(bitmap) : nullptr)
        m->render = render;
    return DecodeBitmap(bitmap);
}

void ReleaseBitmapPixels(Character& bitmap) {
    BitmapPixels* store = bitmap.u.bitmap.pixels;
    if (!store) return;
    bitmap.u.bitmap.pixels = nullptr;
    // A movie may free a bitmap character while shapes on stage still fill
    // with it: their paints keep sampling the store until they are released.
    // Without its character it can no longer be decoded again, so its pixels
    // are never given back for memory.
    if (store->busy > 0) {
        store->orphaned = true;
        Unlink(*store);
    } else {
        FreeStore(store);
    }
}

void ReleaseBitmapUse(BitmapPixels& store) {
    if (--store.busy == 0 && store.orphaned) FreeStore(&store);
}

}  // namespace vorla
