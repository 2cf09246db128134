/*
 * Turns a numeric tag code into the spelling of its enumerator by a linear search through one
 * constant table. The names are string literals, so a returned pointer stays valid for the whole
 * run and must not be freed.
 */
#include "core/tag_codes.h"

namespace vorla {

namespace {
struct NamedTag {
    TagCode code;
    const char* name;
};

// The search compares codes, so entries may stand in any order; were a code listed twice, the
// first entry would win.
constexpr NamedTag kTagNames[] = {
    {TagEnd, "TagEnd"},
    {TagShowFrame, "TagShowFrame"},
    {TagShape, "TagShape"},
    {TagFreeCharacter, "TagFreeCharacter"},
    {TagPlace, "TagPlace"},
    {TagRemove, "TagRemove"},
    {TagBitsJpeg, "TagBitsJpeg"},
    {TagButton, "TagButton"},
    {TagJpegTables, "TagJpegTables"},
    {TagBackground, "TagBackground"},
    {TagFont, "TagFont"},
    {TagText, "TagText"},
    {TagActions, "TagActions"},
    {TagFontInfo, "TagFontInfo"},
    {TagSound, "TagSound"},
    {TagStartSound, "TagStartSound"},
    {TagButtonSound, "TagButtonSound"},
    {TagStreamHead, "TagStreamHead"},
    {TagStreamBlock, "TagStreamBlock"},
    {TagBitsLossless, "TagBitsLossless"},
    {TagBitsJpeg2, "TagBitsJpeg2"},
    {TagShape2, "TagShape2"},
    {TagButtonColor, "TagButtonColor"},
    {TagPlace2, "TagPlace2"},
    {TagRemove2, "TagRemove2"},
    {TagShape3, "TagShape3"},
    {TagText2, "TagText2"},
    {TagButton2, "TagButton2"},
    {TagBitsJpeg3, "TagBitsJpeg3"},
    {TagBitsLossless2, "TagBitsLossless2"},
    {TagEditText, "TagEditText"},
    {TagSprite, "TagSprite"},
    {TagFrameLabel, "TagFrameLabel"},
    {TagStreamHead2, "TagStreamHead2"},
    {TagMorphShape, "TagMorphShape"},
    {TagFont2, "TagFont2"},
};
}  // namespace

const char* TagName(uint32_t code) {
    for (const NamedTag& t : kTagNames) {
        if (t.code == code) return t.name;
    }
    // A code without an entry gives null, not a placeholder text, so a caller must check the
    // result before printing it.
    return nullptr;
}

}  // namespace vorla
