// A converter's parameter block described field by field: where each field
// lies, its type and element count, and what the host accepts, proposes and
// explains for it. Each converter writes its description once, in its own
// folder; the plug-in takes offsets from it at compile time only (so none of
// the text reaches the plug-in), the host builds its tables and help from it,
// and the tests fill blocks by field name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

enum class FieldType { i16, f64 };

struct ParamField {
    std::string_view name;
    uint16_t offset;
    FieldType type;
    uint16_t count;    // 1, or the number of elements of an array
    double low, high;  // accepted values, both included
    std::string_view unit;
    double defaultValue;  // of every element, unless elementDefaults gives one per element
    std::string_view help;
    std::span<const double> elementDefaults = {};
};

struct ParamLayout {
    uint16_t blockSize;
    std::span<const ParamField> fields;
};

constexpr ParamField intField(std::string_view name, uint16_t offset, double low, double high, double def,
                              std::string_view unit, std::string_view help)
{
    return {name, offset, FieldType::i16, 1, low, high, unit, def, help};
}

constexpr ParamField intArray(std::string_view name, uint16_t offset, uint16_t count, double low, double high,
                              double def, std::string_view unit, std::string_view help,
                              std::span<const double> elementDefaults = {})
{
    return {name, offset, FieldType::i16, count, low, high, unit, def, help, elementDefaults};
}

constexpr size_t elementBytes(FieldType type) { return type == FieldType::f64 ? 8 : 2; }

constexpr size_t fieldEnd(const ParamField& f) { return f.offset + f.count * elementBytes(f.type); }

// Fields in offset order, none running into the next or past the block.
constexpr bool fieldsInOrderWithinBlock(const ParamLayout& layout)
{
    size_t end = 0;
    for (const ParamField& f : layout.fields) {
        if (f.offset < end || f.count == 0) return false;
        end = fieldEnd(f);
    }
    return end <= layout.blockSize;
}

// Bytes of the block that no field covers (the plug-in ignores them or
// takes them as they come).
constexpr size_t uncoveredBytes(const ParamLayout& layout)
{
    size_t covered = 0;
    for (const ParamField& f : layout.fields) covered += fieldEnd(f) - f.offset;
    return layout.blockSize - covered;
}

namespace param_layout_detail {
// Never defined: a compile-time lookup that reaches it does not compile.
void noFieldOfThatNameTypeAndCount();
}  // namespace param_layout_detail

// The field `name`, found while compiling.
consteval const ParamField& fieldNamed(const ParamLayout& layout, std::string_view name)
{
    for (const ParamField& f : layout.fields)
        if (f.name == name) return f;
    param_layout_detail::noFieldOfThatNameTypeAndCount();
    return layout.fields[0];
}

// Where a plug-in reads the field `name`: it must have the type and element
// count the reader expects, or the reader does not compile.
consteval size_t offsetOf(const ParamLayout& layout, std::string_view name, FieldType type = FieldType::i16,
                          size_t count = 1)
{
    const ParamField& f = fieldNamed(layout, name);
    if (f.type != type || f.count != count) param_layout_detail::noFieldOfThatNameTypeAndCount();
    return f.offset;
}
