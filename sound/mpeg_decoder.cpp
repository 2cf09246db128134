// The MPEG audio sound decoder: the descriptor's bytes go to the platform's
// MPEG audio decoder as it asks for them, and its PCM output is staged in one
// 8192-byte buffer from which frames are served. Skipping serves from the
// buffer too, but first hops over whole MPEG frames in the input by their
// headers without decoding them, keeping back the leading-discard count as a
// margin for the decoder's own delay. Input is handed over a frame at a time
// while it lies on frame headers, so that the input stays on a header for
// the next hop. Whatever the decoder does not produce
// (end of data, a broken stream, no decoder at all) is silence; a decoder
// that reports an error is closed and the sound stays silent.
#include <cstring>

#include "platform/memory.h"
#include "sound/decoder.h"

namespace vorla {

namespace {

uint32_t FrameBytes(const SoundDecoder& d) {
    return d.descriptor && SoundStereo(d.descriptor->format) ? 4u : 2u;
}

// Serves up to `*wanted` bytes from the PCM buffer into `*out` (skipped
// when there is no destination).
void Serve(SoundDecoder& d, uint8_t** out, uint64_t* wanted) {
    const uint32_t have = d.pcmFill - d.pcmRead;
    const uint32_t take = *wanted < have ? static_cast<uint32_t>(*wanted) : have;
    if (take == 0) return;
    if (*out) {
        std::memcpy(*out, d.pcm + d.pcmRead, take);
        *out += take;
    }
    d.pcmRead += take;
    *wanted -= take;
}

// Moves the input past whole frames while they all lie within the skip
// (less the decoder's delay) and inside the data.
void HopFrames(SoundDecoder& d, uint64_t* wanted, uint32_t frameBytes) {
    const SoundDescriptor& s = *d.descriptor;
    for (;;) {
        const uint64_t frames = *wanted / frameBytes;
        if (frames == 0 || s.length < 4 || d.inputPosition > s.length - 4) return;
        uint32_t samples = 0;
        uint32_t length = 0;
        if (!MpegFrameHeader(s.data + d.inputPosition, &samples, &length) || length == 0) return;
        if (uint64_t{samples} + s.discard >= frames) return;
        if (length > s.length - d.inputPosition) return;
        d.inputPosition += length;
        *wanted -= uint64_t{samples} * frameBytes;
    }
}

void Start(SoundDecoder& d, const SoundDescriptor& descriptor, bool restart) {
    d.descriptor = &descriptor;
    if (!d.pcm) {
        // The first start makes the decoder's state; without it (out of
        // memory, no decoder) everything decodes as silence.
        d.pcm = static_cast<uint8_t*>(MemAlloc(kMpegPcmBytes));
        if (d.pcm) {
            uint32_t status = 0;
            d.mpeg = MpegOpen(0, 0, 0, 1, &status);
        }
    }
    d.inputPosition = 0;
    d.pcmFill = 0;
    d.pcmRead = 0;
    if (restart && d.mpeg) MpegReset(d.mpeg);
    if (descriptor.discard > 0) d.procs->decode(d, nullptr, descriptor.discard);
}

void DecodeFrames(SoundDecoder& d, uint8_t* destination, uint32_t n) {
    uint8_t* out = destination;
    const uint32_t frameBytes = FrameBytes(d);
    uint64_t wanted = uint64_t{n} * frameBytes;
    if (d.pcm) Serve(d, &out, &wanted);
    bool more = true;
    while (wanted > 0 && more && d.mpeg && d.descriptor) {
        uint32_t written = 0;
        const uint32_t status = MpegDecode(d.mpeg, d.pcm, kMpegPcmBytes, &written);
        switch (status) {
            case kMpegOk:
            case kMpegCrcError:
            case kMpegNoMainData:
                if (written == 0) {
                    MpegEndOfInput(d.mpeg);
                    more = false;
                    break;
                }
                d.pcmFill = written < kMpegPcmBytes ? written : kMpegPcmBytes;
                d.pcmRead = 0;
                Serve(d, &out, &wanted);
                break;
            case kMpegSearchingSync:
            case kMpegNeedData: {
                if (!out) HopFrames(d, &wanted, frameBytes);
                const SoundDescriptor& s = *d.descriptor;
                const uint32_t space = MpegInputSpace(d.mpeg);
                if (space == 0) {
                    MpegEndOfInput(d.mpeg);
                    more = false;
                    break;
                }
                const uint32_t left = s.length > d.inputPosition ? s.length - d.inputPosition : 0;
                uint32_t give = space < left ? space : left;
                // Whole frames go in one at a time while the input lies on
                // frame headers, so that a later skip still finds the input
                // on a header and can hop; the output is the same however
                // the bytes are handed over.
                uint32_t samples = 0;
                uint32_t length = 0;
                if (left >= 4 && MpegFrameHeader(s.data + d.inputPosition, &samples, &length) &&
                    length > 0 && length <= left && length < give)
                    give = length;
                const uint32_t taken =
                    give > 0 ? MpegFeed(d.mpeg, s.data + d.inputPosition, give) : 0;
                d.inputPosition += taken < give ? taken : give;
                if (taken == 0) more = false;
                break;
            }
            case kMpegSyncLost:
                MpegEndOfInput(d.mpeg);
                more = false;
                break;
            case kMpegEndOfData:
                // The end of input signalled before has been reached; the
                // next call asks for input again (the next stream block).
                more = false;
                break;
            default:
                MpegClose(d.mpeg);
                d.mpeg = nullptr;
                more = false;
                break;
        }
    }
    if (out && wanted > 0) std::memset(out, 0, static_cast<size_t>(wanted));
}

void Destroy(SoundDecoder& d) {
    if (d.mpeg) MpegClose(d.mpeg);
    d.mpeg = nullptr;
    MemFree(d.pcm);
    d.pcm = nullptr;
}

}  // namespace

const SoundDecoderProcs kMpegDecoderProcs = {Start, DecodeFrames, Destroy};

}  // namespace vorla
