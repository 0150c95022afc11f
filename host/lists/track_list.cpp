#include "track_list.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "list_edit.h"
#include "event_decoder.h"
#include "open_notes.h"

namespace {

std::string atTick(uint64_t tick) { return "tick " + std::to_string(tick); }

bool isPhraseMarkerEvent(const MidiEvent& e)
{
    std::string_view text(PHRASE_MARKER_TEXT);
    return e.isMeta(META_MARKER) && e.data.size() == text.size() && std::equal(text.begin(), text.end(), e.data.begin());
}

}  // namespace

// A tempo of 0 microseconds a quarter is a tempo too fast for any record, like 1.
bool isTempoEvent(const MidiEvent& e) { return e.isMeta(META_TEMPO) && e.data.size() == 3; }

uint32_t tempoMicros(const MidiEvent& e) { return uint32_t(e.data[0]) << 16 | uint32_t(e.data[1]) << 8 | e.data[2]; }

bool tempoKeptAside(const TempoSlot& slot, const FitOptions& fit) { return !slot.fits && !fit.clampTempo; }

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

// The regions the meters divide the song into. The first meter holds from
// tick 0, also when the file names it later; at one tick the last meter read wins.
std::vector<MeterRegion> regionsOf(std::vector<Meter>& meters, bool singleMeter)
{
    std::stable_sort(meters.begin(), meters.end(), [](const Meter& a, const Meter& b) { return a.tick < b.tick; });
    std::vector<MeterRegion> regions{{0, meters.empty() ? 0x0204u : meters.front().word}};
    for (const Meter& m : meters) {
        if (singleMeter) break;
        if (m.tick == regions.back().start) regions.back().timeSig = m.word;
        else if (m.word != regions.back().timeSig) regions.push_back({m.tick, m.word});
    }
    // A change back to the meter in force before it, at one tick, joins the two.
    std::vector<MeterRegion> joined;
    for (const MeterRegion& r : regions)
        if (joined.empty() || r.timeSig != joined.back().timeSig) joined.push_back(r);
    return joined;
}

void collectMeter(std::vector<Meter>& meters, const MidiEvent& e, size_t track)
{
    meters.push_back({e.tick, track, uint32_t(e.data[0]) | uint32_t(e.data[1]) << 8});
}

}  // namespace

std::string describeMeter(uint32_t timeSig)
{
    return std::to_string(timeSig & 0xFF) + "/" + std::to_string(1u << std::min((timeSig >> 8) & 0xFF, 31u));
}

TempoMap buildTempoMap(const MidiFile& file, const std::vector<size_t>& scope)
{
    TempoMap map;
    for (size_t t : scope) {
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        for (size_t i = 0; const MidiEvent* e = events.next(); ++i)
            if (isTempoEvent(*e)) addTempoSlot(map, *e, t, i);
    }
    return map;
}

std::optional<std::string> scopeMeter(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions&,
                                      uint32_t& timeSig)
{
    std::vector<Meter> meters;
    for (size_t t : scope) {
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        while (const MidiEvent* e = events.next())
            if (isMeterEvent(*e)) collectMeter(meters, *e, t);
    }
    timeSig = regionsOf(meters, true).front().timeSig;
    return std::nullopt;
}

void scanScope(const MidiFile& file, const std::vector<size_t>& scope, const FitOptions& fit, TempoMap& map,
               std::vector<MeterRegion>& regions)
{
    map = TempoMap{};
    std::vector<Meter> meters;
    for (size_t t : scope) {
        if (!file.track(t).mayHoldTempoOrMeter) continue;
        TrackEventReader events(file.track(t));
        for (size_t i = 0; const MidiEvent* next = events.next(); ++i) {
            const MidiEvent& e = *next;
            if (e.status != 0xFF) continue;  // most events: tempo and meter are meta events
            if (isTempoEvent(e)) addTempoSlot(map, e, t, i);
            else if (isMeterEvent(e)) collectMeter(meters, e, t);
        }
    }
    regions = regionsOf(meters, fit.singleMeter);
}

std::optional<std::string> checkTempoFits(const TempoMap& map, const FitOptions& fit)
{
    if (fit.clampTempo || fit.tempoReader.empty()) return std::nullopt;  // clamped, or kept aside
    for (const TempoSlot& slot : map.slots)
        if (!slot.fits)
            return "track " + std::to_string(slot.track + 1) + ", " + atTick(slot.tick) + ": a tempo of " +
                   std::to_string(bpmFromMicros(tempoMicros(slot.event))) +
                   " beats per minute does not fit a record's byte, and the " + fit.tempoReader +
                   " reads the tempo in force (--clamp-tempo reads it as 255)";
    return std::nullopt;
}

namespace {

// The walk over a track's events: appends the records to `list` (each
// event gives at most one), the notes' off forms and the end of track to
// `side`.
std::optional<std::string> walkTrack(const MidiTrack& track, const TempoMap& map, const FitOptions& fit,
                                     std::vector<Event>& list, TrackSide& side)
{
    auto put = [&](const Event& e) { list.push_back(e); };
    TrackEventReader events(track);
    // Room made, not filled: the walk writes every record once.
    list.reserve(events.mostEvents() + map.slots.size() + 1);
    OpenNotes open;
    // Most notes take two events; the room is taken as the notes come.
    open.at.reserve(events.mostEvents() / 2);
    open.next.reserve(events.mostEvents() / 2);
    side.noteOffs.reserve(events.mostEvents() / 2);
    // The map's tempo events up to the track's end, by time, each written
    // before the first record at or after its time: where the sort puts it
    // (a tempo goes before the other records of its time but a phrase
    // marker), so that the list seldom needs sorting.
    const std::vector<uint32_t>& tempoOrder = slotsByTick(map);
    size_t tempoPut = 0;
    auto putTempoUpTo = [&](uint64_t tick) {
        for (; tempoPut < tempoOrder.size() && map.slots[tempoOrder[tempoPut]].tick <= tick; ++tempoPut) {
            const TempoSlot& slot = map.slots[tempoOrder[tempoPut]];
            if (tempoKeptAside(slot, fit)) continue;  // written back as read
            uint16_t id = uint16_t(tempoOrder[tempoPut] + 1);
            put(makeEvent(int32_t(slot.tick), STATUS_META, EV_TEMPO, slot.bpm, uint8_t(id), uint8_t(id >> 8)));
        }
    };
    bool offFormKnown = false;
    auto carry = [&](const MidiEvent& e) -> std::optional<std::string> {
        if (side.carried.size() >= (1u << 28)) return std::string("too many events in one track");
        put(makeCarrier(uint32_t(e.tick), uint32_t(side.carried.size())));
        side.carried.push_back(e);
        return std::nullopt;
    };
    // A note too long for its record, on a channel no converter reads every
    // note's length on, travels as its two events.
    auto keepAside = [&](size_t at, uint64_t length, const MidiEvent* off) -> std::optional<std::string> {
        Event& note = list[at];
        uint8_t channel = uint8_t(noteChannel(note));
        MidiEvent on{uint64_t(eventTime(note)), uint8_t(0x90 | channel), 0,
                     EventBytes::shortData(noteKey(note), noteVelocity(note), 2)};
        side.keptAside.push_back("a note of " + std::to_string(length) + " ticks at " + atTick(on.tick) +
                                 ", channel " + std::to_string(channel + 1));
        if (side.carried.size() >= (1u << 28)) return std::string("too many events in one track");
        note = makeCarrier(uint32_t(on.tick), uint32_t(side.carried.size()));
        side.carried.push_back(on);
        return off ? carry(*off) : std::nullopt;
    };
    auto closeNote = [&](size_t at, uint64_t tick, NoteOffForm form, const MidiEvent* off) -> std::optional<std::string> {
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
    };
    while (const MidiEvent* next = events.next()) {
        const MidiEvent& e = *next;
        side.endTick = e.tick;  // the end of track's, once it comes
        if (e.tick > uint64_t(MAX_EVENT_TIME))
            return "the track runs past the converters' 24-bit times (an event at " + atTick(e.tick) + ")";
        uint32_t time = uint32_t(e.tick);
        putTempoUpTo(e.tick);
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
                    if (auto error = closeNote(at, e.tick, form, &e)) return error;
                    continue;
                }
                // A note-off with no note open travels as it is.
            } else if (kind == 0xB0 || kind == 0xE0) {
                put(makeEvent(int32_t(time), e.status, e.data[0], e.data[1]));
                continue;
            }
        } else if (e.status == 0xFF) {
            if (e.metaType == META_END_OF_TRACK) {
                side.endOfTrack = e;  // with whatever payload it carries
                break;
            }
            if (isTempoEvent(e)) continue;  // the map brings it
            if (isPhraseMarkerEvent(e)) {
                put(makeEvent(int32_t(time), STATUS_META, EV_PHRASE, 0));
                continue;
            }
        }
        if (auto error = carry(e)) return error;
    }
    // A note left sounding ends with its track.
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
        if (slot.tick != uint64_t(eventTime(e))) map.byTick.clear();  // sorted again when next asked for
        slot.tick = uint64_t(eventTime(e));
        slot.bpm = e.bytes[5];
    }
    return std::nullopt;
}

const std::vector<uint32_t>& slotsByTick(const TempoMap& map)
{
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
    for (const TempoSlot& slot : map.slots)
        if (slot.track < changed.size() && slot.changed()) changed[slot.track] = true;
}

std::vector<std::vector<size_t>> tempoScopes(const MidiFile& file)
{
    std::vector<std::vector<size_t>> scopes;
    size_t count = file.trackCount();
    if (file.format == 2) {
        for (size_t t = 0; t < count; ++t) scopes.push_back({t});
        return scopes;
    }
    scopes.emplace_back();
    for (size_t t = 0; t < count; ++t) scopes.back().push_back(t);
    return scopes;
}
