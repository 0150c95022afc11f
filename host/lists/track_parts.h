// A track's list divided into the lists a converter takes as one part, and
// put back together. A channel of a track is one part to a musician; tempo
// events and phrase markers are shared by every part of the track.
#pragma once

#include <cstdint>
#include <vector>

#include "records.h"
#include "lists/track_list.h"

// Which records of a track's list a part takes.
struct PartChoice {
    uint16_t channels = 0;      // bit c: the records of channel c + 1
    bool unchanneled = false;   // events of no channel (meta and system exclusive events)
    bool tempo = true;
    bool phraseMarkers = true;
};

// The channel of a record, 0..15; -1 for a record of no channel.
int recordChannel(const Event& e, const TrackSide& side);

// Bit c for every channel with a record in the list.
uint16_t channelsOf(const std::vector<Event>& list, const TrackSide& side);

// What a record is to the parts: its channel as recordChannel gives it
// (-1 for none), or one of these.
constexpr int8_t TEMPO_RECORD = -2, MARKER_RECORD = -3, END_RECORD = -4;
int8_t recordPart(const Event& e, const TrackSide& side);

// Whether the part takes a record of that kind (never the end event).
bool choiceTakes(const PartChoice& choice, int8_t part);
bool partTakes(const PartChoice& choice, const Event& e, const TrackSide& side);

// The records the part takes, in their order, and the end event.
std::vector<Event> takePart(const std::vector<Event>& list, const TrackSide& side, const PartChoice& choice);

// Every record's recordPart, for taking one part after another from a list:
// the same records from `parts` as takePart takes from the list.
std::vector<int8_t> recordParts(const std::vector<Event>& list, const TrackSide& side);
std::vector<Event> takePart(const std::vector<Event>& list, const std::vector<int8_t>& parts, const PartChoice& choice);

// Replaces the records of `list` that the part takes by `added` (in
// compareEvents order, without an end event): a merge in which, at one
// time and rank, the records kept come first. The end event's time is
// raised to `endTime` when that is later.
void replacePart(std::vector<Event>& list, const TrackSide& side, const PartChoice& choice,
                 const std::vector<Event>& added, int32_t endTime);

// The records of a list that `keep` selects, in their order.
template <class Keep>
std::vector<Event> recordsWhere(const std::vector<Event>& list, Keep keep)
{
    std::vector<Event> out;
    for (const Event& e : list)
        if (!isEndEvent(e) && keep(e)) out.push_back(e);
    return out;
}

// The end event's time (0 for a list without one).
int32_t endTimeOf(const std::vector<Event>& list);

// Every time in `a` and `b` as often as the one that holds it more often
// has it (both in time order): the phrase markers of several parts, each
// kept once.
std::vector<Event> unionByTime(const std::vector<Event>& a, const std::vector<Event>& b);
