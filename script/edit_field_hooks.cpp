// The edit-field side of variables, installed by the text subsystem.
#include "script/variables.h"

namespace vorla {

namespace {

const char* NoVariable(PlacedObject&) {
    return nullptr;
}
bool NoDifference(PlacedObject&, const char*) {
    return false;
}
void NoText(PlacedObject&, const char*) {}
int32_t NoLine(PlacedObject&) {
    return 0;
}
void NoScroll(PlacedObject&, int32_t) {}

EditFieldHooks installed = {NoVariable, NoDifference, NoText, NoLine, NoLine, NoScroll};

}  // namespace

void InstallEditFieldHooks(const EditFieldHooks& hooks) {
    installed = hooks;
}

const EditFieldHooks& EditFields() {
    return installed;
}

}  // namespace vorla
