// Full blocks: a converter's fast path and its direct walk run on the same
// call with every capacity the call can run out of, compared on everything
// the host sees.
#pragma once

#include <cstdint>
#include <string>

#include "plugin_run.h"

// What one sweep met, so that a test can check that its lists do run full.
struct TightSweep {
    bool same = true;     // false after the first difference (reported as a test failure)
    int capacities = 0;   // capacities tried
    int full = 0;         // of them, those on which the block ran full
    int32_t needed = -1;  // the least capacity on which the direct walk finished; -1: none up to the sweep's end
    bool grew = false;    // the direct walk finished, needing more than the incoming *used
};

// Sweeps added up, so that a test can check its lists do run the block full
// and do make calls grow.
struct SweepTally {
    int full = 0;   // capacities on which the block ran full
    int grown = 0;  // sweeps whose call grew

    void add(const TightSweep& sweep)
    {
        full += sweep.full;
        grown += sweep.grew;
    }
};

// Runs `fast` and `direct` on `call` with *capacity from the incoming *used
// up to the least capacity on which the direct walk finishes, in steps of 8,
// and with a few capacities that are not multiples of 8 in between and
// just past it. The sweep ends at the call's own capacity (or its list plus
// `spare` records) when the direct walk needs more. Each pair must agree on
// the return value, whether the handle is null, *used, *capacity, the
// block's locks, unlocks and frees and, while the block lives, the bytes up
// to *used. `context` names the case in a failure.
TightSweep expectSameOnTightCapacities(ZorpConvertFn fast, ZorpConvertFn direct, const ConvertCall& call,
                                       const std::string& context);
