/*
 * Builds the song model from a MIDI file. For each tempo scope it reads the tempo map and meter
 * regions and makes a clock. It then walks each track's events into notes, controls, meters, keys
 * and other events, timed in ticks, quarter notes and seconds, and assigns programs to the notes.
 * After all scopes it sets the song's length, lays bar lines using the first scope's meters and
 * clock, and sorts tempos, meters and keys by tick. Note-offs pair with note-ons first in, first
 * out, per channel and key.
 */
#include "lists/song_walk.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <string_view>

#include "lists/bar_length.h"
#include "midi/event_decoder.h"
#include "lists/meter_regions.h"
#include "lists/open_notes.h"
#include "lists/song_clock.h"
#include "lists/track_list.h"

namespace {

constexpr uint8_t META_TRACK_NAME = 0x03;
constexpr uint8_t META_KEY_SIGNATURE = 0x59;

using zorp::ControlKind;

// The state shared by the track walks of one scope: the file, the model they append to, the
// scope's clock and the open-note queues.
struct Walk {
    const MidiFile& file;
    zorp::SongModel& model;
    const SongClock& clock;
    double ticksPerQuarter;  // NaN for SMPTE time: quarter notes have no fixed length in ticks
    // Every track's open notes: empty again after each track, so that a song
    // of many tracks clears its 16 KB once, not once a track.
    OpenNotes& open;
};

zorp::SongControl control(ControlKind kind, size_t track, const MidiEvent& e, uint8_t number, int value,
                          const SongClock& clock)
{
    // The channel is the low nibble of the status, and the time is given both as the tick and as
    // seconds on the scope's clock.
    return {kind, track, uint8_t(e.status & 0x0F), number, value, e.tick, clock.seconds(e.tick)};
}

void addOther(Walk& w, size_t track, const MidiEvent& e)
{
    std::string_view phrase(PHRASE_MARKER_TEXT);
    // A marker is a phrase marker only when its text equals PHRASE_MARKER_TEXT byte for byte,
    // including its length.
    bool marker = e.isMeta(META_MARKER) && std::equal(e.data.begin(), e.data.end(), phrase.begin(), phrase.end());
    w.model.others.push_back({track, e.tick, e.status, e.metaType, marker});
}

// A channel event other than a note: a control, or nothing for a malformed one.
void addControl(Walk& w, size_t track, const MidiEvent& e)
{
    uint8_t kind = e.status & 0xF0;
    size_t size = e.data.size();
    auto& controls = w.model.controls;
    // Each kind is accepted only with the data length it needs; anything else, such as a
    // controller with a single data byte, is kept among others.
    if (kind == 0xB0 && size == 2)
        controls.push_back(control(ControlKind::controller, track, e, e.data[0], e.data[1], w.clock));
    else if (kind == 0xE0 && size == 2)
        controls.push_back(control(ControlKind::pitchBend, track, e, 0,
                                   pitchBendValue(e.data[0], e.data[1]) - PITCH_BEND_CENTRE, w.clock));
    else if (kind == 0xC0 && size >= 1)
        controls.push_back(control(ControlKind::program, track, e, 0, e.data[0], w.clock));
    else if (kind == 0xD0 && size >= 1)
        controls.push_back(control(ControlKind::channelPressure, track, e, 0, e.data[0], w.clock));
    else if (kind == 0xA0 && size == 2)
        controls.push_back(control(ControlKind::keyPressure, track, e, e.data[0], e.data[1], w.clock));
    else
        addOther(w, track, e);
}

void addMeta(Walk& w, zorp::SongTrack& track, const MidiEvent& e)
{
    if (isTempoEvent(e)) return;  // the tempo map has it
    if (e.metaType == META_TRACK_NAME) {
        // Only the first name a track gives becomes its name, but every name event is still kept
        // among others.
        if (track.name.empty()) track.name.assign(e.data.begin(), e.data.end());
        addOther(w, track.index, e);
    } else if (e.metaType == META_TIME_SIGNATURE && e.data.size() >= 2) {
        zorp::SongMeter m;
        m.tick = e.tick;
        m.seconds = w.clock.seconds(e.tick);
        m.track = track.index;
        m.numerator = e.data[0];
        // The second byte is the exponent of a power of two, capped at 31 so that the shift stays
        // defined; 3 gives 8.
        m.denominator = uint32_t(1) << std::min<uint32_t>(e.data[1], 31);
        // Clocks per click and thirty-seconds per quarter are read only when the event carries
        // them.
        if (e.data.size() >= 4) m.clocksPerClick = e.data[2], m.thirtySecondsPerQuarter = e.data[3];
        w.model.meters.push_back(m);
    } else if (e.metaType == META_KEY_SIGNATURE && e.data.size() >= 2) {
        // The sharps or flats count is read as a signed byte, and the second byte counts as true
        // when it is non-zero.
        w.model.keys.push_back({e.tick, w.clock.seconds(e.tick), track.index, int(int8_t(e.data[0])), e.data[1] != 0});
    } else {
        addOther(w, track.index, e);
    }
}

void closeNote(Walk& w, size_t at, uint64_t tick, bool ended)
{
    zorp::SongNote& note = w.model.notes[at];
    note.end = tick;
    note.ended = ended;
    // With SMPTE time, ticksPerQuarter is NaN, so the end in quarter notes is NaN too.
    note.endQuarters = double(tick) / w.ticksPerQuarter;
    note.endSeconds = w.clock.seconds(tick);
}

void walkTrack(Walk& w, size_t index)
{
    zorp::SongTrack track;
    track.index = index;
    size_t firstNote = w.model.notes.size();
    OpenNotes& open = w.open;
    // Only the vectors are cleared: head and tail are all zero again after the previous track's
    // closing sweep, because stillOpen reaches 0 only when every queue is empty.
    open.at.clear();
    open.next.clear();
    size_t stillOpen = 0;
    TrackEventReader events(w.file.track(index));
    while (const MidiEvent* next = events.next()) {
        const MidiEvent& e = *next;
        track.endTick = e.tick;  // the end of track's, once it comes
        if (e.status == 0xFF) {
            // Events after the end of track are not read.
            if (e.metaType == META_END_OF_TRACK) break;
            addMeta(w, track, e);
            continue;
        }
        if (e.status >= 0xF0) {  // system exclusive
            addOther(w, index, e);
            continue;
        }
        uint8_t channel = e.status & 0x0F, kind = e.status & 0xF0;
        // Every channel event, note or not, marks its channel as used by the track.
        track.channels |= uint16_t(1u << channel);
        // A note event without exactly two data bytes goes to addControl, which files it among
        // others.
        if ((kind != 0x90 && kind != 0x80) || e.data.size() != 2) {
            addControl(w, index, e);
            continue;
        }
        uint8_t key = e.data[0], velocity = e.data[1];
        int slot = channel << 7 | key;
        // A note-on of velocity 0 falls to the branches below and closes a note, as a note-off
        // does in MIDI.
        if (kind == 0x90 && velocity > 0) {
            // The queue keeps the note's index in model.notes, which is pushed just below.
            openNote(open, slot, w.model.notes.size());
            ++stillOpen;
            zorp::SongNote note;
            note.track = index;
            note.channel = channel;
            note.key = key;
            note.velocity = velocity;
            note.start = e.tick;
            note.startQuarters = double(e.tick) / w.ticksPerQuarter;
            note.startSeconds = w.clock.seconds(e.tick);
            w.model.notes.push_back(note);
        } else if (size_t at = 0; closeFirst(open, slot, at)) {
            closeNote(w, at, e.tick, true);
            --stillOpen;
        } else {
            addOther(w, index, e);  // a note-off with no note open ends nothing
        }
    }
    // A note left sounding ends with its track.
    for (int slot = 0; stillOpen && slot < int(open.head.size()); ++slot)
        for (size_t at = 0; closeFirst(open, slot, at); --stillOpen) closeNote(w, at, track.endTick, false);
    // The track's end is the tick of the last event read, which is the end of track's when there
    // is one.
    track.endSeconds = w.clock.seconds(track.endTick);
    track.notes = w.model.notes.size() - firstNote;
    // firstTick takes the first note's start and then the least start, and lastTick takes the
    // greatest end; a track without notes keeps the values SongTrack gives them.
    for (size_t n = firstNote; n < w.model.notes.size(); ++n) {
        const zorp::SongNote& note = w.model.notes[n];
        track.firstTick = n == firstNote ? note.start : std::min(track.firstTick, note.start);
        track.lastTick = std::max(track.lastTick, note.end);
    }
    w.model.tracks.push_back(std::move(track));
}

// Each note's program: the last program change on its channel at or before
// its start in any track of the scope (one at the note's very tick counts:
// writers put it first); then each track's programs at the start.
void assignPrograms(zorp::SongModel& model, size_t firstTrack, size_t firstNote, size_t firstControl)
{
    // This scope's program changes per channel in tick order; the sort is stable, so changes at
    // one tick keep their read order and the last of them wins below.
    std::array<std::vector<std::pair<uint64_t, int>>, 16> changes;
    for (size_t c = firstControl; c < model.controls.size(); ++c) {
        const zorp::SongControl& k = model.controls[c];
        if (k.kind == ControlKind::program) changes[k.channel].push_back({k.tick, k.value});
    }
    for (auto& channel : changes)
        std::stable_sort(channel.begin(), channel.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t n = firstNote; n < model.notes.size(); ++n) {
        zorp::SongNote& note = model.notes[n];
        const auto& channel = changes[note.channel];
        // upper_bound and one step back find the last change at or before the start; a note before
        // any change keeps its default program.
        auto after = std::upper_bound(channel.begin(), channel.end(), note.start,
                                      [](uint64_t tick, const std::pair<uint64_t, int>& p) { return tick < p.first; });
        if (after != channel.begin()) note.program = std::prev(after)->second;
    }
    // The program of a channel's first note in the track, else the track's
    // first program change on it (tracks lie at their index: one walk each, in order).
    std::vector<std::array<bool, 16>> decided(model.tracks.size() - firstTrack);
    // Each track and channel is decided once: first by the notes in read order, then by program
    // changes on channels that had no notes.
    auto decide = [&](size_t track, uint8_t channel, int program) {
        // decided covers only this scope's tracks, as an offset from firstTrack.
        std::array<bool, 16>& done = decided[track - firstTrack];
        if (done[channel]) return;
        done[channel] = true;
        model.tracks[track].startPrograms[channel] = program;
    };
    for (size_t n = firstNote; n < model.notes.size(); ++n)
        decide(model.notes[n].track, model.notes[n].channel, model.notes[n].program);
    for (size_t c = firstControl; c < model.controls.size(); ++c)
        if (model.controls[c].kind == ControlKind::program)
            decide(model.controls[c].track, model.controls[c].channel, model.controls[c].value);
}

// Calls `visit(tick, bar, ticks)` for each bar line from tick 0 to
// `endTick`, as the converters bar the song, at most `most` times; returns
// whether bars were left out past that.
template <class Visit>
bool forEachBar(const std::vector<MeterRegion>& regions, uint16_t division, uint64_t endTick, size_t most,
                Visit visit)
{
    // next is the first region not yet in force, and bar starts with the meter of the first
    // region.
    size_t next = 1, count = 0;
    BarLength bar = barLength(regions.front().timeSig, division);
    // The loop counts bar lines up to and including one that falls on endTick itself.
    for (uint64_t tick = 0; tick <= endTick; ++count) {
        // The bar that would exceed `most` is not visited and is reported as cut.
        if (count >= most) return true;
        while (next < regions.size() && regions[next].start <= tick) bar = barLength(regions[next++].timeSig, division);
        uint64_t following = tick + uint64_t(bar.barTicks);
        // A bar cut short by a meter change ends at the change, so the next region's bars begin on
        // its first tick: with 384-tick bars and a new meter from tick 500, the bars are at 0 and
        // 384, and the second lasts 116 ticks.
        if (next < regions.size() && regions[next].start < following) following = regions[next].start;
        visit(tick, bar, uint32_t(following - tick));
        tick = following;
    }
    return false;
}

// Bar lines from tick 0 to the song's end, as the converters bar the song:
// counted first, so that a long song's bars are allocated once.
void addBars(zorp::SongModel& model, const std::vector<MeterRegion>& regions, uint16_t division,
             const SongClock& clock)
{
    if (division == 0 || (division & 0x8000)) return;  // no quarter notes, no bars
    size_t count = 0;
    // The first pass only counts, with the same cap, so the reservation matches the second pass
    // exactly.
    forEachBar(regions, division, model.lengthTicks, zorp::SongModel::MAX_BARS,
               [&](uint64_t, const BarLength&, uint32_t) { ++count; });
    model.bars.reserve(model.bars.size() + count);
    model.barsCut = forEachBar(regions, division, model.lengthTicks, zorp::SongModel::MAX_BARS,
                               [&](uint64_t tick, const BarLength& bar, uint32_t ticks) {
                                   // The denominator comes from the exponent byte of the meter
                                   // word, masked to 31 for the shift.
                                   model.bars.push_back({tick, clock.seconds(tick), bar.numerator,
                                                         uint32_t(1) << ((bar.timeSig >> 8) & 31), ticks});
                               });
}

template <class T>
void sortByTick(std::vector<T>& items)
{
    // The sort is stable, so items at one tick keep the order they were added in: by scope, then
    // by track, then by position in the track.
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) { return a.tick < b.tick; });
}

}  // namespace

std::optional<std::string> walkSong(const MidiFile& file, zorp::SongModel& model)
{
    // Repairs noted before the walk survive the reset of the model; everything else is rebuilt.
    std::vector<std::string> repairs = std::move(model.repairs);
    model = zorp::SongModel{};
    model.repairs = std::move(repairs);
    model.format = file.format;
    model.smpte = file.smpte();
    if (model.smpte) {
        // In an SMPTE division the high byte is the frame rate negated and the low byte is the
        // ticks per frame.
        model.framesPerSecond = -int(int8_t(file.division >> 8));
        model.ticksPerFrame = file.division & 0xFF;
    } else {
        model.ticksPerQuarter = file.division;
    }
    double ticksPerQuarter = model.smpte ? std::numeric_limits<double>::quiet_NaN() : double(file.division);
    try {
        // The open-note queues, two tables of 2048 entries, are allocated once on the heap and
        // shared by every track.
        auto open = std::make_unique<OpenNotes>();
        std::vector<MeterRegion> firstRegions;
        std::optional<SongClock> firstClock;
        for (const std::vector<size_t>& scope : tempoScopes(file)) {
            TempoMap map;
            std::vector<MeterRegion> regions;
            // Default FitOptions, so meter changes divide the song into regions.
            scanScope(file, scope, FitOptions{}, map, regions);
            std::vector<TempoPoint> points;
            // Tempos are taken in tick order for the clock; each one is also recorded in the
            // model, and its seconds are filled in once the clock exists.
            for (uint32_t slot : slotsByTick(map)) {
                const TempoSlot& s = map.slots[slot];
                uint32_t micros = tempoMicros(s.event);
                points.push_back({s.tick, micros});
                model.tempos.push_back({s.tick, micros, 0, s.track});
            }
            SongClock clock(points, file.division);
            // Only the tempos added for this scope take their seconds from this scope's clock.
            for (size_t i = model.tempos.size() - points.size(); i < model.tempos.size(); ++i)
                model.tempos[i].seconds = clock.seconds(model.tempos[i].tick);
            Walk walk{file, model, clock, ticksPerQuarter, *open};
            size_t firstTrack = model.tracks.size(), firstNote = model.notes.size();
            size_t firstControl = model.controls.size();
            for (size_t t : scope) walkTrack(walk, t);
            assignPrograms(model, firstTrack, firstNote, firstControl);
            // The first scope's clock and regions are kept for the bar lines.
            if (!firstClock) firstClock.emplace(clock), firstRegions = regions;
        }
        for (const zorp::SongTrack& t : model.tracks) {
            // The length in ticks and the length in seconds are each the greatest among the
            // tracks, and may come from different tracks.
            model.lengthTicks = std::max(model.lengthTicks, t.endTick);
            model.lengthSeconds = std::max(model.lengthSeconds, t.endSeconds);
        }
        // In format 2 the bars are those of the first track, the first scope.
        if (firstClock) addBars(model, firstRegions, file.division, *firstClock);
        sortByTick(model.tempos);
        sortByTick(model.meters);
        sortByTick(model.keys);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}
