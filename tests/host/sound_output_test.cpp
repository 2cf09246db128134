// vorla's choice of sound output: SDL2, the null device when asked for
// (VORLA_AUDIO=null) or when SDL has no output, and then one line saying so
// while the movie plays on.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>

#include "host/application.h"
#include "host_fixture.h"

namespace vorla::host {
namespace {

using namespace vorla::host::testing;

TEST(SoundOutput, NullIsChosenWhenAskedForWithoutAWord) {
    std::string note = "stale";
    EXPECT_EQ(&ChooseAudioDevice("null", note), &kNullAudioDeviceProcs);
    EXPECT_EQ(note, "");
}

// An SDL audio driver that does not exist stands in for a machine without
// sound output.
TEST(SoundOutput, WithoutSdlOutputTheNullDeviceAndOneLineSayWhy) {
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "no_such_driver", 1), 0);
    for (const char* setting : {static_cast<const char*>(nullptr), "", "sdl"}) {
        std::string note;
        EXPECT_EQ(&ChooseAudioDevice(setting, note), &kNullAudioDeviceProcs);
        EXPECT_EQ(note.rfind("vorla: no sound output (", 0), 0u) << note;
        EXPECT_NE(note.find("no_such_driver"), std::string::npos) << note;
        EXPECT_EQ(note.substr(note.size() - 24), "); playing without sound") << note;
        EXPECT_EQ(note.find('\n'), std::string::npos);
    }
    unsetenv("SDL_AUDIODRIVER");
}

// The program itself: exactly one line of its own on stderr, and the demo
// plays on (its frames are grabbed). In the sanitizer build the leak check
// passes over what the system's libraries keep.
TEST(SoundOutput, VorlaPlaysOnWithoutSoundOutput) {
    TempDir dir;
    const std::string shot = dir.path() + "/shot.png";
    const std::string err = dir.path() + "/err.txt";
    const std::string command =
        "QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=" VORLA_LEAK_SUPPRESSIONS
        " XDG_RUNTIME_DIR='" +
        dir.path() + "' SDL_AUDIODRIVER=no_such_driver VORLA_TEST_GRAB=3:" + shot +
        " '" VORLA_PROGRAM "' '" VORLA_DEMO_MOVIE "' 2>'" + err + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_FALSE(ReadFile(shot).empty());
    const std::vector<uint8_t> bytes = ReadFile(err);
    std::istringstream lines(std::string(bytes.begin(), bytes.end()));
    int ours = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("vorla:", 0) != 0) continue;
        ours++;
        EXPECT_EQ(line,
                  "vorla: no sound output (Audio target 'no_such_driver' not available); "
                  "playing without sound");
    }
    EXPECT_EQ(ours, 1);

    // Asked for, the null device comes without the line.
    const std::string quiet = "QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR='" + dir.path() +
                              "' VORLA_AUDIO=null VORLA_TEST_GRAB=3:" + shot +
                              " '" VORLA_PROGRAM "' '" VORLA_DEMO_MOVIE "' 2>'" + err + "'";
    ASSERT_EQ(std::system(quiet.c_str()), 0) << quiet;
    const std::vector<uint8_t> none = ReadFile(err);
    EXPECT_EQ(std::string(none.begin(), none.end()).find("vorla:"), std::string::npos);
}

// Real output through SDL: its disk driver stands in for a sound card and
// keeps what it was given to play, which must be the demo's sound, not
// silence.
TEST(SoundOutput, VorlaPlaysTheDemoThroughSdl) {
    TempDir dir;
    const std::string shot = dir.path() + "/shot.png";
    const std::string raw = dir.path() + "/sdl.raw";
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "disk", 1), 0);
    ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", (dir.path() + "/probe.raw").c_str(), 1), 0);
    const bool haveDisk = SdlAudioAvailable(nullptr);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    if (!haveDisk) GTEST_SKIP() << "this SDL has no disk audio driver";
    const std::string command =
        "QT_QPA_PLATFORM=offscreen LSAN_OPTIONS=suppressions=" VORLA_LEAK_SUPPRESSIONS
        " XDG_RUNTIME_DIR='" +
        dir.path() + "' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + raw +
        "' VORLA_TEST_GRAB=12:" + shot + " '" VORLA_PROGRAM "' '" VORLA_DEMO_MOVIE
        "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> bytes = ReadFile(raw);
    ASSERT_FALSE(bytes.empty()) << "vorla played nothing through SDL";
    // 16-bit little-endian samples: the loudest quarter second is the
    // demo's soundtrack and hum, well above silence.
    const size_t samples = bytes.size() / 2;
    const size_t window = 22050 / 2;
    double loudest = 0;
    for (size_t start = 0; start + window <= samples; start += window) {
        double sum = 0;
        for (size_t i = start; i < start + window; i++) {
            const int16_t v = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            sum += static_cast<double>(v) * v;
        }
        loudest = std::max(loudest, sum / window);
    }
    EXPECT_GT(loudest, 1000.0 * 1000.0) << "the demo played silently through SDL";
}

}  // namespace
}  // namespace vorla::host
