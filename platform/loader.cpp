// Downloads. Each network request has a worker thread running one libcurl
// transfer; what the transfer produces becomes messages (data chunks, then
// one done message) handed to the host's post procedure. The host passes
// them back to LoaderDispatch on its own thread, where they are matched to
// the live request by id: a message of a request that was cancelled or
// stopped meanwhile finds none and is freed unseen, so nothing ever reaches
// the host after LoaderCancel or LoaderStopAll.
//
// The done message is allocated when the request starts, so a worker that
// runs out of memory can still say so.
#include "platform/loader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "platform/memory.h"
#include "platform/url.h"

namespace vorla {

// Loads the bytes of a URL and reports how the load ended. LoaderStart either reads a local file
// to its end through ReadFile or fills in a Job and starts a thread on Work, which runs the curl
// transfer. There WriteBody, Progress and MapCurlError record the outcome in the result of the
// job's done message, which is posted last. The job list belongs to the host's thread, which
// signals a running worker through the atomic cancel and abort flags and joins it before freeing
// its job. LoaderQueue is a ready-made post target for hosts that drain in their own loop.
const char* const kMovieContentTypes[2] = {"application/x-tembrinet-vorla",
                                           "application/Pomerandel"};

// Owns its bytes. Whoever holds the message must pass it on or free it with FreeMessage; once
// posted, the worker must not touch it again.
struct LoaderMessage {
    LoaderMessage* next = nullptr;  // queue link
    LoadId id = 0;
    bool done = false;
    uint8_t* bytes = nullptr;  // data: MemAlloc'd
    uint32_t count = 0;
    LoadResult result;  // done
};

namespace {

constexpr char kUserAgent[] = "Tembrinet Vorla";

// One network request. The host's thread creates it, links it and frees it; in between, the worker
// uses the transfer state below without a lock, which holds because the host's thread leaves those
// fields alone until it has joined the thread.
struct Job {
    Job* next = nullptr;
    Loader* loader = nullptr;
    LoadId id = 0;
    void* user = nullptr;
    char* url = nullptr;
    char* postData = nullptr;
    char* referer = nullptr;
    bool loadVariables = false;
    std::atomic<bool> cancel{false};
    std::thread thread;
    LoaderMessage* doneMessage = nullptr;  // the worker's until it posts it
    bool donePosted = false;               // read after the join
    // Worker state during the transfer.
    bool isHttp = false;
    bool checked = false;  // status and content type looked at
    // Body bytes already posted, counted against sizeCap in WriteBody.
    uint64_t received = 0;
    // The stall clock: when the byte count last moved.
    curl_off_t lastCount = -1;
    std::chrono::steady_clock::time_point lastMove;
};

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// Folds ASCII letters only, so the result does not depend on the locale. A text shorter than the
// prefix fails at its NUL, which differs from the prefix character there, so nothing is read past
// its end.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; text++, prefix++) {
        char a = *text, b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// Cuts text that does not fit: detail holds at most 255 characters and the NUL.
void SetDetail(LoadResult& result, const char* text) {
    std::snprintf(result.detail, sizeof result.detail, "%s", text ? text : "");
}

// A null detail leaves the text already in the result as it is.
void Fail(LoadResult& result, LoadFailure failure, const char* detail = nullptr) {
    result.outcome = LoadOutcome::kFailed;
    result.failure = failure;
    if (detail) SetDetail(result, detail);
}

LoaderMessage* NewMessage() {
    return MemNew<LoaderMessage>();
}

void FreeMessage(LoaderMessage* message) {
    if (!message) return;
    MemFree(message->bytes);
    MemDelete(message);
}

// The thread must have been joined or never started, since donePosted is a plain bool the worker
// writes. A posted done message belongs to the queue or to LoaderDispatch, so freeing it here as
// well would free it twice. Members still null after a failed LoaderStart are accepted.
void FreeJob(Job* job) {
    MemFree(job->url);
    MemFree(job->postData);
    MemFree(job->referer);
    if (!job->donePosted) FreeMessage(job->doneMessage);
    MemDelete(job);
}

}  // namespace

struct Loader {
    LoaderClient client;
    LoaderOptions options;
    // Stops all workers at once, where Job::cancel stops one.
    std::atomic<bool> abort{false};
    Job* jobs = nullptr;  // newest first; the host's thread only
    LoadId lastId = 0;
    // The local file being read, which its own data procedure may cancel.
    LoadId fileId = 0;
    bool fileCancelled = false;
};

namespace {

// Relaxed loads are enough: the flags carry no other data with them, and the join in EndJob orders
// everything the worker wrote before the job is freed.
bool Stopped(const Job& job) {
    return job.cancel.load(std::memory_order_relaxed) ||
           job.loader->abort.load(std::memory_order_relaxed);
}

// Looks at the status and content type once the headers are in. False when
// the body is not wanted (the result says why).
bool CheckResponse(Job& job, CURL* curl, LoadResult& result) {
    // A refusal is given once and need not be remembered: WriteBody then returns 0, curl ends the
    // transfer with an error, and the check after curl_easy_perform is skipped.
    if (job.checked) return true;
    job.checked = true;
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    result.httpStatus = static_cast<int32_t>(status);
    // FTP has neither an HTTP status nor a content type to judge by, so its body is taken as it
    // comes.
    if (!job.isHttp) return true;
    if (status != 200) {
        Fail(result, LoadFailure::kHttpStatus);
        return false;
    }
    // Variables text may have any content type, but over HTTP it still needs status 200.
    if (job.loadVariables) return true;
    const char* type = nullptr;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type);
    // A missing content type matches neither entry, so such a response goes to the browser too.
    for (const char* movieType : kMovieContentTypes)
        if (type && std::strcmp(type, movieType) == 0) return true;
    result.outcome = LoadOutcome::kOpenInBrowser;
    return false;
}

struct Transfer {
    Job* job;
    CURL* curl;
};

// curl's body callback, on the worker thread. Any return value other than the byte count makes
// curl break off with a write error; MapCurlError then keeps the reason already stored in the
// result.
size_t WriteBody(char* data, size_t size, size_t count, void* context) {
    Transfer& transfer = *static_cast<Transfer*>(context);
    Job& job = *transfer.job;
    LoadResult& result = job.doneMessage->result;
    const size_t total = size * count;
    if (Stopped(job) || !CheckResponse(job, transfer.curl, result)) return 0;
    // Tested before anything of this call is posted: a body of exactly sizeCap bytes passes, and
    // one byte more fails. Chunks from earlier calls have gone out by then, so the host can
    // receive data and still get kTooLarge.
    if (job.received + total > job.loader->options.sizeCap) {
        Fail(result, LoadFailure::kTooLarge);
        return 0;
    }
    // Splits the call into messages of at most kLoaderChunkMax bytes: 150000 bytes would go out as
    // 65536, 65536 and 18928.
    for (size_t at = 0; at < total;) {
        const uint32_t n = static_cast<uint32_t>(
            total - at < kLoaderChunkMax ? total - at : size_t{kLoaderChunkMax});
        LoaderMessage* message = NewMessage();
        uint8_t* bytes = message ? static_cast<uint8_t*>(MemAlloc(n)) : nullptr;
        if (!bytes) {
            // The message has no bytes yet, so deleting the object alone is enough; it may also be
            // null here.
            MemDelete(message);
            Fail(result, LoadFailure::kOutOfMemory);
            return 0;
        }
        std::memcpy(bytes, data + at, n);
        message->id = job.id;
        message->bytes = bytes;
        message->count = n;
        if (Stopped(job)) {
            FreeMessage(message);
            return 0;
        }
        // Ownership passes to the host here, and its thread may free the message at once, so the
        // loop goes on with its own n.
        job.loader->client.post(job.loader->client.context, message);
        at += n;
    }
    job.received += total;
    return total;
}

// Called about once a second while nothing moves, and on every move. A
// transfer that moves no byte either way for the stall time has stalled.
int Progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    Job& job = *static_cast<Job*>(context);
    if (Stopped(job)) return 1;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t count = downloaded + uploaded;
    // lastCount starts at -1, so the first call differs even at 0 bytes and starts the clock
    // before lastMove is ever read. With stallSeconds at 30, a count unchanged since second 12
    // fails at the first call from second 42 on.
    if (count != job.lastCount) {
        job.lastCount = count;
        job.lastMove = now;
        return 0;
    }
    if (now - job.lastMove < std::chrono::seconds(job.loader->options.stallSeconds)) return 0;
    char detail[64];
    std::snprintf(detail, sizeof detail, "no data for %u s",
                  static_cast<unsigned>(job.loader->options.stallSeconds));
    Fail(job.doneMessage->result, LoadFailure::kTimeout, detail);
    // A nonzero return makes curl abort the transfer; the kTimeout just stored outlives the abort
    // code, because MapCurlError skips results that are no longer a success.
    return 1;
}

// Turns curl's code into a LoadFailure, preferring the text in the error buffer over the generic
// one for the code. Codes without a case of their own, such as too many redirects, count as
// kConnection.
void MapCurlError(CURLcode code, const char* errorText, LoadResult& result) {
    if (result.outcome != LoadOutcome::kSuccess) return;  // the callbacks said why
    const char* detail = errorText[0] ? errorText : curl_easy_strerror(code);
    switch (code) {
        case CURLE_OK:
            return;
        case CURLE_OPERATION_TIMEDOUT:
            Fail(result, LoadFailure::kTimeout, detail);
            return;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
            Fail(result, LoadFailure::kCertificate, detail);
            return;
        case CURLE_FILESIZE_EXCEEDED:
            Fail(result, LoadFailure::kTooLarge, detail);
            return;
        case CURLE_OUT_OF_MEMORY:
            Fail(result, LoadFailure::kOutOfMemory, detail);
            return;
        default:
            Fail(result, LoadFailure::kConnection, detail);
            return;
    }
}

void RunTransfer(Job& job) {
    const LoaderOptions& options = job.loader->options;
    LoadResult& result = job.doneMessage->result;
    CURL* curl = curl_easy_init();
    if (!curl) {
        Fail(result, LoadFailure::kOutOfMemory);
        return;
    }
    // curl writes into this buffer through a stored pointer, so it must live until
    // curl_easy_cleanup.
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = nullptr;
    std::string accept =
        std::string("Accept: ") + kMovieContentTypes[0] + ", " + kMovieContentTypes[1];
    headers = curl_slist_append(headers, accept.c_str());
    // No waiting for a "100 Continue" a server may never send.
    headers = curl_slist_append(headers, "Expect:");
    if (job.loadVariables) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    // An empty but non-null postData still counts as a body to send.
    if (job.postData)
        headers = curl_slist_append(headers, "Content-type: application/x-www-form-urlencoded");

    // Lives on this stack frame, which is enough because curl_easy_perform blocks until the last
    // callback has returned.
    Transfer transfer = {&job, curl};
    curl_easy_setopt(curl, CURLOPT_URL, job.url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // Without this limit of its own, a redirect would follow curl's default list instead of the
    // one above; neither list lets a server point the load at a local file.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Keeps curl from using signals for timeouts, which would act on the whole process while
    // several workers run.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 requires the certificate to match the host name; a mismatch arrives as a peer verification
    // error and becomes kCertificate.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(options.connectTimeoutSeconds));
    // Refuses a body whose announced size is over the cap before it is read. WriteBody's own count
    // covers bodies that announce no size.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.sizeCap));
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kLoaderChunkMax));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    // curl calls no progress procedure unless this is 0, and without Progress a silent transfer
    // would notice neither a stall nor a cancel.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &job);
    if (job.referer && (StartsWith(job.referer, "http://") || StartsWith(job.referer, "https://")))
        curl_easy_setopt(curl, CURLOPT_REFERER, job.referer);
    if (job.postData) {
        // Setting the fields also makes the request a POST. curl keeps the pointer without copying
        // the text, so postData must stay allocated for the whole transfer; the job is not freed
        // before its thread is joined.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.postData);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(std::strlen(job.postData)));
    }

    const CURLcode code = curl_easy_perform(curl);
    if (code == CURLE_OK) CheckResponse(job, curl, result);  // an empty body calls no writer
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // Set again here because a transfer can fail without ever reaching CheckResponse, for instance
    // when it runs out of redirects.
    if (job.isHttp) result.httpStatus = static_cast<int32_t>(status);
    // The result of a stopped transfer is not posted, so it needs no reason.
    if (!Stopped(job)) MapCurlError(code, errorText, result);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

// The worker's thread procedure. A stopped job posts no done message, and FreeJob frees it
// instead. If the stop comes just after the second check, the message is posted all the same, and
// LoaderDispatch finds no job for it and frees it.
void Work(Job* job) {
    if (!Stopped(*job)) RunTransfer(*job);
    if (Stopped(*job)) return;
    job->donePosted = true;
    job->loader->client.post(job->loader->client.context, job->doneMessage);
}

// The global set-up has to come before the first curl_easy_init on a worker, as it is not
// thread-safe in every libcurl; LoaderCreate calls this before a worker can exist.
void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool IsNetworkUrl(const char* url) {
    return StartsWithNoCase(url, "http://") || StartsWithNoCase(url, "https://") ||
           StartsWithNoCase(url, "ftp://");
}

// After 4294967295 the counter steps over 0 to 1, because 0 means out of memory to LoaderStart's
// caller and "no file" in fileId. LoaderStopAll does not reset it, so messages still queued from
// stopped requests do not match the next ones.
LoadId NextId(Loader& loader) {
    if (++loader.lastId == 0) loader.lastId = 1;
    return loader.lastId;
}

// Reads a local file in blocks on this thread; a query after the name is
// not part of it.
void ReadFile(Loader& loader, const LoadRequest& request, LoadId id) {
    std::string url = request.url;
    const size_t query = url.find('?');
    if (query != std::string::npos) url.resize(query);
    const SplitUrlResult split = SplitUrl(url);
    LoadResult result;
    const int fd = open(split.path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    // Opening a directory for reading succeeds, so only the mode reveals it. When open itself
    // fails, fstat is not called and errno still holds open's error.
    if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        Fail(result, LoadFailure::kFileOpen, fd < 0 ? std::strerror(errno) : "it is a directory");
        if (fd >= 0) close(fd);
        loader.client.done(loader.client.context, id, request.user, result);
        return;
    }
    // The data procedure may start another local file from inside this read, so the outer id and
    // flag are kept here and put back afterwards.
    const LoadId outerId = loader.fileId;
    const bool outerCancelled = loader.fileCancelled;
    loader.fileId = id;
    loader.fileCancelled = false;
    uint8_t block[kLoaderFileBlock];
    uint64_t total = 0;
    // With a sizeCap of 1500, a 5000-byte file is delivered as 1024 and then 476 bytes, and still
    // ends as a success.
    while (!loader.fileCancelled && total < loader.options.sizeCap) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n <= 0) break;
        // The cap cuts a longer file, as the movie would drop the rest anyway.
        const uint32_t count =
            static_cast<uint32_t>(static_cast<uint64_t>(n) < loader.options.sizeCap - total
                                      ? static_cast<uint64_t>(n)
                                      : loader.options.sizeCap - total);
        total += count;
        loader.client.data(loader.client.context, id, request.user, block, count);
    }
    close(fd);
    // Read before the outer flag is put back over it. A cancelled read ends without done.
    const bool cancelled = loader.fileCancelled;
    loader.fileId = outerId;
    loader.fileCancelled = outerCancelled;
    if (!cancelled) loader.client.done(loader.client.context, id, request.user, result);
}

// Walks the links rather than the jobs, so removing the newest job needs no special case. The
// caller then owns the job; null when the id is not in the list.
Job* Unlink(Loader& loader, LoadId id) {
    for (Job** at = &loader.jobs; *at; at = &(*at)->next) {
        if ((*at)->id != id) continue;
        Job* job = *at;
        *at = job->next;
        return job;
    }
    return nullptr;
}

// Expects a job already taken off the list. Blocks until the worker sees the flag in one of its
// callbacks and returns.
void EndJob(Job* job) {
    job->cancel.store(true, std::memory_order_relaxed);
    if (job->thread.joinable()) job->thread.join();
    FreeJob(job);
}

}  // namespace

Loader* LoaderCreate(const LoaderClient& client, const LoaderOptions& options) {
    InitCurlOnce();
    Loader* loader = MemNew<Loader>();
    if (!loader) return nullptr;
    loader->client = client;
    loader->options = options;
    return loader;
}

void LoaderDestroy(Loader* loader) {
    if (!loader) return;
    LoaderStopAll(*loader);
    MemDelete(loader);
}

// For a local file or an unsupported URL, done runs before this returns, so the host meets the id
// in its callbacks first and must recognise the request by user.
LoadId LoaderStart(Loader& loader, const LoadRequest& request) {
    const char* url = request.url ? request.url : "";
    const LoadId id = NextId(loader);
    if (StartsWithNoCase(url, "file://")) {
        ReadFile(loader, request, id);
        return id;
    }
    if (!IsNetworkUrl(url)) {
        LoadResult result;
        Fail(result, LoadFailure::kUnsupported);
        loader.client.done(loader.client.context, id, request.user, result);
        return id;
    }
    Job* job = MemNew<Job>();
    if (!job) return 0;
    job->loader = &loader;
    job->id = id;
    job->user = request.user;
    job->loadVariables = request.loadVariables;
    job->isHttp = !StartsWithNoCase(url, "ftp://");
    job->url = CopyText(url);
    job->postData = CopyText(request.postData);
    job->referer = CopyText(request.referer);
    job->doneMessage = NewMessage();
    // CopyText also gives null for null input, so a null copy means out of memory only when the
    // request had that text.
    if (!job->url || (request.postData && !job->postData) || (request.referer && !job->referer) ||
        !job->doneMessage) {
        FreeJob(job);
        return 0;
    }
    job->doneMessage->id = id;
    job->doneMessage->done = true;
    job->next = loader.jobs;
    loader.jobs = job;
    // Comes last: the worker reads the job as soon as it starts, so every field it uses must be
    // set by now.
    job->thread = std::thread(Work, job);
    return id;
}

// Takes ownership of the message. Looking the request up by id rather than keeping a job pointer
// in the message lets messages outlive their job.
void LoaderDispatch(Loader& loader, LoaderMessage* message) {
    Job* job = nullptr;
    for (Job* j = loader.jobs; j; j = j->next)
        if (j->id == message->id) job = j;
    if (!job) {
        FreeMessage(message);
        return;
    }
    if (!message->done) {
        // Copied first because the data procedure may cancel this very request, which frees the
        // job. The bytes stay valid, as they belong to the message.
        const LoadId id = job->id;
        void* user = job->user;
        loader.client.data(loader.client.context, id, user, message->bytes, message->count);
        FreeMessage(message);
        return;
    }
    // The worker has posted its last message: it is ending, the join is short.
    Unlink(loader, job->id);
    const LoadId id = job->id;
    void* user = job->user;
    // Copied because the message is freed before done is called. By then the request is off the
    // list, so done can start a new load, and a cancel of this id finds nothing.
    const LoadResult result = message->result;
    if (job->thread.joinable()) job->thread.join();
    FreeJob(job);
    FreeMessage(message);  // the done message, posted and now ours again
    loader.client.done(loader.client.context, id, user, result);
}

bool LoaderMessageIsDone(const LoaderMessage* message) {
    return message->done;
}

// Discarding a done message does not end its request: the job stays listed until LoaderCancel or
// LoaderStopAll, and its donePosted flag prevents a second free.
void LoaderDiscard(LoaderMessage* message) {
    FreeMessage(message);
}

// A local file runs on the calling thread and cannot be joined, so its read loop is told to stop
// after the current block. A network job is waited for, which can take about a second; an unknown
// or finished id does nothing.
void LoaderCancel(Loader& loader, LoadId id) {
    if (id != 0 && id == loader.fileId) {
        loader.fileCancelled = true;
        return;
    }
    if (Job* job = Unlink(loader, id)) EndJob(job);
}

void LoaderStopAll(Loader& loader) {
    // Set before the first join so that all workers wind down together instead of one after the
    // other.
    loader.abort.store(true, std::memory_order_relaxed);
    // Every worker sees the flag at its next callback (at least once a second).
    while (Job* job = loader.jobs) {
        loader.jobs = job->next;
        EndJob(job);
    }
    loader.fileCancelled = loader.fileId != 0;
    // Cleared once every worker is joined, so the loader can take new requests.
    loader.abort.store(false, std::memory_order_relaxed);
}

uint32_t LoaderActiveCount(const Loader& loader) {
    uint32_t n = 0;
    for (const Job* job = loader.jobs; job; job = job->next)
        n++;
    return n;
}

void LoadErrorMessage(const char* url, char* text, size_t size) {
    std::snprintf(text, size, "An error occurred while attempting to open the URL %s",
                  url ? url : "");
}

// Adds the detail after a colon where there is one, as in "timed out: no data for 30 s". The text
// is cut to fit size.
void LoadFailureReason(const LoadResult& result, char* text, size_t size) {
    const char* detail = result.detail;
    switch (result.failure) {
        case LoadFailure::kNone:
            std::snprintf(text, size, "no failure");
            return;
        case LoadFailure::kHttpStatus:
            std::snprintf(text, size, "HTTP status %d", static_cast<int>(result.httpStatus));
            return;
        case LoadFailure::kCertificate:
            std::snprintf(text, size, "certificate verification failed%s%s", *detail ? ": " : "",
                          detail);
            return;
        case LoadFailure::kTimeout:
            std::snprintf(text, size, "timed out%s%s", *detail ? ": " : "", detail);
            return;
        case LoadFailure::kTooLarge:
            std::snprintf(text, size, "too large");
            return;
        case LoadFailure::kFileOpen:
            std::snprintf(text, size, "cannot read the file%s%s", *detail ? ": " : "", detail);
            return;
        case LoadFailure::kUnsupported:
            std::snprintf(text, size, "neither a file nor a network URL");
            return;
        case LoadFailure::kOutOfMemory:
            std::snprintf(text, size, "out of memory");
            return;
        case LoadFailure::kConnection:
            std::snprintf(text, size, "connection failed%s%s", *detail ? ": " : "", detail);
            return;
    }
    std::snprintf(text, size, "failed");
}

// A linked list through LoaderMessage::next, guarded by lock. head and tail are both null when it
// is empty, and count equals the number of linked messages.
struct LoaderQueue {
    std::mutex lock;
    std::condition_variable arrived;
    LoaderMessage* head = nullptr;
    LoaderMessage* tail = nullptr;
    uint32_t count = 0;
};

LoaderQueue* LoaderQueueCreate() {
    return MemNew<LoaderQueue>();
}

// Walks the list without the lock, so no worker may still be posting: stop the loader first.
void LoaderQueueDestroy(LoaderQueue* queue) {
    if (!queue) return;
    for (LoaderMessage* m = queue->head; m;) {
        LoaderMessage* next = m->next;
        FreeMessage(m);
        m = next;
    }
    MemDelete(queue);
}

void LoaderQueuePost(void* context, LoaderMessage* message) {
    LoaderQueue& queue = *static_cast<LoaderQueue*>(context);
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        message->next = nullptr;
        if (queue.tail)
            queue.tail->next = message;
        else
            queue.head = message;
        queue.tail = message;
        queue.count++;
    }
    // Notified after the lock is released, so the woken thread does not run straight into it.
    queue.arrived.notify_one();
}

// One message at a time off the queue: a host may drain again from inside
// a callback (a modal box runs its event loop), and that drain must go on
// in posting order, not overtake messages an outer drain holds. At most the
// messages queued at the start; later ones wait for the next drain.
uint32_t LoaderQueueDrain(LoaderQueue& queue, Loader& loader) {
    uint32_t limit = 0;
    {
        std::lock_guard<std::mutex> hold(queue.lock);
        limit = queue.count;
    }
    uint32_t n = 0;
    while (n < limit) {
        LoaderMessage* message = nullptr;
        {
            std::lock_guard<std::mutex> hold(queue.lock);
            message = queue.head;
            // An inner drain may have emptied the queue. With 3 messages queued, if dispatching
            // the first drains the other 2 from inside, this loop ends and returns 1.
            if (!message) break;
            queue.head = message->next;
            if (!queue.head) queue.tail = nullptr;
            queue.count--;
        }
        // Called without the lock, because a callback may drain again and the mutex is not
        // recursive, and because workers must be able to post meanwhile.
        LoaderDispatch(loader, message);
        n++;
    }
    return n;
}

// Returns at once if a message is already queued, and leaves it there for LoaderQueueDrain.
// Testing head also guards against wake-ups without a message.
bool LoaderQueueWait(LoaderQueue& queue, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> hold(queue.lock);
    return queue.arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [&] { return queue.head != nullptr; });
}

}  // namespace vorla
