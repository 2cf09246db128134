// The render side of a stage: the pools its objects' edges and paints come
// from, the rasterizer and the frame buffer. The player owns one beside its
// Stage and links it from the Display (display.render); the model never
// looks inside.
#pragma once

#include <cstdint>

#include "core/block_pool.h"
#include "render/frame_buffer.h"

namespace vorla {

struct Display;
struct Rasterizer;
struct Stage;

// The most edges and paints a display holds at once (1.2 million edges, a
// quarter of a million paints): far beyond any real stage, and a bound on
// what a hostile shape can make us allocate.
constexpr uint32_t kMaxEdgeChunks = 2000;
constexpr uint32_t kMaxPaintChunks = 4096;

struct StageRender {
    BlockPool edgePool = {};           // Edge records
    BlockPool paintPool = {};          // Paints
    // Counts edge pieces the full edge pool could not take: an object built
    // while it grew has a hole in its outline.
    uint32_t edgesDropped = 0;
    Rasterizer* rasterizer = nullptr;  // made at the first render
    FrameBuffer* frameBuffer = nullptr;
};

void StageRenderInit(StageRender& render);
// Frees the rasterizer and the pools; the frame buffer must be dropped and
// every render cache released first.
void StageRenderDestroy(StageRender& render);

// The display's rasterizer, made when first needed; null when out of memory.
Rasterizer* EnsureRasterizer(Display& display);

// Allocates `fb` for width x height pixels in `format` (memory the engine
// owns; palette formats get their colour table). False when out of memory
// or the size is unusable; `fb` is then empty.
bool CreateFrameBuffer(FrameBuffer& fb, int32_t width, int32_t height, PixelFormat format,
                       bool bottomUp);
void ReleaseFrameBuffer(FrameBuffer& fb);

// Gives the stage a frame buffer of its client area in `format` (replacing
// one of another size or format), then updates the view and dirties it all.
bool EnsureFrameBuffer(Stage& stage, PixelFormat format);
// Frees the stage's frame buffer.
void DropFrameBuffer(Stage& stage);

}  // namespace vorla
