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

namespace {

// Few large shapes: long edges that seldom cross, so that the quarter rows
// of most pixel rows keep the same edges in the same order.
std::vector<QuadPath> LargePaths() {
    std::vector<QuadPath> paths = RandomPaths(8, 77);
    for (QuadPath& p : paths) {
        for (auto* list : {&p.anchors, &p.controls})
            for (Point2& q : *list) {
                q.x = kWidth * 10 + (q.x - kWidth * 10) * 5 / 2;
                q.y = kHeight * 10 + (q.y - kHeight * 10) * 5 / 2;
            }
    }
    return paths;
}

std::vector<uint8_t> LargeMovie() {
    const std::vector<QuadPath> paths = LargePaths();
    MovieWriter w = StageMovie();
    w.AddTag(TagShape, ShapeBody(1, BoundsOf(paths), EncodePaths(paths)));
    Place2 place;
    place.characterId = 1;
    place.matrix = kIdentityMatrix;
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    return w.Finish();
}

void BM_LargeShapes(benchmark::State& state) {
    Stage stage{LargeMovie()};
    for (auto _ : state)
        HostRender(stage.player, true);
}
BENCHMARK(BM_LargeShapes)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The background alone: with the base fill one span a row.
void BM_BackgroundOnly(benchmark::State& state) {
    MovieWriter w = StageMovie();
    w.ShowFrame();
    Stage stage{w.Finish()};
    for (auto _ : state)
        HostRender(stage.player, true);
}
BENCHMARK(BM_BackgroundOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
