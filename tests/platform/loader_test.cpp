// The loader against a server of our own on 127.0.0.1: statuses, content
// types, redirects, what the requests carry, stalls, caps, cancelling, and
// local files.
#include "platform/loader.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "tests/platform/http_test_server.h"

namespace vorla {
namespace {

using testing::HttpRequest;
using testing::HttpResponse;
using testing::HttpTestServer;

// What one request has delivered. Its address travels as the request's `user` pointer, so it must
// stay in place until the request has ended or been stopped. `doneCount` is a count and not a flag
// so that a second `done` would show.
struct Received {
    std::string bytes;
    uint32_t chunks = 0;
    uint32_t largestChunk = 0;
    int doneCount = 0;
    LoadResult result;
    std::vector<LoadId> order;  // ids in the order their messages came
};

// A loader whose messages go through a queue this test drains.
class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override { Make({}); }
    void TearDown() override {
        LoaderDestroy(loader_);
        LoaderQueueDestroy(queue_);
    }

    // Replaces the loader and its queue, so a test can call it again with options of its own. The
    // loader goes first because its `post` callback writes to the queue. SetUp comes here with
    // both pointers null, so both destroy functions are handed null then.
    void Make(const LoaderOptions& options) {
        LoaderDestroy(loader_);
        LoaderQueueDestroy(queue_);
        queue_ = LoaderQueueCreate();
        LoaderClient client;
        client.context = this;
        // Only queues the message. For downloads, `data` and `done` run later, when the test
        // drains the queue, so the Received objects need no lock.
        client.post = [](void* c, LoaderMessage* m) {
            LoaderQueuePost(static_cast<LoaderTest*>(c)->queue_, m);
        };
        client.data = [](void* c, LoadId id, void* user, const uint8_t* b, uint32_t n) {
            Received& r = *static_cast<Received*>(user);
            r.bytes.append(reinterpret_cast<const char*>(b), n);
            r.chunks++;
            r.largestChunk = std::max(r.largestChunk, n);
            r.order.push_back(id);
            // Counts over all requests of the loader, which lets a test see whether any data at
            // all came after a certain point.
            static_cast<LoaderTest*>(c)->dataSeen_++;
        };
        client.done = [](void*, LoadId, void* user, const LoadResult& result) {
            Received& r = *static_cast<Received*>(user);
            r.doneCount++;
            r.result = result;
        };
        loader_ = LoaderCreate(client, options);
    }

    // The request borrows the characters of `url`, `post` and `referer`, which the caller keeps
    // alive until LoaderStart has returned. `into` has to live longer, since the callbacks write
    // to it.
    LoadId Start(const std::string& url, Received& into, const char* post = nullptr,
                 bool variables = false, const char* referer = nullptr) {
        LoadRequest request;
        request.url = url.c_str();
        request.postData = post;
        request.loadVariables = variables;
        request.referer = referer;
        request.user = &into;
        return LoaderStart(*loader_, request);
    }

    // Drains until every request has ended (at most 20 s of real time).
    void Finish() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (LoaderActiveCount(*loader_) > 0 && std::chrono::steady_clock::now() < end) {
            // The wait is short so that the deadline is looked at again even when no message
            // comes.
            LoaderQueueWait(*queue_, 50);
            LoaderQueueDrain(*queue_, *loader_);
        }
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(LoaderActiveCount(*loader_), 0u);
    }

    // Runs one request from start to end. The local `r` can serve as the target because Finish
    // returns only after the request has ended, or has failed the test by then.
    Received Fetch(const std::string& url, const char* post = nullptr, bool variables = false,
                   const char* referer = nullptr) {
        Received r;
        EXPECT_NE(Start(url, r, post, variables, referer), 0u);
        Finish();
        EXPECT_EQ(r.doneCount, 1);
        return r;
    }

    Loader* loader_ = nullptr;
    LoaderQueue* queue_ = nullptr;
    int dataSeen_ = 0;
};

// Makes a body that can be checked by position. `i * 7` alone would repeat every 256 bytes; `i /
// 251` shifts the pattern, so byte 0 is 0, byte 256 is 1 and byte 65536 is 5, and a lost or
// swapped block shows. A byte depends only on its index, so Body(100) equals the first 100 bytes
// of Body(5000).
std::string Body(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

HttpResponse Movie(std::string body) {
    HttpResponse r;
    r.body = std::move(body);
    return r;
}

TEST_F(LoaderTest, StatusContentTypeAndRedirectDecideTheOutcome) {
    const std::string body = Body(3000);
    HttpTestServer server([&](const HttpRequest& q) -> HttpResponse {
        HttpResponse r = Movie(body);
        if (q.path == "/nolength") r.withLength = false;
        if (q.path == "/pomerandel") r.contentType = "application/Pomerandel";
        if (q.path == "/missing") r.status = 404;
        if (q.path == "/broken") r.status = 500;
        if (q.path == "/page") r.contentType = "text/html";
        if (q.path == "/typeless") r.contentType = "";
        // The redirect has a body of its own, so the test also shows that "elsewhere" is not
        // delivered: the bytes must be those of /pomerandel, and the status the final 200.
        if (q.path == "/moved") {
            r.status = 302;
            r.location = "/pomerandel";
            r.body = "elsewhere";
        }
        if (q.path == "/loop") {
            r.status = 302;
            r.location = "/loop";
        }
        return r;
    });
    // `data` says whether the whole body must arrive or nothing at all. The refused and failed
    // rows expect no bytes although the server does send a body with them.
    struct Case {
        const char* path;
        bool variables;
        LoadOutcome outcome;
        LoadFailure failure;
        int status;
        bool data;
    } cases[] = {
        {"/movie", false, LoadOutcome::kSuccess, LoadFailure::kNone, 200, true},
        {"/nolength", false, LoadOutcome::kSuccess, LoadFailure::kNone, 200, true},
        {"/pomerandel", false, LoadOutcome::kSuccess, LoadFailure::kNone, 200, true},
        {"/moved", false, LoadOutcome::kSuccess, LoadFailure::kNone, 200, true},
        {"/missing", false, LoadOutcome::kFailed, LoadFailure::kHttpStatus, 404, false},
        {"/broken", true, LoadOutcome::kFailed, LoadFailure::kHttpStatus, 500, false},
        {"/page", false, LoadOutcome::kOpenInBrowser, LoadFailure::kNone, 200, false},
        {"/typeless", false, LoadOutcome::kOpenInBrowser, LoadFailure::kNone, 200, false},
        // Variables text may come with any type.
        {"/page", true, LoadOutcome::kSuccess, LoadFailure::kNone, 200, true},
        {"/loop", false, LoadOutcome::kFailed, LoadFailure::kConnection, 302, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.variables ? " (variables)" : ""));
        const Received r = Fetch(server.Url(c.path), nullptr, c.variables);
        EXPECT_EQ(r.result.outcome, c.outcome);
        EXPECT_EQ(r.result.failure, c.failure);
        EXPECT_EQ(r.result.httpStatus, c.status);
        EXPECT_EQ(r.bytes, c.data ? body : "");
    }
    // The redirect loop was cut after the bound.
    int loops = 0;
    for (const HttpRequest& q : server.Requests())
        loops += q.path == "/loop";
    // Nine requests are the first one and eight redirects followed. The case above reports the
    // last 302 as a connection failure.
    EXPECT_EQ(loops, 9);
}

TEST_F(LoaderTest, RequestsCarryAgentAcceptTypesPostBodyAndReferer) {
    HttpTestServer server([](const HttpRequest&) { return Movie("x"); });
    // Each Fetch ends before the next starts, so the recorded requests are in this order and can
    // be checked by index.
    Fetch(server.Url("/post"), "name=Ann%20Lee&score=10", false, "http://example.com/main.vxm");
    Fetch(server.Url("/vars?a=1"), nullptr, true, "https://example.com/main.vxm");
    Fetch(server.Url("/local"), nullptr, false, "file:///home/a/main.vxm");
    const std::vector<HttpRequest> q = server.Requests();
    ASSERT_EQ(q.size(), 3u);

    EXPECT_EQ(q[0].method, "POST");
    EXPECT_EQ(q[0].body, "name=Ann%20Lee&score=10");
    EXPECT_EQ(q[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    // The text is sent as it stands: "name=Ann%20Lee&" has 15 characters and "score=10" has 8,
    // which makes 23, with %20 counted as three.
    EXPECT_EQ(q[0].Header("Content-Length"), "23");
    EXPECT_EQ(q[0].Header("Referer"), "http://example.com/main.vxm");
    EXPECT_EQ(q[0].Header("User-Agent"), "Tembrinet Vorla");
    EXPECT_EQ(q[0].Header("Accept"), "application/x-tembrinet-vorla, application/Pomerandel");
    // Header gives "" for a missing header. Of these requests, only the one that loads variables
    // is checked for no-cache.
    EXPECT_EQ(q[0].Header("Cache-Control"), "");

    EXPECT_EQ(q[1].method, "GET");
    EXPECT_EQ(q[1].path, "/vars?a=1");
    // The https referer is kept although this request goes out over plain http.
    EXPECT_EQ(q[1].Header("Referer"), "https://example.com/main.vxm");
    EXPECT_EQ(q[1].Header("Cache-Control"), "no-cache");
    EXPECT_EQ(q[1].Header("Pragma"), "no-cache");

    // A base URL that is no web address is nobody's business.
    EXPECT_EQ(q[2].Header("Referer"), "");
}

TEST_F(LoaderTest, ChunksAreAtMostSixtyFourKilobytesAndKeepTheirOrder) {
    // 1 MiB is 16 times 65536, so with chunks of at most 64 KB there must be at least 16. Smaller
    // chunks are allowed, so the count has no upper bound.
    const std::string body = Body(1 << 20);
    HttpTestServer server([&](const HttpRequest&) { return Movie(body); });
    const Received r = Fetch(server.Url("/big"));
    EXPECT_EQ(r.result.outcome, LoadOutcome::kSuccess);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of a megabyte.
    EXPECT_TRUE(r.bytes == body);
    EXPECT_LE(r.largestChunk, kLoaderChunkMax);
    EXPECT_GE(r.chunks, 16u);
}

TEST_F(LoaderTest, AStalledServerTimesOut) {
    LoaderOptions options;
    // The server sends 100 of 5000 bytes and then holds the connection open with no `resume`, so
    // this limit of one second is what ends the download.
    options.stallSeconds = 1;
    Make(options);
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r = Movie(Body(5000));
        r.stallAfter = 100;
        return r;
    });
    const Received r = Fetch(server.Url("/stall"));
    EXPECT_EQ(r.result.outcome, LoadOutcome::kFailed);
    EXPECT_EQ(r.result.failure, LoadFailure::kTimeout);
    // Bytes that came before the timeout are still delivered; the failure does not take them back.
    EXPECT_EQ(r.bytes, Body(100));
    char reason[320];
    LoadFailureReason(r.result, reason, sizeof reason);
    EXPECT_STREQ(reason, "timed out: no data for 1 s");
}

TEST_F(LoaderTest, ABodyPastTheCapFails) {
    LoaderOptions options;
    options.sizeCap = 4096;
    Make(options);
    HttpTestServer server([](const HttpRequest& q) {
        HttpResponse r = Movie(Body(q.path == "/fits" ? 4096 : 20000));
        // Only /declared announces its 20000 bytes, so that overrun can be known from the headers.
        // /endless has no length, and the cap can be passed only while its bytes arrive.
        r.withLength = q.path == "/declared";
        return r;
    });
    for (const char* path : {"/declared", "/endless"}) {
        SCOPED_TRACE(path);
        const Received r = Fetch(server.Url(path));
        EXPECT_EQ(r.result.outcome, LoadOutcome::kFailed);
        EXPECT_EQ(r.result.failure, LoadFailure::kTooLarge);
        EXPECT_LE(r.bytes.size(), 4096u);
    }
    // A body of exactly the cap succeeds: 4096 bytes with a cap of 4096 is the last size that
    // fits.
    const Received fits = Fetch(server.Url("/fits"));
    EXPECT_EQ(fits.result.outcome, LoadOutcome::kSuccess);
    EXPECT_EQ(fits.bytes.size(), 4096u);
}

TEST_F(LoaderTest, NoServerIsAConnectionFailure) {
    int port = 0;
    {
        HttpTestServer server([](const HttpRequest&) { return Movie(""); });
        // The port outlives its server. Once the inner block ends, the listener is closed, so the
        // request below goes to a port that was free a moment ago.
        port = server.port();
    }
    const Received r = Fetch("http://127.0.0.1:" + std::to_string(port) + "/gone");
    EXPECT_EQ(r.result.failure, LoadFailure::kConnection);
    char reason[320];
    LoadFailureReason(r.result, reason, sizeof reason);
    // Only the start is compared; the text after the colon is left open.
    EXPECT_THAT(reason, ::testing::StartsWith("connection failed: "));
}

// On Linux /proc/self/task has one entry for each thread of the process. Names that begin with a
// dot are the "." and ".." entries and don't count. The result is 0 if the directory can't be
// opened.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

TEST_F(LoaderTest, StopAllEndsRunningDownloadsWithNothingLeftOver) {
    // Both counts are taken before the server exists and compared after its block has ended, so
    // its threads are gone by then. The fixture's loader and queue are alive both times and cancel
    // out.
    const int threadsBefore = ThreadCount();
    const int64_t blocksBefore = MemLiveBlocks();
    {
        HttpTestServer server([](const HttpRequest&) {
            HttpResponse r = Movie(Body(1 << 20));
            // 200000 of 1048576 bytes go out and the connections then stay open, so neither
            // download can finish before it is stopped.
            r.stallAfter = 200000;
            return r;
        });
        Received a, b;
        Start(server.Url("/a"), a);
        Start(server.Url("/b"), b);
        // Wait until both have delivered something, some of it still queued.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The server records a request before it answers, so two recorded requests don't yet mean
        // that data has arrived. The queue wait and the short sleep after this loop give it time
        // to.
        while (server.Requests().size() < 2 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LoaderQueueWait(*queue_, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        LoaderStopAll(*loader_);
        EXPECT_EQ(LoaderActiveCount(*loader_), 0u);
        // What was still queued is dropped unseen.
        const int seen = dataSeen_;
        // Draining after the stop must call neither `data` nor `done`. It still matters for the
        // block count below, which has to return to its old value with the queued messages gone.
        LoaderQueueDrain(*queue_, *loader_);
        EXPECT_EQ(dataSeen_, seen);
        EXPECT_EQ(a.doneCount + b.doneCount, 0);
    }
    EXPECT_EQ(ThreadCount(), threadsBefore);
    EXPECT_EQ(MemLiveBlocks(), blocksBefore);
}

TEST_F(LoaderTest, CancelEndsOneDownloadAndLeavesTheOther) {
    const std::string body = Body(100000);
    HttpTestServer server([&](const HttpRequest& q) {
        HttpResponse r = Movie(body);
        if (q.path == "/slow") r.stallAfter = 10;
        return r;
    });
    Received slow, fast;
    const LoadId slowId = Start(server.Url("/slow"), slow);
    Start(server.Url("/fast"), fast);
    // /slow would stall after 10 bytes for as long as the server runs. Finish can therefore
    // succeed only if the cancelled request no longer counts as active; it also gets no `done`.
    LoaderCancel(*loader_, slowId);
    Finish();
    EXPECT_EQ(slow.doneCount, 0);
    EXPECT_EQ(fast.doneCount, 1);
    EXPECT_TRUE(fast.bytes == body);
}

TEST_F(LoaderTest, LocalFilesArriveAtOnceInKilobyteBlocks) {
    const std::string dir = ::testing::TempDir() + "loader_test_files";
    std::filesystem::create_directories(dir);
    const std::string body = Body(2500);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the loader opens it.
    std::ofstream(dir + "/a b.vxm", std::ios::binary) << body;

    Received r;
    // The %20 has to be decoded, since the file's name contains a real space. Nothing drains the
    // queue in this test, so the callbacks must have run inside the start.
    Start("file://" + dir + "/a%20b.vxm?x=1", r);  // the query is no part of the name
    EXPECT_EQ(r.doneCount, 1);                     // before the start returned
    EXPECT_EQ(r.result.outcome, LoadOutcome::kSuccess);
    EXPECT_TRUE(r.bytes == body);
    // With blocks of 1024 bytes, 2500 bytes arrive as 1024, 1024 and 452.
    EXPECT_EQ(r.chunks, 3u);
    EXPECT_EQ(r.largestChunk, kLoaderFileBlock);

    // A missing file and a directory must both fail as a file that can't be opened, again with
    // exactly one `done` and no bytes.
    for (const std::string& url : {"file://" + dir + "/none.vxm", "file://" + dir}) {
        Received missing;
        Start(url, missing);
        EXPECT_EQ(missing.doneCount, 1);
        EXPECT_EQ(missing.result.failure, LoadFailure::kFileOpen);
        EXPECT_EQ(missing.bytes, "");
    }
    Received odd;
    Start("gopher://example.com/x", odd);
    EXPECT_EQ(odd.result.failure, LoadFailure::kUnsupported);
}

// A host that shows a modal box when a load fails runs its event loop
// there, and so drains the queue again from inside `done`: the messages
// must still come in the order they were posted.
TEST(LoaderQueueTest, ADrainFromInsideADoneKeepsThePostingOrder) {
    // Set by the test's `done` callback and read on a server thread, hence atomic.
    std::atomic<bool> resume{false};
    // The two halves use different letters, so a second half delivered too early would put 'b'
    // before 'a'.
    const std::string body = std::string(1000, 'a') + std::string(1000, 'b');
    HttpTestServer server([&](const HttpRequest& r) {
        HttpResponse response;
        if (r.path == "/missing") {
            response.status = 404;
            return response;
        }
        response.body = body;
        response.stallAfter = 1000;
        response.resume = [&] { return resume.load(); };
        return response;
    });
    // The counters are atomics because `post` may run on another thread than the test's. `bytes`
    // and `dones` are touched only by `data` and `done`, which run while the test drains.
    struct Host {
        LoaderQueue* queue = LoaderQueueCreate();
        Loader* loader = nullptr;
        std::atomic<int> posted{0};
        std::atomic<int> donesPosted{0};
        std::atomic<bool>* resume = nullptr;
        std::string bytes;
        int dones = 0;
    } host;
    host.resume = &resume;
    // Polls for up to 2000 times 5 ms, about 10 s, then asks once more for the result.
    auto waitFor = [](const std::function<bool()>& done) {
        for (int i = 0; i < 2000 && !done(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    LoaderClient client;
    client.context = &host;
    client.post = [](void* c, LoaderMessage* m) {
        Host& h = *static_cast<Host*>(c);
        // Asked before posting, because a queued message is no longer this callback's to read. The
        // counters go up after posting, so a count the test sees means the message is already in
        // the queue.
        const bool done = LoaderMessageIsDone(m);
        LoaderQueuePost(h.queue, m);
        h.posted++;
        if (done) h.donesPosted++;
    };
    client.data = [](void* c, LoadId, void*, const uint8_t* b, uint32_t n) {
        static_cast<Host*>(c)->bytes.append(reinterpret_cast<const char*>(b), n);
    };
    client.done = [](void* c, LoadId, void* user, const LoadResult&) {
        Host& h = *static_cast<Host*>(c);
        h.dones++;
        // The `user` pointer tells the requests apart: the failing one has an address, the movie
        // has null. This return also keeps the inner drain from going one level deeper.
        if (!user) return;  // the body's request
        // The failure's box: meanwhile the rest of the body arrives.
        h.resume->store(true);
        // Two posted ends are the failure's own and the movie's, so by then the second half is
        // queued behind the first, which the outer drain has not delivered yet.
        for (int i = 0; i < 2000 && h.donesPosted < 2; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        LoaderQueueDrain(*h.queue, *h.loader);
    };
    host.loader = LoaderCreate(client);
    int failing = 0;
    LoadRequest request;
    const std::string missing = server.Url("/missing"), movie = server.Url("/movie");
    request.url = missing.c_str();
    request.user = &failing;
    ASSERT_NE(LoaderStart(*host.loader, request), 0u);
    // The failure must be queued before the movie starts, so that its `done` comes first in the
    // drain.
    ASSERT_TRUE(waitFor([&] { return host.donesPosted == 1; }));
    request.url = movie.c_str();
    request.user = nullptr;
    ASSERT_NE(LoaderStart(*host.loader, request), 0u);
    // Two messages are the failure's end and at least one piece of the movie.
    ASSERT_TRUE(waitFor([&] { return host.posted >= 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the first half, all of it

    // The failure, then the first half of the body; the second half comes
    // while the failure is shown.
    LoaderQueueDrain(*host.queue, *host.loader);
    // Drains again on each try, in case the movie's end was not yet handled by the drain above.
    ASSERT_TRUE(waitFor([&] {
        LoaderQueueDrain(*host.queue, *host.loader);
        return LoaderActiveCount(*host.loader) == 0;
    }));
    EXPECT_EQ(host.dones, 2);
    EXPECT_EQ(host.bytes.size(), body.size());
    EXPECT_TRUE(host.bytes == body) << host.bytes.substr(0, 8) << "...";
    LoaderDestroy(host.loader);
    LoaderQueueDestroy(host.queue);
}

TEST(LoaderTextTest, ErrorMessageAndReasons) {
    // One buffer serves both texts, so each is checked before the next call overwrites it. No
    // loader or server is needed, as the reason is made from the result alone.
    char text[200];
    LoadErrorMessage("http://example.com/a.vxm", text, sizeof text);
    EXPECT_STREQ(text,
                 "An error occurred while attempting to open the URL http://example.com/a.vxm");
    LoadResult r;
    r.outcome = LoadOutcome::kFailed;
    r.failure = LoadFailure::kHttpStatus;
    r.httpStatus = 404;
    LoadFailureReason(r, text, sizeof text);
    EXPECT_STREQ(text, "HTTP status 404");
}

}  // namespace
}  // namespace vorla
