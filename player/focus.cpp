// Keyboard focus and the write-back of typed text.
//
// The focusable objects are collected fresh for every step, walking the
// display from its root (each object before its children): every button
// and every edit field that is not read-only, each with its focus bounds.
// Tab order sorts them by xmin / 3 + ymin * 2 of those bounds, stably, and
// takes the first whose key is strictly greater than the focused one's, so
// of two equal keys the second is reached only from a smaller key. An arrow
// looks at the objects lying that way and prefers one that overlaps the
// focused object across the direction, then (going down) one that does not
// lie wholly below, then the smaller gap.
//
// Focusing a button drives the ordinary button tracking, as if the pointer
// were over it: it shows its hover look, Enter presses and releases it and
// its actions run. Actions may remove anything, the focused object
// included; the model then forgets it (core/display_list.cpp), so every
// step reads the focus again after running them.
#include "player/focus.h"

#include <algorithm>
#include <cstring>

#include "core/buttons.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/tag_codes.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "player/edit_fields.h"
#include "player/input.h"
#include "player/player.h"
#include "script/interpreter.h"
#include "script/variables.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

struct Focusable {
    PlacedObject* object;
    Rect bounds;
    int64_t key;
};

// The focusable objects of the stage in walk order; null with a count of
// 0 when there are none or no memory for them.
struct FocusList {
    Focusable* items = nullptr;
    uint32_t count = 0;
    ~FocusList() { MemFree(items); }
};

bool IsButton(const PlacedObject& o) {
    return o.character && o.character->kind == KindButton;
}

uint32_t CountFocusable(const PlacedObject& o) {
    uint32_t n = IsFocusable(o) ? 1 : 0;
    for (const PlacedObject* c = o.firstChild; c; c = c->next)
        n += CountFocusable(*c);
    return n;
}

void CollectFocusable(const Player& player, PlacedObject& o, FocusList& list, uint32_t capacity) {
    if (list.count < capacity && IsFocusable(o)) {
        const Rect b = FocusBounds(player, o);
        list.items[list.count++] = Focusable{&o, b, TabKey(b)};
    }
    for (PlacedObject* c = o.firstChild; c; c = c->next)
        CollectFocusable(player, *c, list, capacity);
}

// False when out of memory.
bool Collect(Player& player, FocusList& list) {
    PlacedObject& root = player.displayState.root;
    const uint32_t n = CountFocusable(root);
    if (n == 0) return true;
    list.items = static_cast<Focusable*>(MemAlloc(sizeof(Focusable) * n));
    if (!list.items) return false;
    CollectFocusable(player, root, list, n);
    return true;
}

void SortByTabKey(FocusList& list) {
    std::stable_sort(list.items, list.items + list.count,
                     [](const Focusable& a, const Focusable& b) { return a.key < b.key; });
}

bool RectsEqual(const Rect& a, const Rect& b) {
    return a.xmin == b.xmin && a.xmax == b.xmax && a.ymin == b.ymin && a.ymax == b.ymax;
}

struct HitAreaBounds {
    const PlacedObject* button;
    Matrix matrix;  // the button's device matrix
    Rect bounds;
};

bool UniteHitArea(void* context, uint8_t flags, uint16_t id, uint16_t, const Matrix& matrix,
                  const ColorTransform&) {
    HitAreaBounds& h = *static_cast<HitAreaBounds*>(context);
    if (!(flags & kButtonHitArea)) return true;
    const Character* c = FindCharacter(*h.button->character->owner, id);
    if (c) h.bounds = RectUnion(h.bounds, RectTransform(MatrixConcat(matrix, h.matrix), c->bounds));
    return true;
}

// Whether `b` overlaps `r` across direction d (the x ranges for up and
// down, the y ranges for right and left; bounds inclusive).
bool OverlapsAcross(const Rect& b, const Rect& r, int32_t d) {
    if (d == kFocusUp || d == kFocusDown) return b.xmin <= r.xmax && b.xmax >= r.xmin;
    return b.ymin <= r.ymax && b.ymax >= r.ymin;
}

bool LiesTowards(const Rect& b, const Rect& r, int32_t d) {
    switch (d) {
        case kFocusUp:
            return b.ymax < r.ymax;
        case kFocusDown:
            return b.ymax > r.ymax;
        case kFocusRight:
            return b.xmax > r.xmax;
        default:
            return b.xmin < r.xmin;
    }
}

// Whether candidate n beats the best so far, k, in direction d from r.
bool Beats(const Rect& n, const Rect& k, const Rect& r, int32_t d) {
    const bool nOverlaps = OverlapsAcross(n, r, d);
    const bool kOverlaps = OverlapsAcross(k, r, d);
    if (nOverlaps != kOverlaps) return nOverlaps;
    if (!nOverlaps && d == kFocusDown) {
        const bool nBelow = n.ymin > r.ymax;
        const bool kBelow = k.ymin > r.ymax;
        if (nBelow != kBelow) return kBelow;
    }
    return RectGap(n, r) < RectGap(k, r);
}

// The focused field (if any) becomes the keyboard focus, so that Tab
// goes on from it.
void TakeFieldFocus(Player& player) {
    if (player.focusedField)
        player.keyboardFocus =
            FocusTarget{player.focusedField, FocusBounds(player, *player.focusedField)};
}

// The TagActions bodies of frame f of t, over the bytes received so far,
// onto the main queue with t as their owner.
void QueueFrameActions(Player& player, Timeline& t, int32_t f) {
    if (!t.reader.data) return;
    TagReader r;
    TagReaderInit(r, t.reader.data, t.firstTagOffset);
    int32_t frames = 0;
    while (ReadTagHeader(r, t.available) >= 0) {
        if (r.tagCode == TagEnd) break;
        if (r.tagCode == TagShowFrame) {
            if (frames == f) break;
            frames++;
        } else if (r.tagCode == TagActions && frames == f) {
            EnqueueActions(player.displayState.actionQueue, r.data + r.pos, r.data + r.tagEnd, &t);
        }
        r.pos = r.tagEnd;
    }
}

}  // namespace

bool IsFocusable(const PlacedObject& o) {
    if (IsButton(o)) return true;
    const EditTextState* s = EditStateOf(o);
    return s && !(s->flags & FlagReadOnly);
}

Rect FocusBounds(const Player& player, const PlacedObject& o) {
    const Display& d = player.displayState;
    Matrix m = o.matrix;
    for (const PlacedObject* p = o.parent; p && p != &d.root; p = p->parent)
        m = MatrixConcat(m, p->matrix);
    m = MatrixConcat(m, d.viewMatrix);
    if (!o.character) return kEmptyRect;
    if (IsButton(o)) {
        HitAreaBounds h{&o, m, kEmptyRect};
        ForEachButtonRecord(*o.character, UniteHitArea, &h);
        return h.bounds;
    }
    return RectTransform(m, o.character->bounds);
}

int64_t TabKey(const Rect& b) {
    return int64_t{b.xmin} / 3 + int64_t{b.ymin} * 2;
}

bool KeyFocus(Player& player, int32_t key, uint32_t modifiers) {
    if (key == kKeyTab) {
        if (!player.keyboardFocus.object) player.keyboardFocus = player.savedFocus;
        player.savedFocus = player.keyboardFocus;
        if (modifiers & 1)
            FocusPrevious(player);
        else
            FocusNext(player);
        return player.keyboardFocus.object != nullptr;
    }
    if (!player.keyboardFocus.object || player.focusedField ||
        RectIsEmpty(player.displayState.focusRect))
        return false;
    player.savedFocus = player.keyboardFocus;
    switch (key) {
        case 1:
            FocusDirection(player, kFocusLeft);
            break;
        case 2:
            FocusDirection(player, kFocusRight);
            break;
        case 14:
            FocusDirection(player, kFocusUp);
            break;
        case 15:
            FocusDirection(player, kFocusDown);
            break;
        case 13:
        case kKeySpace:
            PressFocused(player);
            break;
        default:
            break;
    }
    // While a button has the focus and its frame shows, every key is the
    // focus's.
    return true;
}

void FocusNext(Player& player) {
    TakeFieldFocus(player);
    const int64_t k = player.keyboardFocus.object ? TabKey(player.keyboardFocus.bounds) : -1;
    Highlight(player, nullptr, false, true);
    FocusList list;
    if (!Collect(player, list)) return;  // out of memory: the focus stays
    if (list.count == 0) {
        player.keyboardFocus = FocusTarget{};
        return;
    }
    SortByTabKey(list);
    const Focusable* chosen = &list.items[0];
    for (uint32_t i = 0; i < list.count; i++) {
        if (list.items[i].key > k) {
            chosen = &list.items[i];
            break;
        }
    }
    player.keyboardFocus = FocusTarget{chosen->object, chosen->bounds};
    FocusObject(player, chosen->object);
}

void FocusPrevious(Player& player) {
    TakeFieldFocus(player);
    const bool none = !player.keyboardFocus.object;
    const int64_t k = none ? -1 : TabKey(player.keyboardFocus.bounds);
    Highlight(player, nullptr, false, true);
    FocusList list;
    if (!Collect(player, list)) return;
    if (list.count == 0) {
        player.keyboardFocus = FocusTarget{};
        return;
    }
    SortByTabKey(list);
    const Focusable* chosen = &list.items[list.count - 1];
    if (!none) {
        for (uint32_t i = list.count; i-- > 0;) {
            if (list.items[i].key < k) {
                chosen = &list.items[i];
                break;
            }
        }
    }
    player.keyboardFocus = FocusTarget{chosen->object, chosen->bounds};
    FocusObject(player, chosen->object);
}

void FocusDirection(Player& player, int32_t d) {
    const Rect r = player.keyboardFocus.bounds;
    Highlight(player, nullptr, false, true);
    FocusList list;
    if (!Collect(player, list)) return;
    const Focusable* best = nullptr;
    for (uint32_t i = 0; i < list.count; i++) {
        const Focusable& n = list.items[i];
        if (n.object == player.keyboardFocus.object || !LiesTowards(n.bounds, r, d)) continue;
        if (!best || Beats(n.bounds, best->bounds, r, d)) best = &n;
    }
    if (best) player.keyboardFocus = FocusTarget{best->object, best->bounds};
    FocusObject(player, player.keyboardFocus.object);
}

void PressFocused(Player& player) {
    if (player.keyboardFocus.object && IsButton(*player.keyboardFocus.object)) {
        Highlight(player, player.keyboardFocus.object, true, true);
        // The press's actions may have removed the button: the release goes
        // to whatever the focus is now.
        Highlight(player, player.keyboardFocus.object, false, true);
    }
    const Rect b = player.keyboardFocus.bounds;
    bool found = false;
    if (!RectIsEmpty(b)) {
        FocusList list;
        if (!Collect(player, list)) return;
        for (uint32_t i = 0; i < list.count && !found; i++)
            found = RectsEqual(list.items[i].bounds, b);
    }
    if (!found) {
        FocusNext(player);
        return;
    }
    // The focus stays where it is; the pointer's old state must not take
    // it away at the next tick, as it would after a real release.
    player.lastMouseState = -1;
}

void Highlight(Player& player, PlacedObject* object, bool down, bool drawNow) {
    Display& d = player.displayState;
    if (object && IsEditField(*object)) {
        if (player.focusedField != object) {
            DropFieldFocus(player);
            EditTextState* s = EditStateOf(*object);
            player.focusedField = object;
            s->anchor = 0;
            s->caret = s->length;
            InvalidateObject(*object);
        }
        d.textCursor = true;
        return;
    }
    d.textCursor = false;
    if (down && player.focusedField && !player.fieldSelecting) DropFieldFocus(player);
    if (object && !IsButton(*object)) return;
    if (TrackButtons(d, object, down)) {
        if (!RectIsEmpty(d.focusRect)) AddDirtyRect(d, d.focusRect);
        d.focusRect = object ? FocusBounds(player, *object) : kEmptyRect;
        if (!RectIsEmpty(d.focusRect)) AddDirtyRect(d, d.focusRect);
        RunActions(player);
        if (drawNow) RequestRefresh(d, Refresh::kDrawNow);
        UpdateCursor(player);
    }
    player.lastMouseState = down ? 1 : 0;
}

void FocusObject(Player& player, PlacedObject* object) {
    DropFieldFocus(player);
    Highlight(player, object, false, true);
    player.lastMouseState = -1;
}

void AfterFieldKey(Player& player, PlacedObject& field) {
    EditTextState* s = EditStateOf(field);
    if (!s) return;
    // Marked before any action runs: the actions may remove the field.
    InvalidateObject(field);
    const char* name = s->variableName;
    if (!name || !*name) return;
    Timeline* base = field.timeline;
    char* text = FieldText(*s);
    if (!text) return;  // out of memory: the edit stays in the field only
    char* value = GetVariable(player, base, name);
    const bool changed = value ? std::strcmp(value, text) != 0 : text[0] != 0;
    MemFree(value);
    if (!changed) {
        MemFree(text);
        return;
    }
    // "name_changed" (or "path:name_changed") names the frame to run.
    static const char kSuffix[] = "_changed";
    const size_t n = std::strlen(name);
    char* label = static_cast<char*>(MemAlloc(n + sizeof kSuffix));
    if (label) {
        std::memcpy(label, name, n);
        std::memcpy(label + n, kSuffix, sizeof kSuffix);
    }
    SetVariable(player, base, name, text, false);
    MemFree(text);
    if (!label) return;
    Timeline* t = nullptr;
    int32_t f = 0;
    const bool found = ResolveFrameReference(player, base, label, t, f);
    MemFree(label);
    if (!found) return;
    QueueFrameActions(player, *t, f);
    RunActions(player);
    RequestRefresh(player.displayState, Refresh::kDrawNow);
}

}  // namespace vorla
