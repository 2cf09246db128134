// Objects with timelines of their own (sprite instances and loaded movies),
// the level stack, variables sinks and target paths.
#include "core/sprites.h"

#include <cstring>

#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/names.h"
#include "core/stage.h"
#include "core/timeline.h"
#include "platform/memory.h"

namespace vorla {

namespace {

// Undoes LoadIntoTarget. The timeline leaves the display before the movie is deleted, so the
// display keeps no pointer to freed memory.
void DestroyLoadedMovie(PlacedObject& object) {
    Character* c = object.character;
    Movie* movie = c->u.loaded.movie;
    if (movie) {
        movie->rootObject = nullptr;  // the object is going away already
        if (movie->display) UnregisterTimeline(*movie->display, *movie);
        MemDelete(movie);
    }
    object.timeline = nullptr;
    // LoadIntoTarget took this character from MemAlloc, not from a movie's pool, so it goes back
    // the same way. The null left in object.character makes ReleaseObjectTimeline skip
    // ReleaseCharacter.
    MemFree(c);
    object.character = nullptr;
}

PlacedObject* ParentOf(Timeline& clip) {
    return clip.rootObject ? clip.rootObject->parent : nullptr;
}

// A placement that reproduces `o` (matrix, depth, ratio, script control,
// colour transform and clip depth when it has them); the name is the
// caller's.
PlaceInfo PlacementOf(const PlacedObject& o) {
    PlaceInfo info = EmptyPlaceInfo();
    // kPlaceCharacter is set although info.character is still unfilled; each caller must supply it
    // before AddObject.
    info.flags = kPlaceCharacter | kPlaceMatrix;
    info.matrix = o.matrix;
    info.depth = o.depth;
    info.ratio = o.ratio;
    info.scriptControlled = o.scriptControlled;
    if (o.colorTransform.flags != 0) {
        info.flags |= kPlaceColorTransform;
        info.colorTransform = o.colorTransform;
    }
    if (o.clipDepth != 0) {
        info.flags |= kPlaceClipDepth;
        info.clipDepth = o.clipDepth;
    }
    return info;
}

// The walk starts at the stage because it is itself level 0's movie. The list is not sorted, so a
// missing level costs a full walk.
Movie* FindLevel(Stage& stage, int32_t n) {
    for (Movie* m = &stage; m; m = m->nextLevel)
        if (m->levelNumber == n) return m;
    return nullptr;
}

}  // namespace

void StartSpriteInstance(PlacedObject& object) {
    Character& c = *object.character;
    // A sprite that places itself, directly or through other sprites, would
    // create instances without end; so would a hostile chain of nested
    // sprites. Such an instance stays without a timeline of its own.
    int32_t nesting = 0;
    for (const PlacedObject* p = object.parent; p; p = p->parent) {
        // Comparing characters by address catches indirect loops too: for A inside B inside A, the
        // inner A stops here at its grandparent.
        if (p->character == &c) return;
        if (p->character && p->character->kind == KindSprite) nesting++;
    }
    if (nesting >= kMaxSpriteNesting) return;

    Timeline* t = MemNew<Timeline>();
    if (!t) return;
    t->owner = c.owner;
    t->display = object.display;
    t->levelNumber = object.depth;
    t->rootObject = &object;
    t->frameCount = c.u.sprite.frameCount;
    TagReaderInit(t->reader, c.data, 0);
    t->firstTagOffset = 0;
    t->available = c.u.sprite.streamLength;
    object.timeline = t;
    // The object and its timeline already point at each other here, so Seek runs on a fully linked
    // and registered timeline.
    RegisterTimeline(*object.display, *t);
    // A sprite's tags are all there: frame 0 is shown now, or never (its
    // timeline's own result says which).
    (void)Seek(*t, 0, false);
}

void ReleaseObjectTimeline(PlacedObject& object) {
    Character* c = object.character;
    if (!c) return;
    Timeline* t = object.timeline;
    switch (c->kind) {
        case KindSprite:
            // An instance that StartSpriteInstance refused still carries its parent's timeline.
            // The rootObject test keeps that one from being deleted along with this object.
            if (t && t->rootObject == &object && !IsMovie(*t)) {
                StopStreamSound(*t);
                UnregisterTimeline(*object.display, *t);
                FreeVariables(*t);
                MemDelete(t);
                object.timeline = nullptr;
            }
            break;
        case KindLoadedMovie:
            DestroyLoadedMovie(object);
            // c is dangling after this call, which is why the code after the switch tests
            // object.character instead.
            break;
        case KindLevelRoot:
            // The movie outlives its root object, so only the back pointer is cut; PlaceLevelRoot
            // can give the movie a new root later.
            if (t && t->rootObject == &object) t->rootObject = nullptr;
            break;
        default:
            break;
    }
    // A loaded movie's character went with its movie.
    if (object.character) {
        ReleaseCharacter(*object.character);
        object.character = nullptr;
    }
}

// Gives a level the object that shows it. The root character is looked up first and reused, and
// created only when the dictionary has none, as after ResetMovie has freed them all. On false the
// movie has gained no root object.
bool PlaceLevelRoot(Movie& movie) {
    if (!movie.display) return false;
    Character* c = FindCharacter(movie, kLevelRootId);
    if (!c) {
        c = AddCharacter(movie, kLevelRootId);
        if (!c) return false;
        c->kind = KindLevelRoot;
    }
    PlaceInfo info = EmptyPlaceInfo();
    info.flags = kPlaceCharacter | kPlaceMatrix;
    info.character = c;
    // Siblings are sorted by ascending depth, so using the level number as the depth keeps the
    // levels in numeric order.
    info.depth = movie.levelNumber;
    PlacedObject* o = AddObject(movie.display->root, info);
    if (!o) return false;
    o->timeline = &movie;
    movie.rootObject = o;
    return true;
}

// With keep set, an existing level is returned untouched; otherwise it is emptied to receive a new
// file. A new level is registered but has no root object until PlaceLevelRoot runs. Numbers
// outside 0..65535 give null because levelNumber is stored in 16 bits.
Movie* GetLevel(Stage& stage, int32_t n, bool keep) {
    if (n < 0 || n > 0xFFFF) return nullptr;
    if (n == 0 && stage.buffer && !keep) CloseMovie(stage);
    if (Movie* m = FindLevel(stage, n)) {
        // Level 0 without a buffer has nothing to reset. Other levels are reset even without one,
        // since they may hold variables that ResetMovie frees.
        if ((m->buffer || n != 0) && !keep) ResetMovie(*m);
        return m;
    }
    Movie* m = MemNew<Movie>();
    if (!m) return nullptr;
    // Inserting right behind level 0 keeps the stage at the head of the list; creating level 1 and
    // then 2 gives the order 0, 2, 1.
    m->nextLevel = stage.nextLevel;
    stage.nextLevel = m;
    m->display = &stage.displayState;
    m->stage = &stage;
    m->levelNumber = static_cast<uint16_t>(n);
    RegisterTimeline(stage.displayState, *m);
    return m;
}

void UnloadLevel(Stage& stage, int32_t n) {
    if (n == 0) {
        CloseMovie(stage);
        return;
    }
    // link addresses the pointer that leads to m, so unlinking works the same for the first level
    // and for later ones. A number that is not in the list changes nothing.
    for (Movie** link = &stage.nextLevel; *link; link = &(*link)->nextLevel) {
        Movie* m = *link;
        if (m->levelNumber != n) continue;
        *link = m->nextLevel;
        // ResetMovie needs the movie's display to take the root object off it and cancel queued
        // actions, so it runs before the timeline is unregistered and the movie deleted.
        ResetMovie(*m);
        UnregisterTimeline(stage.displayState, *m);
        MemDelete(m);
        return;
    }
}

// Replaces a clip with an empty loaded movie at the same depth, with the same placement and name.
// All memory is obtained before the old clip is removed, so running out of memory up to then
// leaves it in place. Level roots are refused, as they hang directly below the display root.
Movie* LoadIntoTarget(Timeline& target) {
    PlacedObject* object = target.rootObject;
    PlacedObject* parent = ParentOf(target);
    Display* display = target.display;
    if (!object || !parent || !display || parent == &display->root) return nullptr;

    Movie* movie = MemNew<Movie>();
    Character* c = static_cast<Character*>(MemAlloc(sizeof(Character)));
    int32_t* count = static_cast<int32_t*>(MemAlloc(sizeof(int32_t)));
    PlaceInfo info = PlacementOf(*object);
    char* name = CopyText(object->name);
    // A null name counts as a failed copy only when the object had a name to copy.
    if (!movie || !c || !count || (object->name && !name)) {
        MemDelete(movie);
        MemFree(c);
        MemFree(count);
        MemFree(name);
        return nullptr;
    }
    movie->stage = display->stage;
    movie->display = display;
    *c = Character{};
    c->owner = movie;
    c->id = kLoadedMovieId;
    c->kind = KindLoadedMovie;
    c->bounds = object->character ? object->character->bounds : kEmptyRect;
    c->u.loaded.movie = movie;
    info.character = c;
    if (name) {
        info.flags |= kPlaceName;
        info.name = name;
    }

    // Removing the object can delete target itself, because a sprite's timeline goes with its
    // object. Everything needed from either was copied above, and neither may be used from here
    // on.
    RemoveObject(*parent, info.depth);
    PlacedObject* o = AddObject(*parent, info);
    MemFree(name);
    if (!o) {
        MemDelete(movie);
        MemFree(c);
        // The movie does not hold count yet, so it is freed separately; once bufferRefCount points
        // to it, ReleaseMovieBuffer frees it.
        MemFree(count);
        return nullptr;
    }
    o->timeline = movie;
    movie->rootObject = o;
    movie->levelNumber = o->depth;
    *count = 1;
    // The count of 1 is this movie's own share. ReleaseMovieBuffer frees the buffer and the
    // counter together when the last share is dropped.
    movie->bufferRefCount = count;
    RegisterTimeline(*display, *movie);
    (void)Seek(*movie, 0, false);  // waits for data
    return movie;
}

// Swaps a clip for an empty sprite that keeps its placement, name and bounds. The allocations come
// first, so a failure there leaves the old clip standing.
void EmptyTarget(Timeline& clip) {
    PlacedObject* object = clip.rootObject;
    PlacedObject* parent = ParentOf(clip);
    if (!object || !parent || !parent->timeline) return;
    Movie& owner = *parent->timeline->owner;
    // The character comes from the pool of the movie that owns the parent's timeline, and both
    // failure paths below must return it to that same pool.
    Character* c = static_cast<Character*>(PoolAlloc(owner.characterPool));
    PlaceInfo info = PlacementOf(*object);
    char* name = CopyText(object->name);
    if (!c || (object->name && !name)) {
        PoolFree(owner.characterPool, c);
        MemFree(name);
        return;
    }
    // Never entered in the dictionary: it goes with the last object showing
    // it (the clip and any duplicates of it).
    *c = Character{};
    c->owner = &owner;
    c->id = kEmptyClipId;
    c->kind = KindSprite;
    c->detached = 1;
    c->bounds = object->character ? object->character->bounds : kEmptyRect;
    info.character = c;
    if (name) {
        info.flags |= kPlaceName;
        info.name = name;
    }
    RemoveObject(*parent, info.depth);
    // With no object showing it, no later release would free the character, so it is returned
    // here. The old clip is already gone by then.
    if (!AddObject(*parent, info)) PoolFree(owner.characterPool, c);
    MemFree(name);
}

void DuplicateClip(Timeline& clip, const char* name, int32_t depth) {
    PlacedObject* object = clip.rootObject;
    PlacedObject* parent = ParentOf(clip);
    // The range check protects the 16-bit cast below: 65536 would otherwise become depth 0.
    if (IsMovie(clip) || !object || !parent || depth < 0 || depth > 0xFFFF) return;
    PlaceInfo info = PlacementOf(*object);
    Character* c = object->character;
    info.character = c;
    info.depth = static_cast<uint16_t>(depth);
    info.ratio = 0xFFFF;
    info.scriptControlled = 0;
    info.flags |= kPlaceName;
    info.name = name;
    // Duplicating onto the clip's own depth removes the clip first; its
    // character (an empty clip's goes with its last object) must outlive it.
    if (c) RetainCharacter(*c);
    // Whatever occupies the requested depth is removed, not just the clip itself, and it stays
    // removed if AddObject fails.
    RemoveObject(*parent, info.depth);
    AddObject(*parent, info);
    if (c) ReleaseCharacter(*c);
}

void RemoveClip(Timeline& clip) {
    PlacedObject* object = clip.rootObject;
    // Objects below depth 16384 stay. This covers level roots too, whose depth is their level
    // number: level 5 is refused, level 16384 is unloaded.
    if (!object || object->depth < kScriptDepthBase || !object->parent) return;
    Display& display = *object->display;
    if (object->parent == &display.root) {
        if (display.stage) UnloadLevel(*display.stage, clip.levelNumber);
        return;
    }
    RemoveObject(*object->parent, object->depth);
}

// The sink joins neither the level list nor the display, so its creator holds it until
// FinishVariablesSink deletes it. A path takes precedence over the level number.
Movie* CreateVariablesSink(Stage& stage, int32_t level, const char* path) {
    Movie* sink = MemNew<Movie>();
    if (!sink) return nullptr;
    sink->stage = &stage;
    sink->variablesSink = true;
    sink->sinkLevel = path ? -1 : level;
    if (path) {
        sink->sinkPath = CopyText(path);
        if (!sink->sinkPath) {
            MemDelete(sink);
            return nullptr;
        }
    }
    return sink;
}

// Hands the collected text to its target timeline and consumes the sink: once the first check has
// passed, every way out deletes it, whether or not a target was found.
void FinishVariablesSink(Stage& stage, Movie* sink) {
    if (!sink || !sink->variablesSink) return;
    // Terminate the text; the sink's buffer always keeps room for this.
    if (sink->available >= sink->bufferSize) {
        // This covers a load that received no bytes: available and bufferSize are both 0, so one
        // byte is allocated and the text becomes an empty string.
        uint8_t* grown = static_cast<uint8_t*>(MemAlloc(sink->available + 1));
        if (!grown) {
            MemDelete(sink);
            return;
        }
        if (sink->available) std::memcpy(grown, sink->buffer, sink->available);
        MemFree(sink->buffer);
        sink->buffer = grown;
        sink->bufferSize = sink->available + 1;
    }
    sink->buffer[sink->available] = 0;

    Timeline* target = nullptr;
    if (sink->sinkPath) {
        if (stage.rootObject) target = FindTarget(*stage.rootObject, sink->sinkPath);
        if (!target) {
            // A path can name a level that does not exist yet: "_level3" finds no target above, so
            // GetLevel creates level 3 to receive the variables.
            int32_t level = ParseLevelName(sink->sinkPath);
            if (level >= 0) target = GetLevel(stage, level, true);
        }
    } else {
        Movie* level = GetLevel(stage, sink->sinkLevel, true);
        if (level && !level->rootObject) PlaceLevelRoot(*level);
        target = level;
    }
    // The text lives in the sink's buffer, which is deleted right after the call, so the handler
    // must not keep the pointer.
    if (target && stage.variableTextHandler)
        stage.variableTextHandler(*target, reinterpret_cast<const char*>(sink->buffer),
                                  stage.variableTextContext);
    MemDelete(sink);
}

// Walks a slash-separated path from start, one object per segment, and returns the timeline of the
// object it ends on. An empty path gives start's own timeline, and a segment that matches nothing
// gives null.
Timeline* FindTarget(PlacedObject& start, const char* path) {
    Display& display = *start.display;
    PlacedObject* o = &start;
    bool levelAllowed = true;
    if (*path == '/') {
        // The climb stops at the child of the display root, which is the root object of the level
        // that start belongs to.
        while (o->parent && o->parent != &display.root)
            o = o->parent;
        if (!o->parent) return nullptr;  // the display root itself has no level
        path++;
        levelAllowed = false;
    }
    constexpr size_t kMaxSegment = 127;
    bool first = true;
    while (*path) {
        const char* end = std::strchr(path, '/');
        size_t length = end ? static_cast<size_t>(end - path) : std::strlen(path);
        const char* next = end ? end + 1 : path + length;
        // Longer segments are cut to fit the local buffer, so only their first 127 bytes take part
        // in the comparisons.
        size_t used = length < kMaxSegment ? length : kMaxSegment;
        char segment[kMaxSegment + 1];
        std::memcpy(segment, path, used);
        segment[used] = 0;
        path = next;
        if (used == 0) continue;  // "a//b" and a trailing slash name nothing more

        // Only the first segment of a path without a leading slash can name a level: "_level2/a"
        // starts at level 2, while "a/_level2" looks for a child of that name.
        int32_t level = first && levelAllowed ? ParseLevelName(segment) : -1;
        first = false;
        if (level >= 0) {
            Stage* stage = display.stage;
            Movie* m = stage ? FindLevel(*stage, level) : nullptr;
            if (!m || !m->rootObject) return nullptr;
            o = m->rootObject;
        } else if (std::strcmp(segment, "..") == 0) {
            if (!o->parent) return nullptr;
            o = o->parent;
        } else {
            PlacedObject* found = nullptr;
            // The first match wins, so among clips sharing a name the one at the lowest depth is
            // found, and at equal depths the newest. Other kinds are passed over because they have
            // no timeline of their own.
            for (PlacedObject* c = o->firstChild; c && !found; c = c->next)
                if (c->name && c->character &&
                    (c->character->kind == KindSprite || c->character->kind == KindLoadedMovie) &&
                    NamesEqual(c->name, segment))
                    found = c;
            if (!found) return nullptr;
            o = found;
        }
    }
    return o->timeline;
}

// Returns the number after either prefix, or -1 when neither matches. Reading stops at the first
// non-digit, so "_level12/a" gives 12, and a prefix without digits gives 0.
int32_t ParseLevelName(const char* s) {
    if (!StartsWithName(s, "_vorla") && !StartsWithName(s, "_level")) return -1;
    int64_t n = 0;
    // Both prefixes are six characters long. The 64-bit n cannot overflow, as it is at most
    // INT32_MAX before each multiplication by ten.
    for (const char* p = s + 6; *p >= '0' && *p <= '9'; p++) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX) n = INT32_MAX;  // a long run of digits names no level
    }
    return static_cast<int32_t>(n);
}

}  // namespace vorla
