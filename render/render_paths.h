// Which procedures draw. The plain procedures define every pixel; the fast
// ones (SIMD row writers, samplers and blends, the shared quarter-row scan,
// the structure for deep paint stacks) must write the same bytes. The
// choice is made once at start from what the processor offers; tests and
// benchmarks switch it to compare the two.
#pragma once

#include <cstdint>

namespace vorla {

enum class RenderPaths : uint8_t {
    Plain = 0,
    Fast = 1,
};

// What renders begun from now on use. Paints keep the procedures they were
// finished with, so a switch takes full effect for players made after it.
RenderPaths CurrentRenderPaths();
void SetRenderPaths(RenderPaths paths);

// Whether the processor runs SSE2 (always on x86-64; never elsewhere).
bool CpuHasSse2();

}  // namespace vorla
