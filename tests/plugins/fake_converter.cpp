// A converter for the host's tests only (never installed): what it does is
// set by its parameter block, so the runner's paths can be driven exactly.
//   offset 0: records to append (notes of key 1 at time 0)
//   offset 2: 0 normal; 1 return 0 with the block kept; 2 return 1 with a
//             *used that is not a multiple of 8; 3 every tempo record one
//             beat per minute faster
#include "convcore.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
                                                     int32_t* capacity, int32_t* used, const VariationRecord*,
                                                     const VariationRecord*, uint32_t, int32_t, uint32_t, uint32_t)
{
    int16_t appends = readI16(params, 0);
    int16_t mode = readI16(params, 2);
    if (mode == 1) return 0;
    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    if (mode == 3)
        for (Event* e = list.first; e < list.first + *list.used / 8; ++e)
            if (isTempo(*e)) e->bytes[5] = uint8_t(e->bytes[5] + 1);
    for (int i = 0; i < appends; ++i)
        if (!appendEvent(list, makeEvent(0, 1, 64, 10, 0, 0))) return 0;
    if (list.appended) sortEvents(list);
    if (mode == 2) *used += 3;
    closeEventList(list);
    return 1;
}
