// The numbered properties scripts read and write on the object that shows
// a timeline (position, scale, alpha, rotation, name, ...), and the action
// side of duplicating, removing and dragging clips.
#pragma once

#include <cstdint>

namespace vorla {

struct Stage;
struct Timeline;

enum PropertyIndex : int32_t {
    PropX = 0,
    PropY = 1,
    PropScaleX = 2,
    PropScaleY = 3,
    PropFrame = 4,
    PropFrameCount = 5,
    PropAlpha = 6,
    PropVisible = 7,
    PropWidth = 8,
    PropHeight = 9,
    PropRotation = 10,
    PropPath = 11,
    PropFramesLoaded = 12,
    PropName = 13,
    PropDropTarget = 14,
    PropUrl = 15,
    PropQuality = 16,
    PropFocusRect = 17,
    PropSoundBufferTime = 18,
};

// The property's text (owned); null for a missing timeline, "0" for an
// index outside the table.
char* GetProperty(Stage& stage, Timeline* timeline, int32_t index);
// Writes the property; a missing timeline, a read-only index or a value
// that is not a number (except for the name) does nothing.
void SetProperty(Stage& stage, Timeline* timeline, int32_t index, const char* value);

// OpDuplicateClip and OpRemoveClip with their paths already resolved
// (null: nothing happens).
void DuplicateClipAction(Timeline* source, const char* name, int32_t depth);
void RemoveClipAction(Timeline* clip);

// The clip of `timeline` follows the pointer from the next tick or mouse
// move: centred on it with `lockCenter`, kept inside the pixel rectangle
// (x1, y1, x2, y2 in the parent's space, any corner order) with `constrain`.
void StartDrag(Stage& stage, Timeline* timeline, bool lockCenter, bool constrain, int32_t x1,
               int32_t y1, int32_t x2, int32_t y2);
// The dragged clip stays where it is; its drop target is looked up once more.
void StopDrag(Stage& stage);

}  // namespace vorla
