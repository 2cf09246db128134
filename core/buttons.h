// Buttons: characters whose look is a set of child objects chosen by a small
// state machine the mouse drives. A button object shows the records of its
// state (idle, hover, pressed; away shows the hover look), queues the action
// blocks of each transition and starts its sounds.
#pragma once

#include <cstdint>

namespace vorla {

struct Display;
struct PlacedObject;
struct Character;
struct Matrix;
struct ColorTransform;

enum ButtonState : uint8_t {
    ButtonNone = 0,
    ButtonIdle = 1,
    ButtonHover = 2,
    ButtonPressed = 3,
    ButtonAway = 4,
};

enum ButtonTransition : uint8_t {
    IdleToHover = 0,
    HoverToIdle = 1,
    HoverToPressed = 2,
    PressedToHover = 3,
    PressedToAway = 4,
    AwayToPressed = 5,
    AwayToIdle = 6,
    IdleToPressed = 7,
    PressedToIdle = 8,
};

// Button record flags.
enum : uint8_t {
    kButtonShowIdle = 0x01,
    kButtonShowHover = 0x02,
    kButtonShowPressed = 0x04,
    kButtonHitArea = 0x08,
};

// Walks the records of a button character: calls `visit` for each with its
// flags, character id, depth, matrix and colour transform (from the record
// for TagButton2, from TagButtonColor for TagButton, identity otherwise),
// stopping at the end of the list or of the tag body. Returns false when
// `visit` asked to stop.
using ButtonRecordVisitor = bool (*)(void* context, uint8_t flags, uint16_t characterId,
                                     uint16_t depth, const Matrix& matrix,
                                     const ColorTransform& colorTransform);
bool ForEachButtonRecord(const Character& button, ButtonRecordVisitor visit, void* context);

// Swaps the button's children from the records of its state to those of
// `state`; nothing when it already is in it.
void SetButtonState(PlacedObject& button, uint8_t state);
// Queues the transition's action blocks and starts its sound.
void RunButtonTransition(PlacedObject& button, uint8_t transition);
// The tracking state machine: the button under the pointer (or null) and
// whether the mouse button is down. True when anything changed.
bool TrackButtons(Display& display, PlacedObject* over, bool down);
// The state a newly added button starts in: idle, or the remembered state
// when it is the re-created tracked button (which it becomes again).
void StartButton(PlacedObject& button);

// No button is tracked any more: tracking starts again from idle, and no
// re-created button resumes it.
void ForgetTrackedButton(Display& display);

// Queues the action block of the first TagButton2 condition, in any button
// on the display, whose key code is `code`; false when none matches.
bool QueueButtonKey(Display& display, int32_t code);

}  // namespace vorla
