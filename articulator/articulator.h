// One articulator call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "variation.h"
#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `direct` takes the straightforward walks instead of the
// faster searches: the phrase reference walked back from every note, the
// test for an envelope event at a note's end over the whole list, and the
// end time from a walk over the finished list. The same result, the way
// the tests and benchmarks measure the faster searches against.
int32_t articulateCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                       const VariationRecord* variationScale, const VariationRecord* variationBase,
                       uint32_t resolution, uint32_t controller, bool direct);
