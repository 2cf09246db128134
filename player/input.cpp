// Mouse and keys on the stage.
//
// Each mouse event finds the topmost button (by its hit-area records) or
// selectable edit field under the pointer and drives the button tracking
// with it; a change runs the queued actions and redraws at once. A clip a
// script drags follows the pointer first; a press outside any button on a
// zoomed view pans it by hand. Every frame tick tracks the buttons again
// under a pointer that did not move, so that buttons moving under it react.
//
// Hit tests see the bounds of the current frame: a bounds pass that is due
// runs before one (its rectangles simply join the dirty list).
#include "player/input.h"

#include "core/buttons.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/draw.h"
#include "player/edit_fields.h"
#include "player/focus.h"
#include "player/host_api.h"
#include "player/player.h"
#include "render/shape.h"
#include "script/variables.h"
#include "text/edit_input.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

// Host cursor numbers (HostServices::setCursor).
constexpr int32_t kCursorArrow = 0;
constexpr int32_t kCursorHand = 1;
constexpr int32_t kCursorText = 2;
constexpr int32_t kCursorPan = 3;

// A window point in device units. Points too far off for that are held at
// the edge of the range rather than wrapped round onto the stage.
int32_t Quadruple(int32_t v) {
    const int64_t q = int64_t{v} * 4;
    return static_cast<int32_t>(q > INT32_MAX ? INT32_MAX : q < INT32_MIN ? INT32_MIN : q);
}

Point ToDevice(const Display& d, Point p) {
    return d.deviceScale ? Point{Quadruple(p.x), Quadruple(p.y)} : p;
}

// The view matrix in window pixels, without the device scale.
Matrix PixelViewMatrix(const Display& d) {
    Matrix m = d.viewMatrix;
    if (d.deviceScale) m = MatrixConcat(m, MatrixScale(kFixedOne / 4, kFixedOne / 4));
    return m;
}

void PrepareHitTest(Display& d) {
    if (d.needsBoundsPass) RefreshBounds(d);
}

// ---- Edit fields -------------------------------------------------------------

bool TakesMouse(const PlacedObject& o) {
    return FieldSelectable(o);
}

// The mouse in the focused field: a press (held), a move with the button
// held, or the release; the field is drawn again.
void FieldMouseEvent(Player& player, PlacedObject& field, Point point, bool held) {
    if (EditTextState* s = EditStateOf(field))
        FieldMouse(*s, point, held, player.mouseModifiers, ClockNowMs(*player.clock));
    InvalidateObject(field);
    RequestRefresh(player.displayState, Refresh::kDrawNow);
}

// ---- Hit testing -------------------------------------------------------------

struct HitAreaTest {
    PlacedObject* button;
    const Matrix* matrix;  // the button's accumulated matrix
    Point point;
    bool hit;
};

// A hit-area record is tested as an object of its own at the record's
// matrix, made on the stack for the test and gone with it (its render cache
// goes back to the pools).
bool TestHitRecord(void* context, uint8_t flags, uint16_t id, uint16_t depth, const Matrix& matrix,
                   const ColorTransform&) {
    HitAreaTest& t = *static_cast<HitAreaTest*>(context);
    if (!(flags & kButtonHitArea)) return true;
    Character* c = FindCharacter(*t.button->character->owner, id);
    if (!c) return true;
    PlacedObject probe{};
    probe.display = t.button->display;
    probe.parent = t.button;
    probe.character = c;
    probe.depth = static_cast<uint16_t>(t.button->depth + depth);
    probe.timeline = t.button->timeline;
    probe.matrix = matrix;
    probe.colorTransform = kIdentityColorTransform;
    probe.visible = 1;
    probe.dragConstraint = kEmptyRect;
    const Matrix m = MatrixConcat(matrix, *t.matrix);
    probe.bounds = RectTransform(m, c->bounds);
    t.hit = HitTestObject(probe, m, t.point);
    ReleaseRenderCache(probe);
    return !t.hit;
}

bool ButtonOrFieldHit(PlacedObject& o, const Matrix& matrix, Point point, void*) {
    if (!o.character) return false;
    if (o.character->kind == KindButton) {
        HitAreaTest t{&o, &matrix, point, false};
        ForEachButtonRecord(*o.character, TestHitRecord, &t);
        return t.hit;
    }
    return TakesMouse(o) && HitTestObject(o, matrix, point);
}

// ---- Cursor and capture ------------------------------------------------------

void Capture(Player& player, bool on) {
    player.mouseCaptured = on;
}

// ---- Hand scrolling ----------------------------------------------------------

int32_t ClampInt(int64_t v, int64_t lo, int64_t hi) {
    return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v);
}

// Coordinates wrap at 32 bits, as every other coordinate does.
int32_t Add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t Sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Pans the zoomed view by the pointer's movement, never beyond the frame.
void HandScroll(Player& player, Point point) {
    Display& d = player.displayState;
    const Matrix v = PixelViewMatrix(d);
    const Rect frame = RectTransform(v, player.frameRect);
    Rect c = {0, d.clientWidth < 0 ? 0 : d.clientWidth, 0, d.clientHeight < 0 ? 0 : d.clientHeight};
    const int64_t dxMin = int64_t{frame.xmin} - c.xmin < 0 ? int64_t{frame.xmin} - c.xmin : 0;
    const int64_t dxMax = int64_t{frame.xmax} - c.xmax > 0 ? int64_t{frame.xmax} - c.xmax : 0;
    const int64_t dyMin = int64_t{frame.ymin} - c.ymin < 0 ? int64_t{frame.ymin} - c.ymin : 0;
    const int64_t dyMax = int64_t{frame.ymax} - c.ymax > 0 ? int64_t{frame.ymax} - c.ymax : 0;
    const int32_t dx = ClampInt(int64_t{player.panPoint.x} - point.x, dxMin, dxMax);
    const int32_t dy = ClampInt(int64_t{player.panPoint.y} - point.y, dyMin, dyMax);
    RectOffset(dx, dy, c);
    player.zoomRect = RectTransform(MatrixInvert(v), c);
    UpdateView(player, Refresh::kDrawNow);
    player.panPoint = point;
}

}  // namespace

void UpdateCursor(Player& player) {
    const int32_t cursor = StageCursor(player);
    player.displayState.handCursor = cursor == kCursorHand;
    if (player.host->setCursor) player.host->setCursor(player.host->context, cursor);
}

PlacedObject* FindButtonOrField(Player& player, Point point) {
    Display& d = player.displayState;
    const Point p = ToDevice(d, point);
    if (!RectContains(d.screenBounds, p)) return nullptr;
    PrepareHitTest(d);
    return FindTopmostAt(d, p, ButtonOrFieldHit, nullptr);
}

void MouseTrack(Player& player, Point point, bool down, bool drawNow) {
    if (!player.started) return;
    Display& d = player.displayState;
    const int32_t cursorBefore = StageCursor(player);
    PlacedObject* o = FindButtonOrField(player, point);
    if (o && TakesMouse(*o)) {
        if (down && !player.fieldSelecting) {
            Capture(player, true);
            if (player.focusedField != o) DropFieldFocus(player);
            player.focusedField = o;
            player.fieldSelecting = true;
            FieldMouseEvent(player, *o, point, true);
        } else if (!down) {
            Capture(player, false);
        }
        d.textCursor = true;
        o = nullptr;
    } else {
        d.textCursor = false;
        if (down && player.focusedField && !player.fieldSelecting) DropFieldFocus(player);
    }

    const bool changed = TrackButtons(d, o, down);
    if (changed) {
        if (!RectIsEmpty(d.focusRect)) {
            AddDirtyRect(d, d.focusRect);
            d.focusRect = kEmptyRect;
        }
        RunActions(player);
        if (drawNow) RequestRefresh(d, Refresh::kDrawNow);
        Capture(player, d.trackedButton && down);
    }
    // Every mouse event tells the host; a tick only when the cursor changed,
    // or when the button it showed the hand for is gone.
    const int32_t cursor = StageCursor(player);
    if (drawNow || changed || cursor != cursorBefore || d.handCursor != (cursor == kCursorHand))
        UpdateCursor(player);

    if (RectContains(d.screenBounds, ToDevice(d, point))) {
        player.lastMouseState = down ? 1 : 0;
        player.lastMousePoint = point;
    } else {
        player.lastMouseState = -1;
    }
}

void MouseMove(Player& player, Point point, bool buttonDown) {
    if (!player.started) return;
    if (player.draggedObject) DragUpdate(player, point);
    if (player.fieldSelecting && player.focusedField)
        FieldMouseEvent(player, *player.focusedField, point, true);
    else if (player.handScrolling)
        HandScroll(player, point);
    else
        MouseTrack(player, point, buttonDown, true);
}

void MouseDown(Player& player, Point point) {
    if (!player.started) return;
    MouseTrack(player, point, true, true);
    if (player.displayState.trackedButton || player.fieldSelecting) return;
    if (!RectIsEmpty(player.zoomRect)) {
        player.handScrolling = true;
        player.panPoint = point;
        Capture(player, true);
    } else {
        Capture(player, false);
    }
}

void MouseUp(Player& player, Point point) {
    if (!player.started) return;
    if (player.fieldSelecting && player.focusedField) {
        player.fieldSelecting = false;
        FieldMouseEvent(player, *player.focusedField, point, false);
    } else if (player.handScrolling) {
        player.handScrolling = false;
    } else {
        MouseTrack(player, point, false, true);
    }
    Capture(player, false);
}

void MouseLeave(Player& player, bool left) {
    if (!player.started) return;
    Display& d = player.displayState;
    player.handScrolling = false;
    if (left) {
        player.lastMouseState = -1;
        if (TrackButtons(d, nullptr, false)) {
            RunActions(player);
            RequestRefresh(d, Refresh::kDrawNow);
        }
    } else {
        player.lastMouseState = 0;
        Capture(player, false);
    }
    // No release will come: a selection the mouse was making ends here.
    if (player.fieldSelecting) {
        player.fieldSelecting = false;
        if (EditTextState* s = FocusedFieldState(player)) s->pressed = s->dragging = false;
    }
    UpdateCursor(player);
}

bool KeyEvent(Player& player, int32_t code, uint32_t modifiers) {
    if (!player.started) return false;
    Display& d = player.displayState;
    // A button's key condition first, then the keyboard focus, then the
    // focused field; what none of them takes is the host's.
    if (QueueButtonKey(d, code)) {
        RunActions(player);
        RequestRefresh(d, Refresh::kDrawNow);
        return true;
    }
    if (KeyFocus(player, code, modifiers)) return true;
    PlacedObject* field = player.focusedField;
    EditTextState* s = field ? EditStateOf(*field) : nullptr;
    if (!s) return false;
    FieldKey(*s, code, modifiers);
    AfterFieldKey(player, *field);
    RequestRefresh(d, Refresh::kDrawNow);
    return true;
}

void DragUpdate(Player& player, Point point) {
    PlacedObject* o = player.draggedObject;
    player.dragPending = false;
    if (!o) return;
    Display& d = player.displayState;
    // Parent space to window pixels.
    Matrix m = kIdentityMatrix;
    for (const PlacedObject* p = o->parent; p && p != &d.root; p = p->parent)
        m = MatrixConcat(m, p->matrix);
    m = MatrixConcat(m, PixelViewMatrix(d));
    const Matrix inverse = MatrixInvert(m);

    Point origin = {o->matrix.tx, o->matrix.ty};
    if (o->dragLockCenter) {
        origin = MatrixTransformPoint(inverse, point);
    } else {
        const Point moved = MatrixDeltaTransform(
            inverse,
            Point{Sub(point.x, player.lastDragPoint.x), Sub(point.y, player.lastDragPoint.y)});
        origin = {Add(origin.x, moved.x), Add(origin.y, moved.y)};
    }
    Point lastPoint = point;
    const Rect& limit = o->dragConstraint;
    if (!RectIsEmpty(limit)) {
        const Point wanted = origin;
        origin.x = ClampInt(origin.x, limit.xmin, limit.xmax);
        origin.y = ClampInt(origin.y, limit.ymin, limit.ymax);
        // The pointer keeps its offset from the origin: it is taken to be
        // where the clamped origin puts it.
        const Point cut =
            MatrixDeltaTransform(m, Point{Sub(wanted.x, origin.x), Sub(wanted.y, origin.y)});
        lastPoint = {Sub(point.x, cut.x), Sub(point.y, cut.y)};
    }
    o->matrix.tx = origin.x;
    o->matrix.ty = origin.y;
    InvalidateObject(*o);
    player.lastDragPoint = lastPoint;
    UpdateDropTarget(player);
}

void UpdateDropTarget(Stage& stage) {
    PlacedObject* o = stage.draggedObject;
    if (!o) return;
    Display& d = stage.displayState;
    const uint8_t visible = o->visible;
    o->visible = 0;
    PrepareHitTest(d);
    PlacedObject* found = FindObjectAt(d, ToDevice(d, stage.lastMousePoint));
    o->visible = visible;
    MemFree(o->dropTarget);
    o->dropTarget = nullptr;
    if (found && found->timeline && found->timeline->rootObject)
        o->dropTarget = AbsolutePath(*found->timeline->rootObject);
}

void TickInput(Player& player) {
    if (!player.started) return;
    if (player.draggedObject && player.dragPending) DragUpdate(player, player.lastMousePoint);
    const Display& d = player.displayState;
    if (!d.textCursor && !player.handScrolling && player.lastMouseState >= 0)
        MouseTrack(player, player.lastMousePoint, player.lastMouseState == 1, false);
}

int32_t StageCursor(const Player& player) {
    const Display& d = player.displayState;
    if (d.textCursor) return kCursorText;
    if (d.trackedButton) return kCursorHand;
    if (!RectIsEmpty(player.zoomRect)) return kCursorPan;
    return kCursorArrow;
}

}  // namespace vorla
