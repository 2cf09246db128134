// PLACEHOLDER: replaced by the edit-field layout work.
#include "text/edit_text.h"

namespace vorla {
EditTextState* CreateEditTextState(PlacedObject&) { return nullptr; }
void FreeEditTextState(EditTextState*) {}
void BindEditText(Stage&, EditTextState&) {}
void LayoutEditText(EditTextState&, const Matrix&, const ColorTransform&, EditLayoutMode,
                    EditLayoutContext&) {}
void InstallEditTextHooks() {}
}  // namespace vorla
