// Bitmap characters: images that fills sample, decoded from their tag the
// first time a fill refers to them (JPEG through libjpeg, lossless images
// through zlib) into a pixel store.
#pragma once

#include <cstdint>

namespace vorla {

struct BitmapMemory;
struct Character;
struct Movie;

enum BitmapFormat : uint8_t {
    Bitmap1 = 0,   // 1-bit palette index
    Bitmap2 = 1,   // 2-bit palette index
    Bitmap4 = 2,   // 4-bit palette index
    Bitmap8 = 3,   // 8-bit palette index
    Bitmap16 = 4,  // 0RRRRRGGGGGBBBBB, native byte order
    Bitmap32 = 5,  // 0xAARRGGBB, native byte order
};

struct BitmapPixels {
    uint8_t* pixels;    // height x stride bytes, rows top to bottom; owned
    uint32_t* palette;  // 0xAARRGGBB entries of the palette formats; owned
    uint32_t paletteCount;
    uint8_t format;  // BitmapFormat
    int32_t width;
    int32_t height;
    int32_t stride;  // bytes per row, a multiple of 4
    int32_t busy;    // raised while decoding and while paints use the pixels
    bool hasAlpha;
    // The character went away while paints still used the store; the last
    // paint to let go frees it.
    bool orphaned;
    // The pixels were given back to keep the player's bitmaps within their
    // limit (or did not fit in it): they are decoded again on next use. A
    // failed decode, in contrast, is not tried again.
    bool released;
    // Accounting in the player's BitmapMemory; null for a movie outside a
    // player, whose bitmaps are not counted.
    BitmapMemory* memory;
    BitmapPixels* newer;  // in the memory's list of releasable stores
    BitmapPixels* older;
    uint32_t bytes;    // pixel bytes counted in memory->used
    uint32_t drawnIn;  // the render that last drew it
};

// The largest image we make a pixel store for, as width x height x 4 bytes
// (16 M pixels, e.g. 4096 x 4096). Real movies stay far below it; an image
// whose header claims more has no pixels, as if the allocation had failed,
// so a hostile header cannot make us reserve gigabytes.
constexpr uint64_t kMaxBitmapBytes = uint64_t{64} << 20;

// How much decoded pixel data a player keeps by default (BitmapMemory::limit
// 0), counted as allocated, whether or not the pages were ever written. Past
// it the least recently drawn bitmaps give their pixels back; what the render
// under way draws is never given back during it. An image that still does
// not fit is not decoded: its fill draws as one without pixels until the
// shape is built again, when it is tried again.
constexpr uint64_t kBitmapMemoryBudget = uint64_t{256} << 20;

// Bytes per row of a bitmap of `width` pixels in `format`.
int32_t BitmapStride(uint8_t format, int32_t width);

// The character's pixels, decoding them on first use; null when the image
// cannot be decoded (no JPEG tables, corrupt data, out of memory, too big).
// Decoding is tried once: afterwards the character keeps a store, whose
// pixels are null when decoding failed, and later calls return at once.
// Pixels the data leaves unwritten (a stream cut short) are zero. Pixels
// given back for memory are decoded again.
BitmapPixels* DecodeBitmap(Character& bitmap);
// DecodeBitmap for a fill drawn in render `render` (a count the caller moves
// on with every render): the bitmap is then the most recently drawn one, and
// its pixels stay until a later render.
BitmapPixels* UseBitmap(Character& bitmap, uint32_t render);
// The player's limit on decoded pixel bytes.
uint64_t BitmapMemoryLimit(const BitmapMemory& memory);
// Frees the pixels and palette of a bitmap character.
void ReleaseBitmapPixels(Character& bitmap);
// Lowers the busy count a paint raised; frees an orphaned store at zero.
void ReleaseBitmapUse(BitmapPixels& store);
// Frees the movie's shared JPEG tables decoder, if one was made.
void ReleaseJpegTables(Movie& movie);

// Puts the two procedures above into the model's table (core/model_procs.h).
// Decoding does it before it makes the first store, so that a movie read
// without a player (the toolkit's readers, a fuzz target) frees its pixels
// and decoder too; the player installs them as well.
void InstallBitmapProcs();

}  // namespace vorla
