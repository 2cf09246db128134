/*
 * Turns the loader's callback-driven download into one blocking call that returns the whole body.
 * The callbacks share one Fetch record: post puts the loader's messages on a queue, and the
 * waiting loop drains that queue, which leads to data appending bytes and to done ending the loop.
 * A failure is then put into words from the stored result.
 */
#include "tools/fetch.h"

#include "core/names.h"

namespace vorla::tools {

bool IsNetworkUrl(const std::string& text) {
    return StartsWithName(text.c_str(), "http://") || StartsWithName(text.c_str(), "https://") ||
           StartsWithName(text.c_str(), "ftp://");
}

namespace {

struct Fetch {
    std::vector<uint8_t>* bytes;
    LoaderQueue* queue;
    bool done = false;
    LoadResult result;
};

}  // namespace

bool FetchUrl(const std::string& url, std::vector<uint8_t>& bytes, std::string& message,
              const LoaderOptions& options) {
    LoaderQueue* queue = LoaderQueueCreate();
    Fetch fetch{&bytes, queue};
    LoaderClient client;
    client.context = &fetch;
    client.post = [](void* context, LoaderMessage* m) {
        LoaderQueuePost(static_cast<Fetch*>(context)->queue, m);
    };
    client.data = [](void* context, LoadId, void*, const uint8_t* data, uint32_t count) {
        std::vector<uint8_t>& out = *static_cast<Fetch*>(context)->bytes;
        // Appends, so a download that fails midway can leave a partial body behind.
        out.insert(out.end(), data, data + count);
    };
    client.done = [](void* context, LoadId, void*, const LoadResult& result) {
        Fetch& f = *static_cast<Fetch*>(context);
        f.done = true;
        f.result = result;
    };
    Loader* loader = queue ? LoaderCreate(client, options) : nullptr;
    LoadRequest request;
    request.url = url.c_str();
    if (!loader || LoaderStart(*loader, request) == 0) {
        // Without a queue, a loader or a started load no done callback can come, so the result is
        // filled in here and the loop, which uses both pointers, is skipped.
        fetch.done = true;
        fetch.result.outcome = LoadOutcome::kFailed;
        fetch.result.failure = LoadFailure::kOutOfMemory;
    }
    while (!fetch.done) {
        LoaderQueueWait(*queue, 1000);
        LoaderQueueDrain(*queue, *loader);
    }
    // The loader goes first because its post callback uses the queue.
    LoaderDestroy(loader);
    LoaderQueueDestroy(queue);

    if (fetch.result.outcome == LoadOutcome::kSuccess) return true;
    char text[2048];
    LoadErrorMessage(url.c_str(), text, sizeof text);
    message = text;
    if (fetch.result.outcome == LoadOutcome::kOpenInBrowser) {
        message += " (not a movie: the server's content type is neither of a movie's)";
    } else {
        char reason[320];
        LoadFailureReason(fetch.result, reason, sizeof reason);
        message += std::string(" (") + reason + ")";
    }
    return false;
}

}  // namespace vorla::tools
