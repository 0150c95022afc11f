// The ways a track changes between being held as events and as bytes.
// Whatever is released is freed, not only emptied: a conversion walks a
// large file track by track and relies on that memory for the next one.
#include "midi/midi_file.h"

void keepOnlyBytes(MidiTrack& track, ChunkBytes bytes)
{
    track.raw = std::move(bytes);
    track.rawValid = true;
    track.eventsInRaw = true;
    track.events = std::vector<MidiEvent>();
    track.mayHoldTempoOrMeter = true;
}

void replaceEvents(MidiTrack& track, std::vector<MidiEvent> events)
{
    track.events = std::move(events);
    track.raw = ChunkBytes();
    track.rawValid = false;
    track.eventsInRaw = false;
    track.mayHoldTempoOrMeter = true;
}

void leaveEventsInBytes(MidiTrack& track)
{
    if (!track.rawValid) return;
    track.events = std::vector<MidiEvent>();
    track.eventsInRaw = true;
}

void restoreEvents(MidiTrack& track, std::vector<MidiEvent> events)
{
    track.events = std::move(events);
    track.eventsInRaw = false;
}
