// What the movie model asks of the layers above it. The model never includes
// a render, bitmap or player header; where it must reach one of them at run
// time (an object dropping its render cache, a character freeing its decoded
// pixels, level 0's first data starting the frame timer) it calls through
// this table, which the player installs once, as the pixel formats are
// chosen through their table of procedures. The bitmap layer also fills its
// own entries before it decodes anything (bitmap/bitmap.h), so that a movie
// played without a player frees what it decoded.
#pragma once

#include <cstdint>

namespace vorla {

struct Character;
struct Display;
struct Movie;
struct PlacedObject;
struct Stage;
struct Timeline;

struct ModelProcs {
    // Returns the object's edges and paints to their pools.
    void (*releaseRenderCache)(PlacedObject& object);
    // Frees a bitmap character's decoded pixels.
    void (*releaseBitmapPixels)(Character& bitmap);
    // Frees the movie's shared JPEG tables decoder.
    void (*releaseJpegTables)(Movie& movie);
    // Data arrived on level 0 before its first frame was shown.
    void (*levelZeroData)(Stage& stage);
    // The dragged clip's drop target is looked up again under the pointer
    // (hit testing belongs to the player).
    void (*updateDropTarget)(Stage& stage);
    // Sounds (sound/, through the player). An event sound: `sound` (a sound
    // character) starts with the sound info record at `info`, which ends
    // before `end`; `owner` is the timeline of a start-sound tag or the
    // display for a button's sound.
    void (*startEventSound)(Display& display, const void* owner, Character& sound,
                            const uint8_t* info, const uint8_t* end);
    // Every sound of the stage stops.
    void (*stopAllSounds)(Stage& stage);
    // A sound character goes: every channel playing it stops first.
    void (*releaseSound)(Character& sound);
    // A stream block was reached while the timeline has no stream channel:
    // the channel starts, its feeder at the block's tag (`tagStart`, the
    // offset of its header).
    void (*startStreamSound)(Timeline& timeline, uint32_t tagStart);
    // The timeline's stream channel stops; the caller then forgets it.
    void (*stopStreamSound)(Timeline& timeline);
    // Whether the timeline's stream channel plays (attached to the mixer and
    // not stopped): only then does its feeder read the frames' sound tags.
    bool (*streamActive)(const Timeline& timeline);
    // Edit fields (text/, through the player). A placed edit-text object
    // gets its field state, bound to its variable now when `bind` is set
    // (otherwise the rebuild that placed it binds it at its end).
    void (*placeEditField)(PlacedObject& field, bool bind);
    // The field shows its variable (after a rebuild took it over).
    void (*bindEditField)(PlacedObject& field);
    // The object goes: its field state is freed.
    void (*releaseEditField)(PlacedObject& field);
    // A timeline starts and ends a seek (always in pairs, possibly nested):
    // the focused field is remembered across it, so that a field placed
    // again during the seek takes the focus back.
    void (*seekBegins)(Timeline& timeline);
    void (*seekEnds)(Timeline& timeline);
};

// The installed table; until a player installs one, every entry does nothing.
// The edit-field and seek entries may be left null by a partial table.
const ModelProcs& Model();
void InstallModelProcs(const ModelProcs& procs);

}  // namespace vorla
