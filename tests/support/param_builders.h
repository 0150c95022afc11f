// A converter's parameter block filled by field name, at the offsets and in
// the types its own description (<converter>/<converter>_fields.h) gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "param_layout.h"
#include "plugin_run.h"

struct Params {
    const ParamLayout* layout;
    ParamBlock block;  // all zero until set

    explicit Params(const ParamLayout& of) : layout(&of), block(of.blockSize) {}

    // Writes element `element` of the field `name` in the field's type.
    // Throws on a name the layout lacks, an element past the field's end,
    // or a fraction for an integer field, so a mistyped builder fails its
    // test instead of filling the wrong bytes.
    Params& set(std::string_view name, double value, size_t element = 0);

    std::vector<uint8_t> bytes() const { return block.bytes; }
};

// The field `name` of the layout; throws when there is none.
const ParamField& fieldOf(const ParamLayout& layout, std::string_view name);
