// The stage view: how movie twips reach the window, and which parts of the
// window must be repainted.
//
// View. The shown area (the zoom rectangle, or level 0's frame) is scaled
// into the client area, uniformly to fit in mode 0 or one twip per twentieth
// of a pixel in mode 3, and centred. In high quality device units are
// quarter pixels, so every device coordinate and the view scale carry a
// factor 4. Whenever the view, the device scale or smoothing change, the
// whole screen is repainted and every object's bounds are recomputed.
//
// Dirty rectangles. Each change adds a device rectangle grown by two pixels
// (anti-aliasing reaches that far outside the geometry) and clipped to the
// screen. The list holds at most four entries; after each addition the pair
// whose bounding box wastes least is united, but only if that saves area,
// unless the list is full, when the cheapest pair is united anyway. Before a
// redraw the list is merged while merging saves area, and then every pair
// that still overlaps is split into two rectangles that only touch, so that
// no pixel is rasterized twice. Merging and splitting only ever keep or
// grow the covered area: a dirty pixel is never dropped.
//
// Areas fit in 32 bits because every entry lies inside the screen, whose
// sides are held to kMaxDeviceExtent device units.
#include <cstdint>

#include "core/arith.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/model_procs.h"
#include "core/stage.h"

namespace vorla {
namespace {

// 46340^2 < 2^31: any rectangle inside the screen has an area RectArea can
// hold. That is 11585 pixels in high quality, beyond any real window.
constexpr int64_t kMaxDeviceExtent = 46340;
// The frame buffer's size while it has no pixels.
constexpr int32_t kDefaultScreenPixels = 2000;
// Anti-aliasing spills this many pixels beyond an object's geometry.
constexpr int32_t kDirtyMarginPixels = 2;
// One twip per twentieth of a pixel: 1/20 and 4/20 in 16.16.
constexpr Fixed kActualSizeScale = 3276;
constexpr Fixed kActualSizeDeviceScale = 13107;
// Neither side of the client or the shown area is taken as smaller than this,
// so that the scale stays finite for an empty window or frame.
constexpr int32_t kMinViewExtent = 16;
// Splits can uncover new overlaps; past this many the remaining overlapping
// pairs are united instead, which always ends.
constexpr int32_t kMaxSplits = 32;

int32_t DeviceUnit(bool deviceScale) {
    return deviceScale ? 4 : 1;
}

// A client side in pixels as device units, within the trackable screen size.
int32_t DeviceExtent(int32_t pixels, bool deviceScale) {
    const int64_t v = int64_t{pixels < 0 ? 0 : pixels} * DeviceUnit(deviceScale);
    return static_cast<int32_t>(Clamp<int64_t>(v, 0, kMaxDeviceExtent));
}

// Width or height of a rectangle, without wrapping; an inverted one has none.
int64_t Extent(int32_t lo, int32_t hi) {
    return hi > lo ? int64_t{hi} - lo : 0;
}

int64_t Area(const Rect& r) {
    return Extent(r.xmin, r.xmax) * Extent(r.ymin, r.ymax);
}

bool SameMatrix(const Matrix& a, const Matrix& b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// The frame buffer is made at the client's size (EnsureFrameBuffer), so the
// client's size stands for it, also while the view for a new size is set
// before the buffer is made again; a window that has not reported a size
// stands for a buffer with no pixels.
Rect ScreenBoundsFor(const Display& display, bool deviceScale) {
    int32_t w = display.clientWidth;
    int32_t h = display.clientHeight;
    if (w <= 0 || h <= 0) {
        w = kDefaultScreenPixels;
        h = kDefaultScreenPixels;
    }
    return {0, DeviceExtent(w, deviceScale), 0, DeviceExtent(h, deviceScale)};
}

void RemoveEntry(Display& display, uint32_t j) {
    for (uint32_t k = j + 1; k < display.dirtyCount; ++k) {
        display.dirtyRects[k - 1] = display.dirtyRects[k];
        display.dirtyArea[k - 1] = display.dirtyArea[k];
    }
    --display.dirtyCount;
}

void SetEntry(Display& display, uint32_t i, const Rect& r) {
    display.dirtyRects[i] = r;
    display.dirtyArea[i] = RectArea(r);
}

// Unites the pair whose bounding box wastes least. Unforced, only a pair
// whose bounding box is smaller than the two areas together qualifies. The
// first pair in (i, j) order wins ties. True when a pair was united.
bool MergeStep(Display& display, bool force) {
    bool found = false;
    int64_t best = 0;
    uint32_t bestI = 0;
    uint32_t bestJ = 0;
    for (uint32_t i = 0; i < display.dirtyCount; ++i) {
        for (uint32_t j = i + 1; j < display.dirtyCount; ++j) {
            const Rect u = RectUnion(display.dirtyRects[i], display.dirtyRects[j]);
            const int64_t waste =
                int64_t{RectArea(u)} - display.dirtyArea[i] - display.dirtyArea[j];
            if (found ? waste < best : (force || waste < 0)) {
                found = true;
                best = waste;
                bestI = i;
                bestJ = j;
            }
        }
    }
    if (!found) return false;
    SetEntry(display, bestI, RectUnion(display.dirtyRects[bestI], display.dirtyRects[bestJ]));
    RemoveEntry(display, bestJ);
    return true;
}

// Area the bounding box of a and b covers beyond a and b themselves.
int64_t UnionWaste(const Rect& a, const Rect& b) {
    return Area(RectUnion(a, b)) - Area(a) - Area(b);
}

// Replaces a strictly overlapping pair by two rectangles that only touch and
// cover at least the same pixels: the strip of the higher rectangle above
// the other, the band where both are present across both x ranges, and the
// strip of the lower-reaching rectangle below the other; the band joins
// whichever strip it wastes less with.
void SplitPair(const Rect& a, const Rect& b, Rect& first, Rect& second) {
    const Rect& higher = a.ymin <= b.ymin ? a : b;
    const Rect& lower = a.ymax >= b.ymax ? a : b;
    const int32_t bandTop = a.ymin > b.ymin ? a.ymin : b.ymin;
    const int32_t bandBottom = a.ymax < b.ymax ? a.ymax : b.ymax;
    const Rect top = {higher.xmin, higher.xmax, higher.ymin, bandTop};
    const Rect middle = {a.xmin < b.xmin ? a.xmin : b.xmin, a.xmax > b.xmax ? a.xmax : b.xmax,
                         bandTop, bandBottom};
    const Rect bottom = {lower.xmin, lower.xmax, bandBottom, lower.ymax};
    if (UnionWaste(middle, bottom) > UnionWaste(top, middle)) {
        first = RectUnion(top, middle);
        second = bottom;
    } else {
        first = top;
        second = RectUnion(middle, bottom);
    }
}

// The first pair (i < j) whose interiors overlap.
bool FindOverlap(const Display& display, uint32_t& i, uint32_t& j) {
    for (i = 0; i < display.dirtyCount; ++i) {
        for (j = i + 1; j < display.dirtyCount; ++j) {
            if (RectOverlapsStrict(display.dirtyRects[i], display.dirtyRects[j])) return true;
        }
    }
    return false;
}

void SplitOverlaps(Display& display) {
    uint32_t i = 0;
    uint32_t j = 0;
    for (int32_t splits = 0; splits < kMaxSplits && FindOverlap(display, i, j); ++splits) {
        Rect first;
        Rect second;
        SplitPair(display.dirtyRects[i], display.dirtyRects[j], first, second);
        SetEntry(display, i, first);
        SetEntry(display, j, second);
        // A strip of no height (both began or ended on the same row) covers
        // no pixel.
        if (Area(second) == 0) RemoveEntry(display, j);
        if (Area(first) == 0) RemoveEntry(display, i);
    }
    // Each union removes an entry, so this ends after at most three.
    while (FindOverlap(display, i, j)) {
        SetEntry(display, i, RectUnion(display.dirtyRects[i], display.dirtyRects[j]));
        RemoveEntry(display, j);
    }
}

// Grows by n on every side, holding the sides inside the 32-bit range
// instead of wrapping (a huge rectangle must not turn into an empty one).
Rect Grow(const Rect& r, int32_t n) {
    // xmin stops one above the empty marker.
    return {static_cast<int32_t>(Clamp<int64_t>(int64_t{r.xmin} - n, INT32_MIN + 1, INT32_MAX)),
            Saturate32(int64_t{r.xmax} + n), Saturate32(int64_t{r.ymin} - n),
            Saturate32(int64_t{r.ymax} + n)};
}

// x * factor in 16.16 with FixedMul's rounding, held to 0..INT32_MAX where
// FixedMul would wrap.
int32_t ScaleExtent(int64_t x, Fixed factor) {
    return static_cast<int32_t>(Clamp<int64_t>(MultiplyShift(x * factor, 16), 0, INT32_MAX));
}

// Moves [lo, hi] inside [fmin, fmax] keeping its size where it fits.
void ShiftInside(int64_t& lo, int64_t& hi, int32_t fmin, int32_t fmax) {
    if (lo < fmin) {
        hi += fmin - lo;
        lo = fmin;
    }
    if (hi > fmax) {
        lo -= hi - fmax;
        hi = fmax;
    }
}

}  // namespace

void RequestRefresh(Display& display, Refresh refresh) {
    if (refresh == Refresh::kDrawNow) {
        display.refreshRequest = Refresh::kDrawNow;
    } else if (refresh == Refresh::kInvalidate && display.refreshRequest == Refresh::kNone) {
        display.refreshRequest = Refresh::kInvalidate;
    }
}

// The entry covers every earlier one, and earlier ones may be in other units
// (the device scale changed), so the list starts again from it.
void DirtyWholeScreen(Display& display) {
    ClearDirtyRects(display);
    AddDirtyRect(display, display.screenBounds);
}

void UpdateView(Stage& stage, Refresh refresh) {
    Display& display = stage.displayState;
    const bool deviceScale = stage.highQuality;
    const int32_t clientWidth = DeviceExtent(display.clientWidth, deviceScale);
    const int32_t clientHeight = DeviceExtent(display.clientHeight, deviceScale);
    const Rect& shown = !RectIsEmpty(stage.zoomRect) && stage.scaleMode != ScaleMode::kNone
                            ? stage.zoomRect
                            : stage.frameRect;

    const int32_t shownWidth = Saturate32(Extent(shown.xmin, shown.xmax));
    const int32_t shownHeight = Saturate32(Extent(shown.ymin, shown.ymax));
    Fixed sx = FixedDiv(clientWidth > kMinViewExtent ? clientWidth : kMinViewExtent,
                        shownWidth > kMinViewExtent ? shownWidth : kMinViewExtent);
    Fixed sy = FixedDiv(clientHeight > kMinViewExtent ? clientHeight : kMinViewExtent,
                        shownHeight > kMinViewExtent ? shownHeight : kMinViewExtent);
    if (stage.scaleMode == ScaleMode::kFit) {
        sx = sy = sx < sy ? sx : sy;
    } else if (stage.scaleMode == ScaleMode::kNone) {
        sx = sy = deviceScale ? kActualSizeDeviceScale : kActualSizeScale;
    }
    // Any other mode stretches each axis on its own.

    // The centre of the shown area lands on the centre of the client area;
    // a far-off frame wraps like every other coordinate.
    const int32_t shownCentreX = static_cast<int32_t>((int64_t{shown.xmin} + shown.xmax) >> 1);
    const int32_t shownCentreY = static_cast<int32_t>((int64_t{shown.ymin} + shown.ymax) >> 1);
    const Matrix view = {
        sx,
        0,
        0,
        sy,
        static_cast<int32_t>(static_cast<uint32_t>(clientWidth >> 1) -
                             static_cast<uint32_t>(FixedMul(shownCentreX, sx))),
        static_cast<int32_t>(static_cast<uint32_t>(clientHeight >> 1) -
                             static_cast<uint32_t>(FixedMul(shownCentreY, sy))),
    };

    // A one-frame movie is a still picture: it can afford the slow smooth
    // renderer in high quality.
    const bool smoothing = stage.highQuality && (stage.frameCount < 2 || stage.bestQuality);

    if (SameMatrix(view, display.viewMatrix) && deviceScale == display.deviceScale &&
        smoothing == display.smoothing) {
        return;
    }
    display.viewMatrix = view;
    display.deviceScale = deviceScale;
    display.smoothing = smoothing;
    display.mappingMethod = stage.highQuality ? 2 : 1;
    display.screenBounds = ScreenBoundsFor(display, deviceScale);
    DirtyWholeScreen(display);
    if (Model().viewChanged) Model().viewChanged(stage);
    // Every object's device bounds depend on the view.
    InvalidateObject(display.root);
    RequestRefresh(display, refresh);
}

void SetBackground(Display& display, RGBA color, int32_t priority) {
    if (priority <= display.backgroundPriority) return;
    if (color != display.backgroundColor) {
        DirtyWholeScreen(display);
        display.backgroundColor = color;
    }
    display.backgroundPriority = priority;
}

void ResetBackground(Display& display) {
    if (display.backgroundPriority > 1) return;
    display.backgroundColor = 0xFFFFFFFF;
    display.backgroundPriority = 0;
    DirtyWholeScreen(display);
}

void AddDirtyRect(Display& display, Rect r) {
    if (RectIsEmpty(r) || RectIsEmpty(display.screenBounds)) return;
    r = Grow(r, kDirtyMarginPixels * DeviceUnit(display.deviceScale));
    if (!RectOverlaps(r, display.screenBounds)) return;
    const Rect clipped = RectIntersect(display.screenBounds, r);
    if (RectIsEmpty(clipped)) return;
    // Never full here: every addition ends with at most three entries.
    SetEntry(display, display.dirtyCount, clipped);
    ++display.dirtyCount;
    display.dirtyUnion = RectUnion(display.dirtyUnion, clipped);
    MergeStep(display, display.dirtyCount == kMaxDirtyRects);
}

void PrepareDirtyRects(Display& display) {
    if (display.needsBoundsPass) RefreshBounds(display);
    // Tidied whether or not a frame buffer exists: RedrawDirty drops the list
    // when there is none to draw into.
    if (display.dirtyCount == 0) return;
    while (MergeStep(display, false)) {
    }
    SplitOverlaps(display);
}

void ClearDirtyRects(Display& display) {
    display.dirtyUnion = kEmptyRect;
    display.dirtyCount = 0;
}

void SetWindowSize(Stage& stage, int32_t width, int32_t height) {
    Display& display = stage.displayState;
    display.clientWidth = width < 0 ? 0 : width;
    display.clientHeight = height < 0 ? 0 : height;
    // The screen follows the window even when the view happens not to move
    // (a one-pixel change that the centring rounds away).
    display.screenBounds = ScreenBoundsFor(display, display.deviceScale);
    DirtyWholeScreen(display);
    RequestRefresh(display, Refresh::kInvalidate);
    UpdateView(stage, Refresh::kInvalidate);
}

void ZoomBy(Stage& stage, Fixed factor, const Point* point) {
    const Display& display = stage.displayState;
    // Work in window pixels whatever the device units.
    Matrix m = display.viewMatrix;
    if (display.deviceScale) m = MatrixConcat(m, MatrixScale(kFixedOne / 4, kFixedOne / 4));
    const Matrix inverse = MatrixInvert(m);
    const Rect client = {0, display.clientWidth < 0 ? 0 : display.clientWidth, 0,
                         display.clientHeight < 0 ? 0 : display.clientHeight};
    const Rect visible = RectTransform(inverse, client);
    const int32_t w = ScaleExtent(Extent(visible.xmin, visible.xmax), factor);
    const int32_t h = ScaleExtent(Extent(visible.ymin, visible.ymax), factor);
    Point centre;
    if (point) {
        centre = MatrixTransformPoint(inverse, *point);
    } else {
        centre = {static_cast<int32_t>((int64_t{visible.xmin} + visible.xmax) / 2),
                  static_cast<int32_t>((int64_t{visible.ymin} + visible.ymax) / 2)};
    }
    ZoomTo(stage, w, h, centre.x, centre.y);
}

void ZoomTo(Stage& stage, int32_t w, int32_t h, int32_t cx, int32_t cy) {
    if (stage.scaleMode == ScaleMode::kNone) stage.scaleMode = ScaleMode::kFit;
    const Display& display = stage.displayState;
    // Never closer than one twip per pixel.
    if (w < display.clientWidth) w = display.clientWidth;
    if (h < display.clientHeight) h = display.clientHeight;
    const Rect& frame = stage.frameRect;
    if (RectIsEmpty(frame)) {
        ShowAll(stage);
        return;
    }
    // 64-bit until the rectangle is inside the frame, so nothing wraps.
    int64_t x0 = int64_t{cx} - w / 2;
    int64_t x1 = int64_t{cx} + w / 2;
    int64_t y0 = int64_t{cy} - h / 2;
    int64_t y1 = int64_t{cy} + h / 2;
    ShiftInside(x0, x1, frame.xmin, frame.xmax);
    ShiftInside(y0, y1, frame.ymin, frame.ymax);
    // The intersection with the frame, taken before narrowing to 32 bits.
    if (x0 < frame.xmin) x0 = frame.xmin;
    if (y0 < frame.ymin) y0 = frame.ymin;
    if (x1 > frame.xmax) x1 = frame.xmax;
    if (y1 > frame.ymax) y1 = frame.ymax;
    if (x1 < x0 || y1 < y0 ||
        (w >= Extent(frame.xmin, frame.xmax) && h >= Extent(frame.ymin, frame.ymax))) {
        ShowAll(stage);
        return;
    }
    stage.zoomRect = {static_cast<int32_t>(x0), static_cast<int32_t>(x1), static_cast<int32_t>(y0),
                      static_cast<int32_t>(y1)};
    UpdateView(stage, Refresh::kInvalidate);
}

void ShowAll(Stage& stage) {
    if (stage.scaleMode == ScaleMode::kNone) stage.scaleMode = ScaleMode::kFit;
    stage.zoomRect = kEmptyRect;
    UpdateView(stage, Refresh::kInvalidate);
}

void ShowActualSize(Stage& stage) {
    stage.zoomRect = kEmptyRect;
    stage.scaleMode = ScaleMode::kNone;
    UpdateView(stage, Refresh::kInvalidate);
}

}  // namespace vorla
