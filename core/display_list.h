// Place, move and remove: the operations that build the tree of placed
// objects from a timeline's tags, the rebuild merge used when a timeline goes
// back in time, invalidation and the bounds pass.
#pragma once

#include <cstdint>

#include "core/placed_object.h"
#include "core/tag_reader.h"

namespace vorla {

struct Timeline;

// Tag handlers; the parent is the timeline's root object. The reader is at
// the first body byte.
void HandlePlace(Timeline& timeline, TagReader& reader);
void HandlePlace2(Timeline& timeline, TagReader& reader);
void HandleRemove(Timeline& timeline, TagReader& reader, bool withCharacterId);

// Adds an object below parent (before the first child at the same or a
// greater depth); null when the object pool is exhausted.
PlacedObject* AddObject(PlacedObject& parent, const PlaceInfo& info);
// Changes the object at exactly info.depth; null when there is none or a
// script controls it.
PlacedObject* MoveObject(PlacedObject& parent, const PlaceInfo& info);
// Removes the first child at exactly `depth`, with its whole subtree.
void RemoveObject(PlacedObject& parent, uint16_t depth);
// Removes `child`, which must be a child of parent.
void RemoveExactChild(PlacedObject& parent, PlacedObject& child);
// Removes every child of parent.
void RemoveChildren(PlacedObject& parent);

// The first child at exactly `depth`, or null.
PlacedObject* FindChildAtDepth(const PlacedObject& parent, uint16_t depth);

void BeginRebuild(PlacedObject& parent);
void EndRebuild(Display& display);

void InvalidateObject(PlacedObject& object);
// The bounds pass: recomputes the bounds of every changed object and turns
// their old and new bounds into dirty rectangles.
void RefreshBounds(Display& display);
// The device bounds of the object's character under its matrix and then
// `matrix`, united with those of all its children.
Rect ObjectBounds(const PlacedObject& object, const Matrix& matrix);

// A morph shape's value between start s and end e at ratio t (0..65535 of
// 65536), rounded to nearest.
int32_t InterpolateByRatio(int32_t s, int32_t e, uint16_t t);

}  // namespace vorla
