// Walking the display tree to draw it, and to find what lies under a point.
#pragma once

#include "core/geometry.h"
#include "core/placed_object.h"
#include "render/screen.h"

namespace vorla {

struct Rasterizer;
struct Paint;

// Hands `object` and its subtree to the rasterizer: objects whose bounds meet
// `area` (device units) get their edges built and added, children after
// their parent, clip layers masking the siblings they cover.
void DrawObject(Rasterizer& rasterizer, PlacedObject& object, const Matrix& parentMatrix,
                const ColorTransform& parentColor, Paint* clipChain, const Rect& area);

// Draws the siblings a clip layer covers, clipped by it, then the layer's
// own mask; returns the first sibling past the covered range.
PlacedObject* DrawClipLayer(Rasterizer& rasterizer, PlacedObject& clip, const Matrix& parentMatrix,
                            const ColorTransform& parentColor, Paint* enclosingClip,
                            const Rect& area);

// Whether `point` (device units) hits the object, whose accumulated matrix
// is `matrix`.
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
