// The colour tables of the palette frame formats. There is no palette device
// on Linux to take a system palette from, so each palette format has a fixed
// table of its own; index 0 is black in every one of them, which is what the
// zero-filled bits of a new frame buffer show.
//
// - 1-bit: black, white. Solid colours become 4 x 4 mixtures of the two by
//   their grey level, which needs black first and white last.
// - 2-bit: black, dark grey, light grey, white, evenly spaced. With four
//   entries no set of hues covers the colour space; even greys keep the
//   brightness error smallest and dither into clean intermediate levels.
// - 4-bit: the classic 16-colour palette of 16-colour displays (the eight
//   half-intensity colours with silver, then grey and the eight full ones).
//   It keeps the primary and secondary hues that movies use for solid
//   shapes exact, so red stays red, where 16 greys would turn every hue into
//   a grey; error diffusion and the 4 x 4 tiles fill in the rest.
// - 8-bit: the 226-entry cube palette: 16 greys, then every colour of the
//   6-level cube (0, 51, 102, 153, 204, 255 per channel) except its six
//   greys, blue outermost and red innermost.
#include "render/palettes.h"

namespace vorla {

namespace {

constexpr uint32_t kTwoGreys[2] = {0x000000, 0xFFFFFF};
constexpr uint32_t kFourGreys[4] = {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF};
constexpr uint32_t kSixteenColors[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

constexpr uint32_t kCubeLevels[6] = {0, 51, 102, 153, 204, 255};

uint32_t CopyEntries(const uint32_t* from, uint32_t count, uint32_t* to) {
    for (uint32_t i = 0; i < count; i++)
        to[i] = from[i];
    return count;
}

}  // namespace

void ColorCubePalette(uint32_t entries[kColorCubePaletteSize]) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 16; i++) {
        const uint32_t v = i == 15 ? 255 : i * 16;
        entries[n++] = v << 16 | v << 8 | v;
    }
    for (uint32_t b = 0; b < 6; b++) {
        for (uint32_t g = 0; g < 6; g++) {
            for (uint32_t r = 0; r < 6; r++) {
                if (r == g && g == b) continue;
                entries[n++] = kCubeLevels[r] << 16 | kCubeLevels[g] << 8 | kCubeLevels[b];
            }
        }
    }
}

uint32_t FramePalette(PixelFormat format, uint32_t entries[kMaxColorEntries]) {
    switch (format) {
        case kFormatIndexed1:
            return CopyEntries(kTwoGreys, 2, entries);
        case kFormatIndexed2:
            return CopyEntries(kFourGreys, 4, entries);
        case kFormatIndexed4:
            return CopyEntries(kSixteenColors, 16, entries);
        case kFormatIndexed8:
            ColorCubePalette(entries);
            return kColorCubePaletteSize;
        default:
            return 0;
    }
}

}  // namespace vorla
