// Bodies of button definitions and their companions: TagButton (records and
// one action block for the release), TagButton2 (records with colour
// transforms and condition records, each with its action block),
// TagButtonSound (four sound slots) and TagButtonColor (one colour
// transform per record of a TagButton). Action blocks are given as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "authoring/records.h"
#include "core/geometry.h"

namespace vorla {

struct ButtonRecordSpec {
    uint8_t flags = 0;  // kButtonShow* and kButtonHitArea (core/buttons.h)
    uint16_t characterId = 0;
    uint16_t depth = 1;  // added to the button object's depth
    Matrix matrix = kIdentityMatrix;
    ColorTransform colorTransform = kIdentityColorTransform;  // TagButton2 only
};

struct ButtonConditionSpec {
    uint16_t condition = 0;        // transition bits 0..8, key code in bits 9..15
    std::vector<uint8_t> actions;  // the action block as it stands
};

// A condition word: `transitions` (bit n for transition n) and a key code
// (0 for none, at most 127).
constexpr uint16_t ButtonCondition(uint16_t transitions, uint8_t keyCode = 0) {
    return static_cast<uint16_t>((transitions & 0x1FF) | (keyCode & 0x7F) << 9);
}

// TagButton: u16 id, the records, the terminating 0, then `actions`.
std::vector<uint8_t> ButtonBody(uint16_t id, const std::vector<ButtonRecordSpec>& records,
                                const std::vector<uint8_t>& actions);

// TagButton2: u16 id, the track-as-menu byte, the u16 offset of the first
// condition record (0 without conditions), the records with colour
// transforms, the terminating 0, then the condition records chained by
// their offsets (0 on the last).
std::vector<uint8_t> Button2Body(uint16_t id, bool trackAsMenu,
                                 const std::vector<ButtonRecordSpec>& records,
                                 const std::vector<ButtonConditionSpec>& conditions);

struct ButtonSoundSlot {
    uint16_t soundId = 0;  // 0: no sound, and no sound info follows
    SoundInfoRecord info;
};

// TagButtonSound: u16 button id, then the four slots (back to idle, enter,
// press, release).
std::vector<uint8_t> ButtonSoundBody(uint16_t buttonId,
                                     const std::array<ButtonSoundSlot, 4>& slots);

// TagButtonColor: u16 button id, then one colour transform without alpha
// per record.
std::vector<uint8_t> ButtonColorBody(uint16_t buttonId,
                                     const std::vector<ColorTransform>& transforms);

}  // namespace vorla
