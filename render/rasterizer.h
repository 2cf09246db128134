// The scanline rasterizer: turns the edge lists of the objects that touch
// one update rectangle into pixels of the frame buffer, with or without
// 4 x 4 anti-aliasing, and answers point tests for hit testing.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/render_target.h"

namespace vorla {

struct PlacedObject;
struct ActiveEdge;
struct SpanRun;

// Active edges and span runs live only during Rasterize; their pools keep
// the chunks for the next render. A row rarely holds more than a few dozen
// active edges, and a pixel row under anti-aliasing about one run per
// crossing, so one chunk of each usually serves a whole render.
constexpr uint32_t kActiveEdgesPerChunk = 128;
constexpr uint32_t kSpanRunsPerChunk = 64;

struct Rasterizer {
    RenderTarget target;
    // Called every 32 device rows so that long renders do not starve sound.
    void (*soundHook)(void* context) = nullptr;
    void* soundContext = nullptr;
    // The rest is the rasterizer's own working state.

    // The update rectangle BeginRender was given (window pixels), kept for
    // FlushPending.
    Rect update = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    // Clip rectangle, half-open, in device units and in pixels.
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    int32_t pixelLeft = 0, pixelTop = 0, pixelRight = 0, pixelBottom = 0;
    // One list head per device row of the clip rectangle, plus one.
    Edge** buckets = nullptr;
    uint32_t bucketCapacity = 0;
    uint32_t bucketCount = 0;  // 0: nothing can be drawn in this render
    // Edges bucketed in this render; activation never takes more, so an edge
    // list handed over twice cannot loop the bucket walk.
    uint32_t bucketedEdges = 0;
    uint32_t activatedEdges = 0;
    uint32_t layer = 0;  // high half of the next object's order keys
    bool edgesPending = false;
    // Set when an allocation of a render fails (buckets, active edges, runs):
    // part of the area was not drawn. The caller clears it before a render.
    bool outOfMemory = false;
    // Active edges, sorted by integer x.
    ActiveEdge* activeEdges = nullptr;
    // Paints inside at the current point of the row, highest order key first.
    Paint* activePaints = nullptr;
    int32_t emittedX = 0;  // spans of this row are drawn up to here
    // Anti-aliasing: the runs of the current pixel row and the cursor of the
    // current quarter row.
    SpanRun* runs = nullptr;
    SpanRun* runCursor = nullptr;
    BlockPool activeEdgePool = {};
    BlockPool runPool = {};
};

bool RasterizerInit(Rasterizer& rasterizer);
void RasterizerDestroy(Rasterizer& rasterizer);

// Starts a render of `update` (window pixels) into `frameBuffer` (null: a
// render that writes nothing).
void BeginRender(Rasterizer& rasterizer, FrameBuffer* frameBuffer, const Rect& update,
                 bool antiAlias);
// Hands over one object's edges; its paints get the next layer and `clipChain`.
void AddObjectEdges(Rasterizer& rasterizer, Edge* edges, Paint* paints, Paint* clipChain);
// Scans every row of the update rectangle into the frame buffer.
void Rasterize(Rasterizer& rasterizer);
// Renders what is pending and begins again over what is now in the frame
// buffer (used before the window system draws into it).
void FlushPending(Rasterizer& rasterizer);

// Whether `point` (device units) lies inside the object's fills, with its
// edges built for `deviceMatrix` when they are missing.
bool PointInObject(Rasterizer& rasterizer, PlacedObject& object, const Matrix& deviceMatrix,
                   Point point);

}  // namespace vorla
