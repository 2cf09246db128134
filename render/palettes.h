// The colour tables of the palette frame formats.
#pragma once

#include <cstdint>

#include "render/color_table.h"
#include "render/frame_buffer.h"

namespace vorla {

constexpr uint32_t kColorCubePaletteSize = 226;

// The 226-entry palette (0x00RRGGBB): 16 greys, then the 6 x 6 x 6 colour
// cube without the greys it repeats.
void ColorCubePalette(uint32_t entries[kColorCubePaletteSize]);

// The palette frame buffers of `format` use: 2, 4, 16 or 226 entries written
// to `entries`, 0 for formats that have no palette.
uint32_t FramePalette(PixelFormat format, uint32_t entries[kMaxColorEntries]);

}  // namespace vorla
