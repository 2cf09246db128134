// PLACEHOLDER: replaced by the editing work.
#include "text/edit_input.h"

namespace vorla {
bool InsertMode() { return true; }
void SetInsertMode(bool) {}
bool EndsWord(const EditTextState&, int32_t) { return false; }
void FieldKey(EditTextState&, int32_t, uint32_t) {}
void FieldMouse(EditTextState&, Point, bool, uint32_t, uint32_t) {}
bool InsertText(EditTextState&, const uint16_t*, int32_t) { return false; }
void DeleteSelection(EditTextState&) {}
void DeleteForward(EditTextState&) {}
void DeleteBackward(EditTextState&) {}
void ScrollToCaret(EditTextState&) {}
void DragAutoScroll(EditTextState&) {}
}  // namespace vorla
