// PNG output of frame buffers through libpng. Rows are converted to RGB one
// at a time into a buffer made before libpng's error handling is set up, so
// an error that jumps back out of libpng leaves nothing to clean up but the
// libpng structures and the file.
#include "tools/png_writer.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vorla::tools {

namespace {

uint32_t Expand5(uint32_t v) {
    return v == 0 ? 0 : v * 8 + 7;
}
uint32_t Expand6(uint32_t v) {
    return v == 0 ? 0 : v * 4 + 3;
}

uint32_t PaletteColor(const FrameBuffer& fb, uint32_t index) {
    if (!fb.colorTable || index >= fb.colorTable->count) return 0;
    return fb.colorTable->entries[index] & 0xFFFFFF;
}

// The palette index of pixel x in a packed row: the leftmost pixel sits in
// the most significant bits of its byte.
uint32_t PackedIndex(const uint8_t* row, int32_t x, uint32_t bits) {
    const uint32_t perByte = 8 / bits;
    const uint8_t byte = row[static_cast<uint32_t>(x) / perByte];
    const uint32_t shift = 8 - bits * (static_cast<uint32_t>(x) % perByte + 1);
    return (byte >> shift) & ((1u << bits) - 1);
}

uint32_t PixelInRow(const FrameBuffer& fb, const uint8_t* row, int32_t x) {
    const size_t i = static_cast<size_t>(x);
    switch (fb.format) {
        case 0:
        case 1:
        case 2:
            return PaletteColor(fb, PackedIndex(row, x, fb.bitsPerPixel));
        case 3:
            return PaletteColor(fb, row[i]);
        case 4: {
            const uint32_t p = row[2 * i] | row[2 * i + 1] << 8;
            return Expand5(p >> 10 & 31) << 16 | Expand5(p >> 5 & 31) << 8 | Expand5(p & 31);
        }
        case 5: {
            const uint32_t p = row[2 * i] | row[2 * i + 1] << 8;
            return Expand5(p >> 11) << 16 | Expand6(p >> 5 & 63) << 8 | Expand5(p & 31);
        }
        case 6:
            return uint32_t{row[3 * i + 2]} << 16 | uint32_t{row[3 * i + 1]} << 8 | row[3 * i];
        case 7:
            return uint32_t{row[4 * i + 2]} << 16 | uint32_t{row[4 * i + 1]} << 8 | row[4 * i];
        default:
            return 0;
    }
}

struct PngError {
    std::jmp_buf jump;
    char message[256];
};

// A failed write says why in errno (a full disk, a lost device), which
// tells more than libpng's own "Write Error".
void OnPngError(png_structp png, png_const_charp message) {
    PngError* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", errno ? std::strerror(errno) : message);
    std::longjmp(e->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The libpng part, kept apart so that nothing with a destructor lives in
// the frame that longjmp leaves.
bool WriteRows(std::FILE* file, const FrameBuffer& fb, uint8_t* rgb, PngError& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
    if (!png) {
        std::snprintf(error.message, sizeof error.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(error.jump)) {
        if (!info) std::snprintf(error.message, sizeof error.message, "out of memory");
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, file);
    // Frames of vector art compress well even at the fastest level, and a
    // render writes many of them.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, static_cast<png_uint_32>(fb.width), static_cast<png_uint_32>(fb.height),
                 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < fb.height; y++) {
        FrameRowRgb(fb, y, rgb);
        png_write_row(png, rgb);
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

uint32_t FramePixel(const FrameBuffer& fb, int32_t x, int32_t y) {
    if (!fb.bits || x < 0 || y < 0 || x >= fb.width || y >= fb.height) return 0;
    return PixelInRow(fb, FrameRow(fb, y), x);
}

void FrameRowRgb(const FrameBuffer& fb, int32_t y, uint8_t* rgb) {
    const uint8_t* row = FrameRow(fb, y);
    for (int32_t x = 0; x < fb.width; x++) {
        const uint32_t c = PixelInRow(fb, row, x);
        rgb[0] = static_cast<uint8_t>(c >> 16);
        rgb[1] = static_cast<uint8_t>(c >> 8);
        rgb[2] = static_cast<uint8_t>(c);
        rgb += 3;
    }
}

std::string WritePng(const FrameBuffer& fb, const std::string& path) {
    if (!fb.bits || fb.width <= 0 || fb.height <= 0) return "no frame to write to " + path;
    std::vector<uint8_t> rgb(static_cast<size_t>(fb.width) * 3);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return "cannot create " + path + ": " + std::strerror(errno);
    PngError error;
    error.message[0] = '\0';
    errno = 0;
    bool ok = WriteRows(file, fb, rgb.data(), error);
    // A full disk may only show when the last bytes are flushed.
    if (std::fclose(file) != 0 && ok) {
        ok = false;
        std::snprintf(error.message, sizeof error.message, "%s", std::strerror(errno));
    }
    if (!ok) {
        std::remove(path.c_str());
        return "cannot write " + path + ": " + error.message;
    }
    return "";
}

}  // namespace vorla::tools
