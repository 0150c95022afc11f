// A converter for the host's tests only (never installed) that fails as a
// broken plug-in would, on lists marked for it by controller 119: value 1
// crashes the process, value 2 never returns. Any other list is left as it is.
#include <csignal>

#include "convcore.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void*, HGLOBAL* eventBlock, int32_t* capacity,
                                                     int32_t* used, const VariationRecord*, const VariationRecord*,
                                                     uint32_t, int32_t, uint32_t, uint32_t)
{
    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    int mark = 0;
    for (const Event* e = list.first; !isEndEvent(*e); ++e)
        if (isController(*e) && eventData1(*e) == 119) mark = controllerValue(*e);
    closeEventList(list);
    if (mark == 1) std::raise(SIGSEGV);
    while (mark == 2) {
        static volatile int spin = 0;
        spin = spin + 1;
    }
    return 1;
}
