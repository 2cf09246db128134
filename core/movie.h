// A movie file being received into one buffer, and the incremental load that
// makes its header and complete tags visible while the rest still arrives.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "core/timeline.h"

namespace vorla {

// The largest declared file length we accept a buffer for. Real movies stay
// far below it; a header claiming more is treated as an allocation failure
// rather than an attempt to reserve gigabytes.
constexpr uint32_t kMaxMovieLength = 256u << 20;

// lastLoadedFrame once every declared byte has arrived.
constexpr int32_t kAllFramesLoaded = 16000;

constexpr uint32_t kFileHeaderSize = 8;

struct Movie : Timeline {
    int32_t declaredLength = -1;        // -1 until the file header has arrived
    int32_t* bufferRefCount = nullptr;  // shared buffers only; null when owned alone
    uint8_t* buffer = nullptr;          // declaredLength bytes once allocated
    uint32_t headerCount = 0;           // file-header bytes collected so far
    uint8_t headerArea[kFileHeaderSize] = {};
    bool headerParsed = false;
    int32_t lastLoadedFrame = -1;  // last frame whose TagShowFrame arrived
    uint32_t scanPos = 0;          // where the loaded-frames scan goes on
    Rect frameRect = {0, 1440, 0, 1440};
    Fixed frameRate = 0;       // frames per second
    uint32_t framePeriod = 0;  // milliseconds
    uint8_t version = 0;

    Movie() { owner = this; }
    ~Movie();
};

// Appends received bytes; returns the movie's result (0, or -1 not a movie,
// -2 out of memory; both are final and later data is ignored).
int32_t AppendData(Movie& movie, const uint8_t* bytes, uint32_t count);

// Frees the movie's buffer (or drops its share of a shared one).
void ReleaseMovieBuffer(Movie& movie);

// Milliseconds per frame for a frame rate in Fixed frames per second. A rate
// of 0 has no period of its own and plays at one frame per second.
uint32_t FramePeriodFromRate(Fixed frameRate);

}  // namespace vorla
