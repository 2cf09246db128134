// The rasterizer's units. Edge positions and slopes are 16.16 (`Fixed`).
// Device units are pixels, or under anti-aliasing quarter pixels in both
// axes: a pixel is then kSubSamples x kSubSamples samples, and a pixel row
// is kSubSamples device rows (sub-rows).
#pragma once

#include <cstdint>

#include "core/geometry.h"

namespace vorla {

constexpr int32_t kFixedShift = 16;
constexpr int32_t kFixedHalf = kFixedOne / 2;

constexpr int32_t kSubSamples = 4;
constexpr int32_t kSubShift = 2;  // log2 of kSubSamples
constexpr int32_t kSubMask = kSubSamples - 1;
// Samples of one pixel, and its log2.
constexpr int32_t kPixelSamples = kSubSamples * kSubSamples;
constexpr int32_t kPixelSampleShift = 2 * kSubShift;

// Anti-aliased device units per pixel (1 without anti-aliasing).
constexpr int32_t DeviceScale(bool antiAlias) {
    return antiAlias ? kSubSamples : 1;
}
// The pixel that holds an anti-aliased device x or row (rounds down).
constexpr int32_t DeviceToPixel(int32_t device) {
    return device >> kSubShift;
}
constexpr int32_t PixelToDevice(int32_t pixel) {
    return pixel * kSubSamples;
}
// The sample column (or sub-row) of a device x (or row) within its pixel.
constexpr int32_t SubSampleOf(int32_t device) {
    return device & kSubMask;
}
// Whether a device row is the last sub-row of its pixel row.
constexpr bool IsLastSubRow(int32_t row) {
    return SubSampleOf(row) == kSubSamples - 1;
}

static_assert(kSubSamples == 1 << kSubShift, "kSubShift is log2 of kSubSamples");
static_assert(DeviceToPixel(-1) == -1 && SubSampleOf(-1) == kSubMask, "floor for negatives");

}  // namespace vorla
