// Writing action lists: the bytecode a TagActions body (or a button's
// condition record) carries. A record is one code byte; codes from 0x80 on
// are followed by a u16 length and that many operand bytes. The list ends
// with a 0 byte, which Finish appends.
//
// Jumps name labels; Finish turns each into the s16 offset from the record
// after the jump. Raw and the Record form write what a caller wants, broken
// lists included, for tests of hostile input.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace vorla {

class ActionWriter {
  public:
    using Label = uint32_t;

    // Any single-byte action (code below 0x80).
    ActionWriter& Op(uint8_t code);
    // Any record with operands: code, u16 length of `operands`, operands.
    ActionWriter& Record(uint8_t code, const std::vector<uint8_t>& operands);
    // Bytes as they stand.
    ActionWriter& Raw(const std::vector<uint8_t>& bytes);

    ActionWriter& StepForward() { return Op(0x04); }
    ActionWriter& StepBack() { return Op(0x05); }
    ActionWriter& Play() { return Op(0x06); }
    ActionWriter& Stop() { return Op(0x07); }
    ActionWriter& ToggleQuality() { return Op(0x08); }
    ActionWriter& Silence() { return Op(0x09); }
    ActionWriter& Add() { return Op(0x0A); }
    ActionWriter& Subtract() { return Op(0x0B); }
    ActionWriter& Multiply() { return Op(0x0C); }
    ActionWriter& Divide() { return Op(0x0D); }
    ActionWriter& NumEqual() { return Op(0x0E); }
    ActionWriter& NumLess() { return Op(0x0F); }
    ActionWriter& And() { return Op(0x10); }
    ActionWriter& Or() { return Op(0x11); }
    ActionWriter& Not() { return Op(0x12); }
    ActionWriter& TextEqual() { return Op(0x13); }
    ActionWriter& TextLength() { return Op(0x14); }
    ActionWriter& TextSlice() { return Op(0x15); }
    ActionWriter& Discard() { return Op(0x17); }
    ActionWriter& Truncate() { return Op(0x18); }
    ActionWriter& GetVar() { return Op(0x1C); }
    ActionWriter& SetVar() { return Op(0x1D); }
    ActionWriter& TargetFromStack() { return Op(0x20); }
    ActionWriter& Join() { return Op(0x21); }
    ActionWriter& GetProp() { return Op(0x22); }
    ActionWriter& SetProp() { return Op(0x23); }
    ActionWriter& DuplicateClip() { return Op(0x24); }
    ActionWriter& RemoveClip() { return Op(0x25); }
    ActionWriter& DiscardAlt() { return Op(0x26); }
    ActionWriter& DragStart() { return Op(0x27); }
    ActionWriter& DragStop() { return Op(0x28); }
    ActionWriter& TextLess() { return Op(0x29); }
    ActionWriter& Random() { return Op(0x30); }
    ActionWriter& TextLengthMb() { return Op(0x31); }
    ActionWriter& CharCode() { return Op(0x32); }
    ActionWriter& CodeChar() { return Op(0x33); }
    ActionWriter& Elapsed() { return Op(0x34); }
    ActionWriter& TextSliceMb() { return Op(0x35); }
    ActionWriter& CharCodeMb() { return Op(0x36); }
    ActionWriter& CodeCharMb() { return Op(0x37); }

    // Frame counted from 0.
    ActionWriter& GotoFrame(uint16_t frame);
    ActionWriter& FetchUrl(std::string_view url, std::string_view target);
    // Skips the next `skip` actions while frame (from 0) has not arrived.
    ActionWriter& WaitFrame(uint16_t frame, uint8_t skip);
    ActionWriter& Target(std::string_view path);
    ActionWriter& GotoLabel(std::string_view label);
    // The frame reference is popped.
    ActionWriter& WaitFrameExpr(uint8_t skip);
    ActionWriter& Push(std::string_view text);  // type 0
    ActionWriter& Push(float number);           // type 1
    ActionWriter& FetchUrlExpr(uint8_t flags);
    ActionWriter& CallFrame();
    ActionWriter& GotoExpr(bool play);

    // Jumps to a label bound before or after the jump.
    Label NewLabel();
    ActionWriter& Bind(Label label);
    ActionWriter& Jump(Label label);
    ActionWriter& JumpIf(Label label);
    // Jumps by an offset as it stands (from the record after the jump).
    ActionWriter& JumpBy(int16_t offset);
    ActionWriter& JumpIfBy(int16_t offset);

    // The list with its closing 0. Throws std::logic_error for a label that
    // was never bound or lies beyond an s16 offset.
    std::vector<uint8_t> Finish() const;

  private:
    struct Fixup {
        size_t at;  // the s16 operand
        Label label;
    };
    ActionWriter& JumpTo(uint8_t code, Label label);
    std::vector<uint8_t> bytes_;
    std::vector<int64_t> labels_;  // position, -1 while unbound
    std::vector<Fixup> fixups_;
};

// The body of a TagActions tag.
inline std::vector<uint8_t> ActionsBody(const ActionWriter& actions) {
    return actions.Finish();
}

}  // namespace vorla
