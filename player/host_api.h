// The one interface between a player and whatever hosts it: the desktop
// window, the headless toolkit, the tests and the benchmarks all drive a
// Player through these calls, and the engine asks its host for what only a
// host can do through HostServices. No host sets Player fields itself.
//
// A host's life with a player: attach its services, set the view options
// and the window size, hand over movie bytes as they arrive, fire the frame
// timer at HostTimerIntervalMs while HostTimerRunning, and whenever
// HostRefreshRequest asks, render and show the painted area of the frame
// buffer (read out as RGB or RGBA rows).
//
// Every call comes from the host's one thread. The player's sound runs on a
// thread of its own and reads the movie model too, so the calls here that
// run model code hold the mixer's lock (host_api.cpp); a host reads and
// changes the model only through them, and never shuts the sound down
// (HostShutDownSound) from inside one of its service procedures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/display.h"
#include "core/geometry.h"
#include "core/stage.h"
#include "render/frame_buffer.h"

namespace vorla {

struct Movie;
struct Player;
struct SoundMixer;

// Bytes per AppendData, as the desktop loader hands them over.
constexpr uint32_t kHostBlockSize = 1024;
// The frame timer fires ten times per frame period of level 0.
constexpr uint32_t kTicksPerFramePeriod = 10;
// The timer interval until level 0's header names a frame period: that of a
// 100 ms period, so bytes trickling in keep arriving at a steady pace.
constexpr uint32_t kDefaultTimerIntervalMs = 10;

// A load of a movie or of variables text the movie asked for.
struct UrlLoad {
    const char* url;       // as the movie wrote it (not yet resolved)
    int32_t level;         // the level to load into, or -1 with a target
    const char* target;    // the sprite path to load into, or null
    const char* postData;  // URL-encoded variables for the body, or null
    bool loadVariables;    // the data is variables text, not a movie
};

// What the engine asks of its host. Every procedure gets the host's
// `context`. Hosts fill what they can; kNoHostServices does nothing at all.
struct HostServices {
    void* context = nullptr;
    // The window area `pixels` shows stale content: render and show it.
    void (*invalidate)(void* context, const Rect& pixels);
    // The frame timer starts (at `intervalMs`) or stops.
    void (*startTimer)(void* context, uint32_t intervalMs);
    void (*stopTimer)(void* context);
    // A movie or variables load the movie asked for: fetch load.url
    // (relative to the base URL) and deliver it through HostBeginLoad,
    // HostAppendData and HostFinishLoad.
    void (*loadUrl)(void* context, const UrlLoad& load);
    // A "QXCommand:" request from the movie: the text after the prefix and
    // the request's target as its argument.
    void (*hostCommand)(void* context, const char* command, const char* arguments);
    // `url` (relative to the base URL) opens in the browser, with
    // URL-encoded `postData` or null.
    void (*openInBrowser)(void* context, const char* url, const char* postData);
    // The cursor over the stage: 0 the arrow, 1 the hand (over a button),
    // 2 the text beam (over an edit field), 3 the pan cursor (over a zoomed
    // view, which a press drags).
    void (*setCursor)(void* context, int32_t cursor);
    // Where the focused edit field's caret is (a rectangle one pixel wide
    // from its top to the font's height, window pixels), for the input
    // method's composition window; told again whenever it moves, and with
    // shown false once no field has the focus. The caret's blinking does
    // not count as moving.
    void (*setCaret)(void* context, const Rect& pixels, bool shown);
};

extern const HostServices kNoHostServices;

// The player calls `services` from now on; they must outlive it (or be
// replaced first).
void HostAttach(Player& player, const HostServices& services);

// View options. Quality: anti-aliasing on or off; best also smooths bitmaps
// in moving movies.
void HostSetQuality(Player& player, bool highQuality, bool bestQuality);
void HostSetScaleMode(Player& player, ScaleMode scaleMode);
// The window's client area changed (pixels).
void HostSetWindowSize(Player& player, int32_t width, int32_t height);

// Movie bytes for `movie` (level 0 is the player itself), handed over in
// kHostBlockSize blocks. Returns the movie's result after the last block
// (kOk, or an error: final, and later data is ignored; it also stays in
// movie.result).
Result HostAppendData(Movie& movie, const uint8_t* bytes, size_t count);
// Level `n` (1 and up) made ready for a new movie; null when it cannot be.
Movie* HostLevel(Player& player, int32_t n);

// The frame timer. Its period is one tenth of level 0's frame period, at
// least 1 ms (kDefaultTimerIntervalMs before the header has arrived).
uint32_t HostTimerIntervalMs(const Player& player);
// Ticks that make up one frame period (10, fewer below 10 ms).
uint32_t HostTicksPerPeriod(const Player& player);
// Whether the host should be firing the timer.
bool HostTimerRunning(const Player& player);
// One firing of the timer (nothing while it is not running).
void HostTimerTick(Player& player);

// A clock that the host moves on itself (headless runs) keeps in step with
// the frame period through this: ten ticks of a period add up to exactly
// the period (83 ms is eight ticks of 8 ms and two of 9 ms), so the clock
// never drifts against it and level 0 advances once per period.
struct TimerCadence {
    uint32_t tickInPeriod = 0;  // which of the period's ticks comes next
};
// The length of the next tick in milliseconds; moves the cadence on.
uint32_t NextTickMs(TimerCadence& cadence, const Player& player);

// The most urgent repaint asked for since the last render: none, when
// convenient (invalidate the window), or at once.
Refresh HostRefreshRequest(const Player& player);
// A frame buffer for the client area in pixel format `format` (0 to 7),
// made or remade when the size or format changed. False when out of memory.
bool HostEnsureFrameBuffer(Player& player, PixelFormat format);
void HostReleaseFrameBuffer(Player& player);
// Null before HostEnsureFrameBuffer.
const FrameBuffer* HostFrameBuffer(const Player& player);
// Renders what changed (everything when `wholeScreen`) and hands over the
// painted area (window pixels) for the host to show; the refresh request is
// then satisfied.
Rect HostRender(Player& player, bool wholeScreen = false);

// Pixel (x, y) (row 0 at the top) as 0xRRGGBB: palette formats through the
// frame buffer's colour table (an index past its entries is black), 5- and
// 6-bit channels widened the way the renderer reads them back (0 stays 0,
// any other v becomes v * 8 + 7, or v * 4 + 3 for 6 bits), alpha dropped.
uint32_t FramePixel(const FrameBuffer& fb, int32_t x, int32_t y);
// Row `y` as width * 3 bytes red, green, blue.
void FrameRowRgb(const FrameBuffer& fb, int32_t y, uint8_t* rgb);
// Row `y` as width * 4 bytes red, green, blue, alpha (always opaque: the
// window shows no transparency).
void FrameRowRgba(const FrameBuffer& fb, int32_t y, uint8_t* rgba);

// Input, in window pixels; `modifiers` bit 0 Shift, bit 1 Control. A move
// between a press and its release moves with the left button held.
void HostMouseMove(Player& player, int32_t x, int32_t y, uint32_t modifiers);
void HostMouseDown(Player& player, int32_t x, int32_t y, uint32_t modifiers);
void HostMouseUp(Player& player, int32_t x, int32_t y, uint32_t modifiers);
// Movie key codes (1 left arrow ... 19 Escape) and characters of the code
// page. HostKeyDown is true when the movie consumed the key; a window then
// gives it none of its own meanings.
bool HostKeyDown(Player& player, int32_t key, uint32_t modifiers);
void HostKeyUp(Player& player, int32_t key, uint32_t modifiers);
void HostCharacter(Player& player, uint16_t code);
// The caret timer, every kCaretBlinkMs while the frame timer runs: the
// focused edit field's caret shows or hides.
constexpr uint32_t kCaretBlinkMs = 400;
void HostCaretTick(Player& player);
// What the edit menu offers for the focused edit field: bits kEditMenuCut,
// Copy, Paste, Delete and SelectAll of text/field_clipboard.h (0 without a
// focused field).
uint32_t HostEditMenuState(const Player& player);
// An edit command for the focused field: 7 delete, 9 cut, 10 copy, 11
// paste, 12 select all, handled as that key code; false for any other code
// or when nothing took it.
bool HostEditCommand(Player& player, int32_t command);
// The pointer left the window (`left`), or the window lost the mouse capture.
void HostMouseLeave(Player& player, bool left);

// The desktop window's own commands on level 0. Play toggles playing (a
// stopped movie at its last frame without looping starts again from the
// first); a step goes to the frame `delta` away, runs its actions and
// invalidates; show all drops the zoom.
void HostTogglePlay(Player& player);
void HostStepFrame(Player& player, int32_t delta);
void HostShowAll(Player& player);
// Closes every level; the player is empty until new data arrives.
void HostCloseMovie(Player& player);
// The sound system's shut-down (player/player.h ShutDownSound).
void HostShutDownSound(Player& player);
// Back to the white background before a new movie is opened.
void HostResetBackground(Player& player);
// The stage's background colour as 0xRRGGBB, for a window that has no frame
// buffer to show.
uint32_t HostBackgroundColor(const Player& player);
// Level 0's frame size in whole pixels (twips / 20); false while its header
// has not arrived or the movie is in error.
bool HostMovieFrameSize(const Player& player, int32_t& width, int32_t& height);
uint32_t HostCodePage(const Player& player);
// The frame level 0 shows (-1 before its first).
int32_t HostCurrentFrame(const Player& player);

// What the desktop's menus show of level 0 and the view.
struct HostPlayState {
    bool loaded = false;  // its header has arrived and it is in no error
    uint32_t frameCount = 0;
    int32_t currentFrame = -1;
    bool playing = false;
    bool looping = false;
    bool highQuality = false;
    bool zoomed = false;      // the view shows a zoomed-in part
    bool actualSize = false;  // shown at 100% (no scaling)
    // Every declared byte of the movie has arrived.
    bool complete = false;
    bool menuEnabled = true;  // the movie has not turned the menu off
    // The pointer is over an edit field (the text cursor shows).
    bool pointerOverField = false;
};
HostPlayState HostGetPlayState(const Player& player);
// The view commands: zoom by `factor` (0.5 in, 2.0 out) around the point of
// window pixels `point`, or the centre of the view when null; 100%; quality
// on or off. Loop flips level 0's looping; rewind goes to frame 0, runs its
// actions and invalidates; stop stops level 0.
void HostZoomBy(Player& player, Fixed factor, const Point* point);
void HostShowActualSize(Player& player);
void HostToggleHighQuality(Player& player);
void HostToggleLoop(Player& player);
void HostRewind(Player& player);
void HostStop(Player& player);
// The movie turned the menu on or off (the "showmenu" host command).
void HostSetMenuEnabled(Player& player, bool enabled);
// Level 0's file as received, once all of it has arrived; false (and null,
// 0) before that.
bool HostMovieBytes(const Player& player, const uint8_t*& bytes, size_t& length);

// Loading what the movie asked for (HostServices::loadUrl), or what the user
// opened. The base URL is the main movie's, which relative URLs resolve
// against.
void HostSetBaseUrl(Player& player, const char* url);
const char* HostBaseUrl(const Player& player);  // "" when none
// The movie that receives a load's data: a variables sink, the movie loaded
// into the target clip, or the level. `resolvedUrl` is kept as the movie's
// URL, and a movie's URL query ("?a=1&b=2") becomes its variables. Null
// when the target is gone or out of memory: the data is then dropped.
Movie* HostBeginLoad(Player& player, const UrlLoad& load, const char* resolvedUrl);
// All data has arrived: a variables sink hands its text to its timeline.
void HostFinishLoad(Player& player, Movie* stream);

// The ANSI code page of the movie's text (platform/code_page.h); false, and
// nothing changed, for a code page we do not know.
bool HostSetCodePage(Player& player, uint32_t codePage);

// For a host that reads the model's structures itself (the display tree a
// toolkit prints): while it lives, the sound's thread leaves the model
// alone. Read only, and no other player call meanwhile but these reads.
class HostModelReadLock {
  public:
    explicit HostModelReadLock(const Player& player);
    ~HostModelReadLock();
    HostModelReadLock(const HostModelReadLock&) = delete;
    HostModelReadLock& operator=(const HostModelReadLock&) = delete;

  private:
    SoundMixer* mixer_;
};

// Every variable of every timeline, for hosts that show them: timelines in
// display order (depth first from the display root, levels in order, each
// object before its children), each timeline's variables in creation order.
// `root` is the object showing the timeline and `path` its absolute path
// ("/", "/clip", "_level1"). Read only: the visitor must not change the
// stage.
using HostVariableVisitor = void (*)(void* context, const PlacedObject& root, const char* path,
                                     const char* name, const char* value);
void HostForEachVariable(const Player& player, HostVariableVisitor visit, void* context);

// A text read as a number the way movies read one (a sign, digits, a
// fraction, an exponent; no blanks, no hexadecimal); false when it is none.
bool HostTextToNumber(const char* text, double& value);

}  // namespace vorla
