#include "core/model_procs.h"

namespace vorla {

namespace {

void NoObject(PlacedObject&) {}
void NoCharacter(Character&) {}
void NoMovie(Movie&) {}
void NoStage(Stage&) {}
void NoSound(Display&, const void*, Character&, const uint8_t*, const uint8_t*) {}
void NoStream(Timeline&, uint32_t) {}
void NoTimeline(Timeline&) {}
bool NoActiveStream(const Timeline&) {
    return false;
}
void NoField(PlacedObject&, bool) {}

ModelProcs installed = {NoObject, NoCharacter, NoMovie,    NoStage,    NoStage,        NoSound,
                        NoStage,  NoCharacter, NoStream,   NoTimeline, NoActiveStream, NoField,
                        NoObject, NoObject,    NoTimeline, NoTimeline};

}  // namespace

const ModelProcs& Model() {
    return installed;
}

void InstallModelProcs(const ModelProcs& procs) {
    installed = procs;
}

}  // namespace vorla
