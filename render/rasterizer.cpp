// The scanline rasterizer.
//
// Edges are bucketed by their top device row. Each row the bucket's edges
// join an active list kept sorted by rounded x; walking that list, every
// crossing changes the inside state of the edge's paints, and the paints that
// are inside form a list sorted by order key, topmost first. Before a change
// that can show, the span from the last emitted x up to the crossing is drawn
// with the paints visible there.
//
// Without anti-aliasing a span goes straight to the frame buffer: the direct
// span procedure of an opaque top paint, else the stack composed in working
// rows of 256 pixels. With anti-aliasing device units are quarter pixels: each
// quarter row records the paint lists of its spans in a list of runs that
// covers the pixel row, and the fourth quarter row resolves the runs into
// pixels. Interiors are drawn like aliased spans; pixels cut by a run border
// gather their 16 samples in an accumulator that is put over the background.
//
// Edges are stepped incrementally: straight edges by a 16.16 slope, curves by
// forward differences in 8.24, two steps per device row; without
// anti-aliasing a curve's x is interpolated back onto the row it overshot.
//
// An opaque background can come as a base fill (AddBaseFill): no edges, the
// paint inside from each row's start and leaving at clipRight, as its
// rectangle of edges would; pixel rows no edge reaches are one span of it.
//
// The fast procedures (RenderTarget::fastPaths) write the same bytes in
// less work. Active edges, runs and the shared walk's records come from
// scratch arrays of the rasterizer instead of pools. Under anti-aliasing the
// quarter rows of a pixel row share one walk where they can: when every
// edge that starts or ends among them continues one that ends or starts
// there with the same crossings, or makes the top or bottom of an outline
// with a neighbour whose crossings cancel its own (the pair stays in the
// walk as ghosts that emit nothing where it does not exist, RowEvents), and
// each quarter row keeps the walk's edge order, the crossings are resolved
// once and every emit records its span in each quarter row at that row's
// own x (ScanSharedRows). Each quarter row
// still records its spans in x order, after the quarter rows above it, so
// the runs hold the same stacks at the same samples; crossings met in
// another order at one x change only where runs are cut, and equal
// neighbours are joined before any pixel is resolved, so no pixel changes.
// The walks' spans are merged into compact runs and resolved in the same
// pass (ResolveCompactRuns): each run names the stacks of its quarter rows,
// waits until the next one is known so that an equal neighbour joins it,
// and takes its flags and solid colour from the spans' keys and a small
// entry the emit wrote for each stack (StackInfo). A pixel row walked once
// for all four quarter rows keeps no spans: its emits follow one another
// in every quarter row, so each entry records its four ends alone
// (EmitQuad), and where every entry is a single solid paint or a gap the
// pixels are read off the entries' borders directly (ResolveQuadRow), the
// same pixels the runs make; other rows turn the entries into spans.

#include "render/rasterizer.h"

#include <algorithm>

#include "render/device_units.h"
#include "render/rasterizer_internal.h"

#include "core/arith.h"
#include "core/character.h"
#include "render/morph.h"

#include "core/placed_object.h"
#include "platform/memory.h"
#include "render/bitmap_paint.h"
#include "render/pixel_format.h"
#include "render/render_paths.h"
#include "render/shape.h"

namespace vorla {

namespace {

// The hit test splits curves at most this deep.
constexpr int32_t kHitDepth = 12;
// Hit-test coordinates carry 8 fraction bits so that the halves stay exact.
constexpr int32_t kHitShift = 8;
// Bucket arrays beyond this many rows are not attempted.
constexpr int64_t kMaxBuckets = int64_t{1} << 26;

int32_t RoundFixed(int64_t x) {
    return static_cast<int32_t>((x + kFixedHalf) >> kFixedShift);
}

WorkPixel SolidColor(const Paint& p) {
    return MakeWorkPixel(p.color.blue & 0xFF, p.color.green & 0xFF, p.color.red & 0xFF,
                         p.color.alpha & 0xFF);
}

WorkPixel QuarterOf(WorkPixel sum) {
    return (sum >> kSubShift) & kLaneMask;
}

bool Fits31(int64_t v) {
    return v > -(int64_t{1} << 31) && v < (int64_t{1} << 31);
}

// ---- Edge stepping ----------------------------------------------------------

void StepStraight(ActiveEdge& e, int32_t) {
    e.x += e.dx;
    e.ix = RoundFixed(e.x);
}

// Advances the forward differences until y reaches the row (or the steps run
// out).
void AdvanceCurve(ActiveEdge& e, int64_t rowY) {
    while (e.y < rowY && e.steps >= 0) {
        e.y += e.dy >> 8;
        e.dy += e.ddy;
        e.x += e.dx >> 8;
        e.dx += e.ddx;
        e.steps--;
    }
}

// Anti-aliased rows are a quarter pixel apart, so the overshoot of the last
// step is left as it is.
void StepCurve(ActiveEdge& e, int32_t row) {
    AdvanceCurve(e, int64_t{row} * kFixedOne);
    e.ix = RoundFixed(e.x);
}

// The forward-difference stepping of the fast paths, in locals so that the
// loop keeps it in registers: the same additions in the same order as
// AdvanceCurve. Curves take two steps per device row, so most rows take
// two: the first is behind a branch that nearly always goes the same way,
// the second under a mask (a row that needs one step keeps the state as it
// is), and only the rows that need more loop, so that the row's branches
// seldom miss. (Masking the first step too, or a third one, measured
// slower.)
struct CurveStepper {
    int64_t x, y, dx, dy;
    int64_t ddx, ddy;
    int32_t steps;

    // Whether another step is due (y short of the row, steps left), as
    // a sign: negative when not.
    inline int64_t Due(int64_t limit) const { return (limit - y) | int64_t{steps}; }

    inline void Step() {
        y += dy >> 8;
        dy += ddy;
        x += dx >> 8;
        dx += ddx;
        steps--;
    }

    inline void Advance(int64_t rowY) {
        const int64_t limit = rowY - 1;  // y < rowY: y <= limit
        if (Due(limit) < 0) return;
        Step();
        // All ones when the second step is due, else zero; kept from being
        // turned back into a branch. A step not taken leaves the state as
        // it is, so the loop's test below fails as this one did.
        int64_t m = ~(Due(limit) >> 63);
        asm("" : "+r"(m));
        y += (dy >> 8) & m;
        dy += ddy & m;
        x += (dx >> 8) & m;
        dx += ddx & m;
        steps -= static_cast<int32_t>(m & 1);
        while (Due(limit) >= 0) {
            // In general registers: paired into vector lanes, the compiler
            // shifts both by five instructions.
            asm("" : "+r"(y), "+r"(dy));
            Step();
        }
    }
};

inline CurveStepper LoadStepper(const ActiveEdge& e) {
    return {e.x, e.y, e.dx, e.dy, e.ddx, e.ddy, e.steps};
}

inline void StoreStepper(ActiveEdge& e, const CurveStepper& c) {
    e.x = c.x;
    e.y = c.y;
    e.dx = c.dx;
    e.dy = c.dy;
    e.steps = c.steps;
}

// StepCurve with the stepping state in locals, so that it stays in
// registers: the same additions in the same order. Inlined into the scan's
// stepping loops (StepFast), which call it for nearly every curve.
[[gnu::always_inline]] inline void StepCurveFast(ActiveEdge& e, int32_t row) {
    CurveStepper c = LoadStepper(e);
    c.Advance(int64_t{row} * kFixedOne);
    StoreStepper(e, c);
    e.ix = RoundFixed(c.x);
}

// Whole-pixel rows: the x where the last step crossed the row, on the line
// between the positions before and after stepping. The correction only moves
// the rounded x; the differences keep stepping the curve itself, so the
// corrections of successive rows do not add up.
void StepCurveInterpolated(ActiveEdge& e, int32_t row) {
    const int64_t rowY = int64_t{row} * kFixedOne;
    const int64_t xBefore = e.x;
    const int64_t yBefore = e.y;
    const int32_t stepsBefore = e.steps;
    AdvanceCurve(e, rowY);
    int64_t x = e.x;
    const int64_t rise = e.y - yBefore;
    if (e.steps != stepsBefore && rise > 0) {
        const int64_t run = e.x - xBefore;
        const int64_t back = rowY - e.y;  // <= 0: the overshoot
        if (Fits31(run) && Fits31(back)) {
            // 16.16 product, then 16.16 division.
            x += RoundedDiv(MultiplyShift(run * back, kFixedShift) * kFixedOne, rise);
        } else {
            x += MultiplyShift(run * RoundedDiv(back * kFixedOne, rise), kFixedShift);
        }
    }
    e.ix = RoundFixed(x);
}

// StepCurveInterpolated with the stepping state in locals (fast paths):
// the same steps and the same correction.
void StepCurveInterpolatedFast(ActiveEdge& e, int32_t row) {
    const int64_t rowY = int64_t{row} * kFixedOne;
    const int64_t xBefore = e.x;
    const int64_t yBefore = e.y;
    const int32_t stepsBefore = e.steps;
    CurveStepper c = LoadStepper(e);
    c.Advance(rowY);
    StoreStepper(e, c);
    int64_t x = c.x;
    const int64_t y = c.y;
    const int32_t steps = c.steps;
    const int64_t rise = y - yBefore;
    if (steps != stepsBefore && rise > 0) {
        const int64_t run = x - xBefore;
        const int64_t back = rowY - y;  // <= 0: the overshoot
        if (Fits31(run) && Fits31(back)) {
            x += RoundedDivFast(MultiplyShift(run * back, kFixedShift) * kFixedOne, rise);
        } else {
            x += MultiplyShift(run * RoundedDivFast(back * kFixedOne, rise), kFixedShift);
        }
    }
    e.ix = RoundFixed(x);
}

void ComposePaints(RasterizerState& r, Paint* const* stack, int32_t from, int32_t x0, int32_t x1,
                   WorkPixel* row) {
    for (int32_t i = from; i >= 0; i--)
        stack[i]->compose(r.target, *stack[i], x0, x1, row);
}

// Composes the stack (bottom = last) over pixels x0..x1-1 of the current row
// in working rows and hands them to the row writer.
void ComposeStack(RasterizerState& r, Paint* const* stack, int32_t n, int32_t x0, int32_t x1) {
    RenderTarget& t = r.target;
    const Paint& bottom = *stack[n - 1];
    // An opaque solid bottom and the solids right above it merge into one
    // colour; composing starts above them.
    WorkPixel merged = 0;
    int32_t composeFrom = n - 1;
    const bool solidBottom = !bottom.transparent && bottom.kind == PaintSolid;
    if (solidBottom) {
        merged = SolidColor(bottom);
        composeFrom = n - 2;
        while (composeFrom >= 0 && stack[composeFrom]->kind == PaintSolid) {
            merged = Over(SolidColor(*stack[composeFrom]), merged);
            composeFrom--;
        }
    }
    WorkPixel row[kWorkRowPixels];
    for (int32_t cx = x0; cx < x1; cx += kWorkRowPixels) {
        const int32_t end = Min(x1, cx + kWorkRowPixels);
        if (solidBottom) {
            for (int32_t i = 0; i < end - cx; i++)
                row[i] = merged;
        } else if (bottom.transparent) {
            t.backgroundReader(t, cx, end, row);
        } else {
            // Overwritten by the bottom paint; cleared so that a fallback
            // procedure that composes instead sees defined pixels.
            for (int32_t i = 0; i < end - cx; i++)
                row[i] = 0;
        }
        // An opaque gradient or bitmap bottom overwrites the row itself.
        ComposePaints(r, stack, composeFrom, cx, end, row);
        t.rowWriter(t, cx, end, row);
    }
}

// Draws pixels x0..x1-1 of the current pixel row with a collected stack.
void DrawSpan(RasterizerState& r, Paint* const* stack, int32_t n, int32_t x0, int32_t x1) {
    Paint& top = *stack[0];
    if (!top.transparent) {
        top.directSpan(r.target, top, x0, x1);
    } else {
        ComposeStack(r, stack, n, x0, x1);
    }
}

// ---- Anti-aliasing runs -----------------------------------------------------

// The fast scan takes the runs of a pixel row from the rasterizer's scratch
// array, sized when the pixel row starts; the plain scan from the pool.
SpanRun* AllocRun(RasterizerState& r) {
    if (!r.scratchRuns) return static_cast<SpanRun*>(PoolAlloc(r.runPool));
    if (r.runScratchUsed >= r.runScratchCapacity) return nullptr;
    return &r.runScratch[r.runScratchUsed++];
}

void FreeRun(RasterizerState& r, SpanRun* run) {
    if (!r.scratchRuns) PoolFree(r.runPool, run);
}

SpanRun* NewRun(RasterizerState& r, int32_t x0, int32_t x1) {
    SpanRun* run = AllocRun(r);
    if (!run) {
        r.outOfMemory = true;
        return nullptr;
    }
    run->next = nullptr;
    run->x0 = x0;
    run->x1 = x1;
    run->count = 0;
    run->kinds = 0;
    run->sameList = 1;
    run->layered = 0;
    run->transparent = 0;
    for (uint8_t& c : run->paintCount)
        c = 0;
    return run;
}

// Cuts `run` at x (run->x0 < x < run->x1); the new run holds the right part.
bool SplitRun(RasterizerState& r, SpanRun* run, int32_t x) {
    SpanRun* copy = AllocRun(r);
    if (!copy) {
        r.outOfMemory = true;
        return false;
    }
    copy->next = run->next;
    copy->x0 = x;
    copy->x1 = run->x1;
    copy->count = run->count;
    copy->kinds = run->kinds;
    copy->sameList = run->sameList;
    copy->layered = run->layered;
    copy->transparent = run->transparent;
    for (int32_t q = 0; q < kSubSamples; q++)
        copy->paintCount[q] = run->paintCount[q];
    // An unlayered run holds one paint per quarter row.
    for (int32_t q = 0; q < run->count; q++) {
        const int32_t refs = run->layered ? run->paintCount[q] : 1;
        for (int32_t i = 0; i < refs; i++)
            copy->paints[q][i] = run->paints[q][i];
    }
    run->x1 = x;
    run->next = copy;
    return true;
}

void RecordQuarter(SpanRun& run, Paint* const* stack, int32_t n) {
    const int32_t q = run.count;
    if (q >= kSubSamples) return;
    Paint** refs = run.paints[q];
    for (int32_t i = 0; i < n; i++) {
        refs[i < kRunPaints ? i : kRunPaints - 1] = stack[i];
        run.kinds |= stack[i]->kind;
        run.transparent |= stack[i]->transparent;
    }
    const int32_t m = n < kRunPaints ? n : kRunPaints;
    run.paintCount[q] = static_cast<uint8_t>(m);
    if (q > 0 && run.sameList) {
        if (m != run.paintCount[0]) {
            run.sameList = 0;
        } else {
            for (int32_t i = 0; i < m; i++) {
                if (refs[i] != run.paints[0][i]) {
                    run.sameList = 0;
                    break;
                }
            }
        }
    }
    if (n > 1) run.layered = 1;
    run.count = static_cast<uint8_t>(q + 1);
}

// Records the stack as the next quarter row of every run in x0..x1-1
// (quarter pixels), splitting runs so that their borders fall on x0 and x1.
template <typename Record>
void RecordRunsWith(RasterizerState& r, int32_t x0, int32_t x1, const Record& record) {
    SpanRun* run = r.runCursor;
    while (run && run->x1 <= x0)
        run = run->next;
    if (!run) return;
    r.runCursor = run;
    if (run->x0 < x0) {
        if (!SplitRun(r, run, x0)) return;
        run = run->next;
        r.runCursor = run;
    }
    SpanRun* last = run;
    while (last->x1 < x1 && last->next)
        last = last->next;
    if (last->x1 > x1 && !SplitRun(r, last, x1)) return;
    for (SpanRun* s = run;; s = s->next) {
        record(*s);
        if (s == last) break;
    }
    r.runCursor = last;
}

void RecordRuns(RasterizerState& r, Paint* const* stack, int32_t n, int32_t x0, int32_t x1) {
    RecordRunsWith(r, x0, x1, [&](SpanRun& run) { RecordQuarter(run, stack, n); });
}

// A paint's colour at pixel p of the current pixel row; gradients and
// bitmaps are evaluated once per pixel and kept under the stamp.
[[gnu::always_inline]] inline WorkPixel PaintColorAt(RasterizerState& r, Paint& paint, int32_t p,
                                                    uint32_t stamp) {
    if (paint.kind == PaintSolid || !paint.point) return SolidColor(paint);
    if (paint.colorStamp != stamp) {
        WorkPixel c = 0;
        paint.point(r.target, paint, p, c);
        paint.cachedColor = c;
        paint.colorStamp = stamp;
    }
    return paint.cachedColor;
}

// A run's quarter rows: the recorded paints, topmost first, and how many.
inline Paint* const* QuarterRefs(const SpanRun& run, int32_t q) {
    return run.paints[q];
}
inline int32_t QuarterDepth(const SpanRun& run, int32_t q) {
    return run.paintCount[q];
}

// A compact run of the fast scan seen as a run: its quarter rows' stacks
// and the flags RecordQuarter would have gathered from them.
struct RunView {
    int32_t x0;
    int32_t x1;
    uint8_t count;
    uint8_t kinds;
    uint8_t sameList;
    uint8_t layered;
    uint8_t transparent;
    WorkPixel solidColor;  // kinds 0: SolidRunColor
    Paint* const* refs[kSubSamples];
    int32_t depth[kSubSamples];
};

inline Paint* const* QuarterRefs(const RunView& run, int32_t q) {
    return run.refs[q];
}
inline int32_t QuarterDepth(const RunView& run, int32_t q) {
    return run.depth[q];
}

template <typename Run>
WorkPixel QuarterColor(RasterizerState& r, const Run& run, int32_t q, int32_t p,
                       uint32_t stamp) {
    if (!run.layered) {
        Paint& paint = *QuarterRefs(run, q)[0];
        WorkPixel c = PaintColorAt(r, paint, p, stamp);
        // An opaque paint alone covers the sample fully, whatever the
        // sampler's alpha; a transparent one keeps its alpha.
        if (!paint.transparent) c |= WorkPixel{0xFF} << 48;
        return c;
    }
    WorkPixel c = 0;
    for (int32_t i = QuarterDepth(run, q) - 1; i >= 0; i--) {
        c = Over(PaintColorAt(r, *QuarterRefs(run, q)[i], p, stamp), c);
    }
    return c;
}

// The sum of the run's quarter-row colours at pixel p: k recorded quarter
// rows carry k/4 of full alpha.
template <typename Run>
WorkPixel RunColor(RasterizerState& r, const Run& run, int32_t p) {
    const uint32_t stamp =
        static_cast<uint32_t>(r.target.pixelRow) << 16 | (static_cast<uint32_t>(p) & 0xFFFF);
    if (run.sameList) return QuarterColor(r, run, 0, p, stamp) * run.count;
    WorkPixel sum = 0;
    for (int32_t q = 0; q < run.count; q++)
        sum += QuarterColor(r, run, q, p, stamp);
    return sum;
}

// The 16 samples of the one pixel that runs are cutting.
struct Accumulator {
    int32_t pixel;  // -1: none
    WorkPixel sum;
};

// Writes pixel p (p >= 0) from its 16 samples' sum.
[[gnu::noinline]] void FlushPixel(RasterizerState& r, int32_t p, WorkPixel sum) {
    RenderTarget& t = r.target;
    WorkPixel c = (sum >> kPixelSampleShift) & kLaneMask;
    if (AlphaOf(c) != 255) {
        WorkPixel behind;
        t.backgroundReader(t, p, p + 1, &behind);
        c = Over(c, behind);
    }
    t.rowWriter(t, p, p + 1, &c);
}

void FlushAccumulator(RasterizerState& r, Accumulator& acc) {
    if (acc.pixel < 0) return;
    FlushPixel(r, acc.pixel, acc.sum);
    acc.pixel = -1;
}

// FlushAccumulator and Accumulate inlined: only the pixel's write is
// called.
[[gnu::always_inline]] inline void FlushHeld(RasterizerState& r, Accumulator& acc) {
    if (acc.pixel >= 0) FlushPixel(r, acc.pixel, acc.sum);
    acc.pixel = -1;
}

[[gnu::always_inline]] inline void AccumulateHeld(RasterizerState& r, Accumulator& acc, int32_t p,
                                                  uint32_t quarters, WorkPixel c) {
    if (acc.pixel != p) {
        if (acc.pixel >= 0) FlushPixel(r, acc.pixel, acc.sum);
        acc.pixel = p;
        acc.sum = 0;
    }
    acc.sum += c * quarters;
}

void Accumulate(RasterizerState& r, Accumulator& acc, int32_t p, uint32_t quarters, WorkPixel c) {
    if (acc.pixel != p) {
        FlushAccumulator(r, acc);
        acc.pixel = p;
        acc.sum = 0;
    }
    acc.sum += c * quarters;
}

// Pixels p0..p1-1 in working rows: colorAt(p) each, put over the
// background first where `over`.
template <typename ColorAt>
[[gnu::always_inline]] inline void WriteWorkRows(RasterizerState& r, int32_t p0, int32_t p1,
                                                 bool over, const ColorAt& colorAt) {
    RenderTarget& t = r.target;
    WorkPixel row[kWorkRowPixels];
    for (int32_t cx = p0; cx < p1; cx += kWorkRowPixels) {
        const int32_t end = Min(p1, cx + kWorkRowPixels);
        const int32_t n = end - cx;
        if (over) t.backgroundReader(t, cx, end, row);
        for (int32_t i = 0; i < n; i++) {
            const WorkPixel c = colorAt(cx + i);
            row[i] = over ? Over(c, row[i]) : c;
        }
        t.rowWriter(t, cx, end, row);
    }
}

// Whole pixels p0..p1-1 of a run; `flat` is the run's colour when it has no
// gradient or bitmap (null: worked out here).
template <typename Run>
void DrawInterior(RasterizerState& r, const Run& run, int32_t p0, int32_t p1,
                  const WorkPixel* flatSum = nullptr) {
    if (run.count == kSubSamples && run.sameList) {
        DrawSpan(r, QuarterRefs(run, 0), QuarterDepth(run, 0), p0, p1);
        return;
    }
    const bool perPixel = run.kinds != 0;
    const bool over = run.count < kSubSamples || run.layered || run.transparent;
    const WorkPixel flat =
        perPixel ? 0 : QuarterOf(flatSum ? *flatSum : RunColor(r, run, p0));
    WriteWorkRows(r, p0, p1, over, [&](int32_t p) {
        return perPixel ? QuarterOf(RunColor(r, run, p)) : flat;
    });
}

template <typename Run>
void ResolveRun(RasterizerState& r, const Run& run, Accumulator& acc) {
    const int32_t p0 = DeviceToPixel(run.x0);
    const int32_t q0 = SubSampleOf(run.x0);
    const int32_t p1 = DeviceToPixel(run.x1);
    const int32_t q1 = SubSampleOf(run.x1);
    if (p0 == p1) {
        Accumulate(r, acc, p0, static_cast<uint32_t>(q1 - q0), RunColor(r, run, p0));
        return;
    }
    int32_t first = p0;
    if (q0 != 0) {
        Accumulate(r, acc, p0, static_cast<uint32_t>(kSubSamples - q0), RunColor(r, run, p0));
        first = p0 + 1;
    }
    if (first < p1) {
        // The partly covered pixel before the interior is complete: write it
        // first, so that pixels reach the row writer in x order (error
        // diffusion carries each pixel's error to the next one).
        FlushAccumulator(r, acc);
        DrawInterior(r, run, first, p1);
    }
    if (q1 != 0) Accumulate(r, acc, p1, static_cast<uint32_t>(q1), RunColor(r, run, p1));
}

// RunColor of a run of solid paints only (kinds 0): QuarterColor's sums
// with PaintColorAt's solid case written in, the same at every pixel.
template <typename Run>
inline WorkPixel SolidRunColor(const Run& run) {
    const auto quarter = [&](int32_t q) {
        if (!run.layered) {
            const Paint& paint = *QuarterRefs(run, q)[0];
            WorkPixel c = SolidColor(paint);
            if (!paint.transparent) c |= WorkPixel{0xFF} << 48;
            return c;
        }
        WorkPixel c = 0;
        for (int32_t i = QuarterDepth(run, q) - 1; i >= 0; i--)
            c = Over(SolidColor(*QuarterRefs(run, q)[i]), c);
        return c;
    };
    if (run.sameList) return quarter(0) * run.count;
    WorkPixel sum = 0;
    for (int32_t q = 0; q < run.count; q++)
        sum += quarter(q);
    return sum;
}

inline WorkPixel SolidRunColor(const RunView& run) {
    return run.solidColor;
}

// The pixels of a run of one colour from x0 to x1 (quarter pixels): the
// partly covered ones at its ends go to the accumulator (`accumulate`
// with the pixel and its quarter columns), the whole ones between to
// `interior`, after `flush` has written the pixel before them.
template <typename Accumulate, typename Flush, typename Interior>
[[gnu::always_inline]] inline void SplitSolidRun(int32_t x0, int32_t x1, const Accumulate& accumulate,
                                                 const Flush& flush, const Interior& interior) {
    const int32_t p0 = DeviceToPixel(x0);
    const int32_t q0 = SubSampleOf(x0);
    const int32_t p1 = DeviceToPixel(x1);
    const int32_t q1 = SubSampleOf(x1);
    if (p0 == p1) {
        accumulate(p0, static_cast<uint32_t>(q1 - q0));
        return;
    }
    int32_t first = p0;
    if (q0 != 0) {
        accumulate(p0, static_cast<uint32_t>(kSubSamples - q0));
        first = p0 + 1;
    }
    if (first < p1) {
        flush();
        interior(first, p1);
    }
    if (q1 != 0) accumulate(p1, static_cast<uint32_t>(q1));
}

// ResolveRun for the fast paths: a run of solid paints only has one colour
// at every pixel, so it is summed once.
template <typename Run>
void ResolveRunFast(RasterizerState& r, const Run& run, Accumulator& acc) {
    if (run.kinds != 0) {
        ResolveRun(r, run, acc);
        return;
    }
    const bool whole = run.count == kSubSamples && run.sameList;
    // Interiors of whole runs are direct spans and need no colour.
    const bool needColor = !whole || ((run.x0 | run.x1) & kSubMask) != 0 ||
                           DeviceToPixel(run.x0) == DeviceToPixel(run.x1);
    const WorkPixel color = needColor ? SolidRunColor(run) : 0;
    SplitSolidRun(
        run.x0, run.x1,
        [&](int32_t p, uint32_t quarters) { Accumulate(r, acc, p, quarters, color); },
        [&] { FlushAccumulator(r, acc); },
        [&](int32_t first, int32_t p1) { DrawInterior(r, run, first, p1, &color); });
}

void FreeRuns(RasterizerState& r) {
    r.compactBuilt = false;
    r.compactCount = 0;
    if (r.scratchRuns) {
        r.runs = nullptr;
        r.runScratchUsed = 0;
    }
    while (SpanRun* run = r.runs) {
        r.runs = run->next;
        PoolFree(r.runPool, run);
    }
    r.runCursor = nullptr;
}

// The same quarter rows with the same paints.
bool SameContent(const SpanRun& a, const SpanRun& b) {
    if (a.count != b.count || a.layered != b.layered) return false;
    for (int32_t q = 0; q < a.count; q++) {
        const int32_t refs = a.layered ? a.paintCount[q] : 1;
        if (a.layered && a.paintCount[q] != b.paintCount[q]) return false;
        for (int32_t i = 0; i < refs; i++)
            if (a.paints[q][i] != b.paints[q][i]) return false;
    }
    return true;
}

// A paint that leaves and enters again at one x (crossings of one outline
// met in either order) splits a run without changing what it holds. Such
// neighbours are joined again, so that how a pixel is resolved, and so its
// value, depends only on what covers it, not on the order the rasterizer met
// the crossings in (which depends on where the render began).
void JoinEqualRuns(RasterizerState& r) {
    SpanRun* run = r.runs;
    while (run && run->next) {
        SpanRun* next = run->next;
        if (run->x1 == next->x0 && SameContent(*run, *next)) {
            run->x1 = next->x1;
            run->next = next->next;
            FreeRun(r, next);
        } else {
            run = next;
        }
    }
}

// The same recorded paints (SameContent compares the refs only).
inline bool SameStack(const RecordedStack& a, const RecordedStack& b) {
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < a.count; i++)
        if (a.refs[i] != b.refs[i]) return false;
    return true;
}

// Stacks a and b record the same paints: the small entries decide most.
inline bool SameStackAt(const RasterizerState& r, uint32_t a, uint32_t b) {
    if (a == b) return true;
    const StackInfo& ia = r.stackInfo[a];
    const StackInfo& ib = r.stackInfo[b];
    if (ia.count != ib.count || ia.top != ib.top) return false;
    return ia.count == 1 || SameStack(r.stacks[a], r.stacks[b]);
}

// SameContent for compact runs.
inline bool SameCompactContent(const RasterizerState& r, const CompactRun& a, const CompactRun& b) {
    if (a.count != b.count) return false;
    for (uint32_t q = 0; q < a.count; q++) {
        if (!SameStackAt(r, a.stack[q], b.stack[q])) return false;
    }
    return true;
}

// SharedSpan::key: a stack of one paint has the paint's address with its
// flags in the low bits (a paint is aligned to at least 8 bytes), so the
// key alone tells that a run has no deeper stack, gradient or bitmap.
constexpr uint64_t kSpanKeyDeep = 1;         // deeper stacks: odd keys
constexpr uint64_t kSpanKeyPainted = 2;      // the paint is a gradient or bitmap
constexpr uint64_t kSpanKeyTransparent = 4;  // the paint is transparent
constexpr uint64_t kSpanKeyFlags = 7;
static_assert(alignof(Paint) >= 8, "the low bits of a paint's address hold flags");

inline uint64_t SingleSpanKey(const Paint& p) {
    return reinterpret_cast<uintptr_t>(&p) | (p.kind != 0 ? kSpanKeyPainted : 0) |
           (p.transparent ? kSpanKeyTransparent : 0);
}

// sameList of a compact run whose quarter rows' keys (0: not covered) are
// k[0..3]: every recorded stack the same as the first. Equal keys decide it
// unless a deeper stack's key differs.
inline uint8_t CompactSameList(const RasterizerState& r, const CompactRun& c, const uint64_t* k) {
    const uint64_t first = k[0] ? k[0] : k[1] ? k[1] : k[2] ? k[2] : k[3];
    uint64_t differ = 0;
    uint64_t deep = 0;
    for (int32_t q = 0; q < kSubSamples; q++) {
        differ |= k[q] ? k[q] ^ first : 0;
        deep |= k[q];
    }
    if (!differ) return 1;
    if (!(deep & kSpanKeyDeep)) return 0;
    for (uint32_t q = 1; q < c.count; q++)
        if (!SameStackAt(r, c.stack[q], c.stack[0])) return 0;
    return 1;
}

// Whole pixels first..p1-1 of a run of solid paints that does not draw a
// direct span: its colour over the background where it does not cover.
[[gnu::noinline]] void DrawSolidInterior(RasterizerState& r, const RunView& v, int32_t first,
                                         int32_t p1) {
    DrawInterior(r, v, first, p1, &v.solidColor);
}

// ResolveRunFast's steps for a run of solid paints (v.kinds 0), with the
// accumulator's pixel written by FlushPixel alone; refs0 and depth0 are its
// first quarter row's stack.
[[gnu::always_inline]] inline void ResolveSolidCompactRun(RasterizerState& r, const RunView& v,
                                                          Paint* const* refs0, int32_t depth0,
                                                          Accumulator& acc) {
    const WorkPixel color = v.solidColor;
    SplitSolidRun(
        v.x0, v.x1,
        [&](int32_t p, uint32_t quarters) { AccumulateHeld(r, acc, p, quarters, color); },
        [&] { FlushHeld(r, acc); },
        [&](int32_t from, int32_t p1) {
            if (v.count == kSubSamples && v.sameList) {
                DrawSpan(r, refs0, depth0, from, p1);
            } else {
                DrawSolidInterior(r, v, from, p1);
            }
        });
}

// ResolveCompactRun for any run: the flags and colour gathered from the
// stacks' small entries.
[[gnu::noinline]] void ResolveAnyCompactRun(RasterizerState& r, const CompactRun& c,
                                            const uint64_t* k, Accumulator& acc) {
    const uint8_t sameList = CompactSameList(r, c, k);
    const StackInfo& first = r.stackInfo[c.stack[0]];
    RunView v;
    if (sameList) {
        v.kinds = first.kinds;
        v.transparent = first.transparent;
        v.layered = first.layered;
        v.solidColor = (first.layered ? first.layeredColor : first.aloneColor) * c.count;
    } else {
        uint8_t kinds = 0, transparent = 0, layered = 0;
        WorkPixel alone = 0, composed = 0;
        for (uint32_t q = 0; q < c.count; q++) {
            const StackInfo& info = r.stackInfo[c.stack[q]];
            kinds |= info.kinds;
            transparent |= info.transparent;
            layered |= info.layered;
            alone += info.aloneColor;
            composed += info.layeredColor;
        }
        v.kinds = kinds;
        v.transparent = transparent;
        v.layered = layered;
        v.solidColor = layered ? composed : alone;
    }
    v.x0 = c.x0;
    v.x1 = c.x1;
    v.count = c.count;
    v.sameList = sameList;
    // A stack of one paint is kept in its small entry only; a run of
    // solid paints needs no more than its first quarter row's stack (to
    // draw a whole interior).
    v.refs[0] = first.count == 1 ? &first.top : r.stacks[c.stack[0]].refs;
    v.depth[0] = first.count;
    if (v.kinds != 0) {
        for (uint32_t q = 1; q < c.count; q++) {
            const StackInfo& info = r.stackInfo[c.stack[q]];
            v.refs[q] = info.count == 1 ? &info.top : r.stacks[c.stack[q]].refs;
            v.depth[q] = info.count;
        }
        ResolveRunFast(r, v, acc);
        return;
    }
    ResolveSolidCompactRun(r, v, v.refs[0], v.depth[0], acc);
}

// ResolveRun's steps for a run whose covered quarter rows each show one
// paint alone (no deeper stack), some of them a gradient or bitmap: the
// keys name the paints. Its colour at a pixel is RunColor's sum of each
// quarter row's paint there, made opaque unless the paint is transparent:
// the solid ones summed once, each gradient or bitmap evaluated once and
// counted for the quarter rows that show it. (Kept in the hot section,
// apart from the rest of the scan: in the main text it moved the crossings'
// and curve stepping's code so that aliased_200 measured 20% slower.)
[[gnu::noinline, gnu::hot]] void ResolvePaintedCompactRun(RasterizerState& r,
                                                         const CompactRun& c, Accumulator& acc) {
    const uint64_t* k = c.key;
    WorkPixel solid = 0;
    Paint* painted[kSubSamples];
    WorkPixel opaque[kSubSamples];
    uint32_t times[kSubSamples];
    uint32_t n = 0;
    for (int32_t q = 0; q < kSubSamples; q++) {
        if (!k[q]) continue;
        Paint* const paint = reinterpret_cast<Paint*>(k[q] & ~kSpanKeyFlags);
        const WorkPixel o = paint->transparent ? 0 : WorkPixel{0xFF} << 48;
        if (!(k[q] & kSpanKeyPainted)) {
            solid += SolidColor(*paint) | o;
        } else if (n > 0 && painted[n - 1] == paint) {
            times[n - 1]++;
        } else {
            painted[n] = paint;
            opaque[n] = o;
            times[n] = 1;
            n++;
        }
    }
    const uint32_t rowStamp = static_cast<uint32_t>(r.target.pixelRow) << 16;
    const auto color = [&](int32_t p) {
        const uint32_t stamp = rowStamp | (static_cast<uint32_t>(p) & 0xFFFF);
        WorkPixel sum = solid;
        for (uint32_t i = 0; i < n; i++)
            sum += (PaintColorAt(r, *painted[i], p, stamp) | opaque[i]) * times[i];
        return sum;
    };
    const uint32_t count = c.count;
    const bool whole = count == kSubSamples && n == 1 && times[0] == kSubSamples;
    const bool over = count < kSubSamples || (c.key[0] | c.key[1] | c.key[2] | c.key[3]) &
                                                 kSpanKeyTransparent;
    SplitSolidRun(
        c.x0, c.x1,
        [&](int32_t p, uint32_t quarters) { AccumulateHeld(r, acc, p, quarters, color(p)); },
        [&] { FlushHeld(r, acc); },
        [&](int32_t from, int32_t p1) {
            if (whole) {
                Paint* top = painted[0];
                DrawSpan(r, &top, 1, from, p1);
                return;
            }
            // DrawInterior's pixels of a run of several paints or of
            // uncovered quarter rows.
            WriteWorkRows(r, from, p1, over, [&](int32_t p) { return QuarterOf(color(p)); });
        });
}

// Gathers the flags and colour RecordQuarter and SolidRunColor would
// gather for the compact run and resolves it. The common run, every
// quarter row a single solid paint, is read from its keys (equal keys:
// the same paint) and its paints' colours. (Kept out of the merge loop:
// inlined there it measured slower.)
[[gnu::noinline]] void ResolveCompactRun(RasterizerState& r, const CompactRun& c,
                                         Accumulator& acc) {
    const uint64_t* k = c.key;
    const uint64_t k0 = k[0], k1 = k[1], k2 = k[2], k3 = k[3];
    const uint64_t any = k0 | k1 | k2 | k3;
    if (any & (kSpanKeyDeep | kSpanKeyPainted)) {
        if (!(any & kSpanKeyDeep)) {
            ResolvePaintedCompactRun(r, c, acc);
        } else {
            ResolveAnyCompactRun(r, c, k, acc);
        }
        return;
    }
    const uint64_t first = k0 ? k0 : k1 ? k1 : k2 ? k2 : k3;
    const uint64_t differ = (k0 ? k0 ^ first : 0) | (k1 ? k1 ^ first : 0) |
                            (k2 ? k2 ^ first : 0) | (k3 ? k3 ^ first : 0);
    // Stacks of one paint are never layered: the colours alone.
    const StackInfo* info = r.stackInfo;
    WorkPixel color;
    if (c.count == kSubSamples) {
        color = info[c.stack[0]].aloneColor + info[c.stack[1]].aloneColor +
                info[c.stack[2]].aloneColor + info[c.stack[3]].aloneColor;
    } else {
        color = 0;
        for (uint32_t q = 0; q < c.count; q++)
            color += info[c.stack[q]].aloneColor;
    }
    RunView v;
    v.x0 = c.x0;
    v.x1 = c.x1;
    v.count = c.count;
    v.kinds = 0;
    v.sameList = differ == 0;
    v.layered = 0;
    v.transparent = (any & kSpanKeyTransparent) != 0;
    v.solidColor = color;
    Paint* const top = reinterpret_cast<Paint*>(first & ~kSpanKeyFlags);
    ResolveSolidCompactRun(r, v, &top, 1, acc);
}

// A walk entry where nothing is visible.
inline void SetGap(StackInfo& gap) {
    gap.top = nullptr;
    gap.aloneColor = 0;
    gap.layeredColor = 0;
    gap.count = 0;
    gap.kinds = 0;
    gap.transparent = 0;
    gap.layered = 0;
}

inline int32_t MinEnd(const StackInfo& s) {
    return Min(Min(s.ends[0], s.ends[1]), Min(s.ends[2], s.ends[3]));
}
inline int32_t MaxEnd(const StackInfo& s) {
    return Max(Max(s.ends[0], s.ends[1]), Max(s.ends[2], s.ends[3]));
}

// The samples of pixel p's quarter row that lie left of x (0 to 4).
inline uint32_t SamplesLeft(int32_t x, int32_t p) {
    return static_cast<uint32_t>(Min(Max(x - p * kSubSamples, 0), kSubSamples));
}

// Pixels p0..p1-1, all of one sum of samples: FlushPixel's writes, in
// working rows.
[[gnu::noinline]] void FlushPixels(RasterizerState& r, int32_t p0, int32_t p1, WorkPixel sum) {
    RenderTarget& t = r.target;
    const WorkPixel c = (sum >> kPixelSampleShift) & kLaneMask;
    const bool over = AlphaOf(c) != 255;
    WorkPixel row[kWorkRowPixels];
    for (int32_t cx = p0; cx < p1; cx += kWorkRowPixels) {
        const int32_t end = Min(p1, cx + kWorkRowPixels);
        const int32_t n = end - cx;
        if (over) {
            t.backgroundReader(t, cx, end, row);
            for (int32_t i = 0; i < n; i++)
                row[i] = Over(c, row[i]);
        } else {
            for (int32_t i = 0; i < n; i++)
                row[i] = c;
        }
        t.rowWriter(t, cx, end, row);
    }
}

// The pixel after p where the samples of pixels from p on next change:
// the first pixel that a border x (one of the four ends of entries
// first..last-1) beyond pixel p's left side lies in.
inline int32_t NextCut(const StackInfo* s, uint32_t first, uint32_t last, int32_t p) {
    const int32_t x = p * kSubSamples;
    int32_t next = INT32_MAX;
    for (uint32_t i = first; i < last; i++) {
        for (int32_t q = 0; q < kSubSamples; q++) {
            const int32_t e = s[i].ends[q];
            if (e > x) next = Min(next, e);
        }
    }
    return DeviceToPixel(next);
}

// Pixels p0..p1-1 cut by the one border between entries i and i + 1,
// every sample in one of them: a mix of the two (different paints, or a
// paint and a gap) in each pixel. Pixels that no end cuts (where the ends
// lie far apart) go together.
[[gnu::noinline]] void ResolveQuadBorder(RasterizerState& r, const StackInfo* s, uint32_t i,
                                         int32_t p0, int32_t p1) {
    const StackInfo& a = s[i];
    const WorkPixel ca = a.aloneColor, cb = s[i + 1].aloneColor;
    for (int32_t p = p0; p < p1;) {
        const uint32_t left = SamplesLeft(a.ends[0], p) + SamplesLeft(a.ends[1], p) +
                              SamplesLeft(a.ends[2], p) + SamplesLeft(a.ends[3], p);
        const WorkPixel sum = ca * left + cb * (kSubSamples * kSubSamples - left);
        // Pixel p is cut unless every end lies at or outside its sides.
        const int32_t x = p * kSubSamples;
        const auto cuts = [&](int32_t e) { return e > x && e < x + kSubSamples; };
        if (cuts(a.ends[0]) || cuts(a.ends[1]) || cuts(a.ends[2]) || cuts(a.ends[3])) {
            FlushPixel(r, p, sum);
            p++;
            continue;
        }
        const int32_t next = Min(NextCut(s, i, i + 1, p), p1);
        FlushPixels(r, p, next, sum);
        p = next;
    }
}

// Pixels p0..p1-1 cut by the borders between entries first..last, every
// sample in one of them: each pixel from its samples, drawn as a span of
// its paint when they all show the same one, and pixels no end cuts
// together.
[[gnu::noinline]] void ResolveQuadCluster(RasterizerState& r, const StackInfo* s, uint32_t first,
                                          uint32_t last, int32_t p0, int32_t p1) {
    for (int32_t p = p0; p < p1;) {
        const int32_t x = p * kSubSamples;
        // Entry i holds the samples left of its ends and right of the
        // ones before it; the next border x right of the pixel's left side
        // bounds the pixels alike.
        WorkPixel sum = 0;
        uint32_t before = 0;
        Paint* shown = nullptr;
        bool one = true;
        bool seen = false;
        int32_t next = INT32_MAX;
        for (uint32_t i = first; i <= last; i++) {
            uint32_t left = kSubSamples * kSubSamples;
            if (i < last) {
                const int32_t* e = s[i].ends;
                left = SamplesLeft(e[0], p) + SamplesLeft(e[1], p) + SamplesLeft(e[2], p) +
                       SamplesLeft(e[3], p);
                for (int32_t q = 0; q < kSubSamples; q++)
                    next = e[q] > x ? Min(next, e[q]) : next;
            }
            const uint32_t count = left - before;
            before = left;
            if (!count) continue;
            sum += s[i].aloneColor * count;
            Paint* const top = s[i].count ? s[i].top : nullptr;
            one &= !seen || top == shown;
            shown = top;
            seen = true;
        }
        // A border inside the pixel: it alone; else every pixel up to the
        // one the next border lies in.
        const int32_t to = next < x + kSubSamples ? p + 1 : Min(DeviceToPixel(next), p1);
        if (!one) {
            if (to == p + 1) {
                FlushPixel(r, p, sum);
            } else {
                FlushPixels(r, p, to, sum);
            }
        } else if (shown) {
            DrawSpan(r, &shown, 1, p, to);
        }
        p = to;
    }
}

// ResolveCompactRuns for a pixel row kept in the entries of one walk over
// all four quarter rows, every entry a single solid paint or a gap
// (EmitQuad, CloseQuadRow). The pixels are what the runs would make of
// the same samples: a pixel whose 16 samples show one paint is that
// paint's direct span (a run over four quarter rows of the same list), a
// pixel that none covers is not written, and any other one is its
// samples' colours summed and put over the background (FlushPixel, or
// DrawInterior, which writes the same). Entries
// follow one another in every quarter row, so where no border of entry i
// comes (from the largest end of entry i - 1 to the smallest of entry i)
// the pixels show entry i whole; each border cuts the pixels from its
// smallest end to its largest, and borders whose pixels meet are taken
// together. All in x order.
void ResolveQuadRow(RasterizerState& r) {
    const StackInfo* s = r.stackInfo;
    const uint32_t n = r.stackCount;
    int32_t whole = DeviceToPixel(r.clipLeft);
    uint32_t i = 0;
    while (true) {
        const StackInfo& a = s[i];
        const int32_t cut0 = DeviceToPixel(MinEnd(a));
        if (whole < cut0 && a.count) {
            Paint* top = a.top;
            DrawSpan(r, &top, 1, whole, cut0);
        }
        if (i + 1 >= n) break;
        int32_t cut1 = DeviceToPixel(MaxEnd(a) + kSubMask);
        if (cut0 == cut1) {
            whole = cut1;
            i++;
            continue;
        }
        uint32_t last = i + 1;
        while (last + 1 < n && DeviceToPixel(MinEnd(s[last])) < cut1) {
            cut1 = Max(cut1, DeviceToPixel(MaxEnd(s[last]) + kSubMask));
            last++;
        }
        if (last == i + 1 && cut1 == cut0 + 1) {
            // One cut pixel, the common border.
            const uint32_t left = SamplesLeft(a.ends[0], cut0) + SamplesLeft(a.ends[1], cut0) +
                                  SamplesLeft(a.ends[2], cut0) + SamplesLeft(a.ends[3], cut0);
            FlushPixel(r, cut0, a.aloneColor * left +
                                    s[last].aloneColor * (kSubSamples * kSubSamples - left));
        } else if (last == i + 1) {
            ResolveQuadBorder(r, s, i, cut0, cut1);
        } else {
            ResolveQuadCluster(r, s, i, last, cut0, cut1);
        }
        whole = cut1;
        i = last;
    }
}

// The pixel row from the four quarter rows' spans, merged and resolved in
// one pass: a run from each border of any of them to the next, each
// recording the quarter rows whose spans cover it, in quarter row order.
// These are the runs that recording the spans one by one would cut (every
// border of a span cuts), holding the same stacks, so the resolved pixels
// are the same. A run waits until the next one is known: equal neighbours
// are joined first (JoinEqualRuns' joins: equal content is transitive, and
// the first run of each joined group keeps its stacks, as JoinEqualRuns
// keeps the first run), then resolved in x order as ResolveRow resolves
// the SpanRuns RecordQuarter would have filled with the same stacks.
void ResolveCompactRuns(RasterizerState& r) {
    if (r.compactQuad) {
        ResolveQuadRow(r);
        return;
    }
    // Each quarter row's current span, kept in registers; a quarter row
    // past its last span reads the span at INT32_MAX that BuildCompactRuns
    // put after it, which nothing reaches.
    struct Cursor {
        const SharedSpan* at;
        int32_t x0;
        int32_t x1;
    };
    const auto start = [&](int32_t q) {
        Cursor c;
        c.at = r.spans + static_cast<size_t>(q) * r.spanStride;
        c.x0 = c.at->x0;
        c.x1 = c.at->x1;
        return c;
    };
    static_assert(kSubSamples == 4, "four quarter rows");
    Cursor c0 = start(0), c1 = start(1), c2 = start(2), c3 = start(3);
    Accumulator acc = {-1, 0};
    // The waiting run and the one being made, taking turns.
    CompactRun made[2];
    CompactRun* waiting = &made[0];
    CompactRun* run = &made[1];
    for (uint64_t& k : waiting->key)
        k = 0;
    waiting->mask = 0;
    bool anyWaiting = false;
    const int32_t right = r.clipRight;
    int32_t x = r.clipLeft;
    while (x < right) {
        const auto border = [&](const Cursor& c) { return x < c.x0 ? c.x0 : c.x1; };
        const int32_t next =
            Min(Min(right, Min(border(c0), border(c1))), Min(border(c2), border(c3)));
        run->x0 = x;
        run->x1 = next;
        const uint32_t in0 = c0.x0 <= x, in1 = c1.x0 <= x, in2 = c2.x0 <= x, in3 = c3.x0 <= x;
        const uint64_t k0 = in0 ? c0.at->key : 0, k1 = in1 ? c1.at->key : 0,
                       k2 = in2 ? c2.at->key : 0, k3 = in3 ? c3.at->key : 0;
        run->key[0] = k0;
        run->key[1] = k1;
        run->key[2] = k2;
        run->key[3] = k3;
        const uint32_t mask = in0 | in1 << 1 | in2 << 2 | in3 << 3;
        run->mask = static_cast<uint8_t>(mask);
        uint32_t count = 0;
        run->stack[count] = c0.at->stack;
        count += in0;
        run->stack[count] = c1.at->stack;
        count += in1;
        run->stack[count] = c2.at->stack;
        count += in2;
        run->stack[count] = c3.at->stack;
        count += in3;
        run->count = static_cast<uint8_t>(count);
        const auto advance = [&](Cursor& c) {
            c.at += c.x1 <= next ? 1 : 0;
            c.x0 = c.at->x0;
            c.x1 = c.at->x1;
        };
        advance(c0);
        advance(c1);
        advance(c2);
        advance(c3);
        // Equal keys in every quarter row: the same content. Different
        // ones with the same quarter rows covered: different content,
        // unless deeper stacks differ there.
        const uint64_t* w = waiting->key;
        const uint64_t differ = (k0 ^ w[0]) | (k1 ^ w[1]) | (k2 ^ w[2]) | (k3 ^ w[3]);
        const uint64_t deepBoth = (k0 != w[0] ? k0 & w[0] : 0) | (k1 != w[1] ? k1 & w[1] : 0) |
                                  (k2 != w[2] ? k2 & w[2] : 0) | (k3 != w[3] ? k3 & w[3] : 0);
        bool join;
        if (!differ) {
            join = anyWaiting;
        } else if (mask == waiting->mask && !(deepBoth & kSpanKeyDeep)) {
            join = false;
        } else {
            join = anyWaiting && SameCompactContent(r, *waiting, *run);
        }
        if (join) {
            waiting->x1 = next;
        } else {
            if (anyWaiting && waiting->count) ResolveCompactRun(r, *waiting, acc);
            std::swap(waiting, run);
            anyWaiting = true;
        }
        x = next;
    }
    if (anyWaiting && waiting->count) ResolveCompactRun(r, *waiting, acc);
    FlushHeld(r, acc);
}

// Turns the four recorded quarter rows into pixel row `pixelRow`. Runs where
// nothing was recorded write nothing.
void ResolveRow(RasterizerState& r, int32_t pixelRow) {
    SelectRow(r.target, pixelRow);
    if (r.compactBuilt) {
        ResolveCompactRuns(r);
        FreeRuns(r);
        return;
    }
    JoinEqualRuns(r);
    Accumulator acc = {-1, 0};
    if (r.target.fastPaths) {
        for (const SpanRun* run = r.runs; run; run = run->next)
            if (run->count) ResolveRunFast(r, *run, acc);
    } else {
        for (const SpanRun* run = r.runs; run; run = run->next)
            if (run->count) ResolveRun(r, *run, acc);
    }
    FlushAccumulator(r, acc);
    FreeRuns(r);
}

// ---- Spans and crossings ----------------------------------------------------

}  // namespace

namespace {

// Fills stack entry r.stackCount for the collected stack (n > 0) and
// returns its span key: a stack of one paint is held whole by its small
// entry; deeper ones keep their refs in `stacks` too.
[[gnu::always_inline]] inline uint64_t RecordStack(RasterizerState& r, Paint* const* stack,
                                                   int32_t n) {
    StackInfo& info = r.stackInfo[r.stackCount];
    Paint* const top = stack[0];
    info.top = top;
    info.aloneColor = 0;
    info.layeredColor = 0;
    if (n == 1) {
        info.count = 1;
        info.kinds = top->kind;
        info.transparent = top->transparent;
        info.layered = 0;
        if (top->kind == 0) {
            // SolidRunColor's quarter-row colours.
            WorkPixel alone = SolidColor(*top);
            info.layeredColor = Over(alone, 0);
            if (!top->transparent) alone |= WorkPixel{0xFF} << 48;
            info.aloneColor = alone;
        }
        return SingleSpanKey(*top);
    }
    RecordedStack& rec = r.stacks[r.stackCount];
    uint8_t kinds = 0;
    uint8_t transparent = 0;
    for (int32_t i = 0; i < n; i++) {
        rec.refs[i < kRunPaints ? i : kRunPaints - 1] = stack[i];
        kinds |= stack[i]->kind;
        transparent |= stack[i]->transparent;
    }
    const int32_t count = n < kRunPaints ? n : kRunPaints;
    rec.count = static_cast<uint8_t>(count);
    rec.kinds = kinds;
    rec.transparent = transparent;
    rec.layered = 1;
    info.count = rec.count;
    info.kinds = kinds;
    info.transparent = transparent;
    info.layered = 1;
    if (kinds == 0) {
        WorkPixel alone = SolidColor(*top);
        if (!top->transparent) alone |= WorkPixel{0xFF} << 48;
        WorkPixel layered = 0;
        for (int32_t i = count - 1; i >= 0; i--)
            layered = Over(SolidColor(*rec.refs[i]), layered);
        info.aloneColor = alone;
        info.layeredColor = layered;
    }
    return uint64_t{r.stackCount} * 2 + kSpanKeyDeep;
}

// EmitShared in a walk over all four quarter rows: the emit becomes an
// entry with the four quarter rows' ends (a gap where nothing is visible),
// or moves the last entry's ends when it shows the same single paint (or
// nothing again). Each quarter row's span is EmitShared's: it closes at
// the crossing's x unless that lies at or left of the row's last emit or
// the crossing is a ghost there, and shows what it covers left of
// clipRight.
[[gnu::always_inline]] inline void EmitQuad(RasterizerState& r) {
    static_assert(kSubSamples == 4, "four quarter rows");
    const int32_t right = r.clipRight;
    const int32_t* x = r.shareX;
    int32_t* emitted = r.sharedEmitted;
    const uint32_t ghost = r.shareGhost;
    const int32_t f0 = emitted[0], f1 = emitted[1], f2 = emitted[2], f3 = emitted[3];
    const int32_t t0 = ghost & 1 ? f0 : Max(x[0], f0), t1 = ghost & 2 ? f1 : Max(x[1], f1),
                  t2 = ghost & 4 ? f2 : Max(x[2], f2), t3 = ghost & 8 ? f3 : Max(x[3], f3);
    emitted[0] = t0;
    emitted[1] = t1;
    emitted[2] = t2;
    emitted[3] = t3;
    const int32_t e0 = Min(t0, right), e1 = Min(t1, right), e2 = Min(t2, right),
                  e3 = Min(t3, right);
    if (!((e0 > f0) | (e1 > f1) | (e2 > f2) | (e3 > f3))) return;
    Paint* stack[kMaxStack];
    const int32_t n = CollectVisible(r, stack);
    const uint64_t key = n == 0 ? 0 : n == 1 ? SingleSpanKey(*stack[0]) : kSpanKeyDeep;
    uint32_t at = r.stackCount;
    if (!(at > 0 && key == r.quadKey && !(key & kSpanKeyDeep))) {
        if (at >= r.stackCapacity) {
            r.outOfMemory = true;
            return;
        }
        if (n == 0) {
            SetGap(r.stackInfo[at]);
        } else {
            RecordStack(r, stack, n);
            if (key & (kSpanKeyDeep | kSpanKeyPainted)) r.quadMixed = true;
        }
        r.quadKey = key;
        r.quadRow = true;
        r.stackCount = at + 1;
    } else {
        at--;
    }
    int32_t* ends = r.stackInfo[at].ends;
    ends[0] = e0;
    ends[1] = e1;
    ends[2] = e2;
    ends[3] = e3;
}

// EmitTo in a shared walk: the crossing's x in each quarter row of the walk
// closes that row's span; the stack, the same in all of them, is collected
// once and kept for the spans that are not empty.
void EmitShared(RasterizerState& r) {
    if (r.shareFirst == 0 && r.shareEnd == kSubSamples) {
        EmitQuad(r);
        return;
    }
    int32_t x0s[kSubSamples];
    int32_t x1s[kSubSamples];
    uint32_t shows = 0;
    for (int32_t q = r.shareFirst; q < r.shareEnd; q++) {
        const int32_t x = r.shareX[q];
        const int32_t x0 = r.sharedEmitted[q];
        if (x <= x0 || (r.shareGhost >> q & 1)) continue;
        r.sharedEmitted[q] = x;
        const int32_t x1 = Min(x, r.clipRight);
        if (x1 <= x0) continue;
        x0s[q] = x0;
        x1s[q] = x1;
        shows |= 1u << q;
    }
    if (!shows) return;
    Paint* stack[kMaxStack];
    const int32_t n = CollectVisible(r, stack);
    if (n == 0) return;
    // Sized for two emits per active edge and the row's end when the pixel
    // row started, so this only guards.
    if (r.stackCount >= r.stackCapacity) {
        r.outOfMemory = true;
        return;
    }
    const uint64_t key = RecordStack(r, stack, n);
    for (int32_t q = r.shareFirst; q < r.shareEnd; q++) {
        if (!(shows & (1u << q))) continue;
        uint32_t& count = r.spanCount[q];
        if (count >= r.spanStride) {
            r.outOfMemory = true;
            continue;
        }
        r.spans[static_cast<size_t>(q) * r.spanStride + count++] = {x0s[q], x1s[q], r.stackCount, key};
    }
    r.stackCount++;
}

}  // namespace

// Draws (or records) the span from the last emitted x up to x.
void EmitTo(RasterizerState& r, int32_t x) {
    if (r.sharing) {
        EmitShared(r);
        return;
    }
    const int32_t x0 = r.emittedX;
    if (x <= x0) return;
    r.emittedX = x;
    const int32_t x1 = Min(x, r.clipRight);
    if (x1 <= x0) return;
    Paint* stack[kMaxStack];
    const int32_t n = CollectVisible(r, stack);
    if (n == 0) return;
    if (r.target.antiAlias) {
        RecordRuns(r, stack, n, x0, x1);
    } else {
        DrawSpan(r, stack, n, x0, x1);
    }
}

namespace {

void Toggle(RasterizerState& r, Paint* p, int32_t x) {
    if (!p) return;
    if (p->inside) {
        LeavePaint(r, *p, x);
        p->inside = 0;
    } else {
        EnterPaint(r, *p, x);
        p->inside = 1;
    }
}

void CrossEvenOdd(RasterizerState& r, ActiveEdge& e) {
    Toggle(r, e.paint0, e.ix);
}

void CrossTwoSided(RasterizerState& r, ActiveEdge& e) {
    Toggle(r, e.paint0, e.ix);
    Toggle(r, e.paint1, e.ix);
}

void CrossNonZero(RasterizerState& r, ActiveEdge& e) {
    Paint* p = e.paint0;
    if (!p) return;
    if (p->inside == 0) {
        EnterPaint(r, *p, e.ix);
    } else if (p->inside == -e.direction) {
        LeavePaint(r, *p, e.ix);
    }
    p->inside += e.direction;
}

void Cross(RasterizerState& r, ActiveEdge& e) {
    switch (e.cross) {
        case CrossTwoSidedKind:
            CrossTwoSided(r, e);
            break;
        case CrossNonZeroKind:
            CrossNonZero(r, e);
            break;
        default:
            CrossEvenOdd(r, e);
            break;
    }
}

// ---- Active edges -----------------------------------------------------------

void SetUpActiveEdge(const RasterizerState& r, ActiveEdge& a, const Edge& e, int32_t row) {
    a.partner = nullptr;
    a.ghostRows = 0;
    a.lastRow = e.y1;
    a.paint0 = e.paint0;
    a.paint1 = e.paint1;
    a.direction = static_cast<int8_t>(e.direction < 0 ? -1 : 1);
    a.cross = e.rule == TwoSided  ? CrossTwoSidedKind
              : e.rule == NonZero ? CrossNonZeroKind
                                  : CrossEvenOddKind;
    const int64_t height = int64_t{e.y1} - e.y0;
    if (e.straight) {
        a.dx = (int64_t{e.x1} - e.x0) * kFixedOne / height;
        a.x = int64_t{e.x0} * kFixedOne + (int64_t{row} - e.y0) * a.dx;
        a.step = StepStraight;
        a.ix = RoundFixed(a.x);
        return;
    }
    const int64_t n = 2 * height;
    const int64_t h = (int64_t{1} << 24) / n;
    const int64_t hh = MultiplyShift(h * h, 24);
    // P(t) = P0 + 2Bt + At^2 with B = C - P0, A = P0 + P1 - 2C. The first
    // difference over one step is 2Bh + Ah^2: without the second term every
    // curve would fall short of its end by A/n, a visible jog where a wide,
    // flat curve meets the next edge.
    const int64_t ax = int64_t{e.x0} + e.x1 - 2 * int64_t{e.cx};
    const int64_t ay = int64_t{e.y0} + e.y1 - 2 * int64_t{e.cy};
    a.dx = h * 2 * (int64_t{e.cx} - e.x0) + hh * ax;
    a.dy = h * 2 * (int64_t{e.cy} - e.y0) + hh * ay;
    a.ddx = hh * 2 * ax;
    a.ddy = hh * 2 * ay;
    a.x = int64_t{e.x0} * kFixedOne;
    a.y = int64_t{e.y0} * kFixedOne;
    a.steps = static_cast<int32_t>(n);
    if (r.target.fastPaths) {
        a.step = r.target.antiAlias ? StepCurveFast : StepCurveInterpolatedFast;
    } else {
        a.step = r.target.antiAlias ? StepCurve : StepCurveInterpolated;
    }
    // An edge that starts above the clip comes in stepped to the row before,
    // as if every row above had been scanned: the interpolated x of a row
    // spans only that row's steps, so a render's rows do not depend on
    // where its rectangle begins.
    if (row > e.y0) AdvanceCurve(a, (int64_t{row} - 1) * kFixedOne);
    a.step(a, row);
}

void LinkBetween(RasterizerState& r, ActiveEdge* a, ActiveEdge* before, ActiveEdge* after) {
    a->prev = before;
    a->next = after;
    if (before) {
        before->next = a;
    } else {
        r.activeEdges = a;
    }
    if (after) after->prev = a;
}

void Unlink(RasterizerState& r, ActiveEdge* a) {
    if (a->prev) {
        a->prev->next = a->next;
    } else {
        r.activeEdges = a->next;
    }
    if (a->next) a->next->prev = a->prev;
}

// Inserts next to `near` (null: at the head), searching forward while the
// next edge is left of it, else backward while the previous one is right.
void InsertActive(RasterizerState& r, ActiveEdge* a, ActiveEdge* near) {
    ActiveEdge* before = near;
    ActiveEdge* after = near ? near->next : r.activeEdges;
    if (after && after->ix < a->ix) {
        while (after && after->ix < a->ix) {
            before = after;
            after = after->next;
        }
    } else {
        while (before && before->ix > a->ix) {
            after = before;
            before = before->prev;
        }
    }
    LinkBetween(r, a, before, after);
}

// The fast paths take active edges from the scratch array sized for every
// edge bucketed in the render; the plain ones from the pool.
ActiveEdge* AllocActive(RasterizerState& r) {
    if (!r.scratchEdges) return static_cast<ActiveEdge*>(PoolAlloc(r.activeEdgePool));
    if (r.edgeScratchUsed >= r.edgeScratchCapacity) return nullptr;
    return &r.edgeScratch[r.edgeScratchUsed++];
}

void RetireActive(RasterizerState& r, ActiveEdge* a) {
    Unlink(r, a);
    if (!r.scratchEdges) PoolFree(r.activeEdgePool, a);
    r.activeCount--;
}

void ActivateBucket(RasterizerState& r, int32_t row) {
    Edge*& head = r.buckets[row - r.clipTop];
    Edge* e = head;
    head = nullptr;
    ActiveEdge* lastInserted = nullptr;
    while (e && r.activatedEdges < r.bucketedEdges) {
        r.activatedEdges++;
        Edge* next = e->bucketNext;
        ActiveEdge* a = AllocActive(r);
        if (a) {
            SetUpActiveEdge(r, *a, *e, row);
            InsertActive(r, a, lastInserted);
            lastInserted = a;
            r.activeCount++;
        } else {
            r.outOfMemory = true;
        }
        e = next;
    }
}

// Buckets with more edges than this are sorted and merged into the active
// list in one pass (fast anti-aliased scan) instead of inserted one by one.
constexpr uint32_t kMergeBucketEdges = 8;

// Sorts the n edges by x in place, stable: for a few.
inline void InsertionSortByX(ActiveEdge** edges, uint32_t n) {
    for (uint32_t i = 1; i < n; i++) {
        ActiveEdge* a = edges[i];
        uint32_t j = i;
        for (; j > 0 && edges[j - 1]->ix > a->ix; j--)
            edges[j] = edges[j - 1];
        edges[j] = a;
    }
}

// Sets up the edges of the bucket of `row` (r.mergeBuckets) into
// r.newEdges, sorted by x, emptying the bucket; returns how many. They are
// counted active but not linked yet.
constexpr uint32_t kInsertionSortEdges = 32;

uint32_t SetUpBucket(RasterizerState& r, int32_t row) {
    Edge*& head = r.buckets[row - r.clipTop];
    uint32_t n = 0;
    for (Edge* e = head; e && r.activatedEdges < r.bucketedEdges; e = e->bucketNext) {
        r.activatedEdges++;
        ActiveEdge* a = AllocActive(r);
        if (!a) {
            r.outOfMemory = true;
            continue;
        }
        SetUpActiveEdge(r, *a, *e, row);
        r.newEdges[n++] = a;  // never more than were bucketed
        r.activeCount++;
    }
    head = nullptr;
    ActiveEdge** added = r.newEdges;
    if (n <= kInsertionSortEdges) {
        // Few (a bucket of small scenes): no buffer to allocate.
        InsertionSortByX(added, n);
    } else {
        std::stable_sort(added, added + n,
                         [](const ActiveEdge* a, const ActiveEdge* b) { return a->ix < b->ix; });
    }
    return n;
}

// ActivateBucket for the fast anti-aliased scan: a bucket of many edges (a
// scene of thousands of outlines starting on one row) is set up into the
// scratch list, sorted by x and merged into the active list, so that each
// edge does not walk the list from the last one. Where edges of equal x go
// among each other may differ from inserting them one by one: crossings met
// in another order at one x only cut runs elsewhere, which changes no pixel
// under anti-aliasing.
void ActivateBucketMerged(RasterizerState& r, int32_t row) {
    Edge* head = r.buckets[row - r.clipTop];
    uint32_t count = 0;
    uint32_t budget = r.bucketedEdges - r.activatedEdges;
    for (Edge* e = head; e && count <= kMergeBucketEdges && count < budget; e = e->bucketNext)
        count++;
    if (count <= kMergeBucketEdges || !r.mergeBuckets) {
        ActivateBucket(r, row);
        return;
    }
    const uint32_t n = SetUpBucket(r, row);
    ActiveEdge** added = r.newEdges;
    ActiveEdge* before = nullptr;
    ActiveEdge* after = r.activeEdges;
    for (uint32_t i = 0; i < n; i++) {
        ActiveEdge* a = added[i];
        while (after && after->ix <= a->ix) {
            before = after;
            after = after->next;
        }
        LinkBetween(r, a, before, after);
        before = a;
    }
}

// Stable: an edge moves left only past edges whose x is strictly larger.
void SortActive(RasterizerState& r) {
    ActiveEdge* e = r.activeEdges ? r.activeEdges->next : nullptr;
    while (e) {
        ActiveEdge* next = e->next;
        ActiveEdge* p = e->prev;
        if (p->ix > e->ix) {
            Unlink(r, e);
            while (p->prev && p->prev->ix > e->ix)
                p = p->prev;
            LinkBetween(r, e, p->prev, p);
        }
        e = next;
    }
}

// Moves `e`, which follows the sorted part of the list, left past every
// edge of a larger x in it (the last of them is right before e).
inline void MoveLeft(RasterizerState& r, ActiveEdge* e, int32_t x) {
    ActiveEdge* p = e->prev;
    Unlink(r, e);
    while (p->prev && p->prev->ix > x)
        p = p->prev;
    LinkBetween(r, e, p->prev, p);
}

// SortActive for the fast anti-aliased scan, the same moves: the x of the
// sorted part's last edge stays in a register (an edge moved left leaves
// that edge last). A list the last walk left sorted (activeSorted, kept by
// activation, which inserts in order) needs no pass.
void SortActiveFast(RasterizerState& r) {
    ActiveEdge* first = r.activeEdges;
    const bool sorted = r.activeSorted;
    r.activeSorted = false;
    if (!first || sorted) return;
    int32_t lastIx = first->ix;
    ActiveEdge* e = first->next;
    while (e) {
        ActiveEdge* next = e->next;
        const int32_t x = e->ix;
        if (lastIx > x) {
            MoveLeft(r, e, x);
        } else {
            lastIx = x;
        }
        e = next;
    }
}

void FreeActiveEdges(RasterizerState& r) {
    r.activeCount = 0;
    if (r.scratchEdges) {
        r.activeEdges = nullptr;
        r.edgeScratchUsed = 0;
    }
    while (ActiveEdge* a = r.activeEdges) {
        r.activeEdges = a->next;
        PoolFree(r.activeEdgePool, a);
    }
}

void StartRow(RasterizerState& r, int32_t row) {
    if (!r.target.antiAlias) {
        SelectRow(r.target, row);
    } else if (!r.runs) {
        r.runs = NewRun(r, r.clipLeft, r.clipRight);
    }
    r.runCursor = r.runs;
    ClearActivePaints(r);
    r.emittedX = r.clipLeft;
    if (Paint* base = r.baseFill) {
        // Inside from the row's start, as if its left edge lay on clipLeft:
        // nothing to the left of the clip is ever drawn.
        EnterPaint(r, *base, r.clipLeft);
        base->inside = 1;
    }
}

// The row ends where the base fill's right edge would lie: it leaves there,
// emitting up to clipRight when that shows, as that edge would. (Edges at or
// right of clipRight cross before it here: an emit there is clamped to
// clipRight and collects the same stack, the base fill being the bottom
// paint, so the order does not change the span. A paint still inside at the
// row's end, from an outline that is not closed, is drawn only if the base
// fill's leaving shows, as with the edge.)
void EndRow(RasterizerState& r) {
    if (Paint* base = r.baseFill) {
        LeavePaint(r, *base, r.clipRight);
        base->inside = 0;
    }
}

// A pixel row of device rows row..row+3 that no edge reaches: the base fill
// alone, as the runs of its four quarter rows would resolve (one run over
// the whole row, all quarter rows the same paint).
bool BaseOnlyPixelRow(const RasterizerState& r, int32_t row) {
    if (!r.baseFill || r.activeEdges || SubSampleOf(row) != 0 || row + kSubMask >= r.clipBottom)
        return false;
    for (int32_t q = 0; q < kSubSamples; q++)
        if (r.buckets[row + q - r.clipTop]) return false;
    return true;
}

void DrawBaseOnlyPixelRow(RasterizerState& r, int32_t pixelRow) {
    SelectRow(r.target, pixelRow);
    Paint* base = r.baseFill;
    if (base->kind == PaintClipMask || !base->built) return;
    DrawSpan(r, &base, 1, r.pixelLeft, r.pixelRight);
}

// ---- The scan ----------------------------------------------------------------

// Active edges beyond this many in one render come from the pool instead.
constexpr uint32_t kMaxScratchEdges = 1u << 15;
// Pixel rows that could need more runs, or more emits in one walk, take
// the pool and the per-quarter-row walk instead.
constexpr uint64_t kMaxScratchRuns = 1u << 15;
constexpr uint64_t kMaxScratchEmits = 1u << 14;
// See ScanSharedQuarters.
constexpr int32_t kShareFailWalks = 4;
constexpr int32_t kShareFailRows = 3;
constexpr int32_t kShareSkipPixelRows = 8;
constexpr int32_t kShareMaxSkip = 64;
constexpr int32_t kShareGoodWalks = 2;

// Active lists at least this long are kept in list order in memory,
// copied every kCompactWait + 1 pixel rows (a few pixel rows move few
// edges out of order).
constexpr uint32_t kCompactEdges = 128;
constexpr uint32_t kCompactWait = 3;
// Active lists at least this long are crossed, stepped and sorted in one
// walk (StepAndSort).
constexpr uint32_t kFusedWalkEdges = 1024;
// A walk that moves more than one edge in this many places the edges of
// the next one without branches (StepAndSort).
constexpr uint32_t kPickMovedShare = 8;
// The fused walk fetches the edges this many places on in memory.
constexpr uintptr_t kFetchEdgesAhead = 6;

// Frees `array` and allocates `need` elements, or twice the old capacity
// up to `limit`; false (capacity 0) when out of memory.
template <typename T>
bool GrowScratch(T*& array, uint32_t& capacity, uint64_t need, uint64_t limit) {
    const uint64_t wanted = Max<uint64_t>(need, Min<uint64_t>(uint64_t{capacity} * 2, limit));
    MemFree(array);
    array = static_cast<T*>(MemAlloc(static_cast<size_t>(wanted) * sizeof(T)));
    capacity = array ? static_cast<uint32_t>(wanted) : 0;
    return array != nullptr;
}

void PrepareScratch(RasterizerState& r) {
    r.scratchEdges = false;
    r.scratchRuns = false;
    r.mergeBuckets = false;
    r.compactEdges = false;
    r.edgeScratchUsed = 0;
    r.runScratchUsed = 0;
    r.activeCount = 0;
    r.sharing = false;
    r.preStepped = false;
    r.activeSorted = false;
    r.compactWait = 0;
    if (!r.target.fastPaths || r.bucketedEdges > kMaxScratchEdges) return;
    // Activation never takes more edges than were bucketed.
    if (r.bucketedEdges > r.edgeScratchCapacity &&
        !GrowScratch(r.edgeScratch, r.edgeScratchCapacity, r.bucketedEdges, kMaxScratchEdges)) {
        // The pool serves this render: nothing is lost, so outOfMemory
        // stays as it is (the pool reports its own failures).
        return;
    }
    r.scratchEdges = true;
    // Failing this, the edges stay where they were activated.
    r.compactEdges = r.bucketedEdges >= kCompactEdges &&
                     (r.edgeScratchCapacity <= r.edgeSpareCapacity ||
                      GrowScratch(r.edgeSpare, r.edgeSpareCapacity, r.edgeScratchCapacity,
                                  r.edgeScratchCapacity));
    // Failing this, buckets are inserted edge by edge.
    r.mergeBuckets = r.bucketedEdges <= r.newEdgeCapacity ||
                     GrowScratch(r.newEdges, r.newEdgeCapacity, r.bucketedEdges, kMaxScratchEdges);
}

// Sizes the scratch of the pixel row starting at device row `row` for every
// edge that can be active in it: runs (each emit splits at most two, and a
// walk emits at most twice per edge and at the row's end), and the stacks
// and spans of a shared walk. False: this pixel row walks each quarter row.
// Renders of at most this many edges size each pixel row's scratch for all
// the edges not yet retired (PreparePixelRow).
constexpr uint64_t kBoundEdges = 512;

bool PreparePixelRow(RasterizerState& r, int32_t row) {
    uint64_t edges = r.activeCount;
    uint32_t budget = r.bucketedEdges - r.activatedEdges;
    if (edges + budget <= kBoundEdges) {
        // Few edges left in the render: sized for all of them, which the
        // scratch kept from the rows before mostly holds already, without
        // walking the buckets.
        edges += budget;
    } else {
        for (int32_t q = 0; q < kSubSamples && row + q < r.clipBottom; q++) {
            for (Edge* e = r.buckets[row + q - r.clipTop]; e && budget; e = e->bucketNext) {
                budget--;
                edges++;
            }
        }
    }
    const uint64_t emits = 2 * edges + 2;
    const uint64_t runs = 1 + 2 * kSubSamples * emits;
    r.scratchRuns = false;
    if (runs <= kMaxScratchRuns) {
        // Failing that, the pool serves this pixel row.
        r.scratchRuns =
            runs <= r.runScratchCapacity || GrowScratch(r.runScratch, r.runScratchCapacity, runs, kMaxScratchRuns);
    }
    if (emits > kMaxScratchEmits) return false;
    // Each quarter row is walked once, by its own walk or a shared one: the
    // pixel row keeps at most four walks' stacks, and each quarter row its
    // own spans.
    const uint64_t stacks = emits * kSubSamples;
    if (stacks > r.stackCapacity) {
        uint32_t spanCapacity = 0;
        MemFree(r.spans);
        r.spans = nullptr;
        if (!GrowScratch(r.stacks, r.stackCapacity, stacks, kMaxScratchEmits * kSubSamples) ||
            !GrowScratch(r.spans, spanCapacity, r.stackCapacity, r.stackCapacity)) {
            MemFree(r.stacks);
            MemFree(r.spans);
            r.stacks = nullptr;
            r.spans = nullptr;
            r.stackCapacity = 0;
            r.spanStride = 0;
            return false;  // each quarter row walks on its own, drawing it all
        }
        r.spanStride = r.stackCapacity / kSubSamples;
    }
    if (r.stackInfoCapacity < r.stackCapacity &&
        !GrowScratch(r.stackInfo, r.stackInfoCapacity, r.stackCapacity, r.stackCapacity))
        return false;  // each quarter row walks on its own
    r.stackCount = 0;
    for (uint32_t& count : r.spanCount)
        count = 0;
    return true;
}

// e.step(e, row) for the fast anti-aliased scan, with its two steppers
// called directly (inlined) rather than through the pointer.
inline void StepFast(ActiveEdge& e, int32_t row) {
    if (e.step == StepStraight) {
        StepStraight(e, row);
    } else if (e.step == StepCurveFast) {
        StepCurveFast(e, row);
    } else {
        e.step(e, row);
    }
}

// Same crossings: the two edges change the same paints the same way.
bool SameCrossing(const ActiveEdge& a, const ActiveEdge& b) {
    return a.cross == b.cross && a.paint0 == b.paint0 && a.paint1 == b.paint1 &&
           (a.cross != CrossNonZeroKind || a.direction == b.direction);
}

// Gives back an edge taken by AllocActive that was never linked; the
// scratch array hands them out last in, first out.
void DiscardActive(RasterizerState& r, ActiveEdge* a) {
    if (r.scratchEdges) {
        r.edgeScratchUsed--;
    } else {
        PoolFree(r.activeEdgePool, a);
    }
}

// Whether crossing both edges, in either order, leaves every paint as it
// was: they toggle the same paints, or wind one paint both ways.
bool CrossingsCancel(const ActiveEdge& a, const ActiveEdge& b) {
    if (a.cross != b.cross) return false;
    switch (a.cross) {
        case CrossTwoSidedKind:
            return (a.paint0 == b.paint0 && a.paint1 == b.paint1) ||
                   (a.paint0 == b.paint1 && a.paint1 == b.paint0);
        case CrossNonZeroKind:
            return a.paint0 == b.paint0 && (!a.paint0 || a.direction != b.direction);
        default:
            return a.paint0 == b.paint0;
    }
}

// The edges that start or end on one device row of a shared walk, as the
// walk takes them in (SharedQuarterEnd). An edge starting there either
// continues one that ends there (the next piece of the same outline,
// typically: the pair crosses as one edge, at the old edge's x above the
// row and at the new one's from it on), or makes a top with another new
// edge whose crossings cancel its own. An ending edge is either continued
// or makes a bottom with the ending edge next to it in the list whose
// crossings cancel its own. Above a top and below a bottom the pair stays
// in the walk, next to each other, as ghosts (ghostRows): in those quarter
// rows their crossings emit nothing, and since nothing crosses between them
// and the second undoes what the first did, every emit of the quarter row
// sees the paints its own walk would.
constexpr int32_t kMaxRowEvents = kSubSamples * 8;

struct RowEvents {
    ActiveEdge* taken[kMaxRowEvents];  // set up from the row's bucket, in order
    int32_t takenCount = 0;
    ActiveEdge* ending[kMaxRowEvents];  // the edges ending on the row, in list order
    int32_t endingCount = 0;
    ActiveEdge* tops[kMaxRowEvents];   // pairs, left edge first
    int32_t topCount = 0;
    ActiveEdge* bottoms[kMaxRowEvents];  // pairs, in list order
    int32_t bottomCount = 0;
    int32_t linkedTops = 0;              // edges of `tops` linked so far
};

// Gives back what MatchEvents took: partners cleared, tops unlinked, the
// new edges discarded (the bucket keeps its edges).
void UndoEvents(RasterizerState& r, RowEvents& ev) {
    for (int32_t i = 0; i < ev.endingCount; i++)
        ev.ending[i]->partner = nullptr;
    for (int32_t i = 0; i < ev.linkedTops; i++)
        Unlink(r, ev.tops[i]);
    ev.linkedTops = 0;
    // Last in, first out: the latest taken first.
    while (ev.takenCount > 0)
        DiscardActive(r, ev.taken[--ev.takenCount]);
}

// Sorts out the edges that start or end on device row `dev` (see
// RowEvents; StepSharedRow has listed the ending ones): sets each continued
// edge's partner and lists the tops and bottoms. The new edges are set up at `dev` but not linked yet. False
// (nothing taken) when some edge fits none of these.
bool MatchEvents(RasterizerState& r, int32_t dev, RowEvents& ev) {
    uint32_t budget = r.bucketedEdges - r.activatedEdges;
    Edge* head = r.buckets[dev - r.clipTop];
    uint32_t starting = 0;
    for (Edge* b = head; b && starting <= budget; b = b->bucketNext)
        starting++;
    if (starting > budget || starting > static_cast<uint32_t>(kMaxRowEvents)) return false;
    // StepSharedRow listed the edges ending here.
    if (ev.endingCount > kMaxRowEvents) {
        ev.endingCount = 0;
        return false;
    }
    ActiveEdge** ending = ev.ending;
    const int32_t endingCount = ev.endingCount;
    ActiveEdge* fresh[kMaxRowEvents];  // new edges no ending edge continues
    int32_t freshCount = 0;
    for (Edge* e = head; e; e = e->bucketNext) {
        ActiveEdge* b = AllocActive(r);
        if (!b) {
            UndoEvents(r, ev);
            return false;
        }
        ev.taken[ev.takenCount++] = b;
        SetUpActiveEdge(r, *b, *e, dev);
        ActiveEdge* best = nullptr;
        int64_t bestDistance = INT64_MAX;
        for (int32_t i = 0; i < endingCount; i++) {
            ActiveEdge* a = ending[i];
            if (a->partner || !SameCrossing(*a, *b)) continue;
            const int64_t distance = a->ix > b->ix ? int64_t{a->ix} - b->ix : int64_t{b->ix} - a->ix;
            if (distance < bestDistance) {
                best = a;
                bestDistance = distance;
            }
        }
        if (best) {
            best->partner = b;
        } else {
            fresh[freshCount++] = b;
        }
    }
    // Bottoms: ending edges left over, each next to its pair in the list
    // (so the next one in `ending` too).
    for (int32_t i = 0; i < endingCount; i++) {
        ActiveEdge* a = ending[i];
        if (a->partner) continue;
        ActiveEdge* b = a->next;
        if (!b || b->lastRow != dev || b->partner || a->ghostRows || b->ghostRows ||
            !CrossingsCancel(*a, *b)) {
            UndoEvents(r, ev);
            return false;
        }
        ev.bottoms[ev.bottomCount++] = a;
        ev.bottoms[ev.bottomCount++] = b;
        i++;
    }
    // Tops: new edges left over, paired with their neighbour in x.
    // Few: sorted in place, stable.
    InsertionSortByX(fresh, static_cast<uint32_t>(freshCount));
    for (int32_t i = 0; i < freshCount; i += 2) {
        if (i + 1 >= freshCount || !CrossingsCancel(*fresh[i], *fresh[i + 1])) {
            UndoEvents(r, ev);
            return false;
        }
        ev.tops[ev.topCount++] = fresh[i];
        ev.tops[ev.topCount++] = fresh[i + 1];
    }
    // Where paints of equal order keys meet, leaving and entering again
    // could change their order: there only continuations are taken.
    if ((ev.topCount || ev.bottomCount) && r.keysMayRepeat) {
        UndoEvents(r, ev);
        return false;
    }
    return true;
}

// Steps the walk's edges that go on past device row `dev` to it, keeping
// each one's x there in quarterX[end]. False when they would cross out of
// x order there (the edges that end on `dev` are left out: their events
// are not taken in yet, and they are listed in ev.ending); they are left
// stepped all the same.
bool StepSharedRow(RasterizerState& r, int32_t q, int32_t end, int32_t dev, RowEvents& ev) {
    // The first step of a trial also records the walk's first quarter row.
    const bool first = end == q + 1;
    int32_t previous = INT32_MIN;
    bool ordered = true;
    for (ActiveEdge* e = r.activeEdges; e; e = e->next) {
        if (first) {
            e->quarterX[q] = e->ix;
            e->ghostRows = 0;
        }
        if (e->lastRow <= dev) {
            // Ending here (listed for MatchEvents), or a bottom already.
            if (e->lastRow == dev) {
                if (ev.endingCount < kMaxRowEvents) ev.ending[ev.endingCount] = e;
                ev.endingCount++;
            }
            continue;
        }
        StepFast(*e, dev);
        const int32_t x = e->ix;
        e->quarterX[end] = x;
        if (x < previous) ordered = false;
        previous = x;
    }
    return ordered;
}

// The x a shared walk crosses the edge at in quarter row `end` of device
// row `dev`, or false where it is a ghost there.
inline bool SharedX(const ActiveEdge& e, int32_t dev, int32_t end, int32_t& x) {
    if (e.lastRow > dev) {
        if (e.ghostRows >> end & 1) return false;
        x = e.quarterX[end];
        return true;
    }
    if (!e.partner) return false;
    x = e.partner->ix;
    return true;
}

// Takes the events of device row `dev` (MatchEvents) into the walk once
// StepSharedRow has stepped the others: each continued edge crosses at its
// partner's x, which must keep the row in x order; a bottom pair becomes
// ghosts from here on; each top is linked right after the last edge
// crossing at or left of it, both edges ghosts in the walk's rows above
// `dev`. False when the order breaks.
bool PlaceEvents(RasterizerState& r, int32_t row, int32_t q, int32_t end, RowEvents& ev) {
    const int32_t dev = row + end;
    for (int32_t i = 0; i < ev.endingCount; i++) {
        ActiveEdge* e = ev.ending[i];
        const ActiveEdge* b = e->partner;
        if (!b) continue;
        const int32_t x = b->ix;
        e->quarterX[end] = x;
        // Its neighbours that cross in this row (continued ones at their
        // partners' x) must lie at or left of it and at or right of it.
        int32_t nx;
        for (const ActiveEdge* p = e->prev; p; p = p->prev) {
            if (!SharedX(*p, dev, end, nx)) continue;
            if (nx > x) return false;
            break;
        }
        for (const ActiveEdge* n = e->next; n; n = n->next) {
            if (!SharedX(*n, dev, end, nx)) continue;
            if (nx < x) return false;
            break;
        }
    }
    const uint8_t fromHere = static_cast<uint8_t>((0xF << end) & 0xF);
    for (int32_t i = 0; i < ev.bottomCount; i++)
        ev.bottoms[i]->ghostRows |= fromHere;
    const uint8_t above = static_cast<uint8_t>(((1 << end) - 1) & ~((1 << q) - 1));
    // The tops in x order, each after the last edge crossing at or left of
    // its left edge here: one pass over the list for all of them.
    ActiveEdge* before = nullptr;
    ActiveEdge* scan = r.activeEdges;
    for (int32_t i = 0; i < ev.topCount; i += 2) {
        ActiveEdge* a = ev.tops[i];
        ActiveEdge* b = ev.tops[i + 1];
        ActiveEdge* nextReal = nullptr;
        for (; scan; scan = scan->next) {
            if (scan->ghostRows >> end & 1) continue;
            if (scan->quarterX[end] > a->ix) {
                nextReal = scan;
                break;
            }
            before = scan;
        }
        if (nextReal && nextReal->quarterX[end] < b->ix) return false;
        // Right after an edge that crosses here, so never between the two
        // ghosts of a bottom; between the two edges of a top of an earlier
        // row it is a ghost wherever they are.
        ActiveEdge* after = before ? before->next : r.activeEdges;
        a->ghostRows = b->ghostRows = above;
        for (int32_t k = q; k < end; k++)
            a->quarterX[k] = b->quarterX[k] = a->ix;
        a->quarterX[end] = a->ix;
        b->quarterX[end] = b->ix;
        LinkBetween(r, a, before, after);
        LinkBetween(r, b, a, after);
        before = b;
        ev.linkedTops = i + 2;
    }
    return true;
}

// How many quarter rows from quarter row q of the pixel row at `row` one
// walk can serve: every edge that starts or ends inside them continues one
// that ends or starts there or makes a top or bottom with another (see
// RowEvents), and every quarter row keeps the crossings in x order. The
// edges are left stepped to the last of them (continuations linked in
// place of the edges they continue, tops linked, bottoms left in the list
// to be retired), each one's x in every quarter row of the walk in
// quarterX.
int32_t SharedQuarterEnd(RasterizerState& r, int32_t row, int32_t q) {
    int32_t end = q + 1;
    for (; end < kSubSamples; end++) {
        const int32_t dev = row + end;
        RowEvents ev;
        const bool ordered = StepSharedRow(r, q, end, dev, ev);
        // From here the edges that go on are stepped to `dev`, where the
        // next walk starts if this one ends here: StepAndSort only retires
        // the others then.
        r.preStepped = true;
        if (!ordered) break;
        const bool events = ev.endingCount > 0 || r.buckets[dev - r.clipTop];
        if (events && !MatchEvents(r, dev, ev)) break;
        if (events && !PlaceEvents(r, row, q, end, ev)) {
            UndoEvents(r, ev);
            break;
        }
        r.preStepped = false;
        if (!events) continue;
        Edge*& head = r.buckets[dev - r.clipTop];
        for (Edge* b = head; b && r.activatedEdges < r.bucketedEdges; b = b->bucketNext)
            r.activatedEdges++;
        head = nullptr;
        r.activeCount += static_cast<uint32_t>(ev.topCount);
        // The continuations take their edges' places.
        for (int32_t i = 0; i < ev.endingCount; i++) {
            ActiveEdge* e = ev.ending[i];
            ActiveEdge* b = e->partner;
            if (!b) continue;
            for (int32_t k = q; k < end; k++)
                b->quarterX[k] = e->quarterX[k];
            b->quarterX[end] = b->ix;
            b->ghostRows = e->ghostRows;
            LinkBetween(r, b, e->prev, e->next);
            if (!r.scratchEdges) PoolFree(r.activeEdgePool, e);
        }
    }
    return end;
}

// Copies a long active list, in its order, to the start of the spare
// array, which becomes the scratch array (edges activated later follow).
// Between pixel rows nothing else points at an active edge.
void CompactActive(RasterizerState& r) {
    if (!r.compactEdges || r.activeCount < kCompactEdges) return;
    if (r.compactWait > 0) {
        r.compactWait--;
        return;
    }
    r.compactWait = kCompactWait;
    ActiveEdge* to = r.edgeSpare;
    const uint32_t capacity = Min(r.edgeSpareCapacity, r.edgeScratchCapacity);
    ActiveEdge* prev = nullptr;
    uint32_t n = 0;
    for (ActiveEdge* e = r.activeEdges; e; e = e->next) {
        // Only guards (every active edge is in scratch): the list itself is
        // left as it is until the copy is whole.
        if (n >= capacity) return;
        ActiveEdge& c = to[n++];
        c = *e;
        c.prev = prev;
        if (prev) prev->next = &c;
        prev = &c;
    }
    if (prev) prev->next = nullptr;
    r.activeEdges = n ? to : nullptr;
    std::swap(r.edgeScratch, r.edgeSpare);
    std::swap(r.edgeScratchCapacity, r.edgeSpareCapacity);
    r.edgeScratchUsed = n;
}

// One crossing of a shared walk, at the edge's x in each quarter row of
// the walk (`fromIx`: its x of quarter row `first` is still its ix, and it
// is no ghost).
[[gnu::always_inline]] inline void CrossShared(RasterizerState& r, ActiveEdge& e, int32_t first,
                                               bool fromIx) {
    if (fromIx) {
        e.quarterX[first] = e.ix;
        e.ghostRows = 0;
    }
    r.shareX = e.quarterX;
    r.shareGhost = e.ghostRows;
    CrossFast(r, e);
}

// c ? a : b without a branch, for choices the branch predictor cannot
// learn.
template <typename T>
[[gnu::always_inline]] inline T Pick(bool c, T a, T b) {
    if constexpr (sizeof(T) == 8) {
        const uint64_t ua = reinterpret_cast<uint64_t>(a);
        const uint64_t ub = reinterpret_cast<uint64_t>(b);
        const uint64_t mask = 0 - static_cast<uint64_t>(c);
        return reinterpret_cast<T>(ub ^ ((ua ^ ub) & mask));
    } else {
        const uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
        const uint32_t mask = 0 - static_cast<uint32_t>(c);
        return static_cast<T>(ub ^ ((ua ^ ub) & mask));
    }
}

// The last two edges of the part of the list a walk has sorted, the last
// first, and their x (an edge that is not there: null, INT32_MIN). (A
// window of three or four edges measured slower: the walk's state no
// longer fits in registers.)
struct PlaceWindow {
    ActiveEdge* edge[2] = {nullptr, nullptr};
    int32_t x[2] = {INT32_MIN, INT32_MIN};
};

// Places `a`, which follows the sorted part of the list (w.edge[0] before
// it), as MoveLeft would: after the last edge of an x at or left of its
// own. Where it stays or moves one place (nearly nine edges in ten where
// many move) the links are chosen without branches.
[[gnu::always_inline]] inline bool PlaceAfterWalked(RasterizerState& r, PlaceWindow& w,
                                                    ActiveEdge* a) {
    const int32_t x = a->ix;
    const bool m0 = w.x[0] > x;
    if (__builtin_expect(w.x[1] > x, 0)) {
        // Past the window: the window stays the sorted part's end.
        MoveLeft(r, a, x);
        return true;
    }
    ActiveEdge* const e0 = w.edge[0];
    ActiveEdge* const e1 = w.edge[1];
    ActiveEdge* const after = a->next;
    // Out from between e0 and `after`...
    *(e0 ? &e0->next : &r.activeEdges) = after;
    if (after) after->prev = e0;
    // ... and in between `before` and `behind`.
    ActiveEdge* const before = Pick(m0, e1, e0);
    ActiveEdge* const behind = Pick(m0, e0, after);
    a->prev = before;
    a->next = behind;
    *(before ? &before->next : &r.activeEdges) = a;
    if (behind) behind->prev = a;
    // The window's new last two, in order.
    const int32_t x0 = w.x[0];
    w.edge[1] = Pick(m0, a, e0);
    w.x[1] = Pick(m0, x, x0);
    w.edge[0] = Pick(m0, e0, a);
    w.x[0] = Pick(m0, x0, x);
    return m0;
}

// StepFast for the walk over a long list, curves (the most of its edges)
// tested first: the same steps.
[[gnu::always_inline]] inline void StepInWalk(ActiveEdge& e, int32_t row) {
    if (e.step == StepCurveFast) {
        StepCurveFast(e, row);
    } else {
        StepFast(e, row);
    }
}

// The walk of ScanSharedRows over a long list, which does not fit in the
// first-level cache: each edge, once crossed, is stepped to the next walk's
// row `next` (or retired) and sorted into the part of the list already
// walked, as stepping and SortActiveFast would do after the walk (the
// same moves), while the edge is in cache; nothing of a crossed edge is
// read again in the walk but its quarterX, which stepping leaves alone.
// The edges starting on `next` join the walked part as the walk passes
// their x, sorted in like the stepped edges (the next activation finds
// their bucket empty). Leaves the list sorted for the next walk.
// Shorter lists are walked faster in two passes, the paints staying in
// cache: the crossings, then the rest (kCross false: no crossing, nor
// `first` and `fromIx`).
// The walk is a function of its own, out of the scan's loop, so that its
// state gets registers of its own. kPick: the edges are placed without
// branches (PlaceAfterWalked), else as SortActiveFast places them.
template <bool kCross, bool kPick, bool kUsual>
[[gnu::noinline]] void StepAndSortWalk(RasterizerState& r, int32_t next, int32_t first,
                                       bool fromIxArg) {
    const bool stepped = kUsual ? false : r.preStepped;
    const bool fromIx = kUsual ? true : fromIxArg;
    r.preStepped = false;
    const uint32_t added = next < r.clipBottom && r.mergeBuckets && r.buckets[next - r.clipTop]
                               ? SetUpBucket(r, next)
                               : 0;
    ActiveEdge* const* const newEdges = r.newEdges;
    uint32_t joined = 0;
    // The next new edge's x (INT32_MAX: none left), kept in a register.
    int32_t newIx = added ? newEdges[0]->ix : INT32_MAX;
    // The walked part's last edge and its x, the largest there (kPick: its
    // last two); see PlaceWindow.
    PlaceWindow w;
    uint32_t moved = 0;
    const auto place = [&](ActiveEdge* a) {
        if (kPick) {
            moved += PlaceAfterWalked(r, w, a);
            return;
        }
        const int32_t x = a->ix;
        if (w.x[0] > x) {
            moved++;
            MoveLeft(r, a, x);
        } else {
            w.edge[0] = a;
            w.x[0] = x;
        }
    };
    const auto join = [&](int32_t upTo) {
        while (newIx <= upTo && joined < added) {
            ActiveEdge* a = newEdges[joined++];
            LinkBetween(r, a, w.edge[0], w.edge[0] ? w.edge[0]->next : r.activeEdges);
            place(a);
            newIx = joined < added ? newEdges[joined]->ix : INT32_MAX;
        }
    };
    ActiveEdge* e = r.activeEdges;
    while (e) {
        ActiveEdge* following = e->next;
        if (kCross) {
            // The paint two edges on, whose inside its crossing will read,
            // is fetched ahead: among thousands of paints it is seldom in
            // cache.
            if (following && following->next && following->next->paint0)
                __builtin_prefetch(&following->next->paint0->inside, 1);
            // The list mostly lies in memory in its order (CompactActive):
            // the edges a few places on are fetched by address, ahead of
            // the links.
            const uintptr_t ahead =
                reinterpret_cast<uintptr_t>(e) + kFetchEdgesAhead * sizeof(ActiveEdge);
            __builtin_prefetch(reinterpret_cast<const void*>(ahead), 1);
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64), 1);
            CrossShared(r, *e, first, fromIx);
        }
        if (next < e->lastRow) {
            if (!stepped) StepInWalk(*e, next);
            place(e);
        } else {
            RetireActive(r, e);
        }
        join(w.x[0]);
        e = following;
    }
    join(INT32_MAX);
    r.activeSorted = true;
    // Where many edges move, the next walk places them without branches;
    // where few do, the branch that skips the move is nearly always right
    // and cheaper. (Either way the list ends the same.)
    r.placeByPick = moved * kPickMovedShare > r.activeCount;
}

template <bool kCross>
void StepAndSort(RasterizerState& r, int32_t next, int32_t first, bool fromIx) {
    // The usual crossing walk: no failed trial stepped the edges, and the
    // x of quarter row `first` is still ix. (For the walk after the
    // crossings the form of its own measured slower on small scenes.)
    const bool usual = kCross && fromIx && !r.preStepped;
    if (r.placeByPick) {
        if (usual) {
            StepAndSortWalk<kCross, true, true>(r, next, first, fromIx);
        } else {
            StepAndSortWalk<kCross, true, false>(r, next, first, fromIx);
        }
    } else if (usual) {
        StepAndSortWalk<kCross, false, true>(r, next, first, fromIx);
    } else {
        StepAndSortWalk<kCross, false, false>(r, next, first, fromIx);
    }
}

// One device row as the plain scan walks it.
void ScanOneRow(RasterizerState& r, int32_t row) {
    StartRow(r, row);
    ActiveEdge* e = r.activeEdges;
    while (e) {
        ActiveEdge* next = e->next;
        Cross(r, *e);
        if (row + 1 < e->lastRow) {
            e->step(*e, row + 1);
        } else {
            RetireActive(r, e);
        }
        e = next;
    }
    EndRow(r);
}

// Quarter rows first..end-1 of the pixel row at `row` in one walk: the
// crossings are resolved once, and each emit keeps its stack and the spans
// it closes in each quarter row (BuildRuns makes the runs of them).
// `fromIx`: the edges' x of quarter row `first` is still their ix (no trial
// filled quarterX). Leaves the edges stepped to the next walk's row, sorted,
// with that row's new edges joined (StepAndSort).
void ScanSharedRows(RasterizerState& r, int32_t row, int32_t first, int32_t end, bool fromIx) {
    static_assert(kSubSamples == 4, "four x per crossing");
    const int32_t left[kSubSamples] = {r.clipLeft, r.clipLeft, r.clipLeft, r.clipLeft};
    const int32_t right[kSubSamples] = {r.clipRight, r.clipRight, r.clipRight, r.clipRight};
    r.sharing = true;
    r.shareFirst = first;
    r.shareEnd = end;
    for (int32_t q = first; q < end; q++)
        r.sharedEmitted[q] = r.clipLeft;
    r.shareX = left;
    ClearActivePaints(r);
    if (Paint* base = r.baseFill) {
        EnterPaint(r, *base, r.clipLeft);
        base->inside = 1;
    }
    const bool fused = r.activeCount >= kFusedWalkEdges;
    if (fused) {
        StepAndSort<true>(r, row + end, first, fromIx);
    } else {
        // Long lists: the paint two edges on, whose inside its crossing
        // will read, is fetched ahead; among thousands of paints it is
        // seldom in cache.
        const bool fetchAhead = r.activeCount >= kCompactEdges;
        for (ActiveEdge* e = r.activeEdges; e; e = e->next) {
            if (const ActiveEdge* ahead = fetchAhead ? e->next : nullptr) {
                if ((ahead = ahead->next) && ahead->paint0)
                    __builtin_prefetch(&ahead->paint0->inside, 1);
            }
            CrossShared(r, *e, first, fromIx);
        }
    }
    r.shareGhost = 0;
    r.shareX = right;
    EndRow(r);
    r.sharing = false;
    r.shareX = nullptr;
    if (!fused) StepAndSort<false>(r, row + end, first, fromIx);
}

// The spans for the runs, as a walk of fewer quarter rows records them,
// from the entries of a walk over all four (EmitQuad): each entry that is
// not a gap, in each quarter row where it does not end where the one
// before it ends. (Entries joined for showing one paint make one span in place of
// several; those would be joined again as runs, so no pixel changes.)
void QuadToSpans(RasterizerState& r) {
    int32_t from[kSubSamples] = {r.clipLeft, r.clipLeft, r.clipLeft, r.clipLeft};
    for (uint32_t i = 0; i < r.stackCount; i++) {
        const StackInfo& info = r.stackInfo[i];
        const uint64_t key = info.count == 0   ? 0
                             : info.layered    ? uint64_t{i} * 2 + kSpanKeyDeep
                                               : SingleSpanKey(*info.top);
        for (int32_t q = 0; q < kSubSamples; q++) {
            const int32_t x1 = info.ends[q];
            if (x1 <= from[q]) continue;
            if (key) {
                uint32_t& count = r.spanCount[q];
                if (count >= r.spanStride) {
                    r.outOfMemory = true;
                } else {
                    r.spans[static_cast<size_t>(q) * r.spanStride + count++] = {from[q], x1, i, key};
                }
            }
            from[q] = x1;
        }
    }
}

// Ends the entries of a walk over all four quarter rows with a gap that
// reaches clipRight in every quarter row (what no entry covers is a gap),
// so that ResolveQuadRow finds a next entry after each one. False: no room.
bool CloseQuadRow(RasterizerState& r) {
    const uint32_t n = r.stackCount;
    StackInfo* last = &r.stackInfo[n - 1];
    if (last->count != 0) {
        if (n >= r.stackInfoCapacity) return false;
        last = &r.stackInfo[n];
        SetGap(*last);
        r.stackCount = n + 1;
    }
    for (int32_t& end : last->ends)
        end = r.clipRight;
    return true;
}

// Readies the quarter rows' spans for ResolveCompactRuns, which merges
// them into the pixel row's runs as it resolves them: each quarter row's
// list ends in a span at INT32_MAX that nothing reaches.
bool BuildCompactRuns(RasterizerState& r) {
    r.compactQuad = false;
    if (r.quadRow) {
        r.quadRow = false;
        const bool mixed = r.quadMixed;
        r.quadMixed = false;
        if (!mixed && CloseQuadRow(r)) {
            r.compactCount = 0;
            r.compactBuilt = true;
            r.compactQuad = true;
            r.runs = nullptr;
            return true;
        }
        QuadToSpans(r);
    }
    for (int32_t q = 0; q < kSubSamples; q++) {
        // A quarter row records at most one span per edge and one at the
        // row's end, and PreparePixelRow gave it two per edge and two more,
        // so this only guards.
        if (r.spanCount[q] >= r.spanStride) {
            r.outOfMemory = true;
            return false;
        }
        r.spans[static_cast<size_t>(q) * r.spanStride + r.spanCount[q]] = {INT32_MAX, INT32_MAX, 0,
                                                                            0};
    }
    r.compactCount = 0;
    r.compactBuilt = true;
    r.runs = nullptr;
    return true;
}

void BuildRuns(RasterizerState& r) {
    BuildCompactRuns(r);
}

void SoundHookRows(RasterizerState& r, int32_t from, int32_t to) {
    if (!r.soundHook) return;
    // Each row of a multiple of 32 (from..to-1).
    for (int32_t row = (from + 31) & ~31; row < to; row += 32)
        r.soundHook(r.soundContext);
}

// The plain scan: every device row on its own.
void ScanRows(RasterizerState& r) {
    RenderTarget& t = r.target;
    for (int32_t row = r.clipTop; row < r.clipBottom; row++) {
        if (t.antiAlias && BaseOnlyPixelRow(r, row)) {
            t.deviceRow = row + kSubMask;
            DrawBaseOnlyPixelRow(r, DeviceToPixel(row));
            SoundHookRows(r, row, row + kSubSamples);
            row += kSubMask;
            continue;
        }
        t.deviceRow = row;
        ActivateBucket(r, row);
        if (t.fastPaths) {
            SortActiveFast(r);
        } else {
            SortActive(r);
        }
        ScanOneRow(r, row);
        if (t.antiAlias && IsLastSubRow(row)) ResolveRow(r, DeviceToPixel(row));
        if ((row & 31) == 0 && r.soundHook) r.soundHook(r.soundContext);
    }
}

// The fast anti-aliased scan: pixel row by pixel row, runs of quarter rows
// that keep the same edges in the same order walked once.
void ScanSharedQuarters(RasterizerState& r) {
    RenderTarget& t = r.target;
    int32_t skip = 0;
    int32_t backoff = kShareSkipPixelRows;
    int32_t failed = 0;
    // The clip is whole pixels, so pixel rows start at multiples of 4.
    for (int32_t row = r.clipTop; row < r.clipBottom; row += kSubSamples) {
        t.deviceRow = row + kSubMask;
        if (BaseOnlyPixelRow(r, row)) {
            DrawBaseOnlyPixelRow(r, DeviceToPixel(row));
            SoundHookRows(r, row, row + kSubSamples);
            continue;
        }
        CompactActive(r);
        const bool prepared = PreparePixelRow(r, row);
        const bool share = prepared && skip == 0;
        if (skip > 0) skip--;
        int32_t walks = 0;
        for (int32_t q = 0; q < kSubSamples; walks++) {
            ActivateBucketMerged(r, row + q);
            SortActiveFast(r);
            if (!prepared) {
                // No scratch for the spans: today's walk, recording runs.
                ScanOneRow(r, row + q);
                q++;
                continue;
            }
            // A trial records the first quarter row's x itself; the last
            // quarter row has nothing to share with.
            const bool trial = share && q + 1 < kSubSamples;
            const int32_t end = trial ? SharedQuarterEnd(r, row, q) : q + 1;
            ScanSharedRows(r, row, q, end, !trial);
            q = end;
        }
        if (prepared) BuildRuns(r);
        // Where edges cross inside most pixel rows the trials cost more than
        // they save: kShareFailRows pixel rows in a row where no walk could
        // be shared stop them for a few pixel rows; after that one more
        // such row stops them again, for twice as many each time, until a
        // trial shares again. (A single failing row among sharing ones is
        // common where a few edges swap: it stops nothing.) Which rows
        // share changes no pixel.
        if (share && walks >= kShareFailWalks) {
            if (++failed >= kShareFailRows) {
                skip = backoff;
                backoff = Min(backoff * 2, kShareMaxSkip);
                failed = kShareFailRows - 1;
            }
        } else if (share) {
            failed = 0;
            if (walks <= kShareGoodWalks) backoff = kShareSkipPixelRows;
        }
        ResolveRow(r, DeviceToPixel(row));
        r.scratchRuns = false;
        SoundHookRows(r, row, row + kSubSamples);
    }
}

// ---- Hit test ---------------------------------------------------------------

struct HitPoint {
    int32_t x;
    int32_t y;
};

// Crossings of the ray from (px, py) toward +x with the quadratic p[0..2]
// (scaled coordinates).
int32_t CountCrossings(int32_t px, int32_t py, const HitPoint* p, int32_t depth) {
    const int32_t xmin = Min(p[0].x, Min(p[1].x, p[2].x));
    const int32_t xmax = Max(p[0].x, Max(p[1].x, p[2].x));
    const int32_t ymin = Min(p[0].y, Min(p[1].y, p[2].y));
    const int32_t ymax = Max(p[0].y, Max(p[1].y, p[2].y));
    if (xmax < px || py < ymin || py > ymax) return 0;
    const int64_t w = int64_t{xmax} - xmin;
    const int64_t h = int64_t{ymax} - ymin;
    constexpr int64_t kSplitDiagonal = int64_t{4} << kHitShift;
    if (xmin <= px && depth < kHitDepth && w * w + h * h > kSplitDiagonal * kSplitDiagonal) {
        const HitPoint a = {(p[0].x + p[1].x) >> 1, (p[0].y + p[1].y) >> 1};
        const HitPoint b = {(p[1].x + p[2].x) >> 1, (p[1].y + p[2].y) >> 1};
        const HitPoint m = {(a.x + b.x) >> 1, (a.y + b.y) >> 1};
        const HitPoint left[3] = {p[0], a, m};
        const HitPoint right[3] = {m, b, p[2]};
        return CountCrossings(px, py, left, depth + 1) + CountCrossings(px, py, right, depth + 1);
    }
    const int32_t lo = Min(p[0].y, p[2].y);
    const int32_t hi = Max(p[0].y, p[2].y);
    return lo <= py && py < hi ? 1 : 0;
}

void ToggleInside(Paint* p, int32_t times) {
    if (p && (times & 1)) p->inside = p->inside ? 0 : 1;
}

}  // namespace

// ---- Interface --------------------------------------------------------------

namespace {

RasterizerState& State(Rasterizer& rasterizer) {
    return static_cast<RasterizerState&>(rasterizer);
}

}  // namespace

Rasterizer* RasterizerNew() {
    RasterizerState* r = MemNew<RasterizerState>();
    if (!r) return nullptr;
    BlockPoolInit(r->target.rampPool, kRampBytes, kRampsPerChunk);
    BlockPoolInit(r->target.tablePool, kColorTablesBytes, kColorTablesPerChunk);
    BlockPoolInit(r->activeEdgePool, sizeof(ActiveEdge), kActiveEdgesPerChunk);
    BlockPoolInit(r->runPool, sizeof(SpanRun), kSpanRunsPerChunk);
    return r;
}
void RasterizerDelete(Rasterizer* rasterizer) {
    if (!rasterizer) return;
    RasterizerState& r = State(*rasterizer);
    MemFree(r.buckets);
    MemFree(r.edgeScratch);
    MemFree(r.edgeSpare);
    MemFree(r.newEdges);
    MemFree(r.runScratch);
    MemFree(r.stacks);
    MemFree(r.spans);
    MemFree(r.stackInfo);
    ReleaseActivePaints(r);
    BlockPoolDestroy(r.activeEdgePool);
    BlockPoolDestroy(r.runPool);
    BlockPoolDestroy(r.target.rampPool);
    BlockPoolDestroy(r.target.tablePool);
    MemDelete(&r);
}

void BeginRender(Rasterizer& rasterizer, FrameBuffer* frameBuffer, const Rect& update,
                 bool antiAlias) {
    RasterizerState& r = State(rasterizer);
    RenderTarget& t = r.target;
    t.renderSerial++;
    r.update = update;
    // compositeOverFrameBuffer is the caller's: set before or after this.
    t.antiAlias = antiAlias;
    t.fastPaths = CurrentRenderPaths() == RenderPaths::Fast;
    r.layer = 0;
    r.keysMayRepeat = false;
    r.edgesPending = false;
    r.baseFill = nullptr;
    r.bucketCount = 0;
    r.bucketedEdges = 0;
    r.activatedEdges = 0;
    r.activePaints = nullptr;
    r.clipLeft = r.clipTop = r.clipRight = r.clipBottom = 0;
    r.pixelLeft = r.pixelTop = r.pixelRight = r.pixelBottom = 0;
    if (!frameBuffer || !frameBuffer->bits || frameBuffer->width <= 0 || frameBuffer->height <= 0) {
        t.frameBuffer = nullptr;
        return;
    }
    AttachTarget(t, frameBuffer);
    t.frameBuffer = frameBuffer;
    if (!RectIsEmpty(update)) {
        r.pixelLeft = Max(update.xmin, 0);
        r.pixelRight = Min(update.xmax, frameBuffer->width);
        r.pixelTop = Max(update.ymin, 0);
        r.pixelBottom = Min(update.ymax, frameBuffer->height);
    }
    if (r.pixelRight <= r.pixelLeft || r.pixelBottom <= r.pixelTop) {
        r.pixelLeft = r.pixelTop = r.pixelRight = r.pixelBottom = 0;
    }
    const int32_t scale = DeviceScale(antiAlias);
    const int64_t deviceHeight = (int64_t{r.pixelBottom} - r.pixelTop) * scale;
    const int64_t deviceRight = int64_t{r.pixelRight} * scale;
    const int64_t needed = deviceHeight + 1;
    if (needed > kMaxBuckets || deviceRight > INT32_MAX ||
        int64_t{r.pixelBottom} * scale > INT32_MAX) {
        return;
    }
    r.clipLeft = r.pixelLeft * scale;
    r.clipRight = r.pixelRight * scale;
    r.clipTop = r.pixelTop * scale;
    r.clipBottom = r.pixelBottom * scale;
    if (static_cast<uint32_t>(needed) > r.bucketCapacity) {
        MemFree(r.buckets);
        r.buckets = static_cast<Edge**>(MemAlloc(static_cast<size_t>(needed) * sizeof(Edge*)));
        r.bucketCapacity = r.buckets ? static_cast<uint32_t>(needed) : 0;
        if (!r.buckets) {
            r.outOfMemory = true;  // this render draws nothing
            return;
        }
    }
    r.bucketCount = static_cast<uint32_t>(needed);
    for (uint32_t i = 0; i < r.bucketCount; i++)
        r.buckets[i] = nullptr;
}

void AddObjectEdges(Rasterizer& rasterizer, Edge* edges, Paint* paints, Paint* clipChain) {
    RasterizerState& r = State(rasterizer);
    uint32_t count = 0;
    for (Paint* p = paints; p; p = p->next) {
        if (++count > 0x10000) r.keysMayRepeat = true;
        p->orderKey = r.layer | (p->orderKey & 0xFFFF);
        p->clipChain = clipChain;
        p->inside = 0;
        p->activeNext = nullptr;
        if (p->kind == PaintBitmap) TouchBitmapPaint(r.target, *p);
    }
    r.layer += 0x10000;
    if (r.layer == 0) r.keysMayRepeat = true;
    r.edgesPending = true;
    if (!r.bucketCount) return;
    for (Edge* e = edges; e; e = e->next) {
        // Horizontal (or inverted) pieces never change coverage.
        if (e->y1 <= e->y0) continue;
        if (e->y0 > r.clipBottom || e->y1 <= r.clipTop) continue;
        Edge*& head = r.buckets[Max(0, e->y0 - r.clipTop)];
        e->bucketNext = head;
        head = e;
        r.bucketedEdges++;
    }
}

void AddBaseFill(Rasterizer& rasterizer, Paint* paint) {
    RasterizerState& r = State(rasterizer);
    if (!paint) return;
    paint->orderKey = r.layer | (paint->orderKey & 0xFFFF);
    paint->clipChain = nullptr;
    paint->inside = 0;
    paint->activeNext = nullptr;
    if (paint->kind == PaintBitmap) TouchBitmapPaint(r.target, *paint);
    r.layer += 0x10000;
    if (r.layer == 0) r.keysMayRepeat = true;
    r.edgesPending = true;
    r.baseFill = paint;
}

void Rasterize(Rasterizer& rasterizer) {
    RasterizerState& r = State(rasterizer);
    RenderTarget& t = r.target;
    r.edgesPending = false;
    if (t.frameBuffer && r.bucketCount) {
        // compositeOverFrameBuffer may have changed since the target was
        // attached.
        t.backgroundReader = BackgroundReaderFor(t);
        PrepareScratch(r);
        if (t.antiAlias && t.fastPaths) {
            ScanSharedQuarters(r);
        } else {
            ScanRows(r);
        }
    }
    FreeActiveEdges(r);
    ClearActivePaints(r);
    r.baseFill = nullptr;
    FreeRuns(r);
    r.scratchEdges = false;
    r.scratchRuns = false;
    EndTargetRender(t);
    // The buckets' edges belong to their objects, which may change before
    // the next render.
    r.bucketCount = 0;
}

void FlushPending(Rasterizer& rasterizer) {
    RasterizerState& r = State(rasterizer);
    if (!r.edgesPending) return;
    FrameBuffer* frameBuffer = r.target.frameBuffer;
    const Rect update = r.update;
    const bool antiAlias = r.target.antiAlias;
    Rasterize(r);
    BeginRender(r, frameBuffer, update, antiAlias);
    r.target.compositeOverFrameBuffer = true;
}

bool PointInObject(Rasterizer& /*rasterizer*/, PlacedObject& object, const Matrix& deviceMatrix,
                   Point point) {
    if (RectIsEmpty(object.bounds) || !RectContains(object.bounds, point)) return false;
    if (!object.edges && !object.paints && object.character) {
        // Built for the test only: paints stay unfinished (drawing builds the
        // cache again with the accumulated colour transform).
        if (object.character->kind == KindShape)
            BuildObjectEdges(object, deviceMatrix, object.colorTransform, object.bounds, nullptr);
        else if (object.character->kind == KindMorphShape)
            BuildMorphEdges(object, deviceMatrix, object.colorTransform, object.bounds, nullptr);
    }
    // Edges are 16-bit, so a point further out crosses them as this one does.
    const int32_t px = Max(-(1 << 20), Min(point.x, 1 << 20)) * (1 << kHitShift);
    const int32_t py = point.y * (1 << kHitShift);
    for (Edge* e = object.edges; e; e = e->next) {
        if (!(e->y0 <= point.y && point.y < e->y1)) continue;
        const HitPoint piece[3] = {{e->x0 * (1 << kHitShift), e->y0 * (1 << kHitShift)},
                                   {e->cx * (1 << kHitShift), e->cy * (1 << kHitShift)},
                                   {e->x1 * (1 << kHitShift), e->y1 * (1 << kHitShift)}};
        const int32_t crossings = CountCrossings(px, py, piece, 0);
        if (crossings == 0) continue;
        if (e->rule == NonZero) {
            if (e->paint0) e->paint0->inside += crossings * (e->direction < 0 ? -1 : 1);
        } else {
            ToggleInside(e->paint0, crossings);
            if (e->rule == TwoSided) ToggleInside(e->paint1, crossings);
        }
    }
    bool inside = false;
    for (Paint* p = object.paints; p; p = p->next) {
        if (p->inside) inside = true;
        p->inside = 0;
    }
    // Edges may name paints outside the list; leave none of them set.
    for (Edge* e = object.edges; e; e = e->next) {
        if (e->paint0) e->paint0->inside = 0;
        if (e->paint1) e->paint1->inside = 0;
    }
    return inside;
}

}  // namespace vorla
