// Sounds for movies: the bodies of the sound tags, and the encoders that turn
// WAV and MP3 files (or generated samples) into event sounds and per-frame
// stream blocks.
//
// Event sounds are one TagSound each. A streaming sound is a stream head and
// one block per movie frame: block k goes into frame k, before its
// TagShowFrame. Every stream has a samples-per-frame count of
//   round(rate / frames per second) = (rate * 256 + fps88 / 2) / fps88
// for the movie's 8.8 frame rate fps88 (22050 Hz at 12 fps: 1838), so the
// picture's tempo follows the sound's clock to within half a sample a frame.
//
// Uncompressed and ADPCM streams: each block is samples-per-frame frames and
// an independent encoding (an ADPCM block starts with its own code-size
// header and block header); the last block is padded with silence to the
// full count.
//
// MP3 streams: block k carries whole MP3 frames, taken in order while the
// cumulative sample count of the frames taken so far is below (k + 1) *
// samples per frame, so a block ends with the frame that reaches the movie
// frame's end. Its sample count is what its frames carry. Its discard is what
// playback starting at frame k must drop: the samples of its frames that come
// before k * samples per frame + latency, the latency being where the sound
// starts in the decoded output (block 0 therefore drops exactly the
// latency). A discard is never negative and never more than the block's
// samples. A movie frame that no MP3 frame reaches (more frames per second
// than MP3 frames) still gets a block, with sample count 0 and discard 0, so
// the player does not play a frame of silence in its place.
//
// Latency of an MP3 file: the encoder delay recorded in its LAME tag plus the
// decoder's 529 samples; a file without that tag is taken to be lame's with
// its usual delay of 576, so 1105. An MP3 event sound uses the same value as
// its seek, and its sample count is the frames' samples minus the seek.
//
// MP3 files: an ID3v2 tag at the start is skipped, so is anything between
// frames that is not a frame (a trailing ID3v1 or APE tag, junk); a frame
// found after such a gap (the first one too) is only believed when another
// frame follows it (or the file ends there). Frames that differ from the
// first in version, sample rate or channel count, and a last frame cut short
// by the end of the file, are left out. A first frame that is a Xing, Info or
// VBRI header holds no sound for the player and is left out too (its LAME
// tag gives the encoder delay). Only MPEG-1, MPEG-2 and MPEG-2.5 Layer III at
// 44100, 22050 or 11025 Hz can be carried.
//
// Bad arguments (a code size outside 2..5, a rate with no rate code, a frame
// rate of 0) throw std::invalid_argument; files that cannot be used give a
// result with a message instead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "authoring/buttons.h"
#include "authoring/movie_writer.h"
#include "authoring/records.h"
#include "core/tag_reader.h"

namespace vorla {

// Sound info flag bits above the field bits (core/tag_reader.h).
enum : uint8_t {
    kSoundInfoNoMultiple = 0x10,  // not when the sound is already playing
    kSoundInfoStop = 0x20,        // stop the sound instead of starting it
};

// How a sound starts, the fields given only when they are wanted.
struct SoundStart {
    std::optional<uint32_t> inPoint;   // 44 kHz units
    std::optional<uint32_t> outPoint;  // 44 kHz units
    std::optional<uint16_t> loops;     // times to play
    std::optional<std::vector<SoundEnvelopePoint>> envelope;
    bool noMultiple = false;
    bool stop = false;
};
// The record with its flags set from the fields given.
SoundInfoRecord SoundInfoOf(const SoundStart& start);

// TagStartSound: u16 sound id, then the sound info.
std::vector<uint8_t> StartSoundBody(uint16_t soundId, const SoundInfoRecord& info);

// A button's sound slots by transition (the order of TagButtonSound).
enum ButtonSoundSlotIndex : uint8_t {
    kButtonSoundToIdle = 0,
    kButtonSoundToHover = 1,
    kButtonSoundPress = 2,
    kButtonSoundRelease = 3,
};

// Whether a result holds a value, and why not when it does not.
template <typename T>
struct SoundResult {
    std::optional<T> value;
    std::string error;

    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    const T* operator->() const { return &*value; }
};

// The rate code (0..3) of 5512, 11025, 22050 or 44100 Hz, or none.
std::optional<uint8_t> SoundRateCodeOf(uint32_t rateHz);
// A format byte; throws std::invalid_argument for a rate without a code.
uint8_t SoundFormatByte(uint8_t compression, uint32_t rateHz, bool sixteenBit, bool stereo);

// Uncompressed samples: interleaved (left first), 16-bit little endian or
// 8-bit unsigned centred on 128.
struct PcmSound {
    uint32_t rateHz = 22050;
    bool stereo = false;
    bool sixteenBit = true;
    uint32_t frames = 0;
    std::vector<uint8_t> data;

    // Compression 3 (uncompressed little endian).
    uint8_t Format() const;
    // The samples as 16-bit values (8-bit ones scaled by 256), interleaved.
    std::vector<int16_t> Samples16() const;
};

// 16-bit samples made by a program, interleaved when stereo.
PcmSound PcmFromSamples(uint32_t rateHz, bool stereo, const std::vector<int16_t>& interleaved);

// A RIFF/WAVE file of PCM samples: 8-bit unsigned or 16-bit, mono or stereo,
// 5512, 11025, 22050 or 44100 Hz. A trailing partial frame is dropped.
SoundResult<PcmSound> ParseWav(const std::vector<uint8_t>& bytes);
SoundResult<PcmSound> ReadWavFile(const std::string& path);

// The data of an event sound.
struct EncodedSound {
    uint8_t format = 0;
    uint32_t sampleCount = 0;  // frames per channel
    uint16_t seek = 0;         // MPEG audio only: leading samples to discard
    std::vector<uint8_t> data;
};

// TagSound for an encoded sound (see SoundBody in display_tags.h).
std::vector<uint8_t> SoundBody(uint16_t id, const EncodedSound& sound);

// Samples as they stand, compression 3.
EncodedSound UncompressedSound(const PcmSound& pcm);

// ADPCM of `codeSize` bits (2..5) per sample: 16-bit output, the sound's
// rate and channels. The encoder keeps the predictor and step index exactly
// as the decoder will rebuild them and picks, for every sample, the code
// whose rebuilt sample is nearest.
EncodedSound AdpcmSound(const PcmSound& pcm, int codeSize);
// The bitstream alone for interleaved 16-bit samples: the code-size header,
// then a block header (sample and step index per channel) every 4096
// frames and codes for the others, most significant bit first, the last byte
// padded with zero bits.
std::vector<uint8_t> AdpcmEncode(const std::vector<int16_t>& interleaved, bool stereo,
                                 int codeSize);

// An MPEG audio frame found in a file.
struct Mp3Frame {
    uint32_t offset = 0;  // in the file
    uint32_t length = 0;  // bytes, header included
};

struct Mp3File {
    uint32_t rateHz = 0;
    bool stereo = false;
    uint32_t samplesPerFrame = 0;  // 1152 (MPEG-1) or 576
    std::vector<Mp3Frame> frames;  // in file order, sound frames only
    std::vector<uint8_t> bytes;    // the whole file
    // From a LAME tag, when the file has one.
    std::optional<uint32_t> encoderDelay;
    std::optional<uint32_t> encoderPadding;

    // Compression 2, 16-bit, the file's rate and channels.
    uint8_t Format() const;
    uint32_t TotalSamples() const { return static_cast<uint32_t>(frames.size()) * samplesPerFrame; }
    // The encoder delay (576 without a LAME tag) plus the decoder's 529
    // samples.
    uint16_t Latency() const;
};

SoundResult<Mp3File> ParseMp3(std::vector<uint8_t> bytes);
SoundResult<Mp3File> ReadMp3File(const std::string& path);

// Every frame's bytes in order, as an event sound carries them, with the
// seek (the file's latency unless given) and the frames' samples minus it.
EncodedSound Mp3Sound(const Mp3File& mp3, std::optional<uint16_t> seek = std::nullopt);

// One stream block.
struct StreamBlock {
    uint16_t sampleCount = 0;  // MPEG audio only
    int16_t discard = 0;       // MPEG audio only
    std::vector<uint8_t> data;
};

struct EncodedStream {
    uint8_t playbackFormat = 0;  // the rate and channels, 16-bit, uncompressed
    uint8_t format = 0;
    uint16_t samplesPerFrame = 0;
    uint16_t latency = 0;  // MPEG audio only
    std::vector<StreamBlock> blocks;
};

// round(rate / fps) for the 8.8 frame rate; throws std::invalid_argument
// for a frame rate of 0 or a count of 0 or above 65535.
uint16_t StreamSamplesPerFrame(uint32_t rateHz, uint16_t frameRate);

EncodedStream UncompressedStream(const PcmSound& pcm, uint16_t frameRate);
EncodedStream AdpcmStream(const PcmSound& pcm, int codeSize, uint16_t frameRate);
// Latency: the file's unless given.
EncodedStream Mp3Stream(const Mp3File& mp3, uint16_t frameRate,
                        std::optional<uint16_t> latency = std::nullopt);

// TagStreamHead / TagStreamHead2: playback format, stream format, samples
// per frame, and the latency for MPEG audio.
std::vector<uint8_t> StreamHeadBody(uint8_t playbackFormat, uint8_t format,
                                    uint16_t samplesPerFrame, uint16_t latency = 0);
std::vector<uint8_t> StreamHeadBody(const EncodedStream& stream);
// TagStreamBlock: for MPEG audio the sample count and discard, then the data.
std::vector<uint8_t> StreamBlockBody(uint8_t format, const StreamBlock& block);

// Adds the head (TagStreamHead2 unless `code` says TagStreamHead; the bodies
// are the same) and block k to a tag stream; blocks use the long tag form,
// whatever their length, so a block's tag always starts six bytes before its
// body. AddStreamBlock adds nothing past the last block.
void AddStreamHead(TagStream& tags, const EncodedStream& stream, uint32_t code = TagStreamHead2);
void AddStreamBlock(TagStream& tags, const EncodedStream& stream, size_t k);

}  // namespace vorla
