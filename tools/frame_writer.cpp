/*
 * Hands copies of rendered frames from the rendering thread to a pool of PNG-writing threads. A
 * slot moves from free_ to ready_ in Submit and back to free_ in Work; while it is in neither, one
 * thread has it to itself and touches it without the lock. mutex_ guards both lists, written_ and
 * the failure fields while workers run. Finish lets the queue empty, joins the workers and deletes
 * frames past the lowest failure; nothing may be submitted after it.
 */
#include "tools/frame_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vorla::tools {

namespace {
// Frame copies waiting or being encoded: 64 MiB is 70-odd frames of
// 550 x 400 but only one of 8000 x 8000.
constexpr size_t kSlotBudgetBytes = size_t{64} << 20;
constexpr unsigned kMaxWorkers = 3;
}  // namespace

// hardware_concurrency may return 0 when it cannot tell, which counts as one core here. Eight
// cores give 7, cut to 3.
unsigned FrameWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1, 1u, kMaxWorkers);
}

size_t FrameSlotCount(size_t frameBytes, unsigned workers) {
    // With 3 workers, an 880,000-byte frame fits 76 times and is cut to 5 slots; a
    // 256,000,000-byte one fits 0 times and is raised to 1.
    const size_t fit = frameBytes > 0 ? kSlotBudgetBytes / frameBytes : 1;
    return std::clamp<size_t>(fit, 1, size_t{workers} + 2);
}

FrameWriter::FrameWriter(unsigned workers, size_t slots, const PngOptions& options)
    : options_(options) {
    slots = std::max<size_t>(slots, 1);
    for (size_t i = 0; i < slots; i++) {
        // Slots are allocated one by one so that the pointers in free_ and ready_ stay good while
        // slots_ grows.
        slots_.push_back(std::make_unique<Slot>());
        free_.push_back(slots_.back().get());
    }
    for (unsigned i = 0; i < std::max(workers, 1u); i++)
        threads_.emplace_back([this] { Work(); });
}

FrameWriter::~FrameWriter() {
    Finish();
}

void FrameWriter::Fail(uint32_t number, const std::string& error) {
    // Workers can fail out of order: if frame 6 fails and then frame 4, 4 replaces 6. Numbers
    // start at 1, which leaves 0 to mean none.
    if (failedNumber_ == 0 || number < failedNumber_) {
        failedNumber_ = number;
        error_ = error;
    }
}

bool FrameWriter::Submit(const FrameBuffer& fb, uint32_t number, const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    freeChanged_.wait(lock, [this] { return !free_.empty() || failedNumber_ != 0; });
    if (failedNumber_ != 0) return false;
    Slot* slot = free_.back();
    free_.pop_back();
    lock.unlock();

    bool copied = true;
    try {
        slot->number = number;
        slot->path = path;
        const size_t size = static_cast<size_t>(fb.stride) * static_cast<size_t>(fb.height);
        slot->bits.assign(fb.bits, fb.bits + size);
        slot->fb = fb;
        // The struct copy still points at the caller's pixels, which the next period may draw
        // over, so it is turned to the slot's own.
        slot->fb.bits = slot->bits.data();
        slot->fb.notOwned = true;
        if (fb.colorTable) {
            if (!slot->table) slot->table = std::make_unique<ColorTable>();
            std::memcpy(slot->table.get(), fb.colorTable, sizeof(ColorTable));
            slot->fb.colorTable = slot->table.get();
        }
    } catch (const std::bad_alloc&) {
        copied = false;
    }

    lock.lock();
    if (!copied) {
        Fail(number, "out of memory for a copy of frame " + std::to_string(number));
        free_.push_back(slot);
        return false;
    }
    ready_.push_back(slot);
    readyChanged_.notify_one();
    return true;
}

void FrameWriter::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        readyChanged_.wait(lock, [this] { return !ready_.empty() || stopping_; });
        // Tested after the wait, so stopping_ ends a worker only once the queue is empty.
        if (ready_.empty()) return;
        Slot* slot = ready_.front();
        ready_.pop_front();
        // Frames after a failed one are not wanted any more.
        const bool skip = failedNumber_ != 0 && slot->number > failedNumber_;
        lock.unlock();
        std::string error = skip ? "" : WritePng(slot->fb, slot->path, options_);
        lock.lock();
        if (!skip) {
            if (!error.empty())
                Fail(slot->number, error);
            else
                written_.emplace_back(slot->number, slot->path);
        }
        free_.push_back(slot);
        freeChanged_.notify_one();
    }
}

void FrameWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    readyChanged_.notify_all();
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
    if (failedNumber_ == 0) return;
    // Another worker may have finished a later frame before this one failed.
    std::vector<std::pair<uint32_t, std::string>> kept;
    for (const auto& [number, path] : written_) {
        if (number > failedNumber_)
            ::unlink(path.c_str());
        else
            kept.emplace_back(number, path);
    }
    written_ = std::move(kept);
}

uint32_t FrameWriter::Written() {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<uint32_t>(written_.size());
}

}  // namespace vorla::tools
