// The candidate order depends on the screen's depth; the copies are timed
// with the steady clock in microseconds.
#include "host/frame_format.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <chrono>
#include <vector>

#include "host/frame_image.h"

namespace vorla::host {

namespace {

constexpr int64_t kStartTime = 0x7FF0;
constexpr int64_t kTry24BitAbove = 0x7000;
constexpr int32_t kTestSide = 200;

PixelFormat FormatOfDepth(int32_t depth) {
    switch (depth) {
        case 1:
            return kFormatIndexed1;
        case 2:
            return kFormatIndexed2;
        case 4:
            return kFormatIndexed4;
        case 16:
            return kFormatRgb555;
        case 24:
            return kFormatBgr24;
        case 32:
            return kFormatArgb32;
        default:
            return kFormatIndexed8;
    }
}

// The target need not have the layout FormatOfDepth gives: a 16-bit screen is timed onto a 565
// image although its starting format is 555.
QImage::Format ScreenImageFormat(int32_t depth) {
    switch (depth) {
        case 16:
            return QImage::Format_RGB16;
        case 15:
            return QImage::Format_RGB555;
        case 24:
            return QImage::Format_RGB888;
        case 8:
            return QImage::Format_Indexed8;
        default:
            return QImage::Format_RGB32;
    }
}

}  // namespace

FrameFormatChoice ChooseFrameFormat(int32_t screenDepth, CopyTimer time, void* context) {
    // Stands if every copy fails or takes 32752 microseconds or longer.
    FrameFormatChoice best = {FormatOfDepth(screenDepth), true};
    int64_t bestTime = kStartTime;
    auto run = [&](PixelFormat format, bool bottomUp) {
        const int64_t t = time(context, format, bottomUp);
        // Strictly less, so with times of 900, 850 and 850 the second candidate is kept. A failed
        // copy's negative time must not count as the fastest.
        if (t >= 0 && t < bestTime) {
            bestTime = t;
            best = {format, bottomUp};
        }
    };
    // Each branch times its first candidate twice and the lower time counts, so one slow first run
    // does not rule it out.
    if (screenDepth == 16) {
        run(kFormatRgb555, true);
        run(kFormatRgb555, true);
        run(kFormatRgb555, false);
        run(kFormatRgb565, true);
        run(kFormatRgb565, false);
        // Looks at the best of the five runs so far: 30000 brings in the 24-bit format, 28672 does
        // not. If all five failed, bestTime is still 32752 and it is tried.
        if (bestTime > kTry24BitAbove) run(kFormatBgr24, true);
        run(kFormatRgb565, false);
    } else if (screenDepth == 24) {
        run(kFormatBgr24, true);
        run(kFormatBgr24, true);
        run(kFormatBgr24, false);
        run(kFormatArgb32, true);
        run(kFormatArgb32, false);
    } else {
        const PixelFormat own = FormatOfDepth(screenDepth);
        run(own, true);
        run(own, true);
        run(own, false);
    }
    return best;
}

int64_t TimeTestCopy(QImage& target, PixelFormat format, bool bottomUp) {
    // 16-bit values counting down from 79999: 160000 bytes, enough for a
    // 200 x 200 image of any format.
    static const std::vector<uint8_t> test = [] {
        std::vector<uint8_t> bytes(160000);
        for (size_t i = 0; i < bytes.size() / 2; i++) {
            // The low 16 bits, low byte first: 79999 becomes 14463 (0x387F), stored as 7F 38.
            const uint16_t v = static_cast<uint16_t>(79999 - i);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        return bytes;
    }();
    QList<QRgb> colors;
    if (IsPaletteFormat(format))
        for (uint32_t i = 0; i < (1u << kBitsPerPixel[format]); i++)
            colors.push_back(i % 2 ? 0xFFFFFFFFu : 0xFF000000u);
    const int32_t stride = FrameStride(kTestSide, kBitsPerPixel[format]);
    // The pattern and the colours are ready by now; the time covers making the image, with the
    // unpacking of 2- and 4-bit rows, and drawing it.
    const auto start = std::chrono::steady_clock::now();
    const QImage image = FrameImage(test.data(), kTestSide, kTestSide, stride, format, colors);
    if (image.isNull()) return -1;
    {
        QPainter painter(&target);
        if (!painter.isActive()) return -1;
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // With the flip, y becomes 200 - y: image row 0 lands on target row 199, and row 199 on
        // row 0.
        if (bottomUp) {
            // Rows stored from the bottom are shown mirrored.
            painter.translate(0, kTestSide);
            painter.scale(1, -1);
        }
        painter.drawImage(0, 0, image);
    }
    const auto end = std::chrono::steady_clock::now();
    // Fractions are cut off, so a copy under one microsecond gives 0, still a valid time.
    return std::chrono::duration_cast<std::chrono::microseconds>(end - start).count();
}

FrameFormatChoice ScreenFrameFormat() {
    // Only the last depth is remembered: going from 24 to 16 and back times the formats three
    // times. The starting -1 matches no screen, so the first call measures.
    static int32_t chosenDepth = -1;
    static FrameFormatChoice choice = {kFormatArgb32, false};
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int32_t depth = screen ? screen->depth() : 32;
    if (depth != chosenDepth) {
        QImage target(kTestSide, kTestSide, ScreenImageFormat(depth));
        choice = ChooseFrameFormat(
            depth,
            [](void* context, PixelFormat format, bool bottomUp) {
                return TimeTestCopy(*static_cast<QImage*>(context), format, bottomUp);
            },
            &target);
        chosenDepth = depth;
    }
    return choice;
}

}  // namespace vorla::host
