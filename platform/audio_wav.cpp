// The WAV file device: the null device's queue on the clock, plus a file of
// what is heard. A buffer's bytes go to the file when it finishes playing;
// whenever nothing plays (before the first open, while closed, with the
// queue drained) the file is brought up to the clock with silence. The
// file's length is counted from its creation in whole milliseconds x rate,
// rounded down once over the whole run, so it never drifts. While buffers
// play, the file trails that count by the fraction of a frame lost when
// playing started; the next silence makes it up.
//
// The header is written as a placeholder and completed by WavAudioFinish,
// which also reports any write error met on the way. One device at a time
// plays into a file.
#include <cstdio>
#include <cstring>

#include "platform/audio.h"
#include "platform/audio_queue_internal.h"
#include "platform/memory.h"

namespace vorla {

struct WavAudioFile {
    FILE* file = nullptr;
    Clock* clock = nullptr;
    AudioFormat limit;
    AudioFormat format;
    bool haveFormat = false;  // taken from the first open
    uint32_t lastMs = 0;      // the clock when time was last counted
    uint64_t elapsedMs = 0;   // since creation
    uint64_t frames = 0;      // written after the header
    bool failed = false;
    AudioDevice* device = nullptr;  // the device playing into the file
};

namespace {

constexpr uint32_t kMask = 0x7FFFFFFFu;
constexpr uint32_t kHeaderBytes = 44;
// RIFF sizes are 32 bits: the data may not grow beyond this.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu - (kHeaderBytes - 8);

void Put(WavAudioFile& wav, const uint8_t* bytes, uint32_t count) {
    if (wav.failed || count == 0) return;
    const uint64_t written = wav.frames * AudioFrameBytes(wav.format);
    if (written + count > kMaxDataBytes || fwrite(bytes, 1, count, wav.file) != count) {
        wav.failed = true;
        return;
    }
    wav.frames += count / AudioFrameBytes(wav.format);
}

void PutHeard(void* context, const uint8_t* bytes, uint32_t count) {
    Put(*static_cast<WavAudioFile*>(context), bytes, count);
}

void PutSilence(WavAudioFile& wav, uint64_t frames) {
    uint8_t block[4096];  // a whole number of frames of every format
    memset(block, wav.format.bits == 8 ? 0x80 : 0, sizeof block);
    uint64_t bytes = frames * AudioFrameBytes(wav.format);
    while (bytes > 0 && !wav.failed) {
        const uint32_t n = bytes < sizeof block ? static_cast<uint32_t>(bytes) : sizeof block;
        Put(wav, block, n);
        bytes -= n;
    }
}

// Counts the time up to now and, with the format known, fills the file up
// to it with silence. Called only while nothing plays.
void FillToNow(WavAudioFile& wav) {
    const uint32_t now = ClockNowMs(*wav.clock);
    wav.elapsedMs += (now - wav.lastMs) & kMask;
    wav.lastMs = now;
    if (!wav.haveFormat) return;
    const uint64_t due = wav.elapsedMs * wav.format.rate / 1000;
    if (due > wav.frames) PutSilence(wav, due - wav.frames);
}

// What the device has played since its last update goes into the file; the
// queue itself stays as it is.
void TakeHeard(WavAudioFile& wav, const AudioDevice& device) {
    QueuePeek(device, ClockNowMs(*wav.clock), PutHeard, &wav);
}

void PutFinished(AudioDevice& device, AudioBuffer& buffer) {
    WavAudioFile& wav = *static_cast<WavAudioFile*>(device.impl);
    Put(wav, buffer.data, buffer.bytes / AudioFrameBytes(wav.format) * AudioFrameBytes(wav.format));
}

bool WavSupports(const AudioDevice& device, const AudioFormat& format) {
    if (!AudioFormatValid(format)) return false;
    const WavAudioFile* wav = static_cast<const WavAudioFile*>(device.impl);
    if (!wav) return true;
    return format.rate <= wav->limit.rate && format.channels <= wav->limit.channels &&
           format.bits <= wav->limit.bits;
}

bool SameFormat(const AudioFormat& a, const AudioFormat& b) {
    return a.rate == b.rate && a.channels == b.channels && a.bits == b.bits;
}

int32_t WavOpen(AudioDevice& device, const AudioFormat& format) {
    if (device.open || !WavSupports(device, format)) return -1;
    WavAudioFile* wav = static_cast<WavAudioFile*>(device.impl);
    if (wav) {
        if (wav->device) return -1;
        if (wav->haveFormat && !SameFormat(wav->format, format)) return -1;
        if (!wav->haveFormat) {
            wav->format = format;
            wav->haveFormat = true;
        }
        FillToNow(*wav);
        wav->device = &device;
    }
    QueueOpen(device, format);
    return 0;
}

int32_t WavWrite(AudioDevice& device, AudioBuffer& buffer) {
    WavAudioFile* wav = static_cast<WavAudioFile*>(device.impl);
    if (wav && device.open && !device.head) FillToNow(*wav);
    return QueueWrite(device, buffer);
}

void WavUpdate(AudioDevice& device) {
    WavAudioFile* wav = static_cast<WavAudioFile*>(device.impl);
    QueueUpdate(device, wav ? PutFinished : nullptr);
    if (wav && device.open && !device.head) FillToNow(*wav);
}

uint64_t WavPlayedFrames(const AudioDevice& device) {
    return device.played;
}

void WavReset(AudioDevice& device) {
    WavAudioFile* wav = static_cast<WavAudioFile*>(device.impl);
    if (wav && device.open) TakeHeard(*wav, device);
    QueueReset(device);
    if (wav && device.open) FillToNow(*wav);
}

void WavClose(AudioDevice& device) {
    WavReset(device);
    device.open = false;
    WavAudioFile* wav = static_cast<WavAudioFile*>(device.impl);
    if (wav && wav->device == &device) wav->device = nullptr;
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

void Header(const WavAudioFile& wav, uint8_t* h) {
    const uint32_t frameBytes = AudioFrameBytes(wav.format);
    const uint32_t dataBytes = static_cast<uint32_t>(wav.frames * frameBytes);
    memcpy(h, "RIFF", 4);
    Put32(h + 4, dataBytes + kHeaderBytes - 8);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1);  // PCM
    Put16(h + 22, wav.format.channels);
    Put32(h + 24, wav.format.rate);
    Put32(h + 28, wav.format.rate * frameBytes);
    Put16(h + 32, frameBytes);
    Put16(h + 34, wav.format.bits);
    memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

}  // namespace

const AudioDeviceProcs kWavAudioDeviceProcs = {WavSupports,     WavOpen,  WavWrite, WavUpdate,
                                               WavPlayedFrames, WavReset, WavClose};

WavAudioFile* WavAudioCreate(const char* path, Clock& clock, const AudioFormat& limit) {
    if (!path || !AudioFormatValid(limit)) return nullptr;
    WavAudioFile* wav = MemNew<WavAudioFile>();
    if (!wav) return nullptr;
    wav->file = fopen(path, "wb");
    if (!wav->file) {
        MemDelete(wav);
        return nullptr;
    }
    wav->clock = &clock;
    wav->limit = limit;
    wav->format = limit;  // until the first open says otherwise
    wav->lastMs = ClockNowMs(clock);
    const uint8_t placeholder[kHeaderBytes] = {};
    if (fwrite(placeholder, 1, kHeaderBytes, wav->file) != kHeaderBytes) wav->failed = true;
    return wav;
}

int32_t WavAudioFinish(WavAudioFile* wav) {
    if (!wav) return -1;
    if (AudioDevice* device = wav->device) {
        TakeHeard(*wav, *device);
        // The device plays on as a null device.
        device->impl = nullptr;
        wav->device = nullptr;
    }
    wav->haveFormat = true;
    FillToNow(*wav);
    uint8_t header[kHeaderBytes];
    Header(*wav, header);
    bool ok = !wav->failed && fflush(wav->file) == 0 && fseek(wav->file, 0, SEEK_SET) == 0 &&
              fwrite(header, 1, kHeaderBytes, wav->file) == kHeaderBytes;
    if (fclose(wav->file) != 0) ok = false;
    MemDelete(wav);
    return ok ? 0 : -1;
}

}  // namespace vorla
