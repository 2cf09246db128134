// Writing the records many tags share: rectangle, matrix, colour transform,
// colours and sound info, each the exact inverse of its Read* in
// core/tag_reader.h.
//
// Bit-packed records start on a byte boundary (the reader aligns first) and
// end flushed, so whatever follows starts on a fresh byte. Field widths are
// chosen as the fewest bits that hold every value of a group.
//
// Range limits. A rectangle or matrix field width is a 5-bit count, so a
// field holds at most 31 signed bits; values outside kRecordFieldMin..Max
// (about +-2^30, i.e. the outer half of the int32 range) are clamped to
// that range. A colour transform width is a 4-bit count, so terms are
// clamped to kColorTermMin..Max (-16384..16383). Clamping, rather than an
// error, keeps extreme inputs usable: the result is the nearest value a
// movie can carry.
#pragma once

#include <cstdint>
#include <vector>

#include "authoring/bit_writer.h"
#include "core/geometry.h"
#include "core/tag_reader.h"

namespace vorla {

constexpr int32_t kRecordFieldMin = -(1 << 30);
constexpr int32_t kRecordFieldMax = (1 << 30) - 1;
constexpr int16_t kColorTermMin = -(1 << 14);
constexpr int16_t kColorTermMax = (1 << 14) - 1;

void WriteRect(BitWriter& w, const Rect& r);

// Scale is written only when a or d differ from 1.0, rotation only when b or
// c are non-zero; the translation is always present.
void WriteMatrix(BitWriter& w, const Matrix& m);

// Which term groups are written comes from ct.flags (bit 1 add, bit 0
// multiply), so a read-back has the same flags; terms of an absent group are
// not written and read back as identity, as do the alpha terms in the form
// without alpha.
void WriteColorTransform(BitWriter& w, const ColorTransform& ct, bool withAlpha);

// The flags that make WriteColorTransform keep every non-identity term: bit 0
// when a multiply term is not 256, bit 1 when an add term is not 0 (alpha
// counted only withAlpha).
uint32_t ColorTransformFlagsFor(const ColorTransform& ct, bool withAlpha);

// Packed RGBA, red in the low byte. WriteRGB drops alpha.
void WriteRGB(BitWriter& w, RGBA color);
void WriteRGBA(BitWriter& w, RGBA color);

// A sound info record as a movie carries it. Unlike the reader's SoundInfo it
// keeps the whole envelope (a count byte allows up to 255 points).
struct SoundInfoRecord {
    uint8_t flags = 0;  // high nibble: sync flags; low nibble: kSoundInfoHas*
    uint32_t inPoint = 0;
    uint32_t outPoint = 0;
    uint16_t loopCount = 0;
    std::vector<SoundEnvelopePoint> envelope;
};

// Writes the flags byte and exactly the fields its low bits announce. More
// than 255 envelope points throw std::length_error.
void WriteSoundInfo(BitWriter& w, const SoundInfoRecord& info);

}  // namespace vorla
