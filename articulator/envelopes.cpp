#include "envelopes.h"

#include "closing_search.h"
#include "envelope_values.h"

namespace {

// Per envelope kind, for lists not in time order; released by releaseClosingIndex.
KindTimes closingIndex[3];

bool isEnvelopeEvent(const Envelope& env, const Event& e)
{
    if (env.kind == EnvelopeKind::PitchBend) return isPitchBend(e);
    return isController(e) && eventData1(e) == env.controllerNumber;  // of any channel
}

int32_t envelopeEventValue(const Envelope& env, const Event& e)
{
    return env.kind == EnvelopeKind::PitchBend ? coarseBend(e) : controllerValue(e);
}

void storeEnvelopeValue(const Envelope& env, Event& e, int32_t value)
{
    if (env.kind == EnvelopeKind::PitchBend)
        setCoarseBend(e, value);
    else
        e.bytes[5] = uint8_t(value);
}

int32_t envelopeValueAt(const Envelope& env, int32_t v, int32_t o, int32_t L)
{
    switch (env.kind) {
    case EnvelopeKind::Expression: return expressionAt(env.curve, env.strength, v, o, L);
    case EnvelopeKind::Modulation: return modulationAt(env.curve, env.strength, v, o, L);
    case EnvelopeKind::PitchBend: return pitchBendAt(env.curve, env.strength, v, o, L);
    }
    return v;
}

// Writes an envelope event of the kind into `e`, byte by byte.
void writeEnvelopeEvent(Event& e, const Envelope& env, int32_t time, uint8_t channel, int32_t value)
{
    bool pitchBend = env.kind == EnvelopeKind::PitchBend;
    setEventTime(e, time);
    e.bytes[3] = uint8_t((pitchBend ? STATUS_PITCHBEND : STATUS_CONTROLLER) | channel);
    e.bytes[4] = pitchBend ? 0 : env.controllerNumber;
    e.bytes[5] = pitchBend ? 0 : uint8_t(value);
    e.bytes[6] = 0;
    e.bytes[7] = 0;
    if (pitchBend) setCoarseBend(e, value);
}

// Appends one envelope event, written straight into its slot (built
// elsewhere and copied, it would be read back before its byte writes had
// landed, a stall per event).
int appendEnvelopeEvent(EventList& list, const Envelope& env, int32_t time, uint8_t channel, int32_t value)
{
    Event* slot = appendSlot(list);
    if (!slot) return 0;
    writeEnvelopeEvent(*slot, env, time, channel, value);
    return 1;
}

}  // namespace

int drawEnvelope(EventList& list, const Envelope& env, const NoteSpan& note, int32_t valueInForce,
                 ClosingSearch closing)
{
    if (note.length <= 0) return 1;
    // A step below 1 would never advance: the envelope is left out (its
    // strength has been drawn all the same).
    if (env.step < 1) return 1;

    int32_t end = note.time + note.length;
    int32_t base = valueInForce;
    int32_t last = base;
    Event* p = note.firstAtTime;
    bool reachedEndEvent = false;

    for (int32_t t = note.time; t < end && !reachedEndEvent; t += env.step) {
        // Existing events up to this step are rescaled at their own offset
        // and become the base for the steps after them.
        bool existingAtStep = false;
        for (int32_t time; (time = eventTime(*p)) <= t; ++p) {
            if (isEndEvent(*p)) {
                reachedEndEvent = true;
                break;
            }
            if (!isEnvelopeEvent(env, *p)) continue;
            base = envelopeEventValue(env, *p);
            last = envelopeValueAt(env, base, time - note.time, note.length);
            storeEnvelopeValue(env, *p, last);
            if (time == t) existingAtStep = true;
        }
        if (reachedEndEvent || existingAtStep) continue;

        int32_t value = envelopeValueAt(env, base, t - note.time, note.length);
        if (value == last) continue;
        last = value;
        if (!appendEnvelopeEvent(list, env, t, note.channel, value)) return 0;
    }

    // Restore the value in force, unless the list has an event of this kind
    // at the end already (only the records before the end event count).
    if (last == base) return 1;
    auto ofKind = [&env](const Event& e) { return isEnvelopeEvent(env, e); };
    bool endTaken = closing == ClosingSearch::LookAhead ? holdsEventAtFrom(p, end, ofKind)
                    : closing == ClosingSearch::Indexed
                        ? holdsEventAtIndexed(closingIndex[int(env.kind)], list.first, end, ofKind)
                        : holdsEventAtAnywhere(list.first, end, ofKind);
    if (endTaken) return 1;
    return appendEnvelopeEvent(list, env, end, note.channel, base);
}

void releaseClosingIndex()
{
    for (KindTimes& index : closingIndex) releaseKindTimes(index);
}
