#include "smooth_call.h"

#include "controller_pass.h"
#include "convcore.h"
#include "smoother_params.h"

namespace {

// Whether a note comes before the end event: a list without notes is not smoothed.
bool listHasNote(const Event* first)
{
    for (const Event* e = first; !isEndEvent(*e); ++e)
        if (isNote(*e)) return true;
    return false;
}

}  // namespace

int32_t smoothCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t controller,
                   bool reference)
{
    SmootherParams settings = readSmootherParams(params);
    uint8_t controllerNumber = uint8_t(controller & 0xFF);

    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;

    // A threshold or step of 0 or below smooths nothing; the purge still
    // runs, dropping removed events, also those that came in marked. The
    // end time stays as it came.
    if (canSmooth(settings) && listHasNote(list.first) && !smoothAndSort(list, controllerNumber, settings, reference))
        return 0;
    purgeDeleted(list);
    closeEventList(list);
    return 1;
}
