/*
 * Steps through a movie's tags one header at a time, calling the visitor as it goes, and enters
 * sprite bodies by recursion. WalkMovieTags starts at the first tag with the count of available
 * bytes as the limit. WalkStream returns how its stream ended and leaves it to its caller to pass
 * that to streamEnd. A tag whose header is refused goes to Incomplete, which works out what it can
 * from the bytes present.
 */
#include "tools/tag_walk.h"

#include "core/tag_codes.h"
#include "core/tag_reader.h"

namespace vorla::tools {

namespace {

// Describes the tag at `pos` that ReadTagHeader refused within `limit`.
WalkEnd Incomplete(const uint8_t* data, uint32_t pos, uint32_t limit) {
    WalkEnd end;
    end.kind = WalkEnd::kIncomplete;
    end.offset = pos;
    end.limit = limit;
    // Summed in 64 bits because a position near the top of the 32-bit range would wrap round and
    // pass the check.
    if (uint64_t{pos} + 2 > limit) return end;
    uint32_t word = uint32_t{data[pos]} | uint32_t{data[pos + 1]} << 8;
    end.code = word >> 6;
    uint64_t length = word & 63;
    uint64_t bodyStart = uint64_t{pos} + 2;
    if (length == 63) {
        if (bodyStart + 4 > limit) return end;
        const uint8_t* p = data + bodyStart;
        length = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
        bodyStart += 4;
    }
    // With pos 100 and header word 0x0045, code is 1, length 5 and neededEnd 107.
    end.neededEnd = bodyStart + length;
    return end;
}

WalkEnd WalkStream(const uint8_t* data, uint32_t start, uint32_t limit, int depth,
                   const WalkVisitor& visitor) {
    TagReader reader;
    TagReaderInit(reader, data, start);
    int32_t frame = 0;
    for (;;) {
        if (reader.pos >= limit) {
            WalkEnd end;
            end.kind = WalkEnd::kDataEnd;
            end.offset = reader.pos;
            end.limit = limit;
            return end;
        }
        if (ReadTagHeader(reader, limit) < 0) return Incomplete(data, reader.pos, limit);
        TagInfo info{reader.tagStart,
                     static_cast<uint32_t>(reader.tagCode),
                     reader.pos - reader.tagStart == 6,
                     reader.tagEnd - reader.pos,
                     reader.pos,
                     depth};
        if (visitor.tag) visitor.tag(info);
        if (info.code == TagEnd) {
            WalkEnd end;
            end.kind = WalkEnd::kTagEnd;
            end.offset = info.offset;
            end.limit = limit;
            end.trailingBytes = limit - reader.tagEnd;
            return end;
        }
        if (info.code == TagShowFrame && visitor.frameEnd) visitor.frameEnd(depth, frame++);
        // The nested stream starts four bytes into the body, so a shorter body has none to walk.
        if (info.code == TagSprite && info.length >= 4) {
            if (depth + 1 > kMaxSpriteNesting) {
                if (visitor.nestingTooDeep) visitor.nestingTooDeep(depth + 1, info.offset);
            } else {
                WalkEnd inner =
                    WalkStream(data, info.bodyOffset + 4, reader.tagEnd, depth + 1, visitor);
                if (visitor.streamEnd) visitor.streamEnd(depth + 1, inner);
            }
        }
        // The outer walk resumes at the tag's end however an inner walk ended.
        reader.pos = reader.tagEnd;
    }
}

}  // namespace

WalkEnd WalkMovieTags(const Movie& movie, const WalkVisitor& visitor) {
    WalkEnd end;
    if (!movie.headerParsed) return end;
    end = WalkStream(movie.buffer, movie.firstTagOffset, movie.available, 0, visitor);
    if (visitor.streamEnd) visitor.streamEnd(0, end);
    return end;
}

std::string TagDisplayName(uint32_t code) {
    const char* name = TagName(code);
    return name ? std::string(name) : "Tag" + std::to_string(code);
}

}  // namespace vorla::tools
