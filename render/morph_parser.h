// The steps of a morph build, for the builder and its tests: interpolation
// of the values a morph body carries in start and end pairs, and the morph
// style arrays.
#pragma once

#include <cstdint>

#include "core/geometry.h"
#include "render/shape_parser.h"

namespace vorla {

// Each channel, byte, element or coordinate interpolated by ratio t
// (0..65535 of 65536), rounded to nearest. A Curve is straight only when
// both ends are.
ChannelColor MorphColor(const ChannelColor& start, const ChannelColor& end, uint16_t t);
RGBA MorphRGBA(RGBA start, RGBA end, uint16_t t);
Matrix MorphMatrix(const Matrix& start, const Matrix& end, uint16_t t);
Curve MorphCurve(const Curve& start, const Curve& end, uint16_t t);

// Reads a morph fill style array and line style array at ratio t into the
// parser's slots, making their Paints (the clip mask for every fill when
// the parser's clipArrays is set). Does not read the index widths. False
// when a Paint or slot array cannot be had or the counts cannot fit in the
// data left.
bool ReadMorphStyleArrays(ShapeParser& parser, uint16_t t);

}  // namespace vorla
