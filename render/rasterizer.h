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

// What the drawing walk and the hosts touch. A rasterizer is made by
// RasterizerNew only: its working state (rasterizer_internal.h) lives in the
// same block.
struct Rasterizer {
    RenderTarget target;
    // Called every 32 device rows so that long renders do not starve sound.
    void (*soundHook)(void* context) = nullptr;
    void* soundContext = nullptr;
    // Set when an allocation of a render fails (buckets, active edges, runs):
    // part of the area was not drawn. The caller clears it before a render.
    bool outOfMemory = false;

    Rasterizer(const Rasterizer&) = delete;
    Rasterizer& operator=(const Rasterizer&) = delete;

  protected:
    Rasterizer() = default;
    ~Rasterizer() = default;
};

// Null when out of memory.
Rasterizer* RasterizerNew();
void RasterizerDelete(Rasterizer* rasterizer);

// Starts a render of `update` (window pixels) into `frameBuffer` (null: a
// render that writes nothing).
void BeginRender(Rasterizer& rasterizer, FrameBuffer* frameBuffer, const Rect& update,
                 bool antiAlias);
// Hands over one object's edges; its paints get the next layer and `clipChain`.
void AddObjectEdges(Rasterizer& rasterizer, Edge* edges, Paint* paints, Paint* clipChain);
// An opaque solid paint under everything over the whole update rectangle,
// without edges: it takes the next layer like AddObjectEdges (so it is added
// first), is inside from the start of every row, and every row ends with an
// emit up to the clip's right edge. It draws the same pixels as the paint's
// rectangle of edges around the update rectangle. One per render (a second
// replaces the first); the paint must outlive the render.
void AddBaseFill(Rasterizer& rasterizer, Paint* paint);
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
