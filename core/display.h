// The stage of a player: the view transform from twips to the window, the
// root of the placed-object tree, the background, the dirty rectangles that
// must be repainted, and the timelines and action queue every level shares.
#pragma once

#include <cstdint>

#include "core/action_queue.h"
#include "core/block_pool.h"
#include "core/geometry.h"
#include "core/placed_object.h"

namespace vorla {

struct Stage;
struct StageRender;
struct Timeline;

// How a changed view or dirty area reaches the window; the most urgent
// request wins until the host has shown it.
enum class Refresh : int32_t {
    kNone = 0,
    kDrawNow = 1,     // draw the dirty area to the window at once
    kInvalidate = 2,  // only invalidate it; the window repaints later
};

constexpr uint32_t kMaxDirtyRects = 4;
constexpr uint32_t kObjectsPerChunk = 32;

struct Display {
    Stage* stage = nullptr;
    // The render side (render/screen.h), owned by the player; null until
    // one is attached, and then every render cache comes from its pools.
    StageRender* render = nullptr;
    Matrix viewMatrix = {kFixedOne, 0, 0, kFixedOne, 0, 0};
    ColorTransform viewColorTransform = {0, 256, 0, 256, 0, 256, 0, 256, 0};
    PlacedObject root = {};
    RGBA backgroundColor = 0xFFFFFFFF;
    int32_t backgroundPriority = 0;
    // The window's client area in pixels, as the host last reported it.
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    // Device units are quarter pixels (high quality).
    bool deviceScale = false;
    bool smoothing = false;
    uint8_t mappingMethod = 1;  // 8-bit colour mapping: 1 ordered dither, 2 error diffusion
    bool deviceText = false;    // an edit field drawn with system fonts exists
    bool needsBoundsPass = false;
    Rect screenBounds = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    Rect paintedArea = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};  // window pixels
    Rect dirtyUnion = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    uint32_t dirtyCount = 0;
    int32_t dirtyArea[kMaxDirtyRects] = {};
    Rect dirtyRects[kMaxDirtyRects] = {};
    // The most urgent repaint asked for since the host last looked.
    Refresh refreshRequest = Refresh::kNone;
    // Rebuild of a timeline going back in time.
    PlacedObject* rebuildList = nullptr;
    PlacedObject* rebuiltParent = nullptr;
    Timeline* timelines = nullptr;  // registered, most recent first
    // The timeline a frame pass will advance next; unregistering it moves
    // this on, so a timeline removed during the pass is never visited.
    Timeline* nextToAdvance = nullptr;
    // Button tracking: the button under the pointer's care, its tracking
    // state, and who it is (so that a rebuild's new copy of it resumes).
    PlacedObject* trackedButton = nullptr;
    uint8_t trackedState = 0;
    PlacedObject* trackedParent = nullptr;
    Character* trackedCharacter = nullptr;
    uint16_t trackedDepth = 0;
    uint16_t trackedRatio = 0;
    // The yellow frame round the keyboard-focused button (empty: none).
    Rect focusRect = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    bool showFocusRect = true;
    bool handCursor = false;
    bool textCursor = false;  // the pointer is over an edit field
    uint32_t instanceCounter = 0;
    BlockPool objectPool = {};  // PlacedObjects
    ActionQueue actionQueue;
};

// Sets up the root object, the pools and the action queue. False when the
// queue cannot be allocated.
bool DisplayInit(Display& display, Stage* stage);
// Removes every object and releases the pools.
void DisplayDestroy(Display& display);

// Timelines advance in registration order, most recent first.
void RegisterTimeline(Display& display, Timeline& timeline);
// Unlinks the timeline and cancels its pending actions.
void UnregisterTimeline(Display& display, Timeline& timeline);

// View (stage_view.cpp).
void UpdateView(Stage& stage, Refresh refresh);
// Asks the host to show the dirty area. A request to draw at once is never
// weakened to an invalidation.
void RequestRefresh(Display& display, Refresh refresh);
void SetBackground(Display& display, RGBA color, int32_t priority);
// Back to white, when nothing above the first background tag set it.
void ResetBackground(Display& display);
void AddDirtyRect(Display& display, Rect r);
// Makes the whole screen dirty: the next redraw repaints everything.
void DirtyWholeScreen(Display& display);
// The first steps of a redraw: the bounds pass, then merging and splitting
// the dirty rectangles until no two overlap.
void PrepareDirtyRects(Display& display);
// Empties the dirty list and dirtyUnion once the rectangles are painted.
void ClearDirtyRects(Display& display);
void SetWindowSize(Stage& stage, int32_t width, int32_t height);
void ZoomBy(Stage& stage, Fixed factor, const Point* point);
void ZoomTo(Stage& stage, int32_t w, int32_t h, int32_t cx, int32_t cy);
void ShowAll(Stage& stage);
void ShowActualSize(Stage& stage);

}  // namespace vorla
