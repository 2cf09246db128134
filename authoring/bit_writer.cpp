/*
 * Packs bit fields and whole bytes into one growing vector. Bits that do not yet fill a byte wait
 * in bitBuffer_, and WriteUBits moves bytes out as they complete. Byte writes and the calls that
 * expose the result go through FlushBits first, so pending bits keep their place ahead of later
 * bytes.
 */
#include "authoring/bit_writer.h"

#include <bit>
#include <cstring>
#include <stdexcept>
#include <string>

namespace vorla {

uint32_t UBitsNeeded(uint32_t value) {
    return 32 - static_cast<uint32_t>(std::countl_zero(value));
}

uint32_t SBitsNeeded(int32_t value) {
    if (value == 0) return 0;
    // A negative value needs the bits of its complement plus the sign.
    const uint32_t magnitude =
        value < 0 ? ~static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // -4 complements to 3, which takes 2 bits, so it fits in 3 with its sign, while 4 needs 4.
    return UBitsNeeded(magnitude) + 1;
}

void BitWriter::WriteU8(uint8_t value) {
    FlushBits();
    bytes_.push_back(value);
}

void BitWriter::WriteU16(uint16_t value) {
    WriteU8(static_cast<uint8_t>(value));
    WriteU8(static_cast<uint8_t>(value >> 8));
}

void BitWriter::WriteS16(int16_t value) {
    WriteU16(static_cast<uint16_t>(value));
}

void BitWriter::WriteU32(uint32_t value) {
    WriteU16(static_cast<uint16_t>(value));
    WriteU16(static_cast<uint16_t>(value >> 16));
}

void BitWriter::WriteBytes(const void* data, size_t n) {
    FlushBits();
    // An empty vector may hand over a null pointer; pending bits have been flushed even so.
    if (n == 0) return;
    const auto* p = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), p, p + n);
}

void BitWriter::WriteString(std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("BitWriter::WriteString: text contains a NUL");
    WriteBytes(text.data(), text.size());
    WriteU8(0);
}

void BitWriter::WriteUBits(uint32_t value, uint32_t n) {
    if (n > 32) throw std::out_of_range("BitWriter::WriteUBits: more than 32 bits");
    if (n < 32 && (static_cast<uint64_t>(value) >> n) != 0)
        throw std::out_of_range("BitWriter::WriteUBits: " + std::to_string(value) +
                                " does not fit in " + std::to_string(n) + " bits");
    // At most 7 pending bits plus 32 new ones: a 64-bit accumulator holds them.
    uint64_t acc = (static_cast<uint64_t>(bitBuffer_) << n) | value;
    uint32_t count = bitCount_ + n;
    // With 101 pending, writing 9 in 6 bits makes acc 329 and count 9: the byte 329 >> 1 = 0xA4
    // goes out and one bit, 1, stays pending.
    while (count >= 8) {
        count -= 8;
        bytes_.push_back(static_cast<uint8_t>(acc >> count));
    }
    bitBuffer_ = static_cast<uint32_t>(acc & ((1u << count) - 1));
    bitCount_ = count;
}

void BitWriter::WriteSBits(int32_t value, uint32_t n) {
    if (n > 32) throw std::out_of_range("BitWriter::WriteSBits: more than 32 bits");
    if (SBitsNeeded(value) > n)
        throw std::out_of_range("BitWriter::WriteSBits: " + std::to_string(value) +
                                " does not fit in " + std::to_string(n) + " bits");
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. The mask drops the sign
    // copies above bit n, which WriteUBits would refuse: -3 in 5 bits becomes 29.
    const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    WriteUBits(static_cast<uint32_t>(value) & mask, n);
}

void BitWriter::FlushBits() {
    if (bitCount_ == 0) return;
    // Pending bits move to the top of the byte: 101 becomes 0xA0.
    bytes_.push_back(static_cast<uint8_t>(bitBuffer_ << (8 - bitCount_)));
    bitBuffer_ = 0;
    bitCount_ = 0;
}

size_t BitWriter::Size() {
    FlushBits();
    return bytes_.size();
}

const std::vector<uint8_t>& BitWriter::Bytes() {
    FlushBits();
    return bytes_;
}

std::vector<uint8_t> BitWriter::Take() {
    FlushBits();
    std::vector<uint8_t> out;
    out.swap(bytes_);
    return out;
}

}  // namespace vorla
