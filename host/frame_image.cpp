/*
 * Makes QImages for the window to paint from. The frame buffer overload builds the palette and
 * hands its rows to the raw one, which either wraps them or, for 2- and 4-bit pixels, unpacks them
 * into an image of its own. A wrapped image does not own its pixels, so the caller must keep the
 * bits alive for as long as it is used.
 */
#include "host/frame_image.h"

namespace vorla::host {

QImage::Format SameLayoutFormat(PixelFormat format) {
    switch (format) {
        case kFormatIndexed1:
            return QImage::Format_Mono;  // leftmost pixel in the high bit
        case kFormatIndexed8:
            return QImage::Format_Indexed8;
        case kFormatRgb555:
            return QImage::Format_RGB555;
        case kFormatRgb565:
            return QImage::Format_RGB16;
        case kFormatBgr24:
            return QImage::Format_BGR888;  // bytes blue, green, red
        case kFormatArgb32:
            return QImage::Format_RGB32;  // the alpha byte is not shown
        default:
            return QImage::Format_Invalid;
    }
}

QImage FrameImage(const uint8_t* bits, int32_t width, int32_t height, int32_t stride,
                  PixelFormat format, const QList<QRgb>& colors) {
    const QImage::Format same = SameLayoutFormat(format);
    if (same != QImage::Format_Invalid) {
        QImage image(bits, width, height, stride, same);
        if (IsPaletteFormat(format)) image.setColorTable(colors);
        return image;
    }
    // 2 or 4 bits a pixel, leftmost in the high bits.
    const uint32_t bpp = kBitsPerPixel[format];
    const uint32_t perByte = 8 / bpp;
    const uint32_t mask = (1u << bpp) - 1;
    QImage image(width, height, QImage::Format_Indexed8);
    image.setColorTable(colors);
    for (int32_t y = 0; y < height; y++) {
        const uint8_t* row = bits + static_cast<intptr_t>(y) * stride;
        uchar* out = image.scanLine(y);
        for (int32_t x = 0; x < width; x++) {
            // For 2 bits a pixel and x = 5, this reads byte 1 with a shift of 8 - 2 * 2 = 4, so a
            // byte of 0xB4 gives 0xB & 3 = 3.
            const uint32_t shift = 8 - bpp * (static_cast<uint32_t>(x) % perByte + 1);
            out[x] = static_cast<uchar>(row[static_cast<uint32_t>(x) / perByte] >> shift & mask);
        }
    }
    return image;
}

QImage FrameImage(const FrameBuffer& fb) {
    QList<QRgb> colors;
    if (IsPaletteFormat(fb.format)) {
        // Every index a pixel can hold has a colour; those past the table
        // are black.
        const uint32_t n = 1u << fb.bitsPerPixel;
        colors.reserve(static_cast<qsizetype>(n));
        // A 4-bit buffer with a 10-entry table gets 6 black entries at the end, and one with no
        // table gets 16.
        for (uint32_t i = 0; i < n; i++)
            colors.push_back(fb.colorTable && i < fb.colorTable->count
                                 ? 0xFF000000u | (fb.colorTable->entries[i] & 0xFFFFFF)
                                 : 0xFF000000u);
    }
    // For formats without a palette, colors is still empty here and is not read.
    return FrameImage(FrameRow(fb, 0), fb.width, fb.height, fb.stride, fb.format, colors);
}

}  // namespace vorla::host
