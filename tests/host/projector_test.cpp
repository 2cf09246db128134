// Projectors: a movie appended to a program with the 8-byte trailer, found
// and played at start-up, and what a damaged trailer does.
#include "host/projector.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "authoring/movie_writer.h"
#include "host_fixture.h"
#include "platform/url.h"
#include "tools/vxm.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

// Two frames of 150 x 100 pixels. The tests below compare the size and the frame count with these
// numbers, so they have to change together.
std::vector<uint8_t> SmallMovie() {
    MovieWriter w;
    w.frameRect = {0, 3000, 0, 2000};  // 150 x 100 pixels
    w.ShowFrame();
    w.ShowFrame();
    return w.Finish();
}

// Puts the parts one after another in the order given. A part may be empty and then adds nothing.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Builds the trailer by hand, apart from the code under test, so that a mistake there cannot hide.
// The magic can be replaced to make a damaged trailer.
std::vector<uint8_t> Trailer(uint32_t length, uint32_t magic = kProjectorMagic) {
    std::vector<uint8_t> t;
    // The magic comes first and then the length, four bytes each with the lowest first: 0x01020304
    // becomes 4, 3, 2, 1.
    for (uint32_t v : {magic, length})
        for (int i = 0; i < 4; i++)
            t.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return t;
}

TEST(ProjectorTest, TheTrailerWritesTheMagicAndLengthLittleEndian) {
    const std::string t = ProjectorTrailer(0x01020304);
    // Checked in two steps: the program's trailer against the helper, then the helper against
    // bytes written out, so the helper can be relied on in the other tests.
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.end()), Trailer(0x01020304));
    EXPECT_EQ(Trailer(0x01020304), (std::vector<uint8_t>{0x56, 0x34, 0x12, 0xFA, 4, 3, 2, 1}));
}

TEST(ProjectorTest, AppendedMoviesAndDamagedTrailers) {
    const std::vector<uint8_t> program(300, 0x7F);
    const std::vector<uint8_t> movie = SmallMovie();
    const uint32_t size = static_cast<uint32_t>(movie.size());
    // `projector` is whether the trailer is recognised and `playsMovie` whether a movie then
    // starts. They differ when the magic is right but the length is not. With length size + 1 in a
    // file of size + 8 bytes, the movie would start at (size + 8) - 8 - (size + 1) = -1.
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        bool projector;
        bool playsMovie;
    } cases[] = {
        {"a movie after the program", Join({program, movie, Trailer(size)}), true, true},
        {"the movie is the whole file", Join({movie, Trailer(size)}), true, true},
        {"wrong magic", Join({program, movie, Trailer(size, 0xFA123457)}), false, false},
        {"no trailer", Join({program, movie}), false, false},
        {"shorter than a trailer", {0x56, 0x34, 0x12, 0xFA, 0}, false, false},
        // The seek before the file's start fails and nothing is read.
        {"a length past the file's start", Join({movie, Trailer(size + 1)}), true, false},
        {"a length of 0", Join({program, movie, Trailer(0)}), true, false},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The same path is written anew for each case, and a new Application is made, so nothing a
        // case loaded can pass for the result of the next.
        const std::string path = dir.Write("player", c.file);
        Clock clock = VirtualClock(0);
        Application app(clock);
        EXPECT_EQ(LoadAppendedMovie(app.player, path), c.projector);
        int32_t w = 0, h = 0;
        EXPECT_EQ(HostMovieFrameSize(app.player, w, h), c.playsMovie);
        EXPECT_EQ(app.player.started, c.playsMovie);
        if (c.playsMovie) {
            EXPECT_EQ(w, 150);
            EXPECT_EQ(h, 100);
            EXPECT_EQ(app.player.frameCount, 2u);
            // The base URL is that of the projector file itself, since the movie has no file of
            // its own.
            EXPECT_EQ(HostBaseUrl(app.player), UrlFromPath(path));
        }
    }
    Clock clock = VirtualClock(0);
    Application app(clock);
    // A file that cannot be opened is simply not a projector.
    EXPECT_FALSE(LoadAppendedMovie(app.player, dir.path() + "/missing"));
}

TEST(ProjectorTest, AProjectorPlaysItsMovieAndIgnoresDropsButAnArgumentWins) {
    TempDir dir;
    const std::vector<uint8_t> movie = SmallMovie();
    const std::string projector = dir.Write(
        "projector",
        Join({std::vector<uint8_t>(64, 1), movie, Trailer(static_cast<uint32_t>(movie.size()))}));
    const std::string other = dir.Write("other.vxm", SmallMovie());
    {
        WindowFixture f;
        f.window->Start("", projector);
        EXPECT_TRUE(f.app.projector);
        EXPECT_EQ(f.window->size(), QSize(150, 100));
        EXPECT_TRUE(f.player().started);

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
        // The movie offered here is a good one, so a refusal can come only from the window being a
        // projector.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.window.get(), &enter);
        EXPECT_FALSE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
        // Qt would not send a drop after a refused drag. It is sent anyway to check that the drop
        // handler refuses by itself.
        QApplication::sendEvent(f.window.get(), &drop);
        // The two movies are alike, so the base URL is what tells which one is loaded.
        EXPECT_EQ(HostBaseUrl(f.player()), UrlFromPath(projector));
    }
    {
        WindowFixture f;
        // The program holds a movie here too, but the named one is opened and the player does not
        // count as a projector, which keeps its Open command and drops.
        f.window->Start(other, projector);
        EXPECT_FALSE(f.app.projector);
        EXPECT_EQ(HostBaseUrl(f.player()), UrlFromPath(other));
    }
}

// The program finds itself through /proc/self/exe, a link: relative URLs of
// its movie resolve next to the file the link names, not in /proc.
TEST(ProjectorTest, TheBaseUrlIsThatOfTheFileALinkNames) {
    TempDir dir;
    const std::vector<uint8_t> movie = SmallMovie();
    const std::string real =
        dir.Write("projector", Join({movie, Trailer(static_cast<uint32_t>(movie.size()))}));
    // The link lies in a folder of its own, so the two possible answers differ: next to the link
    // would be bin/other.vxm, next to the file it names other.vxm.
    std::filesystem::create_directory(dir.path() + "/bin");
    const std::string link = dir.path() + "/bin/exe";
    std::filesystem::create_symlink(real, link);
    Clock clock = VirtualClock(0);
    Application app(clock);
    ASSERT_TRUE(LoadAppendedMovie(app.player, link));
    EXPECT_EQ(HostBaseUrl(app.player), UrlFromPath(real));
    EXPECT_EQ(ResolveUrl("other.vxm", HostBaseUrl(app.player)),
              UrlFromPath(dir.path() + "/other.vxm"));
}

// The program itself with the demo appended, run as a process.
TEST(ProjectorTest, TheVorlaProgramWithTheDemoAppendedPlaysIt) {
    TempDir dir;
    const std::vector<uint8_t> demo = ReadFile(VORLA_DEMO_MOVIE);
    // Stops here if the demo cannot be read, rather than building a projector around an empty
    // movie.
    ASSERT_FALSE(demo.empty());
    const std::string projector = dir.Write(
        "demo_projector",
        Join({ReadFile(VORLA_PROGRAM), demo, Trailer(static_cast<uint32_t>(demo.size()))}));
    // The file was written as plain data and needs the execute permission before the shell can
    // start it.
    ASSERT_EQ(chmod(projector.c_str(), 0755), 0);
    const std::string shot = dir.path() + "/shot.png";
    // The variables are set for this one process. Its output is thrown away, so the exit status
    // and the picture it leaves are what the test goes by.
    const std::string command =
        "QT_QPA_PLATFORM=offscreen VORLA_AUDIO=null VORLA_TEST_GRAB=3:" + shot + " '" + projector +
        "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Converted to one pixel format, so that the comparison is about colours and not about how the
    // PNG was stored.
    const QImage shown = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    const int file = VxmFileShowing(VORLA_DEMO_MOVIE, GrabbedFrame(shot), 12);
    // The file number found here selects the reference frame below, so the comparison makes sense
    // only if one was found.
    ASSERT_GT(file, 0) << "frame " << GrabbedFrame(shot);
    EXPECT_EQ(FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, file, 7, dir)), "");
}

// Copies by range, so zero bytes in the data are kept and do not end the string.
std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// The nine permission bits alone, without the file type. A missing file gives 0, which does not
// match a mode expected here.
mode_t ModeOf(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(WriteProjectorTest, TheProgramCopiedWithTheMovieAndTrailer) {
    const std::vector<uint8_t> program(300, 0x7F);
    const std::vector<uint8_t> oldMovie(500, 'o');
    const std::vector<uint8_t> movie = SmallMovie();
    const std::vector<uint8_t> expected = Join({program, movie, Trailer(uint32_t(movie.size()))});
    // What counts as the program is the file without its movie and trailer, if the trailer fits.
    // In the damaged case the file has 308 bytes, and a movie of 400 would start at 308 - 8 - 400
    // = -100, so the 308 bytes are kept and the new movie follows them.
    const struct {
        const char* what;
        std::vector<uint8_t> program;
        std::vector<uint8_t> written;
    } cases[] = {
        {"a plain program", program, expected},
        // The new movie is shorter than the old one: the file ends after it.
        {"a projector", Join({program, oldMovie, Trailer(uint32_t(oldMovie.size()))}), expected},
        {"a projector holding nothing", Join({program, Trailer(0)}), expected},
        // A trailer whose length runs past the file's start is no trailer.
        {"a damaged trailer", Join({program, Trailer(400)}),
         Join({program, Trailer(400), movie, Trailer(uint32_t(movie.size()))})},
        {"only a trailer", Trailer(0), Join({movie, Trailer(uint32_t(movie.size()))})},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string from = dir.Write("vorla", c.program);
        // An unusual mode, so that finding it on the output shows it was taken from the program
        // and is not a default.
        ASSERT_EQ(chmod(from.c_str(), 0750), 0);
        // What was there is replaced, be it longer or read-only.
        const std::string out = dir.Write("out", std::vector<uint8_t>(5000, 'x'));
        ASSERT_EQ(chmod(out.c_str(), 0444), 0);
        std::string error;
        ASSERT_TRUE(WriteProjector(from, movie.data(), movie.size(), out, error)) << error;
        EXPECT_EQ(Bytes(ReadFile(out)), Bytes(c.written));
        EXPECT_EQ(ModeOf(out), 0750u);
        // The source must come through unchanged, even where its old movie was left out of the
        // copy.
        EXPECT_EQ(Bytes(ReadFile(from)), Bytes(c.program));
    }
    // A projector made from a projector plays the newer movie.
    const std::string plain = dir.Write("plain", program);
    const std::string first = dir.path() + "/first";
    const std::string second = dir.path() + "/second";
    // One frame of 100 x 50 pixels, so its size tells it from the 150 x 100 movie in the first
    // projector.
    const std::vector<uint8_t> other = [] {
        MovieWriter w;
        w.frameRect = {0, 2000, 0, 1000};
        w.ShowFrame();
        return w.Finish();
    }();
    std::string error;
    ASSERT_TRUE(WriteProjector(plain, movie.data(), movie.size(), first, error)) << error;
    ASSERT_TRUE(WriteProjector(first, other.data(), other.size(), second, error)) << error;
    Clock clock = VirtualClock(0);
    Application app(clock);
    ASSERT_TRUE(LoadAppendedMovie(app.player, second));
    int32_t w = 0, h = 0;
    ASSERT_TRUE(HostMovieFrameSize(app.player, w, h));
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    // The player would find the last movie even if the old one were still in front of it, so the
    // whole file is compared to show that it is gone.
    EXPECT_EQ(Bytes(ReadFile(second)),
              Bytes(Join({program, other, Trailer(uint32_t(other.size()))})));
}

TEST(WriteProjectorTest, ALinkAtTheOutputIsReplacedNotWrittenThrough) {
    TempDir dir;
    const std::string from = dir.Write("vorla", std::vector<uint8_t>(64, 1));
    const std::string target = dir.Write("target", {'t'});
    const std::string out = dir.path() + "/out";
    std::filesystem::create_symlink(target, out);
    const std::vector<uint8_t> movie = SmallMovie();
    std::string error;
    ASSERT_TRUE(WriteProjector(from, movie.data(), movie.size(), out, error)) << error;
    EXPECT_FALSE(std::filesystem::is_symlink(out));
    // The file the link pointed to keeps its one byte, so the output took the link's place.
    EXPECT_EQ(ReadFile(target), std::vector<uint8_t>{'t'});
    EXPECT_EQ(ReadFile(out).size(), 64 + movie.size() + kProjectorTrailerSize);
}

TEST(WriteProjectorTest, FailuresSayWhyAndLeaveNoHalfWrittenFile) {
    TempDir dir;
    const std::vector<uint8_t> movie = SmallMovie();
    const std::string program = dir.Write("vorla", std::vector<uint8_t>(64, 1));
    const std::string tiny = dir.Write("tiny", {1, 2, 3});
    std::filesystem::create_directory(dir.path() + "/folder");
    const struct {
        const char* what;
        std::string program;
        std::string out;
    } cases[] = {
        {"no program", dir.path() + "/missing", dir.path() + "/out1"},
        {"a folder as program", dir.path() + "/folder", dir.path() + "/out2"},
        // The copy was made, then found too short for a trailer: deleted.
        {"a program shorter than a trailer", tiny, dir.path() + "/out3"},
        {"a missing folder", program, dir.path() + "/nowhere/out4"},
        {"a folder as output", program, dir.path() + "/folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(WriteProjector(c.program, movie.data(), movie.size(), c.out, error));
        EXPECT_NE(error, "");
        // True for the one case whose output is an existing folder, which has to stay a folder. In
        // the others nothing of that kind may appear.
        EXPECT_EQ(std::filesystem::is_directory(c.out), c.out == dir.path() + "/folder");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out1"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out3"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/folder"));
    // No temporary copy stays behind either.
    size_t files = 0;
    // Counts what is left in the folder, whatever it is called, so a temporary file is found
    // without knowing its name.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 3u);  // vorla, tiny, folder
}

// An installed program is often read-only (mode 0555): its projector has that
// mode too, yet the movie is still written into it. Run as an ordinary user
// (root's writes ignore the mode).
TEST(WriteProjectorTest, AReadOnlyProgramMakesAReadOnlyProjectorWithItsMovie) {
    TempDir dir;
    const std::vector<uint8_t> program(64, 1);
    const std::vector<uint8_t> movie = SmallMovie();
    const std::string from = dir.Write("vorla", program);
    const std::string out = dir.path() + "/out";
    // Tests may run as root, for whom a read-only file is still writable. The folder and the
    // program are then handed to an unprivileged user, so that the child can work there after
    // giving up root.
    const bool root = geteuid() == 0;
    const uid_t nobody = 65534;
    if (root) {
        ASSERT_EQ(chown(dir.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(chown(from.c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(chmod(from.c_str(), 0555), 0);
    // Done in a child because a process that gives up root cannot take it back, and the remaining
    // tests need to go on as before.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first: after setuid the process would no longer have the right to change
        // it. Status 2 tells this failure from status 1, a failed WriteProjector.
        if (root && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
        std::string error;
        const bool ok = WriteProjector(from, movie.data(), movie.size(), out, error);
        if (!ok) std::fprintf(stderr, "%s\n", error.c_str());
        // Ends the child at once, without returning into the test run it was forked from or
        // running the exit handlers it inherited.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Bytes(ReadFile(out)), Bytes(Join({program, movie, Trailer(uint32_t(movie.size()))})));
    EXPECT_EQ(ModeOf(out), 0555u);
}

// `vxm projector` with the vorla program and the demo, then started.
TEST(ProjectorTest, AProjectorMadeByVxmPlaysItsMovie) {
    TempDir dir;
    const std::string projector = dir.path() + "/demo";
    std::vector<std::string> args = {"vxm",     "projector", VORLA_DEMO_MOVIE, "-o",
                                     projector, "--player",  VORLA_PROGRAM};
    // The pointers lead into the strings of `args`, which therefore must stay alive and unchanged
    // until VxmMain returns.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    std::ostringstream out, err;
    // Called inside the test process with streams of its own, so its error text can be shown if it
    // fails.
    ASSERT_EQ(tools::VxmMain(int(argv.size()), argv.data(), out, err), 0) << err.str();
    // The projector has to be as executable as the program it was made from, because it is started
    // below without a chmod.
    EXPECT_EQ(ModeOf(projector), ModeOf(VORLA_PROGRAM));

    const std::string shot = dir.path() + "/shot.png";
    const std::string command =
        "QT_QPA_PLATFORM=offscreen VORLA_AUDIO=null VORLA_TEST_GRAB=3:" + shot + " '" + projector +
        "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const QImage shown = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    const int file = VxmFileShowing(VORLA_DEMO_MOVIE, GrabbedFrame(shot), 12);
    ASSERT_GT(file, 0) << "frame " << GrabbedFrame(shot);
    EXPECT_EQ(FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, file, 7, dir)), "");
}

}  // namespace
}  // namespace vorla::host
