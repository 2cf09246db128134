// Shared pieces of the bitmap decoders.
#pragma once

#include <cstdint>

#include "bitmap/bitmap.h"

namespace vorla {

struct Movie;

// Sets format, size and stride and allocates a zero-filled pixel block,
// counted in the store's memory after releasing the least recently drawn
// stores as needed. False (store untouched but for `released`, set when the
// image waits for room in the limit) when the image is empty, too big, does
// not fit the limit or memory is out.
bool AllocateStore(BitmapPixels& store, uint8_t format, uint32_t width, uint32_t height);

// Tag bodies, from the first byte after the tag header up to the tag end.
void DecodeJpegBitmap(Movie& movie, int32_t tagCode, const uint8_t* body, uint32_t length,
                      BitmapPixels& store);
void DecodeLosslessBitmap(bool withAlpha, const uint8_t* body, uint32_t length,
                          BitmapPixels& store);

// zlib's allocator hooks, over MemAlloc/MemFree.
void* ZAlloc(void* opaque, unsigned items, unsigned size);
void ZFree(void* opaque, void* block);

}  // namespace vorla
