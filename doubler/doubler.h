// One doubler call from the host's arguments to the finished list.
#pragma once

#include <cstdint>

#include "zorp_plugin.h"

// What ZorpConvert returns for these arguments, the block changed as it
// changes it. `direct` takes the straightforward walks instead of the
// faster searches: each note's phrase distance walked from the note, and
// the same-key trim walked ahead from every note. The same result, the way
// the tests measure the faster searches against.
int32_t doubleCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t timeSig,
                   uint32_t resolution, bool direct);
