// Bitmap tag bodies and image files. JPEG goes through libjpeg (errors come
// back by longjmp from its error handler and are then thrown), PNG through
// libpng's simplified API, zlib streams through compress2.
#include "authoring/bitmaps.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include <jpeglib.h>

namespace vorla {
namespace {

// Bytes per row of a lossless body's pixels in `format` (0 to 5: 1, 2, 4, 8,
// 16 and 32 bits per pixel), rows padded to 32 bits as the file stores them.
int32_t BitmapStride(uint8_t format, int32_t width) {
    static constexpr int64_t kBits[] = {1, 2, 4, 8, 16, 32};
    // At 1 bit per pixel, 33 pixels make 33 bits, which round up to two 32-bit words, so the
    // stride is 8 bytes.
    const int64_t bits = kBits[format < 5 ? format : 5] * int64_t{width};
    return static_cast<int32_t>(((bits + 31) / 32) * 4);
}

// Keeps the low 16 bits and drops the rest without complaint, so range checks belong to the
// callers.
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

// The encoders index rgba by width and height with no further bounds checks, so its length must
// match exactly. The 65535 limit is what a u16 size field can hold.
void CheckImage(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 || image.width > 65535 || image.height > 65535 ||
        image.rgba.size() != size_t{image.width} * image.height * 4)
        throw std::invalid_argument("bitmap: bad image size");
}

// pub has to stay the first member: libjpeg passes back a pointer to it, and JumpOnError casts
// that pointer to the whole struct to reach jump.
struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// libjpeg's own error_exit ends the process, and a replacement must not return to the library. The
// jump lands in the setjmp of the function that is encoding or decoding, which cleans up and
// throws.
[[noreturn]] void JumpOnError(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Replaces the default handler, which prints messages to stderr.
void Quiet(j_common_ptr) {}

// State that outlives a longjmp lives on the heap.
struct Compressor {
    // out is malloc memory that jpeg_mem_dest allocates because it starts null, so it is released
    // with free and not by the destructor. size holds the final length only after the stream has
    // been ended.
    jpeg_compress_struct info;
    JpegErrors errors;
    unsigned char* out = nullptr;
    unsigned long size = 0;
};

enum class JpegKind { Complete, TablesOnly, Abbreviated };

// Produces the three kinds of stream from one setup, so that tables and abbreviated images made at
// the same quality agree. image may be null for TablesOnly alone; the other kinds read its pixels.
std::vector<uint8_t> EncodeJpeg(const RgbaImage* image, int quality, JpegKind kind) {
    if (quality < 1 || quality > 100) throw std::invalid_argument("jpeg: quality out of range");
    if (image) CheckImage(*image);
    auto c = std::make_unique<Compressor>();
    c->info.err = jpeg_std_error(&c->errors.pub);
    c->errors.pub.error_exit = JumpOnError;
    c->errors.pub.output_message = Quiet;
    // Armed before jpeg_create_compress, since that call can already report an error. setjmp
    // returns 0 the first time and 1 when JumpOnError jumps back here.
    if (setjmp(c->errors.jump)) {
        jpeg_destroy_compress(&c->info);
        std::free(c->out);
        throw std::runtime_error("jpeg: encoding failed");
    }
    jpeg_create_compress(&c->info);
    jpeg_mem_dest(&c->info, &c->out, &c->size);
    // TablesOnly writes no scanlines, so its 8 by 8 size describes no pixels.
    c->info.image_width = image ? image->width : 8;
    c->info.image_height = image ? image->height : 8;
    c->info.input_components = 3;
    c->info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first, and they include a quality of
    // their own, so jpeg_set_quality comes after. They also leave Huffman optimisation off; with
    // it on, each image would get tables of its own that the tables stream does not carry.
    jpeg_set_defaults(&c->info);
    jpeg_set_quality(&c->info, quality, TRUE);
    if (kind == JpegKind::TablesOnly) {
        // This call writes a whole stream and ends it, so jpeg_finish_compress is not needed on
        // this path.
        jpeg_write_tables(&c->info);
    } else {
        // Suppressing marks the tables as already sent. The second argument of jpeg_start_compress
        // must then be false, because true would mark them all for writing again.
        if (kind == JpegKind::Abbreviated) jpeg_suppress_tables(&c->info, TRUE);
        jpeg_start_compress(&c->info, kind == JpegKind::Complete);
        std::vector<uint8_t> row(size_t{image->width} * 3);
        while (c->info.next_scanline < c->info.image_height) {
            // Found before the write, because jpeg_write_scanlines advances next_scanline.
            const uint8_t* in =
                image->rgba.data() + size_t{c->info.next_scanline} * image->width * 4;
            for (uint32_t x = 0; x < image->width; x++)
                std::memcpy(&row[x * 3], in + x * 4, 3);
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&c->info, rows, 1);
        }
        jpeg_finish_compress(&c->info);
    }
    // The bytes are copied out first, since the buffer behind them is freed just below.
    std::vector<uint8_t> result(c->out, c->out + c->size);
    jpeg_destroy_compress(&c->info);
    std::free(c->out);
    return result;
}

struct Decompressor {
    jpeg_decompress_struct info;
    JpegErrors errors;
};

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot open " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

// The lowest byte of rgba is stored first: 0xFF0000FF gives FF 00 00 FF, opaque red. A zero width
// or height gives an empty image, which CheckImage later refuses.
RgbaImage RgbaImage::Filled(uint32_t width, uint32_t height, uint32_t rgba) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t{width} * height * 4);
    for (size_t i = 0; i < image.rgba.size(); i += 4)
        for (int k = 0; k < 4; k++)
            image.rgba[i + k] = static_cast<uint8_t>(rgba >> (8 * k));
    return image;
}

RgbaImage LoadPngFile(const std::string& path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        throw std::runtime_error("png: cannot read " + path);
    // Reading the header filled in the file's own format; replacing it asks libpng to convert to
    // 8-bit RGBA, with alpha 255 where the file has none. It must precede PNG_IMAGE_SIZE, which
    // computes the buffer size from it.
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image;
    image.width = png.width;
    image.height = png.height;
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means rows packed without gaps, as RgbaImage keeps them. No background
    // colour is needed because alpha is kept.
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        throw std::runtime_error("png: cannot decode " + path);
    }
    return image;
}

void SavePngFile(const std::string& path, const RgbaImage& image) {
    CheckImage(image);
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr))
        throw std::runtime_error("png: cannot write " + path);
}

RgbaImage LoadJpegFile(const std::string& path) {
    // libjpeg reads straight from this vector, so it has to live until decompression is finished.
    const std::vector<uint8_t> bytes = ReadFile(path);
    auto d = std::make_unique<Decompressor>();
    RgbaImage image;
    d->info.err = jpeg_std_error(&d->errors.pub);
    d->errors.pub.error_exit = JumpOnError;
    d->errors.pub.output_message = Quiet;
    if (setjmp(d->errors.jump)) {
        jpeg_destroy_decompress(&d->info);
        throw std::runtime_error("jpeg: cannot decode " + path);
    }
    jpeg_create_decompress(&d->info);
    jpeg_mem_src(&d->info, bytes.data(), bytes.size());
    jpeg_read_header(&d->info, TRUE);
    // jpeg_read_header picks a default output space, so the choice goes after it and before
    // jpeg_start_decompress. RGB makes greyscale files come out with three bytes per pixel too, as
    // row expects.
    d->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d->info);
    image.width = d->info.output_width;
    image.height = d->info.output_height;
    // JPEG has no alpha, so the fill supplies it: the loop below overwrites only the first three
    // bytes of each pixel.
    image.rgba.assign(size_t{image.width} * image.height * 4, 0xFF);
    std::vector<uint8_t> row(size_t{image.width} * 3);
    while (d->info.output_scanline < d->info.output_height) {
        // Must be taken before jpeg_read_scanlines, which advances output_scanline; afterwards it
        // would point one row too far, and past the end for the last row.
        uint8_t* out = image.rgba.data() + size_t{d->info.output_scanline} * image.width * 4;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&d->info, rows, 1);
        for (uint32_t x = 0; x < image.width; x++)
            std::memcpy(out + x * 4, &row[x * 3], 3);
    }
    jpeg_finish_decompress(&d->info);
    jpeg_destroy_decompress(&d->info);
    return image;
}

void SaveJpegFile(const std::string& path, const RgbaImage& image, int quality) {
    // Encoding comes before the file is opened, so bad arguments or a failed encode do not
    // truncate an existing file.
    const std::vector<uint8_t> bytes = JpegStream(image, quality);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
    // A failed open also ends up here, since writing to a stream in a failed state does nothing.
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> JpegStream(const RgbaImage& image, int quality) {
    return EncodeJpeg(&image, quality, JpegKind::Complete);
}

std::vector<uint8_t> JpegTablesStream(int quality) {
    return EncodeJpeg(nullptr, quality, JpegKind::TablesOnly);
}

std::vector<uint8_t> AbbreviatedJpegStream(const RgbaImage& image, int quality) {
    return EncodeJpeg(&image, quality, JpegKind::Abbreviated);
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    // size goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // length used; the resize then drops the unused tail. Empty input still gives a short, valid
    // zlib stream.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9) != Z_OK)
        throw std::runtime_error("zlib: compression failed");
    out.resize(size);
    return out;
}

std::vector<uint8_t> JpegTablesBody(int quality) {
    return JpegTablesStream(quality);
}

// The stream carries no tables, so it decodes only together with a JpegTablesBody of the same
// quality.
std::vector<uint8_t> BitsJpegBody(uint16_t id, const RgbaImage& image, int quality) {
    std::vector<uint8_t> body;
    PutU16(body, id);
    const std::vector<uint8_t> jpeg = AbbreviatedJpegStream(image, quality);
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    return body;
}

std::vector<uint8_t> BitsJpeg2Body(uint16_t id, const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> body;
    PutU16(body, id);
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    return body;
}

std::vector<uint8_t> BitsJpeg2Body(uint16_t id, const RgbaImage& image, int quality) {
    return BitsJpeg2Body(id, JpegStream(image, quality));
}

std::vector<uint8_t> BitsJpeg3Body(uint16_t id, const std::vector<uint8_t>& jpeg,
                                   const std::vector<uint8_t>& alpha) {
    std::vector<uint8_t> body;
    PutU16(body, id);
    // The length tells a reader where the JPEG bytes end and the zlib alpha begins.
    PutU32(body, static_cast<uint32_t>(jpeg.size()));
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    const std::vector<uint8_t> z = Deflate(alpha);
    body.insert(body.end(), z.begin(), z.end());
    return body;
}

std::vector<uint8_t> BitsJpeg3Body(uint16_t id, const RgbaImage& image, int quality) {
    std::vector<uint8_t> alpha(size_t{image.width} * image.height);
    // The image is checked only later, inside JpegStream, so the second condition keeps a short
    // rgba from being read past its end here.
    for (size_t i = 0; i < alpha.size() && i * 4 + 3 < image.rgba.size(); i++)
        alpha[i] = image.rgba[i * 4 + 3];
    return BitsJpeg3Body(id, JpegStream(image, quality), alpha);
}

// Writes the header fields and compresses stream as given, without comparing its length to the
// size or palette. paletteCount is ignored for formats 4 and 5, which have no such field.
std::vector<uint8_t> LosslessBodyFromStream(uint16_t id, uint8_t format, uint32_t width,
                                            uint32_t height, uint32_t paletteCount,
                                            const std::vector<uint8_t>& stream) {
    if (format > 5 || width > 65535 || height > 65535)
        throw std::invalid_argument("lossless: bad format or size");
    std::vector<uint8_t> body;
    PutU16(body, id);
    body.push_back(format);
    PutU16(body, width);
    PutU16(body, height);
    if (format <= 3) {
        if (paletteCount < 1 || paletteCount > 256)
            throw std::invalid_argument("lossless: palette of 1 to 256 entries");
        // Stored as count minus one so that 256 entries fit in a byte, as 255.
        body.push_back(static_cast<uint8_t>(paletteCount - 1));
    }
    const std::vector<uint8_t> z = Deflate(stream);
    body.insert(body.end(), z.begin(), z.end());
    return body;
}

std::vector<uint8_t> BitsLosslessIndexedBody(uint16_t id, uint8_t format, uint32_t width,
                                             uint32_t height, const std::vector<uint32_t>& palette,
                                             const std::vector<uint8_t>& indices, bool withAlpha) {
    if (format > 3) throw std::invalid_argument("lossless: not a palette format");
    if (indices.size() != size_t{width} * height)
        throw std::invalid_argument("lossless: one index per pixel");
    // Formats 0 to 3 give 1, 2, 4 and 8 bits per index.
    const uint32_t bits = 1u << format;
    std::vector<uint8_t> stream;
    for (uint32_t c : palette) {
        stream.push_back(static_cast<uint8_t>(c));
        stream.push_back(static_cast<uint8_t>(c >> 8));
        stream.push_back(static_cast<uint8_t>(c >> 16));
        if (withAlpha) stream.push_back(static_cast<uint8_t>(c >> 24));
    }
    const uint32_t stride =
        static_cast<uint32_t>(BitmapStride(format, static_cast<int32_t>(width)));
    for (uint32_t y = 0; y < height; y++) {
        std::vector<uint8_t> row(stride, 0);
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t index = indices[size_t{y} * width + x];
            // The first test keeps an index from spilling into its neighbour's bits when it is
            // ORed in; the second catches a palette smaller than the format allows.
            if (index >= (1u << bits) || index >= palette.size())
                throw std::invalid_argument("lossless: index outside the palette");
            const uint32_t bit = x * bits;
            // With 4-bit indices, pixel 0 is shifted by 4 into the high half of byte 0 and pixel 1
            // by 0 into the low half. The row starts zeroed, so ORing is enough and the padding
            // stays 0.
            row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
        }
        stream.insert(stream.end(), row.begin(), row.end());
    }
    return LosslessBodyFromStream(id, format, width, height, static_cast<uint32_t>(palette.size()),
                                  stream);
}

std::vector<uint8_t> BitsLosslessBody(uint16_t id, const RgbaImage& image, uint8_t format,
                                      bool withAlpha) {
    CheckImage(image);
    const uint32_t w = image.width, h = image.height;
    auto pixel = [&](uint32_t x, uint32_t y) {
        const uint8_t* p = image.rgba.data() + (size_t{y} * w + x) * 4;
        return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
    };
    if (format <= 3) {
        // The format gives the bits per index and those give the entries: format 2 has 4 bits, so
        // 16 colours. At most 256 entries keep each index within uint8_t.
        const uint32_t capacity = 1u << (1u << format);
        std::vector<uint32_t> palette;
        std::unordered_map<uint32_t, uint8_t> index;
        std::vector<uint8_t> indices;
        for (uint32_t y = 0; y < h; y++)
            for (uint32_t x = 0; x < w; x++) {
                uint32_t c = pixel(x, y);
                // Without alpha, pixels that differ only in A must share an entry, or duplicates
                // would use up the palette.
                if (!withAlpha) c |= 0xFF000000u;
                auto it = index.find(c);
                if (it == index.end()) {
                    if (palette.size() == capacity)
                        throw std::runtime_error("lossless: too many colours for the format");
                    // Entries are numbered in order of first appearance, row by row, so the map's
                    // own ordering never affects the output.
                    it = index.emplace(c, static_cast<uint8_t>(palette.size())).first;
                    palette.push_back(c);
                }
                indices.push_back(it->second);
            }
        return BitsLosslessIndexedBody(id, format, w, h, palette, indices, withAlpha);
    }
    if (format > 5) throw std::invalid_argument("lossless: format 0 to 5");
    const uint32_t stride = static_cast<uint32_t>(BitmapStride(format, static_cast<int32_t>(w)));
    std::vector<uint8_t> stream(size_t{stride} * h, 0);
    for (uint32_t y = 0; y < h; y++) {
        uint8_t* row = stream.data() + size_t{y} * stride;
        for (uint32_t x = 0; x < w; x++) {
            const uint32_t c = pixel(x, y);
            const uint32_t r = c & 0xFF, g = c >> 8 & 0xFF, b = c >> 16 & 0xFF, a = c >> 24;
            if (format == 4) {
                // Five bits per channel with the top bit 0: R 255, G 128, B 8 become 31, 16 and 1,
                // so v is 0x7E01 and the bytes are 7E 01.
                const uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
                row[x * 2] = static_cast<uint8_t>(v >> 8);  // big endian
                row[x * 2 + 1] = static_cast<uint8_t>(v);
            } else {
                // The bytes run A, R, G, B here, unlike the R, G, B, A of RgbaImage and of the
                // palette entries.
                row[x * 4] = static_cast<uint8_t>(withAlpha ? a : 0xFF);
                row[x * 4 + 1] = static_cast<uint8_t>(r);
                row[x * 4 + 2] = static_cast<uint8_t>(g);
                row[x * 4 + 3] = static_cast<uint8_t>(b);
            }
        }
    }
    return LosslessBodyFromStream(id, format, w, h, 0, stream);
}

}  // namespace vorla
