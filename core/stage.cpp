// The stage: level 0's movie with the display and the levels it shows.
#include "core/stage.h"

#include "platform/memory.h"

#include "core/display_list.h"
#include "core/sprites.h"

namespace vorla {

Stage::Stage() {
    stage = this;
    display = &displayState;
    levelNumber = 0;
    DisplayInit(displayState, this);
    RegisterTimeline(displayState, *this);
}

Stage::~Stage() {
    // Takes the list's head each time, so UnloadLevel must unlink it for the loop to end.
    while (nextLevel)
        UnloadLevel(*this, nextLevel->levelNumber);
    ResetMovie(*this);
    DisplayDestroy(displayState);
    // ~Movie runs ResetMovie once more after displayState is destroyed; with display null it skips
    // the root object and the action queue.
    display = nullptr;
    MemFree(baseUrl);
}

void CloseMovie(Stage& stage) {
    stage.timerRunning = false;
    while (stage.nextLevel)
        UnloadLevel(stage, stage.nextLevel->levelNumber);
    ResetMovie(stage);
    stage.zoomRect = kEmptyRect;
    // While this is false, AppendData calls levelZeroData again as the next file's bytes arrive.
    stage.started = false;
    stage.draggedObject = nullptr;
    stage.focusedField = nullptr;
    stage.fieldSelecting = false;
    UpdateView(stage, Refresh::kInvalidate);
}

}  // namespace vorla
