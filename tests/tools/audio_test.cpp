// vxm render --audio and vxm tree --audio: the sound of a headless run as a
// WAV file on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../core/stage_fixture.h"
#include "../player/sound_fixture.h"
#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/sounds.h"
#include "core/tag_codes.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;

constexpr uint32_t kSamplesPerFrame = 2205;  // 10 frames a second at 22050 Hz
constexpr int16_t kClick = 8000;
constexpr int16_t kStream = 3000;

// Ten frames at 10 a second: a 0.2 s click starts in frame 0 and a stream
// plays a block in every frame, while a square moves on by 5 pixels a
// frame.
std::vector<uint8_t> SoundMovie() {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.frameRate = FrameRate(10);
    w.AddTag(TagStreamHead, StreamHeadBody(kMono22k, kMono22k, kSamplesPerFrame));
    w.AddTag(TagSound, SoundBody(1, kMono22k, 4410, SquareWave(4410, kClick)));
    w.AddTag(TagStartSound, StartSoundBody(1, {}));
    DefineSquare(w.tags, 2, 10, kRed);
    w.AddTag(TagPlace2, Place2Body(PlaceNew(1, 2)));
    for (int frame = 0; frame < 10; frame++) {
        if (frame > 0) w.AddTag(TagPlace2, Place2Body(MoveTo(1, frame * 100, 0)));
        w.AddTag(TagStreamBlock, SquareWave(kSamplesPerFrame, kStream, 50), TagForm::Long);
        w.ShowFrame();
    }
    return w.Finish();
}

class AudioTest : public ScratchDirTest {
  protected:
    std::string movie;
    void SetUp() override {
        ScratchDirTest::SetUp();
        movie = Write("sound.vxm", SoundMovie());
    }
    VxmRun Render(const std::string& wav, const std::string& frames, const std::string& out) {
        return Vxm({"render", "--frames", frames, "--audio", wav, "-o", dir + "/" + out, movie});
    }
};

TEST_F(AudioTest, RenderWritesTheSoundOfTheRunTheSameEveryTime) {
    const VxmRun first = Render(dir + "/a.wav", "12", "a");
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.out.find("wrote 1.100 s of sound to " + dir + "/a.wav"), std::string::npos)
        << first.out;
    const VxmRun second = Render(dir + "/b.wav", "12", "b");
    ASSERT_EQ(second.code, 0) << second.err;
    const std::vector<uint8_t> a = ReadBytes(dir + "/a.wav");
    EXPECT_EQ(a, ReadBytes(dir + "/b.wav"));

    // Eleven frame periods of 100 ms after the first frame: 1.1 s of
    // 22050 Hz 16-bit stereo after the 44-byte header.
    ASSERT_EQ(a.size(), 44u + 24255u * 4u);
    EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(a.begin() + 36, a.begin() + 40), "data");
    const std::vector<int16_t> samples = WavSamples(a);
    // The click starts with the first frame, when the device opens: it is
    // heard after the four silent buffers of 1024 frames that opening
    // queues first, in both channels.
    ASSERT_EQ(FirstSoundFrame(samples), 4096);
    EXPECT_EQ(samples[2 * 4096], samples[2 * 4096 + 1]);
    // Later the stream alone plays, and it is heard too.
    int64_t loud = 0;
    for (size_t i = 2 * 12000; i < samples.size(); i++)
        loud += samples[i] != 0;
    EXPECT_GT(loud, 2 * 5000);
}

// The sound device, WAV file or not, completes its buffers on the same
// clock, so the stream paces the frames the same way with --audio and
// without it (it holds the picture while the first buffers play); and vxm
// tree's run writes the same sound as vxm render's.
TEST_F(AudioTest, TheFramesAreTheSameWithAndWithoutAudio) {
    ASSERT_EQ(Render(dir + "/a.wav", "12", "with").code, 0);
    const VxmRun without = Vxm({"render", "--frames", "12", "-o", dir + "/without", movie});
    ASSERT_EQ(without.code, 0) << without.err;
    for (int n = 1; n <= 12; n++) {
        char name[16];
        std::snprintf(name, sizeof name, "/%05d.png", n);
        EXPECT_EQ(ReadBytes(dir + "/with" + name), ReadBytes(dir + "/without" + name)) << name;
    }
    const VxmRun tree = Vxm({"tree", "--frames", "12", "--audio", dir + "/tree.wav", movie});
    ASSERT_EQ(tree.code, 0) << tree.err;
    EXPECT_EQ(ReadBytes(dir + "/tree.wav"), ReadBytes(dir + "/a.wav"));
    EXPECT_EQ(tree.out, Vxm({"tree", "--frames", "12", movie}).out);
}

TEST_F(AudioTest, AWavFileThatCannotBeWrittenFailsTheCommand) {
    // Not even created: nothing plays, no frame is written.
    const std::string missing = dir + "/no/such/dir/a.wav";
    const VxmRun early = Render(missing, "3", "early");
    EXPECT_EQ(early.code, 3);
    EXPECT_NE(early.err.find("vxm: cannot write " + missing + ": No such file or directory"),
              std::string::npos)
        << early.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/early/00001.png"));
    const VxmRun tree = Vxm({"tree", "--audio", dir, movie});
    EXPECT_EQ(tree.code, 3);
    EXPECT_NE(tree.err.find("vxm: cannot write " + dir + ": "), std::string::npos) << tree.err;
    EXPECT_EQ(tree.out, "");
    // Created but not written to its end: the frames are there, the
    // command fails after the run.
    if (std::filesystem::exists("/dev/full")) {
        const VxmRun full = Render("/dev/full", "3", "full");
        EXPECT_EQ(full.code, 3);
        EXPECT_NE(full.err.find("vxm: cannot write /dev/full: "), std::string::npos) << full.err;
        EXPECT_TRUE(std::filesystem::exists(dir + "/full/00003.png"));
    }
    const VxmRun empty = Vxm({"render", "--audio=", "-o", dir + "/x", movie});
    EXPECT_EQ(empty.code, 2);
}

}  // namespace
}  // namespace vorla
