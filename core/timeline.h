// A timeline is anything that has frames: a level's movie, or a sprite
// instance playing its own copy of a sprite's tags.
#pragma once

#include <cstdint>

#include "core/tag_reader.h"

namespace vorla {

struct Movie;

// Results shared by the loader and the frame logic.
enum : int32_t {
    kResultOk = 0,
    kResultIncomplete = 1,  // try again after more data
    kResultEnd = 2,
    kResultNotMovie = -1,
    kResultOutOfMemory = -2,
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
    bool streamRestart = false;
    bool streamWait = false;
    bool playing = true;
    bool looping = true;
    uint32_t frameCount = 0;
    int32_t result = kResultOk;
    uint16_t levelNumber = 0;          // level of a movie, depth of a sprite instance
    const char* frameLabel = nullptr;  // last frame label read, inside the buffer

    Timeline() { TagReaderInit(reader, nullptr, 0); }
    Timeline(const Timeline&) = delete;
    Timeline& operator=(const Timeline&) = delete;
};

}  // namespace vorla
