/*
 * Holds the process-wide choice of drawing procedures in one atomic byte, Fast until a setter call
 * replaces it, and separately reports SSE2 support.
 */
#include "render/render_paths.h"

#include <atomic>

namespace vorla {

bool CpuHasSse2() {
#if defined(__SSE2__)
    return true;
#elif defined(__x86_64__) || defined(__i386__)
    return __builtin_cpu_supports("sse2");
#else
    return false;
#endif
}

namespace {

std::atomic<uint8_t>& Current() {
    static std::atomic<uint8_t> paths{static_cast<uint8_t>(RenderPaths::Fast)};
    return paths;
}

}  // namespace

RenderPaths CurrentRenderPaths() {
    // Relaxed order keeps the byte itself untorn but publishes no other memory written before the
    // switch.
    return static_cast<RenderPaths>(Current().load(std::memory_order_relaxed));
}

void SetRenderPaths(RenderPaths paths) {
    Current().store(static_cast<uint8_t>(paths), std::memory_order_relaxed);
}

}  // namespace vorla
