// Placeholder until this piece lands; replaced by its implementation.
#include "platform/mpeg_audio.h"

namespace vorla {

MpegAudio* MpegOpen(int32_t, int32_t, int32_t, int32_t, uint32_t* status) {
    *status = kMpegDecoderError;
    return nullptr;
}
void MpegClose(MpegAudio*) {}
void MpegReset(MpegAudio*) {}
uint32_t MpegDecode(MpegAudio*, uint8_t*, uint32_t, uint32_t* written) {
    *written = 0;
    return kMpegInvalidInstance;
}
uint32_t MpegInputSpace(MpegAudio*) {
    return 0;
}
uint32_t MpegFeed(MpegAudio*, const uint8_t*, uint32_t) {
    return 0;
}
void MpegEndOfInput(MpegAudio*) {}
bool MpegFrameHeader(const uint8_t*, uint32_t*, uint32_t*) {
    return false;
}

}  // namespace vorla
