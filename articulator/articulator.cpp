// The articulator: gives the selected notes a performance. For each note it
// draws random strengths, changes velocity and length, scales the tempo for
// the note's duration and draws expression, modulation and pitch-bend
// envelopes across it.
#include "articulator.h"

#include <algorithm>

#include "closing_search.h"
#include "convcore.h"
#include "envelopes.h"
#include "note_scaling.h"
#include "phrase_reference.h"
#include "articulator_params.h"
#include "tempo_change.h"
#include "tracking.h"

namespace {

ArticulatorParams settings;  // static storage, refilled by every call
bool directWalks = false;      // the call's choice of searches (see articulateCall)

struct Strengths {
    int16_t tempo = 0, velocity = 0, expression = 0, length = 0, pitchBend = 0, modulation = 0;
};

// The latest time or note end over the records before the end event, as
// the pass leaves them, and that end event: gathered by the pass, so that
// raising the end time needs no second walk.
struct PassEnd {
    Event* endEvent;
    int32_t latest;
};

bool articulatePass(EventList& list, PassEnd& passEnd);
void finishList(EventList& list, const PassEnd& passEnd);

}  // namespace

int32_t articulateCall(const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                       const VariationRecord* variationScale, const VariationRecord* variationBase,
                       uint32_t resolution, uint32_t controller, bool direct)
{
    settings = readArticulatorParams(params, variationScale, variationBase, resolution, controller);
    directWalks = direct;
    if (!anyAspectActive(settings)) return 1;
    seedFromClock();

    EventList list;
    if (!openEventList(list, eventBlock, capacity, used)) return 0;
    PassEnd passEnd{};
    bool passed = articulatePass(list, passEnd);
    releaseClosingIndex();
    if (!passed) return 0;  // an append found the block full: it is gone
    finishList(list, passEnd);
    return 1;
}

namespace {

// The values in force at the start: those set by the records at time 0.
ValuesInForce valuesAtListStart(const Event* first)
{
    ValuesInForce values;
    for (const Event* e = first; !isEndEvent(*e) && eventTime(*e) == 0; ++e)
        trackRecord(values, *e, settings.expressionController);
    return values;
}

// The time of the note's phrase-marker reference: mode 1 the next marker or
// the end event, any other mode the previous marker (byte 5 zero) or the
// list's first record, from what the pass has met. False when another note
// comes first.
bool phraseReference(const Event* first, const Event* note, const PreviousMarker& met, int32_t& referenceTime)
{
    if (settings.candidate.distanceMode == 1) {
        for (const Event* e = note + 1;; ++e) {
            if (isNote(*e)) return false;
            if (isPhraseMarker(*e) || isEndEvent(*e)) {
                referenceTime = eventTime(*e);
                return true;
            }
        }
    }
    // distanceMode values other than 0 and 1 count as 0.
    if (directWalks) return previousMarkerByWalk(first, note, referenceTime);
    return previousMarkerMet(met, first, note, referenceTime);
}

// The articulator's distance test. The reference search runs even when
// the window is switched off, since it rejects notes of its own.
bool distancePasses(const Event* first, const Event* note, const PreviousMarker& met)
{
    int32_t referenceTime;
    if (!phraseReference(first, note, met, referenceTime)) return false;
    if (settings.distanceOff != 0) return true;
    int32_t d = eventTime(*note) - referenceTime;
    int32_t low = int32_t(settings.candidate.distanceMin) * settings.resolution / 16;
    int32_t high = int32_t(settings.candidate.distanceMax) * settings.resolution / 16;
    return d >= low && d <= high;
}

Event* firstRecordAtTime(Event* first, Event* note)
{
    Event* e = note;
    while (e != first && eventTime(e[-1]) == eventTime(*note)) --e;
    return e;
}

// One draw per active aspect, in this fixed order, so that each aspect
// gets the same generator value whatever the note's changes turn out to be.
Strengths drawStrengths()
{
    Strengths s;
    auto draw = [](int aspect) { return drawStrength(settings.scale, settings.base, aspect, 10, 400); };
    if (settings.tempoActive) s.tempo = draw(VAR_TEMPO);
    if (settings.velocityActive) s.velocity = draw(VAR_VELOCITY);
    if (settings.expressionActive) s.expression = draw(VAR_EXPRESSION);
    if (settings.lengthActive) s.length = draw(VAR_LENGTH);
    if (settings.pitchBendActive) s.pitchBend = draw(VAR_PITCHBEND);
    if (settings.modulationActive) s.modulation = draw(VAR_MODULATION);
    return s;
}

void changeLength(Event* note, int16_t strength, CandidateScan& scan)
{
    int32_t n;
    if (settings.legato != 0) {
        // A gap longer than the 16-bit length field holds is stored as 65535.
        n = std::min(gapToNextNote(note), MAX_NOTE_LENGTH);
    } else if (settings.lengthPercent != 100) {
        n = cutAtSameKey(note, scaleLength(noteLength(*note), settings.lengthPercent, strength));
    } else {
        return;
    }
    setNoteLength(*note, n);
    scan.maxEnd = std::max(scan.maxEnd, eventTime(*note) + n);
}

// Envelopes in the order expression, modulation, pitch bend.
int drawEnvelopes(EventList& list, const NoteSpan& span, const Strengths& s, const ValuesInForce& atNote,
                  ClosingSearch closing)
{
    if (settings.expressionActive) {
        Envelope expression{EnvelopeKind::Expression, settings.expressionCurve, s.expression, settings.envelopeStep,
                            settings.expressionController};
        if (!drawEnvelope(list, expression, span, atNote.expression, closing)) return 0;
    }
    if (settings.modulationActive) {
        Envelope modulation{EnvelopeKind::Modulation, settings.modulationCurve, s.modulation, settings.modulationStep,
                            MODULATION_CONTROLLER};
        if (!drawEnvelope(list, modulation, span, atNote.modulation, closing)) return 0;
    }
    if (settings.pitchBendActive) {
        Envelope pitchBend{EnvelopeKind::PitchBend, settings.pitchBendCurve, s.pitchBend, settings.envelopeStep, 0};
        if (!drawEnvelope(list, pitchBend, span, atNote.pitchBend, closing)) return 0;
    }
    return 1;
}

// Velocity, length, tempo, envelopes and stage of one selected note, with
// the values that were in force when the scan reached it. Returns 0 when an
// append found the block full.
int processSelectedNote(EventList& list, Event* note, const ValuesInForce& atNote, CandidateScan& scan,
                        ClosingSearch closing)
{
    Event* firstAtTime = firstRecordAtTime(list.first, note);
    Strengths s = drawStrengths();

    if (settings.velocityActive && settings.velocityPercent != 100)
        setNoteVelocity(*note, scaleVelocity(noteVelocity(*note), settings.velocityPercent, s.velocity));
    if (settings.lengthActive) changeLength(note, s.length, scan);

    int32_t time = eventTime(*note);
    int32_t length = noteLength(*note);
    if (settings.tempoActive && settings.tempoPercent != 100) {
        TempoChange change{time, time + length, atNote.tempo, settings.tempoPercent, s.tempo};
        if (!changeTempo(list, firstAtTime, change)) return 0;
    }
    NoteSpan span{firstAtTime, time, length, uint8_t(noteChannel(*note))};
    if (!drawEnvelopes(list, span, s, atNote, closing)) return 0;

    if (settings.stampStage != 0) setNoteStage(*note, settings.candidate.ownStage);
    return 1;
}

// Folds how far a record reaches into `latest`.
inline void foldEnd(int32_t& latest, const Event& e) { latest = std::max(latest, recordEnd(e)); }

// One pass from the first record to the end event. Non-note records update
// the values in force; each note goes through the candidate test and, when
// selected, is processed with the values in force before the test's walk to
// the next note. Every record is folded into the latest end once the pass
// is done changing it (only a processed note's own length changes). Returns
// false when an append found the block full.
bool articulatePass(EventList& list, PassEnd& passEnd)
{
    ValuesInForce values = valuesAtListStart(list.first);
    ClosingSearch closing = directWalks                        ? ClosingSearch::WholeList
                            : recordsInTimeOrder(list.first) ? ClosingSearch::LookAhead
                                                             : ClosingSearch::Indexed;
    const Event* first = list.first;
    PreviousMarker met;  // of the records before the one under test
    auto distance = [first, &met](const Event* note, const CandidateScan&) { return distancePasses(first, note, met); };

    CandidateScan scan;
    int32_t latest = 0;
    Event* e = list.first;
    while (!isEndEvent(*e)) {
        if (!isNote(*e)) {
            trackRecord(values, *e, settings.expressionController);
            meetRecord(met, *e);
            foldEnd(latest, *e);
            ++e;
            continue;
        }
        ValuesInForce atNote = values;
        CandidateResult result = testCandidate(e, scan, settings.candidate, settings.resolution, distance);
        Event* resume = e + (result.resume - e);
        meetRecord(met, *e);
        // The records the test walked over on its way to the next note, as
        // they were before the note was processed.
        for (Event* p = e + 1; p < resume; ++p) {
            trackRecord(values, *p, settings.expressionController);
            meetRecord(met, *p);
            foldEnd(latest, *p);
        }
        if (result.candidate && !processSelectedNote(list, e, atNote, scan, closing)) return false;
        foldEnd(latest, *e);
        e = resume;
    }
    passEnd = PassEnd{e, latest};
    return true;
}

// Every appended record lies within its note, so raising the end time first
// keeps the end event last after the sort.
void finishList(EventList& list, const PassEnd& passEnd)
{
    // The end time is raised to the latest end, capped at the largest 24-bit
    // time, never lowered; the direct form walks the list again for it.
    if (settings.lengthActive && directWalks)
        raiseEndTime(list.first);
    else if (settings.lengthActive && std::min(passEnd.latest, MAX_EVENT_TIME) > eventTime(*passEnd.endEvent))
        setEventTime(*passEnd.endEvent, std::min(passEnd.latest, MAX_EVENT_TIME));
    if (list.appended) sortEvents(list);
    closeEventList(list);
}

}  // namespace
