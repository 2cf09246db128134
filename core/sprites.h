// Sprites, levels and loaded movies: the objects that carry timelines of
// their own, the stack of levels above level 0, movies loaded into sprite
// targets, variables loaded from text, and the slash-separated target paths
// scripts use to name them.
#pragma once

#include <cstdint>

#include "core/placed_object.h"

namespace vorla {

struct Movie;
struct Stage;
struct Timeline;

// How deep sprite instances may nest inside each other. Deeper instances are
// shown without a timeline of their own, like one whose timeline could not be
// allocated.
constexpr int32_t kMaxSpriteNesting = 64;

// Gives a newly added sprite object its own timeline and shows its frame 0.
void StartSpriteInstance(PlacedObject& object);
// Releases what an object being removed owns beyond its block: a sprite's
// timeline, a loaded movie, and its use of its character (which frees a
// player-made or already freed character with its last object).
void ReleaseObjectTimeline(PlacedObject& object);

// The movie of level n, made when absent; with keep false an existing one is
// emptied first (level 0 with data: every level closes).
Movie* GetLevel(Stage& stage, int32_t n, bool keep);
void UnloadLevel(Stage& stage, int32_t n);

// Replaces a sprite instance (or loaded movie) by a loaded-movie object
// whose movie the host then fills; null when out of memory.
Movie* LoadIntoTarget(Timeline& target);
// Replaces the clip's object by an empty clip with the same placement.
void EmptyTarget(Timeline& clip);
void DuplicateClip(Timeline& clip, const char* name, int32_t depth);
void RemoveClip(Timeline& clip);

// A movie that collects URL-encoded variables text for a level (path null)
// or for the clip at `path`.
Movie* CreateVariablesSink(Stage& stage, int32_t level, const char* path);
// Hands a finished sink's text to its target and destroys the sink; does
// nothing for a movie that is not a sink.
void FinishVariablesSink(Stage& stage, Movie* sink);

// The timeline a path names from `start`, or null.
Timeline* FindTarget(PlacedObject& start, const char* path);
// "_level3" or "_vorla3" (ASCII case ignored) gives 3, no digits 0; -1 when s
// is not a level name.
int32_t ParseLevelName(const char* s);

// Places the movie's level root below the display root, as its first seek
// does; false when out of memory.
bool PlaceLevelRoot(Movie& movie);

}  // namespace vorla
