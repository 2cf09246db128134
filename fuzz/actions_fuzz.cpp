// Fuzzes the action interpreter. The input is one action list, as a movie
// would carry it in a TagActions body. It runs on a small stage: as frame
// 0's actions of level 0 (after a list that calls frame "called", which
// holds the same list again), inside two named sprites (one nested in the
// other), and as frame 0's actions of a second level; then the frame timer
// plays a few frames, level 0 goes back to frame 0 and plays on. Frame 2
// removes one of the sprites, so lists that jump about meet timelines that
// go away. The list is also every condition of a button (all transitions,
// and key code 1) and the release block of an old-style button, which the
// mouse and a key then drive.
//
// Every run ends within kMaxActionsPerRun actions; the display is checked
// after each period (lifetime_checks.h), and once the player is gone every
// block must be back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "core/buttons.h"
#include "core/sprites.h"
#include "core/tag_codes.h"
#include "lifetime_checks.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "player/player.h"

using namespace vorla;

namespace {

constexpr size_t kMaxList = 4096;

Place2 Named(uint16_t depth, uint16_t id, const char* name) {
    Place2 p;
    p.depth = depth;
    p.characterId = id;
    p.name = name;
    return p;
}

// Level 0: sprite 1 runs the list in its frame 0; sprite 2 holds sprite 1
// as "inner". Frame 0 places "a" (sprite 1) and "b" (sprite 2), calls frame
// "called" and runs the list; frame 1 is "called"; frame 2 removes "a".
std::vector<uint8_t> LevelZero(const std::vector<uint8_t>& list) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.AddTag(TagShape, ShapeBody(3, Rect{0, 400, 0, 400}));
    TagStream one;
    one.AddTag(TagPlace2, Place2Body(Named(1, 3, "shape")));
    one.AddTag(TagActions, list);
    one.ShowFrame();
    one.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(1, one));
    TagStream two;
    two.AddTag(TagPlace2, Place2Body(Named(1, 1, "inner")));
    two.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(2, two));
    // Two buttons over the top left 20 x 20 pixels, the newer one on top
    // only where the older one's hit area ends.
    const std::vector<ButtonRecordEntry> records = {
        {kButtonShowIdle | kButtonShowHover | kButtonShowPressed | kButtonHitArea, 3, 1,
         kIdentityMatrix}};
    w.AddTag(TagButton2, Button2Body(4, false, records,
                                     {{ButtonCondition(0x1FF, 1), list},
                                      {ButtonCondition(1u << PressedToHover), list}}));
    w.AddTag(TagButton, ButtonBody(5, records, list));
    w.AddTag(TagPlace2, Place2Body(Named(1, 1, "a")));
    w.AddTag(TagPlace2, Place2Body(Named(2, 2, "b")));
    w.AddTag(TagPlace2, Place2Body(Named(3, 4, "button")));
    w.AddTag(TagPlace2, Place2Body(Named(4, 5, "old")));
    w.AddTag(TagActions, ActionsBody(ActionWriter().Push("called").CallFrame()));
    w.AddTag(TagActions, list);
    w.ShowFrame();
    w.AddTag(TagFrameLabel, FrameLabelBody("called"));
    w.AddTag(TagActions, list);
    w.ShowFrame();
    w.AddTag(TagRemove2, Remove2Body(1));
    w.ShowFrame();
    return w.Finish();
}

// Level 1: one named sprite and the list in frame 0.
std::vector<uint8_t> LevelOne(const std::vector<uint8_t>& list) {
    MovieWriter w;
    TagStream one;
    one.ShowFrame();
    one.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(1, one));
    w.AddTag(TagPlace2, Place2Body(Named(1, 1, "c")));
    w.AddTag(TagActions, list);
    w.ShowFrame();
    w.ShowFrame();
    return w.Finish();
}

// Onto the buttons, press, off and back, release, a key, and away.
void Clicks(Player& player) {
    HostMouseMove(player, 5, 5, 0);
    HostMouseDown(player, 5, 5, 0);
    HostMouseMove(player, 60, 60, 0);
    HostMouseMove(player, 6, 6, 0);
    HostMouseUp(player, 6, 6, 0);
    HostKeyDown(player, 1, 0);
    HostMouseLeave(player, true);
    fuzz::CheckLifetimes(player);
}

void Periods(Player& player, int n) {
    for (int i = 0; i < n; i++) {
        AdvanceClock(*player.clock, 1000);
        Tick(player, true);
        fuzz::CheckLifetimes(player);
    }
}

}  // namespace

// Lists that grow texts to their limit free blocks of every size between
// 0 and 1 MiB; with the sanitizer's default quarantine of 256 MiB the
// allocator keeps so much of each size class that the process outgrows the
// fuzzer's memory limit while its live heap stays small. A small quarantine
// still catches use after free on the blocks just freed.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxList) return 0;
    const std::vector<uint8_t> list(data, data + size);
    const int64_t live = MemLiveBlocks();
    {
        Clock clock = VirtualClock(0);
        Player player(PlatformServices{&clock});
        HostSetWindowSize(player, 100, 100);
        const std::vector<uint8_t> zero = LevelZero(list);
        HostAppendData(player, zero.data(), zero.size());
        fuzz::CheckLifetimes(player);
        if (Movie* level = GetLevel(player, 1, false)) {
            const std::vector<uint8_t> one = LevelOne(list);
            HostAppendData(*level, one.data(), one.size());
        }
        Clicks(player);
        Periods(player, 4);
        Clicks(player);
        GotoFrame(player, 0);
        RunActions(player);
        fuzz::CheckLifetimes(player);
        Play(player);
        Periods(player, 3);
    }
    fuzz::Require(MemLiveBlocks() == live);
    return 0;
}
