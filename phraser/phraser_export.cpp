// The phraser plug-in's one export: its call on the host's arguments.
#include "convcore.h"
#include "phraser.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
    int32_t* capacity, int32_t* used, const VariationRecord*, const VariationRecord*, uint32_t timeSig, int32_t,
    uint32_t resolution, uint32_t)
{
    return phraseCall(params, eventBlock, capacity, used, timeSig, resolution, false);
}
