// Device-space edges: quadratic pieces, monotonic in y, that the rasterizer
// scans. Every crossing of an edge changes the inside state of its paints.
#pragma once

#include <cstdint>

namespace vorla {

struct Paint;

enum EdgeRule : uint8_t {
    TwoSided = 0,  // one paint on each side (paint 0 and paint 1)
    EvenOdd = 1,
    NonZero = 2,
};

constexpr uint32_t kEdgesPerChunk = 600;

struct Edge {
    Edge* next;        // next edge of the same object
    Edge* bucketNext;  // the rasterizer's row bucket
    Paint* paint0;
    Paint* paint1;     // TwoSided only
    int16_t x0, y0;    // the upper end: y0 <= y1
    int16_t cx, cy;
    int16_t x1, y1;
    uint8_t straight;  // flat enough to step as a line
    uint8_t rule;      // EdgeRule
    int8_t direction;  // +1 downward in path order, -1 when reversed
};

}  // namespace vorla
