/*
 * Frames tag bodies with headers, collects them in a stream and wraps that stream into a sprite
 * body or a complete movie file. TagStream keeps a frame count and an ended flag as tags are
 * added, and both wrappers rely on these to fill in the frame count and decide whether a closing
 * TagEnd is needed. The small body helpers produce input for AddTag.
 */
#include "authoring/movie_writer.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace vorla {

void WriteTagHeader(BitWriter& w, uint32_t code, uint32_t length, TagForm form) {
    // The code shares a 16-bit word with a 6-bit length, so a larger code would lose its top bits
    // in the cast.
    if (code > kMaxTagCode)
        throw std::out_of_range("WriteTagHeader: tag code " + std::to_string(code) +
                                " needs more than 10 bits");
    // Code 2 with 10 bytes becomes 2 * 64 + 10 = 138. A body of 63 bytes must use the long form,
    // as 63 in the length bits announces the 32-bit length.
    if (form == TagForm::Auto && length <= kMaxShortTagLength) {
        w.WriteU16(static_cast<uint16_t>(code << 6 | length));
        return;
    }
    w.WriteU16(static_cast<uint16_t>(code << 6 | 63));
    w.WriteU32(length);
}

void TagStream::AddTag(uint32_t code, const std::vector<uint8_t>& body, TagForm form) {
    AddTag(code, body.data(), body.size(), form);
}

void TagStream::AddTag(uint32_t code, const uint8_t* body, size_t length, TagForm form) {
    if (length > std::numeric_limits<uint32_t>::max())
        throw std::length_error("TagStream::AddTag: body longer than 4 GiB");
    // The tag is assembled apart from the stream, so a code that makes WriteTagHeader throw leaves
    // bytes_, frames_ and ended_ unchanged.
    BitWriter w;
    WriteTagHeader(w, code, static_cast<uint32_t>(length), form);
    w.WriteBytes(body, length);
    const std::vector<uint8_t>& tag = w.Bytes();
    bytes_.insert(bytes_.end(), tag.begin(), tag.end());
    if (code == TagShowFrame) ++frames_;
    // Set anew by each tag, so adding a tag after an end clears the flag again.
    ended_ = code == TagEnd;
}

void TagStream::AddRaw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    // Raw bytes are not parsed: even if they encode a TagEnd, the stream counts as not ended and
    // the wrappers append another. An empty vector changes nothing.
    if (!bytes.empty()) ended_ = false;
}

std::vector<uint8_t> SpriteBody(uint16_t id, const TagStream& stream,
                                std::optional<uint16_t> frameCount) {
    // The limit applies to the counted frames only; an explicit frameCount is written as given,
    // even if it disagrees with the stream.
    if (!frameCount && stream.FrameCount() > 0xFFFF)
        throw std::length_error("SpriteBody: more than 65535 frames");
    BitWriter w;
    w.WriteU16(id);
    w.WriteU16(frameCount ? *frameCount : static_cast<uint16_t>(stream.FrameCount()));
    w.WriteBytes(stream.Bytes());
    // The end tag goes into the output and not into the stream, which can still be extended and
    // wrapped again.
    if (!stream.Ended()) WriteTagHeader(w, TagEnd, 0);
    return w.Take();
}

std::vector<uint8_t> BackgroundBody(RGBA color) {
    BitWriter w;
    WriteRGB(w, color);
    return w.Take();
}

std::vector<uint8_t> FrameLabelBody(std::string_view label) {
    BitWriter w;
    w.WriteString(label);
    return w.Take();
}

std::vector<uint8_t> FreeCharacterBody(uint16_t id) {
    BitWriter w;
    w.WriteU16(id);
    return w.Take();
}

std::vector<uint8_t> MovieWriter::Finish(const FinishOptions& options) const {
    if (!frameCount && tags.FrameCount() > 0xFFFF)
        throw std::length_error("MovieWriter::Finish: more than 65535 frames");
    BitWriter w;
    w.WriteBytes("MXV", 3);
    w.WriteU8(version);
    w.WriteU32(0);  // declared length, patched below once the size is known
    WriteRect(w, frameRect);
    w.WriteU16(frameRate);
    w.WriteU16(frameCount ? *frameCount : static_cast<uint16_t>(tags.FrameCount()));
    w.WriteBytes(tags.Bytes());
    if (options.appendEnd && !tags.Ended()) WriteTagHeader(w, TagEnd, 0);

    std::vector<uint8_t> file = w.Take();
    if (file.size() > std::numeric_limits<uint32_t>::max())
        throw std::length_error("MovieWriter::Finish: file longer than 4 GiB");
    // The true length is that of the whole file, including the 8 header bytes.
    const uint32_t declared =
        options.declaredLength ? *options.declaredLength : static_cast<uint32_t>(file.size());
    // Bytes 4 to 7 follow the three signature bytes and the version. The low byte goes first, so
    // 300 becomes 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        file[4 + i] = static_cast<uint8_t>(declared >> (8 * i));
    return file;
}

}  // namespace vorla
