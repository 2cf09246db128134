// vxm render and the PNG writer: movies built with the writer are rendered
// to PNG files, which are read back and checked at chosen pixels against
// what the geometry and the pixel formats' arithmetic say they must hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "authoring/display_tags.h"
#include "authoring/movie_writer.h"
#include "authoring/shapes.h"
#include "core/tag_codes.h"
#include "platform/memory.h"
#include "player/host_api.h"
#include "render/color_table.h"
#include "render/screen.h"
#include "tools/frame_writer.h"
#include "tools/png_writer.h"
#include "tools/render.h"
#include "tools/vxm.h"
#include "vxm_runner.h"

namespace vorla {
namespace {

using namespace vorla::testing;

using ::testing::HasSubstr;

constexpr RGBA kRed = 0xFF0000FF;  // packed RGBA, red in the low byte
constexpr RGBA kWhite = 0xFFFFFFFF;

// A 100 x 100 pixel movie on white with a red 40 x 40 square at (20, 20),
// moved by (30, 30) pixels in a second frame when `moving`.
std::vector<uint8_t> SquareMovie(int32_t offsetTwips = 0, bool moving = false) {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    const Rect square = {0, 800, 0, 800};
    w.AddTag(TagShape, ShapeBody(1, square, RectangleShape(square, SolidFill(kRed))));
    Place2 place;
    place.depth = 1;
    place.characterId = 1;
    place.matrix = Translate(400 + offsetTwips, 400 + offsetTwips);
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    if (moving) {
        Place2 move;
        move.depth = 1;
        move.move = true;
        move.matrix = Translate(1000 + offsetTwips, 1000 + offsetTwips);
        w.AddTag(TagPlace2, Place2Body(move));
        w.ShowFrame();
    }
    return w.Finish();
}

struct Image {
    int width = 0;
    int height = 0;
    bool rgb8 = false;  // stored as 8-bit RGB without alpha
    std::vector<uint8_t> pixels;
    uint32_t at(int x, int y) const {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
        return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
    }
};

Image ReadPng(const std::string& path) {
    Image img;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return img;
    img.rgb8 = image.format == PNG_FORMAT_RGB;
    image.format = PNG_FORMAT_RGB;
    img.width = static_cast<int>(image.width);
    img.height = static_cast<int>(image.height);
    img.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, img.pixels.data(), 0, nullptr)) return Image{};
    return img;
}

int Channel(uint32_t c, int shift) {
    return static_cast<int>(c >> shift & 0xFF);
}

// Red, green and blue each within `tolerance`.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(Channel(a, shift) - Channel(b, shift)) > tolerance) return false;
    return true;
}

class RenderTest : public ScratchDirTest {
  protected:
    // Renders `movie` with `options` into a fresh directory; returns it.
    std::string Render(const std::string& movie, std::vector<std::string> options,
                       VxmRun* result = nullptr) {
        const std::string out = dir + "/out" + std::to_string(runs++);
        std::vector<std::string> args = {"render", "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(movie);
        VxmRun r = Vxm(args);
        EXPECT_EQ(r.code, 0) << r.err;
        if (result) *result = r;
        return out;
    }

    int runs = 0;
};

TEST_F(RenderTest, WritesOneFramePerPeriodShowingTheStage) {
    const std::string movie = Write("square.vxm", SquareMovie(0, true));
    VxmRun r;
    const std::string out = Render(movie, {}, &r);
    EXPECT_THAT(r.out, HasSubstr("wrote 2 frames of 100x100 pixels"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00001.png", "00002.png"}));

    // The first file is the stage as start-up shows it (frame 0), the second
    // the stage after one frame period (frame 1).
    const Image first = ReadPng(out + "/00001.png");
    const Image second = ReadPng(out + "/00002.png");
    ASSERT_EQ(first.width, 100);
    ASSERT_EQ(first.height, 100);
    EXPECT_TRUE(first.rgb8);
    // The second frame: the square covers pixels 50..89; where it was in
    // the first frame is background.
    EXPECT_EQ(second.at(30, 30), 0xFFFFFFu);
    EXPECT_EQ(second.at(50, 50), 0xFF0000u);
    EXPECT_EQ(second.at(89, 89), 0xFF0000u);
    EXPECT_EQ(second.at(90, 89), 0xFFFFFFu);
    EXPECT_EQ(second.at(49, 70), 0xFFFFFFu);
    // The first frame: pixels 20..59 only.
    EXPECT_EQ(first.at(20, 20), 0xFF0000u);
    EXPECT_EQ(first.at(40, 40), 0xFF0000u);
    EXPECT_EQ(first.at(59, 59), 0xFF0000u);
    EXPECT_EQ(first.at(19, 40), 0xFFFFFFu);
    EXPECT_EQ(first.at(60, 40), 0xFFFFFFu);
    EXPECT_EQ(first.at(80, 80), 0xFFFFFFu);

    // --frames goes past the movie's end: the third file is frame 0 again,
    // drawn over frame 1.
    const std::string more = Render(movie, {"--frames", "3"});
    const Image again = ReadPng(more + "/00003.png");
    EXPECT_FALSE(std::filesystem::exists(more + "/00004.png"));
    ASSERT_EQ(again.width, 100);
    EXPECT_EQ(again.pixels, first.pixels);
}

TEST(FrameFileNameTest, AtLeastFiveDigitsThenAsManyAsNeeded) {
    EXPECT_EQ(tools::FrameFileName("out", 1), "out/00001.png");
    EXPECT_EQ(tools::FrameFileName("out", 99999), "out/99999.png");
    EXPECT_EQ(tools::FrameFileName("out", 100000), "out/100000.png");
    EXPECT_EQ(tools::FrameFileName("a/b/", 1000000), "a/b/1000000.png");
}

// The movie's declared bounds cover only its square's top-left quarter, so
// the dirty rectangles miss most of what moves; only a full redraw shows
// the second frame as its geometry says.
std::vector<uint8_t> LyingBoundsMovie() {
    MovieWriter w;
    w.frameRect = {0, 2000, 0, 2000};
    w.AddTag(TagBackground, BackgroundBody(kWhite));
    const Rect square = {0, 800, 0, 800};
    w.AddTag(TagShape, ShapeBody(1, {0, 400, 0, 400}, RectangleShape(square, SolidFill(kRed))));
    Place2 place;
    place.depth = 1;
    place.characterId = 1;
    place.matrix = Translate(400, 400);
    w.AddTag(TagPlace2, Place2Body(place));
    w.ShowFrame();
    Place2 move;
    move.depth = 1;
    move.move = true;
    move.matrix = Translate(1000, 1000);
    w.AddTag(TagPlace2, Place2Body(move));
    w.ShowFrame();
    return w.Finish();
}

TEST_F(RenderTest, FullRedrawRepaintsTheWholeStage) {
    // Where the dirty rectangles are right, both ways give the same frames.
    const std::string honest = Write("square.vxm", SquareMovie(10, true));
    for (const char* quality : {"low", "high"}) {
        SCOPED_TRACE(quality);
        const std::string a = Render(honest, {"--frames", "3", "--quality", quality});
        const std::string b =
            Render(honest, {"--frames", "3", "--quality", quality, "--full-redraw"});
        for (const char* name : {"/00001.png", "/00002.png", "/00003.png"}) {
            const Image ia = ReadPng(a + name), ib = ReadPng(b + name);
            ASSERT_EQ(ia.width, 100);
            EXPECT_EQ(ia.pixels, ib.pixels) << name;
        }
    }

    const std::string lying = Write("lying.vxm", LyingBoundsMovie());
    const Image full = ReadPng(
        Render(lying, {"--frames", "2", "--full-redraw", "--quality", "low"}) + "/00002.png");
    const Image incremental =
        ReadPng(Render(lying, {"--frames", "2", "--quality", "low"}) + "/00002.png");
    ASSERT_EQ(full.width, 100);
    ASSERT_EQ(incremental.width, 100);
    for (int y = 0; y < 100; y++)
        for (int x = 0; x < 100; x++) {
            const bool inSquare = x >= 50 && x < 90 && y >= 50 && y < 90;
            ASSERT_EQ(full.at(x, y), inSquare ? 0xFF0000u : 0xFFFFFFu) << x << "," << y;
        }
    EXPECT_NE(incremental.pixels, full.pixels);
}

TEST_F(RenderTest, EveryPixelFormatShowsTheSamePicture) {
    const std::string movie = Write("square.vxm", SquareMovie());
    const Image reference = ReadPng(Render(movie, {"--frames", "1"}) + "/00001.png");
    ASSERT_EQ(reference.width, 100);
    for (int format = 0; format < 8; format++) {
        SCOPED_TRACE("pixel format " + std::to_string(format));
        const Image img =
            ReadPng(Render(movie, {"--frames", "1", "--pixel-format", std::to_string(format)}) +
                    "/00001.png");
        ASSERT_EQ(img.width, 100);
        ASSERT_EQ(img.height, 100);
        EXPECT_EQ(img.at(5, 5), 0xFFFFFFu);  // white is in every palette
        EXPECT_EQ(img.at(80, 30), 0xFFFFFFu);
        if (format >= 2) {
            // Red is exact too: in the 16- and 226-colour palettes, and at
            // the ends of the 5-bit range whatever the dither adds.
            EXPECT_EQ(img.at(40, 40), 0xFF0000u);
            EXPECT_EQ(img.at(21, 58), 0xFF0000u);
        } else {
            // Greys only. 1 bit: a 4 x 4 tile of black and white by the grey
            // level, (255 + 3) / 48 = 5 sixteenths white. 2 bits: the cube's
            // entry for red, and its reflection about that entry is red
            // again, so the same entry fills the whole tile.
            FrameBuffer probe{};
            ASSERT_TRUE(CreateFrameBuffer(probe, 1, 1, kFormatIndexed2, false));
            const ColorTable& t = *probe.colorTable;
            const uint32_t redGrey = t.entries[t.cube[CubeIndex(255, 0, 0)]] & 0xFFFFFF;
            ReleaseFrameBuffer(probe);
            int white = 0;
            for (int y = 36; y < 40; y++)
                for (int x = 36; x < 40; x++) {
                    const uint32_t c = img.at(x, y);
                    if (format == 0) {
                        EXPECT_TRUE(c == 0 || c == 0xFFFFFFu) << x << "," << y;
                    } else {
                        EXPECT_EQ(c, redGrey) << x << "," << y;
                    }
                    white += c == 0xFFFFFFu;
                }
            if (format == 0) {
                EXPECT_EQ(white, 5);
            }
        }
        // The direct formats differ from the 32-bit picture by no more than
        // their quantisation, anti-aliased edges included.
        if (format >= 4) {
            const int tolerance = format == 6 ? 0 : 15;
            for (int y = 0; y < 100; y++)
                for (int x = 0; x < 100; x++)
                    ASSERT_TRUE(Near(img.at(x, y), reference.at(x, y), tolerance))
                        << x << "," << y << ": " << std::hex << img.at(x, y) << " vs "
                        << reference.at(x, y);
        }
    }
}

TEST_F(RenderTest, QualityDecidesAntiAliasing) {
    // Half a pixel off the grid: pixel 20 is half covered.
    const std::string movie = Write("half.vxm", SquareMovie(10));
    const Image high = ReadPng(Render(movie, {"--frames", "1"}) + "/00001.png");
    const Image best =
        ReadPng(Render(movie, {"--frames", "1", "--quality", "best"}) + "/00001.png");
    const Image low = ReadPng(Render(movie, {"--frames", "1", "--quality", "low"}) + "/00001.png");
    ASSERT_EQ(high.width, 100);
    for (const Image* img : {&high, &best}) {
        const uint32_t edge = img->at(20, 40);
        EXPECT_EQ(Channel(edge, 16), 255);
        EXPECT_NEAR(Channel(edge, 8), 128, 24) << std::hex << edge;
        EXPECT_EQ(Channel(edge, 8), Channel(edge, 0));
        EXPECT_EQ(img->at(40, 40), 0xFF0000u);
    }
    ASSERT_EQ(low.width, 100);
    for (int x = 18; x <= 22; x++) {
        const uint32_t c = low.at(x, 40);
        EXPECT_TRUE(c == 0xFF0000u || c == 0xFFFFFFu) << x << ": " << std::hex << c;
    }
    EXPECT_EQ(low.at(40, 40), 0xFF0000u);
}

TEST_F(RenderTest, SizeAndScaleMode) {
    const std::string movie = Write("square.vxm", SquareMovie());
    // Twice the frame: fit scales by 2 (square at 40..119); none keeps 1:1
    // and centres the frame (square at 70..109).
    const Image fit = ReadPng(Render(movie, {"--frames", "1", "--size", "200x200"}) + "/00001.png");
    const Image none =
        ReadPng(Render(movie, {"--frames", "1", "--size", "200x200", "--scale-mode", "none"}) +
                "/00001.png");
    ASSERT_EQ(fit.width, 200);
    ASSERT_EQ(fit.height, 200);
    ASSERT_EQ(none.width, 200);
    EXPECT_EQ(fit.at(45, 45), 0xFF0000u);
    EXPECT_EQ(fit.at(119, 119), 0xFF0000u);
    EXPECT_EQ(fit.at(121, 121), 0xFFFFFFu);
    EXPECT_EQ(none.at(45, 45), 0xFFFFFFu);
    EXPECT_EQ(none.at(70, 70), 0xFF0000u);
    EXPECT_EQ(none.at(109, 109), 0xFF0000u);
    EXPECT_EQ(none.at(111, 111), 0xFFFFFFu);
    // A wide window: fit scales by the height and centres across.
    const Image wide =
        ReadPng(Render(movie, {"--frames", "1", "--size", "300x100"}) + "/00001.png");
    ASSERT_EQ(wide.width, 300);
    ASSERT_EQ(wide.height, 100);
    EXPECT_EQ(wide.at(50, 50), 0xFFFFFFu);  // outside the frame, the background
    EXPECT_EQ(wide.at(119, 40), 0xFFFFFFu);
    EXPECT_EQ(wide.at(120, 40), 0xFF0000u);
    EXPECT_EQ(wide.at(159, 40), 0xFF0000u);
    EXPECT_EQ(wide.at(160, 40), 0xFFFFFFu);
}

TEST_F(RenderTest, ErrorsAreReportedWithExitCodes) {
    const std::string movie = Write("square.vxm", SquareMovie());
    const std::string out = dir + "/errors";

    VxmRun missing = Vxm({"render", "-o", out, dir + "/nothing.vxm"});
    EXPECT_EQ(missing.code, 3);
    EXPECT_THAT(missing.err, HasSubstr("nothing.vxm"));
    VxmRun notMovie = Vxm({"render", "-o", out, Write("text.vxm", {'h', 'e', 'l', 'l', 'o'})});
    EXPECT_EQ(notMovie.code, 4);
    EXPECT_FALSE(std::filesystem::exists(out));  // nothing made for a bad movie

    // An output path that is a file, or lies under one.
    const std::string file = Write("plain", {1, 2, 3});
    VxmRun isFile = Vxm({"render", "-o", file, movie});
    EXPECT_EQ(isFile.code, 3);
    EXPECT_THAT(isFile.err, HasSubstr("not a directory"));
    VxmRun under = Vxm({"render", "-o", file + "/sub", movie});
    EXPECT_EQ(under.code, 3);
    EXPECT_THAT(under.err, HasSubstr("cannot create directory"));

    // A directory that takes no files (even for root): the first frame
    // fails, and nothing claims success.
    if (std::filesystem::is_directory("/proc")) {
        VxmRun unwritable = Vxm({"render", "-o", "/proc", movie});
        EXPECT_EQ(unwritable.code, 3);
        EXPECT_THAT(unwritable.err, HasSubstr("cannot create /proc/00001.png"));
        EXPECT_EQ(unwritable.out, "");
    }

    // A missing directory is made, parents included.
    VxmRun made = Vxm({"render", "--frames", "1", "-o", dir + "/a/b", movie});
    EXPECT_EQ(made.code, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(dir + "/a/b/00001.png"));

    const std::vector<std::vector<std::string>> bad = {
        {"--frames", "0"},        {"--frames", "x"},        {"--frames", "1000001"},
        {"--size", "0x10"},       {"--size", "100"},        {"--size", "8001x10"},
        {"--size", "10x-1"},      {"--quality", "ultra"},   {"--pixel-format", "8"},
        {"--pixel-format", "-1"}, {"--scale-mode", "fill"}, {"--bogus"},
    };
    for (const auto& options : bad) {
        std::vector<std::string> args = {"render", "-o", out};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(movie);
        VxmRun r = Vxm(args);
        EXPECT_EQ(r.code, 2) << options[0];
        EXPECT_THAT(r.err, HasSubstr(options[0]));
    }
    VxmRun noDir = Vxm({"render", movie});
    EXPECT_EQ(noDir.code, 2);
    EXPECT_THAT(noDir.err, HasSubstr("-o DIR"));
    VxmRun twice = Vxm({"render", "-o", out, "--output", out + "2", movie});
    EXPECT_EQ(twice.code, 2);
    EXPECT_THAT(twice.err, HasSubstr("-o DIR given twice"));
    EXPECT_FALSE(std::filesystem::exists(out));
    EXPECT_FALSE(std::filesystem::exists(out + "2"));
    for (const char* number : {"1000001", "99999999999999999999999"}) {
        VxmRun tooMany = Vxm({"render", "-o", out, "--frames", number, movie});
        EXPECT_EQ(tooMany.code, 2);
        EXPECT_EQ(tooMany.err, std::string("vxm render: --frames ") + number +
                                   " is too large (at most 1000000)\n");
    }
    EXPECT_THAT(Vxm({"render", "-o", out, "--size", "9000x10", movie}).err,
                HasSubstr("--size 9000x10 is too large"));
    VxmRun help = Vxm({"render", "--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_THAT(help.out, HasSubstr("--pixel-format"));
    EXPECT_THAT(help.out, HasSubstr("--full-redraw"));
    // The exit codes it can return, each with what render makes of it.
    EXPECT_THAT(help.out, HasSubstr("\n  1  every frame written, but the movie is incomplete"));
    EXPECT_THAT(help.out, HasSubstr("\n  2  bad command line, or a frame size that cannot"));
    EXPECT_THAT(help.out, HasSubstr("too large for memory"));
    EXPECT_THAT(help.out, HasSubstr("a frame file cannot be made or written"));
    EXPECT_THAT(help.out, HasSubstr("standard output cannot be written"));
    EXPECT_THAT(Vxm({"--help"}).out, HasSubstr("render"));
}

// A frame file that cannot be made in the middle of a run stops it there:
// the frames before it stay, none after it is left, and there is no
// summary of success.
TEST_F(RenderTest, AFailedFrameStopsTheRun) {
    const std::string movie = Write("square.vxm", SquareMovie(0, true));
    const std::string out = dir + "/stop";
    std::filesystem::create_directories(out + "/00004.png");  // in the way of frame 4
    VxmRun r = Vxm({"render", "-o", out, "--frames", "12", movie});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("cannot create " + out + "/00004.png: Is a directory"));
    EXPECT_THAT(r.err, HasSubstr("stopped after 3 of 12 frames"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"00001.png", "00002.png", "00003.png", "00004.png"}));
    EXPECT_EQ(ReadPng(out + "/00003.png").at(30, 30), 0xFF0000u);  // frame 0 again
}

// Frame files from an earlier, longer run would pass for this run's frames.
TEST_F(RenderTest, OtherFrameFilesInTheDirectoryAreCounted) {
    const std::string movie = Write("square.vxm", SquareMovie());
    const std::string out = dir + "/old";
    std::filesystem::create_directories(out);
    for (const char* name : {"00001.png", "00002.png", "00007.png", "000002.png", "123456.png"})
        Write("old/" + std::string(name), {1});
    Write("old/notes.txt", {1});
    Write("old/1234.png", {1});  // too few digits to be a frame file
    VxmRun r = Vxm({"render", "-o", out, "--frames", "2", movie});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "vxm render: warning: " + out +
                         " also holds 3 frame files this run did not write (from an earlier "
                         "run?)\n");
    EXPECT_THAT(r.out, HasSubstr("wrote 2 frames"));
    std::filesystem::remove(out + "/00007.png");
    std::filesystem::remove(out + "/123456.png");
    r = Vxm({"render", "-o", out, "--frames", "2", movie});
    EXPECT_THAT(r.err, HasSubstr("also holds 1 frame file this run"));
    std::filesystem::remove(out + "/000002.png");
    EXPECT_EQ(Vxm({"render", "-o", out, "--frames", "2", movie}).err, "");
}

// Each frame is copied when it is handed over: the frame buffer changing
// right after (the next period) never shows in a file, however few slots
// the workers share.
TEST_F(RenderTest, FrameWriterKeepsEveryFrameAsItWasHandedOver) {
    FrameBuffer fb{};
    ASSERT_TRUE(CreateFrameBuffer(fb, 7, 5, kFormatIndexed8, false));  // a palette format
    for (size_t slots : {1, 2, 5}) {
        SCOPED_TRACE(slots);
        const std::string out = dir + "/slots" + std::to_string(slots);
        std::filesystem::create_directories(out);
        {
            tools::FrameWriter writer(3, slots);
            for (uint32_t n = 1; n <= 40; n++) {
                std::memset(fb.bits, static_cast<int>(n), static_cast<size_t>(fb.stride) * 5);
                ASSERT_TRUE(writer.Submit(fb, n, tools::FrameFileName(out, n)));
            }
            writer.Finish();
            EXPECT_EQ(writer.failedNumber(), 0u);
            EXPECT_EQ(writer.Written(), 40u);
        }
        for (uint32_t n = 1; n <= 40; n++) {
            const Image img = ReadPng(tools::FrameFileName(out, n));
            ASSERT_EQ(img.width, 7) << n;
            EXPECT_EQ(img.at(6, 4), fb.colorTable->entries[n] & 0xFFFFFF) << n;
        }
    }
    ReleaseFrameBuffer(fb);
}

TEST(PngWriterTest, WritesRgbAndSaysWhyWhenItCannot) {
    FrameBuffer fb{};
    ASSERT_TRUE(CreateFrameBuffer(fb, 3, 2, kFormatArgb32, true));
    uint8_t* p = FrameRow(fb, 0);
    p[0] = 0x10, p[1] = 0x20, p[2] = 0x30, p[3] = 0x00;  // alpha 0 is still opaque
    char pattern[] = "/tmp/png-writer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/f.png";
    EXPECT_EQ(tools::WritePng(fb, path), "");
    const Image img = ReadPng(path);
    ASSERT_EQ(img.width, 3);
    ASSERT_EQ(img.height, 2);
    EXPECT_TRUE(img.rgb8);
    EXPECT_EQ(img.at(0, 0), 0x302010u);
    EXPECT_EQ(img.at(0, 1), 0u);

    EXPECT_THAT(tools::WritePng(fb, std::string(pattern) + "/none/f.png"),
                HasSubstr("cannot create"));
    if (std::filesystem::is_character_file("/dev/full")) {
        EXPECT_THAT(tools::WritePng(fb, "/dev/full"), HasSubstr("No space left"));
        // A failed write removes a partial frame file, never a device.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/full"));
    }
    std::filesystem::remove_all(pattern);
    ReleaseFrameBuffer(fb);
}

}  // namespace
}  // namespace vorla
