// Helpers for tests that play movies built with the writer on a Player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/tag_codes.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/redraw.h"
#include "render/frame_buffer.h"

namespace vorla::testing {

// The whole file as the host hands it over (kHostBlockSize blocks), or in
// blocks of `block` bytes where a test cuts the stream differently.
inline void Feed(Movie& movie, const std::vector<uint8_t>& file, uint32_t block = kHostBlockSize) {
    if (block == kHostBlockSize) {
        HostAppendData(movie, file.data(), file.size());
        return;
    }
    for (size_t at = 0; at < file.size(); at += block) {
        size_t n = file.size() - at < block ? file.size() - at : block;
        AppendData(movie, file.data() + at, static_cast<uint32_t>(n));
    }
}

// The first child at `depth`, or null.
inline PlacedObject* At(const PlacedObject* parent, uint16_t depth) {
    if (!parent) return nullptr;
    for (PlacedObject* c = parent->firstChild; c; c = c->next)
        if (c->depth == depth) return c;
    return nullptr;
}

inline int CountChildren(const PlacedObject* parent) {
    int n = 0;
    for (const PlacedObject* c = parent ? parent->firstChild : nullptr; c; c = c->next)
        n++;
    return n;
}

// Depths of the children in list order.
inline std::vector<int> Depths(const PlacedObject* parent) {
    std::vector<int> d;
    for (const PlacedObject* c = parent ? parent->firstChild : nullptr; c; c = c->next)
        d.push_back(c->depth);
    return d;
}

inline std::string NameOf(const PlacedObject* o) {
    return o && o->name ? o->name : "";
}

// A Player on a virtual clock of its own, standing at `startMs` until the
// test moves it (AdvanceClock(*p.clock, ms), TickFrame).
struct OwnClock {
    Clock ownClock;
};
struct VirtualPlayer : private OwnClock, Player {
    explicit VirtualPlayer(uint32_t startMs = 0)
        : OwnClock{VirtualClock(startMs)}, Player(PlatformServices{&ownClock}) {}
};

// One frame period of timer ticks on the player's virtual clock, as a host
// fires them: each call moves the clock on by exactly one period.
inline void TickFrame(Player& p) {
    TimerCadence cadence;
    for (uint32_t n = HostTicksPerPeriod(p); n > 0; n--) {
        AdvanceClock(*p.clock, NextTickMs(cadence, p));
        HostTimerTick(p);
    }
}

// Opaque colours as packed RGBA (red in the low byte).
constexpr RGBA kRed = 0xFF0000FF;
constexpr RGBA kGreen = 0xFF00FF00;
constexpr RGBA kBlue = 0xFFFF0000;
constexpr RGBA kWhite = 0xFFFFFFFF;
constexpr RGBA kBlack = 0xFF000000;

// Plays `w` on a 100 x 100 pixel stage over a 2000-twip square frame and
// draws it once into a 32-bit frame buffer; without anti-aliasing every
// pixel is exact.
inline bool ShowOnSmallStage(Player& p, MovieWriter& w, bool highQuality = false) {
    w.frameRect = {0, 2000, 0, 2000};
    HostSetQuality(p, highQuality, false);
    HostSetWindowSize(p, 100, 100);
    Feed(p, w.Finish());
    if (!EnsureFrameBuffer(p, kFormatArgb32)) return false;
    UpdateScreen(p);
    return true;
}

// Pixel (x, y) of the 32-bit frame buffer as packed RGBA (red low).
inline RGBA PixelAt(const Player& p, int32_t x, int32_t y) {
    const FrameBuffer& fb = *p.renderState.frameBuffer;
    const uint8_t* px = FrameRow(fb, y) + 4 * x;  // blue, green, red, alpha
    return uint32_t{px[2]} | uint32_t{px[1]} << 8 | uint32_t{px[0]} << 16 | 0xFF000000u;
}

// Shape `id` with a 20 x 20 pixel square at the origin.
inline void DefineSquare(TagStream& t, uint16_t id) {
    t.AddTag(TagShape, ShapeBody(id, Rect{0, 400, 0, 400}));
}

// Shape `id`: a square of `side` pixels at the origin in `color`.
inline void DefineSquare(TagStream& t, uint16_t id, int32_t side, RGBA color) {
    const Rect r = {0, side * 20, 0, side * 20};
    t.AddTag(TagShape, ShapeBody(id, Rectangle(r, SolidFill(color))));
}

inline Place2 PlaceNew(uint16_t depth, uint16_t id, int32_t x = 0, int32_t y = 0) {
    Place2 p;
    p.depth = depth;
    p.characterId = id;
    p.matrix = Translate(x, y);
    return p;
}

// A movie of `frames` frames showing a sprite named "clip" (a 20 x 20 pixel
// square) at depth 1, placed at (x, y) twips.
inline std::vector<uint8_t> MovieWithClip(uint16_t frames = 1, int32_t x = 0, int32_t y = 0) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    TagStream inner;
    inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(2, inner));
    Place2 clip = PlaceNew(1, 2, x, y);
    clip.name = "clip";
    w.AddTag(TagPlace2, Place2Body(clip));
    for (uint16_t i = 0; i < frames; i++)
        w.ShowFrame();
    return w.Finish();
}

inline Place2 MoveTo(uint16_t depth, int32_t x, int32_t y) {
    Place2 p;
    p.depth = depth;
    p.move = true;
    p.matrix = Translate(x, y);
    return p;
}

// Every pending action block, in order (the queue is emptied).
inline std::vector<const uint8_t*> DrainActions(Player& p) {
    std::vector<const uint8_t*> blocks;
    const uint8_t* block;
    const uint8_t* end;
    Timeline* timeline;
    while (DequeueActions(p.displayState.actionQueue, block, end, timeline))
        if (block) blocks.push_back(block);
    return blocks;
}

}  // namespace vorla::testing
