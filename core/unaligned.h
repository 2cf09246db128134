// Native-order loads of 16 and 32 bits from any byte address (frame buffer
// and bitmap rows are not always aligned for their pixels).
#pragma once

#include <cstdint>
#include <cstring>

namespace vorla {

inline uint32_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace vorla
