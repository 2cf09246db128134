// JPEG bitmaps through libjpeg.
//
// Every decode reads from a byte range of the movie buffer through a source
// that hands libjpeg at most 512 bytes per refill and, once the range is
// used up, an end-of-image marker, so a stream cut short simply ends. libjpeg
// reports fatal errors through error_exit, which must not return: ours
// longjmps back to the setjmp taken before each sequence of libjpeg calls.
// Whatever the decoder keeps across that jump (the row buffer) lives in the
// heap-allocated decoder, not in locals of the function that called setjmp.
//
// Bodies are accepted as movies carry them: a body may begin with the four
// bytes FF D9 FF D8 in front of the image's own start marker, or hold a
// tables-only stream before the image stream. Headers are read with the
// image not required, and a tables-only stream just loads its tables before
// the next header is read.
//
// TagBitsJpeg images are abbreviated streams that use the movie's shared
// tables: one decoder per movie reads the first TagJpegTables body on first
// need and then decodes every such image (tables survive jpeg_abort).
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <zlib.h>

#include "bitmap/bitmap.h"
#include "bitmap/bitmap_internal.h"
#include "core/movie.h"
#include "core/tag_codes.h"
#include "platform/memory.h"

namespace vorla {
namespace {

constexpr size_t kFillBytes = 512;
constexpr uint32_t kAlphaChunk = 2048;
// libjpeg's own working memory (coefficient buffers of progressive images
// above all) is capped too; past it libjpeg fails cleanly.
constexpr long kMaxJpegMemory = 256L << 20;

const JOCTET kEndOfImage[2] = {0xFF, 0xD9};

struct JpegSource {
    jpeg_source_mgr pub;
    const uint8_t* pos;
    const uint8_t* end;
};

struct JpegErrors {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

struct JpegDecoder {
    jpeg_decompress_struct info;
    JpegErrors errors;
    JpegSource source;
    uint8_t* row;  // one RGB output row while an image is read
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
    JpegSource* s = reinterpret_cast<JpegSource*>(info->src);
    const size_t left = static_cast<size_t>(s->end - s->pos);
    if (left == 0) {
        s->pub.next_input_byte = kEndOfImage;
        s->pub.bytes_in_buffer = sizeof kEndOfImage;
        return TRUE;
    }
    const size_t n = left < kFillBytes ? left : kFillBytes;
    s->pub.next_input_byte = s->pos;
    s->pub.bytes_in_buffer = n;
    s->pos += n;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    JpegSource* s = reinterpret_cast<JpegSource*>(info->src);
    size_t n = static_cast<size_t>(count);
    if (n <= s->pub.bytes_in_buffer) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= n;
        return;
    }
    // Past what was handed over: skip in the range itself; the next read
    // refills from there (or gets the end marker).
    n -= s->pub.bytes_in_buffer;
    s->pub.bytes_in_buffer = 0;
    const size_t left = static_cast<size_t>(s->end - s->pos);
    s->pos += n < left ? n : left;
}

[[noreturn]] void ErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}
void OutputMessage(j_common_ptr) {}
void EmitMessage(j_common_ptr, int) {}

JpegDecoder* CreateDecoder() {
    JpegDecoder* d = static_cast<JpegDecoder*>(MemAlloc(sizeof(JpegDecoder)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->info.err = jpeg_std_error(&d->errors.pub);
    d->errors.pub.error_exit = ErrorExit;
    d->errors.pub.output_message = OutputMessage;
    d->errors.pub.emit_message = EmitMessage;
    if (setjmp(d->errors.jump)) {
        // The object was zeroed first, so destroying a half-made one is safe.
        jpeg_destroy_decompress(&d->info);
        MemFree(d);
        return nullptr;
    }
    jpeg_create_decompress(&d->info);
    d->info.mem->max_memory_to_use = kMaxJpegMemory;
    d->source.pub.init_source = InitSource;
    d->source.pub.fill_input_buffer = FillInput;
    d->source.pub.skip_input_data = SkipInput;
    d->source.pub.resync_to_restart = jpeg_resync_to_restart;
    d->source.pub.term_source = TermSource;
    d->info.src = &d->source.pub;
    return d;
}

void DestroyDecoder(JpegDecoder* d) {
    if (!d) return;
    jpeg_destroy_decompress(&d->info);
    MemFree(d->row);
    MemFree(d);
}

void SetRange(JpegDecoder& d, const uint8_t* p, uint32_t n) {
    // An end marker and a start marker in front of the stream's own start.
    if (n >= 4 && p[0] == 0xFF && p[1] == 0xD9 && p[2] == 0xFF && p[3] == 0xD8) {
        p += 4;
        n -= 4;
    }
    d.source.pos = p;
    d.source.end = p + n;
    d.source.pub.next_input_byte = nullptr;
    d.source.pub.bytes_in_buffer = 0;
}

// Decodes the image at the decoder's source into the store as format 5.
// A fatal error after the store was made keeps the rows decoded so far.
void ReadImage(JpegDecoder& d, BitmapPixels& store) {
    if (setjmp(d.errors.jump)) {
        MemFree(d.row);
        d.row = nullptr;
        jpeg_abort_decompress(&d.info);
        return;
    }
    int header = jpeg_read_header(&d.info, FALSE);
    // Tables-only streams in front of the image load their tables; each
    // pass consumes input, and past the end the source only yields an end
    // marker, which is an error, so this loop ends.
    while (header == JPEG_HEADER_TABLES_ONLY)
        header = jpeg_read_header(&d.info, FALSE);
    const uint64_t w = d.info.image_width;
    const uint64_t h = d.info.image_height;
    if (header != JPEG_HEADER_OK || w == 0 || h == 0 || w * h * 4 > kMaxBitmapBytes) {
        jpeg_abort_decompress(&d.info);
        return;
    }
    d.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d.info);
    const uint32_t width = d.info.output_width;
    const uint32_t height = d.info.output_height;
    if (d.info.output_components != 3 || uint64_t{width} * height * 4 > kMaxBitmapBytes) {
        jpeg_abort_decompress(&d.info);
        return;
    }
    d.row = static_cast<uint8_t*>(MemAlloc(size_t{width} * 3));
    if (!d.row || !AllocateStore(store, Bitmap32, width, height)) {
        MemFree(d.row);
        d.row = nullptr;
        jpeg_abort_decompress(&d.info);
        return;
    }
    while (d.info.output_scanline < height) {
        const uint32_t y = d.info.output_scanline;
        JSAMPROW rows[1] = {d.row};
        if (jpeg_read_scanlines(&d.info, rows, 1) != 1) break;
        uint32_t* out = reinterpret_cast<uint32_t*>(store.pixels + size_t{y} * store.stride);
        const uint8_t* in = d.row;
        for (uint32_t x = 0; x < width; x++, in += 3)
            out[x] = 0xFF000000u | uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    }
    if (d.info.output_scanline == height)
        jpeg_finish_decompress(&d.info);
    else
        jpeg_abort_decompress(&d.info);
    MemFree(d.row);
    d.row = nullptr;
}

bool InsideBuffer(const Movie& m, const uint8_t* p, uint32_t n) {
    if (!m.buffer || !p) return false;
    const uintptr_t start = reinterpret_cast<uintptr_t>(m.buffer);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= start && at - start <= m.available && n <= m.available - (at - start);
}

// The movie's shared tables decoder, made from its first TagJpegTables body
// on first need; null when the movie has no tables (or memory is out).
JpegDecoder* TablesDecoder(Movie& m) {
    if (m.jpegDecoder) return static_cast<JpegDecoder*>(m.jpegDecoder);
    if (!m.jpegTables || !InsideBuffer(m, m.jpegTables, m.jpegTablesLength)) return nullptr;
    JpegDecoder* d = CreateDecoder();
    if (!d) return nullptr;
    SetRange(*d, m.jpegTables, m.jpegTablesLength);
    // A broken tables stream keeps whatever tables it defined before the
    // error; images that need missing ones fail on their own.
    if (!setjmp(d->errors.jump)) jpeg_read_header(&d->info, FALSE);
    jpeg_abort_decompress(&d->info);
    m.jpegDecoder = d;
    return d;
}

// The zlib alpha stream of a TagBitsJpeg3 image, one byte per pixel: each
// colour channel is limited to the alpha, which replaces the opaque one.
void ApplyAlpha(const uint8_t* data, uint32_t length, BitmapPixels& store) {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    z.zalloc = ZAlloc;
    z.zfree = ZFree;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = length;
    if (inflateInit2(&z, MAX_WBITS) != Z_OK) return;
    const uint64_t total =
        uint64_t{static_cast<uint32_t>(store.width)} * static_cast<uint32_t>(store.height);
    uint32_t* pixel = reinterpret_cast<uint32_t*>(store.pixels);  // stride is 4 x width
    uint64_t done = 0;
    uint8_t chunk[kAlphaChunk];
    while (done < total) {
        const uint64_t want = total - done < kAlphaChunk ? total - done : kAlphaChunk;
        z.next_out = chunk;
        z.avail_out = static_cast<uInt>(want);
        const int r = inflate(&z, Z_NO_FLUSH);
        const uint32_t got = static_cast<uint32_t>(want - z.avail_out);
        for (uint32_t i = 0; i < got; i++) {
            const uint32_t a = chunk[i];
            const uint32_t v = pixel[done + i];
            uint32_t red = v >> 16 & 0xFF, green = v >> 8 & 0xFF, blue = v & 0xFF;
            if (red > a) red = a;
            if (green > a) green = a;
            if (blue > a) blue = a;
            pixel[done + i] = a << 24 | red << 16 | green << 8 | blue;
        }
        done += got;
        if (r != Z_OK || got == 0) break;
    }
    inflateEnd(&z);
}

uint32_t ReadU32At(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

void DecodeJpegBitmap(Movie& movie, int32_t tagCode, const uint8_t* body, uint32_t length,
                      BitmapPixels& store) {
    if (length < 2) return;
    body += 2;  // the character id
    length -= 2;
    if (tagCode == TagBitsJpeg) {
        JpegDecoder* d = TablesDecoder(movie);
        if (!d) return;
        SetRange(*d, body, length);
        ReadImage(*d, store);
        return;
    }
    const uint8_t* alpha = nullptr;
    uint32_t alphaLength = 0;
    if (tagCode == TagBitsJpeg3) {
        if (length < 4) return;
        uint32_t size = ReadU32At(body);
        body += 4;
        length -= 4;
        // JPEG data claimed past the tag end stops at the tag end.
        if (size > length) size = length;
        alpha = body + size;
        alphaLength = length - size;
        length = size;
    }
    JpegDecoder* d = CreateDecoder();
    if (!d) return;
    SetRange(*d, body, length);
    ReadImage(*d, store);
    DestroyDecoder(d);
    if (tagCode == TagBitsJpeg3 && store.pixels) {
        ApplyAlpha(alpha, alphaLength, store);
        store.hasAlpha = true;
    }
}

void ReleaseJpegTables(Movie& movie) {
    DestroyDecoder(static_cast<JpegDecoder*>(movie.jpegDecoder));
    movie.jpegDecoder = nullptr;
}

}  // namespace vorla
