// Fuzz target for device-font text: codes in a code page measured and
// drawn through a system font into a small frame buffer of any format,
// anywhere (partly or wholly outside the frame), clipped to any rectangle,
// and a rectangle filled. Pixels outside the clip must keep their bytes.
//
// Prefix (12 bytes): byte 0: the pixel format (low 3 bits), bottom-up (bit
// 3), anti-aliased (bit 4), the face (bits 5-6: Liberation Sans, Liberation
// Serif bold, a Japanese face, Liberation Mono italic); byte 1: the code page
// (low 2 bits: 1252, 932, 1251, 936); bytes 2-3: the em height in pixels (1
// + the low 9 bits); bytes 4-5: the frame's width and height (1 + value
// modulo 48); bytes 6-7: x and the baseline (signed, times 2); bytes 8-11:
// the clip's xmin, xmax, ymin, ymax (signed). Then 16-bit codes, at most
// 300.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/frame_buffer.h"
#include "render/screen.h"
#include "text/device_text.h"

using namespace vorla;

namespace {

constexpr size_t kPrefix = 12;
constexpr int32_t kMaxCodes = 300;

int32_t Signed(uint8_t b) {
    return static_cast<int8_t>(b);
}

// Whether pixel (x, row) lies outside `clip`: those bytes may not change.
bool Outside(const Rect& clip, int32_t x, int32_t row) {
    return x < clip.xmin || x >= clip.xmax || row < clip.ymin || row >= clip.ymax;
}

// Aborts when a byte of a pixel outside `clip` differs from `before`. Packed
// formats share bytes between pixels, so there only whole rows are checked.
void CheckOutside(const FrameBuffer& fb, const uint8_t* before, const Rect& clip) {
    const int32_t bytesPerPixel = fb.bitsPerPixel / 8;
    for (int32_t row = 0; row < fb.height; ++row) {
        const uint8_t* now = FrameRow(fb, row);
        const uint8_t* was = before + (FrameRow(fb, row) - fb.bits);
        if (bytesPerPixel == 0) {
            if ((row < clip.ymin || row >= clip.ymax) && std::memcmp(now, was, fb.stride) != 0)
                std::abort();
            continue;
        }
        for (int32_t x = 0; x < fb.width; ++x)
            if (Outside(clip, x, row) &&
                std::memcmp(now + x * bytesPerPixel, was + x * bytesPerPixel, bytesPerPixel) != 0)
                std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix) return 0;
    const PixelFormat format = static_cast<PixelFormat>(data[0] & 7);
    const bool bottomUp = (data[0] & 8) != 0;
    const bool antiAlias = (data[0] & 16) != 0;
    static const uint32_t kCodePages[4] = {1252, 932, 1251, 936};
    const uint32_t codePage = kCodePages[data[1] & 3];
    const int32_t em = 1 + ((data[2] | data[3] << 8) & 511);
    const int32_t width = 1 + data[4] % 48, height = 1 + data[5] % 48;
    const int32_t x = 2 * Signed(data[6]), baseline = 2 * Signed(data[7]);
    const Rect clip = {Signed(data[8]), Signed(data[9]), Signed(data[10]), Signed(data[11])};
    int32_t count = static_cast<int32_t>((size - kPrefix) / 2);
    if (count > kMaxCodes) count = kMaxCodes;
    uint16_t codes[kMaxCodes];
    for (int32_t i = 0; i < count; ++i)
        codes[i] = static_cast<uint16_t>(data[kPrefix + 2 * i] | data[kPrefix + 2 * i + 1] << 8);

    FieldFont font{};
    switch (data[0] >> 5 & 3) {
        case 0:
            std::strcpy(font.face, "Liberation Sans");
            break;
        case 1:
            std::strcpy(font.face, "Liberation Serif");
            font.bold = true;
            break;
        case 2:
            std::strcpy(font.face, "MS P\x83\x53\x83\x56\x83\x62\x83\x4E");
            font.japanese = true;
            font.faceCodePage = 932;
            break;
        default:
            std::strcpy(font.face, "Liberation Mono");
            font.italic = true;
            break;
    }
    DeviceFont* f = OpenDeviceFont(font, em, antiAlias);
    if (!f) return 0;
    int32_t widths[kMaxCodes];
    if (DeviceTextWidths(*f, codes, count, codePage, widths)) {
        for (int32_t i = 0; i < count; ++i)
            if (widths[i] < -em * 4 || widths[i] > em * 64) std::abort();
    }

    FrameBuffer fb{};
    if (CreateFrameBuffer(fb, width, height, format, bottomUp)) {
        const size_t bytes = static_cast<size_t>(fb.stride) * static_cast<size_t>(fb.height);
        uint8_t* before = static_cast<uint8_t*>(std::malloc(bytes));
        if (before) {
            std::memcpy(before, fb.bits, bytes);
            DrawDeviceText(*f, fb, clip, x, baseline, codes, count, codePage, 0xFF2080F0);
            const Rect fill = {x, x + em, baseline - em, baseline};
            FillDeviceRect(fb, clip, fill, 0xFF000000);
            CheckOutside(fb, before, clip);
            std::free(before);
        }
        ReleaseFrameBuffer(fb);
    }
    CloseDeviceFont(f);
    return 0;
}
