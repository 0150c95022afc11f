// The doubler: appends a transposed, shifted copy of every free-standing
// note chosen by the candidate test, then re-sorts the list, shortens notes
// that run into a later note of the same key, drops those left without
// length and sets the end time.
#include "doubler.h"

#include "convcore.h"
#include "doubler_params.h"
#include "note_copy.h"
#include "note_distance.h"
#include "same_key_trim.h"

namespace {

DoublerParams settings;  // refilled at the start of every call
bool directWalks = false;  // the call's choice of searches (see doubleCall)

bool doublingPass(EventList& list, int16_t resolution, int16_t barTicks);
bool doubleNote(EventList& list, Event& note, const Event* previousNote, int16_t resolution);
void finishList(EventList& list);

}  // namespace

int32_t doubleCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used, uint32_t timeSig,
                   uint32_t resolution, bool direct)
{
    settings = readDoublerParams(params);
    directWalks = direct;
    // Seeded like the other converters that use variation, though nothing here draws.
    seedFromClock();
    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    int16_t ticksPerQuarter = resolutionArg(resolution);
    int16_t ticksPerBar = int16_t(barTicks(timeSig, ticksPerQuarter));  // held in 16 bits

    if (!doublingPass(list, ticksPerQuarter, ticksPerBar)) return 0;  // the block is gone
    if (list.appended) finishList(list);

    closeEventList(list);
    return 1;
}

namespace {

// Scans the list to the end event and doubles every candidate; the copies
// go behind the end event, out of the scan's reach. Returns false when an
// append found the block full.
bool doublingPass(EventList& list, int16_t resolution, int16_t barTicks)
{
    const CandidateParams& select = settings.select;
    PhraseSearch phraseSearch;
    auto distanceTest = [&](const Event* note, const CandidateScan& scan) {
        NoteDistance d = directWalks
                             ? noteDistanceByWalk(list.first, note, scan.previousNote, select.distanceMode, barTicks)
                             : noteDistance(list.first, note, scan.previousNote, select.distanceMode, barTicks,
                                            phraseSearch);
        return distancePasses(d, select, resolution);
    };
    CandidateScan scan;
    Event* e = list.first;
    while (!isEndEvent(*e)) {
        if (!isNote(*e)) {
            ++e;
            continue;
        }
        CandidateResult r = testCandidate(e, scan, select, resolution, distanceTest);
        if (r.candidate && !doubleNote(list, *e, scan.previousNote, resolution)) return false;
        e = list.first + (r.resume - list.first);
    }
    return true;
}

// Stamps the candidate and appends its copy, if it gets one. The stamp
// stays even when no copy is made. Returns false when the block was full.
bool doubleNote(EventList& list, Event& note, const Event* previousNote, int16_t resolution)
{
    if (settings.stampStage != 0) setNoteStage(note, settings.select.ownStage);
    Event copy;
    if (!makeCopy(note, previousNote, settings, resolution, copy)) return true;
    return appendEvent(list, copy) != 0;
}

// Runs only when something was appended: sort, trim notes of the same key
// that overlap, drop those trimmed to nothing, recompute the end time.
void finishList(EventList& list)
{
    parkEndEvent(list.first);  // the largest 24-bit time: later records must not sort behind it
    sortEvents(list);
    bool marked = directWalks ? trimSameKeyOverlapsByWalk(list.first) : trimSameKeyOverlaps(list.first);
    if (marked) purgeDeleted(list);
    setEndTime(list.first);
}

}  // namespace
