/*
 * Decodes the host's 42-byte doubler block into DoublerParams; every offset comes from
 * DOUBLER_PARAMS by field name, so the layout table alone decides where each value is read.
 */
#include "doubler_params.h"

#include "candidate_params.h"
#include "doubler_fields.h"
#include "param_bytes.h"

namespace {
// Being consteval, each lookup is resolved while compiling, so the reads below use fixed offsets.
consteval size_t at(std::string_view field, FieldType type = FieldType::i16)
{
    return offsetOf(DOUBLER_PARAMS, field, type);
}
}  // namespace

DoublerParams readDoublerParams(const void* block)
{
    DoublerParams p{};
    p.stampStage = readI16(block, at("stampStage"));
    p.select = readCandidateParams(block, candidateOffsets(DOUBLER_PARAMS));
    p.transpose = readI16(block, at("transpose"));
    p.fromPrevKey = readI16(block, at("fromPrevKey"));
    p.shift = readI16(block, at("shift"));
    p.keepLength = readI16(block, at("keepLength"));
    p.copyLength = readI16(block, at("copyLength"));
    p.clipToNote = readI16(block, at("clipToNote"));
    p.velocityScale = readF64(block, at("velocityScale", FieldType::f64));
    return p;
}
