// Loads through the loader into a player, from a server of our own: where
// the data goes, what a failure or a non-movie leaves, and downloads whose
// movie goes away while they run.
#include "player/url_load.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/sprites.h"
#include "core/timeline.h"
#include "platform/memory.h"
#include "player/url_request.h"
#include "script/variables.h"
#include "tests/platform/http_test_server.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// `frames` frames after a skipped tag of `padding` bytes, so a movie can
// take several chunks.
std::vector<uint8_t> MovieOf(uint16_t frames, size_t padding = 0) {
    MovieWriter w;
    // With the default padding of 0 this tag is left out altogether, not written empty.
    if (padding) w.AddTag(200, std::vector<uint8_t>(padding, 0x5A));
    for (uint16_t i = 0; i < frames; i++)
        w.ShowFrame();
    return w.Finish();
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The walk starts behind the player, so the player's own movie is not looked at and a missing
// level gives null.
Movie* LevelOf(Player& p, int32_t n) {
    for (Movie* m = p.nextLevel; m; m = m->nextLevel)
        if (m->levelNumber == n) return m;
    return nullptr;
}

// A null timeline, a missing variable and a null value all read as "(none)", so a lookup that
// failed can be passed straight in. A variable set to an empty string still reads as "".
std::string ValueOf(const Timeline* t, const char* name) {
    const Variable* v = t ? FindVariable(*t, name) : nullptr;
    return v && v->value ? v->value : "(none)";
}

// A player whose loads go through UrlLoads; posted messages are held in a
// list the test dispatches, all or one at a time.
class UrlLoadsTest : public ::testing::Test {
  public:
    void SetUp() override {
        // Counted before the player and the loads exist, so the comparison in TearDown covers
        // whatever they allocate.
        blocksBefore = MemLiveBlocks();
        services.context = this;
        // The lambda captures nothing and reaches the fixture through the context. It reads loads
        // only when called, which is why it can be set up before UrlLoadsCreate has run.
        services.loadUrl = [](void* c, const UrlLoad& l) {
            UrlLoadsRequest(*static_cast<UrlLoadsTest*>(c)->loads, l);
        };
        UrlLoadHost host;
        host.context = this;
        // Downloads post while the test is running, so the list is changed under the lock. Nothing
        // is handled here: a message waits until Dispatch takes it or TearDown discards it.
        host.post = [](void* c, LoaderMessage* m) {
            UrlLoadsTest& t = *static_cast<UrlLoadsTest*>(c);
            std::lock_guard<std::mutex> hold(t.lock);
            t.posted.push_back(m);
        };
        // Errors share one list with browser calls, so a test can check both at once and an empty
        // list means neither happened.
        host.reportError = [](void* c, const char* message, const char* reason) {
            static_cast<UrlLoadsTest*>(c)->notes.push_back(std::string(message) + " (" + reason +
                                                           ")");
        };
        host.openInBrowser = [](void* c, const char* url, const char* post) {
            static_cast<UrlLoadsTest*>(c)->notes.push_back(std::string("browser ") + url +
                                                           (post ? std::string(" ") + post : ""));
        };
        player = new VirtualPlayer;
        HostAttach(*player, services);
        loads = UrlLoadsCreate(*player, host);
        Feed(*player, MovieWithClip());
    }

    // The order matters. The loads go first so that nothing is posted while the list is walked
    // without the lock, then messages never dispatched are discarded, then the player goes. Only
    // after that can the block count match.
    void TearDown() override {
        UrlLoadsDestroy(loads);
        for (LoaderMessage* m : posted)
            LoaderDiscard(m);
        delete player;
        EXPECT_EQ(MemLiveBlocks(), blocksBefore);
    }

    void Request(const std::string& url, const char* target, uint8_t flags,
                 const char* post = nullptr) {
        // The request takes writable strings, so the URL and target are copied into locals that
        // live until the load has been carried out.
        std::string u = url, t = target;
        HandleUrlRequest(*player, {u.data(), t.data(), const_cast<char*>(post), flags});
        UrlLoadsCarryOut(*loads);
    }

    // Waits until every started load has posted its last message.
    void AwaitPosts() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // A load counts as active until its last message is dispatched, so last messages still
            // held are subtracted. With 4 active loads and 3 such messages, 1 is open and the wait
            // goes on.
            int open = static_cast<int>(UrlLoadsActive(*loads));
            {
                std::lock_guard<std::mutex> hold(lock);
                for (LoaderMessage* m : posted)
                    open -= LoaderMessageIsDone(m);
            }
            // Running out of time also just returns; the checks that follow in the test then show
            // what is missing.
            if (open <= 0 || std::chrono::steady_clock::now() > end) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Dispatches the first `n` held messages (all when n < 0).
    void Dispatch(int n = -1) {
        std::vector<LoaderMessage*> now;
        {
            std::lock_guard<std::mutex> hold(lock);
            // Asking for more than is held takes what there is: n = 1 with an empty list
            // dispatches nothing.
            const size_t count = n < 0 ? posted.size() : std::min<size_t>(n, posted.size());
            now.assign(posted.begin(), posted.begin() + count);
            // Taken off the list before dispatching, so TearDown cannot discard a message a second
            // time, and the lock is free while the handlers run.
            posted.erase(posted.begin(), posted.begin() + count);
        }
        for (LoaderMessage* m : now)
            UrlLoadsDispatch(*loads, m);
        UrlLoadsCarryOut(*loads);
    }

    // One round only: a load started by the dispatching itself is not waited for.
    void LoadAll() {
        AwaitPosts();
        Dispatch();
    }

    int64_t blocksBefore = 0;
    HostServices services = kNoHostServices;
    // Plain pointers, because both objects must be gone before TearDown counts blocks, and members
    // are destroyed only after it.
    VirtualPlayer* player = nullptr;
    UrlLoads* loads = nullptr;
    // Guards posted, not notes.
    std::mutex lock;
    std::vector<LoaderMessage*> posted;
    std::vector<std::string> notes;
};

TEST_F(UrlLoadsTest, DownloadsGoWhereTheRequestSaysAndFailuresLeaveNothing) {
    const std::vector<uint8_t> three = MovieOf(3, 150000);
    HttpTestServer server([&](const HttpRequest& q) {
        HttpResponse r;
        r.body = Text(three);
        if (q.path == "/dir/vars.txt") {
            r.contentType = "text/plain";
            r.body = "score=10&name=Ann";
        }
        // The body is still a whole movie, so an empty level 2 shows that the status alone stops
        // the load. The same holds for the content type of the page below.
        if (q.path == "/missing.vxm") r.status = 404;
        if (q.path == "/page.html") r.contentType = "text/html";
        if (q.path == "/dir/long.vxm") r.body += std::string(70000, 'j');
        return r;
    });
    HostSetBaseUrl(*player, server.Url("/dir/main.vxm").c_str());

    Request("three.vxm?x=5", "_level1", 0);  // relative to the base URL
    // 0xC0 joins 0x40, the target is a clip, and 0x80, the data is variables.
    Request("vars.txt", "/clip", 0xC0);
    Request("/missing.vxm", "_level2", 0);
    Request(server.Url("/page.html"), "_level3", 0, "a=1");
    Request("long.vxm", "_level5", 0);  // more bytes than the movie declares
    LoadAll();

    Movie* one = LevelOf(*player, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->available, three.size());
    EXPECT_STREQ(one->url, server.Url("/dir/three.vxm?x=5").c_str());
    EXPECT_EQ(ValueOf(one, "x"), "5");
    Movie* five = LevelOf(*player, 5);
    ASSERT_NE(five, nullptr);
    // The 70000 extra bytes are not kept: the count ends at the length the movie declares.
    EXPECT_EQ(five->available, three.size());
    EXPECT_FALSE(IsError(five->result));
    Timeline* clip = FindTarget(*player->rootObject, "/clip");
    EXPECT_EQ(ValueOf(clip, "score"), "10");
    EXPECT_EQ(ValueOf(clip, "name"), "Ann");
    // Nothing arrived for these: no level was made.
    EXPECT_EQ(LevelOf(*player, 2), nullptr);
    EXPECT_EQ(LevelOf(*player, 3), nullptr);
    // The downloads may finish in any order, so the notes are sorted first; "An" comes before
    // "browser" since capitals sort lower.
    std::sort(notes.begin(), notes.end());
    EXPECT_EQ(notes,
              (std::vector<std::string>{"An error occurred while attempting to open the URL " +
                                            server.Url("/missing.vxm") + " (HTTP status 404)",
                                        "browser " + server.Url("/page.html") + " a=1"}));
    // Every request named the main movie as its referer.
    for (const HttpRequest& q : server.Requests())
        EXPECT_EQ(q.Header("Referer"), server.Url("/dir/main.vxm")) << q.path;
}

TEST_F(UrlLoadsTest, AStreamWhoseMovieGoesAwayIsDropped) {
    const std::vector<uint8_t> big = MovieOf(2, 300000);
    // Cut short, so a stream that wrongly went on feeding it would show.
    std::vector<uint8_t> small = MovieOf(7, 5000);
    small.resize(1000);
    HttpTestServer server([&](const HttpRequest&) {
        HttpResponse r;
        r.body = Text(big);
        return r;
    });
    const std::string dir = ::testing::TempDir() + "url_loads_test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/small.vxm", std::ios::binary) << Text(small);
    const std::string smallUrl = "file://" + dir + "/small.vxm";

    struct Case {
        const char* name;
        const char* target;
        uint8_t flags;
        // What happens after the first chunk arrived.
        std::function<void(UrlLoadsTest&)> meanwhile;
        bool levelOne;  // level 1 holds the small movie afterwards
    } cases[] = {
        {"the level is unloaded", "_level1", 0, [](UrlLoadsTest& t) { UnloadLevel(*t.player, 1); },
         false},
        {"another movie replaces it", "_level1", 0,
         [&](UrlLoadsTest& t) { t.Request(smallUrl, "_level1", 0); }, true},
        {"it is unloaded and another takes its place", "_level1", 0,
         [&](UrlLoadsTest& t) {
             // The new movie gets the same level number, so a stream that found its movie by
             // number alone would feed the wrong one.
             UnloadLevel(*t.player, 1);
             t.Request(smallUrl, "_level1", 0);
         },
         true},
        {"the clip it loads into is removed", "/clip", 0x40,
         [](UrlLoadsTest& t) { RemoveClip(*FindTarget(*t.player->rootObject, "/clip")); }, false},
        {"the movie closes", "_level0", 0, [](UrlLoadsTest& t) { UnloadLevel(*t.player, 0); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier case may have removed the clip or closed level 0, so the main movie is fed
        // again for each.
        Feed(*player, MovieWithClip());
        UnloadLevel(*player, 1);
        Request(server.Url("/big.vxm"), c.target, c.flags);
        AwaitPosts();
        // Only the first message goes out; the rest of the big movie is still held when its target
        // goes away.
        Dispatch(1);
        c.meanwhile(*this);
        Dispatch();
        EXPECT_EQ(UrlLoadsActive(*loads), 0u);
        EXPECT_TRUE(notes.empty());
        Movie* one = LevelOf(*player, 1);
        if (!c.levelOne) {
            // An empty level may remain, as long as it holds no bytes.
            EXPECT_TRUE(one == nullptr || one->available == 0);
        } else {
            ASSERT_NE(one, nullptr);
            // Still the 1000 bytes of the cut file; any chunk of the big movie would raise the
            // count.
            EXPECT_EQ(one->available, small.size());
        }
        // A closed level 0 got none of the rest (the middle of a file is no movie).
        EXPECT_FALSE(IsError(player->result));
    }
}

TEST_F(UrlLoadsTest, StoppingDropsRunningDownloadsAndUnfinishedSinks) {
    HttpTestServer server([](const HttpRequest&) {
        HttpResponse r;
        r.contentType = "text/plain";
        r.body = std::string(100000, 'a');
        r.stallAfter = 1000;
        return r;
    });
    Request(server.Url("/slow.txt"), "_level0", 0x80);  // variables: a sink
    Request(server.Url("/slow.vxm"), "_level4", 0x80);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The loader threads post under the lock.
    const auto postedCount = [&] {
        std::lock_guard<std::mutex> hold(lock);
        return posted.size();
    };
    while (postedCount() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Dispatch();  // the sinks now hold data
    EXPECT_EQ(UrlLoadsActive(*loads), 2u);
    UrlLoadsStopAll(*loads);
    EXPECT_EQ(UrlLoadsActive(*loads), 0u);
    Dispatch();  // late messages are dropped
    EXPECT_TRUE(notes.empty());
    // TearDown checks that every block came back.
}

TEST(UrlLoadsLimitTest, TheDownloadCapIsTheMovieBufferLimit) {
    // The sum is made in 64 bits so it cannot wrap. A lower cap would refuse movies the buffer can
    // hold.
    EXPECT_EQ(kLoaderDefaultSizeCap, uint64_t{kMaxMovieLength} + kFileHeaderSize);
}

}  // namespace
}  // namespace vorla
