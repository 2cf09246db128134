// Drawing order: a depth-first walk of the tree, each object after its
// parent and children in ascending depth, so later objects paint over
// earlier ones. A child with a clip depth is a mask: the siblings up to that
// depth are drawn clipped by it, and the mask itself never paints.
#include "player/draw.h"

#include "core/character.h"
#include "core/display.h"
#include "platform/memory.h"
#include "player/edit_fields.h"
#include "render/morph.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/screen.h"
#include "render/shape.h"
#include "render/shape_parser.h"
#include "text/edit_text.h"
#include "text/static_text.h"

namespace vorla {

namespace {

struct Accumulated {
    Matrix matrix;
    ColorTransform color;
};

Accumulated Accumulate(const PlacedObject& o, const Matrix& parentMatrix,
                       const ColorTransform& parentColor) {
    Accumulated a;
    a.matrix = MatrixConcat(o.matrix, parentMatrix);
    a.color = parentColor;
    ColorTransformConcat(a.color, o.colorTransform);
    return a;
}

bool IsField(const PlacedObject& o) {
    return o.character && o.character->kind == KindEditText;
}

// Whether the caret shows in field `o`: the focused field's character has
// it, while the blink phase is on and the field can be edited.
bool CaretVisible(const DrawPass& pass, const PlacedObject& o, const EditTextState& s) {
    return pass.caretPhase && pass.focusedField && pass.focusedField->character == o.character &&
           !(s.flags & FlagReadOnly);
}

void NoteCaret(DrawPass& pass, const PlacedObject& o, const EditLayoutContext& context) {
    if (&o != pass.focusedField || !context.caretDrawn) return;
    pass.caretDrawn = true;
    pass.caretTop = context.caretTop;
    pass.caretHeight = context.caretPixelHeight;
}

// An edit field drawn with its font's outlines lays itself out into its
// edges and paints.
void BuildFieldEdges(DrawPass& pass, PlacedObject& o, const Accumulated& a) {
    EditTextState* s = EditStateOf(o);
    if (!s || !(s->flags & FlagOutlines)) return;
    EditLayoutContext context;
    context.target = &pass.rasterizer.target;
    context.farMode = NeedsFarMode(o.bounds);
    context.deviceScale = pass.deviceScale;
    context.antiAlias = pass.antiAlias;
    context.caretVisible = CaretVisible(pass, o, *s);
    LayoutEditText(*s, a.matrix, a.color, EditLayoutMode::kOutline, context);
    NoteCaret(pass, o, context);
}

// An edit field drawn with a device font goes into the frame buffer now,
// above what was drawn before it.
void DrawDeviceField(DrawPass& pass, PlacedObject& o, const Accumulated& a) {
    EditTextState* s = EditStateOf(o);
    if (!s || (s->flags & FlagOutlines) || !pass.frameBuffer) return;
    EditLayoutContext context;
    context.rasterizer = &pass.rasterizer;
    context.frameBuffer = pass.frameBuffer;
    context.clipPixels = pass.clipPixels;
    context.deviceScale = pass.deviceScale;
    context.antiAlias = pass.antiAlias;
    context.caretVisible = CaretVisible(pass, o, *s);
    LayoutEditText(*s, a.matrix, a.color, EditLayoutMode::kDeviceFont, context);
    NoteCaret(pass, o, context);
}

// Builds the object's edges and paints for its accumulated transform when it
// has none.
void BuildRenderCache(DrawPass& pass, PlacedObject& o, const Accumulated& a) {
    // A hit test may have built the cache without finishing its paints for
    // the frame buffer (and with the object's own colour transform only):
    // drawing needs it built again.
    if (o.paints && !o.paints->built) ReleaseRenderCache(o);
    if (o.edges || o.paints || !o.character) return;
    Rasterizer& rasterizer = pass.rasterizer;
    StageRender* render = o.display ? o.display->render : nullptr;
    const uint32_t dropped = render ? render->edgesDropped : 0;
    if (o.character->kind == KindShape)
        BuildObjectEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
    else if (o.character->kind == KindMorphShape)
        BuildMorphEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
    else if (o.character->kind == KindText)
        BuildTextEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
    else if (o.character->kind == KindEditText)
        BuildFieldEdges(pass, o, a);
    if (render && render->edgesDropped != dropped) {
        // Drawn with a hole in its outline the object would show wrongly
        // and the frame would pass for complete: it is left out, and the
        // area is drawn again at the next update.
        ReleaseRenderCache(o);
        rasterizer.outOfMemory = true;
    }
}

void DrawChildren(DrawPass& pass, PlacedObject& parent, const Accumulated& a, Paint* clipChain) {
    PlacedObject* child = parent.firstChild;
    while (child) {
        if (child->clipDepth != 0) {
            child = DrawClipLayer(pass, *child, a.matrix, a.color, clipChain);
        } else {
            DrawObject(pass, *child, a.matrix, a.color, clipChain);
            child = child->next;
        }
    }
}

// The walk of a hit test: which objects count as hits is the caller's.
struct HitWalk {
    Point point;
    HitCandidate candidate;
    void* context;
    PlacedObject* topmost;
};

void HitInSubtree(PlacedObject& o, const Matrix& parentMatrix, HitWalk& walk);

// Walks siblings from `first` in drawing order; a clip layer that misses the
// point hides the siblings it covers.
void HitSiblings(PlacedObject* first, const Matrix& parentMatrix, HitWalk& walk) {
    for (PlacedObject* c = first; c;) {
        if (c->clipDepth != 0) {
            Matrix m = MatrixConcat(c->matrix, parentMatrix);
            bool inside = HitTestObject(*c, m, walk.point);
            uint16_t last = c->clipDepth;
            PlacedObject* s = c->next;
            while (s && s->depth <= last) {
                PlacedObject* next = s->next;
                if (inside) HitInSubtree(*s, parentMatrix, walk);
                s = next;
            }
            c = s;
        } else {
            HitInSubtree(*c, parentMatrix, walk);
            c = c->next;
        }
    }
}

void HitInSubtree(PlacedObject& o, const Matrix& parentMatrix, HitWalk& walk) {
    if (!o.visible) return;
    Matrix m = MatrixConcat(o.matrix, parentMatrix);
    if (walk.candidate(o, m, walk.point, walk.context)) walk.topmost = &o;
    HitSiblings(o.firstChild, m, walk);
}

bool AnyObjectHit(PlacedObject& o, const Matrix& matrix, Point point, void*) {
    return o.character && HitTestObject(o, matrix, point);
}

}  // namespace

void DrawObject(DrawPass& pass, PlacedObject& o, const Matrix& parentMatrix,
                const ColorTransform& parentColor, Paint* clipChain) {
    if (!o.visible) return;
    Accumulated a = Accumulate(o, parentMatrix, parentColor);
    if (RectOverlaps(o.bounds, pass.area)) {
        const EditTextState* field = IsField(o) ? EditStateOf(o) : nullptr;
        if (field && !(field->flags & FlagOutlines)) {
            DrawDeviceField(pass, o, a);
        } else {
            BuildRenderCache(pass, o, a);
            if (o.edges || o.paints) AddObjectEdges(pass.rasterizer, o.edges, o.paints, clipChain);
        }
        o.drawn = 1;
    }
    DrawChildren(pass, o, a, clipChain);
}

PlacedObject* DrawClipLayer(DrawPass& pass, PlacedObject& clip, const Matrix& parentMatrix,
                            const ColorTransform& parentColor, Paint* enclosingClip) {
    Accumulated a = Accumulate(clip, parentMatrix, parentColor);
    BuildRenderCache(pass, clip, a);
    PlacedObject* s = clip.next;
    if (!clip.paints) return s;  // no mask (a sprite used as one): the rest draws unclipped
    clip.drawn = 1;
    Paint* mask = clip.paints;
    while (s && s->depth <= clip.clipDepth) {
        if (s->clipDepth != 0) {
            s = DrawClipLayer(pass, *s, parentMatrix, parentColor, mask);
        } else {
            DrawObject(pass, *s, parentMatrix, parentColor, mask);
            s = s->next;
        }
    }
    AddObjectEdges(pass.rasterizer, clip.edges, clip.paints,
                   enclosingClip ? enclosingClip : kClipChainEnd);
    return s;
}

bool HitTestObject(PlacedObject& object, const Matrix& matrix, Point point) {
    if (!object.character) return false;
    // An edit field hits anywhere inside its rectangle, mapped back into
    // the field; one the mouse may not select never does.
    if (IsField(object))
        return FieldSelectable(object) &&
               RectContains(object.character->bounds,
                            MatrixTransformPoint(MatrixInvert(matrix), point));
    if (!RectContains(object.bounds, point)) return false;
    Rasterizer* r = EnsureRasterizer(*object.display);
    if (!r) return false;
    // Render cannot see text/: a static text's cache is built here, as
    // PointInObject builds a shape's (paints unfinished), and tested by it.
    if (object.character->kind == KindText && !object.edges && !object.paints)
        BuildTextEdges(object, matrix, object.colorTransform, object.bounds, nullptr);
    return PointInObject(*r, object, matrix, point);
}

PlacedObject* FindTopmostAt(Display& display, Point point, HitCandidate candidate, void* context) {
    HitWalk walk{point, candidate, context, nullptr};
    HitSiblings(display.root.firstChild, display.viewMatrix, walk);
    return walk.topmost;
}

PlacedObject* FindObjectAt(Display& display, Point point) {
    return FindTopmostAt(display, point, AnyObjectHit, nullptr);
}

}  // namespace vorla
