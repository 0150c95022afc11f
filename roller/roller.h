// One roller call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "variation.h"
#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `direct` takes the straightforward ways instead of the faster
// ones: every stroke built and then appended with appendEvent, and the
// finish as parkEndEvent, sortEvents and setEndTime walk the list, instead
// of the latest end gathered while the strokes are written. The same
// result, the way the tests measure the faster ways against.
int32_t rollCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                 const VariationRecord* variationScale, const VariationRecord* variationBase, uint32_t timeSig,
                 uint32_t resolution, bool direct);
