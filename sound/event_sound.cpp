// Event sounds: a sound character started by a start-sound tag or a
// button, shaped by its sound info record. The record is read byte by byte
// up to its end; a record cut short reads as zeros from there on.
#include <cstdint>

#include "platform/memory.h"
#include "sound/mixer.h"

namespace vorla {

namespace {

struct InfoReader {
    const uint8_t* at;
    const uint8_t* end;

    uint32_t U8() { return at && at < end ? *at++ : 0; }
    uint32_t U16() {
        const uint32_t low = U8();
        return low | U8() << 8;
    }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | U16() << 16;
    }
};

}  // namespace

void ReadChannelSoundInfo(SoundChannel& channel, const uint8_t* info, const uint8_t* end) {
    InfoReader r{info, end};
    const uint32_t flags = r.U8();
    channel.startFlags = static_cast<uint8_t>(((flags & 0x10) ? kSoundStartNoMultiple : 0) |
                                              ((flags & 0x20) ? kSoundStartStop : 0));
    channel.inPoint = (flags & kSoundInfoHasInPoint) ? r.U32() : 0;
    channel.outPoint = (flags & kSoundInfoHasOutPoint) ? r.U32() : 0x7FFFFFFFu;
    channel.loops = (flags & kSoundInfoHasLoops) ? static_cast<int32_t>(r.U16()) : 0;
    channel.envelope.count = 0;
    if (flags & kSoundInfoHasEnvelope) {
        const uint32_t count = r.U8();  // a byte: never more than the points held
        for (uint32_t i = 0; i < count; i++) {
            SoundEnvelopePoint& p = channel.envelope.points[i];
            p.position = r.U32();
            p.leftLevel = static_cast<uint16_t>(r.U16());
            p.rightLevel = static_cast<uint16_t>(r.U16());
        }
        channel.envelope.count = count;
    }
}

void StartEventSound(SoundMixer& mixer, const void* owner, const SoundDescriptor& descriptor,
                     const uint8_t* info, const uint8_t* end) {
    SoundChannel* channel = NewSoundChannel();
    if (!channel) return;
    channel->owner = owner;
    channel->descriptor = &descriptor;
    ReadChannelSoundInfo(*channel, info, end);
    StartChannel(mixer, *channel);
    ReleaseChannel(*channel);
}

}  // namespace vorla
