// One smoother call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `reference` takes the direct walks and sortEvents (see
// smoothAndSort): the same result, the way the benchmarks measure against.
int32_t smoothCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t controller,
                   bool reference);
