// An MPEG-1/2 audio layer III decoder with incremental input (libmpg123 in
// feed mode), behind a small set of operations and status values: the sound
// decoder feeds it encoded bytes and reads interleaved 16-bit PCM.
#pragma once

#include <cstdint>

namespace vorla {

struct MpegAudio;

enum MpegStatus : uint32_t {
    kMpegOk = 0,
    kMpegCrcError = 0x41010001,       // informational: the output is used
    kMpegNoMainData = 0x41010002,     // informational: the output is used
    kMpegSearchingSync = 0x81010001,  // feed more input
    kMpegSyncLost = 0x81010002,
    kMpegNeedData = 0x81010003,  // feed more input
    kMpegEndOfData = 0x81010004,
    kMpegInputError = 0x80010001,
    kMpegInputOpenError = 0x80010002,
    kMpegInputCloseError = 0x80010003,
    kMpegInputReadError = 0x80010004,
    kMpegWrongParameter = 0xC0000001,
    kMpegOutOfMemory = 0xC0000002,
    kMpegInvalidInstance = 0xC0000003,
    kMpegDecoderError = 0xC1010001,
    kMpegWrongLayer = 0xC1010002,
    kMpegBufferTooSmall = 0xC1010003,
};

// A new instance, or null with *status set (top bit set). The sound decoder
// passes the options 0, 0, 0, 1.
MpegAudio* MpegOpen(int32_t option0, int32_t option1, int32_t option2, int32_t option3,
                    uint32_t* status);
void MpegClose(MpegAudio* instance);
// Decoding restarts with the next input; buffered input is dropped.
void MpegReset(MpegAudio* instance);
// Decodes into `out` (capacity bytes); *written is the PCM bytes produced:
// interleaved 16-bit samples at the stream's rate and channel count.
uint32_t MpegDecode(MpegAudio* instance, uint8_t* out, uint32_t capacity, uint32_t* written);
// Input bytes the instance can take now.
uint32_t MpegInputSpace(MpegAudio* instance);
// Hands it up to `count` bytes; returns how many it took.
uint32_t MpegFeed(MpegAudio* instance, const uint8_t* bytes, uint32_t count);
// No more input for now; pending output may still come from MpegDecode.
void MpegEndOfInput(MpegAudio* instance);

// The layer III frame header at `p` (4 bytes, big endian): its samples per
// frame and its length in bytes, or false for a header that is not valid.
bool MpegFrameHeader(const uint8_t* p, uint32_t* samples, uint32_t* length);

}  // namespace vorla
