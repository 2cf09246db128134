// PLACEHOLDER: replaced by the device-font and clipboard work.
#include "text/field_clipboard.h"

namespace vorla {
void CopySelection(EditTextState&) {}
void PasteText(EditTextState&) {}
bool ClipboardHasText(const EditTextState&) { return false; }
uint32_t EditMenuState(const EditTextState*) { return 0; }
}  // namespace vorla
