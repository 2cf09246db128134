// The main window under Qt's offscreen platform: what it paints against
// vxm render, mouse and keys reaching the movie, the window's own keys,
// dropped files, and opening what is no movie.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDropEvent>
#include <QInputMethodEvent>
#include <QMimeData>
#include <QPaintEvent>
#include <QRegion>
#include <QThread>
#include <QUrl>
#include <csignal>
#include <thread>

#include "../core/stage_fixture.h"
#include "../platform/http_test_server.h"
#include "authoring/actions.h"
#include "authoring/buttons.h"
#include "core/buttons.h"
#include "core/display.h"
#include "host/frame_image.h"
#include "host/local_load.h"
#include "host_fixture.h"
#include "platform/url.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;
using vorla::testing::DefineSquare;
using vorla::testing::kBlue;
using vorla::testing::kGreen;
using vorla::testing::kRed;
using vorla::testing::PlaceNew;

// 0xRRGGBB of a packed RGBA (red in the low byte).
uint32_t Rgb(RGBA c) {
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

TEST(WindowTest, TheFirstFramePaintedEqualsVxmRendersInEveryFormatShownWithoutChange) {
    // The 24- and 32-bit formats are shown over the frame buffer's bits, the
    // palette formats through their colour table (the 2- and 4-bit ones
    // converted to 8-bit indices).
    TempDir dir;
    for (PixelFormat format : {kFormatArgb32, kFormatBgr24, kFormatIndexed8, kFormatIndexed4,
                               kFormatIndexed2, kFormatIndexed1}) {
        SCOPED_TRACE(int(format));
        WindowFixture f;
        f.window->SetFrameFormat(format);
        f.Open(VORLA_DEMO_MOVIE);
        const QImage shown = f.Shown();
        EXPECT_EQ(shown.size(), QSize(550, 400));
        EXPECT_EQ(FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, 1, format, dir)), "");
    }
}

TEST(WindowTest, TheFrameImageSharesTheBitsOfTheDirectFormats) {
    for (PixelFormat format : {kFormatIndexed1, kFormatIndexed8, kFormatRgb555, kFormatRgb565,
                               kFormatBgr24, kFormatArgb32}) {
        FrameBuffer fb{};
        ASSERT_TRUE(CreateFrameBuffer(fb, 33, 5, format, false));
        const QImage image = FrameImage(fb);
        EXPECT_EQ(image.constBits(), fb.bits) << int(format);
        EXPECT_EQ(image.bytesPerLine(), fb.stride) << int(format);
        ReleaseFrameBuffer(fb);
    }
}

// A 100 x 100 pixel movie with button 10 at (10, 10): idle red, hover
// green, pressed blue 40-pixel squares, a 10-pixel hit area. Its
// conditions set variables: the release sets "up", the key "x" sets "x",
// Enter sets "enter".
std::vector<uint8_t> ButtonMovie(uint16_t frames = 1) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    DefineSquare(w.tags, 1, 40, kRed);
    DefineSquare(w.tags, 2, 40, kGreen);
    DefineSquare(w.tags, 3, 40, kBlue);
    DefineSquare(w.tags, 4, 10, kRed);
    auto set = [](const char* name) {
        ActionWriter a;
        a.Push(name).Push("1").SetVar();
        return a.Finish();
    };
    w.AddTag(TagButton2, Button2Body(10, false,
                                     {{kButtonShowIdle, 1, 1},
                                      {kButtonShowHover, 2, 1},
                                      {kButtonShowPressed, 3, 1},
                                      {kButtonHitArea, 4, 1}},
                                     {{ButtonCondition(1 << 3), set("up")},
                                      {ButtonCondition(0, 'x'), set("x")},
                                      {ButtonCondition(0, 13), set("enter")}}));
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 10, 200, 200)));
    for (uint16_t i = 0; i < frames; i++)
        w.ShowFrame();
    return w.Finish();
}

TEST(WindowTest, MouseEventsDriveAButtonAndItsLooksReachTheScreen) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("button.vxm", ButtonMovie()));
    ASSERT_EQ(f.window->size(), QSize(100, 100));
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kRed));

    f.Move(12, 12);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kGreen));
    EXPECT_EQ(f.window->cursor().shape(), Qt::BitmapCursor);  // our hand
    f.Press(12, 12);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kBlue));
    f.Move(80, 80);  // dragged off while held
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kGreen));
    f.Move(13, 13);
    f.Release(13, 13);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kGreen));
    EXPECT_EQ(Variables(f.player())["/:up"], "1");

    // A double click counts as a press.
    f.Mouse(QEvent::MouseButtonDblClick, 12, 12);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kBlue));
    f.Release(12, 12);

    // Leaving: the window's leave event, and the timer's check of a pointer
    // that left without a move out.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(f.window.get(), &leave);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kRed));
    EXPECT_EQ(f.window->cursor().shape(), Qt::ArrowCursor);
    f.Move(12, 12);
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kGreen));
    WindowFixture::PointerIn() = false;
    f.window->FireFrameTimer();
    EXPECT_EQ(f.ShownPixel(30, 30), Rgb(kRed));
}

// Records the areas the window paints.
struct PaintRecorder : QObject {
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
    QRegion painted;
};

TEST(WindowTest, AnEventRepaintsOnlyWhatChangedAndAtOnce) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("button.vxm", ButtonMovie()));
    f.Shown();
    PaintRecorder recorder;
    f.window->installEventFilter(&recorder);
    f.Move(12, 12);  // the 40-pixel look at (10, 10) turns green
    const QRect r = recorder.painted.boundingRect();
    EXPECT_TRUE(r.contains(QRect(10, 10, 40, 40))) << r.x() << "," << r.y() << " " << r.width();
    // The object's bounds with a little slack, far from the whole window.
    EXPECT_TRUE(QRect(5, 5, 50, 50).contains(r))
        << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    recorder.painted = {};
    f.Move(13, 13);  // nothing changes
    EXPECT_TRUE(recorder.painted.isEmpty());
    f.window->removeEventFilter(&recorder);
}

TEST(WindowTest, KeysReachTheMoviesKeyConditionsAndAConsumedEnterDoesNotTogglePlay) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("keys.vxm", ButtonMovie(3)));
    ASSERT_TRUE(f.player().playing);
    f.Key(Qt::Key_X, "x");
    EXPECT_EQ(Variables(f.player())["/:x"], "1");
    f.Key(Qt::Key_Return, "\r");
    EXPECT_EQ(Variables(f.player())["/:enter"], "1");
    EXPECT_TRUE(f.player().playing);  // the movie took it
}

TEST(WindowTest, TextTheInputMethodCommitsIsTypedAndWhatItComposesIsNot) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("keys.vxm", ButtonMovie(3)));
    QInputMethodEvent composing("x", {});
    QApplication::sendEvent(f.window.get(), &composing);
    EXPECT_EQ(Variables(f.player()).count("/:x"), 0u);
    QInputMethodEvent committed;
    committed.setCommitString("x");
    QApplication::sendEvent(f.window.get(), &committed);
    EXPECT_EQ(Variables(f.player())["/:x"], "1");
    // No field has the focus: the input method is not asked in.
    EXPECT_FALSE(f.window->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(WindowTest, EnterHomeLeftAndRightDoTheWindowsOwnCommands) {
    MovieWriter w;
    for (int i = 0; i < 4; i++)
        w.ShowFrame();
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("frames.vxm", w.Finish()));
    Player& p = f.player();
    ASSERT_EQ(p.currentFrame, 0);

    f.Key(Qt::Key_Return);
    EXPECT_FALSE(p.playing);
    f.Key(Qt::Key_Enter);  // the keypad's
    EXPECT_TRUE(p.playing);

    const struct {
        int key;
        int32_t frame;
    } steps[] = {{Qt::Key_Right, 1},
                 {Qt::Key_Right, 2},
                 {Qt::Key_Left, 1},
                 {Qt::Key_Left, 0},
                 {Qt::Key_Left, 0}};
    for (const auto& s : steps) {
        f.Key(s.key);
        EXPECT_EQ(p.currentFrame, s.frame);
        EXPECT_FALSE(p.playing);  // a step stops
    }

    // Zoomed in, the pointer shows our open hand; Home shows all again.
    ZoomBy(p, kFixedOne / 2, nullptr);
    ASSERT_FALSE(RectIsEmpty(p.zoomRect));
    f.Move(20, 20);
    EXPECT_EQ(f.window->cursor().shape(), Qt::BitmapCursor);
    f.Key(Qt::Key_Home);
    EXPECT_TRUE(RectIsEmpty(p.zoomRect));
    f.Move(21, 21);
    EXPECT_EQ(f.window->cursor().shape(), Qt::ArrowCursor);
}

TEST(WindowTest, TheFrameTimerRunsAtATenthOfTheFramePeriodWhileAMovieIsThere) {
    MovieWriter w;
    w.frameRate = FrameRate(12);  // 83 ms a frame
    w.ShowFrame();
    w.ShowFrame();
    TempDir dir;
    WindowFixture f;
    EXPECT_FALSE(f.window->frameTimer().isActive());
    f.Open(dir.Write("frames.vxm", w.Finish()));
    EXPECT_TRUE(f.window->frameTimer().isActive());
    EXPECT_EQ(f.window->frameTimer().interval(), 8);
    EXPECT_EQ(f.window->frameTimer().timerType(), Qt::PreciseTimer);
    f.TickFrame();
    EXPECT_EQ(f.player().currentFrame, 1);
    HostCloseMovie(f.player());
    f.window->FireFrameTimer();
    EXPECT_FALSE(f.window->frameTimer().isActive());
}

void Drop(MainWindow& window, const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

// A 200 x 150 pixel movie with a green background.
std::vector<uint8_t> GreenMovie() {
    MovieWriter w;
    w.frameRect = {0, 4000, 0, 3000};
    w.AddTag(TagBackground, BackgroundBody(kGreen));
    w.ShowFrame();
    return w.Finish();
}

TEST(WindowTest, ADroppedFileOpensInPlaceOfTheMovie) {
    TempDir dir;
    WindowFixture f;
    f.Open(dir.Write("button.vxm", ButtonMovie()));
    const std::string dropped = dir.Write("green movie.vxm", GreenMovie());
    Drop(*f.window, dropped);
    EXPECT_EQ(HostBaseUrl(f.player()), UrlFromPath(dropped));
    EXPECT_EQ(f.window->size(), QSize(200, 150));
    EXPECT_EQ(f.ShownPixel(150, 100), Rgb(kGreen));
    EXPECT_TRUE(ShownErrors().empty());
}

TEST(WindowTest, WhatCannotBeOpenedIsReportedAndLeavesAnEmptyPlayer) {
    TempDir dir;
    const std::string notMovie = dir.Write("text.vxm", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o'});
    for (const std::string& name : {notMovie, dir.path() + "/missing.vxm"}) {
        WindowFixture f;
        f.Open(dir.Write("button.vxm", ButtonMovie()));
        f.window->OpenMovieUrl(name);
        ASSERT_EQ(ShownErrors().size(), 1u) << name;
        EXPECT_EQ(ShownErrors()[0].toStdString(),
                  "An error occurred while attempting to open the URL " + UrlFromPath(name));
        EXPECT_FALSE(f.player().started);
        EXPECT_FALSE(f.window->frameTimer().isActive());
        // The empty stage is white.
        EXPECT_EQ(f.ShownPixel(30, 30), 0xFFFFFFu);
    }
}

// Reading stops at the first block that shows the data is no movie: a
// device or a pipe that never ends (vorla /dev/zero) must not hold the
// window. A pipe that offers a megabyte shows how much was taken.
TEST(WindowTest, AFileThatIsNoMovieIsReadNoFurtherThanItsFirstBlock) {
    TempDir dir;
    const std::string fifo = dir.path() + "/endless";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY);
        const std::vector<char> junk(4096, 'j');
        for (int i = 0; i < 256; i++) {
            const ssize_t n = write(fd, junk.data(), junk.size());
            if (n <= 0) break;
            written += static_cast<size_t>(n);
        }
        close(fd);
    });
    Clock clock = VirtualClock(0);
    Application app(clock);
    const UrlLoad load = {"", 0, nullptr, nullptr, false};
    Result result = Result::kOk;
    EXPECT_TRUE(LoadLocalFile(app.player, load, UrlFromPath(fifo), &result));
    writer.join();
    EXPECT_TRUE(IsError(result));
    EXPECT_LT(written, size_t{1} << 20);
}

// Waits, handling the window's events, until `done` or five seconds pass.
template <typename Done>
bool WaitFor(Done done) {
    for (int i = 0; i < 500 && !done(); i++) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return done();
}

TEST(WindowTest, AMovieFromAnHttpUrlPlaysAndAFailedDownloadIsReported) {
    const std::vector<uint8_t> demo = ReadFile(VORLA_DEMO_MOVIE);
    vorla::testing::HttpTestServer server([&](const vorla::testing::HttpRequest& r) {
        vorla::testing::HttpResponse response;
        if (r.path == "/demo.vxm")
            response.body.assign(demo.begin(), demo.end());
        else
            response.status = 404;
        return response;
    });
    TempDir dir;
    {
        WindowFixture f;
        f.window->Start(server.Url("/demo.vxm"), "");
        f.window->show();
        ASSERT_TRUE(WaitFor([&] { return f.player().started; }));
        EXPECT_EQ(f.window->size(), QSize(550, 400));
        // The frame timer runs on the real clock while the download goes
        // on, so the window may be a frame or two further on by now.
        const QImage shown = f.Shown();
        const int frame = f.player().currentFrame;
        ASSERT_LT(frame, 20);
        EXPECT_EQ(FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, frame + 1, 7, dir)), "");
        EXPECT_TRUE(ShownErrors().empty());
    }
    WindowFixture f;
    f.window->Start(server.Url("/missing.vxm"), "");
    ASSERT_TRUE(WaitFor([&] { return !ShownErrors().empty(); }));
    EXPECT_EQ(ShownErrors()[0].toStdString(),
              "An error occurred while attempting to open the URL " + server.Url("/missing.vxm"));
    EXPECT_FALSE(f.player().started);
}

}  // namespace
}  // namespace vorla::host
