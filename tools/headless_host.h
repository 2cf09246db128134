// The headless host: a Player driven by a frame timer on the virtual clock,
// fed movie bytes the way the desktop player's loader feeds them, so that
// tools and tests see playback exactly as a window would show it, and the
// same every run.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/loader.h"
#include "player/host_api.h"
#include "player/player.h"
#include "player/url_load.h"
#include "tools/cli.h"
#include "tools/events.h"
#include "tools/inspect.h"

namespace vorla::tools {

// A movie file read for playing: the bytes the player keeps of it (the file
// up to its declared length) and what is wrong with it, as `vxm info` says.
struct MovieSource {
    std::vector<uint8_t> bytes;
    uint32_t frameCount = 0;  // from the movie header; 0 when it did not arrive
    bool hasHeader = false;   // the movie header arrived: frameRect is the movie's
    Rect frameRect = {};      // twips
    Inspection inspection;
};

// Reads and checks `path`. False when there is nothing to play: the file
// cannot be read (exit code kExitCannotRead) or is no movie (kExitNotMovie).
// A damaged but playable movie returns true with kExitDamaged. Either way
// ReportProblems(source.inspection, err) prints the messages.
bool ReadMovieSource(const std::string& path, MovieSource& source);

// Owns a Player and plays it on a virtual clock of its own (starting at 0),
// through the host API (player/host_api.h) as a window would.
//
// Each timer tick moves the clock on by the cadence's next tick (ten ticks
// add up to exactly one frame period of level 0, so level 0 advances once
// per period in steady state), delivers the next bytes when level 0 is
// being streamed, hands over the scripted input events whose time has come,
// and fires the player's timer while it runs; while it runs the caret of a
// focused edit field blinks every kCaretBlinkMs of the clock.
//
// What the movie asks of its host: movies and variables are loaded into
// their level, clip or timeline's variables through the loader (local
// files, file URLs and URLs relative to the base URL, at once; network URLs
// in the background, their data taken in at each timer tick); browser
// requests are only reported on the log; host commands are reported as
// "host command: NAME ARG", and "quit" asks the run to end
// (QuitRequested). Loads are carried out once the player call that asked
// for them has returned, so the player is never re-entered; a load that a
// load itself causes (a movie whose first frame loads another) waits for
// the next such point.
//
// Sound: without a WAV path the player's mixer plays into the null device on
// the virtual clock; with one, into that WAV file (22050 Hz 16-bit stereo at
// most), created when the host is made, so that it holds the sound as heard
// from the start of the run. Either way the device completes its buffers
// and the mixer's service runs as the clock advances, so a streaming sound
// sets the pace of the frames as it would with a sound card, and the run is
// the same every time.
class HeadlessHost {
  public:
    explicit HeadlessHost(const std::string& wavPath = "");
    ~HeadlessHost();
    HeadlessHost(const HeadlessHost&) = delete;
    HeadlessHost& operator=(const HeadlessHost&) = delete;

    // Where notes on the movie's requests go (std::cerr unless set).
    void SetLog(std::ostream& log) { log_ = &log; }
    // The main movie's URL, which relative URLs are resolved against; it is
    // also level 0's own URL once LoadLevelZero or StreamLevelZero runs.
    void SetBaseUrl(const std::string& url);
    // The file URL of a path: "file://" and the absolute path, bytes other
    // than letters, digits and "/._-" as %XX. "-" (standard input) is taken
    // as a file of that name in the current directory. A network URL stays
    // as it is.
    static std::string FileUrl(const std::string& path);
    // Input events to deliver, in order, each at the first timer tick whose
    // virtual time reaches its time (before that tick fires the timer).
    void SetEvents(std::vector<InputEvent> events);
    // The movie sent the "quit" host command.
    bool QuitRequested() const { return quit_; }
    // Carries out the loads the movie has asked for so far.
    void CarryOutLoads();
    // Takes in what downloads have delivered so far (as each timer tick
    // does), then carries out the loads that asked for.
    void TakeInDownloads();
    // Waits, taking in downloads, until none is running or `timeoutMs` has
    // passed (real time); true when none is running.
    bool WaitForDownloads(uint32_t timeoutMs);
    // Downloads started and not yet ended.
    uint32_t DownloadsRunning() const;

    // The whole of level 0 at once, in 1024-byte blocks; level 0 shows frame
    // 0 and starts its timer as soon as that frame is there. What the player
    // made of the bytes stays in player().result (the toolkit has already
    // checked the file and says what is wrong with it).
    void LoadLevelZero(const std::vector<uint8_t>& bytes);
    // Level 0 receives `bytesPerTick` bytes (at least 1) on every timer tick,
    // from the next tick on, until all have arrived.
    void StreamLevelZero(std::vector<uint8_t> bytes, uint32_t bytesPerTick);
    // A movie into level n >= 1, whole, in 1024-byte blocks; its first frame
    // appears when the timer next advances the timelines. False when the
    // level cannot be made (n out of range, out of memory).
    bool LoadLevel(int32_t n, const std::vector<uint8_t>& bytes);

    // One tenth of level 0's frame period, at least 1 ms;
    // kDefaultTimerIntervalMs before the header has arrived.
    uint32_t TimerIntervalMs() const;
    // Ticks that make up one frame period (10, fewer below 10 ms).
    uint32_t TicksPerPeriod() const;
    // One firing of the frame timer.
    void TimerTick();
    // TicksPerPeriod() timer ticks: one frame period of level 0; fewer when
    // the movie asks to quit (the period ends with the tick that asked).
    void RunFramePeriod();

    // Why the WAV file could not be created ("" when it was, or when none
    // was asked for). The host then plays on the null device.
    const std::string& AudioError() const { return audioError_; }
    // The end of the run's sound: the sound system shuts down and the WAV
    // file (if any) is completed up to the clock's time. False, with the
    // reason in `error`, when the file could not be written. Done at the
    // latest by the destructor (which says nothing of errors).
    bool FinishAudio(std::string& error);

    Player& player() { return player_; }
    const Player& player() const { return player_; }
    // Virtual milliseconds since the host was made.
    uint32_t ElapsedMs() const { return elapsedMs_; }
    uint64_t TickCount() const { return ticks_; }
    // Bytes of a streamed level 0 not yet delivered.
    size_t BytesWaiting() const { return pending_.size() - delivered_; }

  private:
    static void LoadUrlService(void* context, const UrlLoad& load);
    static void HostCommandService(void* context, const char* command, const char* arguments);
    static void OpenInBrowserService(void* context, const char* url, const char* postData);
    // Level 0's own URL (the base URL) before its first bytes.
    void BeginLevelZero();

    Clock clock_ = VirtualClock(0);  // made before the player, gone after it
    std::string wavPath_;
    std::string audioError_;
    WavAudioFile* wav_;  // made before the player, completed after its sound
    HostServices services_;
    std::ostream* log_;
    bool quit_ = false;
    std::vector<InputEvent> events_;
    size_t nextEvent_ = 0;
    Player player_;
    uint32_t elapsedMs_ = 0;
    uint32_t caretStartMs_ = 0;  // the caret timer's last firing (or start)
    uint64_t ticks_ = 0;
    TimerCadence cadence_;
    std::vector<uint8_t> pending_;  // streamed level 0
    size_t delivered_ = 0;
    uint32_t bytesPerTick_ = 0;
    LoaderQueue* queue_ = nullptr;  // downloads' messages, drained on ticks
    UrlLoads* loads_ = nullptr;     // gone before the player
};

// Help on what vxm render and vxm tree share: events files, the variables
// listing and the movie's requests.
#define PLAY_HELP                                                                 \
    "Events files (--events FILE): one event a line; blank lines and lines\n"     \
    "starting with # are skipped, and # starts a comment after an event\n"        \
    "(except in type, whose text runs to the end of the line):\n"                 \
    "  T move X Y     the pointer moves to window pixel X, Y (between a down\n"   \
    "                 and its up, with the left button held)\n"                   \
    "  T down X Y     the left button goes down at X, Y\n"                        \
    "  T up X Y       the left button goes up at X, Y\n"                          \
    "  T leave        the pointer left the window\n"                              \
    "  T key NAME [shift] [ctrl]\n"                                               \
    "                 a key pressed and released: left, right, home, end,\n"      \
    "                 insert, delete, backspace, enter, up, down, pageup,\n"      \
    "                 pagedown, tab, escape, or a movie key code from 1 to 255\n" \
    "  T type TEXT    each byte of TEXT (the rest of the line after one\n"        \
    "                 space) typed as a character\n"                              \
    "T is in milliseconds of virtual time from the start of the run and never\n"  \
    "less than on the line before. An event is delivered at the first timer\n"    \
    "tick whose time reaches T, before that tick's frame work. A malformed\n"     \
    "line stops the command before anything plays, with the message\n"            \
    "'vxm: FILE:LINE: ...' and exit code 2.\n"                                    \
    "\n"                                                                          \
    "--print-variables writes one line PATH:NAME=VALUE per variable: PATH is\n"   \
    "the timeline's path as scripts write it (/ for level 0, /clip for a clip\n"  \
    "on it, _level1 for level 1), timelines in display order (each object\n"      \
    "before its children, levels in order), each timeline's variables in the\n"   \
    "order they were made. Backslash, bytes below 32 and bytes above 126 are\n"   \
    "written as \\\\, \\n, \\r, \\t and \\xHH.\n"                                 \
    "\n"                                                                          \
    "What the movie asks for: movies and variables in local files (file URLs,\n"  \
    "or URLs relative to FILE) are loaded at once, network URLs (http, https,\n"  \
    "ftp) as they arrive, taken in at each timer tick; a failed download is\n"    \
    "reported on stderr. Browser windows are reported on stderr, not\n"           \
    "opened. Host commands are reported on\n"                                     \
    "stderr as 'host command: NAME ARG', and quit ends the run with the timer\n"  \
    "tick it came in: that frame period is the last one shown.\n"                 \
    "\n"                                                                          \
    "Sound (--audio FILE.wav): what the movie plays, as heard from the start\n"   \
    "of the run to its end, goes into a WAV file, 22050 Hz 16-bit stereo; it\n"   \
    "is the same on every run. With or without it the sound plays on a device\n"  \
    "that completes its buffers on the virtual clock, so that a streaming\n"      \
    "sound sets the pace of the frames as a sound card would. A file that\n"      \
    "cannot be created stops the command before anything plays, one that\n"       \
    "cannot be written to its end fails it after the run; either way with\n"      \
    "'vxm: cannot write FILE: ...' and exit code 3.\n"

// The options vxm render and vxm tree share for playing a movie.
struct PlayOptions {
    std::vector<InputEvent> events;  // --events FILE
    uint32_t codePage = 0;           // --codepage N; 0: the player's default
    bool printVariables = false;     // --print-variables
    std::string audioPath;           // --audio FILE.wav; "" for none
};
constexpr const char* kPlayFlags[] = {"--print-variables"};
constexpr const char* kPlayOptions[] = {"--events", "--codepage", "--audio"};

// Reads the play options of `cl` (and the events file). Returns -1 when
// they are good; otherwise the exit code, with the message on err: a
// malformed events file is bad usage ("vxm: FILE:LINE: ..."), one that
// cannot be read kExitCannotRead.
int ReadPlayOptions(const std::string& command, const CommandLine& cl, PlayOptions& options,
                    std::ostream& err);
// The host for playing with `options`: its sound goes into the --audio
// file when one is given. Null, with "vxm: cannot write FILE: reason" on
// err, when that file cannot be created (exit code kExitCannotRead).
std::unique_ptr<HeadlessHost> MakePlayHost(const PlayOptions& options, std::ostream& err);
// The end of a run with `options`: the host's sound is finished and the
// --audio file completed. False, with "vxm: cannot write FILE: reason" on
// err, when it could not be written (exit code kExitCannotRead).
bool FinishPlayAudio(HeadlessHost& host, const PlayOptions& options, std::ostream& err);
// Sets the host up for playing the movie at `moviePath` with `options`: the
// base URL from the movie's path, the events, the code page, and `log` for
// the notes on the movie's requests.
void ApplyPlayOptions(HeadlessHost& host, const PlayOptions& options, const std::string& moviePath,
                      std::ostream& log);

// vxm tree: plays a movie headless and prints its display tree after every
// frame period.
int RunTree(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace vorla::tools
