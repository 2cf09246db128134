// Writing tags and whole movies.
//
// A movie file is the 8-byte file header ("MXV", version, declared length),
// the movie header (frame rectangle, u16 8.8 frame rate, u16 frame count) and
// a stream of tags ending with TagEnd. A sprite definition carries a stream
// of the same kind inside its body, so TagStream serves both.
//
// Bodies are built with BitWriter and the record writers; the helpers below
// cover the tags whose bodies are a single plain record. Later layers (shapes,
// actions, bitmaps, ...) add their own *Body helpers in the same style.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "authoring/bit_writer.h"
#include "authoring/records.h"
#include "core/geometry.h"
#include "core/tag_codes.h"

namespace vorla {

enum class TagForm {
    Auto,  // short form for bodies of 0..62 bytes, long form from 63 on
    Long,  // long form whatever the length
};

// The largest body the short form can describe; 63 marks the long form.
constexpr uint32_t kMaxShortTagLength = 62;

// A tag header for a body of `length` bytes. Codes above kMaxTagCode throw
// std::out_of_range.
void WriteTagHeader(BitWriter& w, uint32_t code, uint32_t length, TagForm form = TagForm::Auto);

// A sequence of tags: a movie's top level or a sprite's own timeline.
class TagStream {
  public:
    void AddTag(uint32_t code, const std::vector<uint8_t>& body, TagForm form = TagForm::Auto);
    void AddTag(uint32_t code, const uint8_t* body, size_t length, TagForm form = TagForm::Auto);
    // Bytes appended as they stand, for streams that are broken on purpose
    // (a truncated tag, a header that lies about its length). They count as
    // neither a frame nor an end.
    void AddRaw(const std::vector<uint8_t>& bytes);
    void ShowFrame() { AddTag(TagShowFrame, nullptr, 0); }
    void End() { AddTag(TagEnd, nullptr, 0); }

    // How many TagShowFrame tags have been added (by any route but AddRaw).
    uint32_t FrameCount() const { return frames_; }
    // Whether the last thing added was a TagEnd.
    bool Ended() const { return ended_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t frames_ = 0;
    bool ended_ = false;
};

// The body of a TagSprite: u16 id, u16 frame count (the stream's ShowFrame
// count unless given), then the stream, with a TagEnd appended when the
// stream does not already end with one.
std::vector<uint8_t> SpriteBody(uint16_t id, const TagStream& stream,
                                std::optional<uint16_t> frameCount = std::nullopt);

// Bodies of tags made of one plain record.
std::vector<uint8_t> BackgroundBody(RGBA color);              // TagBackground: RGB
std::vector<uint8_t> FrameLabelBody(std::string_view label);  // TagFrameLabel: string
std::vector<uint8_t> FreeCharacterBody(uint16_t id);          // TagFreeCharacter: u16 id

// u16 8.8 frames per second.
constexpr uint16_t FrameRate(uint8_t whole, uint8_t fraction256 = 0) {
    return static_cast<uint16_t>(whole << 8 | fraction256);
}

struct FinishOptions {
    // Append TagEnd unless the stream already ends with one.
    bool appendEnd = true;
    // A declared length to write instead of the true file length.
    std::optional<uint32_t> declaredLength;
};

// A whole movie: header fields plus the top-level tag stream.
class MovieWriter {
  public:
    uint8_t version = 1;
    Rect frameRect{0, 550 * 20, 0, 400 * 20};  // twips
    uint16_t frameRate = FrameRate(12);        // 8.8 frames per second
    // Written as the ShowFrame count of `tags` when not set.
    std::optional<uint16_t> frameCount;
    TagStream tags;

    // Shorthands for tags.AddTag / ShowFrame.
    void AddTag(uint32_t code, const std::vector<uint8_t>& body, TagForm form = TagForm::Auto) {
        tags.AddTag(code, body, form);
    }
    void ShowFrame() { tags.ShowFrame(); }

    // The complete file. Throws std::length_error when the file would exceed
    // 4 GiB or, with no explicit frameCount, the frame count 65535.
    std::vector<uint8_t> Finish(const FinishOptions& options = {}) const;
};

}  // namespace vorla
