// Writing bitmap tags: TagJpegTables, TagBitsJpeg (abbreviated images that
// use the tables), TagBitsJpeg2 (complete streams), TagBitsJpeg3 (JPEG with
// a zlib alpha channel), TagBitsLossless and TagBitsLossless2 in every
// format, from RGBA pixels in memory; and reading PNG and JPEG files into
// such pixels.
//
// Pixels are RgbaImage: 4 bytes R, G, B, A per pixel, rows top to bottom,
// written as given (no premultiplying). JPEG ignores alpha except in
// TagBitsJpeg3, whose alpha channel is the image's A bytes.
//
// Palette formats pack indices most significant bits first within a byte.
// Failures (an unreadable file, too many colours for a palette format, a
// libjpeg error) throw std::runtime_error; bad arguments std::invalid_argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorla {

struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width x height x 4 bytes

    // An image of one colour, R, G, B, A given as 0xAABBGGRR (RGBA packed, red low).
    static RgbaImage Filled(uint32_t width, uint32_t height, uint32_t rgba);
};

// File input and output.
RgbaImage LoadPngFile(const std::string& path);
RgbaImage LoadJpegFile(const std::string& path);
void SavePngFile(const std::string& path, const RgbaImage& image);
void SaveJpegFile(const std::string& path, const RgbaImage& image, int quality = 90);

// JPEG streams at `quality` (1..100) with the standard Huffman tables, so
// that tables written by JpegTablesStream(q) decode every abbreviated image
// written at the same q.
std::vector<uint8_t> JpegStream(const RgbaImage& image, int quality);             // complete
std::vector<uint8_t> JpegTablesStream(int quality);                               // tables only
std::vector<uint8_t> AbbreviatedJpegStream(const RgbaImage& image, int quality);  // no tables

// Tag bodies.
std::vector<uint8_t> JpegTablesBody(int quality);
std::vector<uint8_t> BitsJpegBody(uint16_t id, const RgbaImage& image, int quality);
std::vector<uint8_t> BitsJpeg2Body(uint16_t id, const RgbaImage& image, int quality);
// A TagBitsJpeg2 body around any JPEG bytes (prefixed streams, broken ones).
std::vector<uint8_t> BitsJpeg2Body(uint16_t id, const std::vector<uint8_t>& jpeg);
std::vector<uint8_t> BitsJpeg3Body(uint16_t id, const RgbaImage& image, int quality);
// A TagBitsJpeg3 body from its parts: the JPEG bytes and the alpha bytes to
// compress (one per pixel).
std::vector<uint8_t> BitsJpeg3Body(uint16_t id, const std::vector<uint8_t>& jpeg,
                                   const std::vector<uint8_t>& alpha);

// A TagBitsLossless (withAlpha false) or TagBitsLossless2 (true) body in
// `format` 0..5. Formats 0..3 build a palette of the image's colours and
// throw when it has more than the format holds (2, 4, 16, 256). Format 4
// keeps the top 5 bits of each colour channel. TagBitsLossless writes
// palette entries without alpha and 0xFF as the reserved byte of format 5.
std::vector<uint8_t> BitsLosslessBody(uint16_t id, const RgbaImage& image, uint8_t format,
                                      bool withAlpha);
// A palette-format body from explicit indices (one per pixel, row by row)
// and palette entries as RGBA packed 0xAABBGGRR.
std::vector<uint8_t> BitsLosslessIndexedBody(uint16_t id, uint8_t format, uint32_t width,
                                             uint32_t height, const std::vector<uint32_t>& palette,
                                             const std::vector<uint8_t>& indices, bool withAlpha);
// The raw body: header fields and the uncompressed stream (colour table and
// padded rows), compressed here. For tests that need exact control.
std::vector<uint8_t> LosslessBodyFromStream(uint16_t id, uint8_t format, uint32_t width,
                                            uint32_t height, uint32_t paletteCount,
                                            const std::vector<uint8_t>& stream);

// zlib-compressed bytes.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes);

}  // namespace vorla
