#include "tempo_change.h"

#include "note_scaling.h"

namespace {

Event tempoEvent(int32_t time, int32_t bpm) { return makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(bpm)); }

// An existing tempo event inside the note: it becomes the tempo to restore,
// and takes its scaled value unless that equals the tempo last written.
void rescaleTempoEvent(Event& e, const TempoChange& change, int32_t& tempo, int32_t& written)
{
    tempo = eventData2(e);
    int32_t scaled = scaleTempo(tempo, change.percent, change.strength);
    if (scaled != written) {
        written = scaled;
        e.bytes[5] = uint8_t(scaled);
    }
}

}  // namespace

int changeTempo(EventList& list, Event* firstAtTime, const TempoChange& change)
{
    int32_t tempo = change.tempo;
    int32_t written = tempo;

    // At the start: scale the tempo events lying there, or add one.
    Event* p = firstAtTime;
    bool tempoAtStart = false;
    for (; !isEndEvent(*p) && eventTime(*p) == change.noteTime; ++p) {
        if (!isTempo(*p)) continue;
        tempoAtStart = true;
        rescaleTempoEvent(*p, change, tempo, written);
    }
    if (!tempoAtStart) {
        int32_t scaled = scaleTempo(tempo, change.percent, change.strength);
        if (scaled != written) {
            written = scaled;
            if (!appendEvent(list, tempoEvent(change.noteTime, scaled))) return 0;
        }
    }

    // Inside: every tempo change before the note's end is scaled too.
    for (; !isEndEvent(*p) && eventTime(*p) < change.noteEnd; ++p)
        if (isTempo(*p)) rescaleTempoEvent(*p, change, tempo, written);

    // At the end: restore, unless a tempo event already lies there.
    if (tempo == written) return 1;
    for (; !isEndEvent(*p) && eventTime(*p) == change.noteEnd; ++p)
        if (isTempo(*p)) return 1;
    return appendEvent(list, tempoEvent(change.noteEnd, tempo));
}
