// The quantizer: note starts snap to a grid that restarts at every bar
// line, lengths to whole grid steps plus an offset; then repeats of a key
// inside a held note are removed. Works in place: never appends, never
// sorts, never changes the end event's time.
#include "convcore.h"
#include "quantize_call.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
                                                      int32_t* capacity, int32_t* used,
                                                      const VariationRecord* variationScale,
                                                      const VariationRecord* variationBase, uint32_t timeSig,
                                                      int32_t, uint32_t resolution, uint32_t)
{
    return quantizeCall(params, eventBlock, capacity, used, variationScale, variationBase, timeSig, resolution, false);
}
