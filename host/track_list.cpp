#include "track_list.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>

namespace {

std::string atTick(uint64_t tick) { return "tick " + std::to_string(tick); }

uint64_t noteIdentity(uint32_t time, uint8_t key, uint8_t channel, uint32_t length, uint8_t velocity)
{
    return uint64_t(time & 0xFFFFFF) | uint64_t(key & 0x7F) << 24 | uint64_t(channel & 0x0F) << 31 |
           uint64_t(length & 0xFFFF) << 35 | uint64_t(velocity & 0x7F) << 51;
}

bool isPhraseMarkerEvent(const MidiEvent& e)
{
    std::string_view text(PHRASE_MARKER_TEXT);
    return e.isMeta(META_MARKER) && e.data.size() == text.size() && std::equal(text.begin(), text.end(), e.data.begin());
}

uint32_t tempoMicros(const MidiEvent& e) { return uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2]; }

MidiEvent metaEvent(uint64_t tick, uint8_t type, std::vector<uint8_t> data)
{
    MidiEvent e;
    e.tick = tick;
    e.status = 0xFF;
    e.metaType = type;
    e.data = std::move(data);
    return e;
}

MidiEvent channelEvent(uint64_t tick, uint8_t status, std::initializer_list<uint8_t> data)
{
    MidiEvent e;
    e.tick = tick;
    e.status = status;
    for (uint8_t b : data) e.data.push_back(b & 0x7F);
    return e;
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

TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope)
{
    TempoMap map;
    for (size_t t : scope) {
        const MidiTrack& track = file.track(t);
        for (size_t i = 0; i < track.events.size(); ++i) {
            const MidiEvent& e = track.events[i];
            if (!isTempoEvent(e)) continue;
            TempoSlot slot;
            slot.track = t;
            slot.tick = slot.originalTick = e.tick;
            uint32_t bpm = bpmFromMicros(tempoMicros(e));
            slot.fits = bpm <= 255;
            slot.bpm = slot.originalBpm = uint8_t(std::min<uint32_t>(bpm, 255));
            slot.original = true;
            slot.event = e;
            slot.eventIndex = i;
            map.slots.push_back(std::move(slot));
        }
    }
    return map;
}

std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit,
                                      uint32_t& timeSig)
{
    struct Meter {
        uint64_t tick;
        size_t track;
        uint32_t word;
    };
    std::vector<Meter> meters;
    for (size_t t : scope)
        for (const MidiEvent& e : file.track(t).events)
            if (e.isMeta(META_TIME_SIGNATURE) && e.data.size() >= 2)
                meters.push_back({e.tick, t, uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8});
    std::stable_sort(meters.begin(), meters.end(), [](const Meter& a, const Meter& b) { return a.tick < b.tick; });
    timeSig = meters.empty() ? 0x0204 : meters.front().word;  // 4/4 when the file names no meter
    for (const Meter& m : meters)
        if (m.word != timeSig && !fit.singleMeter)
            return "track " + std::to_string(m.track + 1) + ", " + atTick(m.tick) + ": the meter changes to " +
                   std::to_string(m.word & 0xFF) + "/" + std::to_string(1u << std::min(m.word >> 8, 31u)) +
                   "; the converters take one meter (--single-meter converts with the first)";
    return std::nullopt;
}

std::optional<std::string> trackToList(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                       std::vector<Event>& list, TrackSide& side)
{
    list.clear();
    side = TrackSide{};
    side.endTick = track.events.empty() ? 0 : track.events.back().tick;
    if (side.endTick > uint64_t(MAX_EVENT_TIME))
        return "the track ends at " + atTick(side.endTick) + ", past the converters' 24-bit times";
    // Open notes by channel and key, first on first off; each holds its record's place.
    std::map<int, std::deque<size_t>> open;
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
        side.noteOffs[noteIdentity(uint32_t(eventTime(note)), noteKey(note), uint8_t(noteChannel(note)),
                                   uint32_t(length), noteVelocity(note))]
            .push_back(form);
        return std::nullopt;
    };
    for (const MidiEvent& e : track.events) {
        uint32_t time = uint32_t(e.tick);
        uint8_t kind = e.status & 0xF0;
        if (e.isMeta(META_END_OF_TRACK)) break;
        if (isTempoEvent(e)) continue;  // the map brings it
        if (e.status < 0xF0 && (kind == 0x90 || kind == 0x80) && e.data.size() == 2) {
            uint8_t channel = e.status & 0x0F, key = e.data[0], velocity = e.data[1];
            int slot = channel << 7 | key;
            if (kind == 0x90 && velocity > 0) {
                open[slot].push_back(list.size());
                list.push_back(makeEvent(int32_t(time), key, velocity, 0, 0, channel));
                continue;
            }
            NoteOffForm form{kind, kind == 0x80 ? velocity : uint8_t(0)};
            if (!offFormKnown) side.defaultOff = form, offFormKnown = true;
            auto it = open.find(slot);
            if (it != open.end() && !it->second.empty()) {
                size_t at = it->second.front();
                it->second.pop_front();
                if (auto error = closeNote(at, e.tick, form)) return error;
                continue;
            }
            // A note-off with no note open travels as it is.
        } else if (e.status < 0xF0 && kind == 0xB0) {
            list.push_back(makeEvent(int32_t(time), e.status, e.data[0], e.data[1]));
            continue;
        } else if (e.status < 0xF0 && kind == 0xE0) {
            list.push_back(makeEvent(int32_t(time), e.status, e.data[0], e.data[1]));
            continue;
        } else if (isPhraseMarkerEvent(e)) {
            list.push_back(makeEvent(int32_t(time), STATUS_META, EV_PHRASE, 0));
            continue;
        }
        if (side.carried.size() >= (1u << 28)) return std::string("too many events in one track");
        list.push_back(makeCarrier(time, uint32_t(side.carried.size())));
        side.carried.push_back(e);
    }
    // A note left sounding ends with its track.
    for (auto& [slot, queue] : open)
        for (size_t at : queue)
            if (auto error = closeNote(at, side.endTick, NoteOffForm{0, 0})) return error;
    if (map.slots.size() > 0xFFFF) return std::string("more than 65535 tempo events");
    for (size_t i = 0; i < map.slots.size(); ++i) {
        const TempoSlot& slot = map.slots[i];
        if (slot.tick > side.endTick) continue;  // past this track's end: it stays in the map as it is
        if (!slot.fits && !fit.clampTempo)
            return "track " + std::to_string(slot.track + 1) + ", " + atTick(slot.tick) + ": a tempo of " +
                   std::to_string(bpmFromMicros(tempoMicros(slot.event))) +
                   " beats per minute does not fit the converters' byte (--clamp-tempo reads it as 255)";
        uint16_t id = uint16_t(i + 1);
        list.push_back(makeEvent(int32_t(slot.tick), STATUS_META, EV_TEMPO, slot.bpm, uint8_t(id), uint8_t(id >> 8)));
    }
    list.push_back(makeEvent(int32_t(side.endTick), STATUS_META, EV_END, 0));
    normalizeList(list);
    return std::nullopt;
}

void normalizeList(std::vector<Event>& list)
{
    // Every record of the used part counts, also one a converter sorted
    // behind the end event because its time lies after the end time.
    auto end = std::find_if(list.begin(), list.end(), [](const Event& e) { return isEndEvent(e); });
    Event endEvent = end == list.end() ? makeEvent(0, STATUS_META, EV_END, 0) : *end;
    std::erase_if(list, [](const Event& e) { return isEndEvent(e); });
    int32_t latest = eventTime(endEvent);
    for (const Event& e : list) latest = std::max(latest, eventTime(e));
    setEventTime(endEvent, latest);
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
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

std::optional<std::string> listToEvents(const std::vector<Event>& list, const TrackSide& side, const TempoMap& map,
                                        size_t trackIndex, std::vector<MidiEvent>& out, WriteBackStats& stats)
{
    // Each message with its sort key: at one tick note-offs come first, then
    // the records in list order, a zero-length note's off right after its on.
    struct Keyed {
        uint64_t tick;
        uint64_t order;
        MidiEvent event;
    };
    std::vector<Keyed> keyed;
    std::vector<bool> emitted(map.slots.size(), false);
    auto offForms = side.noteOffs;  // consumed as notes find their original note-off
    uint64_t endTick = side.endTick;
    for (size_t i = 0; i < list.size(); ++i) {
        const Event& e = list[i];
        uint64_t tick = uint64_t(eventTime(e));
        uint64_t order = (uint64_t(i) + 1) * 2;
        if (isEndEvent(e)) {
            // The track keeps at least its length as read.
            endTick = std::max(tick, side.endTick);
            break;
        }
        if (isNote(e)) {
            uint8_t channel = uint8_t(noteChannel(e));
            uint32_t length = uint32_t(noteLength(e));
            if (noteVelocity(e) == 0) {
                ++stats.silentNotes;
                continue;
            }
            NoteOffForm form = side.defaultOff;
            auto it = offForms.find(noteIdentity(uint32_t(tick), noteKey(e), channel, length, noteVelocity(e)));
            if (it != offForms.end() && !it->second.empty()) {
                form = it->second.back();
                it->second.pop_back();
            }
            uint8_t velocity = std::min<uint8_t>(noteVelocity(e), 127);
            keyed.push_back({tick, order, channelEvent(tick, uint8_t(0x90 | channel), {noteKey(e), velocity})});
            if (form.statusKind == 0) continue;  // read without a note-off, and unchanged
            keyed.push_back({tick + length, length ? 0 : order + 1,
                             channelEvent(tick + length, uint8_t(form.statusKind | channel), {noteKey(e), form.velocity})});
        } else if (isTempo(e)) {
            uint16_t id = tempoSlotId(e);
            if (id == 0 || id > map.slots.size()) return std::string("a tempo record without its slot");
            if (map.slots[id - 1].track != trackIndex) continue;  // another track's tempo event
            emitted[id - 1] = true;
            keyed.push_back({tick, order, tempoEventOf(map.slots[id - 1])});
        } else if (isPhraseMarker(e)) {
            std::string_view text(PHRASE_MARKER_TEXT);
            keyed.push_back({tick, order, metaEvent(tick, META_MARKER, std::vector<uint8_t>(text.begin(), text.end()))});
        } else if (isCarrier(e)) {
            uint32_t index = carrierIndex(e);
            if (index >= side.carried.size()) return "a carried event lost its payload (index " + std::to_string(index) + ")";
            MidiEvent carried = side.carried[index];
            carried.tick = tick;
            keyed.push_back({tick, order, std::move(carried)});
        } else if (isDeleted(e)) {
            continue;
        } else if (e.bytes[3] >= 0x80 && e.bytes[3] < 0xF0) {
            bool oneByte = (e.bytes[3] & 0xF0) == 0xC0 || (e.bytes[3] & 0xF0) == 0xD0;
            keyed.push_back({tick, order,
                             oneByte ? channelEvent(tick, e.bytes[3], {e.bytes[4]})
                                     : channelEvent(tick, e.bytes[3], {e.bytes[4], e.bytes[5]})});
        } else {
            return "a record of unknown kind (status " + std::to_string(e.bytes[3]) + ") at " + atTick(tick);
        }
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });
    out.clear();
    for (Keyed& k : keyed) out.push_back(std::move(k.event));
    uint64_t last = out.empty() ? 0 : out.back().tick;
    out.push_back(metaEvent(std::max(endTick, last), META_END_OF_TRACK, {}));
    insertMissingTempo(out, emitted, map, trackIndex);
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
