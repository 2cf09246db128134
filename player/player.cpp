// The player: level 0, the display, and the frame timer's work.
#include "player/player.h"

#include "bitmap/bitmap.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/sprites.h"
#include "platform/memory.h"
#include "player/edit_fields.h"
#include "player/host_api.h"
#include "player/input.h"
#include "player/url_request.h"
#include "render/shape.h"
#include "script/variables.h"
#include "sound/mixer.h"
#include "sound/stream.h"
#include "text/edit_text.h"

namespace vorla {

namespace {

// Whether `now` is still before `then` on the 31-bit millisecond clock, so
// that the comparison survives the clock wrapping.
bool Before(uint32_t now, uint32_t then) {
    return ((now - then) & 0x7FFFFFFFu) >= 0x40000000u;
}

// A timeline whose stream plays but has not reached the frame the timeline
// shows waits for its sound, unless the stream has run out.
bool WaitsForSound(SoundMixer* mixer, const Timeline& t, uint32_t now) {
    if (!mixer || !t.streamChannel) return false;
    std::lock_guard<std::recursive_mutex> hold(mixer->lock);
    const SoundChannel& channel = *t.streamChannel;
    // A stream whose head says no samples per frame has no frame to wait for.
    if (!channel.descriptor || channel.descriptor->sampleCount == 0) return false;
    return StreamActive(channel) && StreamFrame(channel, now) < t.currentFrame && !t.streamFinished;
}

// One frame on for every registered timeline but those waiting for their
// sound; the master stream's timeline always moves. A timeline removed
// during the pass is stepped over (display.nextToAdvance).
void AdvancePass(Display& display, SoundMixer* mixer, const Timeline* master, uint32_t now) {
    for (Timeline* t = display.timelines; t; t = display.nextToAdvance) {
        display.nextToAdvance = t->nextTimeline;
        if (t != master && WaitsForSound(mixer, *t, now)) continue;
        AdvanceFrames(*t, 1);
    }
    display.nextToAdvance = nullptr;
}

// The first registered timeline whose stream sets the pace, and how many
// frames its sound is ahead of its picture.
const Timeline* MasterStream(Display& display, SoundMixer* mixer, uint32_t now, int32_t* ahead) {
    if (!mixer) return nullptr;
    std::lock_guard<std::recursive_mutex> hold(mixer->lock);
    for (const Timeline* t = display.timelines; t; t = t->nextTimeline) {
        if (!t->streamChannel || !StreamDrives(*t->streamChannel)) continue;
        *ahead = StreamFrame(*t->streamChannel, now) - t->currentFrame;
        return t;
    }
    return nullptr;
}

// Every timeline's streaming sound stops (a movie's then buffers again
// before it restarts).
void StopAllStreams(Player& player) {
    for (Timeline* t = player.displayState.timelines; t; t = t->nextTimeline)
        StopStreamSound(*t);
}

void PlayerUrlRequest(Stage& stage, const UrlRequest& request) {
    HandleUrlRequest(static_cast<Player&>(stage), request);
}

// The model's sound requests reach the stage's mixer; before it is made and
// after it is shut down nothing plays.
void EventSound(Display& display, const void* owner, Character& sound, const uint8_t* info,
                const uint8_t* end) {
    if (display.stage && display.stage->mixer)
        StartEventSound(*display.stage->mixer, owner, sound.u.sound, info, end);
}
// Every sound stops, streams included. A timeline keeps its stopped
// stream, silent until it stops, jumps or loops; meanwhile its frames start
// their own event sounds (no feeder reads them any more).
void StopSounds(Stage& stage) {
    if (stage.mixer) StopAll(*stage.mixer);
}
void ReleaseSound(Character& sound) {
    const Display* display = sound.owner ? sound.owner->display : nullptr;
    if (display && display->stage && display->stage->mixer)
        StopSound(*display->stage->mixer, sound.u.sound);
}
void StreamSound(Timeline& timeline, uint32_t tagStart) {
    Stage* stage = timeline.display ? timeline.display->stage : nullptr;
    if (stage && stage->mixer) StartStream(*stage->mixer, *stage, timeline, tagStart);
}
void StopStreamChannel(Timeline& timeline) {
    Stage* stage = timeline.display ? timeline.display->stage : nullptr;
    if (stage && stage->mixer) StopStream(*stage->mixer, timeline);
}
bool StreamPlays(const Timeline& timeline) {
    const Stage* stage = timeline.display ? timeline.display->stage : nullptr;
    if (!stage || !stage->mixer || !timeline.streamChannel) return false;
    std::lock_guard<std::recursive_mutex> hold(stage->mixer->lock);
    return StreamActive(*timeline.streamChannel);
}
void LevelZeroData(Stage& stage) {
    StartLevelZero(static_cast<Player&>(stage));
}

// Every stage is a Player's: only the player makes them.
constexpr ModelProcs kModelProcs = {
    ReleaseRenderCache, ReleaseBitmapPixels, ReleaseJpegTables, LevelZeroData,
    UpdateDropTarget,   EventSound,          StopSounds,        ReleaseSound,
    StreamSound,        StopStreamChannel,   StreamPlays,       PlaceEditField,
    BindEditField,      ReleaseEditField,    SeekBegins,        SeekEnds};

}  // namespace

Player::Player(const PlatformServices& services) : host(&kNoHostServices), clock(services.clock) {
    InstallModelProcs(kModelProcs);
    // Scripts reach edit fields (their text, scrolling) through the text
    // layer's hooks.
    InstallEditTextHooks();
    mixer = MemNew<SoundMixer>(*services.audio, *services.clock, services.audioContext);
    if (services.clipboard) {
        clipboard = services.clipboard;
        clipboardContext = services.clipboardContext;
    }
    // Finished variables loads are decoded into their target timeline.
    variableTextHandler = [](Timeline& target, const char* text, void* context) {
        DecodeVariables(*static_cast<Stage*>(context), target, text);
    };
    variableTextContext = this;
    StageRenderInit(renderState);
    displayState.render = &renderState;
    ScriptInit(script, clock);
}

Player::~Player() {
    // Sound goes first: its channels read the movie buffers freed below.
    ShutDownSound(*this);
    // The objects give their render caches back before the pools go; the
    // stage's own teardown then finds nothing left to draw.
    while (nextLevel)
        UnloadLevel(*this, nextLevel->levelNumber);
    ResetMovie(*this);
    RemoveChildren(displayState.root);
    DropFrameBuffer(*this);
    StageRenderDestroy(renderState);
    displayState.render = nullptr;
    ScriptDestroy(script);
    MemFree(seekFocus.name);
}

void Tick(Player& player, bool fromTimer) {
    if (player.busy) return;
    Display& display = player.displayState;
    const uint32_t now = ClockNowMs(*player.clock);
    // A playing stream sets the pace: the picture moves on by as many frames
    // as the sound is ahead of it, all at once after a stall. Without one
    // the frame period does.
    int32_t k = 1;
    const Timeline* master = MasterStream(display, player.mixer, now, &k);
    if (master) {
        if (k <= 0) return;
    } else {
        if (fromTimer && Before(now, player.nextFrameTime)) return;
        k = 1;
    }
    player.nextFrameTime = (now + player.framePeriod) & 0x7FFFFFFFu;
    for (int32_t i = 0; i < k; i++) {
        AdvancePass(display, player.mixer, master, now);
        RunActions(player);
    }
    // A pending drag, then the buttons under a pointer that did not move;
    // the host draws what the display marks.
    TickInput(player);
    display.refreshRequest = Refresh::kDrawNow;
}

void ShutDownSound(Player& player) {
    SoundMixer* mixer = player.mixer;
    if (!mixer) return;
    {
        // The timelines let go of their stream channels first, under the
        // lock their feeders run under, so that no feeder runs again and
        // nothing starts a sound while the mixer goes.
        LockMixer(*mixer);
        StopAllStreams(player);
        StopAll(*mixer);
        UnlockMixer(*mixer);
    }
    // Not under the lock: closing the device waits for the service thread,
    // which may be waiting for it.
    MemDelete(mixer);
    player.mixer = nullptr;
}

void StopFrameTimer(Player& player) {
    player.timerRunning = false;
    StopAllStreams(player);
    if (player.host->stopTimer) player.host->stopTimer(player.host->context);
}

void StartLevelZero(Player& player) {
    const Result r = Seek(player, 0, true);
    if (r == Result::kOk || player.lastLoadedFrame == kAllFramesLoaded) {
        player.started = true;
        player.timerRunning = true;
        player.nextFrameTime = ClockNowMs(*player.clock);
        player.host->startTimer(player.host->context, HostTimerIntervalMs(player));
        RunActions(player);
    }
    UpdateView(player, Refresh::kInvalidate);
}

void RunActions(Player& player) {
    player.script.urlRequest = PlayerUrlRequest;
    RunActions(player, player.script, player.busy);
}

void Rewind(Player& player) {
    GotoFrame(player, 0);
    RunActions(player);
}

void StepFrame(Player& player, int32_t delta) {
    GotoFrame(player, player.currentFrame + delta);
    RunActions(player);
    RequestRefresh(player.displayState, Refresh::kInvalidate);
}

}  // namespace vorla
