// Streaming sound: a timeline's stream blocks played by one channel that
// fetches each frame's block itself, from the mixer's service thread, by
// reading the timeline's tags ahead of the picture with a reader of its own.
// What the device has played then says which frame the picture should show
// (StreamFrame), and Tick advances the timeline to it.
#pragma once

#include <cstdint>

namespace vorla {

struct SoundChannel;
struct SoundMixer;
struct Stage;
struct Timeline;

// A stream block reached while the timeline has no stream channel: starts
// one when the timeline is playing, the stage's frame timer runs and the
// stream's compression is playable. The feeder starts at `tagStart`, the
// block tag's header.
void StartStream(SoundMixer& mixer, Stage& stage, Timeline& timeline, uint32_t tagStart);

// Stops the timeline's stream channel (the caller forgets it).
void StopStream(SoundMixer& mixer, Timeline& timeline);

// The stream feeder (the channel's StreamPull). Runs under the mixer lock.
int32_t FeedStream(SoundChannel& channel);

// Fills `frames` frames of the channel's scratch at the stream's own rate
// (null scratch: the channel advances unheard); the mixer calls it for the
// output buffer in `slot`.
void FillStreamBuffer(SoundChannel& channel, uint8_t* scratch, uint32_t frames, uint32_t slot);

// The frame the sound has reached: played samples plus the time since the
// last finished buffer, in frames of the stream. 0 for a channel that is
// not attached.
int32_t StreamFrame(const SoundChannel& channel, uint32_t nowMs);

// Attached, not stopped and not starved: such a channel sets the pace.
bool StreamDrives(const SoundChannel& channel);
// Attached and not stopped.
bool StreamActive(const SoundChannel& channel);

}  // namespace vorla
