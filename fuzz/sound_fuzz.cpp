// Fuzz target for sound bodies through the decoders and the mixer. The
// input is
//   [0]      the sound's format byte
//   [1..4]   its sample count (u32, little endian)
//   [5]      bits 0-2: the device lacks 44.1 kHz mono, 22.05 kHz mono and
//            22.05 kHz stereo 16-bit output; bit 3: a second channel plays
//            the sound too; bits 4-7: extra buffers to mix
//   [6]      n, the length of the sound info record that follows
//   [7..]    n bytes of sound info (cut short when the input ends first),
//            then the sound data.
// The data sits alone in a heap block of its exact size, so any read past
// it is caught. It is decoded by every decoder kind (decode, a skip as far
// as the sample count says, decode again), then played by a mixer on a
// virtual clock with the null device's timing for a dozen buffers or more.
// The mixer is torn down with the sound still playing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/memory.h"
#include "sound/decoder.h"
#include "sound/mixer.h"

using namespace vorla;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

struct Limits {
    uint8_t lacking;
};

Limits& Of(const AudioDevice& d) {
    return *static_cast<Limits*>(d.impl);
}

const AudioDeviceProcs kLimitedProcs = {
    [](const AudioDevice& d, const AudioFormat& f) {
        const uint8_t lacking = Of(d).lacking;
        if ((lacking & 1) && f.rate == 44100 && f.channels == 1 && f.bits == 16) return false;
        if ((lacking & 2) && f.rate == 22050 && f.channels == 1 && f.bits == 16) return false;
        if ((lacking & 4) && f.rate == 22050 && f.channels == 2 && f.bits == 16) return false;
        return kNullAudioDeviceProcs.supports(d, f);
    },
    [](AudioDevice& d, const AudioFormat& f) { return kNullAudioDeviceProcs.open(d, f); },
    [](AudioDevice& d, AudioBuffer& b) {
        // Every buffer is one whole output buffer of the format opened.
        Check(b.data && b.bytes > 0 && b.bytes % AudioFrameBytes(d.format) == 0);
        const uint32_t frames = b.bytes / AudioFrameBytes(d.format);
        Check(frames == (d.format.rate == 5512 ? 256 : 2048u * d.format.rate / 44100));
        return kNullAudioDeviceProcs.write(d, b);
    },
    [](AudioDevice& d) { kNullAudioDeviceProcs.update(d); },
    [](const AudioDevice& d) { return kNullAudioDeviceProcs.playedFrames(d); },
    [](AudioDevice& d) { kNullAudioDeviceProcs.reset(d); },
    [](AudioDevice& d) { kNullAudioDeviceProcs.close(d); },
};

uint32_t U32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void DecodeEveryKind(const SoundDescriptor& sound) {
    static uint8_t out[4096 * 4];
    for (uint32_t compression = 0; compression < 4; compression++) {
        SoundDescriptor d = sound;
        d.format = static_cast<uint8_t>((sound.format & 0x0F) | compression << 4);
        SoundDecoder* decoder = CreateSoundDecoder(d);
        if (!decoder) continue;  // out of memory
        StartDecoder(*decoder, d, true);
        const uint32_t first = d.sampleCount < 4096 ? d.sampleCount : 4096;
        Decode(*decoder, out, first);
        Decode(*decoder, nullptr, d.sampleCount);
        Decode(*decoder, out, 64);
        StartDecoder(*decoder, d, false);
        Decode(*decoder, out, 16);
        DestroySoundDecoder(decoder);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7 || size > (1u << 16)) return 0;
    const uint8_t format = data[0];
    const uint32_t sampleCount = U32(data + 1);
    const uint8_t control = data[5];
    size_t infoLength = data[6];
    if (infoLength > size - 7) infoLength = size - 7;
    const size_t dataLength = size - 7 - infoLength;

    // The info record and the data each in a block of their exact size.
    uint8_t* info = static_cast<uint8_t*>(MemAlloc(infoLength ? infoLength : 1));
    uint8_t* bytes = static_cast<uint8_t*>(MemAlloc(dataLength ? dataLength : 1));
    if (info && bytes) {
        std::memcpy(info, data + 7, infoLength);
        std::memcpy(bytes, data + 7 + infoLength, dataLength);
        SoundDescriptor sound{format, sampleCount, dataLength ? bytes : nullptr,
                              static_cast<uint32_t>(dataLength), 0};
        DecodeEveryKind(sound);

        Clock clock = VirtualClock(0x7FFFFFFFu - 200);  // the clock wraps while playing
        Limits limits{static_cast<uint8_t>(control & 7)};
        {
            SoundMixer mixer(kLimitedProcs, clock, &limits);
            int owner;
            StartEventSound(mixer, &owner, sound, info, info + infoLength);
            if (control & 8) StartEventSound(mixer, nullptr, sound, info, info + infoLength);
            const uint32_t buffers = 12 + (control >> 4);
            for (uint32_t i = 0; i < buffers * 2; i++) {
                AdvanceClock(clock, 23);
                if (!mixer.timer) ServiceMixer(mixer);
            }
            Check(mixer.bufferCount <= kMixerMaxBuffers);
            if (control & 0x80) StopTimeline(mixer, &owner);
        }
    }
    MemFree(info);
    MemFree(bytes);
    return 0;
}
