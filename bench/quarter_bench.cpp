// render_bench with a choice of render procedures, for timing the plain
// ones against the fast ones: VORLA_RENDER_PATHS=plain (else fast) is read
// before any player is made.
#include <cstdlib>
#include <cstring>

#include "render/render_paths.h"

namespace {

const bool kPathsChosen = [] {
    const char* paths = std::getenv("VORLA_RENDER_PATHS");
    vorla::SetRenderPaths(paths && std::strcmp(paths, "plain") == 0 ? vorla::RenderPaths::Plain
                                                                     : vorla::RenderPaths::Fast);
    return true;
}();

}  // namespace

#include "render_bench.cpp"
