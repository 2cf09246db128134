// Bodies of the tags that place and remove objects, and of the simple
// definitions tests and examples build stages from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/morph_shapes.h"
#include "authoring/shapes.h"
#include "core/geometry.h"

namespace vorla {

// A TagPlace2 body. Only the fields that are set are written, with the flag
// bits that announce them; `move` modifies the object at the depth.
struct Place2 {
    uint16_t depth = 1;
    bool move = false;
    std::optional<uint16_t> characterId;
    std::optional<Matrix> matrix;
    std::optional<ColorTransform> colorTransform;  // written with alpha
    std::optional<uint16_t> ratio;
    std::optional<std::string> name;
    std::optional<uint16_t> clipDepth;
};
std::vector<uint8_t> Place2Body(const Place2& place);

// TagPlace: id, depth, matrix, and a colour transform without alpha if given.
std::vector<uint8_t> PlaceBody(uint16_t id, uint16_t depth, const Matrix& matrix,
                               const std::optional<ColorTransform>& colorTransform = {});
std::vector<uint8_t> RemoveBody(uint16_t id, uint16_t depth);  // TagRemove
std::vector<uint8_t> Remove2Body(uint16_t depth);              // TagRemove2

// A shape definition (TagShape, TagShape2, TagShape3: TagShape3 for a writer
// with alpha) whose bounds are what the drawing covers (ShapeWriter::Bounds),
// as a player trusts them for its dirty rectangles.
std::vector<uint8_t> ShapeBody(uint16_t id, const ShapeWriter& shape);
// A shape definition with the bounds the caller states, true or not, and the
// encoded shape that follows them (by default no styles, index widths 0 and
// the end record: a shape that draws nothing).
std::vector<uint8_t> ShapeBody(uint16_t id, const Rect& bounds,
                               const std::vector<uint8_t>& shape = {0, 0, 0, 0});

// A morph shape whose start and end bounds are what its two drawings cover.
std::vector<uint8_t> MorphShapeBody(uint16_t id, const MorphShapeWriter& morph);
// A morph shape with the start and end bounds the caller states and the
// encoded rest.
std::vector<uint8_t> MorphShapeBody(uint16_t id, const Rect& start, const Rect& end,
                                    const std::vector<uint8_t>& rest = {});

// A sound definition: format byte, sample count, the seek word for MPEG
// audio (compression 2), then the sample data.
std::vector<uint8_t> SoundBody(uint16_t id, uint8_t format, uint32_t sampleCount,
                               const std::vector<uint8_t>& data, uint16_t seek = 0);

// A matrix that only translates, in twips.
inline Matrix Translate(int32_t tx, int32_t ty) {
    return Matrix{kFixedOne, 0, 0, kFixedOne, tx, ty};
}

}  // namespace vorla
