// What every edge a build stores must satisfy, for the fuzz targets that
// build edges: a trap on the first edge that breaks it.
#pragma once

#include "render/edge.h"
#include "render/edge_check.h"

namespace vorla::fuzz {

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

inline void CheckEdges(const Edge* e) {
    Check(EdgeListFault(e) == nullptr);
}

}  // namespace vorla::fuzz
