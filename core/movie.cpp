// Incremental loading. The 8-byte file header is collected first; it names
// the file's length, and one buffer of exactly that size receives every later
// byte. The movie header is parsed as soon as it is complete, and while the
// file is still arriving a scan over the complete tags counts how many frames
// can already be shown.
#include "core/movie.h"

#include <cstring>

#include "core/display.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/stage.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

namespace vorla {

namespace {

// Bytes the file header plus the movie header occupy, given the first byte
// of the frame rectangle (whose top five bits are the field width).
uint32_t MovieHeaderEnd(uint8_t rectFirstByte) {
    uint32_t nbits = rectFirstByte >> 3;
    return kFileHeaderSize + (5 + 4 * nbits + 7) / 8 + 4;
}

void ParseMovieHeader(Movie& movie) {
    TagReader& r = movie.reader;
    TagReaderInit(r, movie.buffer, kFileHeaderSize);
    r.tagEnd = movie.available;  // keeps the header reads inside what has arrived
    movie.frameRect = ReadRect(r);
    movie.frameRate = static_cast<Fixed>(uint32_t{ReadU16(r)} << 8);
    movie.framePeriod = FramePeriodFromRate(movie.frameRate);
    movie.frameCount = ReadU16(r);
    r.tagEnd = kNoTagEnd;
    movie.firstTagOffset = r.pos;
    movie.scanPos = r.pos;
    movie.currentFrame = -1;
    movie.frameLabel = nullptr;
    movie.headerParsed = true;
}

void ScanLoadedFrames(Movie& movie) {
    TagReader scan;
    TagReaderInit(scan, movie.buffer, movie.scanPos);
    while (ReadTagHeader(scan, movie.available) >= 0) {
        if (scan.tagCode == TagShowFrame) movie.lastLoadedFrame++;
        scan.pos = scan.tagEnd;
        movie.scanPos = scan.pos;
    }
}

// A variables sink only collects text, growing its buffer with room to spare
// (and always one byte for the terminating zero).
Result AppendVariablesText(Movie& sink, const uint8_t* bytes, uint32_t count) {
    if (count == 0) return sink.result;
    uint64_t total = uint64_t{sink.available} + count;
    if (total > kMaxMovieLength) {
        sink.result = Result::kOutOfMemory;
        return sink.result;
    }
    if (total >= sink.bufferSize) {
        uint32_t size = static_cast<uint32_t>(total) + 2049;
        uint8_t* grown = static_cast<uint8_t*>(MemAlloc(size));
        if (!grown) {
            sink.result = Result::kOutOfMemory;
            return sink.result;
        }
        if (sink.available) std::memcpy(grown, sink.buffer, sink.available);
        MemFree(sink.buffer);
        sink.buffer = grown;
        sink.bufferSize = size;
    }
    std::memcpy(sink.buffer + sink.available, bytes, count);
    sink.available = static_cast<uint32_t>(total);
    return sink.result;
}

Result LoadMovieBytes(Movie& movie, const uint8_t* bytes, uint32_t count) {
    if (IsError(movie.result)) return movie.result;

    if (movie.declaredLength < 0) {
        uint32_t take = kFileHeaderSize - movie.headerCount;
        if (take > count) take = count;
        std::memcpy(movie.headerArea + movie.headerCount, bytes, take);
        movie.headerCount += take;
        bytes += take;
        count -= take;
        if (movie.headerCount < kFileHeaderSize) return movie.result;

        const uint8_t* h = movie.headerArea;
        movie.version = h[3];
        uint32_t declared =
            uint32_t{h[4]} | uint32_t{h[5]} << 8 | uint32_t{h[6]} << 16 | uint32_t{h[7]} << 24;
        if (h[0] != 'M' || h[1] != 'X' || h[2] != 'V' || declared < kFileHeaderSize) {
            movie.result = Result::kNotMovie;
            return movie.result;
        }
        uint8_t* buffer =
            declared <= kMaxMovieLength ? static_cast<uint8_t*>(MemAlloc(declared)) : nullptr;
        if (!buffer) {
            movie.result = Result::kOutOfMemory;
            return movie.result;
        }
        std::memcpy(buffer, movie.headerArea, kFileHeaderSize);
        movie.buffer = buffer;
        movie.bufferSize = declared;
        movie.declaredLength = static_cast<int32_t>(declared);
        TagReaderInit(movie.reader, buffer, kFileHeaderSize);
        movie.available = kFileHeaderSize;
    }

    const uint32_t declared = static_cast<uint32_t>(movie.declaredLength);
    uint32_t room = declared - movie.available;
    if (count > room) count = room;  // bytes past the declared end are dropped
    if (count > 0) {
        std::memcpy(movie.buffer + movie.available, bytes, count);
        movie.available += count;
    }

    // Parse the movie header once it has arrived whole: from the 21st byte
    // on, or earlier when the file itself is that short.
    if (!movie.headerParsed && (movie.available > 20 || movie.available == declared) &&
        movie.available > kFileHeaderSize &&
        movie.available >= MovieHeaderEnd(movie.buffer[kFileHeaderSize])) {
        ParseMovieHeader(movie);
    }

    if (movie.headerParsed) {
        if (movie.available < declared)
            ScanLoadedFrames(movie);
        else
            movie.lastLoadedFrame = kAllFramesLoaded;
    }
    return movie.result;
}

}  // namespace

uint32_t FramePeriodFromRate(Fixed frameRate) {
    if (frameRate <= 0) return 1000;
    return static_cast<uint32_t>(65536000 / frameRate);
}

Result AppendData(Movie& movie, const uint8_t* bytes, uint32_t count) {
    if (movie.variablesSink) return AppendVariablesText(movie, bytes, count);
    const Result result = LoadMovieBytes(movie, bytes, count);
    if (movie.stage == &movie && !movie.stage->started) Model().levelZeroData(*movie.stage);
    return result;
}

void ReleaseMovieBuffer(Movie& movie) {
    if (movie.bufferRefCount) {
        if (--*movie.bufferRefCount == 0) {
            MemFree(movie.buffer);
            MemFree(movie.bufferRefCount);
        }
        movie.bufferRefCount = nullptr;
    } else {
        MemFree(movie.buffer);
    }
    movie.buffer = nullptr;
    TagReaderInit(movie.reader, nullptr, 0);
    movie.available = 0;
}

Movie::Movie() {
    owner = this;
    BlockPoolInit(characterPool, sizeof(Character), kCharactersPerChunk);
}

Movie::~Movie() {
    ResetMovie(*this);
    BlockPoolDestroy(characterPool);
    MemFree(sinkPath);
    MemFree(url);
}

void ResetMovie(Movie& movie) {
    // The stream's feeder reads the buffer, defines sounds and starts them:
    // it stops before any of that goes.
    StopStreamSound(movie);
    // A level's root object hangs below the display root; a loaded movie's
    // object belongs to its parent, which removes it (and this movie) itself.
    Display* display = movie.display;
    PlacedObject* root = movie.rootObject;
    if (root && display && root->parent == &display->root) {
        RemoveExactChild(display->root, *root);
    }
    movie.rootObject = nullptr;
    // Queued action blocks point into the buffer that is about to go.
    if (display) CancelActions(display->actionQueue, &movie);
    FreeAllCharacters(movie);
    Model().releaseJpegTables(movie);
    movie.jpegTables = nullptr;
    movie.jpegTablesLength = 0;
    ReleaseMovieBuffer(movie);
    movie.bufferSize = 0;
    ResetTimeline(movie);
    movie.firstTagOffset = 0;
    FreeVariables(movie);
    movie.headerParsed = false;
    movie.headerCount = 0;
    movie.declaredLength = -1;
    movie.lastLoadedFrame = -1;
    movie.scanPos = 0;
}

}  // namespace vorla
