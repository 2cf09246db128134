// What every edge a build stores must satisfy, for the fuzz targets that
// build edges: a trap on the first edge that breaks it.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "render/edge.h"

namespace vorla::fuzz {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

inline void CheckEdges(const Edge* e) {
    for (; e; e = e->next) {
        Check(e->y0 < e->y1);
        Check(e->cy >= e->y0 && e->cy <= e->y1);
        if (!e->straight) Check(e->y1 - e->y0 <= 256);
        for (int32_t v : {e->x0, e->y0, e->cx, e->cy, e->x1, e->y1})
            Check(v >= -32000 && v <= 32000);
        Check(e->direction == 1 || e->direction == -1);
        Check(e->paint0 != nullptr);
    }
}

}  // namespace vorla::fuzz
