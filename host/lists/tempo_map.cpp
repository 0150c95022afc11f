/*
 * Keeps the tempo events of a scope of tracks as numbered slots that records point to by id, so
 * converted lists can change or add tempos that are then written back as events. The map is built
 * from the file's tempo meta events, each converted as a rounded BPM byte. Converted lists feed
 * their tempo records back into the map, and each slot is then written as its original event or a
 * rebuilt one. A time-sorted index of the slots is cached in the map and cleared when a slot's
 * tick moves.
 */
#include "lists/tempo_map.h"

#include <algorithm>
#include <cmath>

#include "midi/event_decoder.h"

std::vector<std::vector<size_t>> tempoScopes(const MidiFile& file)
{
    std::vector<std::vector<size_t>> scopes;
    size_t count = file.trackCount();
    // In format 2 each track gets its own scope; otherwise one scope holds all tracks, and a file
    // with no tracks still gets one empty scope.
    if (file.format == 2) {
        for (size_t t = 0; t < count; ++t) scopes.push_back({t});
        return scopes;
    }
    scopes.emplace_back();
    for (size_t t = 0; t < count; ++t) scopes.back().push_back(t);
    return scopes;
}

const std::vector<uint32_t>& slotsByTick(const TempoMap& map)
{
    // The cache counts as valid while it has as many entries as there are slots; adding a slot or
    // clearing it forces a rebuild.
    if (map.byTick.size() == map.slots.size()) return map.byTick;
    map.byTick.resize(map.slots.size());
    for (size_t i = 0; i < map.slots.size(); ++i) map.byTick[i] = uint32_t(i);
    auto byTick = [&](uint32_t a, uint32_t b) { return map.slots[a].tick < map.slots[b].tick; };
    if (!std::is_sorted(map.byTick.begin(), map.byTick.end(), byTick))
        std::stable_sort(map.byTick.begin(), map.byTick.end(), byTick);
    return map.byTick;
}

void markTempoChanged(const TempoMap& map, std::vector<bool>& changed)
{
    // Slots on a track beyond the size of `changed` are not marked.
    for (const TempoSlot& slot : map.slots)
        if (slot.track < changed.size() && slot.changed()) changed[slot.track] = true;
}

// A tempo of 0 microseconds a quarter is a tempo too fast for any record, like 1.
bool isTempoEvent(const MidiEvent& e) { return e.isMeta(META_TEMPO) && e.data.size() == 3; }

uint32_t tempoMicros(const MidiEvent& e) { return uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2]; }

bool tempoKeptAside(const TempoSlot& slot, const FitOptions& fit) { return !slot.fits && !fit.clampTempo; }

// A count of 0 is read as 1; e.g. 500000 gives 120, and 200000 gives 300.
uint32_t bpmFromMicros(uint32_t micros) { return uint32_t(std::lround(60000000.0 / std::max<uint32_t>(micros, 1))); }

void addTempoSlot(TempoMap& map, const MidiEvent& e, size_t track, size_t index)
{
    TempoSlot slot;
    slot.track = track;
    slot.tick = slot.originalTick = e.tick;
    uint32_t bpm = bpmFromMicros(tempoMicros(e));
    // A tempo over 255 BPM is kept as 255 and marked as not fitting.
    slot.fits = bpm <= 255;
    slot.bpm = slot.originalBpm = uint8_t(std::min<uint32_t>(bpm, 255));
    slot.original = true;
    slot.event = e;
    slot.eventIndex = index;
    map.slots.push_back(std::move(slot));
}

TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope)
{
    TempoMap map;
    for (size_t t : scope) {
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        // `i` counts every event the reader gives, so `eventIndex` is the event's place among all
        // events of the track.
        for (size_t i = 0; const MidiEvent* e = events.next(); ++i)
            if (isTempoEvent(*e)) addTempoSlot(map, *e, t, i);
    }
    return map;
}

std::optional<std::string> checkTempoFits(const TempoMap& map, const FitOptions& fit)
{
    // With clamping on, unfit tempos read as 255; with no reader named, they are left out of the
    // lists.
    if (fit.clampTempo || fit.tempoReader.empty()) return std::nullopt;  // clamped, or kept aside
    for (const TempoSlot& slot : map.slots)
        if (!slot.fits)
            return "track " + std::to_string(slot.track + 1) + ", tick " + std::to_string(slot.tick) +
                   ": a tempo of " + std::to_string(bpmFromMicros(tempoMicros(slot.event))) +
                   " beats per minute does not fit a record's byte, and the " + fit.tempoReader +
                   " reads the tempo in force (--clamp-tempo reads it as 255)";
    return std::nullopt;
}

uint16_t tempoSlotId(const Event& e) { return uint16_t(e.bytes[6] | e.bytes[7] << 8); }

std::optional<std::string> absorbTempo(std::vector<Event>& list, TempoMap& map, size_t scopeFirst)
{
    for (Event& e : list) {
        // Records after the first end event are not taken in.
        if (isEndEvent(e)) break;
        if (!isTempo(e)) continue;
        uint16_t id = tempoSlotId(e);
        // An id of 0 or past the map marks a tempo a converter added; it gets a new slot on the
        // scope's first track, and its id is written back into the record.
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
        if (slot.tick != uint64_t(eventTime(e))) map.byTick.clear();  // sorted again when next asked for
        slot.tick = uint64_t(eventTime(e));
        slot.bpm = e.bytes[5];
    }
    return std::nullopt;
}

MidiEvent tempoEventOf(const TempoSlot& slot)
{
    // An unchanged slot keeps its event as read, payload included.
    if (!slot.changed()) return slot.event;
    uint32_t bpm = std::max<uint32_t>(slot.bpm, 1);
    // Rebuilds from the BPM byte, treating 0 as 1 and capping at the 24-bit maximum, e.g. 120
    // gives 500000, and 1 gives 60000000, capped to 16777215.
    uint32_t micros = std::min<uint32_t>(uint32_t(std::lround(60000000.0 / bpm)), 0xFFFFFF);
    return MidiEvent{slot.tick, 0xFF, META_TEMPO, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)}};
}
