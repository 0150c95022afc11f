// Little-endian fields of a host's packed parameter block, read at any
// alignment.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline int16_t readI16(const void* block, size_t offset)
{
    const auto* p = static_cast<const uint8_t*>(block) + offset;
    return int16_t(uint16_t(p[0] | p[1] << 8));
}

inline double readF64(const void* block, size_t offset)
{
    const auto* p = static_cast<const uint8_t*>(block) + offset;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | p[i];
    return std::bit_cast<double>(bits);
}

// Whether the 8 bytes at offset are exactly those of the double `value`.
inline bool bytesAreDouble(const void* block, size_t offset, double value)
{
    const auto* p = static_cast<const uint8_t*>(block) + offset;
    uint64_t bits = std::bit_cast<uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        if (p[i] != uint8_t(bits >> (8 * i))) return false;
    return true;
}
