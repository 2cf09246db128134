// Walking the display tree to draw it, and to find what lies under a point.
#pragma once

#include "core/geometry.h"
#include "core/placed_object.h"
#include "render/screen.h"

namespace vorla {

struct FrameBuffer;
struct Rasterizer;
struct Paint;

// One drawing walk over one area.
struct DrawPass {
    Rasterizer& rasterizer;
    Rect area;  // device units
    // Edit fields drawn with device fonts go straight into this frame
    // buffer, inside `clipPixels`, in drawing order (the rasterizer is
    // flushed first); without one they are skipped.
    FrameBuffer* frameBuffer = nullptr;
    Rect clipPixels = {0, 0, 0, 0};
    bool deviceScale = false;
    bool antiAlias = true;
    // The caret: shown in the focused field while its blink phase is on.
    const PlacedObject* focusedField = nullptr;
    bool caretPhase = false;
    // Out: the focused field drew its caret, its top at `caretTop` (window
    // pixels), `caretHeight` pixels high.
    bool caretDrawn = false;
    Point caretTop = {0, 0};
    int32_t caretHeight = 0;
};

// Hands `object` and its subtree to the rasterizer: objects whose bounds meet
// the pass's area get their edges built and added, children after their
// parent, clip layers masking the siblings they cover.
void DrawObject(DrawPass& pass, PlacedObject& object, const Matrix& parentMatrix,
                const ColorTransform& parentColor, Paint* clipChain);

// Draws the siblings a clip layer covers, clipped by it, then the layer's
// own mask; returns the first sibling past the covered range.
PlacedObject* DrawClipLayer(DrawPass& pass, PlacedObject& clip, const Matrix& parentMatrix,
                            const ColorTransform& parentColor, Paint* enclosingClip);

// Whether `point` (device units) hits the object, whose accumulated matrix
// is `matrix`: a selectable edit field by its rectangle, anything else by
// its fills.
bool HitTestObject(PlacedObject& object, const Matrix& matrix, Point point);
// The topmost visible object under `point` (device units), or null.
PlacedObject* FindObjectAt(Display& display, Point point);

// The walk FindObjectAt makes (drawing order, invisible subtrees skipped,
// clip layers hiding what they cover where they miss the point), with the
// test of each visible object given: the last object `candidate` accepts
// (the topmost) is returned. `matrix` is the object's accumulated matrix.
using HitCandidate = bool (*)(PlacedObject& object, const Matrix& matrix, Point point,
                              void* context);
PlacedObject* FindTopmostAt(Display& display, Point point, HitCandidate candidate, void* context);

}  // namespace vorla
