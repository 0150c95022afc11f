/*
 * Fills a converter's parameter block by field name: it looks the field up in its layout and
 * writes it through ParamBlock, low byte first.
 */
#include "param_builders.h"

#include <cmath>
#include <stdexcept>
#include <string>

const ParamField& fieldOf(const ParamLayout& layout, std::string_view name)
{
    for (const ParamField& f : layout.fields)
        if (f.name == name) return f;
    throw std::invalid_argument("no parameter field " + std::string(name));
}

Params& Params::set(std::string_view name, double value, size_t element)
{
    const ParamField& f = fieldOf(*layout, name);
    if (element >= f.count)
        throw std::out_of_range(std::string(name) + " has " + std::to_string(f.count) + " elements");
    // Element 2 of a field at offset 4 starts at 4 + 2 * elementBytes(type); a write past the
    // block throws from ParamBlock.
    size_t offset = f.offset + element * elementBytes(f.type);
    if (f.type == FieldType::f64) {
        block.f64(offset, value);
    } else {
        // Every type other than f64 is written as i16.
        if (value != std::trunc(value)) throw std::invalid_argument(std::string(name) + " takes whole numbers");
        block.i16(offset, int(value));
    }
    return *this;
}
