// Choosing the frame buffer's pixel format for a screen: each candidate
// format is timed by copying a 200 x 200 test image in that format to an
// image compatible with the screen, and the fastest wins.
#pragma once

#include <cstdint>

#include "render/frame_buffer.h"

class QImage;

namespace vorla::host {

struct FrameFormatChoice {
    PixelFormat format;
    bool bottomUp;
};

// The time of one test copy in microseconds, or a negative value when the
// copy failed (the candidate then records nothing).
using CopyTimer = int64_t (*)(void* context, PixelFormat format, bool bottomUp);

// The candidates for `screenDepth` in their order, each timed with `time`;
// the lowest time wins (the first of equal ones), starting from 0x7FF0 with
// the screen's own format bottom-up. A 16-bit screen also tries the 24-bit
// format when no 16-bit one beat 0x7000.
FrameFormatChoice ChooseFrameFormat(int32_t screenDepth, CopyTimer time, void* context);

// The test copy onto `target` (an image in the screen's format): the test
// image in `format` (bottom-up rows drawn mirrored), as the window paints
// its frame buffer.
int64_t TimeTestCopy(QImage& target, PixelFormat format, bool bottomUp);

// The choice for the primary screen, timed once per screen depth.
FrameFormatChoice ScreenFrameFormat();

}  // namespace vorla::host
