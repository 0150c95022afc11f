#include "track_list.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <queue>
#include <unordered_map>

#include "list_edit.h"

namespace {

std::string atTick(uint64_t tick) { return "tick " + std::to_string(tick); }

bool isPhraseMarkerEvent(const MidiEvent& e)
{
    std::string_view text(PHRASE_MARKER_TEXT);
    return e.isMeta(META_MARKER) && e.data.size() == text.size() && std::equal(text.begin(), text.end(), e.data.begin());
}

uint32_t tempoMicros(const MidiEvent& e) { return uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2]; }

MidiEvent metaEvent(uint64_t tick, uint8_t type, EventBytes data)
{
    return MidiEvent{tick, 0xFF, type, std::move(data)};
}

// The notes open on each channel and key, first on first off, as a queue
// per channel and key threaded through the notes.
struct OpenNotes {
    std::array<uint32_t, 16 * 128> head{}, tail{};  // 1 + note number; 0: none open
    std::vector<size_t> at;                          // by note number: the note's place in the list
    std::vector<uint32_t> next;                      // by note number: like head
};

void openNote(OpenNotes& open, int slot, size_t at)
{
    uint32_t number = uint32_t(open.at.size()) + 1;
    open.at.push_back(at);
    open.next.push_back(0);
    if (open.tail[slot]) open.next[open.tail[slot] - 1] = number;
    else open.head[slot] = number;
    open.tail[slot] = number;
}

// The place of the first open note of a slot, taken out; false when none is open.
bool closeFirst(OpenNotes& open, int slot, size_t& at)
{
    uint32_t number = open.head[slot];
    if (!number) return false;
    at = open.at[number - 1];
    open.head[slot] = open.next[number - 1];
    if (!open.head[slot]) open.tail[slot] = 0;
    return true;
}

// The event a slot is written as: the original when no converter changed it.
MidiEvent tempoEventOf(const TempoSlot& slot)
{
    if (!slot.changed()) return slot.event;
    uint32_t bpm = std::max<uint32_t>(slot.bpm, 1);
    uint32_t micros = std::min<uint32_t>(uint32_t(std::lround(60000000.0 / bpm)), 0xFFFFFF);
    return metaEvent(slot.tick, META_TEMPO, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
}

// Puts the slots of `trackIndex` that `emitted` lacks into `events` by
// time: after what is there at their tick, before the end of track.
void insertMissingTempo(std::vector<MidiEvent>& events, const std::vector<bool>& emitted, const TempoMap& map,
                        size_t trackIndex)
{
    for (size_t i = 0; i < map.slots.size(); ++i) {
        const TempoSlot& slot = map.slots[i];
        if (slot.track != trackIndex || emitted[i]) continue;
        auto at = std::upper_bound(events.begin(), events.end(), slot.tick,
                                   [](uint64_t tick, const MidiEvent& e) { return tick < e.tick; });
        if (at != events.begin() && std::prev(at)->isMeta(META_END_OF_TRACK)) --at;
        events.insert(at, tempoEventOf(slot));
        // The end of track stays last and not earlier than anything before it.
        if (events.size() >= 2 && events.back().isMeta(META_END_OF_TRACK) &&
            events.back().tick < events[events.size() - 2].tick)
            events.back().tick = events[events.size() - 2].tick;
    }
}

}  // namespace

bool isTempoEvent(const MidiEvent& e) { return e.isMeta(META_TEMPO) && e.data.size() == 3 && tempoMicros(e) != 0; }

uint32_t bpmFromMicros(uint32_t micros) { return uint32_t(std::lround(60000000.0 / std::max<uint32_t>(micros, 1))); }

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

uint16_t tempoSlotId(const Event& e) { return uint16_t(e.bytes[6] | e.bytes[7] << 8); }

namespace {

struct Meter {
    uint64_t tick;
    size_t track;
    uint32_t word;
};

void addTempoSlot(TempoMap& map, const MidiEvent& e, size_t track, size_t index)
{
    TempoSlot slot;
    slot.track = track;
    slot.tick = slot.originalTick = e.tick;
    uint32_t bpm = bpmFromMicros(tempoMicros(e));
    slot.fits = bpm <= 255;
    slot.bpm = slot.originalBpm = uint8_t(std::min<uint32_t>(bpm, 255));
    slot.original = true;
    slot.event = e;
    slot.eventIndex = index;
    map.slots.push_back(std::move(slot));
}

bool isMeterEvent(const MidiEvent& e) { return e.isMeta(META_TIME_SIGNATURE) && e.data.size() >= 2; }

std::optional<std::string> meterOfScope(std::vector<Meter>& meters, const FitOptions& fit, uint32_t& timeSig)
{
    std::stable_sort(meters.begin(), meters.end(), [](const Meter& a, const Meter& b) { return a.tick < b.tick; });
    timeSig = meters.empty() ? 0x0204 : meters.front().word;  // 4/4 when the file names no meter
    for (const Meter& m : meters)
        if (m.word != timeSig && !fit.singleMeter)
            return "track " + std::to_string(m.track + 1) + ", " + atTick(m.tick) + ": the meter changes to " +
                   std::to_string(m.word & 0xFF) + "/" + std::to_string(1u << std::min(m.word >> 8, 31u)) +
                   "; the converters take one meter (--single-meter converts with the first)";
    return std::nullopt;
}

}  // namespace

TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope)
{
    TempoMap map;
    for (size_t t : scope) {
        const MidiTrack& track = file.track(t);
        for (size_t i = 0; i < track.events.size(); ++i)
            if (isTempoEvent(track.events[i])) addTempoSlot(map, track.events[i], t, i);
    }
    return map;
}

std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit,
                                      uint32_t& timeSig)
{
    std::vector<Meter> meters;
    for (size_t t : scope)
        for (const MidiEvent& e : file.track(t).events)
            if (isMeterEvent(e)) meters.push_back({e.tick, t, uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8});
    return meterOfScope(meters, fit, timeSig);
}

std::optional<std::string> scanScope(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit,
                                     TempoMap& map, uint32_t& timeSig)
{
    map = TempoMap{};
    std::vector<Meter> meters;
    for (size_t t : scope) {
        const MidiTrack& track = file.track(t);
        for (size_t i = 0; i < track.events.size(); ++i) {
            const MidiEvent& e = track.events[i];
            if (e.status != 0xFF) continue;  // most events: tempo and meter are meta events
            if (isTempoEvent(e)) addTempoSlot(map, e, t, i);
            else if (isMeterEvent(e)) meters.push_back({e.tick, t, uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8});
        }
    }
    return meterOfScope(meters, fit, timeSig);
}

namespace {

// The walk over a track's events: appends the records to `list` (each
// event gives at most one, and the list has room for all), and the notes'
// off forms to `side`.
std::optional<std::string> walkTrack(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                     std::vector<Event>& list, TrackSide& side)
{
    auto put = [&](const Event& e) { list.push_back(e); };
    OpenNotes open;
    // Most notes take two events; the room is taken as the notes come.
    open.at.reserve(track.events.size() / 2);
    open.next.reserve(track.events.size() / 2);
    side.noteOffs.reserve(track.events.size() / 2);
    // The map's tempo events up to the track's end, by time, each written
    // before the first record after its time: where the sort would take it
    // from the end of the list, and in few steps.
    std::vector<uint32_t> tempoOrder;
    for (size_t i = 0; i < map.slots.size(); ++i)
        if (map.slots[i].tick <= side.endTick) tempoOrder.push_back(uint32_t(i));
    auto byTick = [&](uint32_t a, uint32_t b) { return map.slots[a].tick < map.slots[b].tick; };
    if (!std::is_sorted(tempoOrder.begin(), tempoOrder.end(), byTick))
        std::stable_sort(tempoOrder.begin(), tempoOrder.end(), byTick);
    size_t tempoPut = 0;
    auto putTempoBefore = [&](uint64_t tick) {
        for (; tempoPut < tempoOrder.size() && map.slots[tempoOrder[tempoPut]].tick < tick; ++tempoPut) {
            const TempoSlot& slot = map.slots[tempoOrder[tempoPut]];
            uint16_t id = uint16_t(tempoOrder[tempoPut] + 1);
            put(makeEvent(int32_t(slot.tick), STATUS_META, EV_TEMPO, slot.bpm, uint8_t(id), uint8_t(id >> 8)));
        }
    };
    bool offFormKnown = false;
    auto closeNote = [&](size_t at, uint64_t tick, NoteOffForm form) -> std::optional<std::string> {
        Event& note = list[at];
        uint64_t length = tick - uint64_t(eventTime(note));
        if (length > 0xFFFF) {
            if (!fit.clampLengths)
                return "the note at " + atTick(uint64_t(eventTime(note))) + " is " + std::to_string(length) +
                       " ticks long, more than the 65535 a note record holds (--clamp-lengths shortens it)";
            length = 0xFFFF;
            ++side.clampedLengths;
        }
        setNoteLength(note, int32_t(length));
        side.noteOffs.push_back({noteIdentity(uint32_t(eventTime(note)), noteKey(note), uint8_t(noteChannel(note)),
                                              uint32_t(length), noteVelocity(note)),
                                 form});
        return std::nullopt;
    };
    for (const MidiEvent& e : track.events) {
        uint32_t time = uint32_t(e.tick);
        putTempoBefore(e.tick);
        if (e.status < 0xF0) {
            uint8_t kind = e.status & 0xF0;
            if ((kind == 0x90 || kind == 0x80) && e.data.size() == 2) {
                uint8_t channel = e.status & 0x0F, key = e.data[0], velocity = e.data[1];
                int slot = channel << 7 | key;
                if (kind == 0x90 && velocity > 0) {
                    openNote(open, slot, list.size());
                    put(makeEvent(int32_t(time), key, velocity, 0, 0, channel));
                    continue;
                }
                NoteOffForm form{kind, kind == 0x80 ? velocity : uint8_t(0)};
                if (!offFormKnown) side.defaultOff = form, offFormKnown = true;
                if (size_t at = 0; closeFirst(open, slot, at)) {
                    if (auto error = closeNote(at, e.tick, form)) return error;
                    continue;
                }
                // A note-off with no note open travels as it is.
            } else if (kind == 0xB0 || kind == 0xE0) {
                put(makeEvent(int32_t(time), e.status, e.data[0], e.data[1]));
                continue;
            }
        } else if (e.status == 0xFF) {
            if (e.metaType == META_END_OF_TRACK) break;
            if (isTempoEvent(e)) continue;  // the map brings it
            if (isPhraseMarkerEvent(e)) {
                put(makeEvent(int32_t(time), STATUS_META, EV_PHRASE, 0));
                continue;
            }
        }
        if (side.carried.size() >= (1u << 28)) return std::string("too many events in one track");
        put(makeCarrier(time, uint32_t(side.carried.size())));
        side.carried.push_back(e);
    }
    // A note left sounding ends with its track.
    for (int slot = 0; slot < int(open.head.size()); ++slot)
        for (size_t at = 0; closeFirst(open, slot, at);)
            if (auto error = closeNote(at, side.endTick, NoteOffForm{0, 0})) return error;
    putTempoBefore(~uint64_t(0));
    if (map.slots.size() > 0xFFFF) return std::string("more than 65535 tempo events");
    for (const TempoSlot& slot : map.slots) {
        if (slot.tick > side.endTick) continue;  // past this track's end: it stays in the map as it is
        if (!slot.fits && !fit.clampTempo)
            return "track " + std::to_string(slot.track + 1) + ", " + atTick(slot.tick) + ": a tempo of " +
                   std::to_string(bpmFromMicros(tempoMicros(slot.event))) +
                   " beats per minute does not fit the converters' byte (--clamp-tempo reads it as 255)";
    }
    put(makeEvent(int32_t(side.endTick), STATUS_META, EV_END, 0));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> trackToList(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                       std::vector<Event>& list, TrackSide& side)
{
    list.clear();
    side = TrackSide{};
    side.endTick = track.events.empty() ? 0 : track.events.back().tick;
    if (side.endTick > uint64_t(MAX_EVENT_TIME))
        return "the track ends at " + atTick(side.endTick) + ", past the converters' 24-bit times";
    // Room made, not filled: the walk writes every record once.
    list.reserve(track.events.size() + map.slots.size() + 1);
    if (auto error = walkTrack(track, map, fit, list, side)) return error;  // the list: the records made so far
    normalizeList(list);
    return std::nullopt;
}

void normalizeList(std::vector<Event>& list)
{
    // Every record of the used part counts, also one a converter sorted
    // behind the end event because its time lies after the end time.
    size_t ends = 0, firstEnd = list.size();
    int32_t latest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        if (isEndEvent(list[i])) {
            firstEnd = ends++ ? firstEnd : i;
            continue;
        }
        latest = std::max(latest, eventTime(list[i]));
    }
    Event endEvent = ends ? list[firstEnd] : makeEvent(0, STATUS_META, EV_END, 0);
    setEventTime(endEvent, std::max(latest, eventTime(endEvent)));
    if (ends == 1 && firstEnd == list.size() - 1) {
        list.pop_back();  // the usual case: one end event, last
    } else {
        std::erase_if(list, [](const Event& e) { return isEndEvent(e); });
    }
    sortRecords(list.data(), list.size(), list.size());
    list.push_back(endEvent);
}

std::optional<std::string> absorbTempo(std::vector<Event>& list, TempoMap& map, size_t scopeFirst)
{
    for (Event& e : list) {
        if (isEndEvent(e)) break;
        if (!isTempo(e)) continue;
        uint16_t id = tempoSlotId(e);
        if (id == 0 || id > map.slots.size()) {
            if (map.slots.size() >= 0xFFFF) return std::string("more than 65535 tempo events");
            TempoSlot slot;
            slot.track = scopeFirst;
            map.slots.push_back(slot);
            id = uint16_t(map.slots.size());
            e.bytes[6] = uint8_t(id);
            e.bytes[7] = uint8_t(id >> 8);
        }
        TempoSlot& slot = map.slots[id - 1];
        slot.tick = uint64_t(eventTime(e));
        slot.bpm = e.bytes[5];
    }
    return std::nullopt;
}

namespace {

// A note's off message, waiting for its place.
struct PendingOff {
    uint64_t tick = 0;
    uint8_t status = 0, key = 0, velocity = 0;
    bool afterOn = false;  // a zero-length note's off: right after its on, else first at its tick
};

// The events of a track written over the ones it held, then cut to those
// written: an old event is released where the new one takes its place, in
// the same pass, and its room serves again.
struct EventSink {
    std::vector<MidiEvent>& events;
    size_t written = 0;

    template <class E>
    void push_back(E&& e)
    {
        if (written < events.size()) events[written] = std::forward<E>(e);
        else events.push_back(std::forward<E>(e));
        ++written;
    }
    MidiEvent& back() { return events[written - 1]; }
    void finish() { events.resize(written); }
};

template <class Out>
void putChannel(Out& out, uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
{
    out.push_back(MidiEvent{tick, status, 0, EventBytes::shortData(data1 & 0x7F, data2 & 0x7F, count)});
}

template <class Out>
void putOff(Out& out, const PendingOff& off)
{
    putChannel(out, off.tick, off.status, off.key, off.velocity, 2);
}

struct WriteBack {
    const TrackSide& side;
    const TempoMap& map;
    size_t trackIndex;
    NoteOffTable offForms;  // consumed as notes find their original note-off
    std::vector<bool> emitted;
    WriteBackStats& stats;
};

// A note's on message to `out`, its off to `offs`.
template <class Out>
void noteMessages(const Event& e, WriteBack& w, Out& out, std::vector<PendingOff>& offs)
{
    uint64_t tick = uint64_t(eventTime(e));
    uint8_t channel = uint8_t(noteChannel(e));
    uint32_t length = uint32_t(noteLength(e));
    if (noteVelocity(e) == 0) {
        ++w.stats.silentNotes;
        return;
    }
    NoteOffForm form =
        takeNoteOff(w.offForms, noteIdentity(uint32_t(tick), noteKey(e), channel, length, noteVelocity(e)));
    uint8_t velocity = std::min<uint8_t>(noteVelocity(e), 127);
    putChannel(out, tick, uint8_t(0x90 | channel), noteKey(e), velocity, 2);
    if (form.statusKind == 0) return;  // read without a note-off, and unchanged
    offs.push_back({tick + length, uint8_t(form.statusKind | channel), noteKey(e), form.velocity, length == 0});
}

// The message of a record that is neither a note nor a channel event.
template <class Out>
std::optional<std::string> otherMessage(const Event& e, WriteBack& w, Out& out)
{
    uint64_t tick = uint64_t(eventTime(e));
    if (isTempo(e)) {
        uint16_t id = tempoSlotId(e);
        if (id == 0 || id > w.map.slots.size()) return std::string("a tempo record without its slot");
        if (w.map.slots[id - 1].track != w.trackIndex) return std::nullopt;  // another track's tempo event
        w.emitted[id - 1] = true;
        out.push_back(tempoEventOf(w.map.slots[id - 1]));
    } else if (isPhraseMarker(e)) {
        std::span text(reinterpret_cast<const uint8_t*>(PHRASE_MARKER_TEXT), sizeof PHRASE_MARKER_TEXT - 1);
        out.push_back(metaEvent(tick, META_MARKER, EventBytes(text)));
    } else if (isCarrier(e)) {
        uint32_t index = carrierIndex(e);
        if (index >= w.side.carried.size()) return "a carried event lost its payload (index " + std::to_string(index) + ")";
        out.push_back(w.side.carried[index]);
        out.back().tick = tick;
    } else if (!isDeleted(e)) {
        return "a record of unknown kind (status " + std::to_string(e.bytes[3]) + ") at " + atTick(tick);
    }
    return std::nullopt;
}

// Appends the message a record is written as, if any, to `out`, and a
// note's off to `offs`.
template <class Out>
inline std::optional<std::string> messagesOf(const Event& e, WriteBack& w, Out& out,
                                             std::vector<PendingOff>& offs)
{
    if (isNote(e)) {
        noteMessages(e, w, out, offs);
    } else if (e.bytes[3] >= 0x80 && e.bytes[3] < 0xF0) {
        bool oneByte = (e.bytes[3] & 0xF0) == 0xC0 || (e.bytes[3] & 0xF0) == 0xD0;
        putChannel(out, uint64_t(eventTime(e)), e.bytes[3], e.bytes[4], e.bytes[5], oneByte ? 1 : 2);
    } else {
        return otherMessage(e, w, out);
    }
    return std::nullopt;
}

// The messages of records [0, count) in order: by the record's time (a
// note-off's: its note's end), at one time note-offs first, then the records
// in list order, a zero-length note's off right after its on; messages that
// tie keep the order they were made in.
//
// With the records in time order, their messages come in that order already;
// the note-offs wait in a queue by (time, order made) until a record at or
// after their time.
std::optional<std::string> messagesInOrder(const std::vector<Event>& list, size_t count, WriteBack& w,
                                           EventSink& out)
{
    std::vector<PendingOff> offs;  // by the order made
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> waiting;  // time << 32 | index in offs
    auto sendOffsUpTo = [&](uint64_t tick) {
        while (!waiting.empty() && waiting.top() >> 32 <= tick) {
            putOff(out, offs[waiting.top() & 0xFFFFFFFF]);
            waiting.pop();
        }
        if (waiting.empty()) offs.clear();
    };
    for (size_t i = 0; i < count; ++i) {
        sendOffsUpTo(uint64_t(eventTime(list[i])));
        size_t made = offs.size();
        if (auto error = messagesOf(list[i], w, out, offs)) return error;
        if (offs.size() == made) continue;
        if (offs.back().afterOn) {
            putOff(out, offs.back());
            offs.pop_back();
            continue;
        }
        waiting.push(offs.back().tick << 32 | made);
    }
    sendOffsUpTo(~uint64_t(0) >> 32);
    return std::nullopt;
}

// The same order for records out of time order, by a stable sort.
std::optional<std::string> messagesSorted(const std::vector<Event>& list, size_t count, WriteBack& w,
                                          EventSink& out)
{
    struct Keyed {
        uint64_t tick;
        uint64_t order;
        MidiEvent event;
    };
    std::vector<Keyed> keyed;
    std::vector<MidiEvent> made;
    std::vector<PendingOff> offs;
    for (size_t i = 0; i < count; ++i) {
        uint64_t order = (uint64_t(i) + 1) * 2;
        made.clear();
        offs.clear();
        if (auto error = messagesOf(list[i], w, made, offs)) return error;
        for (MidiEvent& m : made) keyed.push_back({uint64_t(eventTime(list[i])), order, std::move(m)});
        for (const PendingOff& off : offs) {
            made.clear();
            putOff(made, off);
            keyed.push_back({off.tick, off.afterOn ? order + 1 : 0, std::move(made.back())});
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    for (Keyed& k : keyed) out.push_back(std::move(k.event));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> listToEvents(const std::vector<Event>& list, const TrackSide& side, const TempoMap& map,
                                        size_t trackIndex, std::vector<MidiEvent>& out, WriteBackStats& stats)
{
    WriteBack w{side, map, trackIndex, buildNoteOffTable(side.noteOffs, side.defaultOff),
                std::vector<bool>(map.slots.size(), false), stats};
    size_t count = 0;  // the records before the end event
    bool inTimeOrder = true;
    size_t notes = 0;
    for (int32_t previous = 0; count < list.size() && !isEndEvent(list[count]); ++count) {
        notes += isNote(list[count]);
        inTimeOrder = inTimeOrder && previous <= eventTime(list[count]);
        previous = eventTime(list[count]);
    }
    // The track keeps at least its length as read.
    uint64_t endTick = count < list.size() ? std::max(uint64_t(eventTime(list[count])), side.endTick) : side.endTick;
    // The events as read give their room to the new ones.
    if (out.capacity() < count + notes + 1) {
        out.clear();
        out.reserve(count + notes + 1);
    }
    EventSink sink{out};
    auto error = inTimeOrder ? messagesInOrder(list, count, w, sink) : messagesSorted(list, count, w, sink);
    sink.finish();
    if (error) return error;
    uint64_t last = out.empty() ? 0 : out.back().tick;
    out.push_back(metaEvent(std::max(endTick, last), META_END_OF_TRACK, {}));
    insertMissingTempo(out, w.emitted, map, trackIndex);
    return std::nullopt;
}

std::vector<MidiEvent> retempoTrack(const MidiTrack& track, const TempoMap& map, size_t trackIndex)
{
    std::vector<MidiEvent> out;
    std::vector<bool> emitted(map.slots.size(), false);
    std::unordered_map<size_t, size_t> slotOfEvent;
    for (size_t i = 0; i < map.slots.size(); ++i)
        if (map.slots[i].original && map.slots[i].track == trackIndex) slotOfEvent[map.slots[i].eventIndex] = i;
    for (size_t i = 0; i < track.events.size(); ++i) {
        auto it = slotOfEvent.find(i);
        if (it == slotOfEvent.end()) {
            out.push_back(track.events[i]);
            continue;
        }
        const TempoSlot& slot = map.slots[it->second];
        if (slot.tick != slot.originalTick) continue;  // moved: inserted at its new time below
        emitted[it->second] = true;
        out.push_back(tempoEventOf(slot));
    }
    insertMissingTempo(out, emitted, map, trackIndex);
    return out;
}

bool tempoChangedFor(const TempoMap& map, size_t trackIndex)
{
    for (const TempoSlot& slot : map.slots)
        if (slot.track == trackIndex && slot.changed()) return true;
    return false;
}
