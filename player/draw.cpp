// Drawing order: a depth-first walk of the tree, each object after its
// parent and children in ascending depth, so later objects paint over
// earlier ones. A child with a clip depth is a mask: the siblings up to that
// depth are drawn clipped by it, and the mask itself never paints.
#include "player/draw.h"

#include "core/character.h"
#include "core/display.h"
#include "platform/memory.h"
#include "render/morph.h"
#include "render/paint.h"
#include "render/rasterizer.h"
#include "render/screen.h"
#include "render/shape.h"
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

// Builds the object's edges and paints for its accumulated transform when it
// has none. Edit text joins as its builder arrives.
void BuildRenderCache(Rasterizer& rasterizer, PlacedObject& o, const Accumulated& a) {
    // A hit test may have built the cache without finishing its paints for
    // the frame buffer (and with the object's own colour transform only):
    // drawing needs it built again.
    if (o.paints && !o.paints->built) ReleaseRenderCache(o);
    if (o.edges || o.paints || !o.character) return;
    if (o.character->kind == KindShape)
        BuildObjectEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
    else if (o.character->kind == KindMorphShape)
        BuildMorphEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
    else if (o.character->kind == KindText)
        BuildTextEdges(o, a.matrix, a.color, o.bounds, &rasterizer.target);
}

void DrawChildren(Rasterizer& rasterizer, PlacedObject& parent, const Accumulated& a,
                  Paint* clipChain, const Rect& area) {
    PlacedObject* child = parent.firstChild;
    while (child) {
        if (child->clipDepth != 0) {
            child = DrawClipLayer(rasterizer, *child, a.matrix, a.color, clipChain, area);
        } else {
            DrawObject(rasterizer, *child, a.matrix, a.color, clipChain, area);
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

void DrawObject(Rasterizer& rasterizer, PlacedObject& o, const Matrix& parentMatrix,
                const ColorTransform& parentColor, Paint* clipChain, const Rect& area) {
    if (!o.visible) return;
    Accumulated a = Accumulate(o, parentMatrix, parentColor);
    if (RectOverlaps(o.bounds, area)) {
        BuildRenderCache(rasterizer, o, a);
        if (o.edges || o.paints) AddObjectEdges(rasterizer, o.edges, o.paints, clipChain);
        o.drawn = 1;
    }
    DrawChildren(rasterizer, o, a, clipChain, area);
}

PlacedObject* DrawClipLayer(Rasterizer& rasterizer, PlacedObject& clip, const Matrix& parentMatrix,
                            const ColorTransform& parentColor, Paint* enclosingClip,
                            const Rect& area) {
    Accumulated a = Accumulate(clip, parentMatrix, parentColor);
    BuildRenderCache(rasterizer, clip, a);
    PlacedObject* s = clip.next;
    if (!clip.paints) return s;  // no mask (a sprite used as one): the rest draws unclipped
    clip.drawn = 1;
    Paint* mask = clip.paints;
    while (s && s->depth <= clip.clipDepth) {
        if (s->clipDepth != 0) {
            s = DrawClipLayer(rasterizer, *s, parentMatrix, parentColor, mask, area);
        } else {
            DrawObject(rasterizer, *s, parentMatrix, parentColor, mask, area);
            s = s->next;
        }
    }
    AddObjectEdges(rasterizer, clip.edges, clip.paints,
                   enclosingClip ? enclosingClip : kClipChainEnd);
    return s;
}

bool HitTestObject(PlacedObject& object, const Matrix& matrix, Point point) {
    if (!object.character || !RectContains(object.bounds, point)) return false;
    // Edit fields hit by their rectangle once they exist; shapes by their fills.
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
