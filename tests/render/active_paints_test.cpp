// Deep paint stacks: the fast active paints (a short list over a heap of
// buried paints) must draw exactly what the plain list draws.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/memory.h"
#include "render/pixel_format.h"
#include "render/rasterizer.h"
#include "render/rasterizer_internal.h"
#include "render/render_paths.h"
#include "scan_scene.h"

namespace vorla {
namespace {

using scan_scene::Pt;

// Small deterministic generator, so that both renders build the same scene.
struct Random {
    uint32_t state;
    uint32_t Next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    int32_t Below(int32_t n) { return static_cast<int32_t>(Next() % static_cast<uint32_t>(n)); }
    bool Chance(int32_t percent) { return Below(100) < percent; }
};

struct SceneRecipe {
    const char* name;
    int32_t objects;
    int32_t transparentPercent;
    bool antiAlias;
    bool clipLayers;
    uint32_t seed;
};

// Draws a generated scene of big overlapping polygons into a 32-bit frame
// buffer with the given render paths.
class DeepStack {
  public:
    static constexpr int32_t kWidth = 40;
    static constexpr int32_t kHeight = 30;

    explicit DeepStack(RenderPaths paths) : saved(CurrentRenderPaths()) {
        SetRenderPaths(paths);
        r = RasterizerNew();
        pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0x12345678u);
        fb.format = kFormatArgb32;
        fb.bitsPerPixel = 32;
        fb.width = kWidth;
        fb.height = kHeight;
        fb.stride = FrameStride(kWidth, 32);
        fb.bits = reinterpret_cast<uint8_t*>(pixels.data());
        fb.notOwned = true;
    }
    ~DeepStack() {
        RasterizerDelete(r);
        SetRenderPaths(saved);
    }

    RasterizerState& State() { return static_cast<RasterizerState&>(*r); }

    void Begin(bool antiAlias) {
        aa = antiAlias;
        paints.clear();
        edges.clear();
        BeginRender(*r, &fb, {0, kWidth, 0, kHeight}, antiAlias);
    }

    Paint* NewPaint(Random& rnd, int32_t transparentPercent, uint16_t style) {
        Paint& p = paints.emplace_back();
        p = Paint{};
        p.kind = PaintSolid;
        const bool transparent = rnd.Chance(transparentPercent);
        const uint16_t alpha = transparent ? static_cast<uint16_t>(40 + rnd.Below(200)) : 255;
        auto channel = [&] { return static_cast<uint16_t>(rnd.Below(alpha + 1)); };
        p.color = ChannelColor{channel(), channel(), channel(), alpha};
        p.transparent = transparent;
        p.orderKey = style;
        FinishPaint(r->target, p, kIdentityMatrix);
        // Now and then a paint that is not built: it neither shows nor blocks.
        if (rnd.Chance(2)) p.built = 0;
        return &p;
    }
    Paint* NewMask() {
        Paint& p = paints.emplace_back();
        p = Paint{};
        p.kind = PaintClipMask;
        p.transparent = 1;
        FinishPaint(r->target, p, kIdentityMatrix);
        return &p;
    }

    void Line(Edge*& list, Pt a, Pt b, Paint* p0, EdgeRule rule, Paint* p1) {
        scan_scene::AddEdge(edges, list, a, {(a.x + b.x) >> 1, (a.y + b.y) >> 1}, b, true, p0,
                            rule, p1);
    }
    // A big polygon of 3 to 6 corners around the frame, in device units;
    // self-crossing often, so that NonZero and EvenOdd differ.
    void Polygon(Random& rnd, Edge*& list, Paint* p0, EdgeRule rule, Paint* p1) {
        const int32_t scale = aa ? 4 : 1;
        const int32_t corners = 3 + rnd.Below(4);
        Pt pts[6];
        for (int32_t i = 0; i < corners; i++)
            pts[i] = {(rnd.Below(kWidth + 20) - 10) * scale + rnd.Below(scale),
                      (rnd.Below(kHeight + 16) - 8) * scale + rnd.Below(scale)};
        for (int32_t i = 0; i < corners; i++)
            Line(list, pts[i], pts[(i + 1) % corners], p0, rule, p1);
    }

    // One object: one paint, or two of the same or different style number.
    void AddObject(Random& rnd, const SceneRecipe& s, Paint* clip) {
        Edge* list = nullptr;
        const int32_t kind = rnd.Below(4);
        Paint* p = NewPaint(rnd, s.transparentPercent, 1);
        if (kind == 0) {
            Polygon(rnd, list, p, rnd.Chance(50) ? EvenOdd : NonZero, nullptr);
        } else {
            // Equal style numbers give equal order keys: the paint that
            // entered first at a point lies above.
            const uint16_t style = rnd.Chance(60) ? 1 : 2;
            Paint* q = NewPaint(rnd, s.transparentPercent, style);
            q->next = p;
            if (kind == 1) {
                Polygon(rnd, list, p, TwoSided, q);
            } else {
                Polygon(rnd, list, p, kind == 2 ? EvenOdd : NonZero, nullptr);
                Polygon(rnd, list, q, rnd.Chance(50) ? EvenOdd : NonZero, nullptr);
            }
            p = q;  // the list's head
        }
        AddObjectEdges(*r, list, p, clip);
    }
    // A clip layer: a mask, the objects it clips, and a nested layer inside.
    void AddClipLayer(Random& rnd, const SceneRecipe& s, Paint* enclosing, int32_t objects,
                      int32_t depth) {
        Paint* mask = NewMask();
        Edge* list = nullptr;
        Polygon(rnd, list, mask, rnd.Chance(50) ? EvenOdd : NonZero, nullptr);
        AddObjectEdges(*r, list, mask, enclosing ? enclosing : kClipChainEnd);
        for (int32_t i = 0; i < objects; i++) {
            if (depth < 2 && i == objects / 2) AddClipLayer(rnd, s, mask, objects / 3, depth + 1);
            AddObject(rnd, s, mask);
        }
    }

    void Draw(const SceneRecipe& s) {
        Begin(s.antiAlias);
        Random rnd{s.seed};
        for (int32_t i = 0; i < s.objects; i++) {
            // Clip layers deep in the stack and near its top.
            if (s.clipLayers && (i == s.objects / 3 || i == s.objects - 5))
                AddClipLayer(rnd, s, nullptr, s.objects > 100 ? 80 : 3, 0);
            AddObject(rnd, s, nullptr);
        }
        Rasterize(*r);
    }

    RenderPaths saved;
    Rasterizer* r = nullptr;
    FrameBuffer fb{};
    std::vector<uint32_t> pixels;
    std::deque<Paint> paints;
    std::deque<Edge> edges;
    bool aa = false;
};

std::vector<uint32_t> Render(RenderPaths paths, const SceneRecipe& s, bool* usedHeap = nullptr) {
    DeepStack scene(paths);
    scene.Draw(s);
    EXPECT_FALSE(scene.r->outOfMemory);
    if (usedHeap) *usedHeap = scene.State().paintHeapCapacity > 0;
    return scene.pixels;
}

size_t FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    for (size_t i = 0; i < a.size(); i++)
        if (a[i] != b[i]) return i;
    return a.size();
}

TEST(ActivePaintsTest, DeepStacksDrawAsThePlainList) {
    const SceneRecipe scenes[] = {
        {"opaque", 2000, 0, false, false, 1},
        {"mixed", 2000, 30, false, true, 2},
        {"mostly transparent", 1500, 85, false, true, 3},
        {"opaque, anti-aliased", 1000, 0, true, false, 4},
        {"mixed, anti-aliased", 1000, 40, true, true, 5},
        // At most two paints an object: never longer than the list may be.
        {"shallow", static_cast<int32_t>(kActiveListSpill / 2), 30, true, false, 6},
    };
    for (const SceneRecipe& s : scenes) {
        SCOPED_TRACE(s.name);
        bool usedHeap = false;
        const std::vector<uint32_t> plain = Render(RenderPaths::Plain, s);
        const std::vector<uint32_t> fast = Render(RenderPaths::Fast, s, &usedHeap);
        EXPECT_EQ(FirstDifference(plain, fast), plain.size());
        // The deep scenes bury paints; a shallow one never needs the heap.
        EXPECT_EQ(usedHeap, s.objects > 100);
        // Not one colour everywhere: the stacks' tops vary over the frame.
        size_t changes = 0;
        for (size_t i = 1; i < plain.size(); i++)
            changes += plain[i] != plain[i - 1];
        EXPECT_GT(changes, plain.size() / 8);
    }
}

// The same scene again and again in one rasterizer: the heap kept from one
// render serves the next, and a rasterizer switched between the paths
// draws each time what a fresh one draws.
TEST(ActivePaintsTest, RepeatedRendersKeepDrawingTheSame) {
    const SceneRecipe s = {"mixed", 800, 25, false, true, 7};
    const std::vector<uint32_t> plain = Render(RenderPaths::Plain, s);
    DeepStack scene(RenderPaths::Fast);
    for (int32_t i = 0; i < 3; i++) {
        SetRenderPaths(i == 1 ? RenderPaths::Plain : RenderPaths::Fast);
        scene.pixels.assign(scene.pixels.size(), 0x12345678u);
        scene.Draw(s);
        EXPECT_EQ(FirstDifference(plain, scene.pixels), plain.size()) << i;
    }
}

// The heap grows while the rows are scanned. Each of its allocations may
// fail: that row goes on with the plain list and draws the same pixels, and
// later rows try again.
TEST(ActivePaintsTest, HeapFailuresFallBackToTheList) {
    for (bool antiAlias : {false, true}) {
        SCOPED_TRACE(antiAlias);
        const SceneRecipe s = {"mixed", 600, 20, antiAlias, true, 8};
        const std::vector<uint32_t> plain = Render(RenderPaths::Plain, s);
        // A plain render first fills the pools and the bucket array, so
        // that the fast render allocates nothing but the heap.
        auto warmed = [&](DeepStack& scene) {
            scene.Draw(s);
            SetRenderPaths(RenderPaths::Fast);
            scene.pixels.assign(scene.pixels.size(), 0x12345678u);
        };
        uint64_t heapAllocations = 0;
        {
            DeepStack scene(RenderPaths::Plain);
            warmed(scene);
            const uint64_t before = MemAllocCount();
            scene.Draw(s);
            heapAllocations = MemAllocCount() - before;
            EXPECT_EQ(FirstDifference(plain, scene.pixels), plain.size());
        }
        EXPECT_GE(heapAllocations, 1u);
        for (uint64_t failAt = 1; failAt <= heapAllocations; failAt++) {
            SCOPED_TRACE(failAt);
            DeepStack scene(RenderPaths::Plain);
            warmed(scene);
            MemFailAt(failAt);
            scene.Draw(s);
            MemFailAt(0);
            EXPECT_FALSE(scene.r->outOfMemory);
            EXPECT_GT(scene.State().paintHeapCapacity, 0u);  // grown again later
            EXPECT_EQ(FirstDifference(plain, scene.pixels), plain.size());
        }
    }
}

// Whatever allocation of a fresh rasterizer fails, nothing breaks, no
// memory is lost, and a render that reports no failure drew every pixel.
TEST(ActivePaintsTest, AnyFailedAllocationIsSafe) {
    const SceneRecipe s = {"mixed", 400, 30, true, true, 10};
    const std::vector<uint32_t> plain = Render(RenderPaths::Plain, s);
    const int64_t live = MemLiveBlocks();
    for (uint64_t failAt = 1; failAt <= 16; failAt++) {
        SCOPED_TRACE(failAt);
        DeepStack scene(RenderPaths::Fast);
        MemFailAt(failAt);
        scene.Draw(s);
        MemFailAt(0);
        if (!scene.r->outOfMemory) {
            EXPECT_EQ(FirstDifference(plain, scene.pixels), plain.size());
        }
    }
    EXPECT_EQ(MemLiveBlocks(), live);
}

// The stack as the plain list keeps it, to check the fast one against.
struct ModelStack {
    std::vector<Paint*> order;  // topmost first

    static bool Blocks(const Paint& p) {
        return !p.transparent && !p.clipChain && p.kind != PaintClipMask && p.built;
    }
    static bool ClippedOut(const Paint& p) {
        for (const Paint* m = p.clipChain; m && m != kClipChainEnd; m = m->clipChain)
            if (m->inside == 0) return true;
        return false;
    }
    // Enters p; returns whether that shows.
    bool Enter(Paint* p) {
        size_t i = 0;
        bool visible = true;
        while (i < order.size() && order[i]->orderKey >= p->orderKey) {
            if (Blocks(*order[i])) visible = false;
            i++;
        }
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(i), p);
        return visible;
    }
    // A paint that was never entered leaves nothing, but shows where no
    // paint blocks.
    bool Leave(Paint* p) {
        size_t i = 0;
        bool visible = true;
        while (i < order.size() && order[i] != p) {
            if (Blocks(*order[i])) visible = false;
            i++;
        }
        if (i < order.size()) order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
        return visible;
    }
    std::vector<Paint*> Visible() const {
        std::vector<Paint*> out;
        for (Paint* p : order) {
            if (p->kind == PaintClipMask || !p->built) continue;
            if (p->clipChain && ClippedOut(*p)) continue;
            out.push_back(p);
            if (!p->transparent) break;
        }
        return out;
    }
};

// Random entries and leaves straight into the active paints, against the
// plain list's rules: the same paints visible after every step, a span
// emitted exactly where the plain list emits one, and list and heap holding
// the plain list's order. Keys repeat, so entry order decides ties; masks
// and clipped paints lie anywhere in the stack; and one run makes the heap's
// allocations fail now and then. A few paints start inside without having
// entered, as stale flags would leave them. The last run buries more paints
// than are ever searched unordered, so that they go through the heap too.
TEST(ActivePaintsTest, EveryStepKeepsThePlainListsOrderAndEmits) {
    // The plain list itself checks the model.
    for (int32_t run = 0; run < 4; run++) {
        const bool fast = run > 0;
        const bool failing = run == 2;
        const size_t scale = run == 3 ? 4 : 1;
        SCOPED_TRACE(run);
        const RenderPaths saved = CurrentRenderPaths();
        SetRenderPaths(fast ? RenderPaths::Fast : RenderPaths::Plain);
        Rasterizer* rasterizer = RasterizerNew();
        ASSERT_NE(rasterizer, nullptr);
        RasterizerState& r = static_cast<RasterizerState&>(*rasterizer);
        // No frame buffer: an emit only moves emittedX.
        BeginRender(r, nullptr, {0, 0, 0, 0}, false);
        ASSERT_EQ(r.target.fastPaths, fast);
        Random rnd{77};
        std::deque<Paint> paints;
        std::vector<Paint*> masks;
        for (int32_t i = 0; i < static_cast<int32_t>(400 * scale); i++) {
            Paint& p = paints.emplace_back();
            p = Paint{};
            p.built = rnd.Below(50) != 0;
            if (i % 40 == 0) {
                p.kind = PaintClipMask;
                p.transparent = 1;
                p.clipChain = masks.empty() || rnd.Chance(50) ? kClipChainEnd : masks.back();
                masks.push_back(&p);
            } else {
                p.transparent = rnd.Chance(20);
                if (!masks.empty() && rnd.Chance(15))
                    p.clipChain = masks[rnd.Below(static_cast<int32_t>(masks.size()))];
            }
            p.orderKey = static_cast<uint32_t>(rnd.Below(150));
        }
        ModelStack model;
        Paint* lastEntered = nullptr;
        std::vector<Paint*> stale;
        int32_t x = 0;
        for (int32_t step = 0; step < 60000; step++) {
            if (step % static_cast<int32_t>(1000 * scale) == 0) {
                ClearActivePaints(r);
                model.order.clear();
                // Stale flags not crossed since are not the list's to clear.
                for (Paint* q : stale)
                    q->inside = 0;
                stale.clear();
                for (Paint& p : paints)
                    ASSERT_EQ(p.inside, 0);
                // Paints said to be inside that never entered (as a stale
                // flag would leave them): their first crossing leaves.
                for (int32_t i = 0; i < 40; i++) {
                    Paint& q =
                        paints[static_cast<size_t>(rnd.Below(static_cast<int32_t>(paints.size())))];
                    q.inside = 1;
                    stale.push_back(&q);
                }
                r.emittedX = x;
            }
            if (failing && rnd.Chance(1)) MemFailAt(1);
            // The depth swings between shallow and deep, to and fro across
            // the switch between the plain list and the heap.
            static constexpr size_t kDepths[] = {3, 30, 250, 10, 60, 2, 18};
            const size_t depth = kDepths[(step / static_cast<int32_t>(300 * scale)) % 7] * scale;
            Paint* p = nullptr;
            // Now and then the paint that just entered leaves again at once.
            if (lastEntered && lastEntered->inside && rnd.Chance(20)) p = lastEntered;
            for (int32_t tries = 0; !p && tries < 50; tries++) {
                p = &paints[static_cast<size_t>(rnd.Below(static_cast<int32_t>(paints.size())))];
                if ((p->inside != 0) == (model.order.size() > depth)) break;
            }
            x++;
            stale.erase(std::remove(stale.begin(), stale.end(), p), stale.end());
            bool shows;
            if (p->inside) {
                shows = model.Leave(p);
                LeavePaint(r, *p, x);
                p->inside = 0;
            } else {
                shows = model.Enter(p);
                EnterPaint(r, *p, x);
                p->inside = 1;
            }
            lastEntered = p;
            MemFailAt(0);
            ASSERT_EQ(r.emittedX == x, shows) << step;
            r.emittedX = x;
            Paint* stack[kMaxStack];
            const int32_t n = CollectVisible(r, stack);
            const std::vector<Paint*> visible = model.Visible();
            ASSERT_EQ(std::vector<Paint*>(stack, stack + n), visible) << step;
            if (step % 97 == 0) {
                std::vector<Paint*> held;
                for (Paint* q = r.activePaints; q; q = q->activeNext)
                    held.push_back(q);
                std::vector<BuriedPaint> buried(r.paintHeap, r.paintHeap + r.paintHeapCount);
                // Every entry knows its place, and the paint that it is buried.
                for (uint32_t i = 0; i < r.paintHeapCount; i++) {
                    ASSERT_EQ(r.paintHeap[i].paint->heapSlot, i) << step;
                    ASSERT_EQ(r.paintHeap[i].paint->activeIn, kActiveBuried) << step;
                }
                // The paints buried since one last rose wait at the array's
                // end, unordered, each knowing its place there.
                ASSERT_LE(r.paintHeapCount + r.paintRecentCount, r.paintHeapCapacity) << step;
                for (uint32_t k = 0; k < r.paintRecentCount; k++) {
                    const BuriedPaint& recent = r.paintHeap[r.paintHeapCapacity - 1 - k];
                    ASSERT_EQ(recent.paint->heapSlot, k) << step;
                    ASSERT_EQ(recent.paint->activeIn, kActiveRecent) << step;
                    buried.push_back(recent);
                }
                // The first children of every entry share a cache line.
                if (r.paintHeap) {
                    ASSERT_EQ(reinterpret_cast<uintptr_t>(r.paintHeap + 1) % 64, 0u);
                }
                // A 4-ary heap: no entry above its parent.
                for (uint32_t i = 1; i < r.paintHeapCount; i++)
                    ASSERT_LE(r.paintHeap[i].rank, r.paintHeap[(i - 1) / 4].rank) << step;
                std::sort(
                    buried.begin(), buried.end(),
                    [](const BuriedPaint& a, const BuriedPaint& b) { return a.rank > b.rank; });
                for (const BuriedPaint& b : buried)
                    held.push_back(b.paint);
                ASSERT_EQ(held, model.order) << step;
            }
        }
        ClearActivePaints(r);
        RasterizerDelete(rasterizer);
        SetRenderPaths(saved);
    }
}

}  // namespace
}  // namespace vorla
