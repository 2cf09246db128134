// The headless host's answers to what a movie asks for: files relative to
// the movie loaded into levels, clips and variables, and the notes for what
// it does not do (network, browser) or cannot (a missing file).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "core/sprites.h"
#include "core/timeline.h"
#include "player/url_request.h"
#include "script/variables.h"
#include "tools/headless_host.h"
#include "tools/variables_print.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using ::testing::HasSubstr;
using tools::HeadlessHost;

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// A null timeline, an unknown variable and a null value all give "(none)", so a failed lookup ends
// as a readable mismatch instead of a crash.
std::string ValueOf(const Timeline* t, const char* name) {
    const Variable* v = t ? FindVariable(*t, name) : nullptr;
    return v && v->value ? v->value : "(none)";
}

// The walk starts at the player itself, so 0 can be looked up like any other level. Null means
// that no such level exists, which the tests use to show that nothing was loaded.
Movie* LevelOf(Player& p, int32_t n) {
    for (Movie* m = &p; m; m = m->nextLevel)
        if (m->levelNumber == n) return m;
    return nullptr;
}

class UrlLoadTest : public ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // The folder must exist before Write, since opening an output stream does not create
        // missing folders.
        std::filesystem::create_directory(dir + "/sub");
        moviePath = Write("sub/main.vxm", MovieWithClip());
        host.SetLog(log);
        // The movie sits in sub, so a relative URL resolves there: "two.vxm" means sub/two.vxm and
        // "../up.vxm" means up.vxm in the scratch folder.
        host.SetBaseUrl(HeadlessHost::FileUrl(moviePath));
        host.LoadLevelZero(MovieWithClip());
    }

    // Makes a request and carries out its loads before returning, so a test can check the result
    // at once. A null postData is passed on as null, which keeps "no post data" distinct from an
    // empty string.
    void Request(const char* url, const char* target, uint8_t flags,
                 const char* postData = nullptr) {
        std::string u = url, t = target, d = postData ? postData : "";
        HandleUrlRequest(host.player(), {u.data(), t.data(), postData ? d.data() : nullptr, flags});
        host.CarryOutLoads();
    }

    // Gives null when there is no root object, which ValueOf accepts.
    Timeline* Find(const char* path) {
        Player& p = host.player();
        return p.rootObject ? FindTarget(*p.rootObject, path) : nullptr;
    }

    std::string moviePath;
    std::ostringstream log;
    // Declared after log, so the host is destroyed before the stream it was given.
    HeadlessHost host;
};

TEST_F(UrlLoadTest, FileUrlsAreAbsoluteAndEscaped) {
    // The space, the percent sign and the question mark become %20, %25 and %3F, while the slashes
    // stay. An unescaped question mark would start a query.
    EXPECT_EQ(HeadlessHost::FileUrl("/a b/c%d?.vxm"), "file:///a%20b/c%25d%3F.vxm");
    // Dot segments are resolved: "/x/./y/../z.vxm" drops the ".", then "y" with its "..", leaving
    // /x/z.vxm.
    EXPECT_EQ(HeadlessHost::FileUrl("/x/./y/../z.vxm"), "file:///x/z.vxm");
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(HeadlessHost::FileUrl("m.vxm"), HeadlessHost::FileUrl(cwd + "/m.vxm"));
    // Level 0 knows where it came from.
    ASSERT_NE(host.player().url, nullptr);
    EXPECT_EQ(host.player().url, HeadlessHost::FileUrl(moviePath));
}

TEST_F(UrlLoadTest, MoviesLoadIntoLevelsAndClipsRelativeToTheMovie) {
    // Each file has its own frame count, so the count alone tells which one was loaded.
    Write("sub/two.vxm", MovieWithClip(3));
    Write("up.vxm", MovieWithClip(2));
    Write("sub/with space.vxm", MovieWithClip(4));
    struct Case {
        const char* url;
        const char* target;
        uint8_t flags;
        const char* file;  // the file the movie came from, under dir
        uint32_t frames;   // its frame count
    } cases[] = {
        {"two.vxm", "_level1", 0, "sub/two.vxm", 3},
        {"../up.vxm", "_level2", 0, "up.vxm", 2},
        {"with%20space.vxm", "_level1", 0, "sub/with space.vxm", 4},
        {"two.vxm", "/clip", 0x40, "sub/two.vxm", 3},
    };
    // The cases share one host and build on each other: the third loads into level 1 again and
    // must replace the three-frame movie there with the four-frame one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Request(c.url, c.target, c.flags);
        const Movie* m = nullptr;
        // With 0x40 set the target is a clip's path, and the loaded movie is found as the object
        // at depth 1; without it the target is a level name.
        if (c.flags & 0x40) {
            const PlacedObject* o = At(host.player().rootObject, 1);
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->character->kind, KindLoadedMovie);
            // The cast relies on the kind checked just above, as the field's type does not say
            // that the timeline is a Movie.
            m = static_cast<const Movie*>(o->timeline);
        } else {
            m = LevelOf(host.player(), ParseLevelName(c.target));
        }
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->frameCount, c.frames);
        ASSERT_NE(m->url, nullptr);
        EXPECT_EQ(m->url, HeadlessHost::FileUrl(dir + "/" + c.file));
    }
    EXPECT_EQ(log.str(), "");
}

TEST_F(UrlLoadTest, AQueryGivesTheNewMovieVariablesAndIsNoPartOfTheFileName) {
    Write("sub/two.vxm", MovieWithClip());
    // Only "two.vxm" names the file; n=42 and who=me become variables of the new level.
    Request("two.vxm?n=42&who=me", "_level1", 0);
    const Movie* m = LevelOf(host.player(), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->frameCount, 1u);
    EXPECT_EQ(ValueOf(m, "n"), "42");
    EXPECT_EQ(ValueOf(m, "who"), "me");
    EXPECT_EQ(log.str(), "");
}

TEST_F(UrlLoadTest, VariablesFromFilesReachTheirTimelines) {
    // The values are form-encoded: the plus in "Ann+Lee" turns into a space and %0A into a
    // newline.
    Write("sub/vars.txt", Bytes("score=10&name=Ann+Lee&line=a%0Ab"));
    Request("vars.txt", "_level0", 0x80);
    EXPECT_EQ(ValueOf(&host.player(), "score"), "10");
    EXPECT_EQ(ValueOf(&host.player(), "name"), "Ann Lee");
    Write("sub/clip.txt", Bytes("inside=yes"));
    // 0xC0 combines the 0x80 of the variable load above with the 0x40 that marks a clip target.
    Request("clip.txt", "/clip", 0xC0);
    EXPECT_EQ(ValueOf(Find("/clip"), "inside"), "yes");
    EXPECT_EQ(At(host.player().rootObject, 1)->character->id, 2);  // not replaced
    EXPECT_EQ(log.str(), "");

    std::ostringstream out;
    tools::PrintVariables(host.player(), out);
    // The newline inside line is printed as a backslash and an n, which keeps each variable on one
    // output line.
    EXPECT_EQ(out.str(), "/:score=10\n/:name=Ann Lee\n/:line=a\\nb\n/clip:inside=yes\n");
}

TEST_F(UrlLoadTest, WhatIsNotLoadedIsReportedAndChangesNothing) {
    struct Case {
        const char* url;
        const char* target;
        uint8_t flags;
        const char* postData;
        std::string note;
    } cases[] = {
        {"missing.vxm", "_level1", 0, nullptr,
         "vxm: cannot load URL: " + HeadlessHost::FileUrl(dir + "/sub/missing.vxm") +
             ": No such file or directory\n"},
        {"../sub", "_level1", 0, nullptr,
         "vxm: cannot load URL: " + HeadlessHost::FileUrl(dir + "/sub") + ": it is a directory\n"},
        {"page.html", "_blank", 0, "q=1",
         "vxm: not opening in a browser: " + HeadlessHost::FileUrl(dir + "/sub/page.html") +
             " (post data: q=1)\n"},
        {"mailto:someone@example.com", "", 0, nullptr,
         "vxm: not opening in a browser: mailto:someone@example.com\n"},
        {"QXCommand:fullscreen", "true", 0, nullptr, "host command: fullscreen true\n"},
        {"QXCommand:showmenu", "", 0, nullptr, "host command: showmenu\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // The log is emptied for each case so that the comparison sees that case's note alone.
        log.str("");
        // For a host command the target is the argument: "fullscreen" with "true" is logged as
        // "fullscreen true", and an empty target leaves no trailing space.
        Request(c.url, c.target, c.flags, c.postData);
        EXPECT_EQ(log.str(), c.note);
        EXPECT_EQ(LevelOf(host.player(), 1), nullptr);
        EXPECT_FALSE(host.QuitRequested());
    }
    // Quit stands apart from the table because the loop expects every case to leave QuitRequested
    // false.
    Request("QXCommand:Quit", "", 0);
    EXPECT_TRUE(host.QuitRequested());
}

}  // namespace
}  // namespace vorla
