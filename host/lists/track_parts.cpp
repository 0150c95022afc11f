/*
 * Splits a track's list into parts (channels, unchanneled events, tempo, phrase markers) and
 * merges a converted part back in. recordPart classifies each record, choiceTakes matches that
 * class against a PartChoice, and takePart copies the matching records followed by the list's end
 * event. recordParts caches the classes so several parts can be taken without repeating carrier
 * lookups. replacePart drops the part's records and merges the converted ones in compareEvents
 * order, ending with the end event. Lists are expected sorted with the end event last, as
 * normalizeList leaves them.
 */
#include "lists/track_parts.h"

#include <algorithm>
#include <iterator>

int recordChannel(const Event& e, const TrackSide& side)
{
    if (isNote(e)) return noteChannel(e);
    uint8_t status = eventStatus(e);
    if (status >= 0x80 && status < 0xF0) return status & 0x0F;
    // A carrier's channel is that of the event it carries; an index outside side.carried, or a
    // carried event of status 0xF0 or above, leaves it at -1.
    if (isCarrier(e)) {
        uint32_t index = carrierIndex(e);
        if (index < side.carried.size() && side.carried[index].status < 0xF0) return side.carried[index].status & 0x0F;
    }
    return -1;
}

uint16_t channelsOf(const std::vector<Event>& list, const TrackSide& side)
{
    uint16_t channels = 0;
    for (const Event& e : list)
        if (int c = recordChannel(e, side); c >= 0) channels |= uint16_t(1u << c);
    return channels;
}

int8_t recordPart(const Event& e, const TrackSide& side)
{
    // These kinds are tested before the channel, so a tempo, marker or end record is never counted
    // as a channel's.
    if (isTempo(e)) return TEMPO_RECORD;
    if (isPhraseMarker(e)) return MARKER_RECORD;
    if (isEndEvent(e)) return END_RECORD;
    return int8_t(recordChannel(e, side));
}

bool choiceTakes(const PartChoice& choice, int8_t part)
{
    switch (part) {
    case TEMPO_RECORD: return choice.tempo;
    case MARKER_RECORD: return choice.phraseMarkers;
    case END_RECORD: return false;
    case -1: return choice.unchanneled;
    default: return (choice.channels >> part & 1) != 0;
    }
}

bool partTakes(const PartChoice& choice, const Event& e, const TrackSide& side)
{
    return choiceTakes(choice, recordPart(e, side));
}

namespace {

// The end event a part ends with: the list's.
Event endEventOf(const std::vector<Event>& list)
{
    // Assumes the end event is last; an empty list yields a fresh end event at tick 0.
    return list.empty() ? makeEvent(0, STATUS_META, EV_END, 0) : list.back();
}

}  // namespace

std::vector<Event> takePart(const std::vector<Event>& list, const TrackSide& side, const PartChoice& choice)
{
    std::vector<Event> part = recordsWhere(list, [&](const Event& e) { return partTakes(choice, e, side); });
    part.push_back(endEventOf(list));
    return part;
}

std::vector<int8_t> recordParts(const std::vector<Event>& list, const TrackSide& side)
{
    std::vector<int8_t> parts(list.size());
    for (size_t i = 0; i < list.size(); ++i) parts[i] = recordPart(list[i], side);
    return parts;
}

std::vector<Event> takePart(const std::vector<Event>& list, const std::vector<int8_t>& parts, const PartChoice& choice)
{
    std::vector<Event> part;
    for (size_t i = 0; i < list.size(); ++i)
        if (choiceTakes(choice, parts[i])) part.push_back(list[i]);
    part.push_back(endEventOf(list));
    return part;
}

int32_t endTimeOf(const std::vector<Event>& list)
{
    return !list.empty() && isEndEvent(list.back()) ? eventTime(list.back()) : 0;
}

void replacePart(std::vector<Event>& list, const TrackSide& side, const PartChoice& choice,
                 const std::vector<Event>& added, int32_t endTime)
{
    Event end = endEventOf(list);
    setEventTime(end, std::max(eventTime(end), endTime));
    std::vector<Event> kept = recordsWhere(list, [&](const Event& e) { return !partTakes(choice, e, side); });
    list.clear();
    list.reserve(kept.size() + added.size() + 1);
    // std::merge takes from the first range on a tie.
    std::merge(kept.begin(), kept.end(), added.begin(), added.end(), std::back_inserter(list),
               [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
    list.push_back(end);
}

std::vector<Event> unionByTime(const std::vector<Event>& a, const std::vector<Event>& b)
{
    std::vector<Event> out;
    // Comparing by time only: with two records at tick 960 in a and three in b, the output holds
    // a's two and then b's last one.
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out),
                   [](const Event& x, const Event& y) { return eventTime(x) < eventTime(y); });
    return out;
}
