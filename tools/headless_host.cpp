// The headless host's frame timer. A window timer fires every tenth of level
// 0's frame period; here each firing moves the virtual clock on instead of
// waiting for it, by the host API's cadence: every period ends on a tick, so
// Tick's "next frame at now + period" always falls on one.
#include "tools/headless_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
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

namespace vorla::tools {

namespace {

void NoInvalidate(void*, const Rect&) {}
void NoStartTimer(void*, uint32_t) {}
void NoStopTimer(void*) {}
void NoSetCursor(void*, int32_t) {}
void NoSetCaret(void*, const Rect&, bool) {}

bool IsNetworkUrl(const std::string& url) {
    return StartsWithName(url.c_str(), "http://") || StartsWithName(url.c_str(), "https://") ||
           StartsWithName(url.c_str(), "ftp://");
}

// " (post data: ...)" when there is some.
std::string PostNote(bool hasPostData, const std::string& postData) {
    return hasPostData ? " (post data: " + postData + ")" : "";
}

// The whole of a local file, up to a little more than the largest movie
// we play (a variables file longer than that is cut there). False with the
// reason when it cannot be read.
bool ReadLocalFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& reason) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = "it is a directory";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        reason = std::strerror(errno);
        return false;
    }
    constexpr size_t kLimit = size_t{kMaxMovieLength} + kFileHeaderSize;
    uint8_t block[kHostBlockSize];
    size_t n = 0;
    while (bytes.size() < kLimit && (n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.insert(bytes.end(), block, block + std::min(n, kLimit - bytes.size()));
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        reason = "read error";
        return false;
    }
    return true;
}

}  // namespace

bool ReadMovieSource(const std::string& path, MovieSource& source) {
    Movie probe;
    if (!InspectMovie(path, probe, source.inspection, {})) return false;
    if (source.inspection.exitCode == kExitNotMovie) return false;
    // What the movie kept is what a player fed the same file would keep:
    // bytes past the declared length are dropped by AppendData anyway.
    if (probe.buffer) source.bytes.assign(probe.buffer, probe.buffer + probe.available);
    source.frameCount = probe.headerParsed ? probe.frameCount : 0;
    source.hasHeader = probe.headerParsed;
    source.frameRect = probe.frameRect;
    return true;
}

HeadlessHost::HeadlessHost()
    : services_{this,           NoInvalidate,       NoStartTimer,         NoStopTimer,
                LoadUrlService, HostCommandService, OpenInBrowserService, NoSetCursor,
                NoSetCaret},
      log_(&std::cerr),
      player_(PlatformServices{&clock_}) {
    HostAttach(player_, services_);
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::SetBaseUrl(const std::string& url) {
    HostSetBaseUrl(player_, url.c_str());
}

std::string HeadlessHost::FileUrl(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return UrlFromPath(absolute.lexically_normal().string());
}

void HeadlessHost::SetEvents(std::vector<InputEvent> events) {
    events_ = std::move(events);
    nextEvent_ = 0;
}

void HeadlessHost::LoadUrlService(void* context, const UrlLoad& load) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    host.loads_.push_back({load.url ? load.url : "", load.level, load.target != nullptr,
                           load.target ? load.target : "", load.postData != nullptr,
                           load.postData ? load.postData : "", load.loadVariables});
}

void HeadlessHost::HostCommandService(void* context, const char* command, const char* arguments) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    const char* argument = arguments ? arguments : "";
    *host.log_ << "host command: " << (command ? command : "") << (*argument ? " " : "") << argument
               << "\n";
    if (command && NamesEqual(command, "quit")) host.quit_ = true;
}

void HeadlessHost::OpenInBrowserService(void* context, const char* url, const char* postData) {
    HeadlessHost& host = *static_cast<HeadlessHost*>(context);
    *host.log_ << "vxm: not opening in a browser: "
               << ResolveUrl(url ? url : "", HostBaseUrl(host.player_))
               << PostNote(postData != nullptr, postData ? postData : "") << "\n";
}

void HeadlessHost::CarryOutLoads() {
    // Only the loads asked for until now: those their own data asks for
    // wait for the next call.
    for (size_t n = loads_.size(); n > 0 && !loads_.empty(); n--) {
        const PendingLoad load = std::move(loads_.front());
        loads_.pop_front();
        Load(load);
    }
}

void HeadlessHost::Load(const PendingLoad& load) {
    const std::string url = ResolveUrl(load.url, HostBaseUrl(player_));
    // A query names variables for the new movie, not a part of the file name.
    const SplitUrlResult split = SplitUrl(url.substr(0, url.find('?')));
    if (split.kind != UrlKind::kFile) {
        if (IsNetworkUrl(url))
            *log_ << "vxm: not loading network URL " << url
                  << PostNote(load.hasPostData, load.postData) << "\n";
        else
            *log_ << "vxm: cannot load URL: " << url << ": neither a file nor a network URL\n";
        return;
    }
    std::vector<uint8_t> bytes;
    std::string reason;
    if (!ReadLocalFile(split.path, bytes, reason)) {
        *log_ << "vxm: cannot load URL: " << url << ": " << reason << "\n";
        return;
    }
    const UrlLoad request = {
        load.url.c_str(), load.level, load.hasTarget ? load.target.c_str() : nullptr,
        load.hasPostData ? load.postData.c_str() : nullptr, load.loadVariables};
    Movie* stream = HostBeginLoad(player_, request, url.c_str());
    if (!stream) return;  // the target clip has gone
    HostAppendData(*stream, bytes.data(), bytes.size());
    HostFinishLoad(player_, stream);
}

void HeadlessHost::BeginLevelZero() {
    const std::string url = HostBaseUrl(player_);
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
    bytesPerTick_ = std::max<uint32_t>(bytesPerTick, 1);
}

bool HeadlessHost::LoadLevel(int32_t n, const std::vector<uint8_t>& bytes) {
    Movie* level = HostLevel(player_, n);
    if (!level) return false;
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
    const uint32_t length = NextTickMs(cadence_, player_);
    AdvanceClock(clock_, length);
    elapsedMs_ += length;
    ticks_++;

    // A timer started by this tick's data (level 0 showing its first frame)
    // first fires on the next tick, as a window timer does.
    const bool timerWasRunning = HostTimerRunning(player_);
    if (delivered_ < pending_.size()) {
        size_t count = std::min<size_t>(bytesPerTick_, pending_.size() - delivered_);
        HostAppendData(player_, pending_.data() + delivered_, count);
        delivered_ += count;
        CarryOutLoads();
    }
    while (nextEvent_ < events_.size() && events_[nextEvent_].time <= elapsedMs_) {
        DeliverEvent(player_, events_[nextEvent_++]);
        CarryOutLoads();
    }
    if (timerWasRunning) {
        HostTimerTick(player_);
        CarryOutLoads();
    }
}

void HeadlessHost::RunFramePeriod() {
    for (uint32_t n = TicksPerPeriod(); n > 0 && !quit_; n--)
        TimerTick();
}

int ReadPlayOptions(const std::string& command, const CommandLine& cl, PlayOptions& options,
                    std::ostream& err) {
    options.printVariables = cl.has("--print-variables");
    for (const auto& [name, value] : cl.options) {
        if (name == "--codepage") {
            uint64_t page = 0;
            if (ParseNumber(value, 1, 65535, page) != NumberParse::kOk ||
                !IsKnownCodePage(static_cast<uint32_t>(page))) {
                err << "vxm " << command
                    << ": --codepage needs a code page we know (874, 932, 936, 949, 950, or 1250 "
                       "to 1258), not '"
                    << value << "'\n";
                return kExitUsage;
            }
            options.codePage = static_cast<uint32_t>(page);
        } else if (name == "--events") {
            std::string error;
            bool cannotRead = false;
            options.events.clear();
            if (!ReadEventsFile(value, options.events, error, cannotRead)) {
                err << error << "\n";
                return cannotRead ? kExitCannotRead : kExitUsage;
            }
        }
    }
    return -1;
}

void ApplyPlayOptions(HeadlessHost& host, const PlayOptions& options, const std::string& moviePath,
                      std::ostream& log) {
    host.SetLog(log);
    host.SetBaseUrl(HeadlessHost::FileUrl(moviePath));
    host.SetEvents(options.events);
    if (options.codePage) HostSetCodePage(host.player(), options.codePage);
}

}  // namespace vorla::tools
