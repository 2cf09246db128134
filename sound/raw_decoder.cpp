// The uncompressed decoder: frames are copied as stored (16-bit samples
// little endian, 8-bit samples unsigned around 128). Frames past the data,
// including a partial last frame, are silence.
#include <bit>
#include <cstring>

#include "sound/decoder.h"

namespace vorla {

// The mixer works on native 16-bit samples and the data is little endian.
static_assert(std::endian::native == std::endian::little);

namespace {

void RawStart(SoundDecoder& d, const SoundDescriptor& descriptor, bool) {
    d.descriptor = &descriptor;
    d.frameBytes = SoundFrameBytes(descriptor.format);
    d.position = 0;
}

void RawDecode(SoundDecoder& d, uint8_t* destination, uint32_t n) {
    if (!d.descriptor) return;
    const SoundDescriptor& s = *d.descriptor;
    if (d.frameBytes == 0) d.frameBytes = SoundFrameBytes(s.format);
    const uint32_t fb = d.frameBytes;
    if (destination) {
        const uint32_t frames = s.data ? s.length / fb : 0;
        const uint32_t have =
            d.position < frames ? (frames - d.position < n ? frames - d.position : n) : 0;
        if (have) std::memcpy(destination, s.data + size_t{d.position} * fb, size_t{have} * fb);
        std::memset(destination + size_t{have} * fb, Sound16Bit(s.format) ? 0 : 128,
                    size_t{n - have} * fb);
    }
    d.position = d.position + n < d.position ? UINT32_MAX : d.position + n;
}

void RawDestroy(SoundDecoder&) {}

}  // namespace

const SoundDecoderProcs kRawDecoderProcs = {RawStart, RawDecode, RawDestroy};

}  // namespace vorla
