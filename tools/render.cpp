// vxm render: plays a movie on the headless host and writes the whole client
// area as a PNG file, first as start-up shows it and then after every frame
// period of level 0. The frame buffer is rendered the way a window would be
// repainted: only what changed during the period is drawn again, over what
// the earlier periods left (unless a full redraw is asked for).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "player/host_api.h"
#include "player/player.h"
#include "render/frame_buffer.h"
#include "tools/cli.h"
#include "tools/frame_writer.h"
#include "tools/headless_host.h"
#include "tools/png_writer.h"
#include "tools/render.h"
#include "tools/variables_print.h"

namespace vorla::tools {

namespace {

// PLAY_HELP is joined in as an adjacent string literal, so it has to remain a macro that expands
// to one. The limits are typed out in the text (8000 pixels, 1000000 files) and do not follow
// kMaxFrameSide or kMaxFrames if those change.
const char kRenderHelp[] =
    "usage: vxm render [OPTIONS] -o DIR FILE\n"
    "\n"
    "Plays the movie FILE headless on a virtual clock, as the desktop player\n"
    "would with its frame timer firing ten times per frame period of level 0,\n"
    "and writes the whole client area as an 8-bit RGB PNG file: DIR/00001.png is\n"
    "the stage as start-up first shows it, then one file after every frame\n"
    "period (00002.png, 00003.png, ...; more digits past 99999), so that a\n"
    "looping movie of N frames gives its frames 0 to N - 1 in order. Only what\n"
    "changed is drawn again each period, over what the earlier periods left, as\n"
    "a window is repainted. DIR is created when it does not exist.\n"
    "\n"
    "  -o DIR, --output DIR   where the frames go (required, once)\n"
    "  --frames N             files to write, 1 to 1000000 (default: the movie's\n"
    "                         frame count)\n"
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
    "  --full-redraw          repaint the whole stage every period instead of\n"
    "                         only what changed\n"
    "  --events FILE          scripted mouse and key input on the virtual clock\n"
    "                         (see below)\n"
    "  --print-variables      after the run, print every variable of every\n"
    "                         timeline on stdout (see below)\n"
    "  --codepage N           the code page of the movie's text: 1252 (default),\n"
    "                         1250 to 1258, 874, or the double-byte 932, 936,\n"
    "                         949 and 950\n"
    "  --audio FILE.wav       the sound of the run into FILE.wav (see below)\n"
    "  --help                 this text\n"
    "\n" PLAY_HELP
    "\n"
    "FILE may be - for standard input. A progress line goes to stderr when it\n"
    "is a terminal; a summary goes to stdout when every frame was written\n"
    "(after the lines of --print-variables), also when the movie quit early. A\n"
    "warning names how many frame files DIR holds that this run did not write\n"
    "(left from an earlier, longer run).\n"
    "\n"
    "exit codes:\n"
    "  0  every frame written; the movie is complete and well-formed\n"
    "  1  every frame written, but the movie is incomplete or damaged (it plays\n"
    "     as far as it goes); or its movie header is missing, so that the frame\n"
    "     size is unknown and nothing is written (give --size)\n"
    "  2  bad command line, or a frame size that cannot be used: larger than\n"
    "     8000 pixels on a side, or too large for memory (give --size); a\n"
    "     malformed events file is bad usage too\n"
    "  3  the movie cannot be read (missing, a directory, no permission); the\n"
    "     output directory or a frame file cannot be made or written (the\n"
    "     frames before it stay); or the --audio file cannot be made or\n"
    "     written; or standard output cannot be written; or the events file\n"
    "     cannot be read\n"
    "  4  not a movie (no MXV signature, or an unusable file header)\n";

// ReadSize, PixelsOf and RunRender share this limit, while their messages spell it out as 8000 and
// have to be changed along with it.
constexpr uint32_t kMaxSide = kMaxFrameSide;

// "WxH"; false with the message on err.
bool ReadSize(const std::string& s, uint32_t& w, uint32_t& h, std::ostream& err) {
    // The first x or X splits the text, so "550x400" gives 550 and 400. Without one, both halves
    // count as kNotNumber and "550" ends in the general message below.
    const size_t x = s.find_first_of("xX");
    uint64_t width = 0, height = 0;
    const NumberParse pw = x == std::string::npos ? NumberParse::kNotNumber
                                                  : ParseNumber(s.substr(0, x), 1, kMaxSide, width);
    const NumberParse ph = x == std::string::npos
                               ? NumberParse::kNotNumber
                               : ParseNumber(s.substr(x + 1), 1, kMaxSide, height);
    // Both sides are stored or neither is, so a RenderOptions has either a full size or two zeros.
    // RunRender relies on this when it tests the width alone.
    if (pw == NumberParse::kOk && ph == NumberParse::kOk) {
        w = static_cast<uint32_t>(width);
        h = static_cast<uint32_t>(height);
        return true;
    }
    // "Too large" is said only when the other half is at least a number: "9000x400" gets that
    // message, "9000xabc" the one about the WxH form.
    if ((pw == NumberParse::kTooLarge && ph != NumberParse::kNotNumber) ||
        (ph == NumberParse::kTooLarge && pw != NumberParse::kNotNumber))
        err << "vxm render: --size " << s << " is too large (at most 8000 pixels a side)\n";
    else
        err << "vxm render: --size needs WxH with each side from 1 to 8000 pixels, not '" << s
            << "'\n";
    return false;
}

// Zero can mean "take it from the movie" because the parsers refuse 0 as a frame count or a side.
// RunRender fills in the zero sizes once the movie header has been read.
struct RenderOptions {
    std::string dir;
    uint32_t frames = 0;  // 0: the movie's frame count
    uint32_t width = 0;   // 0: the movie's frame size
    uint32_t height = 0;
    // The two flags together encode three settings: low is false and false, high is true and
    // false, best is true and true.
    bool highQuality = true;
    bool bestQuality = false;
    PixelFormat format = kFormatArgb32;
    ScaleMode scaleMode = ScaleMode::kFit;
    bool fullRedraw = false;
};

// Reads the options into `o`; false (with the message on err) when one is bad.
bool ReadOptions(const CommandLine& cl, RenderOptions& o, std::ostream& err) {
    // Only the output directory is guarded against being given twice; for the other options read
    // here a later value replaces the earlier one.
    bool haveDir = false;
    for (const auto& [name, value] : cl.options) {
        // An option that no branch below names, such as one from kPlayOptions, keeps ok true and
        // passes through untouched. ReadPlayOptions deals with those.
        bool ok = true;
        const char* expected = "";
        if (name == "-o" || name == "--output") {
            if (haveDir) {
                err << "vxm render: -o DIR given twice ('" << o.dir << "' and '" << value << "')\n";
                return false;
            }
            haveDir = true;
            ok = !value.empty();
            o.dir = value;
            expected = "a directory";
        } else if (name == "--frames") {
            uint64_t n = 0;
            if (!ReadNumberOption("render", name, value, 1, kMaxFrames, "a positive whole number",
                                  n, err))
                return false;
            o.frames = static_cast<uint32_t>(n);
        } else if (name == "--size") {
            if (!ReadSize(value, o.width, o.height, err)) return false;
        } else if (name == "--quality") {
            ok = value == "low" || value == "high" || value == "best";
            o.highQuality = value != "low";
            o.bestQuality = value == "best";
            expected = "low, high or best";
        } else if (name == "--pixel-format") {
            uint64_t f = 0;
            ok = ParseNumber(value, 0, 7, f) == NumberParse::kOk;
            o.format = static_cast<PixelFormat>(f);
            expected = "a format from 0 to 7";
        } else if (name == "--scale-mode") {
            ok = value == "fit" || value == "none";
            o.scaleMode = value == "none" ? ScaleMode::kNone : ScaleMode::kFit;
            expected = "fit or none";
        }
        if (!ok) {
            err << "vxm render: " << name << " needs " << expected << ", not '" << value << "'\n";
            return false;
        }
    }
    o.fullRedraw = cl.has("--full-redraw");
    // An empty value for -o was already refused in the loop, so an empty directory here means the
    // option was not given.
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
    // The error_code overloads report failures through ec instead of throwing. If the two tests
    // below fail for lack of permission, both read as false and create_directories is left to
    // produce the reason.
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return true;
    if (fs::exists(dir, ec)) {
        err << "vxm render: " << dir << ": not a directory\n";
        return false;
    }
    // Missing parent directories are created as well, so "out/a/b" works when not even "out"
    // exists.
    fs::create_directories(dir, ec);
    if (ec) {
        err << "vxm render: cannot create directory " << dir << ": " << ec.message() << "\n";
        return false;
    }
    return true;
}

// Pixels covering `twips`, at least one.
uint32_t PixelsOf(int64_t twips) {
    // Rounds up, so a partly covered pixel counts: 11000 twips give 550 pixels, 11001 give 551. An
    // empty or inverted rectangle gives 1. Huge values stop at one above the limit, which fits 32
    // bits and still fails the caller's size check.
    int64_t pixels = (twips + 19) / 20;
    return pixels < 1 ? 1 : pixels > kMaxSide + 1 ? kMaxSide + 1 : static_cast<uint32_t>(pixels);
}

// Files in `dir` named as frames are ("00042.png", "123456.png") that this
// run, having written frames 1 to `written`, did not write.
uint64_t CountOtherFrameFiles(const std::string& dir, uint32_t written) {
    namespace fs = std::filesystem;
    std::error_code ec;
    uint64_t count = 0;
    // A directory that cannot be opened or read further just ends the loop. The count then covers
    // what was seen up to there, which is enough for a warning.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Position where the four characters of ".png" would begin; the min keeps shorter names
        // from wrapping below zero. At least five characters must precede it, all of them digits,
        // so "1.png" and "a0001.png" are passed over.
        const size_t digits = name.size() - std::min<size_t>(name.size(), 4);
        if (digits < 5 || name.compare(digits, 4, ".png") != 0 ||
            name.find_first_not_of("0123456789") != digits || !it->is_regular_file(ec))
            continue;
        uint64_t n = 0;
        // Being in range is not enough, the name must also be spelled as FrameFileName spells it.
        // After 36 frames "00036.png" is ours, while "00037.png" and the six-digit "000036.png"
        // are counted as others.
        const bool ours = ParseNumber(name.substr(0, digits), 1, written, n) == NumberParse::kOk &&
                          FrameFileName("", n) == name;
        count += !ours;
    }
    return count;
}

}  // namespace

std::string FrameFileName(const std::string& dir, uint64_t number) {
    char name[32];
    // Five is a minimum width: 42 becomes "00042.png" and 100000 becomes "100000.png". The buffer
    // has room for the 20 digits of the largest 64-bit number plus the extension.
    std::snprintf(name, sizeof name, "%05llu.png", static_cast<unsigned long long>(number));
    return dir.empty() ? name : (std::filesystem::path(dir) / name).string();
}

int RunRender(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine cl;
    FileCommand command = {
        "render",
        kRenderHelp,
        {"--full-redraw"},
        {"-o", "--output", "--frames", "--size", "--quality", "--pixel-format", "--scale-mode"}};
    // The shared play options have to be in the sets before parsing, so that ParseFileCommand
    // knows them and can tell which ones take a value.
    command.flags.insert(std::begin(kPlayFlags), std::end(kPlayFlags));
    command.options.insert(std::begin(kPlayOptions), std::end(kPlayOptions));
    int early = ParseFileCommand(argc, argv, command, cl, out, err);
    // A result of zero or more is a finished run's exit code; a negative one means carry on.
    // ReadPlayOptions below follows the same convention.
    if (early >= 0) return early;
    RenderOptions o;
    if (!ReadOptions(cl, o, err)) return kExitUsage;
    PlayOptions play;
    early = ReadPlayOptions("render", cl, play, err);
    if (early >= 0) return early;

    MovieSource source;
    // The movie is read before the output directory is made, so an unreadable movie leaves no new
    // directory behind.
    if (!ReadMovieSource(cl.files[0], source)) {
        ReportProblems(source.inspection, err);
        return source.inspection.exitCode;
    }
    if (!MakeOutputDirectory(o.dir, err)) return kExitCannotRead;

    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<HeadlessHost> made = MakePlayHost(play, err);
    if (!made) return kExitCannotRead;
    HeadlessHost& host = *made;
    ApplyPlayOptions(host, play, cl.files[0], err);
    Player& player = host.player();
    HostSetQuality(player, o.highQuality, o.bestQuality);
    HostSetScaleMode(player, o.scaleMode);
    host.LoadLevelZero(source.bytes);
    // This has to come after LoadLevelZero, since the frame rectangle is known only once the
    // player has parsed the header. With --size a movie lacking its header can still be rendered.
    if (o.width == 0) {
        if (!player.headerParsed) {
            ReportProblems(source.inspection, err);
            err << "vxm render: " << cl.files[0]
                << ": the movie header is missing, so the frame size is unknown (give --size)\n";
            return kExitDamaged;
        }
        const Rect& r = player.frameRect;
        // Widening to 64 bits before subtracting keeps a rectangle with extreme coordinates from
        // overflowing.
        o.width = PixelsOf(int64_t{r.xmax} - r.xmin);
        o.height = PixelsOf(int64_t{r.ymax} - r.ymin);
        if (o.width > kMaxSide || o.height > kMaxSide) {
            err << "vxm render: " << cl.files[0] << ": the frame is larger than 8000 pixels"
                << " on a side (give --size)\n";
            return kExitUsage;
        }
    }
    HostSetWindowSize(player, static_cast<int32_t>(o.width), static_cast<int32_t>(o.height));
    // The buffer is made here, ahead of the loop, because its stride and height determine how many
    // frame slots the writer gets.
    if (!HostEnsureFrameBuffer(player, o.format)) {
        err << "vxm render: out of memory for a frame buffer of " << o.width << "x" << o.height
            << " pixels (give a smaller --size)\n";
        return kExitUsage;
    }
    // An explicit --frames wins, then the movie's own count. A movie that gives zero still
    // produces one file, the start-up picture.
    const uint32_t frames = o.frames ? o.frames : source.frameCount ? source.frameCount : 1;

    // The player renders the next period while earlier frames are encoded.
    const FrameBuffer& fb = *HostFrameBuffer(player);
    const unsigned workers = FrameWorkerCount();
    FrameWriter writer(
        workers,
        FrameSlotCount(static_cast<size_t>(fb.stride) * static_cast<size_t>(fb.height), workers));
    // The address comparison matters because isatty looks at the process's real stderr, while err
    // may be another stream given by the caller.
    const bool progress = &err == &std::cerr && isatty(STDERR_FILENO);
    std::string error;
    // Stands for a failure of the writer; running out of memory in the loop replaces it with the
    // usage code.
    int errorCode = kExitCannotRead;
    // Frame 1 is the stage as start-up showed it; each later one follows a
    // frame period.
    for (uint32_t n = 1; n <= frames; n++) {
        // For N files only N - 1 periods are run: --frames 3 writes start-up, then the stage after
        // one and after two periods.
        if (n > 1) host.RunFramePeriod();
        if (!HostEnsureFrameBuffer(player, o.format)) {
            error = "out of memory for the frame buffer";
            errorCode = kExitUsage;
            break;
        }
        // Writing the file is what shows the rendered area.
        HostRender(player, o.fullRedraw);
        // A refused frame only ends the loop here. The reason is picked up from the writer after
        // Finish.
        if (!writer.Submit(*HostFrameBuffer(player), n, FrameFileName(o.dir, n))) break;
        if (progress) err << "\rvxm render: frame " << n << " of " << frames << std::flush;
        if (host.QuitRequested()) break;  // the frame it quit in is the last
    }
    // Frames may still be with the workers when the loop ends, so failedNumber, error and Written
    // are read only after this call.
    writer.Finish();
    if (progress) err << "\n";
    // An error from the loop itself takes precedence over one the writer reports.
    if (error.empty() && writer.failedNumber() != 0) error = writer.error();
    const uint32_t written = writer.Written();
    HostReleaseFrameBuffer(player);
    // The sound ends with the last frame period.
    const uint32_t soundMs = host.ElapsedMs();
    // Runs even when rendering stopped on an error, so the sound up to that point is still
    // finished. If this fails, its exit code replaces that of the frame error.
    if (!FinishPlayAudio(host, play, err)) {
        ReportProblems(source.inspection, err);
        return kExitCannotRead;
    }

    const uint64_t others = CountOtherFrameFiles(o.dir, written);
    if (others > 0)
        err << "vxm render: warning: " << o.dir << " also holds " << others
            << (others == 1 ? " frame file" : " frame files")
            << " this run did not write (from an earlier run?)\n";
    // Tested by error rather than by comparing written with frames: a movie that quit early has
    // fewer files than asked for, yet goes on to the normal summary.
    if (!error.empty()) {
        err << "vxm render: " << error << "\n";
        err << "vxm render: stopped after " << written << " of " << frames
            << (frames == 1 ? " frame" : " frames") << "\n";
        ReportProblems(source.inspection, err);
        return errorCode;
    }

    // The variables go out ahead of the summary, and only for a run without errors.
    if (play.printVariables) PrintVariables(player, out);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char summary[160];
    // The guard avoids dividing by zero if the clock shows no time passed.
    std::snprintf(summary, sizeof summary, "%.2f s (%.1f frames/s)", seconds,
                  seconds > 0 ? written / seconds : 0.0);
    out << "wrote " << written << (written == 1 ? " frame" : " frames") << " of " << o.width << "x"
        << o.height << " pixels (pixel format " << int{o.format} << ") to " << o.dir << " in "
        << summary << "\n";
    if (!play.audioPath.empty()) {
        char length[32];
        // Milliseconds are padded to three digits, so 3050 prints as "3.050 s" and not "3.50 s".
        std::snprintf(length, sizeof length, "%u.%03u s", soundMs / 1000, soundMs % 1000);
        out << "wrote " << length << " of sound to " << play.audioPath << "\n";
    }
    ReportProblems(source.inspection, err);
    // The code comes from the inspection of the movie, so a damaged one is reported as such even
    // though its frames were written.
    return source.inspection.exitCode;
}

}  // namespace vorla::tools
