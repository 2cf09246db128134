// URL requests after an action run, and the host API a host loads their
// data through: where each request goes (host, level, clip, browser), what
// is emptied or unloaded on the way, and what a load leaves in the movie it
// fills.
#include "player/url_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/character.h"
#include "core/sprites.h"
#include "core/timeline.h"
#include "player/host_api.h"
#include "script/variables.h"

namespace vorla {
namespace {

using namespace vorla::testing;

// Every service call a request makes, as one line of text.
struct Recorder {
    std::vector<std::string> calls;
    HostServices services = kNoHostServices;

    Recorder() {
        services.context = this;
        services.loadUrl = [](void* c, const UrlLoad& l) {
            std::string s = std::string("load ") + l.url + " level " + std::to_string(l.level);
            if (l.target) s += std::string(" target ") + l.target;
            if (l.postData) s += std::string(" post ") + l.postData;
            if (l.loadVariables) s += " variables";
            static_cast<Recorder*>(c)->calls.push_back(s);
        };
        services.hostCommand = [](void* c, const char* command, const char* arguments) {
            static_cast<Recorder*>(c)->calls.push_back(std::string("command ") + command + " (" +
                                                       arguments + ")");
        };
        services.openInBrowser = [](void* c, const char* url, const char* postData) {
            static_cast<Recorder*>(c)->calls.push_back(
                std::string("browser ") + url +
                (postData ? std::string(" post ") + postData : std::string()));
        };
    }
};

std::vector<uint8_t> OneFrame() {
    MovieWriter w;
    w.ShowFrame();
    return w.Finish();
}

Timeline* Find(Player& p, const char* path) {
    return p.rootObject ? FindTarget(*p.rootObject, path) : nullptr;
}

std::string ValueOf(const Timeline* t, const char* name) {
    const Variable* v = t ? FindVariable(*t, name) : nullptr;
    return v && v->value ? v->value : "(none)";
}

// Level 1 exists (and is not just an empty level made on the way).
bool HasLevelOne(Player& p) {
    for (Movie* m = p.nextLevel; m; m = m->nextLevel)
        if (m->levelNumber == 1) return true;
    return false;
}

class UrlRequestTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostAttach(player, recorder.services);
        Feed(player, MovieWithClip(1, 100, 0));
        Movie* one = HostLevel(player, 1);
        ASSERT_NE(one, nullptr);
        Feed(*one, OneFrame());
        ASSERT_NE(Find(player, "/clip"), nullptr);
    }

    void Request(const char* url, const char* target, uint8_t flags,
                 const char* postData = nullptr) {
        std::string u = url, t = target, d = postData ? postData : "";
        UrlRequest r = {u.data(), t.data(), postData ? d.data() : nullptr, flags};
        HandleUrlRequest(player, r);
    }

    Recorder recorder;
    VirtualPlayer player;
};

TEST_F(UrlRequestTest, EachRequestGoesWhereItsTargetSays) {
    struct Case {
        const char* url;
        const char* target;
        uint8_t flags;
        const char* postData;
        const char* call;   // "" for none
        int clipCharacter;  // 2 kept, kEmptyClipId emptied
        bool levelOne;      // level 1 still there
    } cases[] = {
        // Host commands: the name after the prefix (any case), the target
        // as the argument; nothing else happens.
        {"QXCommand:fullscreen", "true", 0, nullptr, "command fullscreen (true)", 2, true},
        {"qxcommand:Quit", "", 0, nullptr, "command Quit ()", 2, true},
        {"QXCommand:quit", "_level1", 0x40, nullptr, "command quit (_level1)", 2, true},
        // Levels, by either level prefix; the load itself empties the level.
        {"b.vxm", "_level1", 0, nullptr, "load b.vxm level 1", 2, true},
        {"b.vxm", "_VORLA7", 0, "a=1", "load b.vxm level 7 post a=1", 2, true},
        {"v.txt", "_level0", 0x80, nullptr, "load v.txt level 0 variables", 2, true},
        {"", "_level1", 0x80, nullptr, "load  level 1 variables", 2, true},
        // A clip: emptied before a movie comes, left alone for variables.
        {"b.vxm", "/clip", 0x40, nullptr, "load b.vxm level -1 target /clip", kEmptyClipId, true},
        {"", "/clip", 0x40, nullptr, "load  level -1 target /clip", kEmptyClipId, true},
        {"v.txt", "/CLIP", 0xC0, nullptr, "load v.txt level -1 target /CLIP variables", 2, true},
        {"b.vxm", "/nothing", 0x40, nullptr, "", 2, true},
        {"v.txt", "/nothing", 0xC0, nullptr, "", 2, true},
        // An empty URL for a level unloads it.
        {"", "_level1", 0, nullptr, "", 2, false},
        // Any other target is a browser window; the target is not passed.
        {"page.html", "_blank", 0, "x=1", "browser page.html post x=1", 2, true},
        {"page.html", "", 0, nullptr, "browser page.html", 2, true},
        {"page.html", "clip", 0x80, nullptr, "browser page.html", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " -> " + c.target);
        VirtualPlayer p;
        Recorder r;
        HostAttach(p, r.services);
        Feed(p, MovieWithClip(1, 100, 0));
        Feed(*HostLevel(p, 1), OneFrame());
        std::string u = c.url, t = c.target, d = c.postData ? c.postData : "";
        HandleUrlRequest(p, {u.data(), t.data(), c.postData ? d.data() : nullptr, c.flags});
        if (*c.call)
            EXPECT_EQ(r.calls, std::vector<std::string>{c.call});
        else
            EXPECT_TRUE(r.calls.empty()) << r.calls[0];
        const PlacedObject* clip = At(p.rootObject, 1);
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->character->id, c.clipCharacter);
        EXPECT_EQ(NameOf(clip), "clip");  // an emptied clip keeps its name
        EXPECT_EQ(HasLevelOne(p), c.levelOne);
    }
}

TEST_F(UrlRequestTest, AnEmptyUrlForLevelZeroClosesTheMovie) {
    Request("", "_level0", 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(player.rootObject, nullptr);
    EXPECT_EQ(player.buffer, nullptr);
    EXPECT_FALSE(HasLevelOne(player));  // closing level 0 closes them all
}

TEST_F(UrlRequestTest, AClipTargetThatIsALevelRootUnloadsTheLevel) {
    // The interpreter never sends a level with the clip flag, but a path can
    // still resolve to a level's root (once the level shows its first frame).
    TickFrame(player);
    ASSERT_NE(Find(player, "_level1"), nullptr);
    Request("b.vxm", "_level1", 0x40);
    EXPECT_FALSE(HasLevelOne(player));
    EXPECT_EQ(recorder.calls, std::vector<std::string>{"load b.vxm level -1 target _level1"});
}

TEST_F(UrlRequestTest, ALevelLoadKeepsTheUrlAndTakesItsQueryAsVariables) {
    const UrlLoad load = {"b.vxm?x=1&y=two+words", 2, nullptr, nullptr, false};
    Movie* m = HostBeginLoad(player, load, "file:///d/b.vxm?x=1&y=two+words");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->levelNumber, 2);
    EXPECT_STREQ(m->url, "file:///d/b.vxm?x=1&y=two+words");
    EXPECT_EQ(ValueOf(m, "x"), "1");
    EXPECT_EQ(ValueOf(m, "y"), "two words");
    Feed(*m, OneFrame());
    HostFinishLoad(player, m);  // nothing for a movie
    EXPECT_EQ(ValueOf(m, "y"), "two words");

    // Loading the level again replaces the movie, its URL and its variables.
    m = HostBeginLoad(player, {"c.vxm", 2, nullptr, nullptr, false}, "file:///d/c.vxm");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->url, "file:///d/c.vxm");
    EXPECT_EQ(ValueOf(m, "x"), "(none)");
}

TEST_F(UrlRequestTest, AMovieLoadIntoAClipReplacesItKeepingItsPlace) {
    Movie* m = HostBeginLoad(player, {"b.vxm", -1, "/clip", nullptr, false}, "file:///b.vxm?k=v");
    ASSERT_NE(m, nullptr);
    const PlacedObject* o = At(player.rootObject, 1);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->character->kind, KindLoadedMovie);
    EXPECT_EQ(o->timeline, m);
    EXPECT_EQ(NameOf(o), "clip");
    EXPECT_EQ(o->matrix.tx, 100);
    EXPECT_EQ(ValueOf(m, "k"), "v");
    Feed(*m, OneFrame());
    HostFinishLoad(player, m);
    // A clip that is gone by the time the data comes takes nothing.
    EXPECT_EQ(HostBeginLoad(player, {"b.vxm", -1, "/gone", nullptr, false}, "file:///b.vxm"),
              nullptr);
}

TEST_F(UrlRequestTest, VariablesLoadsReachTheirTimelineWhenFinished) {
    struct Case {
        int32_t level;
        const char* target;
        const char* path;  // where the variables land
    } cases[] = {
        {0, nullptr, "_level0"},    {1, nullptr, "_level1"}, {-1, "/clip", "/clip"},
        {-1, "_level1", "_level1"}, {3, nullptr, "_level3"},  // a level made for them
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Movie* sink = HostBeginLoad(player, {"v.txt", c.level, c.target, nullptr, true},
                                    "file:///v.txt?not=this");
        ASSERT_NE(sink, nullptr);
        const std::string load = std::to_string(++n);
        const std::string text = "load=" + load + "&b=%41%42&c";
        HostAppendData(*sink, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        // Nothing arrives before the load is finished.
        Timeline* t = Find(player, c.path);
        EXPECT_NE(ValueOf(t, "load"), load);
        HostFinishLoad(player, sink);
        t = Find(player, c.path);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(ValueOf(t, "load"), load);
        EXPECT_EQ(ValueOf(t, "b"), "AB");
        EXPECT_EQ(ValueOf(t, "c"), "");
        EXPECT_EQ(ValueOf(t, "not"), "(none)");  // a sink's URL query is no variables
    }
}

TEST_F(UrlRequestTest, VariablesAreWalkedInDisplayOrderWithTheirPaths) {
    auto load = [&](int32_t level, const char* target, const std::string& text) {
        Movie* sink = HostBeginLoad(player, {"v", level, target, nullptr, true}, "v");
        ASSERT_NE(sink, nullptr);
        HostAppendData(*sink, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        HostFinishLoad(player, sink);
    };
    load(1, nullptr, "one=1");
    load(-1, "/clip", "z=26&a=1");
    load(0, nullptr, "top=0");
    std::vector<std::string> seen;
    HostForEachVariable(
        player,
        [](void* c, const PlacedObject&, const char* path, const char* name, const char* value) {
            static_cast<std::vector<std::string>*>(c)->push_back(std::string(path) + ":" + name +
                                                                 "=" + value);
        },
        &seen);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"/:top=0", "/clip:z=26", "/clip:a=1", "_level1:one=1"}));
}

TEST_F(UrlRequestTest, TheBaseUrlAndTheCodePage) {
    EXPECT_STREQ(HostBaseUrl(player), "");
    HostSetBaseUrl(player, "file:///movies/a.vxm");
    EXPECT_STREQ(HostBaseUrl(player), "file:///movies/a.vxm");
    HostSetBaseUrl(player, nullptr);
    EXPECT_STREQ(HostBaseUrl(player), "");

    EXPECT_TRUE(HostSetCodePage(player, 932));
    EXPECT_EQ(player.codePage, 932u);
    EXPECT_FALSE(HostSetCodePage(player, 65001));
    EXPECT_EQ(player.codePage, 932u);
}

}  // namespace
}  // namespace vorla
