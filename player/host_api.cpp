// The host API over the player's own operations. The frame buffer read-out
// converts every pixel format to 8-bit RGB the way the renderer reads its
// own pixels back.
//
// The mixer lock. The sound mixer's service runs on a thread of its own
// (the service timer's), and with it the stream feeder, which reads the
// movie data up to the loaded length, reads the root movie's loaded frames
// and defines sound characters in the movie's dictionary and starts their
// sounds. So every entry point here that runs model code (bytes arriving,
// loads, the timer tick, input, commands, seeks, closing, variables, the
// view, rendering the display list) holds the player's mixer lock for its
// whole duration, through ModelLock; what only reads a field the feeder
// never writes (the timer interval, the frame buffer, the background
// colour) takes none. The lock is re-entrant: a call here that ends in
// another (a local load appending data) or in a mixer request (a sound
// starting) takes it again on the same thread.
//
// It is never held around the sound system's shut-down (HostShutDownSound,
// ShutDownSound, the Player destructor): closing the device stops the
// service timer, which waits for a service call under way, and that call
// may itself be waiting for this lock.
#include "player/host_api.h"

#include <cstring>

#include "core/display.h"
#include "core/sprites.h"
#include "platform/code_page.h"
#include "platform/memory.h"
#include "player/edit_fields.h"
#include "player/input.h"
#include "player/player.h"
#include "player/redraw.h"
#include "render/color_table.h"
#include "script/values.h"
#include "script/variables.h"
#include "sound/mixer.h"
#include "text/field_clipboard.h"

namespace vorla {

namespace {

// Holds the stage's mixer lock while it lives; nothing when the stage has
// no mixer (before it is made, after the sound system shut down).
class ModelLock {
  public:
    explicit ModelLock(const Stage* stage) : mixer_(stage ? stage->mixer : nullptr) {
        if (mixer_) LockMixer(*mixer_);
    }
    ~ModelLock() {
        if (mixer_) UnlockMixer(*mixer_);
    }
    ModelLock(const ModelLock&) = delete;
    ModelLock& operator=(const ModelLock&) = delete;

  private:
    SoundMixer* mixer_;
};

// Each slot of kNoHostServices holds a procedure that does nothing, so the engine can call through
// the table without testing a slot for null.
void NoInvalidate(void*, const Rect&) {}
void NoStartTimer(void*, uint32_t) {}
void NoStopTimer(void*) {}
void NoLoadUrl(void*, const UrlLoad&) {}
void NoHostCommand(void*, const char*, const char*) {}
void NoOpenInBrowser(void*, const char*, const char*) {}
void NoSetCursor(void*, int32_t) {}
void NoSetCaret(void*, const Rect&, bool) {}

// Level 0's frame period, or the default timer's ten intervals before the
// header has arrived.
uint32_t PeriodMs(const Player& player) {
    if (!player.headerParsed) return kDefaultTimerIntervalMs * kTicksPerFramePeriod;
    // The result is at least 1 even for a stored period of 0. HostTicksPerPeriod relies on that:
    // its count is then never 0, and NextTickMs divides by it.
    return player.framePeriod > 1 ? player.framePeriod : 1;
}

// The largest value, 31, becomes 31 * 8 + 7 = 255, so full intensity stays full. Zero needs its
// own case because the formula would turn black into 7.
uint32_t Expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}
// The same widening for the 6-bit green channel: 63 becomes 63 * 4 + 3 = 255, and 0 stays 0.
uint32_t Expand6(uint32_t v) {
    return v == 0 ? 0 : v * 4 + 3;
}

// A missing table gives black, as an index past the end does. The mask clears the entry's top
// byte, leaving a 24-bit colour.
uint32_t PaletteColor(const FrameBuffer& fb, uint32_t index) {
    if (!fb.colorTable || index >= fb.colorTable->count) return 0;
    return fb.colorTable->entries[index] & 0xFFFFFF;
}

// The palette index of pixel x in a packed row: the leftmost pixel sits in
// the most significant bits of its byte.
uint32_t PackedIndex(const uint8_t* row, int32_t x, uint32_t bits) {
    // With 2 bits a pixel, x = 5 gives 4 pixels per byte, so byte 1 and position 1 in it; the
    // shift is 8 - 2 * 2 = 4, and the mask 3 keeps bits 5 and 4 of that byte.
    const uint32_t perByte = 8 / bits;
    const uint8_t byte = row[static_cast<uint32_t>(x) / perByte];
    const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x) % perByte + 1);
    return (byte >> shift) & ((1u << bits) - 1);
}

// Returns 0xRRGGBB whatever the format. It checks neither x nor the row pointer, so callers must
// stay inside the row; FramePixel tests the coordinates first, and ReadRow loops over the width.
uint32_t PixelInRow(const FrameBuffer& fb, const uint8_t* row, int32_t x) {
    const size_t i = static_cast<size_t>(x);
    switch (fb.format) {
        case kFormatIndexed1:
        case kFormatIndexed2:
        case kFormatIndexed4:
            return PaletteColor(fb, PackedIndex(row, x, fb.bitsPerPixel));
        case kFormatIndexed8:
            return PaletteColor(fb, row[i]);
        case kFormatRgb555: {
            // The low byte comes first. Putting the value together from single bytes keeps the
            // result independent of the machine's byte order and of the row's alignment.
            const uint32_t p = row[2 * i] | row[2 * i + 1] << 8;
            // The shifts bind tighter than the masks, so each channel is moved down and then cut
            // to 5 bits. Bit 15 belongs to no channel, and the mask on red drops it.
            return Expand5(p >> 10 & 31) << 16 | Expand5(p >> 5 & 31) << 8 | Expand5(p & 31);
        }
        case kFormatRgb565: {
            const uint32_t p = row[2 * i] | row[2 * i + 1] << 8;
            // Red needs no mask: p has 16 bits, so only 5 are left after the shift by 11. Green
            // has 6 bits and goes through Expand6.
            return Expand5(p >> 11) << 16 | Expand6(p >> 5 & 63) << 8 | Expand5(p & 31);
        }
        case kFormatBgr24:
            // The bytes lie in memory as blue, green, red, so they are swapped into 0xRRGGBB.
            return uint32_t{row[3 * i + 2]} << 16 | uint32_t{row[3 * i + 1]} << 8 | row[3 * i];
        case kFormatArgb32:
            return uint32_t{row[4 * i + 2]} << 16 | uint32_t{row[4 * i + 1]} << 8 | row[4 * i];
        default:
            return 0;
    }
}

// Row y as `channels` bytes a pixel (3: RGB, 4: RGBA with opaque alpha).
template <int channels>
void ReadRow(const FrameBuffer& fb, int32_t y, uint8_t* out) {
    // Nothing here tests y or the pixel pointer the way FramePixel does: y must be a row of the
    // buffer, and `out` must hold width * channels bytes.
    const uint8_t* row = FrameRow(fb, y);
    // The direct formats most renders use, without a per-pixel switch.
    if (fb.format == kFormatBgr24 || fb.format == kFormatArgb32) {
        // The source advances by its own pixel size and the output by `channels`. Both formats
        // start with blue, green, red, so one loop serves them, and a fourth source byte is
        // skipped.
        const size_t step = fb.format == kFormatArgb32 ? 4 : 3;
        for (int32_t x = 0; x < fb.width; x++, row += step, out += channels) {
            out[0] = row[2];
            out[1] = row[1];
            out[2] = row[0];
            // With three channels this write must not exist: out[3] would be the next pixel's red,
            // or one byte past the row at the last pixel.
            if constexpr (channels == 4) out[3] = 0xFF;
        }
        return;
    }
    for (int32_t x = 0; x < fb.width; x++, out += channels) {
        const uint32_t c = PixelInRow(fb, row, x);
        out[0] = static_cast<uint8_t>(c >> 16);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c);
        if constexpr (channels == 4) out[3] = 0xFF;
    }
}

}  // namespace

// The values are matched to the members of HostServices by position. hostCommand and openInBrowser
// have the same signature, so the compiler would not notice those two swapped.
const HostServices kNoHostServices = {nullptr,         NoInvalidate, NoStartTimer,
                                      NoStopTimer,     NoLoadUrl,    NoHostCommand,
                                      NoOpenInBrowser, NoSetCursor,  NoSetCaret};

void HostAttach(Player& player, const HostServices& services) {
    const ModelLock lock(&player);
    player.host = &services;
}

void HostSetQuality(Player& player, bool highQuality, bool bestQuality) {
    const ModelLock lock(&player);
    player.highQuality = highQuality;
    player.bestQuality = bestQuality;
    UpdateView(player, Refresh::kInvalidate);
}

void HostSetScaleMode(Player& player, ScaleMode scaleMode) {
    const ModelLock lock(&player);
    player.scaleMode = scaleMode;
    UpdateView(player, Refresh::kInvalidate);
}

void HostSetWindowSize(Player& player, int32_t width, int32_t height) {
    const ModelLock lock(&player);
    SetWindowSize(player, width, height);
}

Result HostAppendData(Movie& movie, const uint8_t* bytes, size_t count) {
    const ModelLock lock(movie.stage);
    Result result = Result::kOk;
    for (size_t at = 0; at < count; at += kHostBlockSize) {
        const size_t n = count - at < kHostBlockSize ? count - at : kHostBlockSize;
        result = AppendData(movie, bytes + at, static_cast<uint32_t>(n));
    }
    return result;
}

Movie* HostLevel(Player& player, int32_t n) {
    const ModelLock lock(&player);
    if (n < 1) return nullptr;
    return GetLevel(player, n, false);
}

void HostSetBaseUrl(Player& player, const char* url) {
    const ModelLock lock(&player);
    char* copy = url ? CopyText(url) : nullptr;
    if (url && !copy) return;  // out of memory: the old base stays
    MemFree(player.baseUrl);
    player.baseUrl = copy;
}

const char* HostBaseUrl(const Player& player) {
    return player.baseUrl ? player.baseUrl : "";
}

Movie* HostBeginLoad(Player& player, const UrlLoad& load, const char* resolvedUrl) {
    const ModelLock lock(&player);
    Movie* movie = nullptr;
    if (load.loadVariables) {
        movie = CreateVariablesSink(player, load.target ? -1 : load.level, load.target);
    } else if (load.target) {
        // The clip may have gone while the data was on its way.
        Timeline* clip = player.rootObject ? FindTarget(*player.rootObject, load.target) : nullptr;
        movie = clip ? LoadIntoTarget(*clip) : nullptr;
    } else {
        movie = GetLevel(player, load.level, false);
    }
    if (!movie) return nullptr;
    char* url = resolvedUrl ? CopyText(resolvedUrl) : nullptr;
    MemFree(movie->url);
    movie->url = url;
    // "movie.vxm?a=1&b=2" starts the new movie with those variables.
    const char* query = resolvedUrl ? std::strchr(resolvedUrl, '?') : nullptr;
    if (!load.loadVariables && query) DecodeVariables(player, *movie, query + 1);
    return movie;
}

void HostFinishLoad(Player& player, Movie* stream) {
    const ModelLock lock(&player);
    FinishVariablesSink(player, stream);
}

bool HostSetCodePage(Player& player, uint32_t codePage) {
    const ModelLock lock(&player);
    if (!IsKnownCodePage(codePage)) return false;
    player.codePage = codePage;
    return true;
}

namespace {

struct VariableWalk {
    HostVariableVisitor visit;
    void* context;
};

// Reports an object's own variables before going down into its children, which gives the display
// order the header promises.
void VisitVariables(const PlacedObject& o, const VariableWalk& walk) {
    const Timeline* t = o.timeline;
    // Only the object that is its timeline's root reports the variables. Another object pointing
    // at the same timeline is passed over, so the list is not repeated.
    if (t && t->rootObject == &o && t->variablesHead) {
        char* path = AbsolutePath(o);
        for (const Variable* v = t->variablesHead; v; v = v->next)
            walk.visit(walk.context, o, path ? path : "", v->name ? v->name : "",
                       v->value ? v->value : "");
        // The path is shared by all calls for this timeline and freed here, so a visitor that
        // wants to keep it must copy it.
        MemFree(path);
    }
    for (const PlacedObject* c = o.firstChild; c; c = c->next)
        VisitVariables(*c, walk);
}

}  // namespace

HostModelReadLock::HostModelReadLock(const Player& player) : mixer_(player.mixer) {
    if (mixer_) LockMixer(*mixer_);
}

HostModelReadLock::~HostModelReadLock() {
    if (mixer_) UnlockMixer(*mixer_);
}

void HostForEachVariable(const Player& player, HostVariableVisitor visit, void* context) {
    const ModelLock lock(&player);
    const VariableWalk walk = {visit, context};
    for (const PlacedObject* c = player.displayState.root.firstChild; c; c = c->next)
        VisitVariables(*c, walk);
}

uint32_t HostTimerIntervalMs(const Player& player) {
    // The division rounds down: a period of 83 ms gives 8, and one of 5 ms gives 0, which is
    // raised to 1.
    const uint32_t interval = PeriodMs(player) / kTicksPerFramePeriod;
    return interval > 1 ? interval : 1;
}

uint32_t HostTicksPerPeriod(const Player& player) {
    const uint32_t period = PeriodMs(player);
    // A 5 ms period has 5 ticks, not 10, so that no tick has to be shorter than 1 ms.
    return period < kTicksPerFramePeriod ? period : kTicksPerFramePeriod;
}

bool HostTimerRunning(const Player& player) {
    return player.timerRunning;
}

void HostTimerTick(Player& player) {
    const ModelLock lock(&player);
    if (player.timerRunning) Tick(player, true);
}

uint32_t NextTickMs(TimerCadence& cadence, const Player& player) {
    // Tick i of n ends (i + 1) * period / n after the period began. The
    // period changes once, when level 0's header arrives.
    const uint64_t period = PeriodMs(player);
    const uint32_t n = HostTicksPerPeriod(player);
    // The count can shrink between calls, say from 10 to 5 when the header arrives, so a stored
    // position of 7 is first brought back into range, to 2.
    cadence.tickInPeriod %= n;
    const uint64_t i = cadence.tickInPeriod;
    cadence.tickInPeriod = (cadence.tickInPeriod + 1) % n;
    // Each length is the difference of two rounded-down end times, so the rounding cancels over a
    // period: 83 ms in ten ticks gives 8, 8, 8, 9, 8, 8, 9, 8, 8, 9. The 64-bit operands keep the
    // products from overflowing.
    return static_cast<uint32_t>((i + 1) * period / n - i * period / n);
}

Refresh HostRefreshRequest(const Player& player) {
    return player.displayState.refreshRequest;
}

bool HostEnsureFrameBuffer(Player& player, PixelFormat format) {
    const ModelLock lock(&player);
    return EnsureFrameBuffer(player, format);
}

void HostReleaseFrameBuffer(Player& player) {
    const ModelLock lock(&player);
    DropFrameBuffer(player);
}

const FrameBuffer* HostFrameBuffer(const Player& player) {
    return player.renderState.frameBuffer;
}

Rect HostRender(Player& player, bool wholeScreen) {
    const ModelLock lock(&player);
    Display& display = player.displayState;
    if (wholeScreen) DirtyWholeScreen(display);
    UpdateScreen(player);
    const Rect painted = display.paintedArea;
    display.paintedArea = kEmptyRect;
    display.refreshRequest = Refresh::kNone;
    return painted;
}

uint32_t FramePixel(const FrameBuffer& fb, int32_t x, int32_t y) {
    // Outside the frame, or without pixels, the answer is black, and no row is looked up.
    if (!fb.bits || x < 0 || y < 0 || x >= fb.width || y >= fb.height) return 0;
    return PixelInRow(fb, FrameRow(fb, y), x);
}

void FrameRowRgb(const FrameBuffer& fb, int32_t y, uint8_t* rgb) {
    ReadRow<3>(fb, y, rgb);
}

void FrameRowRgba(const FrameBuffer& fb, int32_t y, uint8_t* rgba) {
    ReadRow<4>(fb, y, rgba);
}

// The left button counts as held from a press to its release, so a move in
// between drags with it whatever the host's move event says.
void HostMouseMove(Player& player, int32_t x, int32_t y, uint32_t modifiers) {
    const ModelLock lock(&player);
    player.mouseModifiers = modifiers;
    MouseMove(player, Point{x, y}, player.mouseButtonHeld);
}

void HostMouseDown(Player& player, int32_t x, int32_t y, uint32_t modifiers) {
    const ModelLock lock(&player);
    player.mouseModifiers = modifiers;
    player.mouseButtonHeld = true;
    MouseDown(player, Point{x, y});
}

void HostMouseUp(Player& player, int32_t x, int32_t y, uint32_t modifiers) {
    const ModelLock lock(&player);
    player.mouseModifiers = modifiers;
    player.mouseButtonHeld = false;
    MouseUp(player, Point{x, y});
}

void HostMouseLeave(Player& player, bool left) {
    const ModelLock lock(&player);
    // Outside with the button up, or the capture lost: either way no press
    // is going on any more.
    player.mouseButtonHeld = false;
    MouseLeave(player, left);
}

bool HostKeyDown(Player& player, int32_t key, uint32_t modifiers) {
    const ModelLock lock(&player);
    return KeyEvent(player, key, modifiers);
}

void HostTogglePlay(Player& player) {
    const ModelLock lock(&player);
    if (player.playing)
        Stop(player);
    else
        Play(player);
}

void HostStepFrame(Player& player, int32_t delta) {
    const ModelLock lock(&player);
    StepFrame(player, delta);
}

void HostShowAll(Player& player) {
    const ModelLock lock(&player);
    ShowAll(player);
}

void HostCloseMovie(Player& player) {
    const ModelLock lock(&player);
    StopFrameTimer(player);
    CloseMovie(player);
}

void HostShutDownSound(Player& player) {
    ShutDownSound(player);
}

void HostResetBackground(Player& player) {
    const ModelLock lock(&player);
    ResetBackground(player.displayState);
}

uint32_t HostBackgroundColor(const Player& player) {
    const RGBA c = player.displayState.backgroundColor;  // red in the low byte
    // Red and blue change places while green stays: 0x332211, which is red 0x11, green 0x22 and
    // blue 0x33, becomes 0x112233. The top byte is dropped.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

bool HostMovieFrameSize(const Player& player, int32_t& width, int32_t& height) {
    // A negative result counts as an error. On false, width and height are left as the caller had
    // them.
    if (!player.headerParsed || static_cast<int32_t>(player.result) < 0) return false;
    // The subtraction is done in 64 bits because the difference of two 32-bit edges may not fit in
    // 32. Part of a pixel is cut off: 11010 twips give 550.
    width = static_cast<int32_t>((int64_t{player.frameRect.xmax} - player.frameRect.xmin) / 20);
    height = static_cast<int32_t>((int64_t{player.frameRect.ymax} - player.frameRect.ymin) / 20);
    return true;
}

uint32_t HostCodePage(const Player& player) {
    return player.codePage;
}

int32_t HostCurrentFrame(const Player& player) {
    return player.currentFrame;
}

// Key-up has no use on the stage.
void HostKeyUp(Player&, int32_t, uint32_t) {}

// Backspace, Tab and Enter arrive as keys (HostKeyDown), not as characters.
void HostCharacter(Player& player, uint16_t code) {
    const ModelLock lock(&player);
    if (code == 8 || code == 9 || code == 13) return;
    KeyEvent(player, code, 0);
}

void HostCaretTick(Player& player) {
    const ModelLock lock(&player);
    if (player.started) CaretTick(player);
}

uint32_t HostEditMenuState(const Player& player) {
    return EditMenuState(FocusedFieldState(player));
}

bool HostEditCommand(Player& player, int32_t command) {
    if (command != 7 && (command < 9 || command > 12)) return false;
    const ModelLock lock(&player);
    return KeyEvent(player, command, 0);
}

bool HostTextToNumber(const char* text, double& value) {
    return text != nullptr && TextToNumber(text, value);
}

namespace {

bool MovieComplete(const Player& player) {
    return player.buffer && player.declaredLength > 0 && !player.variablesSink &&
           player.available >= static_cast<uint32_t>(player.declaredLength);
}

}  // namespace

HostPlayState HostGetPlayState(const Player& player) {
    HostPlayState s;
    s.loaded = player.headerParsed && !IsError(player.result);
    s.frameCount = player.frameCount;
    s.currentFrame = player.currentFrame;
    s.playing = player.playing;
    s.looping = player.looping;
    s.highQuality = player.highQuality;
    s.zoomed = !RectIsEmpty(player.zoomRect);
    s.actualSize = player.scaleMode == ScaleMode::kNone;
    s.complete = MovieComplete(player);
    s.menuEnabled = player.menuEnabled;
    s.pointerOverField = player.displayState.textCursor;
    return s;
}

void HostZoomBy(Player& player, Fixed factor, const Point* point) {
    const ModelLock lock(&player);
    ZoomBy(player, factor, point);
}

void HostShowActualSize(Player& player) {
    const ModelLock lock(&player);
    ShowActualSize(player);
}

void HostToggleHighQuality(Player& player) {
    const ModelLock lock(&player);
    player.highQuality = !player.highQuality;
    UpdateView(player, Refresh::kInvalidate);
}

void HostToggleLoop(Player& player) {
    const ModelLock lock(&player);
    player.looping = !player.looping;
}

void HostRewind(Player& player) {
    const ModelLock lock(&player);
    Rewind(player);
    RequestRefresh(player.displayState, Refresh::kInvalidate);
}

void HostStop(Player& player) {
    const ModelLock lock(&player);
    Stop(player);
}

void HostSetMenuEnabled(Player& player, bool enabled) {
    player.menuEnabled = enabled;
}

bool HostMovieBytes(const Player& player, const uint8_t*& bytes, size_t& length) {
    bytes = nullptr;
    length = 0;
    if (!MovieComplete(player)) return false;
    bytes = player.buffer;
    length = static_cast<size_t>(player.declaredLength);
    return true;
}

}  // namespace vorla
