// One quantizer call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "variation.h"
#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `reference` has every repeat collection walk the records
// (see removeAllRepeats): the same result, the way the benchmarks measure
// against.
int32_t quantizeCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                     const VariationRecord* variationScale, const VariationRecord* variationBase, uint32_t timeSig,
                     uint32_t resolution, bool reference);
