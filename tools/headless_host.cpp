// The headless host's frame timer. A window timer fires every tenth of level
// 0's frame period; here each firing moves the virtual clock on instead of
// waiting for it, by the host API's cadence: every period ends on a tick, so
// Tick's "next frame at now + period" always falls on one.
#include "tools/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <utility>

#include "core/names.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/url.h"
#include "tools/fetch.h"

namespace vorla::tools {

namespace {

// The host has no window to redraw and no cursor or caret to place, so these services do nothing.
// Starting and stopping the timer needs no action either, because TimerTick asks the player
// through HostTimerRunning.
void NoInvalidate(void*, const Rect&) {}
void NoStartTimer(void*, uint32_t) {}
void NoStopTimer(void*) {}
void NoSetCursor(void*, int32_t) {}
void NoSetCaret(void*, const Rect&, bool) {}

// " (post data: ...)" when there is some.
std::string PostNote(bool hasPostData, const std::string& postData) {
    return hasPostData ? " (post data: " + postData + ")" : "";
}

// Here `context` is the log stream itself, not the host as in the other callbacks.
void LogError(void* context, const char* message, const char* reason) {
    *static_cast<std::ostream*>(context) << "vxm: " << message << " (" << reason << ")\n";
}

// The WAV file of a run on `clock`; null, with the reason in `error`, when
// it cannot be created, and null without one when none is asked for.
WavAudioFile* CreateWav(const std::string& path, Clock& clock, std::string& error) {
    if (path.empty()) return nullptr;
    // Cleared first so that a stale value from an earlier call is not given as the reason; if it
    // is still 0 after a failure, the fixed text is used.
    errno = 0;
    WavAudioFile* file = WavAudioCreate(path.c_str(), clock, AudioFormat{22050, 2, 16});
    if (!file) error = errno ? std::strerror(errno) : "the file cannot be created";
    return file;
}

}  // namespace

bool ReadMovieSource(const std::string& path, MovieSource& source) {
    Movie probe;
    if (!InspectMovie(path, probe, source.inspection, {})) return false;
    if (source.inspection.exitCode == kExitNotMovie) return false;
    // What the movie kept is what a player fed the same file would keep:
    // bytes past the declared length are dropped by AppendData anyway.
    if (probe.buffer) source.bytes.assign(probe.buffer, probe.buffer + probe.available);
    // A count is taken only from a parsed header. frameRect is copied either way, so callers must
    // look at hasHeader before using it.
    source.frameCount = probe.headerParsed ? probe.frameCount : 0;
    source.hasHeader = probe.headerParsed;
    source.frameRect = probe.frameRect;
    return true;
}

// Members are initialized in the order the class declares them, and this list depends on it:
// CreateWav uses clock_ and writes into audioError_, so both must already exist, and player_ takes
// the finished clock_ and wav_. If the WAV file could not be made, wav_ is null and the player
// gets the null device.
HeadlessHost::HeadlessHost(const std::string& wavPath)
    : wavPath_(wavPath),
      wav_(CreateWav(wavPath, clock_, audioError_)),
      services_{this,           NoInvalidate,       NoStartTimer,         NoStopTimer,
                LoadUrlService, HostCommandService, OpenInBrowserService, NoSetCursor,
                NoSetCaret},
      log_(&std::cerr),
      player_(
          PlatformServices{&clock_, wav_ ? &kWavAudioDeviceProcs : &kNullAudioDeviceProcs, wav_}) {
    HostAttach(player_, services_);
    queue_ = LoaderQueueCreate();
    UrlLoadHost loadHost;
    loadHost.context = this;
    // Messages are only queued here; the player sees them when TakeInDownloads drains the queue.
    loadHost.post = [](void* context, LoaderMessage* message) {
        LoaderQueuePost(static_cast<HeadlessHost*>(context)->queue_, message);
    };
    loadHost.reportError = [](void* context, const char* message, const char* reason) {
        LogError(static_cast<HeadlessHost*>(context)->log_, message, reason);
    };
    loadHost.fileUnreadable = [](void* context, const char* url, const char* reason) {
        *static_cast<HeadlessHost*>(context)->log_ << "vxm: cannot load URL: " << url << ": "
                                                   << reason << "\n";
    };
    loadHost.openInBrowser = [](void* context, const char* url, const char* postData) {
        *static_cast<HeadlessHost*>(context)->log_
            << "vxm: not opening in a browser: " << url
            << PostNote(postData != nullptr, postData ? postData : "") << "\n";
    };
    // Without a queue loads_ stays null. The other methods test only loads_, so a non-null loads_
    // must go on implying a non-null queue_.
    if (queue_) loads_ = UrlLoadsCreate(player_, loadHost);
}

HeadlessHost::~HeadlessHost() {
    // Every download is stopped and joined while the player is still there.
    UrlLoadsDestroy(loads_);
    // The queue goes after the loads, because their post callback writes into it.
    LoaderQueueDestroy(queue_);
    std::string ignored;
    // If the run already finished its audio, wav_ is null and the file is not completed a second
    // time.
    FinishAudio(ignored);
}

bool HeadlessHost::FinishAudio(std::string& error) {
    // The device goes with the sound system; only then is the file done.
    HostShutDownSound(player_);
    if (!wav_) return true;
    errno = 0;
    const int32_t r = WavAudioFinish(wav_);
    // Cleared on failure as well, so only the first call can report a write error; a later one
    // finds no file and returns true.
    wav_ = nullptr;
    if (r >= 0) return true;
    error = errno ? std::strerror(errno) : "write error";
    return false;
}

void HeadlessHost::SetBaseUrl(const std::string& url) {
    HostSetBaseUrl(player_, url.c_str());
}

std::string HeadlessHost::FileUrl(const std::string& path) {
    // Tested before any path work, since fs::absolute would treat a URL as a relative file name.
    if (IsNetworkUrl(path)) return path;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    // The path is normalized as text, without following links: /a/b/../m becomes /a/m.
    return UrlFromPath(absolute.lexically_normal().string());
}

void HeadlessHost::SetEvents(std::vector<InputEvent> events) {
    events_ = std::move(events);
    nextEvent_ = 0;
}

void HeadlessHost::LoadUrlService(void* context, const UrlLoad& load) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    // The player is still inside the call that asked, so the load is only requested here and
    // CarryOutLoads does the work later.
    if (host.loads_) UrlLoadsRequest(*host.loads_, load);
}

void HeadlessHost::HostCommandService(void* context, const char* command, const char* arguments) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    const char* argument = arguments ? arguments : "";
    *host.log_ << "host command: " << (command ? command : "") << (*argument ? " " : "") << argument
               << "\n";
    // Only sets the flag; the current tick runs to its end, and RunFramePeriod looks at the flag
    // before starting another.
    if (command && NamesEqual(command, "quit")) host.quit_ = true;
}

void HeadlessHost::OpenInBrowserService(void* context, const char* url, const char* postData) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    *host.log_ << "vxm: not opening in a browser: "
               << ResolveUrl(url ? url : "", HostBaseUrl(host.player_))
               << PostNote(postData != nullptr, postData ? postData : "") << "\n";
}

void HeadlessHost::CarryOutLoads() {
    if (loads_) UrlLoadsCarryOut(*loads_);
}

void HeadlessHost::TakeInDownloads() {
    if (!loads_) return;
    LoaderQueueDrain(*queue_, UrlLoadsLoader(*loads_));
    // Data just taken in may have made the player ask for further loads.
    CarryOutLoads();
}

bool HeadlessHost::WaitForDownloads(uint32_t timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Done before the deadline is checked, so even a timeout of 0 takes in once what has
        // already arrived.
        TakeInDownloads();
        if (DownloadsRunning() == 0) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The cast drops fractions, so 0.4 ms left would give a wait of 0 and a busy loop; adding
        // 1 makes it 1 ms. The cap makes the loop look again at least every 100 ms or so: with 250
        // ms left it waits 100.
        LoaderQueueWait(*queue_, static_cast<uint32_t>(std::min<int64_t>(left.count() + 1, 100)));
    }
}

uint32_t HeadlessHost::DownloadsRunning() const {
    return loads_ ? UrlLoadsActive(*loads_) : 0;
}

void HeadlessHost::BeginLevelZero() {
    const std::string url = HostBaseUrl(player_);
    // With no base URL set, level 0 simply gets its bytes without a load being begun for it.
    if (url.empty()) return;
    const UrlLoad load = {url.c_str(), 0, nullptr, nullptr, false};
    HostBeginLoad(player_, load, url.c_str());
}

void HeadlessHost::LoadLevelZero(const std::vector<uint8_t>& bytes) {
    BeginLevelZero();
    HostAppendData(player_, bytes.data(), bytes.size());
    CarryOutLoads();
}

void HeadlessHost::StreamLevelZero(std::vector<uint8_t> bytes, uint32_t bytesPerTick) {
    BeginLevelZero();
    pending_ = std::move(bytes);
    delivered_ = 0;
    // A step of 0 would never move delivered_ forward, and the stream would not end.
    bytesPerTick_ = std::max<uint32_t>(bytesPerTick, 1);
}

bool HeadlessHost::LoadLevel(int32_t n, const std::vector<uint8_t>& bytes) {
    Movie* level = HostLevel(player_, n);
    if (!level) return false;
    // Loads caused by these bytes are not carried out here; they wait for the next CarryOutLoads,
    // which the next timer tick reaches.
    HostAppendData(*level, bytes.data(), bytes.size());
    return true;
}

uint32_t HeadlessHost::TimerIntervalMs() const {
    return HostTimerIntervalMs(player_);
}

uint32_t HeadlessHost::TicksPerPeriod() const {
    return HostTicksPerPeriod(player_);
}

void HeadlessHost::TimerTick() {
    // A period is not always ten equal whole milliseconds (83 ms is not), so cadence_ keeps its
    // place between calls and the tick lengths may differ. The clock moves before anything else,
    // so downloads, data, events and the frame all see the new time.
    const uint32_t length = NextTickMs(cadence_, player_);
    AdvanceClock(clock_, length);
    elapsedMs_ += length;
    ticks_++;
    TakeInDownloads();

    // A timer started by this tick's data (level 0 showing its first frame)
    // first fires on the next tick, as a window timer does.
    const bool timerWasRunning = HostTimerRunning(player_);
    if (delivered_ < pending_.size()) {
        // The last piece may be short: 2500 bytes at 1000 a tick arrive as 1000, 1000 and 500.
        size_t count = std::min<size_t>(bytesPerTick_, pending_.size() - delivered_);
        HostAppendData(player_, pending_.data() + delivered_, count);
        delivered_ += count;
        CarryOutLoads();
    }
    // All events that are due go out in this tick, in list order. An event at 120 ms is held at
    // 115 and delivered at 125. The loop stops at the first event not yet due, so the list must be
    // sorted by time.
    while (nextEvent_ < events_.size() && events_[nextEvent_].time <= elapsedMs_) {
        DeliverEvent(player_, events_[nextEvent_++]);
        // Carried out after each event, so the next one meets a player whose local loads are
        // already done.
        CarryOutLoads();
    }
    if (timerWasRunning) {
        HostTimerTick(player_);
        CarryOutLoads();
        // The caret timer runs beside the frame timer, started and stopped
        // with it, every kCaretBlinkMs of the clock.
        while (elapsedMs_ - caretStartMs_ >= kCaretBlinkMs) {
            // Moved on by one interval, not set to the current time, so lateness does not add up:
            // with an interval of 500, a blink noticed at 508 leaves the next due at 1000, not
            // 1008.
            caretStartMs_ += kCaretBlinkMs;
            HostCaretTick(player_);
        }
    } else {
        // While the timer is stopped the start follows the clock, so the first blink comes a full
        // interval after the timer starts.
        caretStartMs_ = elapsedMs_;
    }
}

void HeadlessHost::RunFramePeriod() {
    // The tick count is read once, so a change of frame period during the loop counts from the
    // next call. After a quit no tick runs at all.
    for (uint32_t n = TicksPerPeriod(); n > 0 && !quit_; n--)
        TimerTick();
}

int ReadPlayOptions(const std::string& command, const CommandLine& cl, PlayOptions& options,
                    std::ostream& err) {
    options.printVariables = cl.has("--print-variables");
    for (const auto& [name, value] : cl.options) {
        if (name == "--codepage") {
            uint64_t page = 0;
            // The value must pass both tests: 1000 is within the range but is not one of the pages
            // listed in the message. The range also makes the narrowing cast below lossless.
            if (ParseNumber(value, 1, 65535, page) != NumberParse::kOk ||
                !IsKnownCodePage(static_cast<uint32_t>(page))) {
                err << "vxm " << command
                    << ": --codepage needs a code page we know (874, 932, 936, 949, 950, or 1250 "
                       "to 1258), not '"
                    << value << "'\n";
                return kExitUsage;
            }
            options.codePage = static_cast<uint32_t>(page);
        } else if (name == "--audio") {
            if (value.empty()) {
                err << "vxm " << command << ": --audio needs the name of a WAV file\n";
                return kExitUsage;
            }
            options.audioPath = value;
        } else if (name == "--events") {
            std::string error;
            bool cannotRead = false;
            // If --events is given twice, the last file replaces the earlier one instead of adding
            // to it.
            options.events.clear();
            if (!ReadEventsFile(value, options.events, error, cannotRead)) {
                err << error << "\n";
                return cannotRead ? kExitCannotRead : kExitUsage;
            }
        }
    }
    return -1;
}

std::unique_ptr<HeadlessHost> MakePlayHost(const PlayOptions& options, std::ostream& err) {
    auto host = std::make_unique<HeadlessHost>(options.audioPath);
    // The host itself would play on without the file, on the null device, so the failure has to be
    // caught here.
    if (!host->AudioError().empty()) {
        err << "vxm: cannot write " << options.audioPath << ": " << host->AudioError() << "\n";
        return nullptr;
    }
    return host;
}

bool FinishPlayAudio(HeadlessHost& host, const PlayOptions& options, std::ostream& err) {
    std::string error;
    if (host.FinishAudio(error)) return true;
    err << "vxm: cannot write " << options.audioPath << ": " << error << "\n";
    return false;
}

void ApplyPlayOptions(HeadlessHost& host, const PlayOptions& options, const std::string& moviePath,
                      std::ostream& log) {
    host.SetLog(log);
    // Must come before level 0 is loaded, because BeginLevelZero reads the base URL back as the
    // movie's own.
    host.SetBaseUrl(HeadlessHost::FileUrl(moviePath));
    host.SetEvents(options.events);
    if (options.codePage) HostSetCodePage(host.player(), options.codePage);
}

}  // namespace vorla::tools
