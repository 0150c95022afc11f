// A converted list back into a track: as events, or encoded straight into
// the track's bytes (what the conversion of a file does, so that its events
// are never held as events); and an unconverted track with the tempo events
// the conversion of its scope changed.
#include <algorithm>
#include <queue>
#include <span>
#include <unordered_map>

#include "list_edit.h"
#include "midi/event_decoder.h"
#include "midi/event_encoder.h"
#include "lists/track_list.h"

namespace {

std::string atTick(uint64_t tick) { return "tick " + std::to_string(tick); }

// The messages of a track, in the order they are written, over the events
// the track held: an old event is released where a new one takes its place
// and its room serves again.
struct EventSink {
    std::vector<MidiEvent>& events;
    size_t written = 0;
    std::optional<std::string> error;  // never set: kept for the sinks' common shape

    void put(uint64_t tick, const MidiEvent& e)
    {
        if (written < events.size()) events[written] = e;
        else events.push_back(e);
        events[written++].tick = tick;
    }
    void channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
    {
        put(tick, MidiEvent{tick, status, 0, EventBytes::shortData(data1 & 0x7F, data2 & 0x7F, count)});
    }
    void finish() { events.resize(written); }
};

// The same encoded as they come.
struct ByteSink {
    TrackEncoder encoder;
    std::optional<std::string> error;  // the first event the encoder refused

    void put(uint64_t tick, const MidiEvent& e)
    {
        if (!encoder.put(tick, e)) refused();
    }
    void channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
    {
        if (!encoder.putChannel(tick, status, data1, data2, count)) refused();
    }
    void refused()
    {
        if (!error) error = encoder.error();
    }
    void finish() { encoder.finish(); }
};

// The messages in the order they come, with the track's tempo events that no
// record of the list brought (those past the list's end, those kept aside)
// put in by time, before what is there at their tick, as a tempo record
// sorts; the end of track last.
template <class Sink>
struct TrackMessages {
    Sink& sink;
    const TempoMap& map;
    std::vector<uint32_t> missing;  // slots by time, then index
    size_t nextMissing = 0;
    uint64_t last = 0;

    void put(uint64_t tick, const MidiEvent& e)
    {
        putMissingUpTo(tick);
        sink.put(tick, e);
        last = tick;
    }
    void channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
    {
        putMissingUpTo(tick);
        sink.channel(tick, status, data1, data2, count);
        last = tick;
    }
    // The tempo events still missing, after everything else.
    void putRemaining() { putMissingUpTo(UINT64_MAX); }
    // Then the end of track `end`, at `endTick` or after the last message.
    void finish(uint64_t endTick, const MidiEvent& end)
    {
        putRemaining();
        sink.put(std::max(endTick, last), end);
    }

private:
    void putMissingUpTo(uint64_t tick)
    {
        if (nextMissing < missing.size() && map.slots[missing[nextMissing]].tick <= tick) putMissing(tick);
    }
    [[gnu::noinline]] void putMissing(uint64_t tick)  // seldom: out of the per-message path
    {
        for (; nextMissing < missing.size() && map.slots[missing[nextMissing]].tick <= tick; ++nextMissing) {
            const TempoSlot& slot = map.slots[missing[nextMissing]];
            sink.put(slot.tick, tempoEventOf(slot));
            last = std::max(last, slot.tick);
        }
    }
};

// A note's off message: status, key and velocity in the low three bytes of
// `message` (whole numbers, so that it passes in registers); 0: none.
struct NoteOff {
    uint64_t tick = 0;
    uint32_t message = 0;
};

template <class Out>
void putOff(Out& out, uint64_t tick, uint32_t message)
{
    out.channel(tick, uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16), 2);
}

struct WriteBack {
    const TrackSide& side;
    const TempoMap& map;
    size_t trackIndex;
    NoteOffTable offForms;  // consumed as notes find their original note-off
    WriteBackStats& stats;
};

// A note's on message to `out`; returns its off, if it has one.
template <class Out>
NoteOff noteMessages(const Event& e, WriteBack& w, Out& out)
{
    uint64_t tick = uint64_t(eventTime(e));
    uint8_t channel = uint8_t(noteChannel(e));
    uint32_t length = uint32_t(noteLength(e));
    if (noteVelocity(e) == 0) {
        ++w.stats.silentNotes;
        return {};
    }
    NoteOffForm form =
        takeNoteOff(w.offForms, noteIdentity(uint32_t(tick), noteKey(e), channel, length, noteVelocity(e)));
    uint8_t velocity = std::min<uint8_t>(noteVelocity(e), 127);
    out.channel(tick, uint8_t(0x90 | channel), noteKey(e), velocity, 2);
    if (form.statusKind == 0) return {};  // read without a note-off, and unchanged
    return {tick + length,
            uint32_t(form.statusKind | channel) | uint32_t(noteKey(e)) << 8 | uint32_t(form.velocity) << 16};
}

const MidiEvent& phraseMarkerEvent()
{
    static const MidiEvent marker{
        0, 0xFF, META_MARKER,
        EventBytes(std::span(reinterpret_cast<const uint8_t*>(PHRASE_MARKER_TEXT), sizeof PHRASE_MARKER_TEXT - 1))};
    return marker;
}

// The message of a record that is neither a note nor a channel event.
template <class Out>
std::optional<std::string> otherMessage(const Event& e, WriteBack& w, Out& out)
{
    uint64_t tick = uint64_t(eventTime(e));
    if (isTempo(e)) {
        uint16_t id = tempoSlotId(e);
        if (id == 0 || id > w.map.slots.size()) return std::string("a tempo record without its slot");
        const TempoSlot& slot = w.map.slots[id - 1];
        if (slot.track == w.trackIndex) out.put(slot.tick, tempoEventOf(slot));  // else another track's
    } else if (isPhraseMarker(e)) {
        out.put(tick, phraseMarkerEvent());
    } else if (isCarrier(e)) {
        uint32_t index = carrierIndex(e);
        if (index >= w.side.carried.size())
            return "a carried event lost its payload (index " + std::to_string(index) + ")";
        out.put(tick, w.side.carried[index]);
    } else if (!isDeleted(e)) {
        return "a record of unknown kind (status " + std::to_string(e.bytes[3]) + ") at " + atTick(tick);
    }
    return std::nullopt;
}

bool isChannelRecord(const Event& e) { return e.bytes[3] >= 0x80 && e.bytes[3] < 0xF0; }

template <class Out>
void channelMessage(const Event& e, Out& out)
{
    bool oneByte = (e.bytes[3] & 0xF0) == 0xC0 || (e.bytes[3] & 0xF0) == 0xD0;
    out.channel(uint64_t(eventTime(e)), e.bytes[3], e.bytes[4], e.bytes[5], oneByte ? 1 : 2);
}

// The messages of records [0, count) in order: by the record's time (a
// note-off's: its note's end), at one time note-offs first, then the records
// in list order, a zero-length note's off right after its on; messages that
// tie keep the order they were made in.
//
// With the records in time order, their messages come in that order already;
// the note-offs wait in a queue by (time, order made) until a record at or
// after their time.
template <class Out>
std::optional<std::string> messagesInOrder(const std::vector<Event>& list, size_t count, WriteBack& w, Out& out)
{
    struct Waiting {
        uint64_t order;  // time << 32 | number made
        uint32_t message;
    };
    auto later = [](const Waiting& a, const Waiting& b) { return a.order > b.order; };
    std::priority_queue<Waiting, std::vector<Waiting>, decltype(later)> waiting(later);
    uint32_t made = 0;
    auto sendOffsUpTo = [&](uint64_t tick) {
        while (!waiting.empty() && waiting.top().order >> 32 <= tick) {
            putOff(out, waiting.top().order >> 32, waiting.top().message);
            waiting.pop();
        }
    };
    for (size_t i = 0; i < count; ++i) {
        const Event& e = list[i];
        sendOffsUpTo(uint64_t(eventTime(e)));
        if (isNote(e)) {
            NoteOff off = noteMessages(e, w, out);
            if (!off.message) continue;
            if (off.tick == uint64_t(eventTime(e))) putOff(out, off.tick, off.message);  // zero length
            else waiting.push({off.tick << 32 | made++, off.message});
        } else if (isChannelRecord(e)) {
            channelMessage(e, out);
        } else if (auto error = otherMessage(e, w, out)) {
            return error;
        }
    }
    sendOffsUpTo(UINT64_MAX >> 32);
    return std::nullopt;
}

// The same order for records out of time order, by a stable sort.
template <class Out>
std::optional<std::string> messagesSorted(const std::vector<Event>& list, size_t count, WriteBack& w, Out& out)
{
    struct Keyed {
        uint64_t tick;
        uint64_t order;
        MidiEvent event;
    };
    struct Collect {
        std::vector<Keyed>& keyed;
        uint64_t order = 0;
        void put(uint64_t tick, const MidiEvent& e) { keyed.push_back({tick, order, e}); }
        void channel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
        {
            put(tick, MidiEvent{tick, status, 0, EventBytes::shortData(data1 & 0x7F, data2 & 0x7F, count)});
        }
    };
    std::vector<Keyed> keyed;
    Collect collect{keyed};
    for (size_t i = 0; i < count; ++i) {
        const Event& e = list[i];
        collect.order = (uint64_t(i) + 1) * 2;
        if (isNote(e)) {
            NoteOff off = noteMessages(e, w, collect);
            if (!off.message) continue;
            bool zeroLength = off.tick == uint64_t(eventTime(e));
            collect.order = zeroLength ? collect.order + 1 : 0;  // right after its on, else first at its time
            putOff(collect, off.tick, off.message);
        } else if (isChannelRecord(e)) {
            channelMessage(e, collect);
        } else if (auto error = otherMessage(e, w, collect)) {
            return error;
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    for (const Keyed& k : keyed) out.put(k.tick, k.event);
    return std::nullopt;
}

struct ListShape {
    size_t count = 0;  // the records before the end event
    size_t notes = 0;
    bool inTimeOrder = true;
};

ListShape shapeOf(const std::vector<Event>& list)
{
    ListShape shape;
    for (int32_t previous = 0; shape.count < list.size() && !isEndEvent(list[shape.count]); ++shape.count) {
        const Event& e = list[shape.count];
        shape.notes += isNote(e);
        shape.inTimeOrder = shape.inTimeOrder && previous <= eventTime(e);
        previous = eventTime(e);
    }
    return shape;
}

// The slots of `trackIndex` not in `present`, by time, then index.
std::vector<uint32_t> slotsMissing(const TempoMap& map, size_t trackIndex, const std::vector<bool>& present)
{
    std::vector<uint32_t> missing;
    for (size_t i = 0; i < map.slots.size(); ++i)
        if (map.slots[i].track == trackIndex && !present[i]) missing.push_back(uint32_t(i));
    std::stable_sort(missing.begin(), missing.end(),
                     [&](uint32_t a, uint32_t b) { return map.slots[a].tick < map.slots[b].tick; });
    return missing;
}

// The track's slots that no tempo record of the list brings.
std::vector<uint32_t> missingTempo(const std::vector<Event>& list, size_t count, const TempoMap& map, size_t trackIndex)
{
    std::vector<bool> brought(map.slots.size(), false);
    for (size_t i = 0; i < count; ++i)
        if (isTempo(list[i]) && tempoSlotId(list[i]) != 0 && tempoSlotId(list[i]) <= map.slots.size())
            brought[tempoSlotId(list[i]) - 1] = true;
    return slotsMissing(map, trackIndex, brought);
}

template <class Sink>
std::optional<std::string> writeTrack(const std::vector<Event>& list, const ListShape& shape, const TrackSide& side,
                                      const TempoMap& map, size_t trackIndex, Sink& sink, WriteBackStats& stats)
{
    WriteBack w{side, map, trackIndex, buildNoteOffTable(side.noteOffs, side.defaultOff), stats};
    TrackMessages<Sink> out{sink, map, missingTempo(list, shape.count, map, trackIndex)};
    auto error = shape.inTimeOrder ? messagesInOrder(list, shape.count, w, out)
                                   : messagesSorted(list, shape.count, w, out);
    if (error) return error;
    // The track keeps at least its length as read.
    uint64_t listEnd = shape.count < list.size() ? uint64_t(eventTime(list[shape.count])) : 0;
    out.finish(std::max(listEnd, side.endTick), side.endOfTrack);
    return sink.error;
}

}  // namespace

std::optional<std::string> listToEvents(const std::vector<Event>& list, const TrackSide& side, const TempoMap& map,
                                        size_t trackIndex, std::vector<MidiEvent>& out, WriteBackStats& stats)
{
    ListShape shape = shapeOf(list);
    // The events as read give their room to the new ones.
    if (out.capacity() < shape.count + shape.notes + 1) {
        out.clear();
        out.reserve(shape.count + shape.notes + 1);
    }
    EventSink sink{out, 0, std::nullopt};
    auto error = writeTrack(list, shape, side, map, trackIndex, sink, stats);
    sink.finish();
    return error;
}

std::optional<std::string> listToTrackBytes(const std::vector<Event>& list, const TrackSide& side,
                                            const TempoMap& map, size_t trackIndex, std::vector<uint8_t>& out,
                                            WriteBackStats& stats)
{
    ListShape shape = shapeOf(list);
    out.clear();
    // Most messages take three bytes, or two under running status.
    ByteSink sink{TrackEncoder(out, (shape.count + shape.notes) * 3 + 4), std::nullopt};
    auto error = writeTrack(list, shape, side, map, trackIndex, sink, stats);
    sink.finish();
    return error;
}

std::vector<MidiEvent> retempoTrack(const MidiTrack& track, const TempoMap& map, size_t trackIndex)
{
    // A tempo event read from this track is written where it was read while
    // it keeps its time; moved and new ones go in by time.
    std::unordered_map<size_t, size_t> slotOfEvent;
    std::vector<bool> inPlace(map.slots.size(), false);
    for (size_t i = 0; i < map.slots.size(); ++i) {
        const TempoSlot& slot = map.slots[i];
        if (!slot.original || slot.track != trackIndex) continue;
        slotOfEvent[slot.eventIndex] = i;
        inPlace[i] = slot.tick == slot.originalTick;
    }
    std::vector<MidiEvent> out;
    EventSink sink{out, 0, std::nullopt};
    TrackMessages<EventSink> messages{sink, map, slotsMissing(map, trackIndex, inPlace)};
    TrackEventReader events(track);
    for (size_t i = 0; const MidiEvent* e = events.next(); ++i) {
        if (e->isMeta(META_END_OF_TRACK)) {
            messages.finish(e->tick, *e);
            return out;
        }
        auto it = slotOfEvent.find(i);
        if (it == slotOfEvent.end()) messages.put(e->tick, *e);
        else if (inPlace[it->second]) messages.put(e->tick, tempoEventOf(map.slots[it->second]));
    }
    messages.putRemaining();  // a track without an end of track stays without one
    return out;
}
