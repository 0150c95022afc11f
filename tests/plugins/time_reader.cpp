// A converter for the host's tests only (never installed) that seeds from
// the C library's time(), as a plug-in built elsewhere does, and never asks
// the clock library: every note's velocity becomes a draw from that seed.
// Built without the clock library, it shows whether the host's clock
// reaches such a plug-in.
#include <ctime>

#include "records.h"
#include "zorp_plugin.h"

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void*, HGLOBAL* eventBlock, int32_t*,
                                                     int32_t* used, const VariationRecord*, const VariationRecord*,
                                                     uint32_t, int32_t, uint32_t, uint32_t)
{
    uint32_t state = uint32_t(std::time(nullptr));
    auto* first = static_cast<Event*>(GlobalLock(*eventBlock));
    if (!first) return 0;
    for (Event* e = first; e < first + *used / 8 && !isEndEvent(*e); ++e) {
        if (!isNote(*e)) continue;
        state = state * 214013u + 2531011u;
        setNoteVelocity(*e, 1 + int((state >> 16) & 0x7FFF) % 127);
    }
    GlobalUnlock(*eventBlock);
    return 1;
}
