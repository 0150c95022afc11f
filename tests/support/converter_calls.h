// Each converter's call in ZorpConvert's form, its fast paths or (with
// `direct`) the straightforward walks they are tested against, for a test
// linked with that converter's code. Only the one a test names is built.
#pragma once

#include "../../articulator/articulator.h"
#include "../../doubler/doubler.h"
#include "../../phraser/phraser.h"
#include "../../quantizer/quantize_call.h"
#include "../../roller/roller.h"
#include "../../smoother/smooth_call.h"
#include "zorp_plugin.h"

// Fits the host's call form so a test can run a converter as the plug-in would; the unnamed
// arguments are not read, and `direct` chooses the plain walks (true) or the faster forms (false)
// at compile time.
template <bool direct>
int32_t ZORP_CALL articulatorCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                                  const VariationRecord* scale, const VariationRecord* base, uint32_t, int32_t,
                                  uint32_t resolution, uint32_t controller)
{
    // The handle, capacity and used count go through by pointer, so what articulateCall leaves in
    // them is what the calling test sees.
    return articulateCall(params, eventBlock, capacity, used, scale, base, resolution, controller, direct);
}

// Only the time signature and resolution are read here; the variation records and controller are
// dropped.
template <bool direct>
int32_t ZORP_CALL doublerCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                              const VariationRecord*, const VariationRecord*, uint32_t timeSig, int32_t,
                              uint32_t resolution, uint32_t)
{
    return doubleCall(params, eventBlock, capacity, used, timeSig, resolution, direct);
}

// Unlike the doubler, the roller also takes both variation records.
template <bool direct>
int32_t ZORP_CALL rollerCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                             const VariationRecord* scale, const VariationRecord* base, uint32_t timeSig, int32_t,
                             uint32_t resolution, uint32_t)
{
    return rollCall(params, eventBlock, capacity, used, scale, base, timeSig, resolution, direct);
}

// Takes the same arguments as the doubler.
template <bool direct>
int32_t ZORP_CALL phraserCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                              const VariationRecord*, const VariationRecord*, uint32_t timeSig, int32_t,
                              uint32_t resolution, uint32_t)
{
    return phraseCall(params, eventBlock, capacity, used, timeSig, resolution, direct);
}

// Takes the same arguments as the roller.
template <bool direct>
int32_t ZORP_CALL quantizerCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                                const VariationRecord* scale, const VariationRecord* base, uint32_t timeSig, int32_t,
                                uint32_t resolution, uint32_t)
{
    return quantizeCall(params, eventBlock, capacity, used, scale, base, timeSig, resolution, direct);
}

// The smoother tests hand smootherCall<false> and smootherCall<true> to
// expectSameOnTightCapacities, which runs both on the same capacities.
template <bool direct>
int32_t ZORP_CALL smootherCall(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                               const VariationRecord*, const VariationRecord*, uint32_t, int32_t, uint32_t,
                               uint32_t controller)
{
    // With `direct` true this runs the direct walks that the fast removals and placed ramps must
    // match byte for byte.
    return smoothCall(params, eventBlock, capacity, used, controller, direct);
}
