// The working pixel: four premultiplied 8-bit channels, each in its own
// 16-bit lane of a 64-bit word (blue bits 0-7, green 16-23, red 32-39, alpha
// 48-55), so that a channel times a factor up to 256 never spills into the
// next lane and all four channels can be multiplied at once.
#pragma once

#include <cstdint>

namespace vorla {

using WorkPixel = uint64_t;

constexpr WorkPixel kLaneMask = 0x00FF00FF00FF00FFull;
constexpr int32_t kWorkRowPixels = 256;

constexpr WorkPixel MakeWorkPixel(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha) {
    return WorkPixel{blue} | WorkPixel{green} << 16 | WorkPixel{red} << 32 | WorkPixel{alpha} << 48;
}

constexpr uint32_t BlueOf(WorkPixel p) { return static_cast<uint32_t>(p) & 0xFF; }
constexpr uint32_t GreenOf(WorkPixel p) { return static_cast<uint32_t>(p >> 16) & 0xFF; }
constexpr uint32_t RedOf(WorkPixel p) { return static_cast<uint32_t>(p >> 32) & 0xFF; }
constexpr uint32_t AlphaOf(WorkPixel p) { return static_cast<uint32_t>(p >> 48) & 0xFF; }

// top + bottom * (256 - top alpha) / 256, per lane; both premultiplied.
constexpr WorkPixel Over(WorkPixel top, WorkPixel bottom) {
    return (top + (((bottom * (256 - AlphaOf(top))) >> 8) & kLaneMask)) & kLaneMask;
}

}  // namespace vorla
