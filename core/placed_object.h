// The tree of placed objects: everything on the stage is a PlacedObject, a
// child of the display's root (level roots), of a level root, or of a sprite
// or loaded movie. Children are kept sorted by ascending depth; at equal
// depths the newer object comes first.
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

struct Display;
struct Character;
struct Timeline;
struct Edge;
struct Paint;

struct PlacedObject {
    Display* display;
    PlacedObject* parent;
    PlacedObject* next;  // next sibling
    PlacedObject* firstChild;
    Character* character;  // null for the display root
    uint16_t depth;
    uint16_t ratio;
    char* name;  // owned, or null
    // A sprite's or loaded movie's own timeline; for every other object the
    // parent's, whose actions and variables the object belongs to.
    Timeline* timeline;
    Matrix matrix;  // relative to the parent
    ColorTransform colorTransform;
    Rect bounds;               // device space, own character only, as last computed
    uint8_t scriptControlled;  // a script moved it: the timeline no longer does
    uint8_t buttonState;
    uint8_t drawn;  // painted inside a redrawn area: bounds are on screen
    uint8_t dirty;
    uint8_t visible;
    uint16_t clipDepth;  // 0: not a clip layer
    // Dragging.
    uint8_t dragLockCenter;
    Rect dragConstraint;
    char* dropTarget;  // owned, or null
    // Render cache for the current transform, dropped on every change.
    Edge* edges;
    Paint* paints;
    // The edit-field state of an edit-text object.
    void* editField;
};

// What a place operation hands to AddObject and MoveObject.
struct PlaceInfo {
    Matrix matrix;
    ColorTransform colorTransform;
    uint32_t flags;  // kPlace* bits
    Character* character;
    uint16_t depth;
    uint16_t ratio;
    uint16_t clipDepth;
    uint8_t scriptControlled;
    const char* name;
};

enum : uint32_t {
    kPlaceMove = 0x01,
    kPlaceCharacter = 0x02,
    kPlaceMatrix = 0x04,
    kPlaceColorTransform = 0x08,
    kPlaceRatio = 0x10,
    kPlaceName = 0x20,
    kPlaceClipDepth = 0x40,
    kPlaceSharesBuffer = 0x80,  // set by the player only, never read from a file
};

// Depths from here on belong to clips made by scripts.
constexpr uint16_t kScriptDepthBase = 16384;

// A PlaceInfo with identity transforms and nothing present.
PlaceInfo EmptyPlaceInfo();

}  // namespace vorla
