/*
 * Encodes the plain records that tag bodies are made of: rectangles, matrices, colour transforms,
 * colours and sound info. The bit-packed ones state a field width first and then write their
 * values at that width, after pinning them to the range the format allows. They flush the writer
 * on entry and exit, so byte-sized writes can come directly before or after them.
 */
#include "authoring/records.h"

#include <algorithm>
#include <initializer_list>
#include <stdexcept>

namespace vorla {

namespace {

// Out-of-range values saturate at the nearest limit without an error. The width field of these
// groups has 5 bits, so it cannot declare more than 31 bits per value.
int32_t ClampField(int32_t v) {
    return std::clamp(v, kRecordFieldMin, kRecordFieldMax);
}

// Colour terms have a range of their own because their width field has just 4 bits, for at most 15
// bits per term.
int32_t ClampTerm(int16_t v) {
    return std::clamp<int32_t>(v, kColorTermMin, kColorTermMax);
}

uint32_t BitsFor(std::initializer_list<int32_t> values) {
    uint32_t n = 0;
    for (int32_t v : values)
        n = std::max(n, SBitsNeeded(v));
    return n;
}

// One group of a matrix or a rectangle: UB[5] width, then the values.
void WriteFieldGroup(BitWriter& w, std::initializer_list<int32_t> values) {
    // The value needing the most bits sets the width for the whole group. For 100 and -3 the
    // signed widths are 8 and 3, so both take 8 bits and the group takes 5 + 16 = 21.
    const uint32_t n = BitsFor(values);
    w.WriteUBits(n, 5);
    for (int32_t v : values)
        w.WriteSBits(v, n);
}

}  // namespace

void WriteRect(BitWriter& w, const Rect& r) {
    w.FlushBits();
    WriteFieldGroup(
        w, {ClampField(r.xmin), ClampField(r.xmax), ClampField(r.ymin), ClampField(r.ymax)});
    w.FlushBits();
}

void WriteMatrix(BitWriter& w, const Matrix& m) {
    w.FlushBits();
    // A scale of one on both axes is left out and costs a single 0 bit. If either differs, both
    // are written.
    const bool hasScale = m.a != kFixedOne || m.d != kFixedOne;
    w.WriteUBits(hasScale ? 1 : 0, 1);
    if (hasScale) WriteFieldGroup(w, {ClampField(m.a), ClampField(m.d)});
    const bool hasRotate = m.b != 0 || m.c != 0;
    w.WriteUBits(hasRotate ? 1 : 0, 1);
    if (hasRotate) WriteFieldGroup(w, {ClampField(m.b), ClampField(m.c)});
    // The translation has no presence bit, so its group is written even when both values are 0.
    WriteFieldGroup(w, {ClampField(m.tx), ClampField(m.ty)});
    w.FlushBits();
}

void WriteColorTransform(BitWriter& w, const ColorTransform& ct, bool withAlpha) {
    // The flags decide what is written, not the terms: a multiplier other than 256 is dropped when
    // bit 0 is clear. Callers therefore set the flags with ColorTransformFlagsFor first, using the
    // same withAlpha.
    const bool hasAdd = (ct.flags & 2) != 0;
    const bool hasMult = (ct.flags & 1) != 0;
    // Written in the reader's order: red, green, blue, then alpha.
    int32_t mult[4] = {ClampTerm(ct.redMult), ClampTerm(ct.greenMult), ClampTerm(ct.blueMult),
                       ClampTerm(ct.alphaMult)};
    int32_t add[4] = {ClampTerm(ct.redAdd), ClampTerm(ct.greenAdd), ClampTerm(ct.blueAdd),
                      ClampTerm(ct.alphaAdd)};
    const int terms = withAlpha ? 4 : 3;
    uint32_t n = 0;
    for (int i = 0; i < terms; ++i) {
        // Terms that will not be written must not widen the field. Multipliers 256, 128 and 256
        // without alpha or additions need 10 bits each, so the record is 2 + 4 + 30 = 36 bits,
        // padded to 5 bytes.
        if (hasMult) n = std::max(n, SBitsNeeded(mult[i]));
        if (hasAdd) n = std::max(n, SBitsNeeded(add[i]));
    }
    w.FlushBits();
    // The add bit precedes the multiply bit, yet the multiply terms precede the add terms below.
    // Swapping either pair would make a reader mix up the two sets.
    w.WriteUBits(hasAdd ? 1 : 0, 1);
    w.WriteUBits(hasMult ? 1 : 0, 1);
    w.WriteUBits(n, 4);
    if (hasMult)
        for (int i = 0; i < terms; ++i)
            w.WriteSBits(mult[i], n);
    if (hasAdd)
        for (int i = 0; i < terms; ++i)
            w.WriteSBits(add[i], n);
    w.FlushBits();
}

uint32_t ColorTransformFlagsFor(const ColorTransform& ct, bool withAlpha) {
    uint32_t flags = 0;
    // 256 is a factor of one, so a multiplier of 256 and an addition of 0 need no terms. Alpha
    // counts only when it will be written.
    if (ct.redMult != 256 || ct.greenMult != 256 || ct.blueMult != 256 ||
        (withAlpha && ct.alphaMult != 256))
        flags |= 1;
    if (ct.redAdd != 0 || ct.greenAdd != 0 || ct.blueAdd != 0 || (withAlpha && ct.alphaAdd != 0))
        flags |= 2;
    return flags;
}

void WriteRGB(BitWriter& w, RGBA color) {
    // The lowest byte goes first: 0xFF112233 is written as 33 22 11, and WriteRGBA adds the top
    // byte FF after them.
    w.WriteU8(static_cast<uint8_t>(color));
    w.WriteU8(static_cast<uint8_t>(color >> 8));
    w.WriteU8(static_cast<uint8_t>(color >> 16));
}

void WriteRGBA(BitWriter& w, RGBA color) {
    WriteRGB(w, color);
    w.WriteU8(static_cast<uint8_t>(color >> 24));
}

void WriteSoundInfo(BitWriter& w, const SoundInfoRecord& info) {
    // Checked before the first write, so a failure leaves no partial record in the writer. An
    // envelope whose flag is clear is not written, whatever its length.
    if ((info.flags & kSoundInfoHasEnvelope) && info.envelope.size() > 255)
        throw std::length_error("WriteSoundInfo: more than 255 envelope points");
    w.WriteU8(info.flags);
    if (info.flags & kSoundInfoHasInPoint) w.WriteU32(info.inPoint);
    if (info.flags & kSoundInfoHasOutPoint) w.WriteU32(info.outPoint);
    if (info.flags & kSoundInfoHasLoops) w.WriteU16(info.loopCount);
    if (info.flags & kSoundInfoHasEnvelope) {
        w.WriteU8(static_cast<uint8_t>(info.envelope.size()));
        for (const SoundEnvelopePoint& p : info.envelope) {
            w.WriteU32(p.position);
            w.WriteU16(p.leftLevel);
            w.WriteU16(p.rightLevel);
        }
    }
}

}  // namespace vorla
