// Building the tree of placed objects.
//
// Place tags add objects before the first sibling at the same or a greater
// depth, so equal depths keep the newest first; move and remove tags act on
// the first object at exactly their depth. When a timeline goes back in
// time, its old children are set aside, the frames are replayed into a fresh
// list, and the two lists are merged by depth so that objects present in
// both keep their identity (a sprite its frame, a button its state).
#include "core/display_list.h"

#include <cstdio>
#include <cstring>

#include "core/buttons.h"
#include "core/character.h"
#include "core/display.h"
#include "core/model_procs.h"
#include "core/sprites.h"
#include "core/stage.h"
#include "core/timeline.h"
#include "platform/memory.h"

namespace vorla {

namespace {

bool MatrixEqual(const Matrix& a, const Matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

bool SpriteLike(const PlacedObject& o) {
    return o.character && (o.character->kind == KindSprite || o.character->kind == KindLoadedMovie);
}

// The character's bounds for this object: a morph shape's are interpolated
// at the object's ratio.
Rect CharacterBounds(const PlacedObject& o) {
    const Character* c = o.character;
    if (!c) return kEmptyRect;
    if (c->kind != KindMorphShape || RectIsEmpty(c->bounds)) return c->bounds;
    const Rect& s = c->bounds;
    const Rect& e = c->u.morph.endBounds;
    return Rect{
        InterpolateByRatio(s.xmin, e.xmin, o.ratio), InterpolateByRatio(s.xmax, e.xmax, o.ratio),
        InterpolateByRatio(s.ymin, e.ymin, o.ratio), InterpolateByRatio(s.ymax, e.ymax, o.ratio)};
}

// Releases an object that is already unlinked from its parent, with its
// subtree, and returns its block to the pool.
void DestroyObject(PlacedObject* o) {
    Display& display = *o->display;
    if (o->drawn) AddDirtyRect(display, o->bounds);
    while (PlacedObject* child = o->firstChild) {
        o->firstChild = child->next;
        DestroyObject(child);
    }
    Model().releaseRenderCache(*o);
    if (o->editField && Model().releaseEditField) Model().releaseEditField(*o);
    o->editField = nullptr;
    if (Stage* stage = display.stage) {
        if (stage->focusedField == o) {
            stage->focusedField = nullptr;
            stage->fieldSelecting = false;
        }
        if (stage->draggedObject == o) stage->draggedObject = nullptr;
        // The keyboard focus forgets the object, and its frame goes.
        if (stage->keyboardFocus.object == o) {
            stage->keyboardFocus = FocusTarget{};
            if (!RectIsEmpty(display.focusRect)) AddDirtyRect(display, display.focusRect);
            display.focusRect = kEmptyRect;
        }
        if (stage->savedFocus.object == o) stage->savedFocus = FocusTarget{};
    }
    if (display.trackedButton == o) ForgetTrackedButton(display);
    if (display.rebuiltParent == o) display.rebuiltParent = nullptr;
    ReleaseObjectTimeline(*o);
    MemFree(o->name);
    MemFree(o->dropTarget);
    PoolFree(display.objectPool, o);
}

// Unlinks `o`, found through `link`, and destroys it.
void UnlinkAndDestroy(PlacedObject** link) {
    PlacedObject* o = *link;
    *link = o->next;
    DestroyObject(o);
}

void RefreshSubtree(Display& display, PlacedObject& o, const Matrix& parentMatrix,
                    bool parentDirty) {
    Matrix m = MatrixConcat(o.matrix, parentMatrix);
    bool dirty = parentDirty || o.dirty;
    if (dirty) {
        Model().releaseRenderCache(o);
        if (o.drawn) {
            AddDirtyRect(display, o.bounds);
            o.drawn = 0;
        }
        o.bounds = o.character ? RectTransform(m, CharacterBounds(o)) : kEmptyRect;
        AddDirtyRect(display, o.bounds);
        o.dirty = 0;
    }
    for (PlacedObject* c = o.firstChild; c; c = c->next)
        RefreshSubtree(display, *c, m, dirty);
}

}  // namespace

int32_t InterpolateByRatio(int32_t s, int32_t e, uint16_t t) {
    int64_t product = (int64_t{e} - s) * t;
    int64_t v = int64_t{s} + (product >> 16) + ((product >> 15) & 1);
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

PlaceInfo EmptyPlaceInfo() {
    PlaceInfo info{};
    info.matrix = kIdentityMatrix;
    info.colorTransform = kIdentityColorTransform;
    return info;
}

PlacedObject* FindChildAtDepth(const PlacedObject& parent, uint16_t depth) {
    for (PlacedObject* c = parent.firstChild; c; c = c->next) {
        if (c->depth >= depth) return c->depth == depth ? c : nullptr;
    }
    return nullptr;
}

PlacedObject* AddObject(PlacedObject& parent, const PlaceInfo& info) {
    Display& display = *parent.display;
    PlacedObject** link = &parent.firstChild;
    while (*link && (*link)->depth < info.depth)
        link = &(*link)->next;

    PlacedObject* o = static_cast<PlacedObject*>(PoolAlloc(display.objectPool));
    if (!o) return nullptr;
    *o = PlacedObject{};
    o->display = &display;
    o->parent = &parent;
    o->next = *link;
    *link = o;
    o->character = info.character;
    if (info.character) RetainCharacter(*info.character);
    o->depth = info.depth;
    o->ratio = info.ratio;
    o->matrix = info.matrix;
    o->colorTransform = info.colorTransform;
    o->scriptControlled = info.scriptControlled;
    o->visible = 1;
    o->bounds = kEmptyRect;
    o->dragConstraint = kEmptyRect;

    const uint8_t kind = info.character ? info.character->kind : uint8_t{KindUnset};
    if (info.name) {
        o->name = CopyText(info.name);
    } else if (kind == KindSprite) {
        char generated[24];
        std::snprintf(generated, sizeof generated, "instance%u", ++display.instanceCounter);
        o->name = CopyText(generated);
    }
    o->timeline = parent.timeline;
    o->clipDepth = (info.flags & kPlaceClipDepth) ? info.clipDepth : 0;
    InvalidateObject(*o);

    switch (kind) {
        case KindButton:
            StartButton(*o);
            break;
        case KindSprite:
            StartSpriteInstance(*o);
            break;
        case KindEditText:
            // A rebuild binds what it placed once it has merged the lists,
            // so that a field it takes over shows its variable too.
            if (Model().placeEditField)
                Model().placeEditField(*o, display.rebuiltParent != &parent);
            break;
        default:
            break;
    }
    return o;
}

PlacedObject* MoveObject(PlacedObject& parent, const PlaceInfo& info) {
    PlacedObject* o = FindChildAtDepth(parent, info.depth);
    if (!o || o->scriptControlled) return nullptr;
    InvalidateObject(*o);
    if ((info.flags & kPlaceCharacter) && info.character) {
        uint8_t from = o->character ? o->character->kind : uint8_t{KindUnset};
        uint8_t to = info.character->kind;
        // What was made for the old character (a sprite's or loaded movie's
        // timeline, a button's state) stays, and so does the character. No
        // file names a loaded movie, so its object never changes character.
        auto special = [](uint8_t k) {
            return k == KindSprite || k == KindButton || k == KindLoadedMovie;
        };
        if (from == to || (!special(from) && !special(to))) {
            RetainCharacter(*info.character);
            if (o->character) ReleaseCharacter(*o->character);
            o->character = info.character;
        }
    }
    if (info.flags & kPlaceMatrix) o->matrix = info.matrix;
    if (info.flags & kPlaceColorTransform) o->colorTransform = info.colorTransform;
    if (info.flags & kPlaceRatio) o->ratio = info.ratio;
    return o;
}

void RemoveObject(PlacedObject& parent, uint16_t depth) {
    for (PlacedObject** link = &parent.firstChild; *link; link = &(*link)->next) {
        if ((*link)->depth >= depth) {
            if ((*link)->depth == depth) UnlinkAndDestroy(link);
            return;
        }
    }
}

void RemoveExactChild(PlacedObject& parent, PlacedObject& child) {
    for (PlacedObject** link = &parent.firstChild; *link; link = &(*link)->next) {
        if (*link == &child) {
            UnlinkAndDestroy(link);
            return;
        }
    }
}

void RemoveChildren(PlacedObject& parent) {
    while (parent.firstChild)
        UnlinkAndDestroy(&parent.firstChild);
}

void BeginRebuild(PlacedObject& parent) {
    Display& display = *parent.display;
    display.rebuiltParent = &parent;
    display.rebuildList = parent.firstChild;
    parent.firstChild = nullptr;
}

void EndRebuild(Display& display) {
    PlacedObject* parent = display.rebuiltParent;
    PlacedObject* old = display.rebuildList;
    display.rebuildList = nullptr;
    if (!parent) {
        // The parent went away during the replay: nothing to merge into.
        while (old) {
            PlacedObject* o = old;
            old = o->next;
            DestroyObject(o);
        }
        return;
    }
    PlacedObject** cursor = &parent->firstChild;  // the link that holds c
    while (old) {
        PlacedObject* o = old;
        PlacedObject* c = *cursor;
        if (c && o->depth > c->depth) {
            cursor = &c->next;
            continue;
        }
        old = o->next;
        if (!c || o->depth < c->depth) {
            if (o->depth >= kScriptDepthBase) {
                // A clip made by a script survives untouched.
                o->next = c;
                *cursor = o;
                cursor = &o->next;
            } else {
                DestroyObject(o);
            }
            continue;
        }

        bool keep;
        bool transformsEqual = MatrixEqual(o->matrix, c->matrix) &&
                               ColorTransformEqual(o->colorTransform, c->colorTransform);
        if (o->character == c->character && o->ratio == c->ratio && o->clipDepth == c->clipDepth) {
            keep = transformsEqual || (o->character && o->character->kind == KindSprite);
        } else {
            keep = o->ratio == c->ratio && SpriteLike(*o) && SpriteLike(*c);
        }
        if (!keep) {
            DestroyObject(o);
            cursor = &c->next;
            continue;
        }
        if (!transformsEqual && !o->scriptControlled) {
            o->matrix = c->matrix;
            o->colorTransform = c->colorTransform;
            InvalidateObject(*o);
        }
        // o takes c's place in the new list.
        o->next = c->next;
        *cursor = o;
        if (display.trackedButton == c) display.trackedButton = o;
        c->next = nullptr;
        DestroyObject(c);
        cursor = &o->next;
    }
    // Every edit field of the rebuilt parent, new or taken over, shows its
    // variable now. Binding runs no script and removes nothing.
    if (Model().bindEditField) {
        for (PlacedObject* c = parent->firstChild; c; c = c->next)
            if (c->editField && c->character && c->character->kind == KindEditText)
                Model().bindEditField(*c);
    }
    display.rebuiltParent = nullptr;
}

void InvalidateObject(PlacedObject& object) {
    object.dirty = 1;
    object.display->needsBoundsPass = true;
}

void RefreshBounds(Display& display) {
    display.needsBoundsPass = false;
    RefreshSubtree(display, display.root, display.viewMatrix, false);
}

Rect ObjectBounds(const PlacedObject& object, const Matrix& matrix) {
    Matrix m = MatrixConcat(object.matrix, matrix);
    Rect r = object.character ? RectTransform(m, CharacterBounds(object)) : kEmptyRect;
    for (const PlacedObject* c = object.firstChild; c; c = c->next)
        r = RectUnion(r, ObjectBounds(*c, m));
    return r;
}

void HandlePlace(Timeline& timeline, TagReader& reader) {
    if (!timeline.rootObject) return;
    PlaceInfo info = EmptyPlaceInfo();
    uint16_t id = ReadU16(reader);
    info.depth = ReadU16(reader);
    info.matrix = ReadMatrix(reader);
    info.flags = kPlaceCharacter | kPlaceMatrix;
    if (reader.pos < reader.tagEnd) {
        info.colorTransform = ReadColorTransform(reader, false);
        info.flags |= kPlaceColorTransform;
    }
    info.character = FindCharacter(*timeline.owner, id);
    if (!info.character) return;
    AddObject(*timeline.rootObject, info);
}

void HandlePlace2(Timeline& timeline, TagReader& reader) {
    if (!timeline.rootObject) return;
    PlaceInfo info = EmptyPlaceInfo();
    info.flags = ReadU8(reader) & 0x7F;
    info.depth = ReadU16(reader);
    if (info.flags & kPlaceCharacter) {
        info.character = FindCharacter(*timeline.owner, ReadU16(reader));
        if (!info.character) return;
    }
    if (info.flags & kPlaceMatrix) info.matrix = ReadMatrix(reader);
    if (info.flags & kPlaceColorTransform) info.colorTransform = ReadColorTransform(reader, true);
    if (info.flags & kPlaceRatio) info.ratio = ReadU16(reader);
    if (info.flags & kPlaceName) info.name = ReadString(reader);
    if (info.flags & kPlaceClipDepth) info.clipDepth = ReadU16(reader);
    if (info.flags & kPlaceMove)
        MoveObject(*timeline.rootObject, info);
    else
        AddObject(*timeline.rootObject, info);
}

void HandleRemove(Timeline& timeline, TagReader& reader, bool withCharacterId) {
    if (!timeline.rootObject) return;
    if (withCharacterId) ReadU16(reader);
    RemoveObject(*timeline.rootObject, ReadU16(reader));
}

}  // namespace vorla
