/*
 * Builds a bytecode list by appending to one byte buffer: single codes go in through Op, and most
 * records gather their operands in a local vector that Record prefixes with code and length. A
 * jump to a label is written with a zero offset and noted as a fixup, because the label may be
 * bound later; Finish computes the offsets on a copy. Labels and fixups hold buffer positions, so
 * bytes may be appended but not inserted or removed ahead of them.
 */
#include "authoring/actions.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace vorla {

namespace {

void AppendU16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void AppendString(std::vector<uint8_t>& v, std::string_view text) {
    // The closing 0 is the only mark of where a string ends, so an inner NUL would cut it short
    // and leave its tail to be read as further operands.
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("action string holds a NUL");
    v.insert(v.end(), text.begin(), text.end());
    v.push_back(0);
}

}  // namespace

ActionWriter& ActionWriter::Op(uint8_t code) {
    if (code >= 0x80) throw std::invalid_argument("a code from 0x80 on needs its length");
    bytes_.push_back(code);
    return *this;
}

ActionWriter& ActionWriter::Record(uint8_t code, const std::vector<uint8_t>& operands) {
    if (code < 0x80) throw std::invalid_argument("a code below 0x80 has no operands");
    // Checked before anything is appended: a larger size would lose its high bits in the u16 cast.
    if (operands.size() > 0xFFFF) throw std::length_error("action operands exceed 65535 bytes");
    bytes_.push_back(code);
    AppendU16(bytes_, static_cast<uint16_t>(operands.size()));
    bytes_.insert(bytes_.end(), operands.begin(), operands.end());
    return *this;
}

ActionWriter& ActionWriter::Raw(const std::vector<uint8_t>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

ActionWriter& ActionWriter::GotoFrame(uint16_t frame) {
    std::vector<uint8_t> o;
    AppendU16(o, frame);
    return Record(0x81, o);
}

ActionWriter& ActionWriter::FetchUrl(std::string_view url, std::string_view target) {
    std::vector<uint8_t> o;
    AppendString(o, url);
    AppendString(o, target);
    return Record(0x83, o);
}

ActionWriter& ActionWriter::WaitFrame(uint16_t frame, uint8_t skip) {
    std::vector<uint8_t> o;
    AppendU16(o, frame);
    o.push_back(skip);
    return Record(0x8A, o);
}

ActionWriter& ActionWriter::Target(std::string_view path) {
    std::vector<uint8_t> o;
    AppendString(o, path);
    return Record(0x8B, o);
}

ActionWriter& ActionWriter::GotoLabel(std::string_view label) {
    std::vector<uint8_t> o;
    AppendString(o, label);
    return Record(0x8C, o);
}

ActionWriter& ActionWriter::WaitFrameExpr(uint8_t skip) {
    return Record(0x8D, {skip});
}

ActionWriter& ActionWriter::Push(std::string_view text) {
    std::vector<uint8_t> o = {0};
    AppendString(o, text);
    return Record(0x96, o);
}

// The bits go out low byte first whatever the host's byte order: 1.0f is 0x3F800000, giving
// operands 01 00 00 80 3F.
ActionWriter& ActionWriter::Push(float number) {
    uint32_t bits;
    std::memcpy(&bits, &number, sizeof bits);
    std::vector<uint8_t> o = {1};
    for (int i = 0; i < 4; i++)
        o.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    return Record(0x96, o);
}

ActionWriter& ActionWriter::FetchUrlExpr(uint8_t flags) {
    return Record(0x9A, {flags});
}

ActionWriter& ActionWriter::CallFrame() {
    return Record(0x9E, {});
}

ActionWriter& ActionWriter::GotoExpr(bool play) {
    return Record(0x9F, {static_cast<uint8_t>(play ? 1 : 0)});
}

ActionWriter::Label ActionWriter::NewLabel() {
    labels_.push_back(-1);
    return static_cast<Label>(labels_.size() - 1);
}

ActionWriter& ActionWriter::Bind(Label label) {
    // Offsets are worked out in Finish, so binding a label again moves all its jumps, earlier ones
    // included.
    labels_.at(label) = static_cast<int64_t>(bytes_.size());
    return *this;
}

ActionWriter& ActionWriter::JumpTo(uint8_t code, Label label) {
    // Refusing an unknown label here lets Finish index labels_ unchecked.
    if (label >= labels_.size()) throw std::out_of_range("unknown action label");
    Record(code, {0, 0});
    fixups_.push_back({bytes_.size() - 2, label});
    return *this;
}

ActionWriter& ActionWriter::Jump(Label label) {
    return JumpTo(0x99, label);
}

ActionWriter& ActionWriter::JumpIf(Label label) {
    return JumpTo(0x9D, label);
}

// No fixup is noted, so Finish leaves this offset alone.
ActionWriter& ActionWriter::JumpBy(int16_t offset) {
    std::vector<uint8_t> o;
    AppendU16(o, static_cast<uint16_t>(offset));
    return Record(0x99, o);
}

ActionWriter& ActionWriter::JumpIfBy(int16_t offset) {
    std::vector<uint8_t> o;
    AppendU16(o, static_cast<uint16_t>(offset));
    return Record(0x9D, o);
}

std::vector<uint8_t> ActionWriter::Finish() const {
    std::vector<uint8_t> out = bytes_;
    for (const Fixup& f : fixups_) {
        const int64_t target = labels_[f.label];
        // Labels are checked only through the jumps that name them; an unused one may stay
        // unbound.
        if (target < 0) throw std::logic_error("action label never bound");
        // Offsets count from the record after the jump, which starts right
        // after the two operand bytes.
        const int64_t offset = target - static_cast<int64_t>(f.at + 2);
        // In a list that starts with a jump, the operand is at 3 and the next record at 5: a label
        // bound at 0 gives -5, stored as FB FF, and one bound at 5 gives 0.
        if (offset < INT16_MIN || offset > INT16_MAX)
            throw std::logic_error("jump of " + std::to_string(offset) + " bytes");
        out[f.at] = static_cast<uint8_t>(offset);
        out[f.at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(offset) >> 8);
    }
    out.push_back(0);
    return out;
}

}  // namespace vorla
