// PNG output of frame buffers through libpng. Rows are converted to RGB one
// at a time, by the host API's read-out, into a buffer made before libpng's
// error handling is set up, so an error that jumps back out of libpng leaves
// nothing to clean up but the libpng structures. The encoder touches only its own state, so frames
// can be encoded on several threads at once.
#include "tools/png_writer.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "player/host_api.h"

namespace vorla::tools {

namespace {

struct PngError {
    std::jmp_buf jump;
    char message[256];
};

void OnPngError(png_structp png, png_const_charp message) {
    PngError* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", message);
    std::longjmp(e->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Output goes to a growing memory block; the file is written in one go
// afterwards, so libpng never sees a file error.
struct PngOutput {
    std::vector<uint8_t>* bytes;
    bool full;  // the block could not grow
};

void OnPngWrite(png_structp png, png_bytep data, png_size_t length) {
    PngOutput* o = static_cast<PngOutput*>(png_get_io_ptr(png));
    if (o->full) return;
    try {
        o->bytes->insert(o->bytes->end(), data, data + length);
    } catch (...) {
        o->full = true;
    }
}

void OnPngFlush(png_structp) {}

// The libpng part, kept apart so that nothing with a destructor lives in
// the frame that longjmp leaves.
bool EncodeRows(PngOutput& output, const FrameBuffer& fb, const PngOptions& options, uint8_t* rgb,
                PngError& error) {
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
    png_set_write_fn(png, &output, OnPngWrite, OnPngFlush);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
    png_set_compression_level(png, options.level);
    png_set_compression_strategy(png, options.strategy);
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

// Frames of vector art are long runs of one colour, and most rows repeat
// the row above. Measured on the demo's 36 frames at 550 x 400
// (bench/png_bench, median ms and bytes a frame): libpng's per-row filter
// heuristic takes 14.6 ms at level 1 (42.3 KB) and 25.4 ms at its default
// level 6 (35.0 KB); the Up filter alone 4.9 ms at level 1 (41.1 KB), 5.0 ms
// at level 3 (39.0 KB) and 10.8 ms at level 6 (33.7 KB). No filter or Sub are
// as fast but larger (48.5, 43.7 KB); Z_RLE is slower and more than twice
// the size. Up at level 3: a third of the heuristic's time, smaller files.
const PngOptions kFramePngOptions = {PNG_FILTER_UP, 3, 0};

std::string EncodePng(const FrameBuffer& fb, const PngOptions& options, std::vector<uint8_t>& png) {
    png.clear();
    if (!fb.bits || fb.width <= 0 || fb.height <= 0) return "no frame to encode";
    std::vector<uint8_t> rgb(static_cast<size_t>(fb.width) * 3);
    PngOutput output = {&png, false};
    PngError error;
    error.message[0] = '\0';
    if (!EncodeRows(output, fb, options, rgb.data(), error)) return error.message;
    if (output.full) return "out of memory";
    return "";
}

std::string WritePng(const FrameBuffer& fb, const std::string& path, const PngOptions& options) {
    std::vector<uint8_t> png;
    std::string error = EncodePng(fb, options, png);
    if (!error.empty()) return "cannot encode " + path + ": " + error;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return "cannot create " + path + ": " + std::strerror(errno);
    // Only a regular file is removed after a failed write: the path may name
    // a device (run as root, unlinking /dev/full would delete the device).
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    size_t done = 0;
    while (done < png.size()) {
        const ssize_t n = ::write(fd, png.data() + done, png.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? std::strerror(errno) : "nothing written";
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems only report a full disk when the file is closed.
    if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
    if (!error.empty()) {
        if (regular) ::unlink(path.c_str());
        return "cannot write " + path + ": " + error;
    }
    return "";
}

}  // namespace vorla::tools
