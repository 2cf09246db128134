// Walking the tags of a loaded movie for inspection, including the tag
// streams embedded in sprite definitions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/movie.h"

namespace vorla::tools {

// How deep sprite definitions inside sprite definitions are followed.
constexpr int kMaxSpriteNesting = 16;

struct TagInfo {
    uint32_t offset;  // of the tag header, from the start of the file
    uint32_t code;
    bool longForm;
    uint32_t length;  // of the body
    uint32_t bodyOffset;
    int depth;  // 0 at the top level, 1 inside a sprite, ...
};

// How a walk over one stream ended.
struct WalkEnd {
    enum Kind {
        kTagEnd,      // at a TagEnd
        kDataEnd,     // the data ran out exactly at a tag boundary, no TagEnd
        kIncomplete,  // a tag starts but does not end within the data
    } kind = kDataEnd;
    uint32_t offset = 0;         // TagEnd's header, the end of data, or the incomplete tag
    int64_t code = -1;           // the incomplete tag's code, when its header arrived
    uint64_t neededEnd = 0;      // where the incomplete tag would end, when known
    uint32_t limit = 0;          // where the data ended
    uint32_t trailingBytes = 0;  // bytes after TagEnd inside the stream
};

struct WalkVisitor {
    std::function<void(const TagInfo&)> tag;
    std::function<void(int depth, int32_t frame)> frameEnd;  // after each TagShowFrame
    // The end of an embedded stream (depth > 0) or of the movie (depth 0).
    std::function<void(int depth, const WalkEnd&)> streamEnd;
    std::function<void(int depth, uint32_t offset)> nestingTooDeep;
};

// Walks the movie's top-level tags (and embedded sprite streams) over the
// bytes that have arrived. Returns how the top-level walk ended.
WalkEnd WalkMovieTags(const Movie& movie, const WalkVisitor& visitor);

// "TagShowFrame", or "Tag<code>" for a code without a name.
std::string TagDisplayName(uint32_t code);

}  // namespace vorla::tools
