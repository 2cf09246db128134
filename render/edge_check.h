// What every edge a build stores satisfies, whatever the body it came from:
// the rasterizer steps edges on these terms. The tests and the fuzz targets
// check the lists builds make against it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "render/edge.h"
#include "render/shape_parser.h"

namespace vorla {

// The first rule an edge of `list` breaks, or null when every edge keeps
// them all. Nothing traps here: a test reports the text, a fuzz target traps.
inline const char* EdgeListFault(const Edge* list) {
    for (const Edge* e = list; e; e = e->next) {
        if (e->y0 >= e->y1) return "an edge that does not run downward (y0 >= y1)";
        if (e->cy < e->y0 || e->cy > e->y1) return "a control point outside the edge's rows";
        for (int32_t v : {e->x0, e->y0, e->cx, e->cy, e->x1, e->y1}) {
            if (v < -kFarLimit || v > kFarLimit) return "a coordinate beyond the far limit";
        }
        if (!e->straight && e->y1 - e->y0 > kMaxCurveHeight) {
            return "a curve taller than curves are stored";
        }
        if (e->direction != 1 && e->direction != -1) return "a direction other than +1 or -1";
        if (e->rule > NonZero) return "an unknown fill rule";
        if (!e->paint0) return "an edge without paint 0";
    }
    return nullptr;
}

}  // namespace vorla
