// The smoother: follows one controller through the list and replaces every
// jump of its value by a ramp of controller events.
#include "controller_pass.h"
#include "convcore.h"
#include "smoother_settings.h"

namespace {

// The settings of the running call, copied from the host's block.
SmootherSettings settings;

// Whether a note comes before the end event: a list without notes is not smoothed.
bool listHasNote(const Event* first)
{
    for (const Event* e = first; !isEndEvent(*e); ++e)
        if (isNote(*e)) return true;
    return false;
}

// Appended ramps go into order; removed events, also those that came in
// marked, are dropped. The end time stays as it came.
void finishList(EventList& list)
{
    if (list.appended) sortEvents(list);
    purgeDeleted(list);
}

}  // namespace

extern "C" ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t, const void* params, HGLOBAL* eventBlock,
                                                     int32_t* capacity, int32_t* used, const VariationRecord*,
                                                     const VariationRecord*, uint32_t, int32_t, uint32_t,
                                                     uint32_t controller)
{
    settings = readSmootherSettings(params);
    uint8_t controllerNumber = uint8_t(controller & 0xFF);

    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;

    // A threshold or step of 0 or below smooths nothing; the purge still runs.
    if (canSmooth(settings) && listHasNote(list.first) && !smoothJumps(list, controllerNumber, settings)) return 0;

    finishList(list);
    closeEventList(list);
    return 1;
}
