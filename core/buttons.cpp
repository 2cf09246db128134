// Buttons.
//
// A button object shows, as its own children, the records of its current
// state: swapping states first removes what only the old state showed, then
// adds what only the new one shows, so records common to both stay as they
// are. The tracking state machine (idle, hover, pressed, away) follows the
// one button the pointer is looking after; each change queues the
// transition's action blocks and starts its sound.
//
// Every read of a button body, condition record, sound slot or colour record
// stays inside the tag body that holds it: a record that would pass the end
// ends its list. Bit-packed records are measured (their field widths read on
// a copy of the reader) before they are read.
#include "core/buttons.h"

#include "core/action_queue.h"
#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/stage.h"
#include "core/tag_codes.h"
#include "core/tag_reader.h"

namespace vorla {

namespace {

// Buttons showing buttons nest at most this deep; a button whose own
// character is among its ancestors would nest without end.
constexpr int32_t kMaxButtonNesting = 64;

// The condition word's key code lies above the nine transition bits.
constexpr uint32_t kKeyCodeShift = 9;

// A reader over [begin, end) that never reads outside it.
TagReader BodyReader(const uint8_t* begin, const uint8_t* end) {
    TagReader r;
    TagReaderInit(r, begin, 0);
    r.tagEnd = begin && end > begin ? static_cast<uint32_t>(end - begin) : 0;
    return r;
}

uint32_t Remaining(const TagReader& r) {
    return r.pos < r.tagEnd ? r.tagEnd - r.pos : 0;
}

// Whether a byte-aligned record of `bits` starting at the reader fits.
bool Fits(const TagReader& r, uint64_t bits) {
    return bits <= uint64_t{Remaining(r)} * 8;
}

// Sizes of the bit-packed records at the reader, from their width fields.
// A width read past the end counts its bits too, so a record that does not
// fit is always measured larger than what remains.
uint64_t MatrixBits(TagReader r) {
    AlignBits(r);
    uint64_t bits = 0;
    for (int part = 0; part < 2; part++) {  // scale, then rotation
        bits += 1;
        if (ReadUBits(r, 1)) {
            uint32_t n = ReadUBits(r, 5);
            bits += 5 + 2 * uint64_t{n};
            ReadUBits(r, n);
            ReadUBits(r, n);
        }
    }
    uint32_t n = ReadUBits(r, 5);
    return bits + 5 + 2 * uint64_t{n};
}

uint64_t ColorTransformBits(TagReader r, bool withAlpha) {
    AlignBits(r);
    uint32_t flags = ReadUBits(r, 2);
    uint32_t n = ReadUBits(r, 4);
    uint64_t terms = withAlpha ? 4 : 3;
    uint64_t groups = (flags & 1) + (flags >> 1 & 1);
    return 6 + groups * terms * n;
}

// Bytes of the sound info record at the reader, from its flags and envelope
// count (a missing one counts as one byte more than remains).
uint64_t SoundInfoBytes(const TagReader& r) {
    if (Remaining(r) < 1) return 1;
    const uint8_t* p = r.data + r.pos;
    uint8_t flags = p[0];
    uint64_t n = 1;
    if (flags & kSoundInfoHasInPoint) n += 4;
    if (flags & kSoundInfoHasOutPoint) n += 4;
    if (flags & kSoundInfoHasLoops) n += 2;
    if (flags & kSoundInfoHasEnvelope) {
        if (n >= Remaining(r)) return n + 1;
        n += 1 + 8 * uint64_t{p[n]};
    }
    return n;
}

struct RecordsEnd {
    uint32_t pos;     // offset of the byte after the terminating 0
    bool terminated;  // false: the list ran into the end of the body
};

// Walks the button records; reports where the list ended.
bool WalkRecords(const Character& button, ButtonRecordVisitor visit, void* context,
                 RecordsEnd* end) {
    if (end) *end = RecordsEnd{0, false};
    if (button.kind != KindButton || !button.data) return true;
    TagReader r = BodyReader(button.data, button.dataEnd);
    const bool two = button.tagCode == TagButton2;
    if (two) {
        if (Remaining(r) < 2) return true;
        ReadU16(r);  // the offset of the condition records
    }
    // TagButton takes its colour transforms from TagButtonColor, one per
    // record in order; a list that runs out leaves the rest unchanged.
    TagReader colors = BodyReader(button.u.button.colorBody, button.u.button.colorEnd);
    bool haveColors = !two && button.u.button.colorBody;
    for (;;) {
        if (Remaining(r) < 1) return true;
        const uint8_t flags = ReadU8(r);
        if (flags == 0) {
            if (end) *end = RecordsEnd{r.pos, true};
            return true;
        }
        if (Remaining(r) < 4) return true;
        const uint16_t id = ReadU16(r);
        const uint16_t depth = ReadU16(r);
        if (!Fits(r, MatrixBits(r))) return true;
        const Matrix matrix = ReadMatrix(r);
        ColorTransform ct = kIdentityColorTransform;
        if (two) {
            if (!Fits(r, ColorTransformBits(r, true))) return true;
            ct = ReadColorTransform(r, true);
        } else if (haveColors) {
            if (Fits(colors, ColorTransformBits(colors, false)))
                ct = ReadColorTransform(colors, false);
            else
                haveColors = false;
        }
        if (!visit(context, flags, id, depth, matrix, ct)) return false;
    }
}

uint8_t ShownFlag(uint8_t state) {
    switch (state) {
        case ButtonIdle:
            return kButtonShowIdle;
        case ButtonHover:
        case ButtonAway:
            return kButtonShowHover;
        case ButtonPressed:
            return kButtonShowPressed;
        default:
            return 0;
    }
}

struct StateSwap {
    PlacedObject* button;
    uint8_t oldFlag;
    uint8_t newFlag;
    bool adding;  // second pass
};

bool SwapRecord(void* context, uint8_t flags, uint16_t id, uint16_t depth, const Matrix& matrix,
                const ColorTransform& ct) {
    StateSwap& s = *static_cast<StateSwap*>(context);
    PlacedObject& button = *s.button;
    const bool wasShown = flags & s.oldFlag;
    const bool shown = flags & s.newFlag;
    const uint16_t childDepth = static_cast<uint16_t>(button.depth + depth);
    if (!s.adding) {
        if (wasShown && !shown) RemoveObject(button, childDepth);
        return true;
    }
    if (shown && !wasShown) {
        Character* c = FindCharacter(*button.character->owner, id);
        if (!c) return true;
        PlaceInfo info = EmptyPlaceInfo();
        info.flags = kPlaceCharacter | kPlaceMatrix | kPlaceColorTransform;
        info.character = c;
        info.matrix = matrix;
        info.colorTransform = ct;
        info.depth = childDepth;
        AddObject(button, info);
    }
    return true;
}

uint8_t NewStateOf(uint8_t transition) {
    switch (transition) {
        case IdleToHover:
        case PressedToHover:
            return ButtonHover;
        case HoverToIdle:
        case AwayToIdle:
        case PressedToIdle:
            return ButtonIdle;
        case HoverToPressed:
        case AwayToPressed:
        case IdleToPressed:
            return ButtonPressed;
        case PressedToAway:
            return ButtonAway;
        default:
            return ButtonNone;
    }
}

// The sound slot a transition plays, or -1.
int32_t SoundSlotOf(uint8_t transition) {
    switch (transition) {
        case HoverToIdle:
        case AwayToIdle:
        case PressedToIdle:
            return 0;
        case IdleToHover:
        case IdleToPressed:
            return 1;
        case HoverToPressed:
            return 2;
        case PressedToHover:
            return 3;
        default:
            return -1;
    }
}

bool IsButton(const PlacedObject* o) {
    return o && o->character && o->character->kind == KindButton;
}

bool TrackAsMenu(const PlacedObject* o) {
    return IsButton(o) && o->character->u.button.trackAsMenu != 0;
}

void RememberTracked(Display& d, PlacedObject& b) {
    d.trackedButton = &b;
    d.trackedParent = b.parent;
    d.trackedCharacter = b.character;
    d.trackedDepth = b.depth;
    d.trackedRatio = b.ratio;
}

// Whether `o` lies below `top`; `o` is only compared, never read, so it may
// be an object that has gone.
bool InSubtree(const PlacedObject& top, const PlacedObject* o) {
    const PlacedObject* p = top.firstChild;
    while (p) {
        if (p == o) return true;
        if (p->firstChild) {
            p = p->firstChild;
            continue;
        }
        while (p != &top && !p->next)
            p = p->parent;
        p = p == &top ? nullptr : p->next;
    }
    return false;
}

// Calls `found` for each TagButton2 condition record of the button with its
// condition word and action block; stops when it returns false.
template <typename Found>
void ForEachCondition(const Character& c, Found found) {
    if (c.kind != KindButton || c.tagCode != TagButton2 || !c.data) return;
    TagReader r = BodyReader(c.data, c.dataEnd);
    if (Remaining(r) < 2) return;
    uint32_t at = ReadU16(r);  // from the offset field to the first record
    if (at == 0) return;
    while (uint64_t{at} + 4 <= r.tagEnd) {
        r.pos = at;
        const uint16_t next = ReadU16(r);
        const uint16_t condition = ReadU16(r);
        if (!found(condition, c.data + at + 4)) return;
        if (next == 0) return;
        at += next;
    }
}

bool KeyInSubtree(PlacedObject& parent, uint32_t code) {
    for (PlacedObject* o = parent.firstChild; o; o = o->next) {
        if (IsButton(o)) {
            bool queued = false;
            const Character& c = *o->character;
            ForEachCondition(c, [&](uint16_t condition, const uint8_t* block) {
                if (uint32_t{condition} >> kKeyCodeShift != code) return true;
                EnqueueActions(o->display->actionQueue, block, c.dataEnd, o->timeline);
                queued = true;
                return false;
            });
            if (queued) return true;
        }
        if (KeyInSubtree(*o, code)) return true;
    }
    return false;
}

}  // namespace

void ForgetTrackedButton(Display& d) {
    d.trackedButton = nullptr;
    d.trackedState = ButtonIdle;
    d.trackedParent = nullptr;
    d.trackedCharacter = nullptr;
    d.trackedDepth = 0;
    d.trackedRatio = 0;
}

bool ForEachButtonRecord(const Character& button, ButtonRecordVisitor visit, void* context) {
    return WalkRecords(button, visit, context, nullptr);
}

void SetButtonState(PlacedObject& button, uint8_t state) {
    const uint8_t old = button.buttonState;
    if (state == old) return;
    button.buttonState = state;
    if (!IsButton(&button)) return;
    StateSwap swap{&button, ShownFlag(old), ShownFlag(state), false};
    WalkRecords(*button.character, SwapRecord, &swap, nullptr);
    swap.adding = true;
    WalkRecords(*button.character, SwapRecord, &swap, nullptr);
}

void RunButtonTransition(PlacedObject& button, uint8_t transition) {
    if (!IsButton(&button) || transition > PressedToIdle) return;
    const Character& c = *button.character;
    ActionQueue& queue = button.display->actionQueue;
    if (c.tagCode == TagButton2) {
        ForEachCondition(c, [&](uint16_t condition, const uint8_t* block) {
            if (condition >> transition & 1)
                EnqueueActions(queue, block, c.dataEnd, button.timeline);
            return true;
        });
    } else if (transition == PressedToHover) {
        RecordsEnd end;
        WalkRecords(
            c,
            [](void*, uint8_t, uint16_t, uint16_t, const Matrix&, const ColorTransform&) {
                return true;
            },
            nullptr, &end);
        if (end.terminated) EnqueueActions(queue, c.data + end.pos, c.dataEnd, button.timeline);
    }

    const int32_t slot = SoundSlotOf(transition);
    if (slot < 0 || !c.u.button.soundBody) return;
    TagReader r = BodyReader(c.u.button.soundBody, c.u.button.soundEnd);
    for (int32_t i = 0;; i++) {
        if (Remaining(r) < 2) return;
        const uint16_t id = ReadU16(r);
        if (id != 0 && !Fits(r, SoundInfoBytes(r) * 8)) return;
        if (i == slot) {
            if (id == 0) return;
            Character* sound = FindCharacter(*c.owner, id);
            if (sound && sound->kind == KindSound)
                Model().startEventSound(*button.display, button.display, *sound, r.data + r.pos,
                                        c.u.button.soundEnd);
            return;
        }
        if (id != 0) ReadSoundInfo(r, nullptr);
    }
}

bool TrackButtons(Display& display, PlacedObject* over, bool down) {
    if (!display.trackedButton) ForgetTrackedButton(display);
    PlacedObject* tracked = display.trackedButton;
    const bool away = over != tracked;
    int32_t transition = -1;
    switch (display.trackedState) {
        case ButtonHover:
            if (away)
                transition = HoverToIdle;
            else if (down)
                transition = HoverToPressed;
            break;
        case ButtonPressed:
            if (!away && down)
                break;
            else if (away && TrackAsMenu(tracked))
                transition = PressedToIdle;
            else if (away)
                transition = PressedToAway;
            else
                transition = PressedToHover;
            break;
        case ButtonAway:
            if (away && down)
                break;
            else if (away)
                transition = AwayToIdle;
            else
                transition = AwayToPressed;
            break;
        default:  // idle
            if (IsButton(over) && (!down || TrackAsMenu(over))) {
                tracked = over;
                transition = down ? IdleToPressed : IdleToHover;
            }
            break;
    }
    if (transition < 0 || !tracked) return false;

    const uint8_t t = static_cast<uint8_t>(transition);
    const uint8_t state = NewStateOf(t);
    // A button under the pointer that belongs to the tracked one's look
    // goes when that look changes.
    const bool overInLook = over && over != tracked && InSubtree(*tracked, over);
    const Character* overCharacter = over ? over->character : nullptr;
    display.trackedState = state;
    SetButtonState(*tracked, state);
    RunButtonTransition(*tracked, t);
    if (state == ButtonIdle)
        ForgetTrackedButton(display);
    else
        RememberTracked(display, *tracked);
    if (overInLook && !(InSubtree(*tracked, over) && over->character == overCharacter))
        over = nullptr;
    // Leaving one button and entering another is one event.
    if (!display.trackedButton && over) TrackButtons(display, over, down);
    return true;
}

void StartButton(PlacedObject& button) {
    Display& d = *button.display;
    int32_t nesting = 0;
    for (const PlacedObject* p = button.parent; p; p = p->parent) {
        if (p->character == button.character) return;  // stays without a look
        if (IsButton(p)) nesting++;
    }
    if (nesting >= kMaxButtonNesting) return;
    // A rebuild's new copy of the tracked button resumes its state and is
    // tracked from now on.
    if (d.trackedButton && d.trackedButton != &button && d.rebuiltParent &&
        d.rebuiltParent == button.parent && d.trackedParent == button.parent &&
        d.trackedCharacter == button.character && d.trackedDepth == button.depth &&
        d.trackedRatio == button.ratio) {
        d.trackedButton = &button;
        SetButtonState(button, d.trackedState);
        return;
    }
    SetButtonState(button, ButtonIdle);
}

bool QueueButtonKey(Display& display, int32_t code) {
    if (code <= 0 || code >= 1 << (16 - kKeyCodeShift)) return false;
    return KeyInSubtree(display.root, static_cast<uint32_t>(code));
}

}  // namespace vorla
