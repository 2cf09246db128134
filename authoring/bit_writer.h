// Writing a movie's byte and bit fields: the inverse of the tag reader.
//
// Byte fields are little-endian. Bit fields are packed most significant bit
// first within each byte, exactly as ReadUBits/ReadSBits take them apart. A
// byte write (or a size/bytes query) first flushes a partly filled byte with
// zero bits, just as the reader's byte reads start at the byte after the last
// one that supplied a bit, so mixing the two kinds of write is always safe.
//
// Values that do not fit their field are a caller's mistake and throw
// std::out_of_range; nothing is silently truncated at this level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vorla {

// The fewest bits an unsigned field needs to hold value (0 for 0).
uint32_t UBitsNeeded(uint32_t value);
// The fewest bits a signed field needs to hold value, sign bit included
// (0 for 0, 1 for -1, 2 for 1, 32 for INT32_MIN and INT32_MAX).
uint32_t SBitsNeeded(int32_t value);

class BitWriter {
  public:
    void WriteU8(uint8_t value);
    void WriteU16(uint16_t value);
    void WriteS16(int16_t value);
    void WriteU32(uint32_t value);
    void WriteBytes(const void* data, size_t n);
    void WriteBytes(const std::vector<uint8_t>& data) { WriteBytes(data.data(), data.size()); }
    // The characters followed by a NUL; the text must not contain one itself.
    void WriteString(std::string_view text);

    // n = 0..32; value must fit in n bits (unsigned, or signed with its sign).
    void WriteUBits(uint32_t value, uint32_t n);
    void WriteSBits(int32_t value, uint32_t n);
    // Pads a partly filled byte with zero bits; nothing when aligned.
    void FlushBits();

    // Both flush pending bits first.
    size_t Size();
    const std::vector<uint8_t>& Bytes();
    // Hands the bytes over (flushed) and leaves the writer empty.
    std::vector<uint8_t> Take();

  private:
    std::vector<uint8_t> bytes_;
    uint32_t bitBuffer_ = 0;  // pending bits, right-aligned
    uint32_t bitCount_ = 0;   // how many (0..7)
};

}  // namespace vorla
