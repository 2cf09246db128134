// The paints inside at the current point of a row: which of them show, and
// keeping them in drawing order as crossings add and remove them.
//
// The plain procedures keep every active paint in one list, highest order
// key first, a new paint going after every paint of an equal or higher key.
// Entering and leaving walk that list, which costs as much as the stack is
// deep. The fast procedures run the same list, counted and linked both
// ways, while it is short (up to kActiveListDeep paints): leaving walks
// only what lies above a blocking paint, and below one entering searches
// its place from both ends. Deeper, the list also knows its
// topmost blocking paint (an opaque paint that hides everything
// under it), and whenever it grows past kActiveListSpill the paints below
// that paint move to a 4-ary max-heap. Those paints cannot show, so they
// enter and leave the heap without drawing, in logarithmic time (a paint
// buried since a buried paint last rose waits unordered beside the heap
// and leaves in constant time; while a few hundred wait so, the highest is
// searched among them when one must rise); when the list's
// last blocking paint leaves, paints rise from the heap back to the list's
// end, down to and including the next blocking paint. The heap orders by
// key, then by entry (earlier entries above), which is the list's own
// order, so the list and the heap together always hold exactly the plain
// list, and every change is drawn (emitted) exactly where the plain list
// draws it.
//
// A crossing reads one paint: the fields it needs lie together at the
// paint's start (paint.h). Every paint in a fast list has activeBlocks set,
// so the walks test one byte where the plain list tests four fields.

#include "render/rasterizer_internal.h"

#include "platform/memory.h"

namespace vorla {

namespace {

// Clip chains are as deep as clip layers nest; a longer walk can only be a
// stale chain, which is taken as clipped.
constexpr int32_t kMaxClipHops = 256;

constexpr uint32_t kFirstHeapCapacity = 64;
// The highest buried paint is searched among this many recent entries at
// most (PopTop).
constexpr uint32_t kRecentSearched = 512;

// A paint that hides everything below it wherever it is inside.
bool Blocks(const Paint& p) {
    return !p.transparent && !p.clipChain && p.kind != PaintClipMask && p.built;
}

// Some mask along the paint's chain is outside at the current point.
bool ClippedOut(const Paint& p) {
    const Paint* m = p.clipChain;
    for (int32_t hops = 0; m && m != kClipChainEnd; hops++) {
        if (hops >= kMaxClipHops || m->inside == 0) return true;
        m = m->clipChain;
    }
    return false;
}

// ---- Plain: one list --------------------------------------------------------

[[gnu::always_inline]] inline void PlainLeave(RasterizerState& r, Paint& p, int32_t x) {
    Paint** link = &r.activePaints;
    bool visible = true;
    while (*link && *link != &p) {
        if (visible && Blocks(**link)) visible = false;
        link = &(*link)->activeNext;
    }
    if (visible) EmitTo(r, x);
    if (*link) *link = p.activeNext;
    p.activeNext = nullptr;
}

[[gnu::always_inline]] inline void PlainEnter(RasterizerState& r, Paint& p, int32_t x) {
    Paint** link = &r.activePaints;
    bool visible = true;
    while (*link && (*link)->orderKey >= p.orderKey) {
        if (visible && Blocks(**link)) visible = false;
        link = &(*link)->activeNext;
    }
    if (visible) EmitTo(r, x);
    p.activeNext = *link;
    *link = &p;
}

// ---- Fast, deep: the list's top, the buried paints in a heap ----------------

// The paint's place in the list's order as one number: higher lies above.
// The key first, then the entry, earlier entries above.
uint64_t Rank(const Paint& p) {
    return uint64_t{p.orderKey} << 32 | (UINT32_MAX - p.enterOrder);
}

void Place(BuriedPaint* heap, uint32_t i, BuriedPaint entry) {
    heap[i] = entry;
    entry.paint->heapSlot = i;
}

// 4-ary: the children of i are 4i+1..4i+4, one cache line, and the heap is
// half as deep as a binary one, so that fewer paints move (each move writes
// the paint's heapSlot).
void SiftUp(BuriedPaint* heap, uint32_t i, BuriedPaint entry) {
    while (i > 0) {
        const uint32_t parent = (i - 1) / 4;
        if (heap[parent].rank >= entry.rank) break;
        Place(heap, i, heap[parent]);
        i = parent;
    }
    Place(heap, i, entry);
}

void SiftDown(BuriedPaint* heap, uint32_t n, uint32_t i, BuriedPaint entry) {
    for (;;) {
        const uint32_t first = 4 * i + 1;
        if (first >= n) break;
        uint32_t best = first;
        uint64_t bestRank = heap[first].rank;
        if (n - first >= 4) {
            // A full family, compared without a loop.
            const uint64_t r1 = heap[first + 1].rank;
            const uint64_t r2 = heap[first + 2].rank;
            const uint64_t r3 = heap[first + 3].rank;
            const uint32_t b01 = r1 > bestRank ? first + 1 : first;
            const uint64_t m01 = r1 > bestRank ? r1 : bestRank;
            const uint32_t b23 = r3 > r2 ? first + 3 : first + 2;
            const uint64_t m23 = r3 > r2 ? r3 : r2;
            best = m23 > m01 ? b23 : b01;
            bestRank = m23 > m01 ? m23 : m01;
        } else {
            for (uint32_t c = first + 1; c < n; c++) {
                if (heap[c].rank > bestRank) {
                    bestRank = heap[c].rank;
                    best = c;
                }
            }
        }
        if (bestRank <= entry.rank) break;
        Place(heap, i, heap[best]);
        i = best;
    }
    Place(heap, i, entry);
}

// Room for `n` buried paints; false when the heap cannot grow.
[[gnu::noinline]] bool GrowHeap(RasterizerState& r, uint32_t n) {
    uint64_t capacity = r.paintHeapCapacity ? r.paintHeapCapacity : kFirstHeapCapacity;
    while (capacity < n)
        capacity *= 2;
    if (capacity > UINT32_MAX / sizeof(BuriedPaint) - 8) return false;
    void* block = MemAlloc(static_cast<size_t>(capacity + 4) * sizeof(BuriedPaint));
    if (!block) return false;
    // heap + 1 on a 64-byte boundary, within the 4 spare entries.
    const uintptr_t second = (reinterpret_cast<uintptr_t>(block) + sizeof(BuriedPaint) + 63) &
                             ~static_cast<uintptr_t>(63);
    BuriedPaint* heap = reinterpret_cast<BuriedPaint*>(second) - 1;
    for (uint32_t i = 0; i < r.paintHeapCount; i++)
        heap[i] = r.paintHeap[i];
    // The recent entries stay at the array's end.
    const uint32_t old = r.paintHeapCapacity;
    for (uint32_t k = 0; k < r.paintRecentCount; k++)
        heap[capacity - 1 - k] = r.paintHeap[old - 1 - k];
    MemFree(r.paintHeapBlock);
    r.paintHeapBlock = block;
    r.paintHeap = heap;
    r.paintHeapCapacity = static_cast<uint32_t>(capacity);
    return true;
}

inline bool ReserveHeap(RasterizerState& r, uint32_t n) {
    return n <= r.paintHeapCapacity || GrowHeap(r, n);
}

// Buried paints, in the heap and recent.
inline uint32_t BuriedCount(const RasterizerState& r) {
    return r.paintHeapCount + r.paintRecentCount;
}

// A paint is buried as a recent entry first: unordered, at the array's end
// (recent entry k at paintHeap[capacity - 1 - k]), so that a paint that
// leaves again before the recent entries join the heap (the most of them,
// in deep stacks of big paints) costs no heap work either way. They join
// it when a paint has to rise and too many wait to be searched (PopTop).
inline void Push(RasterizerState& r, Paint& p) {
    p.activeNext = nullptr;
    p.activeIn = kActiveRecent;
    const uint32_t k = r.paintRecentCount++;
    p.heapSlot = k;
    r.paintHeap[r.paintHeapCapacity - 1 - k] = BuriedPaint{Rank(p), &p};
}

// A recent paint leaves: the last recent entry takes its place.
inline void RemoveRecent(RasterizerState& r, Paint& p) {
    BuriedPaint* end = r.paintHeap + r.paintHeapCapacity - 1;
    const uint32_t last = --r.paintRecentCount;
    if (p.heapSlot != last) {
        const BuriedPaint moved = end[-static_cast<int64_t>(last)];
        end[-static_cast<int64_t>(p.heapSlot)] = moved;
        moved.paint->heapSlot = p.heapSlot;
    }
}

// The recent entries into the heap.
void Settle(RasterizerState& r) {
    BuriedPaint* heap = r.paintHeap;
    while (r.paintRecentCount) {
        const BuriedPaint entry = heap[r.paintHeapCapacity - r.paintRecentCount];
        r.paintRecentCount--;
        entry.paint->activeIn = kActiveBuried;
        SiftUp(heap, r.paintHeapCount++, entry);
    }
}

void RemoveAt(RasterizerState& r, uint32_t i) {
    BuriedPaint* heap = r.paintHeap;
    const BuriedPaint last = heap[--r.paintHeapCount];
    if (i == r.paintHeapCount) return;
    if (i > 0 && last.rank > heap[(i - 1) / 4].rank) {
        SiftUp(heap, i, last);
    } else {
        SiftDown(heap, r.paintHeapCount, i, last);
    }
}

// The highest buried paint, out of the heap or the recent entries (some
// paint is buried). A few recent entries are searched; more join the heap.
Paint* PopTop(RasterizerState& r) {
    if (r.paintRecentCount > kRecentSearched) Settle(r);
    if (const uint32_t n = r.paintRecentCount) {
        const BuriedPaint* end = r.paintHeap + r.paintHeapCapacity - 1;
        uint32_t best = 0;
        uint64_t bestRank = end[0].rank;
        for (uint32_t k = 1; k < n; k++) {
            const uint64_t rank = end[-static_cast<int64_t>(k)].rank;
            if (rank > bestRank) {
                bestRank = rank;
                best = k;
            }
        }
        if (!r.paintHeapCount || bestRank > r.paintHeap[0].rank) {
            Paint* top = end[-static_cast<int64_t>(best)].paint;
            RemoveRecent(r, *top);
            top->activeIn = kActiveOut;
            return top;
        }
    }
    Paint* top = r.paintHeap[0].paint;
    RemoveAt(r, 0);
    top->activeIn = kActiveOut;
    return top;
}

// The fast list is linked both ways and knows its topmost blocking paint,
// so that leaving unlinks at once and whether a change shows is one
// comparison; only entering searches, from both ends at once.
bool Above(const Paint& a, const Paint& b) {
    return Rank(a) > Rank(b);
}

void Append(RasterizerState& r, Paint& p) {
    p.activeNext = nullptr;
    p.activeIn = kActiveListed;
    if (r.activePaints && r.activeTail) {
        p.activePrev = r.activeTail;
        r.activeTail->activeNext = &p;
    } else {
        p.activePrev = nullptr;
        r.activePaints = &p;
    }
    r.activeTail = &p;
    r.activeLength++;
    if (p.activeBlocks) {
        r.activeBlockers++;
        if (!r.firstBlocker) r.firstBlocker = &p;
    }
}

// The paint the list's new entry of `key` goes before (null: the end): the
// first of a lower key, found from the top or, if sooner, as the one after
// the last of an equal or higher key, found from the end.
Paint* PlaceOf(const RasterizerState& r, uint32_t key) {
    Paint* front = r.activePaints;
    Paint* back = r.activeTail;
    for (;;) {
        if (!front || front->orderKey < key) return front;
        // front holds an equal or higher key, so the list is not empty and
        // back, as far from its end as front is from the top, is a paint.
        if (back->orderKey >= key) return back->activeNext;
        front = front->activeNext;
        back = back->activePrev;
    }
}

void InsertBefore(RasterizerState& r, Paint& p, Paint* after) {
    Paint* before = after ? after->activePrev : r.activeTail;
    p.activePrev = before;
    p.activeNext = after;
    p.activeIn = kActiveListed;
    if (before) {
        before->activeNext = &p;
    } else {
        r.activePaints = &p;
    }
    if (after) {
        after->activePrev = &p;
    } else {
        r.activeTail = &p;
    }
    r.activeLength++;
    if (p.activeBlocks) {
        r.activeBlockers++;
        if (!r.firstBlocker || Above(p, *r.firstBlocker)) r.firstBlocker = &p;
    }
}

// The list has lost its last blocking paint: the buried paints rise to its
// end down to and including the next one.
void Surface(RasterizerState& r) {
    while (BuriedCount(r) && !r.activeBlockers)
        Append(r, *PopTop(r));
}

// Every buried paint back at the list's end, and the plain list alone for
// the rest of the row.
void MergeHeap(RasterizerState& r) {
    while (BuriedCount(r))
        Append(r, *PopTop(r));
    r.heapOff = true;
}

// Moves the paints below the list's topmost blocking paint to the heap.
void Spill(RasterizerState& r) {
    Paint* blocker = r.firstBlocker;
    if (!blocker || !blocker->activeNext) return;
    // The list's length bounds how many move.
    if (!ReserveHeap(r, BuriedCount(r) + r.activeLength)) {
        r.heapOff = true;
        return;
    }
    Paint* p = blocker->activeNext;
    blocker->activeNext = nullptr;
    while (p) {
        Paint* next = p->activeNext;
        Push(r, *p);
        r.activeLength--;
        p = next;
    }
    r.activeTail = blocker;
    r.activeBlockers = 1;
}

// ---- Fast, shallow: the plain list, counted ---------------------------------

// Numbers the list's paints in order and links them both ways: from here on
// the stack is kept deep.
[[gnu::noinline]] void GoDeep(RasterizerState& r) {
    Paint* before = nullptr;
    uint32_t n = 0;
    r.activeBlockers = 0;
    r.firstBlocker = nullptr;
    for (Paint* q = r.activePaints; q; q = q->activeNext) {
        q->activePrev = before;
        q->activeIn = kActiveListed;
        // Equal keys keep their order: the earlier entry has the lower number.
        q->enterOrder = n++;
        if (q->activeBlocks) {
            r.activeBlockers++;
            if (!r.firstBlocker) r.firstBlocker = q;
        }
        before = q;
    }
    r.activeTail = before;
    r.activeLength = n;
    r.enterCount = n;
    r.activeDeep = true;
    r.lastEntered = nullptr;
    if (!r.heapOff && r.firstBlocker && r.firstBlocker != r.activeTail) Spill(r);
}

// The walks read only the list's own line of each paint: the link, the key
// and activeBlocks, which every paint in a fast list has set on entering.
// Past the first blocking paint nothing shows, and the walk only looks for
// its place. The shallow list is linked both ways too, and its paints are
// marked as listed, so that leaving past a blocking paint needs no walk.
[[gnu::always_inline]] inline void Unlink(RasterizerState& r, Paint& p) {
    Paint* before = p.activePrev;
    Paint* after = p.activeNext;
    if (before) {
        before->activeNext = after;
    } else {
        r.activePaints = after;
    }
    if (after) {
        after->activePrev = before;
    } else {
        r.activeTail = before;
    }
    p.activeNext = nullptr;
    p.activeIn = kActiveOut;
    r.activeLength--;
}

[[gnu::always_inline]] inline void ShallowLeave(RasterizerState& r, Paint& p, int32_t x) {
    if (r.lastEntered == &p) {
        // Nothing has changed since p entered: the same place, and it shows
        // as its entry did.
        r.lastEntered = nullptr;
        if (r.lastVisible) EmitTo(r, x);
        Unlink(r, p);
        return;
    }
    r.lastEntered = nullptr;
    if (p.activeIn != kActiveListed) {
        // Not in the list: shows where nothing blocks.
        Paint* q = r.activePaints;
        while (q && !q->activeBlocks)
            q = q->activeNext;
        if (!q) EmitTo(r, x);
        p.activeNext = nullptr;
        return;
    }
    Paint* q = r.activePaints;
    while (q != &p && !q->activeBlocks)
        q = q->activeNext;
    if (q == &p) EmitTo(r, x);
    Unlink(r, p);
}

[[gnu::always_inline]] inline void ShallowEnter(RasterizerState& r, Paint& p, int32_t x) {
    p.activeBlocks = Blocks(p);
    const uint32_t key = p.orderKey;
    Paint** link = &r.activePaints;
    Paint* before = nullptr;
    Paint* q;
    bool visible = true;
    while ((q = *link) && q->orderKey >= key) {
        link = &q->activeNext;
        before = q;
        if (q->activeBlocks) {
            visible = false;
            break;
        }
    }
    if (!visible) {
        // Nothing shows: the place is searched from here and from the
        // end at once, as PlaceOf does (front lies as far from here as
        // back from the end, so back is a paint while front is).
        Paint* front = *link;
        Paint* back = r.activeTail;
        for (;;) {
            if (!front || front->orderKey < key) {
                q = front;
                break;
            }
            if (back->orderKey >= key) {
                q = back->activeNext;
                break;
            }
            front = front->activeNext;
            back = back->activePrev;
        }
        before = q ? q->activePrev : r.activeTail;
        link = before ? &before->activeNext : &r.activePaints;
    } else {
        EmitTo(r, x);
    }
    p.activeNext = q;
    p.activePrev = before;
    p.activeIn = kActiveListed;
    if (q) {
        q->activePrev = &p;
    } else {
        r.activeTail = &p;
    }
    *link = &p;
    r.lastEntered = &p;
    r.lastVisible = visible;
    if (++r.activeLength > kActiveListDeep) GoDeep(r);
}

// ---- Fast, deep -------------------------------------------------------------

[[gnu::noinline]] void FastLeave(RasterizerState& r, Paint& p, int32_t x) {
    if (p.activeIn == kActiveRecent) {
        // Buried: nothing above changes.
        RemoveRecent(r, p);
        p.activeIn = kActiveOut;
        p.activeNext = nullptr;
        return;
    }
    if (p.activeIn == kActiveBuried) {
        RemoveAt(r, p.heapSlot);
        p.activeIn = kActiveOut;
        p.activeNext = nullptr;
        return;
    }
    Paint* first = r.firstBlocker;
    if (!p.activeIn) {
        // Not active: shows where nothing blocks.
        if (!first) EmitTo(r, x);
        p.activeNext = nullptr;
        return;
    }
    if (!first || !Above(*first, p)) EmitTo(r, x);
    Paint* after = p.activeNext;
    Unlink(r, p);
    if (p.activeBlocks) {
        r.activeBlockers--;
        if (first == &p) {
            Paint* next = after;
            while (next && !next->activeBlocks)
                next = next->activeNext;
            r.firstBlocker = next;
        }
        if (!r.activeBlockers) Surface(r);
    }
    // Shallow again: the plain list, which this list is, linked both ways
    // and marked as the shallow list keeps it.
    if (!BuriedCount(r) && r.activeLength <= kActiveListShallow) r.activeDeep = false;
}

[[gnu::noinline]] void FastEnter(RasterizerState& r, Paint& p, int32_t x) {
    p.enterOrder = r.enterCount++;
    p.activeBlocks = Blocks(p);
    const uint32_t key = p.orderKey;
    // Below the list's last paint in a stack that uses the heap (or would
    // spill to it): under a blocking paint, buried at once.
    if (r.activeBlockers && key <= r.activeTail->orderKey && !r.heapOff &&
        (BuriedCount(r) || r.activeLength >= kActiveListSpill)) {
        if (ReserveHeap(r, BuriedCount(r) + 1)) {
            Push(r, p);
            return;
        }
        MergeHeap(r);
    }
    Paint* after = PlaceOf(r, key);
    if (!after && BuriedCount(r)) {
        // Below the whole list, which holds a blocking paint: buried.
        if (ReserveHeap(r, BuriedCount(r) + 1)) {
            Push(r, p);
            return;
        }
        MergeHeap(r);
        after = PlaceOf(r, key);
    }
    // p is the newest entry, so it lies below every paint of its key.
    if (!r.firstBlocker || Above(p, *r.firstBlocker)) EmitTo(r, x);
    InsertBefore(r, p, after);
    if (r.activeLength > kActiveListSpill && !r.heapOff && r.firstBlocker &&
        r.firstBlocker != r.activeTail) {
        Spill(r);
    }
}

}  // namespace

int32_t CollectVisible(const RasterizerState& r, Paint** stack) {
    int32_t n = 0;
    for (Paint* p = r.activePaints; p; p = p->activeNext) {
        if (p->kind == PaintClipMask || !p->built) continue;
        if (p->clipChain && ClippedOut(*p)) continue;
        stack[n < kMaxStack ? n : kMaxStack - 1] = p;
        if (n < kMaxStack) n++;
        if (!p->transparent) break;
    }
    return n;
}

void LeavePaint(RasterizerState& r, Paint& p, int32_t x) {
    if (!r.target.fastPaths) {
        PlainLeave(r, p, x);
    } else if (!r.activeDeep) {
        ShallowLeave(r, p, x);
    } else {
        FastLeave(r, p, x);
    }
}

void EnterPaint(RasterizerState& r, Paint& p, int32_t x) {
    if (!r.target.fastPaths) {
        PlainEnter(r, p, x);
    } else if (!r.activeDeep) {
        ShallowEnter(r, p, x);
    } else {
        FastEnter(r, p, x);
    }
}

namespace {

// The common crossings of deep stacks written in: a paint buried at once
// (FastEnter's first case, when the heap has room) and a recent paint
// leaving.
[[gnu::always_inline]] inline void EnterFast(RasterizerState& r, Paint& p, int32_t x) {
    if (!r.activeDeep) {
        ShallowEnter(r, p, x);
    } else if (r.activeBlockers && p.orderKey <= r.activeTail->orderKey && !r.heapOff &&
               (BuriedCount(r) || r.activeLength >= kActiveListSpill) &&
               BuriedCount(r) < r.paintHeapCapacity) {
        p.enterOrder = r.enterCount++;
        p.activeBlocks = Blocks(p);
        Push(r, p);
    } else {
        FastEnter(r, p, x);
    }
}

[[gnu::always_inline]] inline void LeaveFast(RasterizerState& r, Paint& p, int32_t x) {
    if (!r.activeDeep) {
        ShallowLeave(r, p, x);
    } else if (p.activeIn == kActiveRecent) {
        RemoveRecent(r, p);
        p.activeIn = kActiveOut;
        p.activeNext = nullptr;
    } else {
        FastLeave(r, p, x);
    }
}

[[gnu::always_inline]] inline void ToggleFast(RasterizerState& r, Paint* p, int32_t x) {
    if (!p) return;
    if (p->inside) {
        LeaveFast(r, *p, x);
        p->inside = 0;
    } else {
        EnterFast(r, *p, x);
        p->inside = 1;
    }
}

}  // namespace

void CrossFast(RasterizerState& r, const ActiveEdge& e) {
    const int32_t x = e.ix;
    switch (e.cross) {
        case CrossTwoSidedKind:
            ToggleFast(r, e.paint0, x);
            ToggleFast(r, e.paint1, x);
            break;
        case CrossNonZeroKind:
            if (Paint* p = e.paint0) {
                if (p->inside == 0) {
                    EnterFast(r, *p, x);
                } else if (p->inside == -e.direction) {
                    LeaveFast(r, *p, x);
                }
                p->inside += e.direction;
            }
            break;
        default:
            ToggleFast(r, e.paint0, x);
            break;
    }
}

void ClearActivePaints(RasterizerState& r) {
    while (Paint* p = r.activePaints) {
        r.activePaints = p->activeNext;
        p->activeNext = nullptr;
        p->activeIn = kActiveOut;
        p->inside = 0;
    }
    for (uint32_t i = 0; i < r.paintHeapCount; i++) {
        Paint* p = r.paintHeap[i].paint;
        p->activeNext = nullptr;
        p->activeIn = kActiveOut;
        p->inside = 0;
    }
    for (uint32_t k = 0; k < r.paintRecentCount; k++) {
        Paint* p = r.paintHeap[r.paintHeapCapacity - 1 - k].paint;
        p->activeNext = nullptr;
        p->activeIn = kActiveOut;
        p->inside = 0;
    }
    r.paintHeapCount = 0;
    r.paintRecentCount = 0;
    r.lastEntered = nullptr;
    r.activeTail = nullptr;
    r.firstBlocker = nullptr;
    r.activeLength = 0;
    r.activeDeep = false;
    r.activeBlockers = 0;
    r.enterCount = 0;
    r.heapOff = false;
}

void ReleaseActivePaints(RasterizerState& r) {
    MemFree(r.paintHeapBlock);
    r.paintHeapBlock = nullptr;
    r.paintHeap = nullptr;
    r.paintHeapCount = 0;
    r.paintRecentCount = 0;
    r.paintHeapCapacity = 0;
}

}  // namespace vorla
