// `vxm render` of the demo movie as a whole process, as a user runs it:
// start-up, loading, playing, rendering and writing every PNG file, timed
// by the wall clock. VORLA_VXM names another vxm program to time instead
// (an older build, to compare).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `args` with standard output and error sent to /dev/null; its exit code.
int RunQuietly(std::vector<std::string> args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_VxmRenderDemo(benchmark::State& state, std::vector<std::string> options) {
    const char* other = std::getenv("VORLA_VXM");
    const std::string vxm = other && *other ? other : VORLA_VXM;
    char pattern[] = "/tmp/vxm-render-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("cannot make a scratch directory");
        return;
    }
    std::vector<std::string> args = {vxm, "render", "-o", pattern};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(VORLA_DEMO_MOVIE);
    for (auto _ : state) {
        if (RunQuietly(args) != 0) {
            state.SkipWithError(("vxm render failed: " + vxm).c_str());
            break;
        }
    }
    std::filesystem::remove_all(pattern);
}
BENCHMARK_CAPTURE(BM_VxmRenderDemo, default, std::vector<std::string>{})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VxmRenderDemo, low_quality, std::vector<std::string>{"--quality", "low"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_VxmRenderDemo, double_size, std::vector<std::string>{"--size", "1100x800"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
