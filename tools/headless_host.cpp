// The headless host's frame timer. A window timer fires every tenth of level
// 0's frame period; here each firing moves the virtual clock on instead of
// waiting for it. A period that is no multiple of 10 ms is split into ten
// ticks (fewer below 10 ms) whose lengths differ by at most 1 ms: tick i of
// n ends (i + 1) * period / n after the period began. So every period ends
// on a tick, and Tick's "next frame at now + period" always falls on one.
#include "tools/headless_host.h"

#include <algorithm>
#include <utility>

#include "core/sprites.h"
#include "platform/clock.h"

namespace vorla::tools {

bool ReadMovieSource(const std::string& path, MovieSource& source) {
    Movie probe;
    if (!InspectMovie(path, probe, source.inspection, {})) return false;
    if (source.inspection.exitCode == kExitNotMovie) return false;
    // What the movie kept is what a player fed the same file would keep:
    // bytes past the declared length are dropped by AppendData anyway.
    if (probe.buffer) source.bytes.assign(probe.buffer, probe.buffer + probe.available);
    source.frameCount = probe.headerParsed ? probe.frameCount : 0;
    return true;
}

HeadlessHost::VirtualClock::VirtualClock() {
    UseVirtualClock(0);
}

HeadlessHost::VirtualClock::~VirtualClock() {
    UseSystemClock();
}

HeadlessHost::HeadlessHost() = default;

HeadlessHost::~HeadlessHost() = default;

namespace {

void Feed(Movie& movie, const uint8_t* bytes, size_t count) {
    for (size_t off = 0; off < count; off += kHostBlockSize) {
        size_t n = std::min<size_t>(kHostBlockSize, count - off);
        AppendData(movie, bytes + off, static_cast<uint32_t>(n));
    }
}

}  // namespace

void HeadlessHost::LoadLevelZero(const std::vector<uint8_t>& bytes) {
    Feed(player_, bytes.data(), bytes.size());
}

void HeadlessHost::StreamLevelZero(std::vector<uint8_t> bytes, uint32_t bytesPerTick) {
    pending_ = std::move(bytes);
    delivered_ = 0;
    bytesPerTick_ = std::max<uint32_t>(bytesPerTick, 1);
}

bool HeadlessHost::LoadLevel(int32_t n, const std::vector<uint8_t>& bytes) {
    if (n < 1) return false;
    Movie* level = GetLevel(player_, n, false);
    if (!level) return false;
    Feed(*level, bytes.data(), bytes.size());
    return true;
}

uint32_t HeadlessHost::PeriodMs() const {
    if (!player_.headerParsed) return kDefaultTimerIntervalMs * kTicksPerFramePeriod;
    return std::max<uint32_t>(player_.framePeriod, 1);
}

uint32_t HeadlessHost::TimerIntervalMs() const {
    return std::max<uint32_t>(PeriodMs() / kTicksPerFramePeriod, 1);
}

uint32_t HeadlessHost::TicksPerPeriod() const {
    return std::min(PeriodMs(), kTicksPerFramePeriod);
}

void HeadlessHost::TimerTick() {
    const uint64_t period = PeriodMs();
    const uint32_t n = TicksPerPeriod();
    // The period changes once, when level 0's header arrives.
    tickInPeriod_ %= n;
    const uint64_t i = tickInPeriod_;
    const uint32_t length = static_cast<uint32_t>((i + 1) * period / n - i * period / n);
    tickInPeriod_ = (tickInPeriod_ + 1) % n;
    AdvanceVirtualClock(length);
    elapsedMs_ += length;
    ticks_++;

    // A timer started by this tick's data (level 0 showing its first frame)
    // first fires on the next tick, as a window timer does.
    const bool timerWasRunning = player_.timerRunning;
    if (delivered_ < pending_.size()) {
        size_t count = std::min<size_t>(bytesPerTick_, pending_.size() - delivered_);
        Feed(player_, pending_.data() + delivered_, count);
        delivered_ += count;
    }
    if (timerWasRunning && player_.timerRunning) Tick(player_, true);
}

void HeadlessHost::RunFramePeriod() {
    for (uint32_t n = TicksPerPeriod(); n > 0; n--)
        TimerTick();
}

}  // namespace vorla::tools
