// A movie file being received into one buffer, the incremental load that
// makes its header and complete tags visible while the rest still arrives,
// and the per-movie character dictionary.
#pragma once

#include <cstdint>

#include "core/character.h"
#include "core/geometry.h"
#include "core/timeline.h"

namespace vorla {

struct Stage;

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
    uint32_t bufferSize = 0;            // bytes allocated (variables sinks grow it)
    uint32_t headerCount = 0;           // file-header bytes collected so far
    uint8_t headerArea[kFileHeaderSize] = {};
    bool headerParsed = false;
    int32_t lastLoadedFrame = -1;  // last frame whose TagShowFrame arrived
    uint32_t scanPos = 0;          // where the loaded-frames scan goes on
    Rect frameRect = {0, 1440, 0, 1440};
    Fixed frameRate = 0;       // frames per second
    uint32_t framePeriod = 0;  // milliseconds
    uint8_t version = 0;
    // The movie's shared JPEG tables: the first TagJpegTables body.
    const uint8_t* jpegTables = nullptr;
    uint32_t jpegTablesLength = 0;
    void* jpegDecoder = nullptr;  // made from the tables when first needed
    Stage* stage = nullptr;       // the stage showing this movie
    Movie* nextLevel = nullptr;
    char* url = nullptr;  // owned: where the movie came from, or null
    // A variables sink receives URL-encoded text instead of a movie.
    bool variablesSink = false;
    int32_t sinkLevel = -1;
    char* sinkPath = nullptr;  // owned
    CharacterDictionary dictionary = {};
    BlockPool characterPool = {};

    Movie();
    ~Movie();
};

// Appends received bytes; returns the movie's result (kOk, or the final
// kNotMovie or kOutOfMemory, after which later data is ignored). The result
// stays in movie.result, so a caller that reads it there may drop this one.
// Level 0 then tries to show its first frame.
Result AppendData(Movie& movie, const uint8_t* bytes, uint32_t count);

// Empties the movie: its objects leave the display, its characters and
// buffer are freed, and it waits for a new file.
void ResetMovie(Movie& movie);

// Frees the movie's buffer (or drops its share of a shared one).
void ReleaseMovieBuffer(Movie& movie);

// Milliseconds per frame for a frame rate in Fixed frames per second. A rate
// of 0 has no period of its own and plays at one frame per second.
uint32_t FramePeriodFromRate(Fixed frameRate);

}  // namespace vorla
