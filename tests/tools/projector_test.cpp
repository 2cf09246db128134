// vxm projector: the vorla program copied with a movie and its trailer.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "authoring/movie_writer.h"
#include "vxm_runner.h"

namespace vorla::testing {
namespace {

using VxmProjectorTest = ScratchDirTest;

// The smallest movie these tests need: one empty frame on a stage of 2000 twips, 100 pixels, a
// side. Its content never matters here, only that its bytes are carried over unchanged.
std::vector<uint8_t> Movie() {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.ShowFrame();
    return w.Finish();
}

// Eight bytes, two 32-bit values with the low byte first whatever the host's byte order: the
// marker goes out as 56 34 12 FA, and a length of 300 as 2C 01 00 00.
std::string Trailer(uint32_t length) {
    std::string t;
    for (uint32_t v : {0xFA123456u, length})
        for (int i = 0; i < 4; i++)
            t.push_back(static_cast<char>(v >> (8 * i)));
    return t;
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// comparison.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Permission bits alone, without the file type. A failed stat gives 0, which matches none of the
// modes expected below.
mode_t Mode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(VxmProjectorTest, WritesTheProgramWithTheMovieAppended) {
    const std::vector<uint8_t> movie = Movie();
    const std::string program(200, 'P');
    const std::string player = Write("vorla", std::vector<uint8_t>(program.begin(), program.end()));
    ASSERT_EQ(chmod(player.c_str(), 0755), 0);
    // The layout expected in every case: program, movie, trailer. The length in the trailer counts
    // the movie's bytes only, neither the program's nor its own eight.
    const std::string projected = program + std::string(movie.begin(), movie.end()) +
                                  Trailer(static_cast<uint32_t>(movie.size()));

    std::vector<uint8_t> padded = movie;
    padded.insert(padded.end(), {'x', 'y', 'z'});
    const struct {
        const char* what;
        std::string movie;
        std::string player;
    } cases[] = {
        {"a movie", Write("a.vxm", movie), player},
        // Bytes past the declared length are not the movie's.
        {"bytes after the movie", Write("b.vxm", padded), player},
        // A projector as the program: its movie gives way to the new one.
        {"from a projector", Write("a.vxm", movie),
         Write("old", std::vector<uint8_t>(projected.begin(), projected.end()))},
    };
    // All cases share one output path and expect the same bytes, so from the second case on the
    // command runs with its output file already there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The output is expected to have the program's mode, so each program gets 0755 first; the
        // old projector has only been written so far.
        chmod(c.player.c_str(), 0755);
        const std::string out = dir + "/out";
        const VxmRun r = Vxm({"projector", c.movie, "-o", out, "--player", c.player});
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
        EXPECT_EQ(Read(out), projected);
        EXPECT_EQ(Mode(out), 0755u);
    }
}

TEST_F(VxmProjectorTest, FindsVorlaOnThePath) {
    const std::vector<uint8_t> movie = Movie();
    const std::string movieFile = Write("a.vxm", movie);
    std::filesystem::create_directories(dir + "/bin");
    std::filesystem::create_directories(dir + "/nobin");
    // The two candidates hold different letters, so the output's bytes tell which one was taken.
    // Mode 0700 differs from the 0755 used above and shows that the mode follows the program
    // found.
    const std::string player = Write("bin/vorla", std::vector<uint8_t>(16, 'V'));
    ASSERT_EQ(chmod(player.c_str(), 0700), 0);
    Write("nobin/vorla", std::vector<uint8_t>(16, 'N'));  // not executable: passed over

    const char* saved = getenv("PATH");
    // Copied before the first setenv, which may invalidate the pointer getenv returned.
    const std::string path = saved ? saved : "";
    // The directory with the unusable candidate comes first, so the search has to go on past it to
    // succeed.
    setenv("PATH", (dir + "/nobin:" + dir + "/bin").c_str(), 1);
    const VxmRun found = Vxm({"projector", movieFile, "-o", dir + "/out"});
    setenv("PATH", (dir + "/nobin").c_str(), 1);
    const VxmRun missing = Vxm({"projector", movieFile, "-o", dir + "/out2"});
    // Put back before the checks, so that later tests in this process see the usual path whatever
    // the checks find.
    setenv("PATH", path.c_str(), 1);

    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_EQ(Read(dir + "/out"), std::string(16, 'V') + std::string(movie.begin(), movie.end()) +
                                      Trailer(uint32_t(movie.size())));
    EXPECT_EQ(Mode(dir + "/out"), 0700u);
    EXPECT_EQ(missing.code, 3);
    EXPECT_NE(missing.err.find("cannot find the vorla program"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/out2"));
}

TEST_F(VxmProjectorTest, BadCommandLinesAndInputsWriteNothing) {
    const std::vector<uint8_t> movie = Movie();
    const std::string good = Write("a.vxm", movie);
    // Three bytes short of the length its header declares, which gives exit code 1; the junk file
    // below is no movie at all and gives 4.
    const std::string cut = Write("cut.vxm", std::vector<uint8_t>(movie.begin(), movie.end() - 3));
    const std::string junk = Write("junk.vxm", std::vector<uint8_t>(40, 'j'));
    const std::string player = Write("vorla", std::vector<uint8_t>(64, 'P'));
    chmod(player.c_str(), 0755);
    const std::string out = dir + "/out";
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } cases[] = {
        {{"projector", good, "--player", player}, 2, "-o OUT is required"},
        {{"projector", "-o", out, "--player", player}, 2, "expected one FILE"},
        {{"projector", good, good, "-o", out, "--player", player}, 2, "expected one FILE"},
        {{"projector", good, "-o", out, "-o", out, "--player", player}, 2, "given twice"},
        {{"projector", good, "-o", out, "--frames", "3"}, 2, "unknown option"},
        {{"projector", good, "-o"}, 2, "needs a value"},
        {{"projector", dir + "/missing.vxm", "-o", out, "--player", player}, 3, "cannot read"},
        {{"projector", junk, "-o", out, "--player", player}, 4, "not a movie"},
        {{"projector", cut, "-o", out, "--player", player}, 1, "truncated"},
        {{"projector", good, "-o", out, "--player", dir + "/nothing"},
         3,
         "cannot read the program"},
        {{"projector", good, "-o", dir + "/no/out", "--player", player}, 3, "cannot write"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const auto& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const VxmRun r = Vxm(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        // No case may leave the shared output behind, not even the truncated movie.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const VxmRun help = Vxm({"projector", "--help"});
    EXPECT_EQ(help.code, 0);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // help begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: vxm projector MOVIE -o OUT", 0), 0u);
    EXPECT_NE(Vxm({"--help"}).out.find("projector MOVIE -o OUT"), std::string::npos);
}

}  // namespace
}  // namespace vorla::testing
