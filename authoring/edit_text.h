// TagEditText bodies: the field's id and bounds, the field flags, then the
// optional groups the flags announce (font and height, colour, maximum
// length, layout), the variable name and the optional initial text.
//
// The flags that announce a group are set from whether the group is given;
// the behaviour flags are set from their booleans. `extraFlags` is or-ed in
// as it stands: bits without effect, or a group's flag without the group
// (a body that claims more than it holds).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/geometry.h"

namespace vorla {

// Field flag bits of a TagEditText body.
enum : uint16_t {
    kEditTextHasFont = 0x0001,
    kEditTextHasMaxLength = 0x0002,
    kEditTextHasColor = 0x0004,
    kEditTextReadOnly = 0x0008,
    kEditTextPassword = 0x0010,
    kEditTextMultiline = 0x0020,
    kEditTextWrap = 0x0040,
    kEditTextHasInitialText = 0x0080,
    kEditTextOutlines = 0x0100,
    kEditTextBorder = 0x0800,
    kEditTextNoSelect = 0x1000,
    kEditTextHasLayout = 0x2000,
};

struct EditTextFont {
    uint16_t id = 0;
    uint16_t height = 240;  // twips
};

struct EditTextLayout {
    uint8_t align = 0;        // 0 left, 1 right, 2 centre
    uint16_t leftMargin = 0;  // twips
    uint16_t rightMargin = 0;
    uint16_t indent = 0;
    int16_t leading = 0;
};

struct EditTextTag {
    uint16_t id = 1;
    Rect bounds = {0, 2000, 0, 400};
    bool readOnly = false;
    bool password = false;
    bool multiline = false;
    bool wrap = false;
    bool outlines = false;
    bool border = false;
    bool noSelect = false;
    std::optional<EditTextFont> font;
    std::optional<RGBA> color;
    std::optional<uint16_t> maxLength;
    std::optional<EditTextLayout> layout;
    std::string variableName;  // may carry a "path:" prefix
    std::optional<std::string> initialText;
    uint16_t extraFlags = 0;
};

// The flags word the body carries.
uint16_t EditTextFlags(const EditTextTag& tag);

// The whole body, id first. Names and texts must not contain a NUL.
std::vector<uint8_t> EditTextBody(const EditTextTag& tag);

}  // namespace vorla
