// Frames as PNG files: a frame buffer of any pixel format written as an
// opaque 8-bit RGB image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render/frame_buffer.h"

namespace vorla::tools {

// The pixels come out as the host API reads them (FrameRowRgb in
// player/host_api.h).

// How rows are filtered and deflated. `filters` is a mask of libpng's
// PNG_FILTER_* bits (several: libpng picks one per row by its heuristic),
// `level` zlib's 0 to 9, `strategy` zlib's (Z_DEFAULT_STRATEGY 0,
// Z_FILTERED 1, Z_RLE 3).
struct PngOptions {
    int filters;
    int level;
    int strategy;
};

// What vxm render writes frames with (see png_writer.cpp for why).
extern const PngOptions kFramePngOptions;

// Encodes `fb` as a PNG image into `png` (replacing its contents). Returns
// an empty string on success, otherwise why it failed.
std::string EncodePng(const FrameBuffer& fb, const PngOptions& options, std::vector<uint8_t>& png);

// Writes `fb` to `path`. Returns an empty string on success, otherwise why
// it failed ("cannot create out/00001.png: Permission denied"); a file that
// could not be written whole is removed.
std::string WritePng(const FrameBuffer& fb, const std::string& path,
                     const PngOptions& options = kFramePngOptions);

}  // namespace vorla::tools
