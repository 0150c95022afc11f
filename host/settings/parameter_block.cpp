/*
 * Stores and reads back one element of a field in a packed parameter block, low byte first: an i16
 * field has two bytes per element at offset + 2 × element, and any other type has eight bytes of a
 * double's bit pattern at offset + 8 × element.
 */
#include "settings/parameter_block.h"

#include <bit>

void putField(std::vector<uint8_t>& block, const FieldInfo& f, size_t element, double value)
{
    if (f.type == FieldType::i16) {
        auto v = uint16_t(int16_t(value));
        size_t at = f.offset + 2 * element;
        block[at] = uint8_t(v);
        block[at + 1] = uint8_t(v >> 8);
        return;
    }
    uint64_t bits = std::bit_cast<uint64_t>(value);
    size_t at = f.offset + 8 * element;
    for (int i = 0; i < 8; ++i) block[at + i] = uint8_t(bits >> (8 * i));
}

double getField(const std::vector<uint8_t>& block, const FieldInfo& f, size_t element)
{
    if (f.type == FieldType::i16) {
        size_t at = f.offset + 2 * element;
        // The int16_t cast restores the sign, so the bytes FF FF read back as -1.
        return int16_t(uint16_t(block[at] | block[at + 1] << 8));
    }
    uint64_t bits = 0;
    size_t at = f.offset + 8 * element;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | block[at + i];
    return std::bit_cast<double>(bits);
}
