#include "lists/track_list.h"

#include <algorithm>

#include "list_edit.h"
#include "midi/event_decoder.h"
#include "lists/open_notes.h"

namespace {

using Failure = std::optional<std::string>;

std::string atTick(uint64_t tick) { return "tick " + std::to_string(tick); }

bool isPhraseMarkerEvent(const MidiEvent& e)
{
    std::string_view text(PHRASE_MARKER_TEXT);
    return e.isMeta(META_MARKER) && e.data.size() == text.size() &&
           std::equal(text.begin(), text.end(), e.data.begin());
}

bool isNoteMessage(const MidiEvent& e)
{
    uint8_t kind = e.status & 0xF0;
    return (kind == 0x90 || kind == 0x80) && e.data.size() == 2;
}

bool isControllerOrBend(const MidiEvent& e)
{
    uint8_t kind = e.status & 0xF0;
    return kind == 0xB0 || kind == 0xE0;
}

}  // namespace

Event makeCarrier(uint32_t time, uint32_t index)
{
    return makeEvent(int32_t(time), CARRIER_STATUS, uint8_t(index & 0x7F), uint8_t(index >> 7 & 0x7F),
                     uint8_t(index >> 14 & 0x7F), uint8_t(index >> 21 & 0x7F));
}

bool isCarrier(const Event& e) { return e.bytes[3] == CARRIER_STATUS; }

uint32_t carrierIndex(const Event& e)
{
    return uint32_t(e.bytes[4] & 0x7F) | uint32_t(e.bytes[5] & 0x7F) << 7 | uint32_t(e.bytes[6] & 0x7F) << 14 |
           uint32_t(e.bytes[7] & 0x7F) << 21;
}

namespace {

// The walk over a track's events: appends the records to `list` (each
// event gives at most one), the notes' off forms and the end of track to
// `side`.
struct TrackWalk {
    const TempoMap& map;
    const FitOptions& fit;
    std::vector<Event>& list;
    TrackSide& side;
    // The map's tempo events up to the track's end, by time, each written
    // before the first record at or after its time: where the sort puts it
    // (a tempo goes before the other records of its time but a phrase
    // marker), so that the list seldom needs sorting.
    const std::vector<uint32_t>& tempoOrder;
    size_t tempoPut = 0;  // the tempo events of tempoOrder written so far
    OpenNotes open{};
    bool offFormKnown = false;

    Failure walk(TrackEventReader& events);
    void makeRoom(size_t mostEvents);
    void put(const Event& e) { list.push_back(e); }
    void putTempoUpTo(uint64_t tick);
    Failure take(const MidiEvent& e);
    Failure takeNote(const MidiEvent& e);
    Failure carry(const MidiEvent& e);
    Failure carryAs(const MidiEvent& e, Event& record);
    Failure closeNote(size_t at, uint64_t tick, NoteOffForm form, const MidiEvent* off);
    Failure keepAside(size_t at, uint64_t length, const MidiEvent* off);
    Failure finish();
};

Failure TrackWalk::walk(TrackEventReader& events)
{
    makeRoom(events.mostEvents());
    while (const MidiEvent* e = events.next()) {
        side.endTick = e->tick;  // the end of track's, once it comes
        if (e->tick > uint64_t(MAX_EVENT_TIME))
            return "the track runs past the converters' 24-bit times (an event at " + atTick(e->tick) + ")";
        putTempoUpTo(e->tick);
        if (e->isMeta(META_END_OF_TRACK)) {
            side.endOfTrack = *e;  // with whatever payload it carries
            break;
        }
        if (auto error = take(*e)) return error;
    }
    return finish();
}

void TrackWalk::makeRoom(size_t mostEvents)
{
    // Room made, not filled: the walk writes every record once.
    list.reserve(mostEvents + map.slots.size() + 1);
    // Most notes take two events; the room is taken as the notes come.
    open.at.reserve(mostEvents / 2);
    open.next.reserve(mostEvents / 2);
    side.noteOffs.reserve(mostEvents / 2);
}

void TrackWalk::putTempoUpTo(uint64_t tick)
{
    for (; tempoPut < tempoOrder.size() && map.slots[tempoOrder[tempoPut]].tick <= tick; ++tempoPut) {
        const TempoSlot& slot = map.slots[tempoOrder[tempoPut]];
        if (tempoKeptAside(slot, fit)) continue;  // written back as read
        uint16_t id = uint16_t(tempoOrder[tempoPut] + 1);
        put(makeEvent(int32_t(slot.tick), STATUS_META, EV_TEMPO, slot.bpm, uint8_t(id), uint8_t(id >> 8)));
    }
}

// One event before the end of track: a record of its own, or carried.
Failure TrackWalk::take(const MidiEvent& e)
{
    if (isNoteMessage(e)) return takeNote(e);
    if (isControllerOrBend(e)) put(makeEvent(int32_t(e.tick), e.status, e.data[0], e.data[1]));
    else if (isTempoEvent(e)) return std::nullopt;  // the map brings it
    else if (isPhraseMarkerEvent(e)) put(makeEvent(int32_t(e.tick), STATUS_META, EV_PHRASE, 0));
    else return carry(e);
    return std::nullopt;
}

// A note-on opens a note; a note-off closes the first open note of its
// channel and key.
Failure TrackWalk::takeNote(const MidiEvent& e)
{
    uint8_t kind = e.status & 0xF0, channel = e.status & 0x0F, key = e.data[0], velocity = e.data[1];
    int slot = channel << 7 | key;
    if (kind == 0x90 && velocity > 0) {
        openNote(open, slot, list.size());
        put(makeEvent(int32_t(e.tick), key, velocity, 0, 0, channel));
        return std::nullopt;
    }
    NoteOffForm form{kind, kind == 0x80 ? velocity : uint8_t(0)};
    if (!offFormKnown) side.defaultOff = form, offFormKnown = true;
    if (size_t at = 0; closeFirst(open, slot, at)) return closeNote(at, e.tick, form, &e);
    return carry(e);  // a note-off with no note open travels as it is
}

Failure TrackWalk::carry(const MidiEvent& e)
{
    Event record{};
    if (auto error = carryAs(e, record)) return error;
    put(record);
    return std::nullopt;
}

// Keeps `e` beside the list and makes `record` its carrier.
Failure TrackWalk::carryAs(const MidiEvent& e, Event& record)
{
    if (side.carried.size() >= (1u << 28)) return std::string("too many events in one track");
    record = makeCarrier(uint32_t(e.tick), uint32_t(side.carried.size()));
    side.carried.push_back(e);
    return std::nullopt;
}

// Gives the note at list[at] its length and keeps its off form; a note too
// long for its record is clamped, refused or kept aside.
Failure TrackWalk::closeNote(size_t at, uint64_t tick, NoteOffForm form, const MidiEvent* off)
{
    Event& note = list[at];
    uint64_t length = tick - uint64_t(eventTime(note));
    if (length > 0xFFFF) {
        bool read = fit.lengthsReadOn >> noteChannel(note) & 1;
        if (!fit.clampLengths && !read) return keepAside(at, length, off);
        if (!fit.clampLengths)
            return "the note at " + atTick(uint64_t(eventTime(note))) + " is " + std::to_string(length) +
                   " ticks long, more than the 65535 a note record holds, and the " + fit.lengthsReader +
                   " reads every note's length (--clamp-lengths shortens it to 65535)";
        length = 0xFFFF;
        ++side.clampedLengths;
    }
    setNoteLength(note, int32_t(length));
    side.noteOffs.push_back({noteIdentity(uint32_t(eventTime(note)), noteKey(note), uint8_t(noteChannel(note)),
                                          uint32_t(length), noteVelocity(note)),
                             form});
    return std::nullopt;
}

// A note too long for its record, on a channel no converter reads every
// note's length on, travels as its two events.
Failure TrackWalk::keepAside(size_t at, uint64_t length, const MidiEvent* off)
{
    Event& note = list[at];
    uint8_t channel = uint8_t(noteChannel(note));
    MidiEvent on{uint64_t(eventTime(note)), uint8_t(0x90 | channel), 0,
                 EventBytes::shortData(noteKey(note), noteVelocity(note), 2)};
    side.keptAside.push_back("a note of " + std::to_string(length) + " ticks at " + atTick(on.tick) + ", channel " +
                             std::to_string(channel + 1));
    if (auto error = carryAs(on, note)) return error;
    return off ? carry(*off) : std::nullopt;
}

// Ends the notes left sounding with the track, and the list with the rest
// of the tempo events and the end event.
Failure TrackWalk::finish()
{
    for (int slot = 0; slot < int(open.head.size()); ++slot)
        for (size_t at = 0; closeFirst(open, slot, at);)
            if (auto error = closeNote(at, side.endTick, NoteOffForm{0, 0}, nullptr)) return error;
    putTempoUpTo(side.endTick);
    if (map.slots.size() > 0xFFFF) return std::string("more than 65535 tempo events");
    put(makeEvent(int32_t(side.endTick), STATUS_META, EV_END, 0));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> trackToList(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                       std::vector<Event>& list, TrackSide& side)
{
    list.clear();
    std::vector<NoteOffRecord> noteOffs = std::move(side.noteOffs);  // the memory the caller gave, kept
    noteOffs.clear();
    side = TrackSide{};
    side.noteOffs = std::move(noteOffs);
    TrackEventReader events(track);
    TrackWalk walk{map, fit, list, side, slotsByTick(map)};
    if (auto error = walk.walk(events)) return error;  // the list: the records made so far
    normalizeList(list);
    return std::nullopt;
}

void normalizeList(std::vector<Event>& list)
{
    // Every record of the used part counts, also one a converter sorted
    // behind the end event because its time lies after the end time.
    size_t ends = 0, firstEnd = list.size();
    int32_t latest = 0;
    bool inOrder = true;  // the records but the end events, as the sort leaves them
    const Event* previous = nullptr;
    for (size_t i = 0; i < list.size(); ++i) {
        if (isEndEvent(list[i])) {
            firstEnd = ends++ ? firstEnd : i;
            continue;
        }
        latest = std::max(latest, eventTime(list[i]));
        if (previous && compareEvents(*previous, list[i]) > 0) inOrder = false;
        previous = &list[i];
    }
    Event endEvent = ends ? list[firstEnd] : makeEvent(0, STATUS_META, EV_END, 0);
    setEventTime(endEvent, std::max(latest, eventTime(endEvent)));
    if (inOrder && ends == 1 && firstEnd == list.size() - 1) {  // most lists: nothing to move
        list.back() = endEvent;
        return;
    }
    if (ends == 1 && firstEnd == list.size() - 1) {
        list.pop_back();  // the usual case: one end event, last
    } else {
        std::erase_if(list, [](const Event& e) { return isEndEvent(e); });
    }
    sortRecords(list.data(), list.size(), list.size());
    list.push_back(endEvent);
}
