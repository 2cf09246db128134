// MPEG audio layer III decoding on libmpg123 in feed mode.
//
// Input is handed over in pieces (mpg123_feed) and held by the library up
// to kInputLimit bytes, which is what MpegInputSpace reports as free. Output
// is 16-bit signed, native order, at the stream's own rate and channels:
// every MPEG rate is allowed for mono and stereo, so the library never
// resamples. A change of format (the first frame found, or a stream whose
// rate changes) is passed over inside MpegDecode, so callers see only PCM
// or a need for more input. The parser decodes each frame as soon as it is
// complete (no read-ahead for the next header), since stream blocks arrive
// one movie frame at a time, and it searches for sync as far as the input
// goes: a damaged frame costs that frame, not the stream. Input that fills
// the whole buffer without yielding a frame (noise, or a tag that claims
// more than fits) is dropped, so the feed never stalls. Gapless trimming
// is off: the movie says itself how many leading samples to drop.
//
// Open options (the sound decoder passes 0, 0, 0, 1): the last is the
// output sample size in bytes beyond 8 bits, and 1 (16-bit) is the only one
// there is; the first three are reserved and ignored.
#include "platform/mpeg_audio.h"

#include <mpg123.h>

#include <mutex>

#include "platform/memory.h"

namespace vorla {

struct MpegAudio {
    mpg123_handle* handle = nullptr;
    bool synced = false;      // a frame was found since open or reset
    bool endOfInput = false;  // and nothing fed since
};

namespace {

constexpr long kInputLimit = 16384;
// Format changes passed over in one MpegDecode before it gives up.
constexpr int kMaxFormatChanges = 4;

bool InitLibrary() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = mpg123_init() == MPG123_OK; });
    return ok;
}

uint32_t StatusOf(int result) {
    switch (result) {
        case MPG123_OK:
            return kMpegOk;
        case MPG123_DONE:
            return kMpegEndOfData;
        case MPG123_OUT_OF_MEM:
            return kMpegOutOfMemory;
        case MPG123_BAD_HANDLE:
            return kMpegInvalidInstance;
        case MPG123_BAD_PARAM:
        case MPG123_NULL_BUFFER:
        case MPG123_NULL_POINTER:
        case MPG123_BAD_BUFFER:
            return kMpegWrongParameter;
        case MPG123_RESYNC_FAIL:
            return kMpegSyncLost;
        case MPG123_ERR_READER:
            return kMpegInputReadError;
        default:
            return kMpegDecoderError;
    }
}

bool Configure(mpg123_handle* handle) {
    const long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_SKIP_ID3V2;
    if (mpg123_param(handle, MPG123_ADD_FLAGS, flags, 0) != MPG123_OK) return false;
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS | MPG123_AUTO_RESAMPLE, 0);
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    if (mpg123_format_none(handle) != MPG123_OK) return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; i++) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) !=
            MPG123_OK)
            return false;
    }
    return mpg123_open_feed(handle) == MPG123_OK;
}

}  // namespace

MpegAudio* MpegOpen(int32_t, int32_t, int32_t, int32_t option3, uint32_t* status) {
    uint32_t ignored;
    if (!status) status = &ignored;
    if (option3 != 1) {
        *status = kMpegWrongParameter;
        return nullptr;
    }
    if (!InitLibrary()) {
        *status = kMpegDecoderError;
        return nullptr;
    }
    MpegAudio* instance = MemNew<MpegAudio>();
    if (!instance) {
        *status = kMpegOutOfMemory;
        return nullptr;
    }
    int error = MPG123_OK;
    instance->handle = mpg123_new(nullptr, &error);
    if (!instance->handle || !Configure(instance->handle)) {
        *status = instance->handle ? kMpegDecoderError : StatusOf(error);
        if (*status == kMpegOk) *status = kMpegDecoderError;
        MpegClose(instance);
        return nullptr;
    }
    *status = kMpegOk;
    return instance;
}

void MpegClose(MpegAudio* instance) {
    if (!instance) return;
    if (instance->handle) {
        mpg123_close(instance->handle);
        mpg123_delete(instance->handle);
    }
    MemDelete(instance);
}

void MpegReset(MpegAudio* instance) {
    if (!instance) return;
    // Reopening drops the buffered input and the synthesis state.
    mpg123_close(instance->handle);
    mpg123_open_feed(instance->handle);
    instance->synced = false;
    instance->endOfInput = false;
}

uint32_t MpegDecode(MpegAudio* instance, uint8_t* out, uint32_t capacity, uint32_t* written) {
    uint32_t ignored;
    if (!written) written = &ignored;
    *written = 0;
    if (!instance) return kMpegInvalidInstance;
    if (!out) return kMpegWrongParameter;
    // Whole stereo frames only, so a sample is never split between calls.
    capacity &= ~3u;
    if (capacity == 0) return kMpegBufferTooSmall;
    for (int changes = 0; changes <= kMaxFormatChanges;) {
        size_t done = 0;
        const int result = mpg123_read(instance->handle, out, capacity, &done);
        if (done > 0) {
            instance->synced = true;
            *written = static_cast<uint32_t>(done);
            return kMpegOk;
        }
        switch (result) {
            case MPG123_NEW_FORMAT:
                instance->synced = true;
                changes++;
                continue;
            case MPG123_NEED_MORE:
                if (MpegInputSpace(instance) == 0) {
                    // A full input with no frame in it is not MPEG audio (or
                    // a tag claiming more than fits): drop it and search on.
                    MpegReset(instance);
                    return kMpegSearchingSync;
                }
                if (instance->endOfInput) {
                    // No more input for now: said once, and the next decode
                    // asks for input again (a stream's next block).
                    instance->endOfInput = false;
                    return kMpegEndOfData;
                }
                return instance->synced ? kMpegNeedData : kMpegSearchingSync;
            case MPG123_OK:
                changes++;  // nothing out of a frame: try the next
                continue;
            default:
                return StatusOf(result);
        }
    }
    return kMpegOk;
}

uint32_t MpegInputSpace(MpegAudio* instance) {
    if (!instance) return 0;
    long fill = 0;
    double ignored = 0;
    if (mpg123_getstate(instance->handle, MPG123_BUFFERFILL, &fill, &ignored) != MPG123_OK)
        return 0;
    return fill < kInputLimit ? static_cast<uint32_t>(kInputLimit - fill) : 0;
}

uint32_t MpegFeed(MpegAudio* instance, const uint8_t* bytes, uint32_t count) {
    if (!instance || !bytes || count == 0) return 0;
    const uint32_t space = MpegInputSpace(instance);
    const uint32_t take = count < space ? count : space;
    if (take == 0 || mpg123_feed(instance->handle, bytes, take) != MPG123_OK) return 0;
    instance->endOfInput = false;
    return take;
}

void MpegEndOfInput(MpegAudio* instance) {
    if (instance) instance->endOfInput = true;
}

bool MpegFrameHeader(const uint8_t* p, uint32_t* samples, uint32_t* length) {
    // Layer III bit rates in kbit/s by index 1..14.
    static const uint16_t kMpeg1Rates[15] = {0,   32,  40,  48,  56,  64,  80, 96,
                                             112, 128, 160, 192, 224, 256, 320};
    static const uint16_t kMpeg2Rates[15] = {0,  8,  16, 24,  32,  40,  48, 56,
                                             64, 80, 96, 112, 128, 144, 160};
    // Sample rates by version (0 = 2.5, 2 = 2, 3 = 1) and index 0..2.
    static const uint32_t kSampleRates[4][3] = {
        {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
    if (!p) return false;
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const uint32_t version = (p[1] >> 3) & 3;
    const uint32_t layer = (p[1] >> 1) & 3;
    const uint32_t bitrateIndex = p[2] >> 4;
    const uint32_t rateIndex = (p[2] >> 2) & 3;
    const uint32_t padding = (p[2] >> 1) & 1;
    if (version == 1 || layer != 1 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    const uint32_t rate = kSampleRates[version][rateIndex];
    const bool mpeg1 = version == 3;
    const uint32_t bitrate = (mpeg1 ? kMpeg1Rates : kMpeg2Rates)[bitrateIndex] * 1000u;
    if (samples) *samples = mpeg1 ? 1152 : 576;
    if (length) *length = (mpeg1 ? 144 : 72) * bitrate / rate + padding;
    return true;
}

}  // namespace vorla
