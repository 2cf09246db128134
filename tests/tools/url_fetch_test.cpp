// vxm with network URLs: a movie given as an http URL plays as the same
// file does, a failed download is one line and exit code 3, and the loads a
// movie asks for go over the network through the headless host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "player/url_request.h"
#include "tests/platform/http_test_server.h"
#include "tools/headless_host.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;
using tools::HeadlessHost;

// A square that moves over three frames.
std::vector<uint8_t> MovingSquare() {
    // Three ShowFrame calls, one after the placement and one for each of the two moves, give the
    // frame count of 3 that the render test expects.
    MovieWriter w;
    DefineSquare(w.tags, 1);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 1, 100, 100)));
    w.ShowFrame();
    for (int x : {300, 600}) {
        w.AddTag(TagPlace2, Place2Body(MoveTo(1, x, 200)));
        w.ShowFrame();
    }
    return w.Finish();
}

// A file that cannot be opened reads as an empty string, so a frame missing from one folder shows
// up as a mismatch with a nonempty one.
std::string FileText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class UrlFetchTest : public ScratchDirTest {
  protected:
    // The base SetUp comes first because it creates the folder that Write puts square.vxm in.
    void SetUp() override {
        ScratchDirTest::SetUp();
        movie = MovingSquare();
        path = Write("square.vxm", movie);
    }
    std::vector<uint8_t> movie;
    std::string path;
    // The handler reads movie when a request arrives, so it serves what SetUp filled in although
    // the server is constructed earlier. Declared after movie, the server is destroyed before the
    // bytes it reads.
    HttpTestServer server{[this](const HttpRequest& q) {
        HttpResponse r;
        // Each path gets the full movie as its body, even the two failing ones, so only the status
        // or the content type can make a download fail.
        r.body = std::string(movie.begin(), movie.end());
        if (q.path == "/missing.vxm") r.status = 404;
        if (q.path == "/page.html") r.contentType = "text/html";
        return r;
    }};
};

TEST_F(UrlFetchTest, AMovieFromAUrlRendersAsTheFileDoes) {
    const VxmRun fromFile = Vxm({"render", "-o", dir + "/file", path});
    const VxmRun fromUrl = Vxm({"render", "-o", dir + "/url", server.Url("/square.vxm")});
    ASSERT_EQ(fromFile.code, 0) << fromFile.err;
    ASSERT_EQ(fromUrl.code, 0) << fromUrl.err;
    int frames = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/file")) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(FileText(dir + "/url/" + name), FileText(e.path().string())) << name;
        frames++;
    }
    // Without this count, an empty output folder would let the comparison loop pass having
    // compared nothing.
    EXPECT_EQ(frames, 3);

    const VxmRun info = Vxm({"info", server.Url("/square.vxm")});
    EXPECT_EQ(info.code, 0) << info.err;
    EXPECT_THAT(info.out, ::testing::HasSubstr("complete"));
    const VxmRun tree = Vxm({"tree", server.Url("/square.vxm")});
    EXPECT_EQ(tree.code, 0) << tree.err;
    // The two runs name different sources, so equal output also shows that the tree does not
    // depend on where the movie came from.
    EXPECT_EQ(tree.out, Vxm({"tree", path}).out);
}

TEST_F(UrlFetchTest, AFailedDownloadIsOneLineAndExitCodeThree) {
    struct Case {
        std::string url;
        std::string reason;
    } cases[] = {
        {server.Url("/missing.vxm"), "HTTP status 404"},
        {server.Url("/page.html"),
         "not a movie: the server's content type is neither of a movie's"},
    };
    for (const Case& c : cases)
        for (const char* command : {"info", "render", "tree"}) {
            SCOPED_TRACE(std::string(command) + " " + c.url);
            std::vector<std::string> args = {command};
            // Only render is given an output folder, and it goes in before the URL is appended as
            // the last argument.
            if (std::string(command) == "render") args.insert(args.end(), {"-o", dir + "/x"});
            args.push_back(c.url);
            const VxmRun r = Vxm(args);
            EXPECT_EQ(r.code, 3);
            // The whole of err is compared, so a second line or a repeated message would fail as
            // well.
            EXPECT_EQ(r.err, "vxm: An error occurred while attempting to open the URL " + c.url +
                                 " (" + c.reason + ")\n");
            EXPECT_EQ(r.out, "");
        }
}

TEST_F(UrlFetchTest, TheMoviesOwnLoadsGoOverTheNetwork) {
    std::ostringstream log;
    HeadlessHost host;
    host.SetLog(log);
    // The base URL serves to resolve relative requests; level 0 itself gets its bytes directly on
    // the next line.
    host.SetBaseUrl(server.Url("/dir/main.vxm"));
    host.LoadLevelZero(movie);
    auto request = [&](const char* url, const char* target) {
        // The request takes pointers to writable characters, so the literals are copied into
        // strings that outlive both calls below.
        std::string u = url, t = target;
        HandleUrlRequest(host.player(), {u.data(), t.data(), nullptr, 0});
        host.CarryOutLoads();
    };
    request("square.vxm", "_level1");
    request("/missing.vxm", "_level2");
    // Both downloads are under way by now, and the level chain and the log are looked at only
    // after they have ended.
    EXPECT_TRUE(host.WaitForDownloads(20000));
    Movie* one = nullptr;
    for (Movie* m = host.player().nextLevel; m; m = m->nextLevel)
        if (m->levelNumber == 1) one = m;
    ASSERT_NE(one, nullptr);
    // The byte count shows that the whole movie arrived, not just enough of it to create the
    // level.
    EXPECT_EQ(one->available, movie.size());
    EXPECT_STREQ(one->url, server.Url("/dir/square.vxm").c_str());
    // The level 1 load adds nothing to the log, so the failed one is its entire content.
    EXPECT_EQ(log.str(), "vxm: An error occurred while attempting to open the URL " +
                             server.Url("/missing.vxm") + " (HTTP status 404)\n");
}

}  // namespace
}  // namespace vorla
