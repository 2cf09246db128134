// vorla under a real X server: the demo plays in its window, and what the
// X server shows after some frames is what vxm render makes of the same
// frame periods. Runs only where the test was registered with xvfb-run
// (VORLA_XVFB_RUN names it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host_fixture.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

TEST(EndToEnd, TheDemoUnderAnXServerShowsWhatVxmRenders) {
    const char* xvfbRun = std::getenv("VORLA_XVFB_RUN");
    if (!xvfbRun || !*xvfbRun) GTEST_SKIP() << "xvfb-run was not found when this was configured";
    TempDir dir;
    const std::string shot = dir.path() + "/shot.png";
    constexpr int kFrames = 12;
    // A 24-bit screen larger than the window, so the pointer (in its
    // middle) stays off the stage; no window manager moves the window. In
    // the sanitizer build the leak check passes over what the system's
    // libraries keep. The null sound device, so that the run depends on no
    // sound output on the test machine.
    const std::string command = std::string("timeout 120 '") + xvfbRun +
                                "' -a -s '-screen 0 1280x1024x24' env QT_QPA_PLATFORM=xcb "
                                "LSAN_OPTIONS=suppressions=" VORLA_LEAK_SUPPRESSIONS
                                " VORLA_AUDIO=null VORLA_TEST_GRAB=" +
                                std::to_string(kFrames) + ":" + shot + " '" + VORLA_PROGRAM +
                                "' '" + VORLA_DEMO_MOVIE + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const QImage shown = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(550, 400));
    // The demo's soundtrack paces its frames: the window is compared with
    // the file that shows the same frame.
    const int file = VxmFileShowing(VORLA_DEMO_MOVIE, GrabbedFrame(shot), 4 * kFrames);
    ASSERT_GT(file, 0) << "frame " << GrabbedFrame(shot);
    // A 24-bit screen makes the window choose the 24- or the 32-bit format.
    const std::string as32 = FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, file, 7, dir));
    const std::string as24 = FirstDifference(shown, VxmFrame(VORLA_DEMO_MOVIE, file, 6, dir));
    EXPECT_TRUE(as32.empty() || as24.empty()) << as32 << "; " << as24;
}

}  // namespace
}  // namespace vorla::host
