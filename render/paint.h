// A paint is one fill or line style of a shape, made ready for a frame
// buffer: it knows how to write a span of its colour straight into the
// current row, how to lay its colours over a row of working pixels, and its
// colour at a single pixel.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "render/render_target.h"
#include "render/work_pixel.h"

namespace vorla {

struct BitmapPixels;
struct Character;
struct Paint;

enum PaintKind : uint8_t {
    PaintSolid = 0,
    PaintBitmap = 1,
    PaintGradient = 2,
    PaintClipMask = 3,
};

constexpr uint32_t kMaxGradientStops = 8;
constexpr uint32_t kPaintsPerChunk = 64;

// The end of a clip chain: a mask with no enclosing mask.
inline Paint* const kClipChainEnd = reinterpret_cast<Paint*>(uintptr_t{1});

// Writes pixels x0..x1-1 of the current row.
using DirectSpanProc = void (*)(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1);
// Writes or composes the paint's colours for x0..x1-1 into row[0..x1-x0-1].
using ComposeProc = void (*)(RenderTarget& target, Paint& paint, int32_t x0, int32_t x1,
                             WorkPixel* row);
// The paint's colour at pixel x of the current pixel row.
using PointProc = void (*)(RenderTarget& target, Paint& paint, int32_t x, WorkPixel& out);

struct Paint {
    // What a crossing reads, together at the paint's start so that one or
    // two cache lines serve it: the scan state of the rasterizer, the order
    // key and what decides whether the paint hides what lies below.
    Paint* activeNext;  // in the active paint list
    int32_t inside;     // flag, or winding count for NonZero
    // Drawing order: the object's layer in the high 16 bits, the style's
    // number in the low 16 bits.
    uint32_t orderKey;
    uint8_t kind;  // PaintKind
    uint8_t fillType;
    uint8_t transparent;
    uint8_t built;
    // Fast paths, set when the paint enters: whether it blocks what lies
    // below (an opaque, built, unclipped paint); where it is (in the list
    // of a stack kept deep, or buried in the rasterizer's heap, at
    // heapSlot); the entry's number in the row, which orders paints of
    // equal keys.
    uint8_t activeBlocks;
    uint8_t activeIn;  // kActiveOut, kActiveListed or kActiveBuried
    uint32_t enterOrder;
    uint32_t heapSlot;
    Paint* activePrev;  // in the list of a stack kept deep, linked both ways
    Paint* clipChain;   // null: not clipped; else the enclosing mask (ending in kClipChainEnd)

    Paint* next;  // in the object's paint list
    Matrix matrix;  // the gradient's or bitmap's style matrix
    uint8_t stopCount;
    uint8_t stopRatios[kMaxGradientStops];
    RGBA stopColors[kMaxGradientStops];  // straight alpha, colour transform applied
    Character* bitmap;
    ChannelColor color;  // premultiplied
    ColorTransform colorTransform;  // bitmap fills

    // Set by FinishPaint.
    DirectSpanProc directSpan;
    ComposeProc compose;
    PointProc point;
    uint32_t colorStamp;  // pixel row << 16 | x of cachedColor; kNoColorStamp when none
    WorkPixel cachedColor;
    uint8_t pattern[4][16];  // solid colours: 4 rows of the 4 x 4 dither tile
    uint8_t* ramp;           // gradients: 257 entries, from the ramp pool
    Matrix inverse;          // gradients and bitmaps: device pixels to style space

    // Bitmaps: the pixels being sampled and how (FinishBitmapPaint). Valid
    // while the paint is built and its kind is PaintBitmap.
    struct BitmapFill {
        BitmapPixels* source;  // its busy count is raised while the paint is built
        const uint8_t* bits;
        const uint32_t* palette;  // 0xAARRGGBB; null or paletteCount entries
        uint32_t paletteCount;
        int32_t width;
        int32_t height;
        int32_t stride;
        uint8_t format;  // BitmapFormat
        uint8_t smoothing;
        uint8_t tiled;
        uint8_t opaqueSource;   // the bitmap has no alpha: samplers force alpha 255
        uint8_t alphaAffected;  // colour tables work on un-premultiplied channels
        uint8_t* colorTables;   // red, green, blue, alpha, 256 each; null: none
        const ColorTable* frameColors;
        // Bitmap position of device pixel (0, 0), 16.16; the steps per pixel
        // are inverse.a, inverse.b (along a row) and inverse.c, inverse.d.
        int64_t originU;
        int64_t originV;
        // Samples n pixels from (u, v) stepping by (du, dv); every position
        // lies inside the bitmap (and inside its last column and row but one
        // when smoothing). Null: only the per-pixel path samples.
        void (*sampler)(const Paint& paint, int64_t u, int64_t v, int32_t n, WorkPixel* out);
        // Writes frame pixels x..x+n-1 of the current row from the same kind
        // of positions, without working pixels. Null: no direct copy.
        void (*copy)(RenderTarget& target, const Paint& paint, int32_t x, int32_t n, int64_t u,
                     int64_t v);
    } bitmapFill;
};

constexpr uint32_t kNoColorStamp = 0x80008000u;

// Paint::activeIn.
constexpr uint8_t kActiveOut = 0;
constexpr uint8_t kActiveListed = 1;
constexpr uint8_t kActiveBuried = 2;
constexpr uint8_t kActiveRecent = 3;  // buried, not yet in the heap

// Makes the paint drawable into `target`'s frame buffer: procedures and
// caches. `deviceMatrix` is the object's, in device units.
void FinishPaint(RenderTarget& target, Paint& paint, const Matrix& deviceMatrix);
// Returns what FinishPaint attached (ramp, tables) to their pools.
void ReleasePaint(RenderTarget* target, Paint& paint);

}  // namespace vorla
