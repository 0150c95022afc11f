/*
 * Builds a Standard MIDI File from a song model by turning every item into one or more events
 * placed in the track it names. Each event is tagged with its tick, a rank for its kind and a
 * running order, so one sort per track fixes the order at equal ticks. Every item is range-checked
 * before it is placed, and the first item out of range stops the build with a message naming it.
 * After sorting, each track is checked for gaps a delta time cannot hold and closed with an
 * end-of-track event.
 */
#include "lists/song_write.h"

#include <algorithm>
#include <bit>
#include <tuple>

#include "midi/byte_cursor.h"

namespace {

// Events of one track with the order they take at one tick.
struct Placed {
    // Absolute time; turned into deltas only when the track chunk is made.
    uint64_t tick;
    int rank;      // meta 0, controls 1, note-offs 2, note-ons 3, offs of notes as long as nothing 4
    size_t order;  // as given
    MidiEvent event;
};

// Events gathered per track before sorting; `order` runs across all tracks, so items of one rank
// at one tick keep the order they were put in.
struct Tracks {
    std::vector<std::vector<Placed>> events;
    size_t order = 0;
    void put(size_t track, uint64_t tick, int rank, uint8_t status, uint8_t metaType, EventBytes data)
    {
        events[track].push_back({tick, rank, order++, MidiEvent{tick, status, metaType, std::move(data)}});
    }
};

// Names an item by its kind and its index in the model's list, e.g. "note 3", for error messages.
std::string item(const char* what, size_t index) { return std::string(what) + " " + std::to_string(index); }

// Packs the header's division word; `division` is written only when the model passes.
std::optional<std::string> checkHeader(const zorp::SongModel& model, uint16_t& division)
{
    if (model.smpte) {
        int fps = model.framesPerSecond;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            return "SMPTE time of " + std::to_string(fps) + " frames a second: give 24, 25, 29 or 30";
        if (model.ticksPerFrame < 1 || model.ticksPerFrame > 255)
            return "SMPTE time of " + std::to_string(model.ticksPerFrame) + " ticks a frame: give 1 to 255";
        // The high byte holds the negated frame rate as a signed byte, e.g. 25 frames and 40 ticks
        // give 0xE7 then 0x28, so 0xE728.
        division = uint16_t(uint16_t(uint8_t(-fps)) << 8 | uint16_t(model.ticksPerFrame));
        return std::nullopt;
    }
    if (model.ticksPerQuarter < 1 || model.ticksPerQuarter > 32767)
        return "ticks per quarter note " + std::to_string(model.ticksPerQuarter) + ": give 1 to 32767";
    division = uint16_t(model.ticksPerQuarter);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> songFile(const zorp::SongModel& model, MidiFile& file)
{
    uint16_t division = 0;
    if (auto error = checkHeader(model, division)) return error;
    // As many tracks as the model has, or as its items name.
    size_t count = model.tracks.size();
    // Counts tracks up to the highest number any item names, e.g. a note on track 4 with two model
    // tracks gives five.
    auto widen = [&](size_t track) { count = std::max(count, track + 1); };
    for (const zorp::SongTempo& t : model.tempos) widen(t.track);
    for (const zorp::SongMeter& m : model.meters) widen(m.track);
    for (const zorp::SongKey& k : model.keys) widen(k.track);
    for (const zorp::SongNote& n : model.notes) widen(n.track);
    for (const zorp::SongControl& c : model.controls) widen(c.track);
    if (count > 0xFFFF) return "a track numbered " + std::to_string(count - 1) + ": a file holds at most 65535 tracks";
    // A model with no tracks and no items still gets one track.
    count = std::max<size_t>(count, 1);

    Tracks tracks;
    tracks.events.resize(count);
    // Tracks by their place in the model's list (a model read from a file numbers them so).
    for (size_t i = 0; i < model.tracks.size(); ++i) {
        const std::string& name = model.tracks[i].name;
        if (name.empty()) continue;
        if (name.size() > 0x0FFFFFFF) return item("track", i) + ": the name is too long";
        // Meta 0x03 is the track name, placed at tick 0 with the meta rank.
        tracks.put(i, 0, 0, 0xFF, 0x03, EventBytes(name.begin(), name.end()));
    }
    for (size_t i = 0; i < model.tempos.size(); ++i) {
        const zorp::SongTempo& t = model.tempos[i];
        if (t.microsPerQuarter < 1 || t.microsPerQuarter > 0xFFFFFF)
            return item("tempo", i) + ": " + std::to_string(t.microsPerQuarter) +
                   " microseconds per quarter note; give 1 to 16777215";
        uint32_t m = t.microsPerQuarter;
        // Tempo data is the 24-bit microsecond count, high byte first.
        tracks.put(t.track, t.tick, 0, 0xFF, META_TEMPO, {uint8_t(m >> 16), uint8_t(m >> 8), uint8_t(m)});
    }
    for (size_t i = 0; i < model.meters.size(); ++i) {
        const zorp::SongMeter& m = model.meters[i];
        if (m.numerator < 1 || m.numerator > 255 || !std::has_single_bit(m.denominator) ||
            m.clocksPerClick > 255 || m.thirtySecondsPerQuarter > 255)
            return item("meter", i) + ": " + std::to_string(m.numerator) + "/" + std::to_string(m.denominator) +
                   " is not a meter a file can hold (numerator 1 to 255, denominator a power of two)";
        // The file stores the denominator as a power of two, e.g. 8 is written as 3.
        uint8_t exponent = uint8_t(std::countr_zero(m.denominator));
        tracks.put(m.track, m.tick, 0, 0xFF, META_TIME_SIGNATURE,
                   {uint8_t(m.numerator), exponent, uint8_t(m.clocksPerClick), uint8_t(m.thirtySecondsPerQuarter)});
    }
    for (size_t i = 0; i < model.keys.size(); ++i) {
        const zorp::SongKey& k = model.keys[i];
        if (k.sharps < -7 || k.sharps > 7) return item("key", i) + ": give -7 to 7 sharps";
        // Negative sharp counts are stored as a signed byte, e.g. -3 flats become 0xFD.
        tracks.put(k.track, k.tick, 0, 0xFF, 0x59, {uint8_t(int8_t(k.sharps)), uint8_t(k.minor)});
    }
    for (size_t i = 0; i < model.controls.size(); ++i) {
        const zorp::SongControl& c = model.controls[i];
        if (c.channel > 15) return item("control", i) + ": channel " + std::to_string(c.channel) + " (give 0 to 15)";
        bool bend = c.kind == zorp::ControlKind::pitchBend;
        // Bend values are signed 14-bit; the others are data bytes of 0 to 127.
        if (bend ? (c.value < -8192 || c.value > 8191) : (c.value < 0 || c.value > 127) || c.number > 127)
            return item("control", i) + ": value " + std::to_string(c.value) + " out of range";
        uint8_t v = uint8_t(c.value);
        switch (c.kind) {
        case zorp::ControlKind::controller:
            tracks.put(c.track, c.tick, 1, uint8_t(0xB0 | c.channel), 0, EventBytes::shortData(c.number, v, 2));
            break;
        case zorp::ControlKind::pitchBend: {
            // Shifts the bend to 0..16383 and splits it into low and high 7 bits, e.g. 0 becomes
            // 8192, written as 0 then 64.
            int raw = c.value + 8192;
            tracks.put(c.track, c.tick, 1, uint8_t(0xE0 | c.channel), 0,
                       EventBytes::shortData(uint8_t(raw & 0x7F), uint8_t(raw >> 7), 2));
            break;
        }
        case zorp::ControlKind::program:
            tracks.put(c.track, c.tick, 1, uint8_t(0xC0 | c.channel), 0, EventBytes::shortData(v, 0, 1));
            break;
        case zorp::ControlKind::channelPressure:
            tracks.put(c.track, c.tick, 1, uint8_t(0xD0 | c.channel), 0, EventBytes::shortData(v, 0, 1));
            break;
        case zorp::ControlKind::keyPressure:
            tracks.put(c.track, c.tick, 1, uint8_t(0xA0 | c.channel), 0, EventBytes::shortData(c.number, v, 2));
            break;
        }
    }
    for (size_t i = 0; i < model.notes.size(); ++i) {
        const zorp::SongNote& n = model.notes[i];
        // A note-on of velocity 0 would read as a note-off, so velocities start at 1.
        if (n.channel > 15 || n.key > 127 || n.velocity < 1 || n.velocity > 127)
            return item("note", i) + ": channel " + std::to_string(n.channel) + ", key " + std::to_string(n.key) +
                   ", velocity " + std::to_string(n.velocity) +
                   " (give channels 0 to 15, keys 0 to 127, velocities 1 to 127)";
        if (n.end < n.start)
            return item("note", i) + ": it ends at tick " + std::to_string(n.end) + ", before it starts at " +
                   std::to_string(n.start);
        tracks.put(n.track, n.start, 3, uint8_t(0x90 | n.channel), 0, EventBytes::shortData(n.key, n.velocity, 2));
        // A note ending where it starts takes rank 4 so its off follows its own on; others take
        // rank 2 so they end before notes starting at that tick.
        tracks.put(n.track, n.end, n.end == n.start ? 4 : 2, uint8_t(0x80 | n.channel), 0,
                   EventBytes::shortData(n.key, 0, 2));
    }

    // Replaces whatever `file` held; on an earlier error it is left untouched.
    file = MidiFile{};
    // Format 0 only when the model asks for it and there is a single track; otherwise format 1.
    file.format = count == 1 && model.format == 0 ? 0 : 1;
    file.division = division;
    for (size_t t = 0; t < count; ++t) {
        std::vector<Placed>& placed = tracks.events[t];
        std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
            return std::tie(a.tick, a.rank, a.order) < std::tie(b.tick, b.rank, b.order);
        });
        std::vector<MidiEvent> events;
        events.reserve(placed.size() + 1);
        // A track's end is its model end tick, or its last event's tick if that is later; tracks
        // beyond the model's list end at their last event.
        uint64_t end = t < model.tracks.size() ? model.tracks[t].endTick : 0;
        uint64_t previous = 0;
        for (Placed& p : placed) {
            // Events the model does not hold (system exclusive, text) may have bridged a long silence.
            if (p.tick - previous > MAX_VLQ_VALUE)
                return item("track", t) + ": a silence of " + std::to_string(p.tick - previous) +
                       " ticks before tick " + std::to_string(p.tick) + " is longer than a file can hold between " +
                       "two events (" + std::to_string(MAX_VLQ_VALUE) + ")";
            // The sort makes ticks non-decreasing, so the difference never wraps.
            previous = p.tick;
            events.push_back(std::move(p.event));
        }
        if (!events.empty()) end = std::max(end, events.back().tick);
        if (end - previous > MAX_VLQ_VALUE)
            return item("track", t) + ": its end at tick " + std::to_string(end) + " is further from its last event " +
                   "than a file can hold (" + std::to_string(MAX_VLQ_VALUE) + " ticks)";
        events.push_back(MidiEvent{end, 0xFF, META_END_OF_TRACK, {}});
        file.chunks.push_back(trackChunk(std::move(events)));
    }
    return std::nullopt;
}
