/*
 * Serialises an edit field's settings into the bytes of its tag body. EditTextFlags derives the
 * flags word from the settings, and EditTextBody writes it ahead of the optional groups it
 * announces.
 */
#include "authoring/edit_text.h"

#include "authoring/bit_writer.h"
#include "authoring/records.h"

namespace vorla {

uint16_t EditTextFlags(const EditTextTag& t) {
    // Starting from extraFlags, the tests below only add bits, so a bit set there stays set
    // whatever the fields say.
    uint16_t f = t.extraFlags;
    if (t.font) f |= kEditTextHasFont;
    if (t.maxLength) f |= kEditTextHasMaxLength;
    if (t.color) f |= kEditTextHasColor;
    if (t.readOnly) f |= kEditTextReadOnly;
    if (t.password) f |= kEditTextPassword;
    if (t.multiline) f |= kEditTextMultiline;
    if (t.wrap) f |= kEditTextWrap;
    if (t.initialText) f |= kEditTextHasInitialText;
    if (t.outlines) f |= kEditTextOutlines;
    if (t.border) f |= kEditTextBorder;
    if (t.noSelect) f |= kEditTextNoSelect;
    if (t.layout) f |= kEditTextHasLayout;
    return f;
}

std::vector<uint8_t> EditTextBody(const EditTextTag& t) {
    BitWriter w;
    w.WriteU16(t.id);
    WriteRect(w, t.bounds);
    w.WriteU16(EditTextFlags(t));
    if (t.font) {
        w.WriteU16(t.font->id);
        w.WriteU16(t.font->height);
    }
    // The groups have a fixed order that differs from their flag bits: colour (0x0004) comes
    // before maximum length (0x0002).
    if (t.color) WriteRGBA(w, *t.color);
    if (t.maxLength) w.WriteU16(*t.maxLength);
    if (t.layout) {
        w.WriteU8(t.layout->align);
        w.WriteU16(t.layout->leftMargin);
        w.WriteU16(t.layout->rightMargin);
        w.WriteU16(t.layout->indent);
        w.WriteS16(t.layout->leading);
    }
    w.WriteString(t.variableName);
    if (t.initialText) w.WriteString(*t.initialText);
    return w.Take();
}

}  // namespace vorla
