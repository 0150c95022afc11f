/*
 * Decodes the host's parameter block into QuantizerParams, reading each field as a 16-bit value at
 * the offset the layout table names.
 */
#include "quantizer_params.h"

#include "param_bytes.h"
#include "quantizer_fields.h"

namespace {
// Evaluated at compile time, so each offset is a constant.
consteval size_t at(std::string_view field) { return offsetOf(QUANTIZER_PARAMS, field); }
}  // namespace

QuantizerParams readQuantizerParams(const void* block)
{
    return QuantizerParams{readI16(block, at("stampStage")), readI16(block, at("ownStage")),
                           readI16(block, at("startGrid")), readI16(block, at("lengthGrid")),
                           readI16(block, at("lengthOffset"))};
}
