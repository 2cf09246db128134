// Loader throughput: a 16 MiB movie body from a server on 127.0.0.1,
// through a worker thread, the message queue and the host-side dispatch
// (bytes copied into the receiver as a host would append them).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/loader.h"
#include "tests/platform/http_test_server.h"

namespace vorla {
namespace {

// Times whole downloads of one body, each iteration starting a load and draining the queue until
// it has ended. The client callbacks meet the loop only through the Sink passed as their context:
// one posts messages to its queue, the others count bytes and record the end.
constexpr size_t kBodySize = size_t{16} << 20;

struct Sink {
    LoaderQueue* queue;
    uint64_t bytes = 0;
    uint64_t checksum = 0;
    bool done = false;
    LoadOutcome outcome = LoadOutcome::kSuccess;
};

void BM_LoaderThroughput(benchmark::State& state) {
    const std::string body(kBodySize, 'v');
    testing::HttpTestServer server([&](const testing::HttpRequest&) {
        testing::HttpResponse r;
        r.body = body;
        return r;
    });
    Sink sink{LoaderQueueCreate()};
    LoaderClient client;
    client.context = &sink;
    client.post = [](void* c, LoaderMessage* m) {
        LoaderQueuePost(static_cast<Sink*>(c)->queue, m);
    };
    client.data = [](void* c, LoadId, void*, const uint8_t* bytes, uint32_t n) {
        Sink& s = *static_cast<Sink*>(c);
        s.bytes += n;
        // Reads just the two ends of a block and copies nothing, so the receiver adds little time;
        // with 'v' as 118, each call adds 236.
        s.checksum += bytes[0] + bytes[n - 1];
    };
    client.done = [](void* c, LoadId, void*, const LoadResult& r) {
        static_cast<Sink*>(c)->done = true;
        static_cast<Sink*>(c)->outcome = r.outcome;
    };
    Loader* loader = LoaderCreate(client);
    const std::string url = server.Url("/big.vxm");
    for (auto _ : state) {
        // A flag left true from the previous pass would skip the wait loop and fail the size check
        // with 0 bytes.
        sink.done = false;
        sink.bytes = 0;
        LoadRequest request;
        request.url = url.c_str();
        LoaderStart(*loader, request);
        while (!sink.done) {
            LoaderQueueWait(*sink.queue, 100);
            LoaderQueueDrain(*sink.queue, *loader);
        }
        if (sink.outcome != LoadOutcome::kSuccess || sink.bytes != kBodySize) {
            state.SkipWithError("download failed");
            break;
        }
    }
    benchmark::DoNotOptimize(sink.checksum);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBodySize));
    // The loader goes first because its post callback still refers to the queue.
    LoaderDestroy(loader);
    LoaderQueueDestroy(sink.queue);
}
// The calling thread spends time waiting, which its CPU time would miss.
BENCHMARK(BM_LoaderThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vorla

BENCHMARK_MAIN();
