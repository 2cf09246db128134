/*
 * Holds one shared procedure table, prefilled with do-nothing functions so that calls made before
 * an install need no null check; installing overwrites every entry at once.
 */
#include "core/model_procs.h"

namespace vorla {

namespace {

void NoObject(PlacedObject&) {}
void NoCharacter(Character&) {}
void NoMovie(Movie&) {}
void NoStage(Stage&) {}
void NoSound(Stage&, Character&, const uint8_t*, const uint8_t*) {}

ModelProcs installed = {NoObject, NoCharacter, NoMovie, NoStage, NoStage, NoSound, NoStage};

}  // namespace

const ModelProcs& Model() {
    return installed;
}

void InstallModelProcs(const ModelProcs& procs) {
    installed = procs;
}

}  // namespace vorla
