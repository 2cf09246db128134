// The paints inside at the current point of a row: which of them show, and
// keeping them in drawing order as crossings add and remove them.

#include "render/rasterizer_internal.h"

namespace vorla {

namespace {

// Clip chains are as deep as clip layers nest; a longer walk can only be a
// stale chain, which is taken as clipped.
constexpr int32_t kMaxClipHops = 256;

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

void EnterPaint(RasterizerState& r, Paint& p, int32_t x) {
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

void ClearActivePaints(RasterizerState& r) {
    while (Paint* p = r.activePaints) {
        r.activePaints = p->activeNext;
        p->activeNext = nullptr;
        p->inside = 0;
    }
}

}  // namespace vorla
