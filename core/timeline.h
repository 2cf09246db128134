// A timeline is anything that has frames: a level's movie, a movie loaded
// into a sprite target, or a sprite instance playing its own copy of a
// sprite's tags. It reads its tag stream frame by frame and hands each tag to
// the dispatcher.
#pragma once

#include <cstdint>

#include "core/result.h"
#include "core/sound_descriptor.h"
#include "core/tag_reader.h"

namespace vorla {

struct Movie;
struct Display;
struct PlacedObject;
struct SoundChannel;

// A variable of a timeline: owned name and value texts, in creation order.
struct Variable {
    Variable* next;
    char* name;
    char* value;
};

struct Timeline {
    TagReader reader;                  // over this timeline's tag stream
    Movie* owner = nullptr;            // whose character dictionary this timeline uses
    Timeline* nextTimeline = nullptr;  // next timeline registered with the display
    uint32_t firstTagOffset = 0;
    uint32_t available = 0;  // bytes of the stream received so far
    bool atEnd = false;
    int32_t currentFrame = -1;  // -1 before the first frame is shown
    bool seeking = false;       // tags are being replayed quietly
    // Set when playing starts and on seek: the stream's decoder starts afresh.
    bool streamRestart = false;
    bool playing = true;
    bool looping = true;
    uint32_t frameCount = 0;
    Result result = Result::kOk;
    uint16_t levelNumber = 0;          // level of a movie, depth of a sprite instance
    const char* frameLabel = nullptr;  // last frame label read, inside the buffer
    Display* display = nullptr;
    PlacedObject* rootObject = nullptr;  // the object that shows this timeline
    // Streaming sound. The feeder (sound/stream.h) reads and writes these
    // on the sound thread, under the mixer lock.
    SoundDescriptor streamDescriptor{};  // from the stream head
    SoundChannel* streamChannel = nullptr;
    int32_t streamFrame = 0;       // the last frame the feeder consumed
    uint32_t streamFeederPos = 0;  // offset of the feeder's next tag
    bool streamFinished = false;   // the feeder reached the end tag
    bool streamStarved = false;    // waiting for data before playing on
    bool streamTrimPending = false;
    // Variables.
    Variable* variablesHead = nullptr;
    Variable* variablesTail = nullptr;

    Timeline() { TagReaderInit(reader, nullptr, 0); }
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;
};

// A movie owns its dictionary; a sprite instance uses its movie's.
inline bool IsMovie(const Timeline& t) {
    return reinterpret_cast<const void*>(t.owner) == reinterpret_cast<const void*>(&t);
}

// Back to no data and frame -1, playing and looping.
void ResetTimeline(Timeline& timeline);

// 2 at the end, 1 when the next tag has not fully arrived, otherwise
// dispatches one tag and returns the timeline's result (0 normally).
[[nodiscard]] Result StepTag(Timeline& timeline);
// Steps tags until frame n is shown or a step returns non-zero; returns the
// last step's value (0 when frame n was reached).
[[nodiscard]] Result AdvanceToFrame(Timeline& timeline, int32_t n);
// Reaches frame n. With rebuild, going back replays quietly from the first
// tag and keeps the objects that did not change. Short of data
// (kIncomplete) the timeline stays at the last frame that has arrived.
[[nodiscard]] Result Seek(Timeline& timeline, int32_t n, bool rebuild);
// Moves a playing timeline on by k frames, looping or stopping at the end.
void AdvanceFrames(Timeline& timeline, int32_t k);
void Play(Timeline& timeline);
void Stop(Timeline& timeline);
void GotoFrame(Timeline& timeline, int32_t n);
// The frame a label names (ASCII case ignored) among the received tags, or -1.
int32_t FindFrameLabel(const Timeline& timeline, const char* name);

// Stops the timeline's streaming sound and forgets its channel; a movie's
// stream then buffers again before it restarts. A timeline without one is
// untouched.
void StopStreamSound(Timeline& timeline);

// Sound tag handlers, shared by the dispatcher and the stream feeder (which
// reads the tags ahead of the picture, on the sound thread). The reader is
// at the tag body.
// TagSound: a sound character over the rest of the body (nothing for a
// compression the mixer cannot play).
void DefineSoundTag(Timeline& timeline, TagReader& reader);
// TagStartSound: the sound the id names starts, owned by the timeline.
void StartSoundTag(Timeline& timeline, TagReader& reader);
// TagStreamHead, TagStreamHead2: the stream descriptor's format, samples per
// frame and latency; no data yet.
void ReadStreamHead(Timeline& timeline, TagReader& reader);

// Releases the variables of a timeline.
void FreeVariables(Timeline& timeline);

}  // namespace vorla
