// Streaming sound. A timeline's stream plays on one channel that fetches its
// data itself: whenever the channel has used up a block, the feeder reads the
// timeline's tags from where it stopped, with a reader of its own, up to the
// next shown frame. Sound definitions and start-sound tags it meets are
// handled there (so a frame's event sounds start with its stream data), a
// stream block becomes the channel's next block, and the shown frame counts
// as the frame the sound has reached. A frame without a block plays a frame
// of silence, so the sound still moves on.
//
// Played samples are counted only when the device has finished the buffer
// holding them; StreamFrame turns that count (plus the time since the last
// finished buffer) into a frame number, and Tick advances the picture to it.
// While the movie's data lags behind the sound, the feeder stalls, silence
// plays uncounted and the picture waits; the stream goes on once
// soundBufferSeconds of frames beyond it have arrived.
#include "sound/stream.h"

#include <cstring>

#include "core/movie.h"
#include "core/stage.h"
#include "core/tag_codes.h"
#include "core/timeline.h"
#include "sound/decoder.h"
#include "sound/mixer.h"

namespace vorla {

namespace {

// Bytes of one decoded frame: ADPCM and MPEG audio decode to 16-bit samples.
uint32_t DecodedFrameBytes(uint8_t format) {
    return SoundFrameBytes(DecodedFormat(format));
}

// Whether the frames the movie has received let a waiting stream go on:
// soundBufferSeconds of frames beyond the stream's frame, or everything.
bool BufferedEnough(const Timeline& t) {
    const Movie& movie = *t.owner;
    if (movie.lastLoadedFrame == kAllFramesLoaded) return true;
    const int64_t period = movie.framePeriod;
    const int64_t seconds = movie.stage ? movie.stage->soundBufferSeconds : 5;
    const int64_t ahead = period < 1 ? 100 : seconds * 1000 / period;
    return int64_t{movie.lastLoadedFrame} >= ahead + t.streamFrame;
}

// A stream block becomes the channel's current block.
void TakeBlock(SoundChannel& channel, Timeline& t, TagReader& r) {
    SoundDescriptor& d = t.streamDescriptor;
    const bool mpeg = SoundCompressionOf(d.format) == kSoundMpeg;
    uint16_t count = 0;
    int16_t discard = 0;
    if (mpeg) {
        // A block too short for its two fields reads zeros, and the reads
        // stop at the tag's end.
        count = ReadU16(r);
        discard = ReadS16(r);
        channel.blockSamplesLeft = count;
        channel.samplesToDiscard = discard;
        channel.discardPending = true;
    } else {
        channel.blockSamplesLeft = d.sampleCount;
    }
    d.data = r.data + r.pos;
    d.length = r.tagEnd > r.pos ? r.tagEnd - r.pos : 0;
    if (!channel.decoder) return;
    // The head's latency belongs to the start of the whole stream, not to
    // each block.
    const uint32_t latency = d.discard;
    d.discard = 0;
    StartDecoder(*channel.decoder, d, t.streamRestart);
    d.discard = latency;
    if (!mpeg) return;

    // Playing from this block on: its leading samples belong to the frames
    // before it (a negative discard asks for silence and trims the next
    // block instead).
    if (t.streamRestart) {
        t.streamRestart = false;
        if (count > 0 || discard < 0) t.streamTrimPending = true;
    }
    if (t.streamTrimPending && count > 0) {
        t.streamTrimPending = false;
        if (discard > 0) {
            const uint32_t drop = static_cast<uint32_t>(discard);
            const uint32_t left = channel.blockSamplesLeft;
            channel.blockSamplesLeft = drop < left ? left - drop : 0;
            Decode(*channel.decoder, nullptr, drop);
        }
    }
    if (discard < 0) t.streamTrimPending = true;
}

// Writes `frames` frames of the format's silence.
void WriteSilence(uint8_t* out, uint32_t frames, uint8_t format) {
    if (!out) return;
    std::memset(out, Sound16Bit(DecodedFormat(format)) ? 0 : 128,
                size_t{frames} * DecodedFrameBytes(format));
}

}  // namespace

void StartStream(SoundMixer& mixer, Stage& stage, Timeline& timeline, uint32_t tagStart) {
    if (!timeline.playing || !stage.timerRunning || timeline.streamChannel) return;
    const SoundDescriptor& d = timeline.streamDescriptor;
    // A head without samples per frame (or no head at all) cannot say which
    // frame its sound has reached: the timeline plays on the clock.
    if (!SoundPlayable(d.format) || d.sampleCount == 0) return;
    SoundChannel* channel = NewSoundChannel();
    if (!channel) return;
    channel->descriptor = &timeline.streamDescriptor;
    channel->owner = &timeline;
    channel->streamOwner = &timeline;
    channel->streamPull = FeedStream;
    const int64_t frame = timeline.currentFrame > 0 ? timeline.currentFrame : 0;
    channel->samplesPlayed.store(static_cast<uint64_t>(frame) * d.sampleCount);
    {
        // The feeder reads these on the sound thread.
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        timeline.streamFinished = false;
        timeline.streamFrame = timeline.currentFrame;
        // The block's real header start, whichever header form it has.
        timeline.streamFeederPos = tagStart;
        // A new channel decodes from this block on, as a play from here
        // does, whether or not a play or a seek came first (a sprite's
        // stream starts with the sprite).
        timeline.streamRestart = true;
        // The starter's reference becomes the timeline's; StopStream drops it.
        timeline.streamChannel = channel;
    }
    StartChannel(mixer, *channel);
    if (!channel->mixer) {
        // Nothing started (no decoder for it): the timeline goes on without
        // a stream rather than holding a channel that never plays.
        std::lock_guard<std::recursive_mutex> hold(mixer.lock);
        timeline.streamChannel = nullptr;
        ReleaseChannel(*channel);
    }
}

void StopStream(SoundMixer& mixer, Timeline& timeline) {
    SoundChannel* channel = timeline.streamChannel;
    if (!channel) return;
    StopChannel(mixer, *channel);
    ReleaseChannel(*channel);
}

int32_t FeedStream(SoundChannel& channel) {
    Timeline* owner = channel.streamOwner;
    if (!owner) return 0;
    Timeline& t = *owner;
    if (t.streamFinished) return 0;
    if (t.streamStarved) {
        if (!BufferedEnough(t)) return 0;
        t.streamStarved = false;
    }
    TagReader r;
    TagReaderInit(r, t.reader.data, t.streamFeederPos);
    for (;;) {
        if (!r.data || ReadTagHeader(r, t.available) < 0) {
            // The next tag has not arrived; when it never will (the data
            // ends inside it), the stream goes on with silence.
            t.streamStarved = true;
            return t.owner->lastLoadedFrame == kAllFramesLoaded ? 1 : 0;
        }
        t.streamFeederPos = r.tagEnd;
        switch (r.tagCode) {
            case TagSound:
                DefineSoundTag(t, r);
                break;
            case TagStartSound:
                StartSoundTag(t, r);
                break;
            case TagStreamBlock:
                TakeBlock(channel, t, r);
                break;
            case TagShowFrame:
                t.streamFrame++;
                return 1;
            case TagEnd:
                t.streamFinished = true;
                return 1;
            default:
                break;
        }
        r.pos = r.tagEnd;
    }
}

void FillStreamBuffer(SoundChannel& channel, uint8_t* scratch, uint32_t frames, uint32_t slot) {
    const SoundDescriptor& d = *channel.descriptor;
    const uint32_t frameBytes = DecodedFrameBytes(d.format);
    const uint32_t slotIndex = slot % kMixerMaxBuffers;
    channel.slotSamples[slotIndex] = 0;
    uint8_t* out = scratch;
    uint32_t n = frames;
    while (n > 0) {
        if (channel.blockSamplesLeft > 0) {
            const uint32_t take = n < channel.blockSamplesLeft ? n : channel.blockSamplesLeft;
            if (channel.silence || !channel.decoder)
                WriteSilence(out, take, d.format);
            else
                Decode(*channel.decoder, out, take);
            if (!channel.starved) channel.slotSamples[slotIndex] += take;
            if (out) out += size_t{take} * frameBytes;
            channel.blockSamplesLeft -= take;
            n -= take;
            continue;
        }
        const int32_t more = channel.streamPull ? channel.streamPull(channel) : 0;
        channel.starved = more == 0;
        if (channel.blockSamplesLeft > 0) {
            channel.silence = false;
            continue;
        }
        if (channel.discardPending) {
            // An MPEG block without samples: a negative discard is silence
            // before the next block; otherwise the feeder simply reads on.
            channel.discardPending = false;
            if (channel.samplesToDiscard < 0) {
                channel.blockSamplesLeft =
                    static_cast<uint32_t>(-int64_t{channel.samplesToDiscard});
                channel.samplesToDiscard = 0;
            }
        } else {
            // A frame without sound still lasts a frame. A head that gives
            // frames no samples gets the rest of the buffer, so this loop
            // always ends.
            channel.blockSamplesLeft = d.sampleCount > 0 ? d.sampleCount : n;
        }
        channel.silence = true;
    }
}

int32_t StreamFrame(const SoundChannel& channel, uint32_t nowMs) {
    if (!channel.mixer || !channel.descriptor) return 0;
    const uint64_t s = channel.descriptor->sampleCount;
    if (s == 0) return 0;
    uint64_t e = 0;
    if (!channel.starved) {
        // Masked 31-bit clock; a finish time just after `now` counts as 0.
        uint32_t since = (nowMs - channel.lastFinishedMs.load()) & 0x7FFFFFFFu;
        if (since >= 0x40000000u) since = 0;
        if (since > 63) since = 63;
        e = (uint64_t{since} * 44) >> SoundRateShift(channel.descriptor->format);
    }
    const uint64_t frame = (channel.samplesPlayed.load() + e + s / 2) / s;
    return frame > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(frame);
}

bool StreamActive(const SoundChannel& channel) {
    return channel.mixer && !channel.stopped;
}

bool StreamDrives(const SoundChannel& channel) {
    return StreamActive(channel) && !channel.starved && channel.descriptor &&
           channel.descriptor->sampleCount > 0;
}

}  // namespace vorla
