/*
 * Serialises button definitions, button sounds and button colours into tag bodies, each function
 * filling its own BitWriter and returning the bytes through Take. The two definition functions
 * share one record loop, which differs in whether a colour transform follows the matrix. Offsets
 * stored in 16 bits are checked before they are narrowed, so an oversized one throws instead of
 * wrapping.
 */
#include "authoring/buttons.h"

#include <stdexcept>

#include "authoring/bit_writer.h"

namespace vorla {

namespace {

void WriteRecords(BitWriter& w, const std::vector<ButtonRecordSpec>& records, bool withColor) {
    for (const ButtonRecordSpec& r : records) {
        // A record begins with its flags byte, so a record with flags 0 would read as the
        // terminator written after the loop and cut the list short.
        if (r.flags == 0) throw std::invalid_argument("a button record needs flags");
        w.WriteU8(r.flags);
        w.WriteU16(r.characterId);
        w.WriteU16(r.depth);
        WriteMatrix(w, r.matrix);
        if (withColor) {
            ColorTransform ct = r.colorTransform;
            // The flags are worked out afresh on a copy, so whatever the caller left in
            // colorTransform.flags has no effect.
            ct.flags = ColorTransformFlagsFor(ct, true);
            WriteColorTransform(w, ct, true);
        }
    }
    w.WriteU8(0);
}

}  // namespace

std::vector<uint8_t> ButtonBody(uint16_t id, const std::vector<ButtonRecordSpec>& records,
                                const std::vector<uint8_t>& actions) {
    BitWriter w;
    w.WriteU16(id);
    WriteRecords(w, records, false);
    w.WriteBytes(actions);
    return w.Take();
}

std::vector<uint8_t> Button2Body(uint16_t id, bool trackAsMenu,
                                 const std::vector<ButtonRecordSpec>& records,
                                 const std::vector<ButtonConditionSpec>& conditions) {
    BitWriter list;
    // Encoded ahead of the header because the offset written there depends on the size of these
    // bytes.
    WriteRecords(list, records, true);
    const std::vector<uint8_t> recordBytes = list.Take();

    BitWriter w;
    w.WriteU16(id);
    w.WriteU8(trackAsMenu ? 1 : 0);
    if (conditions.empty()) {
        w.WriteU16(0);
    } else {
        // Counted from the offset field itself: its own 2 bytes plus the records and their
        // terminator. An empty record list is 1 byte long, which gives 3.
        const size_t offset = 2 + recordBytes.size();
        if (offset > 0xFFFF) throw std::length_error("button records too long");
        w.WriteU16(static_cast<uint16_t>(offset));
    }
    w.WriteBytes(recordBytes);
    for (size_t i = 0; i < conditions.size(); i++) {
        const ButtonConditionSpec& c = conditions[i];
        // The distance to the next condition record covers this record's two words and its
        // actions, so 6 action bytes give 10. The last record gets 0, which ends the chain.
        const size_t next = i + 1 < conditions.size() ? 4 + c.actions.size() : 0;
        if (next > 0xFFFF) throw std::length_error("condition record too long");
        w.WriteU16(static_cast<uint16_t>(next));
        w.WriteU16(c.condition);
        w.WriteBytes(c.actions);
    }
    return w.Take();
}

std::vector<uint8_t> ButtonSoundBody(uint16_t buttonId,
                                     const std::array<ButtonSoundSlot, 4>& slots) {
    BitWriter w;
    w.WriteU16(buttonId);
    for (const ButtonSoundSlot& s : slots) {
        w.WriteU16(s.soundId);
        if (s.soundId != 0) WriteSoundInfo(w, s.info);
    }
    return w.Take();
}

std::vector<uint8_t> ButtonColorBody(uint16_t buttonId,
                                     const std::vector<ColorTransform>& transforms) {
    BitWriter w;
    w.WriteU16(buttonId);
    for (const ColorTransform& t : transforms) {
        ColorTransform ct = t;
        // Alpha is left out of the test, so a transform that changes nothing but alpha gets flags
        // 0 and is written without terms.
        ct.flags = ColorTransformFlagsFor(ct, false);
        WriteColorTransform(w, ct, false);
    }
    return w.Take();
}

}  // namespace vorla
