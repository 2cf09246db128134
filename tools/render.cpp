// vxm render: plays a movie on the headless host and writes, after every
// frame period of level 0, the whole client area as a PNG file. The frame
// buffer is rendered the way a window would be repainted: only what changed
// during the period is drawn again, over what the earlier periods left.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "core/display.h"
#include "core/player.h"
#include "render/frame_buffer.h"
#include "render/screen.h"
#include "tools/cli.h"
#include "tools/headless_host.h"
#include "tools/png_writer.h"
#include "tools/render.h"

namespace vorla::tools {

namespace {

const char kRenderHelp[] =
    "usage: vxm render [OPTIONS] -o DIR FILE\n"
    "\n"
    "Plays the movie FILE headless on a virtual clock, as the desktop player\n"
    "would with its frame timer firing ten times per frame period of level 0,\n"
    "and writes after every period the whole client area as it stands then, as\n"
    "an 8-bit RGB PNG file named DIR/NNNNN.png with the period number from\n"
    "00001 on. DIR is created when it does not exist.\n"
    "\n"
    "  -o DIR, --output DIR   where the frames go (required)\n"
    "  --frames N             frame periods to play (default: the movie's frame\n"
    "                         count)\n"
    "  --size WxH             the client area in pixels, 1 to 8000 each way\n"
    "                         (default: the movie's frame size in pixels)\n"
    "  --quality Q            low: no anti-aliasing; high (default):\n"
    "                         anti-aliased, bitmaps smoothed in still movies;\n"
    "                         best: anti-aliased, bitmaps always smoothed\n"
    "  --pixel-format F       the frame buffer's pixel format, 0 to 7 (default\n"
    "                         7): 0 1-bit black and white, 1 2-bit four greys,\n"
    "                         2 4-bit sixteen colours, 3 8-bit 226 colours,\n"
    "                         4 16-bit 5-5-5, 5 16-bit 5-6-5, 6 24-bit,\n"
    "                         7 32-bit; the PNG files show its colours\n"
    "  --scale-mode M         fit (default): the frame scaled to fit the client\n"
    "                         area, keeping its proportions, and centred;\n"
    "                         none: one pixel per 20 twips, centred\n"
    "  --help                 this text\n"
    "\n"
    "FILE may be - for standard input. A progress line goes to stderr when it\n"
    "is a terminal; a summary goes to stdout at the end.\n"
    "\n" EXIT_CODES_HELP "     (or the output directory cannot be made or written)\n";

constexpr uint32_t kMaxFrames = 0x7FFFFFFF;
constexpr uint32_t kMaxSide = kMaxFrameSide;

// A decimal number from lo to max, digits only.
bool ParseNumber(const std::string& s, uint32_t lo, uint32_t max, uint32_t& value) {
    if (s.empty() || s.size() > 10) return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v < lo || v > max) return false;
    value = static_cast<uint32_t>(v);
    return true;
}

bool ParseSize(const std::string& s, uint32_t& w, uint32_t& h) {
    size_t x = s.find_first_of("xX");
    return x != std::string::npos && ParseNumber(s.substr(0, x), 1, kMaxSide, w) &&
           ParseNumber(s.substr(x + 1), 1, kMaxSide, h);
}

struct RenderOptions {
    std::string dir;
    uint32_t frames = 0;  // 0: the movie's frame count
    uint32_t width = 0;   // 0: the movie's frame size
    uint32_t height = 0;
    bool highQuality = true;
    bool bestQuality = false;
    uint8_t format = 7;
    int32_t scaleMode = kScaleFit;
};

// Reads the options into `o`; false (with the message on err) when one is bad.
bool ReadOptions(const CommandLine& cl, RenderOptions& o, std::ostream& err) {
    for (const auto& [name, value] : cl.options) {
        bool ok = true;
        const char* expected = "";
        if (name == "-o" || name == "--output") {
            ok = !value.empty();
            o.dir = value;
            expected = "a directory";
        } else if (name == "--frames") {
            ok = ParseNumber(value, 1, kMaxFrames, o.frames);
            expected = "a positive whole number";
        } else if (name == "--size") {
            ok = ParseSize(value, o.width, o.height);
            expected = "WxH with each side from 1 to 8000 pixels";
        } else if (name == "--quality") {
            ok = value == "low" || value == "high" || value == "best";
            o.highQuality = value != "low";
            o.bestQuality = value == "best";
            expected = "low, high or best";
        } else if (name == "--pixel-format") {
            uint32_t f = 0;
            ok = ParseNumber(value, 0, 7, f);
            o.format = static_cast<uint8_t>(f);
            expected = "a format from 0 to 7";
        } else if (name == "--scale-mode") {
            ok = value == "fit" || value == "none";
            o.scaleMode = value == "none" ? kScaleNone : kScaleFit;
            expected = "fit or none";
        }
        if (!ok) {
            err << "vxm render: " << name << " needs " << expected << ", not '" << value << "'\n";
            return false;
        }
    }
    if (o.dir.empty()) {
        err << "vxm render: no output directory (give -o DIR; see vxm render --help)\n";
        return false;
    }
    return true;
}

// Makes `dir` if it is missing; false with the reason when it cannot be
// made or is no directory.
bool MakeOutputDirectory(const std::string& dir, std::ostream& err) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (fs::exists(dir, ec)) {
        err << "vxm render: " << dir << ": not a directory\n";
        return false;
    }
    fs::create_directories(dir, ec);
    if (ec) {
        err << "vxm render: cannot create directory " << dir << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// Pixels covering `twips`, at least one.
uint32_t PixelsOf(int64_t twips) {
    int64_t pixels = (twips + 19) / 20;
    return pixels < 1 ? 1 : pixels > kMaxSide + 1 ? kMaxSide + 1 : static_cast<uint32_t>(pixels);
}

std::string FrameFileName(const std::string& dir, uint32_t period) {
    char name[32];
    std::snprintf(name, sizeof name, "%05u.png", period);
    return (std::filesystem::path(dir) / name).string();
}

}  // namespace

int RunRender(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    const FileCommand command = {
        "render",
        kRenderHelp,
        {},
        {"-o", "--output", "--frames", "--size", "--quality", "--pixel-format", "--scale-mode"}};
    int early = ParseFileCommand(argc, argv, command, cl, out, err);
    if (early >= 0) return early;
    RenderOptions o;
    if (!ReadOptions(cl, o, err)) return kExitUsage;

    MovieSource source;
    if (!ReadMovieSource(cl.files[0], source)) {
        ReportProblems(source.inspection, err);
        return source.inspection.exitCode;
    }
    if (!MakeOutputDirectory(o.dir, err)) return kExitCannotRead;

    const auto start = std::chrono::steady_clock::now();
    HeadlessHost host;
    Player& player = host.player();
    player.highQuality = o.highQuality;
    player.bestQuality = o.bestQuality;
    player.scaleMode = o.scaleMode;
    host.LoadLevelZero(source.bytes);
    if (o.width == 0) {
        if (!player.headerParsed) {
            ReportProblems(source.inspection, err);
            err << "vxm render: " << cl.files[0]
                << ": the movie header is missing, so the frame size is unknown (give --size)\n";
            return kExitDamaged;
        }
        const Rect& r = player.frameRect;
        o.width = PixelsOf(int64_t{r.xmax} - r.xmin);
        o.height = PixelsOf(int64_t{r.ymax} - r.ymin);
        if (o.width > kMaxSide || o.height > kMaxSide) {
            err << "vxm render: " << cl.files[0] << ": the frame is larger than 8000 pixels"
                << " on a side (give --size)\n";
            return kExitUsage;
        }
    }
    SetWindowSize(player, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height));
    if (!EnsureFrameBuffer(player, o.format)) {
        err << "vxm render: out of memory for a frame buffer of " << o.width << "x" << o.height
            << " pixels (give a smaller --size)\n";
        return kExitUsage;
    }
    const uint32_t frames = o.frames ? o.frames : source.frameCount ? source.frameCount : 1;

    const bool progress = &err == &std::cerr && isatty(STDERR_FILENO);
    std::string error;
    int errorCode = kExitCannotRead;
    uint32_t written = 0;
    for (uint32_t period = 1; period <= frames && error.empty(); period++) {
        host.RunFramePeriod();
        if (!EnsureFrameBuffer(player, o.format)) {
            error = "out of memory for the frame buffer";
            errorCode = kExitUsage;
            break;
        }
        UpdateScreen(player);
        // Writing the file is what shows the rendered area.
        player.displayState.paintedArea = kEmptyRect;
        player.displayState.refreshRequest = 0;
        error = WritePng(*player.displayState.frameBuffer, FrameFileName(o.dir, period));
        if (!error.empty()) break;
        written++;
        if (progress) err << "\rvxm render: frame " << period << " of " << frames << std::flush;
    }
    if (progress && written > 0) err << "\n";
    if (!error.empty()) err << "vxm render: " << error << "\n";
    DropFrameBuffer(player);

    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char summary[160];
    std::snprintf(summary, sizeof summary, "%.2f s (%.1f frames/s)", seconds,
                  seconds > 0 ? written / seconds : 0.0);
    out << "wrote " << written << (written == 1 ? " frame" : " frames") << " of " << o.width << "x"
        << o.height << " pixels (pixel format " << int{o.format} << ") to " << o.dir << " in "
        << summary << "\n";
    ReportProblems(source.inspection, err);
    return !error.empty() ? errorCode : source.inspection.exitCode;
}

}  // namespace vorla::tools
