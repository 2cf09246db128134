// The player's frame buffer: pixel memory the engine owns, as large as the
// window's client area, in one of the eight pixel formats, with the shared
// colour table of its format for the palette formats. Its bits start out
// zero (black in every format), so nothing undefined is ever shown before
// the first render reaches a pixel.
//
// The host shows the bits as they are, top row first, so frame buffers made
// for a player are top-down; bottom-up ones exist for callers that ask.
#include <cstring>

#include "core/display.h"
#include "core/display_list.h"
#include "core/stage.h"
#include "platform/memory.h"
#include "render/color_table.h"
#include "render/palettes.h"
#include "render/screen.h"

namespace vorla {

namespace {

// Neither side may exceed kMaxFrameSide, whatever a caller or a movie asks
// for; the largest buffer is then 8000 rows of 32000 bytes (256 MB).
constexpr int32_t kMaxFramePixels = kMaxFrameSide;

void ClearFrameBuffer(FrameBuffer& fb) {
    fb = FrameBuffer{};
}

bool SameLayout(const FrameBuffer& fb, int32_t width, int32_t height, PixelFormat format) {
    return fb.bits && fb.width == width && fb.height == height && fb.format == format;
}

}  // namespace

// `fb` is only written: callers release an earlier buffer first.
bool CreateFrameBuffer(FrameBuffer& fb, int32_t width, int32_t height, PixelFormat format,
                       bool bottomUp) {
    ClearFrameBuffer(fb);
    if (format >= kPixelFormats) return false;
    if (width <= 0 || height <= 0 || width > kMaxFramePixels || height > kMaxFramePixels)
        return false;

    ColorTable* table = nullptr;
    uint32_t entries[kMaxColorEntries];
    const uint32_t count = FramePalette(format, entries);
    if (count > 0) {
        table = ShareColorTable(entries, count);
        if (!table) return false;
    }
    const int32_t stride = FrameStride(width, kBitsPerPixel[format]);
    const size_t size = static_cast<size_t>(stride) * static_cast<size_t>(height);
    uint8_t* bits = static_cast<uint8_t*>(MemAlloc(size));
    if (!bits) {
        ReleaseColorTable(table);
        return false;
    }
    std::memset(bits, 0, size);

    fb.bottomUp = bottomUp;
    fb.format = format;
    fb.bitsPerPixel = kBitsPerPixel[format];
    fb.stride = stride;
    fb.width = width;
    fb.height = height;
    fb.colorTable = table;
    fb.bits = bits;
    return true;
}

void ReleaseFrameBuffer(FrameBuffer& fb) {
    ReleaseColorTable(fb.colorTable);
    if (!fb.notOwned) MemFree(fb.bits);
    ClearFrameBuffer(fb);
}

bool EnsureFrameBuffer(Stage& stage, PixelFormat format) {
    Display& display = stage.displayState;
    const int32_t width = display.clientWidth;
    const int32_t height = display.clientHeight;
    FrameBuffer* fb = display.render->frameBuffer;
    if (fb && SameLayout(*fb, width, height, format)) return true;

    if (fb) {
        ReleaseFrameBuffer(*fb);
    } else {
        fb = MemNew<FrameBuffer>();
        if (!fb) return false;
        ClearFrameBuffer(*fb);
        display.render->frameBuffer = fb;
    }
    if (!CreateFrameBuffer(*fb, width, height, format, false)) {
        DropFrameBuffer(stage);
        return false;
    }
    // Every object's paints were made for the old buffer's format and
    // colour table: the bounds pass drops their render caches.
    InvalidateObject(display.root);
    UpdateView(stage, Refresh::kInvalidate);
    AddDirtyRect(display, display.screenBounds);
    return true;
}

void DropFrameBuffer(Stage& stage) {
    StageRender* render = stage.displayState.render;
    if (!render || !render->frameBuffer) return;
    ReleaseFrameBuffer(*render->frameBuffer);
    MemDelete(render->frameBuffer);
    render->frameBuffer = nullptr;
}

}  // namespace vorla
