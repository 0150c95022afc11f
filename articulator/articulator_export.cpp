// The articulator plug-in's one export: its call on the host's arguments.
#include "articulator.h"
#include "convcore.h"

// The host passes three arguments this export never reads (the leading int32 and the two between
// variationBase and resolution); the rest go straight to articulateCall.
extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
                                                    int32_t* capacity, int32_t* used,
                                                    const VariationRecord* variationScale,
                                                    const VariationRecord* variationBase, uint32_t, int32_t,
                                                    uint32_t resolution, uint32_t controller)
{
    // false chooses the faster searches over the direct walks; both give the same result.
    return articulateCall(params, eventBlock, capacity, used, variationScale, variationBase, resolution, controller,
                          false);
}
