// The smoother: follows one controller through the list and replaces every
// jump of its value by a ramp of controller events.
#include "convcore.h"
#include "smooth_call.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
                                                     int32_t* capacity, int32_t* used, const VariationRecord*,
                                                     const VariationRecord*, uint32_t, int32_t, uint32_t,
                                                     uint32_t controller)
{
    return smoothCall(params, eventBlock, capacity, used, controller, false);
}
