// The download service the hosts share. A request names a resolved URL;
// network URLs (HTTP, HTTPS, FTP) are fetched by one worker thread each,
// which never calls the host: it hands every message to the host's `post`
// procedure (callable from any thread), and the host passes each message
// back to LoaderDispatch on its own thread, where the loader calls the
// host's `data` and `done` procedures. Local files are read at once, on the
// calling thread, through the same `data` and `done` procedures.
//
// Knows nothing of players or movies: what the bytes become is the host's
// business.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorla {

// Bytes per data message at most (network); local files come in blocks of
// kLoaderFileBlock.
constexpr uint32_t kLoaderChunkMax = 65536;
constexpr uint32_t kLoaderFileBlock = 1024;
// The most a download may deliver: the movie buffer's limit plus the file
// header (a test holds this equal to the movie's own limit).
constexpr uint64_t kLoaderDefaultSizeCap = (uint64_t{256} << 20) + 8;

// The two content types of a movie, also sent as the accepted types.
extern const char* const kMovieContentTypes[2];

// Identifies one request of a loader; 0 is never used.
using LoadId = uint32_t;

enum class LoadOutcome : int32_t {
    kSuccess = 0,        // every byte delivered
    kOpenInBrowser = 1,  // not a movie: the host opens the URL in the browser; no data came
    kFailed = -1,        // see LoadFailure
};

enum class LoadFailure : int32_t {
    kNone = 0,
    kConnection,   // no connection, name lookup failed, transfer broken off
    kHttpStatus,   // the status was not 200 (httpStatus holds it)
    kCertificate,  // the server's certificate or host name did not verify
    kTimeout,      // no connection within the connect timeout, or a stall
    kTooLarge,     // the body grew past the size cap
    kFileOpen,     // a local file that cannot be opened or read
    kUnsupported,  // a URL that is neither a network URL nor a file
    kOutOfMemory,
};

struct LoaderMessage;  // posted by a worker, owned by whoever holds it

struct LoadResult {
    LoadOutcome outcome = LoadOutcome::kSuccess;
    LoadFailure failure = LoadFailure::kNone;
    int32_t httpStatus = 0;  // the last status seen, 0 when none
    char detail[256] = {};   // the transfer library's own words, or ""
};

// The host's side. `post` runs on a worker thread; `data` and `done` only
// ever on the thread that calls LoaderStart and LoaderDispatch.
struct LoaderClient {
    void* context = nullptr;
    // Hand `message` to the host's thread, which passes it to
    // LoaderDispatch (or LoaderDiscard) exactly once.
    void (*post)(void* context, LoaderMessage* message) = nullptr;
    // Bytes of request `id` (at most kLoaderChunkMax), in order.
    void (*data)(void* context, LoadId id, void* user, const uint8_t* bytes,
                 uint32_t count) = nullptr;
    // The request has ended; nothing more comes for `id`.
    void (*done)(void* context, LoadId id, void* user, const LoadResult& result) = nullptr;
};

struct LoaderOptions {
    // A transfer that moves no byte for this long fails with kTimeout.
    uint32_t stallSeconds = 30;
    uint32_t connectTimeoutSeconds = 30;
    uint64_t sizeCap = kLoaderDefaultSizeCap;
    uint32_t maxRedirects = 8;
};

struct LoadRequest {
    const char* url = nullptr;       // resolved: http(s)://, ftp:// or file://
    const char* postData = nullptr;  // URL-encoded variables for the body, or null
    bool loadVariables = false;      // variables text: any content type, no cached copy
    const char* referer = nullptr;   // the base URL (sent only when it is http(s)), or null
    void* user = nullptr;            // handed back with every message
};

struct Loader;

Loader* LoaderCreate(const LoaderClient& client, const LoaderOptions& options = {});
// Stops every load (LoaderStopAll) and frees the loader.
void LoaderDestroy(Loader* loader);

// Starts a request. A local file is read and delivered before this returns
// (`data` per block, then `done`; a file that cannot be read ends with
// kFileOpen). A network URL starts its worker and returns. 0 when out of
// memory (nothing is called then).
LoadId LoaderStart(Loader& loader, const LoadRequest& request);
// Delivers a posted message (calls `data` or `done`) and frees it. A
// message of a request that was cancelled or stopped is freed unseen.
void LoaderDispatch(Loader& loader, LoaderMessage* message);
// Frees a posted message unseen (a host that drops its queue).
void LoaderDiscard(LoaderMessage* message);
// Ends request `id` early: its worker is stopped and joined, no message of
// it is delivered any more, and `done` is not called.
void LoaderCancel(Loader& loader, LoadId id);
// Shut-down: sets the abort flag, joins every worker and frees every
// request; no message is delivered after this.
void LoaderStopAll(Loader& loader);
// Requests whose `done` has not been delivered yet.
uint32_t LoaderActiveCount(const Loader& loader);

// The error box text for a failed load: "An error occurred while attempting
// to open the URL " + url. Writes at most `size` bytes, NUL-terminated.
void LoadErrorMessage(const char* url, char* text, size_t size);
// A short reason for a failure ("HTTP status 404", "certificate
// verification failed", "timed out", ...), NUL-terminated in `text`.
void LoadFailureReason(const LoadResult& result, char* text, size_t size);

// A thread-safe queue of posted messages for a host that drains them in its
// own loop: LoaderClient::post = LoaderQueuePost, context = the queue.
struct LoaderQueue;
LoaderQueue* LoaderQueueCreate();
// Discards what is still queued and frees the queue.
void LoaderQueueDestroy(LoaderQueue* queue);
void LoaderQueuePost(void* queue, LoaderMessage* message);
// Dispatches every message queued so far; returns how many.
uint32_t LoaderQueueDrain(LoaderQueue& queue, Loader& loader);
// Waits until a message is queued or `timeoutMs` passes; true when one is.
bool LoaderQueueWait(LoaderQueue& queue, uint32_t timeoutMs);

}  // namespace vorla
