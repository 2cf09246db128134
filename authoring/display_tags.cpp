/*
 * Encodes the bodies of tags that place or remove objects and that define shapes, morph shapes and
 * sounds. Each body is written front to back into a local BitWriter, with matrices, rectangles and
 * colour transforms left to the record writers. The shape and morph overloads that take a writer
 * ask it for its bounds and encoding, then pass both to the overload that takes raw bytes.
 */
#include "authoring/display_tags.h"

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla {

std::vector<uint8_t> Place2Body(const Place2& p) {
    // The flags byte comes first and the optional fields follow in ascending bit order, so the
    // tests here and the writes below must stay in step. A move with a matrix and a name gives
    // 0x01 + 0x04 + 0x20 = 0x25.
    uint8_t flags = 0;
    if (p.move) flags |= 0x01;
    if (p.characterId) flags |= 0x02;
    if (p.matrix) flags |= 0x04;
    if (p.colorTransform) flags |= 0x08;
    if (p.ratio) flags |= 0x10;
    if (p.name) flags |= 0x20;
    if (p.clipDepth) flags |= 0x40;
    BitWriter w;
    w.WriteU8(flags);
    w.WriteU16(p.depth);
    if (p.characterId) w.WriteU16(*p.characterId);
    if (p.matrix) WriteMatrix(w, *p.matrix);
    if (p.colorTransform) {
        ColorTransform ct = *p.colorTransform;
        ct.flags = ColorTransformFlagsFor(ct, true);
        WriteColorTransform(w, ct, true);
    }
    if (p.ratio) w.WriteU16(*p.ratio);
    if (p.name) w.WriteString(*p.name);
    if (p.clipDepth) w.WriteU16(*p.clipDepth);
    return w.Take();
}

std::vector<uint8_t> PlaceBody(uint16_t id, uint16_t depth, const Matrix& matrix,
                               const std::optional<ColorTransform>& colorTransform) {
    BitWriter w;
    w.WriteU16(id);
    w.WriteU16(depth);
    WriteMatrix(w, matrix);
    // No flag announces the transform: without one the body simply ends after the matrix.
    if (colorTransform) {
        ColorTransform ct = *colorTransform;
        ct.flags = ColorTransformFlagsFor(ct, false);
        WriteColorTransform(w, ct, false);
    }
    return w.Take();
}

std::vector<uint8_t> RemoveBody(uint16_t id, uint16_t depth) {
    BitWriter w;
    w.WriteU16(id);
    w.WriteU16(depth);
    return w.Take();
}

std::vector<uint8_t> Remove2Body(uint16_t depth) {
    BitWriter w;
    w.WriteU16(depth);
    return w.Take();
}

std::vector<uint8_t> ShapeBody(uint16_t id, const Rect& bounds, const std::vector<uint8_t>& shape) {
    BitWriter w;
    w.WriteU16(id);
    WriteRect(w, bounds);
    w.WriteBytes(shape);
    return w.Take();
}

std::vector<uint8_t> ShapeBody(uint16_t id, const ShapeWriter& shape) {
    return ShapeBody(id, shape.Bounds(), shape.Finish());
}

std::vector<uint8_t> MorphShapeBody(uint16_t id, const MorphShapeWriter& morph) {
    return MorphShapeBody(id, morph.StartBounds(), morph.EndBounds(), morph.Finish());
}

std::vector<uint8_t> MorphShapeBody(uint16_t id, const Rect& start, const Rect& end,
                                    const std::vector<uint8_t>& rest) {
    BitWriter w;
    w.WriteU16(id);
    // WriteRect flushes before and after itself, so each rectangle starts on a byte boundary and
    // the second does not share a byte with the first.
    WriteRect(w, start);
    WriteRect(w, end);
    w.WriteBytes(rest);
    return w.Take();
}

std::vector<uint8_t> SoundBody(uint16_t id, uint8_t format, uint32_t sampleCount,
                               const std::vector<uint8_t>& data, uint16_t seek) {
    BitWriter w;
    w.WriteU16(id);
    w.WriteU8(format);
    w.WriteU32(sampleCount);
    // The compression is the high four bits of the format byte: 0x2F gives 2 and writes the seek
    // word, while 0x3F gives 3 and the seek argument is ignored.
    if ((format >> 4) == 2) w.WriteU16(seek);
    w.WriteBytes(data);
    return w.Take();
}

}  // namespace vorla
