// The headless host's frame timer. A window timer fires every tenth of level
// 0's frame period; here each firing moves the virtual clock on instead of
// waiting for it, by the host API's cadence: every period ends on a tick, so
// Tick's "next frame at now + period" always falls on one.
#include "tools/headless_host.h"

#include <algorithm>
#include <utility>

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

HeadlessHost::HeadlessHost() : player_(PlatformServices{&clock_}) {}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::LoadLevelZero(const std::vector<uint8_t>& bytes) {
    HostAppendData(player_, bytes.data(), bytes.size());
}

void HeadlessHost::StreamLevelZero(std::vector<uint8_t> bytes, uint32_t bytesPerTick) {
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
    }
    if (timerWasRunning) HostTimerTick(player_);
}

void HeadlessHost::RunFramePeriod() {
    for (uint32_t n = TicksPerPeriod(); n > 0; n--)
        TimerTick();
}

}  // namespace vorla::tools
