#include "note_distance.h"

namespace {

constexpr NoteDistance NO_DISTANCE{false, 0};

NoteDistance measuredFrom(const Event* note, int32_t referenceTime) { return {true, eventTime(*note) - referenceTime}; }

}  // namespace

NoteDistance distanceFromBarOrPreviousNote(const Event* note, const Event* previousNote, int mode, int16_t barTicks)
{
    switch (mode) {
    case DISTANCE_IN_BAR:
        // A bar of 0 ticks has no position in it: the note is not tested.
        if (barTicks == 0) return NO_DISTANCE;
        return {true, eventTime(*note) % barTicks};
    case DISTANCE_FROM_PREV_START:
        if (!previousNote) return NO_DISTANCE;
        return measuredFrom(note, eventTime(*previousNote));
    case DISTANCE_FROM_PREV_END:
        if (!previousNote) return NO_DISTANCE;
        return measuredFrom(note, noteEnd(*previousNote));
    default:
        // Mode 0, and any mode outside 0..5, has no distance test; the
        // phrase modes are measured by noteDistance.
        return NO_DISTANCE;
    }
}

NoteDistance noteDistance(const Event* first, const Event* note, const Event* previousNote, int mode, int16_t barTicks,
                          PhraseSearch& search)
{
    if (mode == DISTANCE_FROM_PREV_PHRASE) {
        if (note == first) return {true, 0};
        if (!search.scannedTo) search.scannedTo = first + 1;
        for (; search.scannedTo < note; ++search.scannedTo)
            if (isPhraseMarker(*search.scannedTo) && eventData2(*search.scannedTo) == 0)
                search.previousMarker = search.scannedTo;
        return measuredFrom(note, eventTime(search.previousMarker ? *search.previousMarker : *first));
    }
    if (mode == DISTANCE_TO_NEXT_PHRASE) {
        // A marker found for an earlier note is still the first after this one
        // when it lies behind it: no marker comes between.
        if (!search.nextMarker || search.nextMarker <= note) {
            const Event* e = note + 1;
            while (!isPhraseMarker(*e) && !isEndEvent(*e)) ++e;
            search.nextMarker = e;
        }
        return measuredFrom(note, eventTime(*search.nextMarker));
    }
    return distanceFromBarOrPreviousNote(note, previousNote, mode, barTicks);
}

bool distancePasses(NoteDistance distance, const CandidateParams& p, int16_t resolution)
{
    if (!distance.measured || distance.ticks == -1) return true;
    int32_t low = (int32_t(p.distanceMin) * resolution) >> 4;
    int32_t high = (int32_t(p.distanceMax) * resolution) >> 4;
    return low <= distance.ticks && distance.ticks <= high;
}
