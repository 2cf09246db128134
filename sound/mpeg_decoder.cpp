// Placeholder until this piece lands; replaced by its implementation.
#include <cstring>

#include "sound/decoder.h"

namespace vorla {

namespace {

void MpegStart(SoundDecoder& d, const SoundDescriptor& descriptor, bool) {
    d.descriptor = &descriptor;
}
void MpegDecode(SoundDecoder& d, uint8_t* destination, uint32_t n) {
    if (destination && d.descriptor)
        std::memset(destination, 0,
                    size_t{n} * SoundFrameBytes(DecodedFormat(d.descriptor->format)));
}
void MpegDestroy(SoundDecoder&) {}

}  // namespace

const SoundDecoderProcs kMpegDecoderProcs = {MpegStart, MpegDecode, MpegDestroy};

}  // namespace vorla
