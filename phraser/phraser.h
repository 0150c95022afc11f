// One phraser call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `direct` has the occupancy map cleared, filled and searched
// entry by entry over each whole window, instead of over the part the
// notes set: the same result, the way the tests measure the faster map
// against.
int32_t phraseCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t timeSig,
                   uint32_t resolution, bool direct);
