// Frames written on a few worker threads while the player renders the next
// period: each frame is copied out of the frame buffer into one of a fixed
// number of slots, so memory stays bounded however fast frames come, and
// the workers encode and write the copies.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/frame_buffer.h"
#include "tools/png_writer.h"

namespace vorla::tools {

class FrameWriter {
  public:
    // `workers` threads (at least one) and `slots` frames held at once (at
    // least one), each a copy of the frame buffer.
    FrameWriter(unsigned workers, size_t slots, const PngOptions& options = kFramePngOptions);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // Copies `fb` and queues it to be written to `path` as frame `number`
    // (numbers rising by one from 1). Waits while every slot is taken.
    // False once a frame has failed: the caller stops rendering.
    bool Submit(const FrameBuffer& fb, uint32_t number, const std::string& path);

    // Waits until every queued frame is written. After a failure, frames
    // numbered after the failed one are not written, or removed again, so
    // the frames on disk are exactly 1 to failedNumber() - 1.
    void Finish();

    // The first frame (lowest number) that could not be written, and why;
    // 0 and "" while none has failed. Read after Finish().
    uint32_t failedNumber() const { return failedNumber_; }
    const std::string& error() const { return error_; }
    // Frames written so far.
    uint32_t Written();

  private:
    struct Slot {
        uint32_t number = 0;
        std::string path;
        std::vector<uint8_t> bits;
        std::unique_ptr<ColorTable> table;
        FrameBuffer fb = {};
    };
    void Work();
    void Fail(uint32_t number, const std::string& error);  // with the lock held

    const PngOptions options_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable readyChanged_, freeChanged_;
    std::deque<Slot*> ready_;
    std::vector<Slot*> free_;
    std::vector<std::pair<uint32_t, std::string>> written_;
    bool stopping_ = false;
    bool finished_ = false;
    uint32_t failedNumber_ = 0;
    std::string error_;
};

// Workers for vxm render: a few, leaving a core to the player.
unsigned FrameWorkerCount();
// Slots for frames of `frameBytes` each: enough to keep `workers` busy, but
// no more than a fixed memory budget allows (at least one).
size_t FrameSlotCount(size_t frameBytes, unsigned workers);

}  // namespace vorla::tools
