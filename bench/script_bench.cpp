// Number and text conversion of the action language: NumberToText (which
// allocates its result), FormatNumber (the same text into a buffer) and
// TextToNumber, each over a spread of integers, fractions, large and tiny
// values.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "script/values.h"

using namespace vorla;

namespace {

// Two tables, each built once on first use, feed three timing loops: 4096 doubles from a fixed
// seed, and the texts FormatNumber makes of those same doubles, so parsing is timed on the
// formatter's own output. Each benchmark fetches its table before its loop, which keeps the
// building out of the timed part, then cycles through it by index modulo size.
const std::vector<double>& Values() {
    static const std::vector<double> values = [] {
        std::mt19937_64 rng(5);
        std::uniform_int_distribution<int> integer(-100000, 100000);
        std::uniform_real_distribution<double> unit(0, 1);
        std::uniform_int_distribution<int> exponent(-30, 30);
        std::vector<double> v;
        for (int i = 0; i < 4096; i++) {
            // Interleaving gives 1024 values of each kind and mixes them even in a short run.
            switch (i % 4) {
                case 0:
                    v.push_back(integer(rng));
                    break;
                case 1:
                    v.push_back(unit(rng) * 100);
                    break;
                case 2:
                    v.push_back(unit(rng) * 1e20);
                    break;
                default:
                    // Subtracting 0.5 centres the factor on zero, so negative values come from
                    // here as well as from the integers.
                    v.push_back((unit(rng) - 0.5) * PowerOfTen(exponent(rng)));
                    break;
            }
        }
        return v;
    }();
    return values;
}

const std::vector<std::string>& Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> t;
        for (double x : Values()) {
            char buffer[kNumberTextSize];
            FormatNumber(x, buffer);
            t.push_back(buffer);
        }
        return t;
    }();
    return texts;
}

void BM_NumberToText(benchmark::State& state) {
    const std::vector<double>& values = Values();
    size_t i = 0;
    for (auto _ : state) {
        char* text = NumberToText(values[i++ % values.size()]);
        benchmark::DoNotOptimize(text);
        // Freed inside the loop, so the time covers the release too; without it each iteration
        // would leak one text.
        MemFree(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberToText);

void BM_FormatNumber(benchmark::State& state) {
    const std::vector<double>& values = Values();
    char buffer[kNumberTextSize];
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatNumber(values[i++ % values.size()], buffer));
        // Makes the compiler treat the buffer's contents as read, so the writes to it cannot be
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatNumber);

void BM_TextToNumber(benchmark::State& state) {
    const std::vector<std::string>& texts = Texts();
    size_t i = 0;
    for (auto _ : state) {
        double x = 0;
        benchmark::DoNotOptimize(TextToNumber(texts[i++ % texts.size()].c_str(), x));
        benchmark::DoNotOptimize(x);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextToNumber);

}  // namespace

BENCHMARK_MAIN();
