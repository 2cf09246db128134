// Every allocation made while loading and playing a movie with sprites and
// levels is made to fail in turn: nothing may crash, and once the player is
// gone every block must be back (the sanitizer build also checks for leaks).
#include <gtest/gtest.h>

#include <cstdio>

#include "core/display_list.h"
#include "core/sprites.h"
#include "platform/memory.h"
#include "stage_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

std::vector<uint8_t> MovieWithSprites(int32_t x) {
    MovieWriter w;
    DefineSquare(w.tags, 1);
    TagStream inner;
    inner.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1)));
    inner.ShowFrame();
    inner.AddTag(TagPlace2, Place2Body(MoveTo(1, 40, 0)));
    inner.AddTag(TagActions, {0, 0});
    inner.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(2, inner));
    TagStream outer;
    Place2 named = PlaceNew(1, 2);
    named.name = "inner";
    outer.AddTag(TagPlace2, Place2Body(named));
    outer.ShowFrame();
    w.AddTag(TagSprite, SpriteBody(3, outer));
    Place2 top = PlaceNew(1, 3, x, 0);
    top.name = "outer";
    w.AddTag(TagPlace2, Place2Body(top));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(2, 2)));
    for (int i = 0; i < 40; i++)
        w.AddTag(TagActions, {1, 0});  // grows the action queue
    w.ShowFrame();
    w.AddTag(TagPlace2, Place2Body(MoveTo(2, 99, 0)));
    w.ShowFrame();
    return w.Finish();
}

// Returns true when the run got through without the injected failure being
// reached.
bool PlayOnce(uint64_t failAt, const std::vector<uint8_t>& level0,
              const std::vector<uint8_t>& level1) {
    uint64_t before = MemAllocCount();
    MemFailAt(failAt);
    {
        VirtualPlayer p;
        Feed(p, level0, 37);
        Movie* one = GetLevel(p, 1, false);
        if (one) Feed(*one, level1, 64);
        for (int i = 0; i < 3; i++)
            TickFrame(p);
        GotoFrame(p, 0);
        if (Timeline* t = p.rootObject ? FindTarget(*p.rootObject, "outer") : nullptr) {
            DuplicateClip(*t, "copy", kScriptDepthBase);
            if (Movie* loaded = LoadIntoTarget(*t)) Feed(*loaded, level1, 100);
        }
        Movie* sink = CreateVariablesSink(p, 1, nullptr);
        if (sink) {
            AppendData(*sink, reinterpret_cast<const uint8_t*>("a=1"), 3);
            FinishVariablesSink(p, sink);
        }
        TickFrame(p);
        PrepareDirtyRects(p.displayState);
        UnloadLevel(p, 1);
    }
    MemFailAt(0);
    return MemAllocCount() - before < failAt;
}

TEST(OutOfMemory, EveryAllocationMayFail) {
    std::vector<uint8_t> level0 = MovieWithSprites(0);
    std::vector<uint8_t> level1 = MovieWithSprites(500);
    int64_t live = MemLiveBlocks();
    uint64_t n = 1;
    for (; n < 5000; n++) {
        bool finished = PlayOnce(n, level0, level1);
        ASSERT_EQ(MemLiveBlocks(), live) << "leak when allocation " << n << " failed";
        if (finished) break;
    }
    EXPECT_GT(n, 20u) << "the run allocates, so failures were injected";
    std::printf("allocations in one run: %llu\n", static_cast<unsigned long long>(n - 1));
    EXPECT_LT(n, 5000u);
}

}  // namespace
}  // namespace vorla
