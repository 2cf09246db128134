// Tag codes of the movie format and their names.
#pragma once

#include <cstdint>

namespace vorla {

enum TagCode : uint16_t {
    TagEnd = 0,
    TagShowFrame = 1,
    TagShape = 2,
    TagFreeCharacter = 3,
    TagPlace = 4,
    TagRemove = 5,
    TagBitsJpeg = 6,
    TagButton = 7,
    TagJpegTables = 8,
    TagBackground = 9,
    TagFont = 10,
    TagText = 11,
    TagActions = 12,
    TagFontInfo = 13,
    TagSound = 14,
    TagStartSound = 15,
    TagButtonSound = 17,
    TagStreamHead = 18,
    TagStreamBlock = 19,
    TagBitsLossless = 20,
    TagBitsJpeg2 = 21,
    TagShape2 = 22,
    TagButtonColor = 23,
    TagPlace2 = 26,
    TagRemove2 = 28,
    TagShape3 = 32,
    TagText2 = 33,
    TagButton2 = 34,
    TagBitsJpeg3 = 35,
    TagBitsLossless2 = 36,
    TagEditText = 37,
    TagSprite = 39,
    TagFrameLabel = 43,
    TagStreamHead2 = 45,
    TagMorphShape = 46,
    TagFont2 = 48,
};

// The largest code a tag header can carry (10 bits).
constexpr uint32_t kMaxTagCode = 1023;

// The name of a known tag code ("TagShowFrame"), or null for a code the
// player has no handler for.
const char* TagName(uint32_t code);

}  // namespace vorla
