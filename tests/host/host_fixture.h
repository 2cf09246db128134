// The real main window under Qt's offscreen platform, on a player whose
// clock the test moves, with helpers that send it the events a window
// system would.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/application.h"
#include "host/main_window.h"
#include "platform/clock.h"
#include "player/host_api.h"
#include "tools/headless_host.h"
#include "tools/render.h"

namespace vorla::host::testing {

// A file in a directory of the test's own, removed with it.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/vorla_host_test_XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Messages the window would have shown in a box.
inline std::vector<QString>& ShownErrors() {
    static std::vector<QString> errors;
    return errors;
}

// The main window on a virtual clock; message boxes are recorded instead
// of shown, and the pointer counts as inside unless a test says otherwise.
struct WindowFixture {
    static bool& PointerIn() {
        static bool in = true;
        return in;
    }

    WindowFixture()
        : clock(VirtualClock(0)), app(clock), window(std::make_unique<MainWindow>(app)) {
        ShownErrors().clear();
        PointerIn() = true;
        MainWindow::showError = [](QWidget*, const QString& text) {
            ShownErrors().push_back(text);
        };
        MainWindow::pointerInside = [](const QWidget&) { return PointerIn(); };
    }

    Player& player() { return app.player; }

    // Opens `path` and shows the window at the movie's size. The window is
    // shown first: the frame timer runs on the real clock from the start,
    // and a tick that came while the window shows would move the movie on
    // (the virtual clock makes the first tick due at once).
    void Open(const std::string& path) {
        window->show();
        QApplication::processEvents();
        window->Start(path, "");
        QApplication::processEvents();
    }

    // What the window shows now, as its paint draws it.
    QImage Shown() { return window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    uint32_t ShownPixel(int x, int y) { return Shown().pixel(x, y) & 0xFFFFFF; }

    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        const QPointF local(x, y);
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? buttons : button;
        QMouseEvent e(type, local, window->mapToGlobal(local),
                      button == Qt::NoButton ? Qt::NoButton : button, held, Qt::NoModifier);
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)
            buttons = button;
        if (type == QEvent::MouseButtonRelease) buttons = Qt::NoButton;
        QApplication::sendEvent(window.get(), &e);
    }
    void Move(int x, int y) { Mouse(QEvent::MouseMove, x, y, Qt::NoButton); }
    void Press(int x, int y) { Mouse(QEvent::MouseButtonPress, x, y); }
    void Release(int x, int y) { Mouse(QEvent::MouseButtonRelease, x, y); }

    void Key(int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(window.get(), &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
        QApplication::sendEvent(window.get(), &up);
    }

    // One frame period of the window's timer, with the clock moved on by it.
    void TickFrame() {
        TimerCadence cadence;
        for (uint32_t n = HostTicksPerPeriod(player()); n > 0; n--) {
            AdvanceClock(clock, NextTickMs(cadence, player()));
            window->FireFrameTimer();
        }
    }

    Clock clock;
    Application app;
    std::unique_ptr<MainWindow> window;
    Qt::MouseButtons buttons = Qt::NoButton;
};

// Every variable of the movie as "path:name" -> value.
inline std::map<std::string, std::string> Variables(const Player& player) {
    std::map<std::string, std::string> vars;
    HostForEachVariable(
        player,
        [](void* context, const PlacedObject&, const char* path, const char* name,
           const char* value) {
            (*static_cast<std::map<std::string, std::string>*>(
                context))[std::string(path) + ":" + name] = value;
        },
        &vars);
    return vars;
}

// vxm render's file `number` (1: start-up) of `movie`, in `format`.
inline QImage VxmFrame(const std::string& movie, int number, int format, const TempDir& dir) {
    const std::string out = dir.path() + "/render" + std::to_string(format);
    const std::string frames = std::to_string(number);
    const std::string pixelFormat = std::to_string(format);
    const char* argv[] = {"render",         "--frames",          frames.c_str(),
                          "--pixel-format", pixelFormat.c_str(), "-o",
                          out.c_str(),      movie.c_str()};
    std::ostringstream sink;
    EXPECT_LE(tools::RunRender(8, const_cast<char**>(argv), sink, sink), 1) << sink.str();
    return QImage(QString::fromStdString(tools::FrameFileName(out, number)))
        .convertToFormat(QImage::Format_RGB32);
}

// Level 0's frame when a VORLA_TEST_GRAB run took `shot` (written beside
// it), or -2 when it is missing.
inline int GrabbedFrame(const std::string& shot) {
    std::ifstream in(shot + ".frame");
    int frame = -2;
    in >> frame;
    return in ? frame : -2;
}

// vxm render's file number (1: start-up) after which level 0 first shows
// `frame`, looking at `periods` frame periods; 0 when it never does. A
// streaming sound paces the frames, so a window on the real clock shows a
// frame after a varying count of ticks, but always the same picture.
inline int VxmFileShowing(const std::string& movie, int frame, int periods) {
    const std::string frames = std::to_string(periods);
    const char* argv[] = {"tree", "--frames", frames.c_str(), movie.c_str()};
    std::ostringstream out, err;
    EXPECT_LE(tools::RunTree(4, const_cast<char**>(argv), out, err), 1) << err.str();
    std::istringstream lines(out.str());
    const std::string wanted = ", frame " + std::to_string(frame) + ",";
    int file = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("tick ", 0) != 0) continue;
        file++;
        if (line.find(wanted) != std::string::npos) return file;
    }
    return 0;
}

// The first pixel where two images differ, or "" when they are equal.
inline std::string FirstDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " and " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    for (int y = 0; y < a.height(); y++)
        for (int x = 0; x < a.width(); x++)
            if ((a.pixel(x, y) & 0xFFFFFF) != (b.pixel(x, y) & 0xFFFFFF))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

}  // namespace vorla::host::testing
