// The numbered properties of the object that shows a timeline. Positions
// and sizes read in pixels from twips; scale and rotation are taken apart
// from the matrix columns (length and angle of (a, b) and of (d, -c)) and
// put back together, so that a write keeps what it does not name. A write
// that changes what is stored marks the object for redraw, and a
// transform or alpha write takes the object away from its timeline.
#include "script/properties.h"

#include "core/character.h"
#include "core/display.h"
#include "core/display_list.h"
#include "core/geometry.h"
#include "core/model_procs.h"
#include "core/movie.h"
#include "core/placed_object.h"
#include "core/sprites.h"
#include "core/stage.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "script/values.h"
#include "script/variables.h"

namespace vorla {

namespace {

// Goes through unsigned arithmetic, so the most negative value wraps to itself where a signed
// negation would overflow.
int32_t Negate(int32_t v) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(v));
}

// Unsigned for the same reason: the angle written by a script can be near either end of the 32-bit
// range.
int32_t WrapAdd3(int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b) +
                                static_cast<uint32_t>(c));
}

// Turns StartDrag's pixel corners into twips; these come in as arbitrary 32-bit values, so the
// product may wrap but must not overflow.
int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The union of the character's bounds and all descendants', in the
// parent's twips.
Rect BoundsInParent(const PlacedObject& o) {
    return ObjectBounds(o, kIdentityMatrix);
}

// Widens to double before subtracting, so far-apart edges can't overflow. With xmin 100 and xmax
// 500 the 400 twips read as 20 pixels.
double Width(const Rect& r) {
    return RectIsEmpty(r) ? 0.0 : (static_cast<double>(r.xmax) - r.xmin) * 0.05;
}

double Height(const Rect& r) {
    return RectIsEmpty(r) ? 0.0 : (static_cast<double>(r.ymax) - r.ymin) * 0.05;
}

char* TextOrEmpty(const char* s) {
    return CopyText(s ? s : "");
}

// Stores the new scale of the first (index 2) or second matrix column.
void WriteScale(PlacedObject& o, bool second, double v) {
    Matrix& m = o.matrix;
    // Percent to 16.16 fixed point: 50 becomes 32768, 100 becomes 65536.
    Fixed s = TruncateToInteger(v * 0.01 * 65536);
    int32_t current = second ? VectorLength({m.c, m.d}) : VectorLength({m.a, m.b});
    // Taken in 64 bits because s can be any 32-bit value. A change of at most 16/65536 is dropped,
    // so writing back a scale just read doesn't let rounding creep into the matrix.
    int64_t difference = int64_t{s} - current;
    if (difference >= -16 && difference <= 16) return;
    Matrix old = m;
    if (second) {
        // The second column is stored as (-s sin, s cos), hence the negated c both here and when
        // it is rebuilt. Only the length changes: an unrotated column (0, 65536) written with 200
        // percent becomes (0, 131072).
        Fixed angle = FixedAtan2(Negate(m.c), m.d);
        m.c = Negate(FixedMul(s, FixedSin(angle)));
        m.d = FixedMul(s, FixedCos(angle));
    } else {
        Fixed angle = FixedAtan2(m.b, m.a);
        m.a = FixedMul(s, FixedCos(angle));
        m.b = FixedMul(s, FixedSin(angle));
    }
    if (old.a != m.a || old.b != m.b || old.c != m.c || old.d != m.d) InvalidateObject(o);
}

void WriteRotation(PlacedObject& o, double v) {
    const Matrix& m = o.matrix;
    int32_t sx = VectorLength({m.a, m.b});
    int32_t sy = VectorLength({m.c, m.d});
    Fixed ax = FixedAtan2(m.b, m.a);
    Fixed ay = FixedAtan2(Negate(m.c), m.d);
    Fixed r = TruncateToInteger(v * 65536);
    // Starts as a copy so that the translation survives; only the four column entries are
    // replaced.
    Matrix n = m;
    n.a = FixedMul(sx, FixedCos(r));
    n.b = FixedMul(sx, FixedSin(r));
    // The second column turns by the same amount as the first, which keeps the skew between them.
    // With ax 10, ay 30 and a written 45 degrees, r2 is 45 - 10 + 30 = 65.
    Fixed r2 = WrapAdd3(r, Negate(ax), ay);
    n.c = Negate(FixedMul(sy, FixedSin(r2)));
    n.d = FixedMul(sy, FixedCos(r2));
    if (MatrixNear(n, m, 16)) return;
    o.matrix = n;
    InvalidateObject(o);
}

// `field` is tx or ty inside o's own matrix, so assigning it moves the object. Fractions of a twip
// are cut toward zero: 10.53 pixels gives 210 twips and reads back as 10.5.
void WriteCoordinate(PlacedObject& o, int32_t& field, double v) {
    int32_t twips = TruncateToInteger(v * 20);
    if (twips == field) return;
    field = twips;
    InvalidateObject(o);
}

}  // namespace

char* GetProperty(Stage& stage, Timeline* timeline, int32_t index) {
    if (!timeline) return nullptr;
    if (index < PropX || index > PropSoundBufferTime) return CopyText("0");
    // These properties come from the timeline or the stage and are answered before rootObject is
    // looked at, so they work for a timeline that no object shows.
    switch (index) {
        case PropFrame:
            return NumberToText(static_cast<double>(timeline->currentFrame) + 1);
        case PropFrameCount:
            return NumberToText(timeline->frameCount);
        case PropFramesLoaded: {
            double count = timeline->frameCount;
            // Only a movie has a load position that can lag behind its frame count; the cast
            // relies on this test.
            if (IsMovie(*timeline)) {
                double loaded = static_cast<Movie*>(timeline)->lastLoadedFrame;
                if (loaded < count) count = loaded;
            }
            return NumberToText(count);
        }
        case PropQuality:
            // bestQuality counts only while highQuality is set, so the result is 0, 1 or 2.
            return NumberToText(!stage.highQuality ? 0 : stage.bestQuality ? 2 : 1);
        case PropFocusRect:
            return NumberToText(stage.displayState.showFocusRect ? 1 : 0);
        case PropSoundBufferTime:
            return NumberToText(stage.soundBufferSeconds);
        default:
            break;
    }
    PlacedObject* o = timeline->rootObject;
    if (!o) return nullptr;
    const Matrix& m = o->matrix;
    switch (index) {
        case PropX:
            return NumberToText(m.tx * 0.05);
        case PropY:
            return NumberToText(m.ty * 0.05);
        case PropScaleX:
            return NumberToText(VectorLength({m.a, m.b}) * 100.0 / 65536);
        case PropScaleY:
            return NumberToText(VectorLength({m.c, m.d}) * 100.0 / 65536);
        case PropAlpha:
            return NumberToText(o->colorTransform.alphaMult * 100.0 / 256);
        case PropVisible:
            return NumberToText(o->visible ? 1 : 0);
        case PropWidth:
            return NumberToText(Width(BoundsInParent(*o)));
        case PropHeight:
            return NumberToText(Height(BoundsInParent(*o)));
        case PropRotation:
            // Taken from the first column alone; a skewed second column doesn't show in the
            // rotation. Angles are 16.16 degrees.
            return NumberToText(FixedAtan2(m.b, m.a) / 65536.0);
        case PropPath:
            return AbsolutePath(*o);
        case PropName:
            return TextOrEmpty(o->name);
        case PropDropTarget:
            return TextOrEmpty(o->dropTarget);
        case PropUrl: {
            // The address belongs to the movie that owns the character; an object without a
            // character reads as an empty text.
            const Movie* definer = o->character ? o->character->owner : nullptr;
            return TextOrEmpty(definer ? definer->url : nullptr);
        }
        default:
            return CopyText("0");
    }
}

void SetProperty(Stage& stage, Timeline* timeline, int32_t index, const char* value) {
    if (!timeline) return;
    if (index == PropPath || index == PropDropTarget || index == PropUrl) return;
    // Handled ahead of the number conversion, since a name may be any text.
    if (index == PropName) {
        PlacedObject* o = timeline->rootObject;
        if (!o) return;
        // Copied before the old name is freed, so a failed allocation leaves the object with its
        // old name.
        char* copy = CopyText(value);
        if (!copy) return;
        MemFree(o->name);
        o->name = copy;
        return;
    }
    double v;
    if (!TextToNumber(value, v)) return;
    switch (index) {
        case PropQuality:
            // 0 clears both flags, 1 sets only highQuality, and 2 sets both.
            stage.highQuality = v != 0;
            stage.bestQuality = v > 1.5;
            UpdateView(stage, Refresh::kInvalidate);
            return;
        case PropFocusRect:
            stage.displayState.showFocusRect = v != 0;
            // The rectangle is redrawn whichever way the flag went, so that it appears or
            // disappears at once.
            if (!RectIsEmpty(stage.displayState.focusRect))
                AddDirtyRect(stage.displayState, stage.displayState.focusRect);
            return;
        case PropSoundBufferTime:
            stage.soundBufferSeconds = TruncateToInteger(v);
            return;
        default:
            break;
    }
    PlacedObject* o = timeline->rootObject;
    if (!o) return;
    // Cases that `break` go on to set scriptControlled below, even when the value turned out
    // unchanged; cases that `return` leave it alone.
    switch (index) {
        case PropX:
            WriteCoordinate(*o, o->matrix.tx, v);
            break;
        case PropY:
            WriteCoordinate(*o, o->matrix.ty, v);
            break;
        case PropScaleX:
        case PropScaleY:
            WriteScale(*o, index == PropScaleY, v);
            break;
        case PropAlpha: {
            ColorTransform& ct = o->colorTransform;
            // 100 percent is 256, so 50 gives 128. Only the low 16 bits are kept, as signed: 12800
            // percent gives 32768, stored as -32768.
            int16_t alpha = static_cast<int16_t>(TruncateToInteger(v * 2.56) & 0xFFFF);
            if (alpha == ct.alphaMult) break;
            ct.alphaMult = alpha;
            // Must follow the assignment, as the flags are derived from the transform's current
            // values.
            ColorTransformUpdateFlags(ct);
            InvalidateObject(*o);
            break;
        }
        case PropRotation:
            WriteRotation(*o, v);
            break;
        case PropVisible: {
            uint8_t visible = v != 0 ? 1 : 0;
            if (visible != o->visible) {
                o->visible = visible;
                InvalidateObject(*o);
            }
            // Returns instead of breaking: showing or hiding an object leaves it under its
            // timeline's control.
            return;
        }
        default:
            return;  // read only, or outside the table
    }
    o->scriptControlled = 1;
}

void DuplicateClipAction(Timeline* source, const char* name, int32_t depth) {
    if (!source || depth < 0) return;
    DuplicateClip(*source, name ? name : "", depth);
}

void RemoveClipAction(Timeline* clip) {
    // Objects below kScriptDepthBase are left in place, so a script can't remove them through this
    // action.
    if (!clip || !clip->rootObject || clip->rootObject->depth < kScriptDepthBase) return;
    RemoveClip(*clip);
}

void StartDrag(Stage& stage, Timeline* timeline, bool lockCenter, bool constrain, int32_t x1,
               int32_t y1, int32_t x2, int32_t y2) {
    if (!timeline || !timeline->rootObject) return;
    PlacedObject& o = *timeline->rootObject;
    stage.draggedObject = &o;
    stage.dragPending = true;
    // The drag starts from the pointer's present position.
    stage.lastDragPoint = stage.lastMousePoint;
    o.scriptControlled = 1;
    o.dragLockCenter = lockCenter ? 1 : 0;
    // The else branch matters: without it the object would keep the rectangle of an earlier
    // constrained drag. Corners are converted to twips first, 100 pixels becoming 2000.
    if (constrain)
        o.dragConstraint =
            RectFromPoints(WrapMul(x1, 20), WrapMul(y1, 20), WrapMul(x2, 20), WrapMul(y2, 20));
    else
        RectSetEmpty(o.dragConstraint);
}

void StopDrag(Stage& stage) {
    // Has to run before draggedObject is cleared, because the lookup receives only the stage and
    // finds the object through it.
    if (stage.draggedObject) Model().updateDropTarget(stage);
    stage.draggedObject = nullptr;
    stage.dragPending = false;
}

}  // namespace vorla
