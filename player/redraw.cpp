// Rendering the dirty areas of the stage: each area is filled with the
// background colour, the display tree is drawn over it, and the focus
// rectangle goes on top.
#include <cstring>

#include "player/redraw.h"

#include "core/display.h"
#include "core/display_list.h"
#include "player/draw.h"
#include "player/edit_fields.h"
#include "player/player.h"
#include "render/device_units.h"
#include "render/edge.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/shape.h"
#include "sound/mixer.h"

namespace vorla {

namespace {

// Called by the rasterizer every 32 rows: a render runs under the mixer
// lock, so without this a long one would keep the service thread from
// refilling the ring until the device ran dry.
void RefillSound(void* context) {
    const Player& player = *static_cast<const Player*>(context);
    if (player.mixer) RefillMixer(*player.mixer);
}

// A device rectangle in window pixels: quarter pixels divide by kSubSamples,
// truncating towards zero.
Rect ToPixels(const Rect& r, bool deviceScale) {
    if (!deviceScale || RectIsEmpty(r)) return r;
    return Rect{r.xmin / kSubSamples, r.xmax / kSubSamples, r.ymin / kSubSamples,
                r.ymax / kSubSamples};
}

// Window pixels back in device units.
Rect ToDevice(const Rect& r, bool deviceScale) {
    if (!deviceScale || RectIsEmpty(r)) return r;
    return Rect{PixelToDevice(r.xmin), PixelToDevice(r.xmax), PixelToDevice(r.ymin),
                PixelToDevice(r.ymax)};
}

// An opaque solid paint for the background and the focus bars, made for
// one render and released after it.
Paint* MakeSolidPaint(Display& display, RenderTarget& target, RGBA color) {
    Paint* p = static_cast<Paint*>(PoolAlloc(display.render->paintPool));
    if (!p) return nullptr;
    std::memset(static_cast<void*>(p), 0, sizeof(Paint));
    p->kind = PaintSolid;
    p->color = ChannelColor{static_cast<uint16_t>((color >> 16) & 0xFF),
                            static_cast<uint16_t>((color >> 8) & 0xFF),
                            static_cast<uint16_t>(color & 0xFF), 255};
    FinishPaint(target, *p, kIdentityMatrix);
    return p;
}

struct Extras {
    Edge* edges = nullptr;
    Paint* paints = nullptr;
};

// False when the paint or its edges could not be made.
bool AddSolidRect(Display& display, Rasterizer& r, Extras& extras, const Rect& rect, RGBA color) {
    Paint* p = MakeSolidPaint(display, r.target, color);
    if (!p) return false;
    Edge* edges = nullptr;
    AddRectangle(display, rect, kIdentityMatrix, p, edges, nullptr);
    AddObjectEdges(r, edges, p, nullptr);
    // Keep them to release after the render.
    p->next = extras.paints;
    extras.paints = p;
    // A rectangle with area has a left and a right side: fewer edges means
    // the edge pool ran dry.
    const bool complete = (edges && edges->next) || RectIsEmpty(rect) || rect.ymin >= rect.ymax;
    while (edges) {
        Edge* e = edges;
        edges = e->next;
        e->next = extras.edges;
        extras.edges = e;
    }
    return complete;
}

// The background as the rasterizer's base fill: no edges, the same pixels as
// AddSolidRect over the whole update rectangle.
bool AddBaseColor(Display& display, Rasterizer& r, Extras& extras, RGBA color) {
    Paint* p = MakeSolidPaint(display, r.target, color);
    if (!p) return false;
    AddBaseFill(r, p);
    p->next = extras.paints;
    extras.paints = p;
    return true;
}

void ReleaseExtras(Display& display, Rasterizer& r, Extras& extras) {
    while (Edge* e = extras.edges) {
        extras.edges = e->next;
        PoolFree(display.render->edgePool, e);
    }
    while (Paint* p = extras.paints) {
        extras.paints = p->next;
        ReleasePaint(&r.target, *p);
        PoolFree(display.render->paintPool, p);
    }
}

// A yellow frame inside `focus`, as four bars of `width` device units.
bool AddFocusFrame(Display& display, Rasterizer& r, Extras& extras, const Rect& f, int32_t width) {
    const RGBA yellow = 0xFF00FFFF;
    bool complete =
        AddSolidRect(display, r, extras, Rect{f.xmin, f.xmin + width, f.ymin, f.ymax}, yellow);
    complete &=
        AddSolidRect(display, r, extras, Rect{f.xmax - width, f.xmax, f.ymin, f.ymax}, yellow);
    complete &=
        AddSolidRect(display, r, extras, Rect{f.xmin, f.xmax, f.ymin, f.ymin + width}, yellow);
    complete &=
        AddSolidRect(display, r, extras, Rect{f.xmin, f.xmax, f.ymax - width, f.ymax}, yellow);
    return complete;
}

}  // namespace

void RedrawDirty(Player& player) {
    Display& display = player.displayState;
    PrepareDirtyRects(display);
    FrameBuffer* frameBuffer = player.renderState.frameBuffer;
    if (display.dirtyCount == 0 || !frameBuffer) {
        ClearDirtyRects(display);
        return;
    }
    Rasterizer* r = EnsureRasterizer(display);
    if (!r) return;  // out of memory: it all stays dirty for the next update
    r->soundHook = RefillSound;
    r->soundContext = &player;
    r->target.smoothing = display.smoothing;
    r->target.mappingMethod = display.mappingMethod;
    // Areas whose render ran out of memory are drawn again next time.
    Rect failed[kMaxDirtyRects];
    uint32_t failedCount = 0;
    bool caretDrawn = false;
    Point caretTop = {0, 0};
    int32_t caretHeight = 0;
    for (uint32_t i = 0; i < display.dirtyCount; i++) {
        const Rect pixels = ToPixels(display.dirtyRects[i], display.deviceScale);
        display.paintedArea = RectUnion(display.paintedArea, pixels);
        // The render covers whole pixels: the background and the objects
        // drawn must cover the same ones, or a pixel cut by the rectangle's
        // edge keeps a blend of stale and new content.
        const Rect area = ToDevice(pixels, display.deviceScale);
        r->outOfMemory = false;
        // Without a background colour the frame buffer's own pixels show
        // through.
        r->target.compositeOverFrameBuffer = display.backgroundColor == 0;
        BeginRender(*r, frameBuffer, pixels, display.deviceScale);
        Extras extras;
        bool complete = true;
        if (display.backgroundColor != 0) {
            const RGBA color = display.backgroundColor | 0xFF000000u;
            // The plain procedures keep the rectangle of edges: they define
            // the pixels the base fill must match.
            complete = r->target.fastPaths ? AddBaseColor(display, *r, extras, color)
                                           : AddSolidRect(display, *r, extras, area, color);
        }
        DrawPass pass{*r, area};
        if (display.deviceText) {
            pass.frameBuffer = frameBuffer;
            pass.clipPixels = pixels;
        }
        pass.deviceScale = display.deviceScale;
        pass.antiAlias = player.highQuality;
        pass.focusedField = player.focusedField;
        pass.caretPhase = player.caretPhase;
        DrawObject(pass, display.root, display.viewMatrix, display.viewColorTransform, nullptr);
        if (pass.caretDrawn) {
            caretDrawn = true;
            caretTop = pass.caretTop;
            caretHeight = pass.caretHeight;
        }
        if (display.showFocusRect && !RectIsEmpty(display.focusRect))
            complete &=
                AddFocusFrame(display, *r, extras, display.focusRect, display.deviceScale ? 12 : 3);
        Rasterize(*r);
        ReleaseExtras(display, *r, extras);
        if (r->outOfMemory || !complete) failed[failedCount++] = display.dirtyRects[i];
    }
    ClearDirtyRects(display);
    // The split rectangles do not overlap, so they go back as they are.
    for (uint32_t i = 0; i < failedCount; i++) {
        display.dirtyRects[i] = failed[i];
        display.dirtyArea[i] = RectArea(failed[i]);
        display.dirtyUnion = RectUnion(display.dirtyUnion, failed[i]);
    }
    display.dirtyCount = failedCount;
    ReportCaret(player, caretDrawn, caretTop, caretHeight);
}

void UpdateScreen(Player& player) {
    Display& display = player.displayState;
    if (display.needsBoundsPass) RefreshBounds(display);
    RedrawDirty(player);
}

}  // namespace vorla
