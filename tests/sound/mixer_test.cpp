#include "sound/mixer.h"

#include <gtest/gtest.h>

#include "authoring/sounds.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/memory.h"
#include "sound/decoder.h"
#include "sound_fixture.h"

namespace vorla {
namespace {

using namespace vorla::testing;

using Mixer = MixerFixture;

// Index of the first queued buffer that is not silence, or -1.
int FirstHeard(Mixer& m, size_t from = 0) {
    for (size_t i = from; i < m.device.written.size(); i++)
        if (!m.Silent(m.device.written[i])) return static_cast<int>(i);
    return -1;
}

// ---- The device ------------------------------------------------------------

// The first open queues four silent buffers ahead of the first mix; once the
// sound has ended, more than a ring of silent mixes closes the device, and
// the next sound opens it again behind two silent buffers only.
TEST_F(Mixer, SilentLeadInIsFourBuffersThenTwoAfterAnIdleClose) {
    const SoundDescriptor& sound = Constant16(1000, 100);
    Play(sound);
    ASSERT_TRUE(mixer.open);
    EXPECT_EQ(device.format.rate, 22050u);
    EXPECT_EQ(device.format.channels, 2);
    EXPECT_EQ(device.format.bits, 16);
    ASSERT_EQ(device.written.size(), 4u);
    Run(500);
    EXPECT_EQ(FirstHeard(*this), 4);
    EXPECT_EQ(Left(4)[0], 1000);
    EXPECT_EQ(Left(4)[99], 1000);
    EXPECT_EQ(Left(4)[100], 0);

    Run(1000);
    ASSERT_FALSE(mixer.open);
    EXPECT_EQ(device.closes, 1);
    EXPECT_FALSE(mixer.timer);
    // The buffer the sound ended in, then one more than a ring of silence.
    EXPECT_EQ(device.written.size(), 5u + mixer.bufferCount + 1);

    const size_t before = device.written.size();
    Play(sound);
    ASSERT_TRUE(mixer.open);
    EXPECT_EQ(device.opens, 2);
    ASSERT_EQ(device.written.size(), before + mixer.bufferCount);
    EXPECT_TRUE(Silent(device.written[before]));
    EXPECT_TRUE(Silent(device.written[before + 1]));
    EXPECT_EQ(FirstHeard(*this, before), static_cast<int>(before + 2));
}

// A channel started after the service counted the ring of silence keeps
// the device open; with none, the service closes it.
TEST_F(Mixer, IdleCloseWaitsForAChannelThatJustStarted) {
    Play(Constant16(1000, 10));
    Run(230);
    ASSERT_TRUE(mixer.open);
    mixer.idleCount = mixer.bufferCount + 1;  // as if a ring of silence had been mixed
    Play(Constant16(500, 10));
    ServiceMixer(mixer);  // no time passed: nothing finished, nothing mixed
    EXPECT_TRUE(mixer.open);
    StopAll(mixer);
    ServiceMixer(mixer);
    EXPECT_FALSE(mixer.open);
    EXPECT_EQ(device.closes, 1);
}

// The refill a render makes under the mixer lock never closes the device
// (closing waits for the service thread, which may be waiting for that
// lock); the next service does.
TEST_F(Mixer, ARefillLeavesAnIdleDeviceToTheService) {
    Play(Constant16(1000, 10));
    Run(230);
    ASSERT_TRUE(mixer.open);
    mixer.idleCount = mixer.bufferCount + 1;  // as if a ring of silence had been mixed
    LockMixer(mixer);
    RefillMixer(mixer);
    UnlockMixer(mixer);
    EXPECT_TRUE(mixer.open);
    EXPECT_TRUE(mixer.timer);
    ServiceMixer(mixer);
    EXPECT_FALSE(mixer.open);
    EXPECT_FALSE(mixer.timer);
}

struct FormatCase {
    const char* name;
    std::vector<AudioFormat> lacking;
    AudioFormat expected;
    uint8_t outputFormat;
};

// What the device lacks lowers the output; the first mix of a 16-bit sound
// of 1000 in the lowered format is checked byte for byte.
TEST_F(Mixer, OutputFormatFollowsTheDevicesCapabilities) {
    const FormatCase cases[] = {
        {"everything", {}, {22050, 2, 16}, 11},
        {"no 44.1 kHz", {{44100, 1, 16}, {44100, 2, 16}}, {22050, 2, 16}, 11},
        {"no 22.05 kHz stereo", {{22050, 2, 16}}, {22050, 1, 16}, 10},
        {"no 22.05 kHz 16-bit", {{22050, 1, 16}, {22050, 2, 16}}, {11025, 1, 8}, 4},
        {"no 22.05 kHz mono 16-bit alone", {{22050, 1, 16}}, {11025, 2, 8}, 5},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clock cl = VirtualClock(0);
        RecordingDevice dev;
        dev.supports = [&](const AudioFormat& f) {
            for (const AudioFormat& l : c.lacking)
                if (l.rate == f.rate && l.channels == f.channels && l.bits == f.bits) return false;
            return true;
        };
        Sound s;
        s.bytes = Bytes16(std::vector<int32_t>(4000, 1000));
        s.descriptor = {Fmt(2, true, false), 4000, s.bytes.data(),
                        static_cast<uint32_t>(s.bytes.size()), 0};
        SoundMixer m(kRecordingDeviceProcs, cl, &dev);
        StartEventSound(m, nullptr, s.descriptor, nullptr, nullptr);
        EXPECT_EQ(m.outputFormat, c.outputFormat);
        EXPECT_EQ(dev.format.rate, c.expected.rate);
        EXPECT_EQ(dev.format.channels, c.expected.channels);
        EXPECT_EQ(dev.format.bits, c.expected.bits);
        EXPECT_EQ(m.framesPerBuffer, 2048u >> SoundRateShift(c.outputFormat));
        for (int i = 0; i < 6 && dev.written.size() < 5; i++) {
            AdvanceClock(cl, 23);
            ServiceMixer(m);
        }
        ASSERT_GE(dev.written.size(), 5u);
        const std::vector<uint8_t>& heard = dev.written[4];
        ASSERT_EQ(heard.size(), m.bufferBytes);
        if (c.expected.bits == 8) {
            EXPECT_EQ(heard[0], 131);  // (1000 >> 8) - 128 as a byte
        } else {
            EXPECT_EQ(Samples16(heard.data(), heard.size())[0], 1000);
        }
    }
}

// A device that cannot open stops the channel that asked and every other;
// the next start tries again.
TEST_F(Mixer, ADeviceThatCannotOpenStopsEverything) {
    const SoundDescriptor& sound = Constant16(1000, 4000);
    device.failOpen = true;
    Play(sound);
    EXPECT_FALSE(mixer.open);
    EXPECT_EQ(Channels(), 0);
    EXPECT_FALSE(IsPlaying(mixer, sound));
    device.failOpen = false;
    Play(sound);
    EXPECT_TRUE(mixer.open);
    EXPECT_TRUE(IsPlaying(mixer, sound));
}

// Ring buffers whose memory cannot be had: without buffer 0 or 1 the device
// closes again and everything stops; without a later one the ring plays
// with an empty slot. Either way the next open allocates what is missing.
TEST_F(Mixer, RingBuffersWithoutMemory) {
    for (uint32_t missing = 0; missing < kMixerStartBuffers; missing++) {
        SCOPED_TRACE(missing);
        Clock cl = VirtualClock(0);
        RecordingDevice dev;
        const SoundDescriptor& sound = Constant16(1000, 50000);
        SoundMixer m(kRecordingDeviceProcs, cl, &dev);
        SoundChannel* c = NewSoundChannel();
        ASSERT_TRUE(c);
        c->descriptor = &sound;
        c->decoder = CreateSoundDecoder(sound);  // the buffers are all the open makes
        ASSERT_TRUE(c->decoder);
        MemFailAt(1 + missing);
        StartChannel(m, *c);
        MemFailAt(0);
        EXPECT_FALSE(m.buffers[missing].data);
        const bool opens = missing >= 2;
        EXPECT_EQ(m.open, opens);
        EXPECT_EQ(c->mixer != nullptr, opens);
        EXPECT_EQ(dev.opens, 1);
        EXPECT_EQ(dev.closes, opens ? 0 : 1);
        EXPECT_EQ(dev.written.size(), opens ? kMixerStartBuffers - 1 : 0u);
        for (int i = 0; i < 10; i++) {
            AdvanceClock(cl, 23);
            if (!m.timer) ServiceMixer(m);
        }
        if (opens) {
            ASSERT_GT(dev.written.size(), 4u);
            EXPECT_EQ(Samples16(dev.written.back().data(), 2)[0], 1000);
            StopChannel(m, *c);
            for (int i = 0; i < 20; i++)
                AdvanceClock(cl, 23);
            ASSERT_FALSE(m.open);
        }
        StartChannel(m, *c);
        EXPECT_TRUE(m.open);
        EXPECT_TRUE(m.buffers[missing].data);
        EXPECT_TRUE(m.prepared[missing]);
        StopChannel(m, *c);
        ReleaseChannel(*c);
    }
}

// An open whose service timer cannot start would leave the ring queued and
// never refilled: nothing heard, and a stream that never counts a sample.
// It fails like an open that cannot allocate: closed, everything stopped,
// the next start tries again with the first open's lead-in.
TEST_F(Mixer, AnOpenWhoseServiceCannotStartStopsEverything) {
    const SoundDescriptor& sound = Constant16(1000, 4000);
    uint64_t allocations;
    {
        // The timer is the last thing a first open makes.
        Clock cl = VirtualClock(0);
        RecordingDevice dev;
        SoundMixer m(kRecordingDeviceProcs, cl, &dev);
        const uint64_t before = MemAllocCount();
        StartEventSound(m, nullptr, sound, nullptr, nullptr);
        allocations = MemAllocCount() - before;
        ASSERT_TRUE(m.timer);
    }
    MemFailAt(allocations);
    Play(sound);
    MemFailAt(0);
    EXPECT_FALSE(mixer.timer);
    EXPECT_FALSE(mixer.open);
    EXPECT_EQ(device.opens, 1);
    EXPECT_EQ(device.closes, 1);
    EXPECT_EQ(Channels(), 0);
    EXPECT_FALSE(IsPlaying(mixer, sound));

    const size_t before = device.written.size();
    Play(sound);
    ASSERT_TRUE(mixer.open);
    EXPECT_TRUE(mixer.timer);
    Run(200);
    EXPECT_EQ(FirstHeard(*this, before), static_cast<int>(before + 4));
}

// A buffer the ring grows by whose memory cannot be had stays an empty slot
// of the ring; the ring goes on growing past it, and the next open fills it.
TEST_F(Mixer, ARingSlotWithoutMemoryStaysEmpty) {
    const SoundDescriptor& sound = Constant16(1000, 100000);  // 4.5 s
    Play(sound);
    Run(230);  // the scratch buffer exists: the growth is all a service makes
    device.holdUpdates = true;
    Run(250);
    device.holdUpdates = false;
    MemFailAt(1);
    Step();
    MemFailAt(0);
    ASSERT_EQ(mixer.bufferCount, 5u);
    EXPECT_FALSE(mixer.buffers[4].data);
    EXPECT_TRUE(mixer.open);

    const size_t before = device.written.size();
    Run(230);
    EXPECT_GE(device.written.size(), before + 4);  // 46 ms each
    EXPECT_EQ(Left(before)[0], 1000);
    device.holdUpdates = true;
    Run(250);
    device.holdUpdates = false;
    Step();
    ASSERT_EQ(mixer.bufferCount, 6u);
    EXPECT_FALSE(mixer.buffers[4].data);
    EXPECT_TRUE(mixer.buffers[5].data);

    StopAll(mixer);
    Run(1000);
    ASSERT_FALSE(mixer.open);
    Play(sound);
    ASSERT_TRUE(mixer.open);
    EXPECT_TRUE(mixer.buffers[4].data);
    EXPECT_TRUE(mixer.prepared[4]);
}

// Drained rings grow one buffer per service, up to 32; a service on time
// never grows it.
TEST_F(Mixer, TheRingGrowsWhenTheServiceFindsItDrained) {
    // Billions of frames claimed, a few bytes held: it plays on, silently.
    Play(AddSound(Fmt(2, true, false), Bytes16({1, 2, 3}), 0xFFFFFFF0u));
    Run(2300);
    EXPECT_EQ(mixer.bufferCount, 4u);
    EXPECT_TRUE(mixer.open);

    device.holdUpdates = true;
    Run(250);  // all four played, none reported
    device.holdUpdates = false;
    Step();
    EXPECT_EQ(mixer.bufferCount, 5u);
    EXPECT_FALSE(mixer.prepared[4]);
    const size_t before = device.written.size();
    Step();
    EXPECT_TRUE(mixer.prepared[4]);
    EXPECT_GT(device.written.size(), before);

    for (int i = 0; i < 40; i++) {
        device.holdUpdates = true;
        Run(2000);
        device.holdUpdates = false;
        Step();
    }
    EXPECT_EQ(mixer.bufferCount, kMixerMaxBuffers);
    EXPECT_TRUE(mixer.open);
}

// Each finished buffer credits every channel with its count for that slot,
// once, and stamps the time it finished.
TEST_F(Mixer, FinishedBuffersCreditTheirSlotsSamples) {
    const SoundDescriptor& sound = Constant16(1, 100000);
    SoundChannel* c = NewSoundChannel();
    c->descriptor = &sound;
    StartChannel(mixer, *c);
    for (uint32_t& s : c->slotSamples)
        s = 7;
    Run(230);  // more than the four buffers queued at open
    EXPECT_EQ(c->samplesPlayed.load(), 4u * 7);
    for (uint32_t i = 0; i < 4; i++)
        EXPECT_EQ(c->slotSamples[i], 0u);
    EXPECT_EQ(c->slotSamples[4], 7u);  // not in the ring
    // The fourth buffer's last frame played at 4096 / 22.05 ms after the open.
    EXPECT_EQ(c->lastFinishedMs.load(), 1000u + 186);
    StopChannel(mixer, *c);
    EXPECT_EQ(c->mixer, nullptr);
    ReleaseChannel(*c);
}

// ---- Channels ----------------------------------------------------------------

struct LoopCase {
    const char* name;
    uint8_t flags;
    uint32_t in, out;
    uint16_t loops;
    uint32_t firstFrame, endFrame, plays;
};

// Sample values are frame + 1, so the heard samples name the frames played.
TEST_F(Mixer, LoopsAndInAndOutPointsPlayExactlyTheirFrames) {
    using F = SoundInfoRecord;
    constexpr uint8_t kIn = kSoundInfoHasInPoint, kOut = kSoundInfoHasOutPoint,
                      kLoops = kSoundInfoHasLoops;
    const LoopCase cases[] = {
        {"loop count 0 plays once", kLoops, 0, 0, 0, 0, 1000, 1},
        {"loop count 1 plays once", kLoops, 0, 0, 1, 0, 1000, 1},
        {"loop count 3 plays three times", kLoops, 0, 0, 3, 0, 1000, 3},
        {"loops restart at the in point", kIn | kOut | kLoops, 200, 1000, 3, 100, 500, 3},
        {"an out point past the end stops at the end", kOut, 0, 900000, 0, 0, 1000, 1},
        {"in point at the out point", kIn | kOut, 1000, 1000, 0, 0, 0, 0},
        {"in point after the out point", kIn | kOut | kLoops, 1200, 1000, 5, 0, 0, 0},
        {"in point at the end of the sound", kIn, 2000, 0, 0, 0, 0, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        Clock cl = VirtualClock(0);
        RecordingDevice dev;
        std::vector<int32_t> values(1000);
        for (int32_t i = 0; i < 1000; i++)
            values[i] = i + 1;
        Sound s;
        s.bytes = Bytes16(values);
        s.descriptor = {Fmt(2, true, false), 1000, s.bytes.data(), 2000, 0};
        SoundMixer m(kRecordingDeviceProcs, cl, &dev);
        F info;
        info.flags = c.flags;
        info.inPoint = c.in;
        info.outPoint = c.out;
        info.loopCount = c.loops;
        BitWriter w;
        WriteSoundInfo(w, info);
        std::vector<uint8_t> record = w.Take();
        StartEventSound(m, nullptr, s.descriptor, record.data(), record.data() + record.size());
        for (int i = 0; i < 200; i++) {
            AdvanceClock(cl, 23);
            ServiceMixer(m);
        }
        std::vector<int32_t> expected;
        for (uint32_t p = 0; p < c.plays; p++)
            for (uint32_t f = c.firstFrame; f < c.endFrame; f++)
                expected.push_back(static_cast<int32_t>(f + 1));
        std::vector<int32_t> heard;
        for (const std::vector<uint8_t>& b : dev.written) {
            std::vector<int32_t> all = Samples16(b.data(), b.size());
            for (size_t k = 0; k < all.size(); k += 2) {
                EXPECT_EQ(all[k], all[k + 1]);
                if (all[k]) heard.push_back(all[k]);
            }
        }
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(dev.opens, c.plays ? 1 : 0);
        EXPECT_FALSE(IsPlaying(m, s.descriptor));
        if (!c.plays) {
            EXPECT_EQ(m.channels, nullptr);
        }
    }
}

// An ADPCM loop starts again exactly where the first pass started: at the
// in point, inside a block, with the predictor it had there.
TEST_F(Mixer, AdpcmLoopsRestartAtTheInPointExactly) {
    std::mt19937 rng(3);
    std::vector<uint8_t> bytes(10000 * 4 / 8 + 16);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    const SoundDescriptor& sound = AddSound(Fmt(2, false, false, kSoundAdpcm), bytes, 10000);
    SoundDecoder* reference = CreateSoundDecoder(sound);
    StartDecoder(*reference, sound, true);
    Decode(*reference, nullptr, 5000);
    std::vector<uint8_t> pass(5000 * 2);
    Decode(*reference, pass.data(), 5000);
    DestroySoundDecoder(reference);
    std::vector<int32_t> expected;
    for (int i = 0; i < 3; i++)
        for (int32_t v : Samples16(pass.data(), pass.size()))
            expected.push_back(v);

    SoundInfoRecord info;
    info.flags = kSoundInfoHasInPoint | kSoundInfoHasLoops;
    info.inPoint = 10000;  // frame 5000 at 22050 Hz
    info.loopCount = 3;
    Play(sound, info);
    Run(1200);
    const std::vector<int32_t> left = Left(4);
    ASSERT_GE(left.size(), expected.size() + 100);
    EXPECT_EQ(std::vector<int32_t>(left.begin(), left.begin() + expected.size()), expected);
    EXPECT_EQ(left[expected.size()], 0);
}

// An MP3 looping a few frames from a late in point: every restart seeks by
// decoding again from the start, so a buffer takes only a few of them and
// the loops go on in the next buffers, the service staying quick.
TEST_F(Mixer, ShortMpegLoopsFromALateInPointStayBoundedPerBuffer) {
    SoundResult<Mp3File> mp3 =
        ReadMp3File(std::string(VORLA_STREAM_MP3) + "/tone_22050_mono_4s.mp3");
    ASSERT_TRUE(mp3) << mp3.error;
    const EncodedSound encoded = Mp3Sound(*mp3);
    const SoundDescriptor& sound = AddSound(encoded.format, encoded.data, encoded.sampleCount);
    sounds.back().descriptor.discard = encoded.seek;
    SoundInfoRecord info;
    info.flags = kSoundInfoHasInPoint | kSoundInfoHasOutPoint | kSoundInfoHasLoops;
    info.inPoint = 2 * 80000;  // frame 80000 of 22050 Hz
    info.outPoint = 2 * 80004;
    info.loopCount = 65535;
    Play(sound, info);
    ASSERT_NE(mixer.channels, nullptr);
    Run(230);
    ASSERT_NE(mixer.channels, nullptr);
    const int32_t loopsLeft = mixer.channels->loops;
    EXPECT_FALSE(mixer.channels->stopped);
    // Ten services at most rewrote the ring twice over: a few restarts each.
    EXPECT_GE(loopsLeft, 65535 - 8 * 2 * 32);
    EXPECT_LT(loopsLeft, 65535);
}

// 11025 Hz: an in point of 44100 units is frame 11025. The first buffer's
// doubling starts from its own first frame, later ones from the frame
// before them.
TEST_F(Mixer, AnInPointInFortyFourKilohertzUnitsOnAnElevenKilohertzSound) {
    std::vector<int32_t> values(20000);
    for (int32_t i = 0; i < 20000; i++)
        values[i] = i + 1;
    const SoundDescriptor& sound = AddSound(Fmt(1, true, false), Bytes16(values));
    SoundChannel* c = NewSoundChannel();
    c->descriptor = &sound;
    c->inPoint = 44100;
    StartChannel(mixer, *c);
    EXPECT_EQ(c->position, 11025);
    Run(200);
    const std::vector<int32_t> left = Left(4);
    ASSERT_GE(left.size(), 2048u);
    EXPECT_EQ((std::vector<int32_t>(left.begin(), left.begin() + 4)),
              (std::vector<int32_t>{11026, 11026, 11026, 11027}));
    // 512 source frames per buffer: the second starts between 11537 and 11538.
    EXPECT_EQ(left[1023], 11537);
    EXPECT_EQ(left[1024], 11537);
    EXPECT_EQ(left[1025], 11538);
    StopChannel(mixer, *c);
    ReleaseChannel(*c);
}

TEST_F(Mixer, StopAndNoMultipleFlags) {
    const SoundDescriptor& a = Constant16(100, 50000);
    const SoundDescriptor& b = Constant16(200, 50000);
    SoundInfoRecord stop, noMultiple;
    stop.flags = 0x20;
    noMultiple.flags = 0x10;

    Play(a, stop);  // nothing playing: nothing starts, nothing opens
    EXPECT_EQ(Channels(), 0);
    EXPECT_EQ(device.opens, 0);

    Play(a, noMultiple);
    Play(a, noMultiple);
    EXPECT_EQ(Channels(), 1);
    Play(a);
    EXPECT_EQ(Channels(), 2);
    Play(b);
    StopSound(mixer, b);
    StopSound(mixer, b);  // not playing any more: nothing happens
    EXPECT_EQ(Channels(), 2);
    EXPECT_TRUE(IsPlaying(mixer, a));
    EXPECT_FALSE(IsPlaying(mixer, b));

    Play(a, stop);
    EXPECT_FALSE(IsPlaying(mixer, a));
    EXPECT_EQ(Channels(), 0);
}

TEST_F(Mixer, StopTimelineStopsOnlyThatOwnersChannels) {
    const SoundDescriptor& sound = Constant16(100, 50000);
    int ownerA, ownerB;
    StartEventSound(mixer, &ownerA, sound, nullptr, nullptr);
    StartEventSound(mixer, &ownerB, sound, nullptr, nullptr);
    StartEventSound(mixer, &ownerA, sound, nullptr, nullptr);
    StopTimeline(mixer, &ownerA);
    ASSERT_EQ(Channels(), 1);
    EXPECT_EQ(mixer.channels->owner, &ownerB);
    StopAll(mixer);
    EXPECT_EQ(Channels(), 0);
}

// The channel list and the starter hold one reference each; whichever goes
// last frees the channel (the leak check of the sanitizer build sees it).
TEST_F(Mixer, AChannelLivesWhileItsStarterOrTheListHoldsIt) {
    const SoundDescriptor& sound = Constant16(100, 50000);
    SoundChannel* c = NewSoundChannel();
    c->descriptor = &sound;
    StartChannel(mixer, *c);
    EXPECT_EQ(c->references.load(), 2u);
    EXPECT_EQ(c->mixer, &mixer);
    StopChannel(mixer, *c);
    EXPECT_EQ(c->references.load(), 1u);
    EXPECT_EQ(c->mixer, nullptr);
    EXPECT_FALSE(c->stopped);
    ReleaseChannel(*c);
    Play(sound);  // the list's reference alone
    EXPECT_EQ(mixer.channels->references.load(), 1u);
}

// Two full-scale channels in phase saturate instead of wrapping.
TEST_F(Mixer, FullScaleChannelsClip) {
    Play(Constant16(32767, 3000));
    Play(Constant16(32767, 3000));
    Run(150);
    EXPECT_EQ(Left(4)[0], 32767);
    StopAll(mixer);
    for (int i = 0; i < 3; i++)
        Play(Constant16(-32768, 3000));
    const size_t from = device.written.size();
    Run(100);
    ASSERT_GT(device.written.size(), from);
    EXPECT_EQ(Left(from)[0], -32768);
}

// Eight channels are heard; the ninth advances without a scratch buffer and
// is heard once a channel ahead of it stops.
TEST_F(Mixer, TheNinthChannelAdvancesSilently) {
    SoundChannel* channels[9];
    for (int i = 0; i < 9; i++) {
        channels[i] = NewSoundChannel();
        channels[i]->descriptor = &Constant16(100 * (i + 1), 40000);
        StartChannel(mixer, *channels[i]);
    }
    // Its envelope moves on unheard too (2048 units per 1024 frames mixed).
    channels[8]->envelope.count = 1;
    channels[8]->envelope.points[0] = {0, 32768, 32768};
    Run(100);
    ASSERT_GT(device.written.size(), 4u);
    EXPECT_EQ(Left(4)[0], 3600);  // 100 + 200 + ... + 800
    EXPECT_EQ(channels[8]->position, channels[0]->position);
    EXPECT_GT(channels[8]->position, 0);
    EXPECT_EQ(channels[8]->envelopePosition, 2u * static_cast<uint32_t>(channels[8]->position));
    StopChannel(mixer, *channels[0]);
    const size_t from = device.written.size();
    Run(100);
    ASSERT_GT(device.written.size(), from);
    EXPECT_EQ(Left(from)[0], 3600 - 100 + 900);
    EXPECT_EQ(channels[8]->position, channels[1]->position);
    for (SoundChannel* c : channels) {
        StopChannel(mixer, *c);
        ReleaseChannel(*c);
    }
}

// The envelope runs in output frames from the channel's start, across
// loops: a fall from 32768 to 0 over 4096 units is at half after one
// 2048-unit buffer.
TEST_F(Mixer, TheEnvelopeFollowsTheChannelAcrossLoops) {
    SoundInfoRecord info;
    info.flags = kSoundInfoHasLoops | kSoundInfoHasEnvelope;
    info.loopCount = 3;
    info.envelope = {{0, 32768, 32768}, {4096, 0, 0}};
    const SoundDescriptor& sound = Constant16(10000, 1024);  // one buffer per play
    Play(sound, info);
    Run(400);
    const std::vector<int32_t> left = Left(4);
    ASSERT_GE(left.size(), 3072u);
    EXPECT_EQ(left[0], 10000);
    EXPECT_EQ(left[1024], 5000);
    EXPECT_EQ(left[2047], 4);
    EXPECT_EQ(left[2048], 0);
    EXPECT_FALSE(IsPlaying(mixer, sound));
}

// ---- Mixing pieces ---------------------------------------------------------

struct ConvertCase {
    const char* name;
    uint8_t from, to;
    std::vector<uint8_t> input, previous, expected;
    uint32_t expectedFrames;
};

std::vector<uint8_t> B8(std::initializer_list<int> v) {
    std::vector<uint8_t> b;
    for (int x : v)
        b.push_back(static_cast<uint8_t>(x));
    return b;
}

TEST(ConvertSamples, EveryDirection) {
    const uint8_t s44 = Fmt(3, true, true), m44 = Fmt(3, true, false), s22 = Fmt(2, true, true),
                  m22 = Fmt(2, true, false), m11 = Fmt(1, true, false);
    const ConvertCase cases[] = {
        {"halving stereo averages, an odd count rounds up",
         s44,
         s22,
         Bytes16({100, 200, 300, -400, 5, 7}),
         {},
         Bytes16({200, -100, 5, 7}),
         2},
        {"halving 16-bit divides toward zero",
         s44,
         s22,
         Bytes16({-3, 3, 0, 0}),
         {},
         Bytes16({-1, 1}),
         1},
        {"halving mono takes every second sample",
         m44,
         m22,
         Bytes16({1, 2, 3, 4, 5}),
         {},
         Bytes16({1, 3, 5}),
         3},
        {"halving 8-bit stereo shifts",
         Fmt(3, false, true),
         Fmt(2, false, true),
         B8({1, 255, 2, 254}),
         {},
         B8({1, 254}),
         1},
        {"44.1 to 5.5 kHz halves three times",
         Fmt(3, false, false),
         Fmt(0, false, false),
         B8({1, 2, 3, 4, 5, 6, 7, 8}),
         {},
         B8({1}),
         1},
        {"doubling starts from the previous frame", Fmt(2, false, false), Fmt(3, false, false),
         B8({120, 140}), B8({100}), B8({110, 120, 130, 140}), 4},
        {"doubling stereo", s22, s44, Bytes16({1, 5, 3, -5}), Bytes16({-1, 3}),
         Bytes16({0, 4, 1, 5, 2, 0, 3, -5}), 4},
        {"11 to 44.1 kHz doubles twice", m11, Fmt(3, true, false), Bytes16({4, 8}), Bytes16({0}),
         Bytes16({1, 2, 3, 4, 5, 6, 7, 8}), 8},
        {"8 to 16 bits",
         Fmt(2, false, false),
         m22,
         B8({0, 128, 255, 1}),
         {},
         Bytes16({-32768, 0, 32512, -32512}),
         4},
        {"16 to 8 bits",
         m22,
         Fmt(2, false, false),
         Bytes16({-32768, 0, 32767, -1, 256}),
         {},
         B8({0, 128, 255, 127, 129}),
         5},
        {"mono to stereo", m22, s22, Bytes16({5, -6}), {}, Bytes16({5, 5, -6, -6}), 2},
        {"stereo to mono divides toward zero",
         s22,
         m22,
         Bytes16({-3, 0, 7, 8}),
         {},
         Bytes16({-1, 7}),
         2},
        {"stereo to mono 8-bit shifts",
         Fmt(2, false, true),
         Fmt(2, false, false),
         B8({3, 4, 255, 254}),
         {},
         B8({3, 254}),
         2},
        {"the width changes before the channels",
         s22,
         Fmt(2, false, false),
         Bytes16({-256, 255}),
         {},
         B8({127}),
         1},
        {"up in rate, width and channels", Fmt(2, false, false), s44, B8({192}), B8({128}),
         Bytes16({8192, 8192, 16384, 16384}), 2},
        {"down in rate, width and channels",
         s44,
         Fmt(1, false, false),
         Bytes16({1024, 2048, 3072, 4096, 0, 0, 0, 0}),
         {},
         B8({133}),
         1},
        {"the compression bits do not count",
         s22,
         static_cast<uint8_t>(s22 | 0x30),
         Bytes16({1, 2}),
         {},
         Bytes16({1, 2}),
         1},
    };
    for (const ConvertCase& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t frames =
            static_cast<uint32_t>(c.input.size() / SoundFrameBytes(c.from & 0x0F));
        std::vector<uint8_t> buffer = c.input;
        buffer.resize(std::max(c.input.size(), c.expected.size()) + 16, 0xEE);
        const uint32_t out = ConvertSamples(buffer.data(), frames, c.from, c.to,
                                            c.previous.empty() ? nullptr : c.previous.data());
        EXPECT_EQ(out, c.expectedFrames);
        EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + c.expected.size()),
                  c.expected);
        EXPECT_EQ(buffer[std::max(c.input.size(), c.expected.size())], 0xEE);
    }
}

SoundEnvelope Envelope(std::initializer_list<SoundEnvelopePoint> points) {
    SoundEnvelope e;
    for (const SoundEnvelopePoint& p : points)
        e.points[e.count++] = p;
    return e;
}

// Frames of 16-bit samples, all `value`, after the envelope.
std::vector<int32_t> Shaped(const SoundEnvelope& e, uint8_t format, uint32_t units,
                            uint32_t position, int32_t value) {
    const uint32_t frames = units >> SoundRateShift(format);
    std::vector<uint8_t> b =
        Bytes16(std::vector<int32_t>(frames * (SoundStereo(format) ? 2 : 1), value));
    ApplyEnvelope(e, b.data(), units, position, format);
    return Samples16(b.data(), b.size());
}

TEST(ApplyEnvelope, LinearSegmentsInFifteenBitSteps) {
    // 0 to 32768 over 1000 units at 44.1 kHz: slope 1073741 per frame.
    const SoundEnvelope rise = Envelope({{0, 0, 0}, {1000, 32768, 32768}});
    std::vector<int32_t> s = Shaped(rise, Fmt(3, true, false), 1200, 0, 16384);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[1], 16);
    EXPECT_EQ(s[500], 8191);
    EXPECT_EQ(s[999], 16367);
    EXPECT_EQ(s[1000], 16384);
    EXPECT_EQ(s[1199], 16384);

    // At 22.05 kHz from the middle of a 4096-unit rise: frame 1024 of 2048.
    const SoundEnvelope longRise = Envelope({{0, 0, 0}, {4096, 32768, 32768}});
    s = Shaped(longRise, Fmt(2, true, true), 2048, 2048, 1000);
    EXPECT_EQ(s[0], 500);
    EXPECT_EQ(s[1], 500);
    EXPECT_EQ(s[2 * 1023], 999);

    // Before the first point its levels hold; after the last, the last's.
    const SoundEnvelope late = Envelope({{1000, 16384, 16384}, {2000, 32768, 32768}});
    s = Shaped(late, Fmt(3, true, false), 3000, 0, 1000);
    EXPECT_EQ(s[0], 500);
    EXPECT_EQ(s[999], 500);
    EXPECT_EQ(s[2000], 1000);
    EXPECT_EQ(s[2999], 1000);
}

TEST(ApplyEnvelope, ChannelsAndMonoAveraging) {
    const SoundEnvelope leftOnly = Envelope({{0, 32768, 0}});
    std::vector<int32_t> s = Shaped(leftOnly, Fmt(2, true, true), 8, 0, 1000);
    EXPECT_EQ(s, (std::vector<int32_t>{1000, 0, 1000, 0, 1000, 0, 1000, 0}));
    s = Shaped(leftOnly, Fmt(2, true, false), 8, 0, 1000);
    EXPECT_EQ(s, (std::vector<int32_t>{500, 500, 500, 500}));
    // A rising left and a silent right: the mono level rises at half speed.
    const SoundEnvelope leftRise = Envelope({{0, 0, 0}, {1000, 32768, 0}});
    s = Shaped(leftRise, Fmt(3, true, false), 1000, 0, 16384);
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[500], 4095);
    EXPECT_EQ(s[999], 8183);
}

// Two points closer than one frame: the later level holds at once, with no
// division by a zero length.
TEST(ApplyEnvelope, ASegmentShorterThanAFrameJumps) {
    std::vector<int32_t> s =
        Shaped(Envelope({{0, 0, 0}, {1, 32768, 32768}}), Fmt(2, true, true), 64, 0, 1000);
    EXPECT_EQ(s, std::vector<int32_t>(64, 1000));
    s = Shaped(Envelope({{100, 0, 0}, {101, 32768, 32768}}), Fmt(2, true, false), 200, 0, 1000);
    EXPECT_EQ(std::vector<int32_t>(s.begin(), s.begin() + 50), std::vector<int32_t>(50, 0));
    EXPECT_EQ(std::vector<int32_t>(s.begin() + 50, s.end()), std::vector<int32_t>(50, 1000));
}

TEST(ApplyEnvelope, UnityLeavesSamplesAndZeroSilences) {
    const SoundEnvelope unity = Envelope({{0, 32768, 32768}});
    const SoundEnvelope zero = Envelope({{0, 0, 0}});
    std::vector<uint8_t> wide = Bytes16({-32768, 32767, -1, 12345});
    const std::vector<uint8_t> original = wide;
    ApplyEnvelope(unity, wide.data(), 4, 0, Fmt(3, true, false));
    EXPECT_EQ(wide, original);
    ApplyEnvelope(zero, wide.data(), 4, 0, Fmt(3, true, false));
    EXPECT_EQ(wide, Bytes16({0, 0, 0, 0}));

    std::vector<uint8_t> narrow = B8({0, 255, 1, 128});
    ApplyEnvelope(unity, narrow.data(), 4, 0, Fmt(3, false, false));
    EXPECT_EQ(narrow, B8({0, 255, 1, 128}));
    // Half: 8-bit samples scale around 128.
    ApplyEnvelope(Envelope({{0, 16384, 16384}}), narrow.data(), 4, 0, Fmt(3, false, false));
    EXPECT_EQ(narrow, B8({64, 191, 65, 128}));
    ApplyEnvelope(zero, narrow.data(), 4, 0, Fmt(3, false, false));
    EXPECT_EQ(narrow, B8({128, 128, 128, 128}));
}

// Levels above 32768 amplify, and saturate rather than wrap.
TEST(ApplyEnvelope, LoudLevelsSaturate) {
    const SoundEnvelope loud = Envelope({{0, 65535, 65535}});
    std::vector<uint8_t> b = Bytes16({30000, -30000, 100});
    ApplyEnvelope(loud, b.data(), 3, 0, Fmt(3, true, false));
    EXPECT_EQ(Samples16(b.data(), b.size()), (std::vector<int32_t>{32767, -32768, 199}));
    std::vector<uint8_t> n = B8({250, 5});
    ApplyEnvelope(loud, n.data(), 2, 0, Fmt(3, false, false));
    EXPECT_EQ(n, B8({255, 0}));
}

struct CombineCase {
    const char* name;
    bool wide;
    std::vector<std::vector<int32_t>> inputs;
    std::vector<int32_t> expected;
};

TEST(CombineBuffers, SumsWithSaturation) {
    const CombineCase cases[] = {
        {"none is silence", true, {}, {0, 0}},
        {"one is copied", true, {{-5, 7}}, {-5, 7}},
        {"16-bit clips high", true, {{32767, 20000}, {32767, 20000}}, {32767, 32767}},
        {"16-bit clips low", true, {{-32768, -1}, {-32768, 0}, {-1, 1}}, {-32768, 0}},
        {"16-bit sums", true, {{30000, 1}, {-10000, 2}, {5000, 3}}, {25000, 6}},
        {"8-bit none is 128", false, {}, {128, 128}},
        {"8-bit clips high", false, {{255, 200}, {255, 100}}, {255, 172}},
        {"8-bit clips low", false, {{0, 10}, {0, 10}, {0, 255}}, {0, 19}},
        {"8-bit sums around 128", false, {{200, 128}, {100, 128}, {50, 128}}, {94, 128}},
    };
    for (const CombineCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<uint8_t>> bytes;
        for (const std::vector<int32_t>& in : c.inputs) {
            if (c.wide) {
                bytes.push_back(Bytes16(in));
            } else {
                bytes.emplace_back(in.begin(), in.end());
            }
        }
        std::vector<uint8_t*> pointers;
        for (std::vector<uint8_t>& b : bytes)
            pointers.push_back(b.data());
        const uint32_t size = static_cast<uint32_t>(c.expected.size() * (c.wide ? 2 : 1));
        std::vector<uint8_t> out(size, 0x55);
        CombineBuffers(out.data(), pointers.data(), static_cast<uint32_t>(pointers.size()), size,
                       c.wide);
        if (c.wide) {
            EXPECT_EQ(Samples16(out.data(), out.size()), c.expected);
        } else {
            EXPECT_EQ(std::vector<int32_t>(out.begin(), out.end()), c.expected);
        }
    }
}

// ---- Sound info ----------------------------------------------------------------

TEST(ReadChannelSoundInfo, EveryFieldAndTheDefaults) {
    SoundInfoRecord info;
    info.flags = 0x3F;
    info.inPoint = 0x01020304;
    info.outPoint = 90000;
    info.loopCount = 65535;
    info.envelope = {{10, 1, 2}, {0xFFFFFFFF, 65535, 32768}};
    BitWriter w;
    WriteSoundInfo(w, info);
    std::vector<uint8_t> record = w.Take();
    SoundChannel c;
    ReadChannelSoundInfo(c, record.data(), record.data() + record.size());
    EXPECT_EQ(c.startFlags, kSoundStartNoMultiple | kSoundStartStop);
    EXPECT_EQ(c.inPoint, 0x01020304u);
    EXPECT_EQ(c.outPoint, 90000u);
    EXPECT_EQ(c.loops, 65535);
    ASSERT_EQ(c.envelope.count, 2u);
    EXPECT_EQ(c.envelope.points[1].position, 0xFFFFFFFFu);
    EXPECT_EQ(c.envelope.points[1].leftLevel, 65535);
    EXPECT_EQ(c.envelope.points[1].rightLevel, 32768);

    const uint8_t plain[] = {0xC0};  // bits 6 and 7 mean nothing
    SoundChannel d;
    ReadChannelSoundInfo(d, plain, plain + 1);
    EXPECT_EQ(d.startFlags, 0);
    EXPECT_EQ(d.inPoint, 0u);
    EXPECT_EQ(d.outPoint, 0x7FFFFFFFu);
    EXPECT_EQ(d.loops, 0);
    EXPECT_EQ(d.envelope.count, 0u);
}

// A record cut short reads zeros from its end on, and never past it (the
// record sits alone in a heap block of its exact size).
TEST(ReadChannelSoundInfo, ARecordCutShortReadsZeros) {
    SoundInfoRecord info;
    info.flags = 0x0F;
    info.inPoint = 100;
    info.outPoint = 0x00030201;
    info.loopCount = 3;
    info.envelope = {{1, 2, 3}, {4, 5, 6}};
    BitWriter w;
    WriteSoundInfo(w, info);
    const std::vector<uint8_t> full = w.Take();

    std::vector<uint8_t> cut(full.begin(), full.begin() + 7);  // flags, in, half the out point
    SoundChannel c;
    ReadChannelSoundInfo(c, cut.data(), cut.data() + cut.size());
    EXPECT_EQ(c.inPoint, 100u);
    EXPECT_EQ(c.outPoint, 0x0201u);
    EXPECT_EQ(c.loops, 0);
    EXPECT_EQ(c.envelope.count, 0u);

    cut.assign(full.begin(), full.begin() + 1 + 4 + 4 + 2 + 1 + 8 + 3);
    SoundChannel d;
    ReadChannelSoundInfo(d, cut.data(), cut.data() + cut.size());
    EXPECT_EQ(d.loops, 3);
    ASSERT_EQ(d.envelope.count, 2u);
    EXPECT_EQ(d.envelope.points[0].rightLevel, 3);
    EXPECT_EQ(d.envelope.points[1].position, 4u);
    EXPECT_EQ(d.envelope.points[1].leftLevel, 0);

    SoundChannel e;
    ReadChannelSoundInfo(e, nullptr, nullptr);
    EXPECT_EQ(e.outPoint, 0x7FFFFFFFu);
}

}  // namespace
}  // namespace vorla
