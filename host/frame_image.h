// The frame buffer as a QImage the window paints from. Most pixel formats
// have a QImage format with the same layout, and the image is made over
// the frame buffer's own bits (no copy); the 2- and 4-bit palette formats
// have none and are converted to 8-bit indices.
#pragma once

#include <QImage>
#include <QList>
#include <cstdint>

#include "render/frame_buffer.h"

namespace vorla::host {

// The QImage format laid out as `format`'s rows, or Format_Invalid when
// there is none.
QImage::Format SameLayoutFormat(PixelFormat format);

// An image of width x height pixels over `bits` (rows from the top,
// `stride` bytes apart); palette formats take `colors`. Shares the bits
// where SameLayoutFormat has a format, else converts the rows.
QImage FrameImage(const uint8_t* bits, int32_t width, int32_t height, int32_t stride,
                  PixelFormat format, const QList<QRgb>& colors);

// The same over a frame buffer (top-down), its colour table for palettes.
QImage FrameImage(const FrameBuffer& fb);

}  // namespace vorla::host
