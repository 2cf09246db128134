#include "core/model_procs.h"

namespace vorla {

namespace {

void NoObject(PlacedObject&) {}
void NoCharacter(Character&) {}
void NoMovie(Movie&) {}
void NoStage(Stage&) {}

ModelProcs installed = {NoObject, NoCharacter, NoMovie, NoStage};

}  // namespace

const ModelProcs& Model() {
    return installed;
}

void InstallModelProcs(const ModelProcs& procs) {
    installed = procs;
}

}  // namespace vorla
