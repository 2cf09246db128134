// The rasterizer's working state: active edges, span runs, buckets and
// clip, private to the rasterizer.
#pragma once

#include <cstdint>

#include "core/block_pool.h"
#include "core/geometry.h"
#include "render/device_units.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/rasterizer.h"

namespace vorla {

struct RasterizerState;

// ActiveEdge::cross.
enum ActiveCross : uint8_t { CrossEvenOddKind, CrossTwoSidedKind, CrossNonZeroKind };

struct ActiveEdge {
    // What every walk over the list reads (sorting, crossing, sharing) comes
    // first, within one cache line; the stepping state follows.
    ActiveEdge* prev;
    ActiveEdge* next;
    int32_t ix;       // x rounded to the nearest device unit
    int32_t lastRow;  // active while row < lastRow
    // Shared quarter rows (fast paths): x rounded in each quarter row of the
    // pixel row.
    int32_t quarterX[kSubSamples];
    Paint* paint0;
    Paint* paint1;
    uint8_t cross;     // how a crossing changes the paints (ActiveCross)
    int8_t direction;  // +1 or -1
    // Shared walks: bit q set where the edge stands in quarter row q only
    // as half of a top or bottom pair (its crossing there emits nothing).
    uint8_t ghostRows;
    int32_t steps;     // curve steps left
    void (*step)(ActiveEdge& edge, int32_t row);
    // 16.16 (curves: y too); 64 bits so that no edge a movie can describe,
    // however wide or skewed, overflows while stepping.
    int64_t x;
    int64_t y;
    // Straight: x per row, 16.16. Curve: first differences, 8.24.
    int64_t dx;
    int64_t dy;
    // Curve: second differences, 8.24.
    int64_t ddx;
    int64_t ddy;
    // The edge that continues this one in a shared walk (null: none).
    ActiveEdge* partner;
};
static_assert(sizeof(ActiveEdge) == 128, "two cache lines, the walked fields in the first");

// Paints recorded per quarter row of a run; deeper stacks overwrite the last.
constexpr int32_t kRunPaints = 12;

struct SpanRun {
    SpanRun* next;
    int32_t x0;  // quarter pixels, half-open
    int32_t x1;
    uint8_t count;  // quarter rows recorded
    uint8_t kinds;  // OR of the recorded paints' kinds: non-zero when a
                    // gradient or bitmap is among them
    uint8_t sameList;
    uint8_t layered;
    // Some recorded paint is transparent: interiors with 4 quarter rows
    // still need the background then.
    uint8_t transparent;
    uint8_t paintCount[kSubSamples];
    Paint* paints[kSubSamples][kRunPaints];  // topmost first
};

// A collected stack as RecordQuarter keeps it: the first kRunPaints - 1
// paints and the last one, with what the run learns from the whole stack.
struct RecordedStack {
    Paint* refs[kRunPaints];
    uint8_t count;  // refs used
    uint8_t kinds;
    uint8_t transparent;
    uint8_t layered;
};

// What the resolution needs of a recorded stack, kept beside it in a small
// entry: its top paint, and for stacks of solid paints only (kinds 0) its
// colour in a sample as an unlayered run takes it (the top paint alone,
// full alpha when opaque) and as a layered run does (the refs composed).
//
// A pixel row walked once for all four quarter rows keeps its emits here
// alone, in x order, with no spans: entry i shows its stack from where
// entry i - 1 ends in each quarter row (clipLeft before the first) to
// ends[q], clipped to clipRight; count 0 is a gap (nothing visible), and
// neighbours with the same key are one entry.
struct StackInfo {
    Paint* top;
    uint64_t aloneColor;
    uint64_t layeredColor;
    uint8_t count;
    uint8_t kinds;
    uint8_t transparent;
    uint8_t layered;
    int32_t ends[kSubSamples];
};

// A span of one quarter row recorded by a shared walk: x0..x1-1 (quarter
// pixels) shows stacks[stack]. Its key compares stacks without loading
// them: a stack of one paint has that paint's address (and the paint's
// flags in the low bits) as its key, so two such keys are equal exactly
// when the stacks are the same; a deeper stack has an odd key (twice its
// index, plus one), equal only for the same index, while different deeper
// stacks may still record the same paints.
struct SharedSpan {
    int32_t x0;
    int32_t x1;
    uint32_t stack;
    uint64_t key;
};

// A run of the fast scan's pixel row, as merged from the quarter rows'
// spans: x0..x1-1 (quarter pixels) records, in quarter row order, the
// stacks[stack[i]] of the `count` quarter rows whose spans cover it; key[q]
// is quarter row q's span key (0: not covered), mask the covered rows.
struct CompactRun {
    int32_t x0;
    int32_t x1;
    uint32_t stack[kSubSamples];
    uint64_t key[kSubSamples];
    uint8_t count;
    uint8_t mask;
};

// Active edges and span runs live only during Rasterize; their pools keep
// the chunks for the next render. A row rarely holds more than a few dozen
// active edges, and a pixel row under anti-aliasing about one run per
// crossing, so one chunk of each usually serves a whole render.
constexpr uint32_t kActiveEdgesPerChunk = 128;
constexpr uint32_t kSpanRunsPerChunk = 64;

// A paint below the active list's blocking paint (fast paths), with its
// place in the list's order: order key, then entry (active_paints.cpp).
struct BuriedPaint {
    uint64_t rank;
    Paint* paint;
};

struct RasterizerState : Rasterizer {
    // The update rectangle BeginRender was given (window pixels), kept for
    // FlushPending.
    Rect update = {kRectEmpty, kRectEmpty, kRectEmpty, kRectEmpty};
    // Clip rectangle, half-open, in device units and in pixels.
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
    int32_t pixelLeft = 0, pixelTop = 0, pixelRight = 0, pixelBottom = 0;
    // One list head per device row of the clip rectangle, plus one.
    Edge** buckets = nullptr;
    uint32_t bucketCapacity = 0;
    uint32_t bucketCount = 0;  // 0: nothing can be drawn in this render
    // Edges bucketed in this render; activation never takes more, so an edge
    // list handed over twice cannot loop the bucket walk.
    uint32_t bucketedEdges = 0;
    uint32_t activatedEdges = 0;
    uint32_t layer = 0;  // high half of the next object's order keys
    // Two paints of this render may have equal order keys (more objects
    // than the high half counts, or more paints in one than the low half).
    bool keysMayRepeat = false;
    bool edgesPending = false;
    // AddBaseFill's paint (null: none).
    Paint* baseFill = nullptr;
    // Active edges, sorted by integer x.
    ActiveEdge* activeEdges = nullptr;
    // Fast anti-aliased scan: the last walk left the active edges stepped
    // and sorted for the next one.
    bool activeSorted = false;
    // Fast anti-aliased scan: the last walk moved many edges, so the next
    // one places them without branches (StepAndSort).
    bool placeByPick = false;
    // Paints inside at the current point of the row, highest order key first.
    // Under the fast paths a deep stack keeps only its top in the list, down
    // to a blocking paint at least; the paints buried below it wait in a heap
    // (active_paints.cpp).
    Paint* activePaints = nullptr;
    Paint* activeTail = nullptr;       // fast paths: the list's last paint
    uint32_t activeLength = 0;         // fast paths: paints in the list
    uint32_t activeBlockers = 0;       // fast paths: blocking paints in the list
    Paint* firstBlocker = nullptr;     // fast paths: the list's topmost blocking paint
    uint32_t enterCount = 0;           // fast paths: entries so far in this row
    bool heapOff = false;              // fast paths: the heap could not grow in this row
    bool activeDeep = false;           // fast paths: the stack is kept deep
    // A 4-ary max-heap of the buried paints, each family of children on
    // one cache line: paintHeap + 1 is aligned to 64 bytes inside
    // paintHeapBlock.
    BuriedPaint* paintHeap = nullptr;
    void* paintHeapBlock = nullptr;
    uint32_t paintHeapCount = 0;
    uint32_t paintHeapCapacity = 0;
    // Paints buried since a buried paint last rose, unordered at the
    // array's end (active_paints.cpp).
    uint32_t paintRecentCount = 0;
    // Shallow fast list: the last paint entered and whether its entry
    // showed, while the list has not changed since (null: none), so that
    // leaving at once needs no walk.
    Paint* lastEntered = nullptr;
    bool lastVisible = false;
    int32_t emittedX = 0;  // spans of this row are drawn up to here
    // Anti-aliasing: the runs of the current pixel row and the cursor of the
    // current quarter row.
    SpanRun* runs = nullptr;
    SpanRun* runCursor = nullptr;
    BlockPool activeEdgePool = {};
    BlockPool runPool = {};

    // Fast paths: scratch arrays owned by the rasterizer, grown outside the
    // scan loops (active edges once per render, the rest at most when a
    // pixel row starts), so that no crossing allocates.
    uint32_t activeCount = 0;
    ActiveEdge* edgeScratch = nullptr;  // activated edges of this render
    uint32_t edgeScratchCapacity = 0;
    uint32_t edgeScratchUsed = 0;
    bool scratchEdges = false;          // edges come from edgeScratch
    // As many edges again: long active lists are copied into it in list
    // order now and then (and the two swapped), so that the walks over the
    // list read memory in order (null: not available in this render).
    ActiveEdge* edgeSpare = nullptr;
    uint32_t edgeSpareCapacity = 0;
    bool compactEdges = false;          // edgeSpare can take every edge
    uint32_t compactWait = 0;           // pixel rows until the next copy
    ActiveEdge** newEdges = nullptr;    // a bucket's edges being merged in
    uint32_t newEdgeCapacity = 0;
    bool mergeBuckets = false;          // newEdges holds every bucketed edge
    SpanRun* runScratch = nullptr;      // runs of the current pixel row
    uint32_t runScratchCapacity = 0;
    uint32_t runScratchUsed = 0;
    bool scratchRuns = false;           // runs come from runScratch
    // A shared walk over quarter rows shareFirst..shareEnd-1 of a pixel row:
    // EmitTo records spans for each of them at its own x (shareX, the four
    // x of the crossing being resolved).
    bool sharing = false;
    int32_t shareFirst = 0;
    int32_t shareEnd = 0;
    const int32_t* shareX = nullptr;
    uint8_t shareGhost = 0;  // the crossing's ghostRows
    // A failed trial left the going-on edges stepped to the walk's end.
    bool preStepped = false;
    int32_t sharedEmitted[kSubSamples] = {};
    RecordedStack* stacks = nullptr;
    uint32_t stackCount = 0;
    uint32_t stackCapacity = 0;
    StackInfo* stackInfo = nullptr;  // one per stack, stackCapacity of them
    uint32_t stackInfoCapacity = 0;
    SharedSpan* spans = nullptr;  // kSubSamples lists of spanStride each
    uint32_t spanStride = 0;
    uint32_t spanCount[kSubSamples] = {};
    // compactBuilt: the current pixel row is held by the spans, which
    // ResolveCompactRuns merges into runs as it resolves them, in place of
    // `runs`.
    uint32_t compactCount = 0;
    bool compactBuilt = false;
    // A walk over all four quarter rows recorded the pixel row in the
    // stacks' entries (StackInfo::ends) instead of spans: quadRow, with the
    // last entry's span key (quadKey) and whether some entry is a deeper
    // stack or a gradient or bitmap (quadMixed). compactQuad: the pixel row
    // is resolved from the entries (ResolveQuadRow).
    bool quadRow = false;
    bool quadMixed = false;
    bool compactQuad = false;
    uint64_t quadKey = 0;
};

// The fast paths keep the plain list until it grows longer than
// kActiveListDeep; then, while it is longer than kActiveListSpill, the paints
// below its topmost blocking paint move to a heap (active_paints.cpp). The
// stack is shallow again when the heap is empty and the list no longer than
// kActiveListShallow. Shorter lists are walked faster than the heap is kept.
constexpr uint32_t kActiveListDeep = 16;
constexpr uint32_t kActiveListSpill = 8;
constexpr uint32_t kActiveListShallow = 4;

// A collected stack never holds more; deeper stacks overwrite the last place.
constexpr int32_t kMaxStack = 255;

// Shared by the scan (rasterizer.cpp) and the active paints
// (active_paints.cpp).

// Draws (or records) the span from the last emitted x up to x.
void EmitTo(RasterizerState& r, int32_t x);
// The visible paints at the current point, topmost first, down to the first
// opaque one; at most kMaxStack.
int32_t CollectVisible(const RasterizerState& r, Paint** stack);
// Takes the paint out of the active paints (emitting first if that shows).
void LeavePaint(RasterizerState& r, Paint& p, int32_t x);
// Puts the paint into the active paints after every entry of an equal or
// higher order key (emitting first if that shows).
void EnterPaint(RasterizerState& r, Paint& p, int32_t x);
// Fast paths: the crossing of edge `e` at its x, as the scan's Cross makes
// it with LeavePaint and EnterPaint, in one call.
void CrossFast(RasterizerState& r, const ActiveEdge& e);
// Empties the active paints, leaving every paint outside.
void ClearActivePaints(RasterizerState& r);
// Frees the scratch of the active paints (RasterizerDelete).
void ReleaseActivePaints(RasterizerState& r);

}  // namespace vorla
