// Tracks to event lists and back: note pairing, carried events, phrase
// markers, the shared tempo map, and the values a record cannot hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

#include "event_table.h"
#include "lists/meter_regions.h"
#include "lists/track_list.h"

namespace {

// Channel events leave the meta-type field 0. The status byte holds kind and channel together, so
// 0x91 is a note-on on channel 1 counted from 0. The tables print that as "ch=1" and print no
// channel for channel 0.
MidiEvent ch(uint64_t tick, uint8_t status, std::vector<uint8_t> data) { return {tick, status, 0, std::move(data)}; }
// Meta events share status 0xFF and differ only by the type in their own field; data is the
// payload alone, with no length prefix.
MidiEvent meta(uint64_t tick, uint8_t type, std::vector<uint8_t> data) { return {tick, 0xFF, type, std::move(data)}; }
MidiEvent eot(uint64_t tick) { return meta(tick, META_END_OF_TRACK, {}); }
MidiEvent tempo(uint64_t tick, uint32_t micros)
{
    // The microseconds per quarter note go in as three big-endian bytes: 500000 is 0x07A120,
    // giving the payload 07 A1 20; any bits above 24 are dropped.
    return meta(tick, META_TEMPO, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
}
// The string's characters are copied as raw payload bytes, with no terminator.
MidiEvent text(uint64_t tick, uint8_t type, const std::string& s) { return meta(tick, type, {s.begin(), s.end()}); }

MidiFile fileOf(uint16_t format, std::vector<std::vector<MidiEvent>> tracks)
{
    MidiFile file;
    file.format = format;
    // 96 ticks per quarter note, so 384 ticks is one bar of 4/4 and 768 is two.
    file.division = 96;
    // Tracks become chunks in the order given, so a track's place in this list is the index passed
    // to track() and to the tempo scopes.
    for (auto& events : tracks) file.chunks.push_back(trackChunk(std::move(events)));
    return file;
}

// One converted track: the record list a converter edits, the side data for what the list could
// not hold (keptAside and the clamp counts read below), and the refusal text when the track cannot
// be listed.
struct Listed {
    std::vector<Event> list;
    TrackSide side;
    std::optional<std::string> error;
};

Listed listOf(const MidiFile& file, size_t track, const TempoMap& map, FitOptions fit = {})
{
    Listed l;
    // trackToList fills the list and side through its references and returns an error only when it
    // refuses the track.
    l.error = trackToList(file.track(track), map, fit, l.list, l.side);
    return l;
}

// Events by tick as sorted byte strings: the order within a tick aside.
std::map<uint64_t, std::vector<std::string>> byTick(const std::vector<MidiEvent>& events)
{
    std::map<uint64_t, std::vector<std::string>> out;
    for (const MidiEvent& e : events) {
        // Each event is keyed by status, meta type and payload, so two events match here only if
        // all their bytes match.
        std::string bytes{char(e.status), char(e.metaType)};
        bytes.append(e.data.begin(), e.data.end());
        out[e.tick].push_back(bytes);
    }
    // Sorting within each tick makes the comparison ignore order inside a tick, while a shifted
    // tick, a lost event or a duplicate still shows.
    for (auto& [tick, list] : out) std::sort(list.begin(), list.end());
    return out;
}

TEST(HostTrackList, NotesPairFirstOnFirstOff)
{
    // Two note-ons of key 60 overlap. The note-off at 20 ends the first (length 20) and the
    // note-on of velocity 0 at 50 ends the second (length 40). Key 62 at 60 never ends, so it runs
    // to the end of track: 96 - 60 = 36.
    MidiFile file = fileOf(0, {{ch(0, 0x91, {60, 100}), ch(10, 0x91, {60, 90}), ch(20, 0x81, {60, 64}),
                                ch(50, 0x91, {60, 0}), ch(60, 0x90, {62, 80}), eot(96)}});
    Listed l = listOf(file, 0, {});
    ASSERT_FALSE(l.error) << *l.error;
    // The last note is left sounding and ends with the track.
    EXPECT_EQ(formatEvents(l.list),
              canonicalTable("0 note 60 100 20 ch=1; 10 note 60 90 40 ch=1; 60 note 62 80 36; 96 end"));
}

TEST(HostTrackList, OtherEventsTravelInRecordsNoConverterMistakes)
{
    // Seven events with no note form: a track name, a program change, key pressure, channel
    // pressure, a sequencer meta, a note-off with no note-on before it, and a system exclusive.
    MidiFile file = fileOf(0, {{text(0, 0x03, "Piano"), ch(0, 0xC2, {5}), ch(0, 0xA2, {60, 30}), ch(0, 0xD2, {40}),
                                meta(0, 0x7F, {0xFF, 0xFE, 0xFD}), ch(5, 0x82, {70, 0}),
                                MidiEvent{7, 0xF0, 0, {0x7E, 0x7F, 0xF7}}, eot(10)}});
    Listed l = listOf(file, 0, {});
    ASSERT_FALSE(l.error) << *l.error;
    // Seven carriers plus the end record.
    ASSERT_EQ(l.list.size(), 8u);
    // The last record is the end event, so the loop stops before it.
    for (size_t i = 0; i + 1 < l.list.size(); ++i) {
        const Event& e = l.list[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(isCarrier(e));
        EXPECT_FALSE(isNote(e) || isEndEvent(e) || isPhraseMarker(e) || isTempo(e) || isDeleted(e) ||
                     isController(e) || isPitchBend(e));
        EXPECT_EQ(kindRank(e), 2);
        EXPECT_LT(e.bytes[4], 0x80);  // no byte of the index looks like a meta kind
    }
    // Carrier indices past 7 bits survive the seven-bit packing.
    EXPECT_EQ(carrierIndex(makeCarrier(5, 0x0ABCDEF)), 0x0ABCDEFu);
}

TEST(HostTrackList, UnchangedListComesBackByteForByte)
{
    // The track mixes both note-off forms, a note-off velocity of 17, an escape event, a phrase
    // marker and a stray note-off of key 99, and the round trip must keep each as read.
    std::vector<MidiEvent> events{text(0, 0x03, "Bass"),
                                  ch(0, 0xB0, {7, 100}),
                                  ch(0, 0xC0, {33}),
                                  ch(0, 0x90, {40, 90}),
                                  ch(48, 0x80, {40, 17}),
                                  ch(48, 0x90, {43, 70}),
                                  ch(60, 0xE0, {0x00, 0x50}),
                                  ch(96, 0x90, {43, 0}),
                                  text(96, META_MARKER, PHRASE_MARKER_TEXT),
                                  MidiEvent{100, 0xF7, 0, {1, 2}},
                                  ch(100, 0x90, {45, 60}),
                                  ch(120, 0x80, {45, 64}),
                                  ch(130, 0x80, {99, 5}),
                                  eot(200)};
    MidiFile file = fileOf(0, {events});
    // The tempo scope is track 0 alone, and the same map is passed again when writing back.
    TempoMap map = buildTempoMap(file, {0});
    Listed l = listOf(file, 0, map);
    ASSERT_FALSE(l.error) << *l.error;
    EXPECT_TRUE(std::any_of(l.list.begin(), l.list.end(), [](const Event& e) { return isPhraseMarker(e); }));
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    // listToEvents, like trackToList, returns an error value that is empty on success.
    ASSERT_FALSE(listToEvents(l.list, l.side, map, 0, back, stats));
    // Compared by tick, since records of one tick may come back in another order.
    EXPECT_EQ(byTick(back), byTick(events));
    EXPECT_TRUE(back.back().isMeta(META_END_OF_TRACK));
    EXPECT_EQ(back.back().tick, 200u);
}

TEST(HostTrackList, ChangedNotesAreWrittenWithTheTracksNoteOffForm)
{
    // This track ends its notes with a note-on of velocity 0 on channel 3, and a rewritten note
    // must use the same form.
    MidiFile file = fileOf(0, {{ch(0, 0x93, {60, 100}), ch(10, 0x93, {60, 0}), eot(96)}});
    Listed l = listOf(file, 0, {});
    ASSERT_FALSE(l.error);
    // Moving the start keeps the length of 10, so the note now ends at 15.
    setEventTime(l.list[0], 5);            // moved
    l.list.insert(l.list.begin() + 1, makeEvent(20, 64, 0, 4, 0, 3));  // a new note of velocity 0
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    ASSERT_FALSE(listToEvents(l.list, l.side, {}, 0, back, stats));
    EXPECT_EQ(stats.silentNotes, 1u);  // a note-on of velocity 0 would be a note-off
    // The silent note is left out entirely, and the end keeps its tick of 96.
    std::vector<MidiEvent> expected{ch(5, 0x93, {60, 100}), ch(15, 0x93, {60, 0}), eot(96)};
    EXPECT_EQ(back, expected);
}

TEST(HostTrackList, NoteLeftSoundingComesBackWithoutNoteOffUnlessChanged)
{
    // Key 60 has no note-off, so its record's length runs to the end of track at 96.
    MidiFile file = fileOf(0, {{ch(0, 0x90, {60, 100}), ch(0, 0x90, {62, 100}), ch(10, 0x80, {62, 0}), eot(96)}});
    Listed l = listOf(file, 0, {});
    ASSERT_EQ(formatEvents(l.list), canonicalTable("0 note 60 100 96; 0 note 62 100 10; 96 end"));
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    ASSERT_FALSE(listToEvents(l.list, l.side, {}, 0, back, stats));
    // Unchanged, the list writes no note-off for key 60, so the track matches as read.
    EXPECT_EQ(byTick(back), byTick(file.track(0).events));
    setNoteLength(l.list[0], 50);  // a converter shortened it: now it needs its note-off
    // The same output vector is reused. The by-tick comparison below would show any events left
    // from the first call, so listToEvents replaces the contents.
    ASSERT_FALSE(listToEvents(l.list, l.side, {}, 0, back, stats));
    // The new note-off takes the track's 0x80 form with velocity 0.
    std::vector<MidiEvent> expected{ch(0, 0x90, {60, 100}), ch(0, 0x90, {62, 100}), ch(10, 0x80, {62, 0}),
                                    ch(50, 0x80, {60, 0}), eot(96)};
    EXPECT_EQ(byTick(back), byTick(expected));
}

TEST(HostTrackList, ZeroLengthNoteOffFollowsItsOn)
{
    // A note that starts and ends at tick 10.
    MidiFile file = fileOf(0, {{ch(10, 0x90, {60, 100}), ch(10, 0x80, {60, 0}), eot(20)}});
    Listed l = listOf(file, 0, {});
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    ASSERT_FALSE(listToEvents(l.list, l.side, {}, 0, back, stats));
    ASSERT_EQ(back.size(), 3u);
    // The note-on must come before the note-off at the same tick; in the other order the off ends
    // nothing and the note keeps sounding.
    EXPECT_EQ(back[0].status, 0x90);
    EXPECT_EQ(back[1].status, 0x80);
}

// The conductor (track 1) holds the tempo; track 2 and 3 hold notes.
MidiFile conductorFile()
{
    // The tempos are 120, 130 and 150 beats per minute (60000000 divided by each value). The last,
    // at 5000, lies past the note tracks' end at 768.
    return fileOf(1, {{text(0, 0x03, "Song"), tempo(0, 500000), tempo(384, 461538), tempo(5000, 400000), eot(5000)},
                      {ch(0, 0x90, {60, 100}), ch(96, 0x80, {60, 0}), eot(768)},
                      {ch(0, 0x90, {64, 100}), ch(96, 0x80, {64, 0}), eot(768)}});
}

TEST(HostTempoMap, NoteTracksSeeTheTempoInForceUpToTheirEnd)
{
    MidiFile file = conductorFile();
    // All three tracks are in scope, so every note track is listed against the conductor's tempos.
    TempoMap map = buildTempoMap(file, {0, 1, 2});
    // The tempos in force reach the list as raw records: 0x78 (120) at 0 and 0x82 (130) at 384.
    Listed l = listOf(file, 1, map);
    ASSERT_FALSE(l.error);
    // 461538 microseconds is 130 beats per minute; the tempo at 5000 lies past the track's end.
    EXPECT_EQ(formatEvents(l.list),
              canonicalTable("0 raw FF FD 78 01 00; 0 note 60 100 96; 384 raw FF FD 82 02 00; 768 end"));
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    // Written back with the map, the tempo records are dropped from the note track, so the events
    // equal the track as read, order included.
    ASSERT_FALSE(listToEvents(l.list, l.side, map, 1, back, stats));
    EXPECT_EQ(back, file.track(1).events);  // the conductor's tempo stays out of the note track
}

TEST(HostTempoMap, ChangesFromEveryTrackEndInOneMapInTheFirstTrack)
{
    MidiFile file = conductorFile();
    TempoMap map = buildTempoMap(file, {0, 1, 2});
    // Track 2's converter scales the first tempo and adds one at 96.
    Listed two = listOf(file, 1, map);
    // Byte 5 of the first record, the tempo at 0, holds its beats per minute; 132 shows as 84 in
    // track 3's table below.
    two.list[0].bytes[5] = 132;
    // A tempo of 120 at tick 96, inserted before the end record so the end stays last.
    two.list.insert(two.list.end() - 1, makeEvent(96, STATUS_META, EV_TEMPO, 120));
    // Put back into time order before the tempo records are taken into the map.
    normalizeList(two.list);
    // absorbTempo takes the list's tempo records into the shared map and returns an empty error on
    // success.
    ASSERT_FALSE(absorbTempo(two.list, map, 0));
    // Track 3 is converted from the map track 2 left: it sees both changes.
    Listed three = listOf(file, 2, map);
    EXPECT_EQ(formatEvents(three.list), canonicalTable("0 raw FF FD 84 01 00; 0 note 64 100 96; 96 raw FF FD 78 04 00; "
                                                       "384 raw FF FD 82 02 00; 768 end"));
    std::vector<bool> changed(3, false);
    // Only track 0 is flagged: the changes made in track 2's list land in the conductor, not in
    // the note track they came from.
    markTempoChanged(map, changed);
    EXPECT_EQ(changed, std::vector<bool>({true, false, false}));
    // The conductor's events are rebuilt from the map; its text event stays where it was.
    std::vector<MidiEvent> conductor = retempoTrack(file.track(0), map, 0);
    // 132 beats per minute is 454545 microseconds; untouched tempos keep their exact value.
    std::vector<MidiEvent> expected{text(0, 0x03, "Song"), tempo(0, 454545), tempo(96, 500000), tempo(384, 461538),
                                    tempo(5000, 400000), eot(5000)};
    // The tempo added at 96 is written as 60000000 / 120 = 500000. The tempo at 5000, which no
    // note track reached, is kept as read.
    EXPECT_EQ(conductor, expected);
}

// Moved tempo events leave their place in the conductor and come back at
// their new time; one moved past the end takes the end of track with it.
TEST(HostTempoMap, MovedTempoEventsGoToTheirNewTimeInTheConductor)
{
    MidiFile file = conductorFile();
    TempoMap map = buildTempoMap(file, {0, 1, 2});
    // Slots follow the map's tempos in read order, so slot 0 is the tempo read at 0 and slot 2 the
    // one read at 5000.
    map.slots[0].tick = 200;   // read at 0
    map.slots[2].tick = 6000;  // read at 5000, the end
    // Slot 2 moved past the end of track at 5000, so the end goes with it to 6000; slot 1 stays at
    // 384.
    std::vector<MidiEvent> expected{text(0, 0x03, "Song"), tempo(200, 500000), tempo(384, 461538),
                                    tempo(6000, 400000), eot(6000)};
    EXPECT_EQ(retempoTrack(file.track(0), map, 0), expected);
}

TEST(HostTempoMap, FormatTwoTracksKeepTheirOwnTempo)
{
    // In format 2 each track is its own song, so track 0's tempo of 600000 (100 beats per minute)
    // applies to track 0 alone.
    MidiFile file = fileOf(2, {{tempo(0, 600000), ch(0, 0x90, {60, 1}), ch(9, 0x80, {60, 0}), eot(10)},
                               {ch(0, 0x90, {61, 1}), ch(9, 0x80, {61, 0}), eot(10)}});
    // Scope {1} leaves track 0's tempo out, so track 1's list holds no tempo record.
    TempoMap own = buildTempoMap(file, {1});
    Listed l = listOf(file, 1, own);
    EXPECT_EQ(formatEvents(l.list), canonicalTable("0 note 61 1 9; 10 end"));
    TempoMap first = buildTempoMap(file, {0});
    Listed l0 = listOf(file, 0, first);
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    // With its own tempo in scope, track 0 comes back exactly as read.
    ASSERT_FALSE(listToEvents(l0.list, l0.side, first, 0, back, stats));
    EXPECT_EQ(back, file.track(0).events);
}

TEST(HostTrackList, ValuesARecordCannotHoldAreKeptAsideRefusedWhereReadOrClampedOnRequest)
{
    // Key 60 runs from 0 to 70000, longer than the 65535 a record's length can hold (the clamp
    // below gives 65535). Key 62 inside it fits.
    MidiFile longNote = fileOf(0, {{ch(0, 0x91, {60, 1}), ch(10, 0x91, {62, 9}), ch(20, 0x81, {62, 0}),
                                    ch(70000, 0x81, {60, 0}), eot(70000)}});
    // 200000 microseconds is 300 beats per minute, more than the 255 the tempo byte holds.
    MidiFile fast = fileOf(0, {{tempo(0, 200000), ch(0, 0x90, {60, 1}), ch(10, 0x80, {60, 0}), eot(10)}});
    // The end at 0x1000000 = 16777216 is one past the largest 24-bit tick.
    MidiFile late = fileOf(0, {{ch(0, 0xC0, {1}), eot(0x1000000)}});
    // lengthsReadOn is a bit mask. Bit 1 covers the notes' channel, the low nibble 1 of 0x91 and
    // 0x81, so a length reader there refuses the long note; bit 0 does not.
    FitOptions readOnChannel2{.lengthsReadOn = 0x0002, .lengthsReader = "doubler"};
    FitOptions readOnChannel1{.lengthsReadOn = 0x0001, .lengthsReader = "doubler"};
    FitOptions clampBoth{.clampLengths = true, .clampTempo = true};
    struct Case {
        const char* name;
        const MidiFile* file;
        FitOptions fit;
        const char* refusal;  // nullptr: converts
    };
    // The long note is kept aside unless a length reader covers its channel. Then it is refused,
    // unless lengths are clamped. The late end is refused even with both clamps.
    const Case cases[] = {
        {"long note, nobody reads lengths: kept aside", &longNote, {}, nullptr},
        {"long note, lengths read on another channel", &longNote, readOnChannel1, nullptr},
        {"long note, lengths read on its channel", &longNote, readOnChannel2, "the doubler reads every note's length"},
        {"long note clamped", &longNote, {.clampLengths = true, .lengthsReadOn = 0x0002}, nullptr},
        {"fast tempo: kept aside", &fast, {}, nullptr},
        {"time past 24 bits", &late, clampBoth, "24-bit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempoMap map = buildTempoMap(*c.file, {0});
        Listed l = listOf(*c.file, 0, map, c.fit);
        if (c.refusal) {
            ASSERT_TRUE(l.error);
            EXPECT_NE(l.error->find(c.refusal), std::string::npos) << *l.error;
            continue;
        }
        ASSERT_FALSE(l.error) << *l.error;
        // Whatever was kept aside or clamped and left alone comes back exactly.
        std::vector<MidiEvent> back;
        WriteBackStats stats;
        ASSERT_FALSE(listToEvents(l.list, l.side, map, 0, back, stats));
        // A clamped length no longer matches the one read, so only unclamped cases are compared.
        if (!c.fit.clampLengths) {
            EXPECT_EQ(byTick(back), byTick(c.file->track(0).events));
        }
    }
    Listed aside = listOf(longNote, 0, {});
    // The long note is the one event kept aside, which leaves key 62 as the only note in the list.
    EXPECT_EQ(aside.side.keptAside.size(), 1u);
    EXPECT_EQ(std::count_if(aside.list.begin(), aside.list.end(), [](const Event& e) { return isNote(e); }), 1);
    Listed clamped = listOf(longNote, 0, {}, {.clampLengths = true});
    // 70000 becomes 65535, the largest 16-bit length.
    EXPECT_EQ(noteLength(clamped.list[0]), 65535);
    EXPECT_EQ(clamped.side.clampedLengths, 1u);
    // A tempo the byte cannot hold: left out of the lists, refused only where
    // a converter reads the tempo in force, or read as 255.
    TempoMap map = buildTempoMap(fast, {0});
    EXPECT_TRUE(std::none_of(listOf(fast, 0, map).list.begin(), listOf(fast, 0, map).list.end(),
                             [](const Event& e) { return isTempo(e); }));
    // With no tempo reader named, a tempo that does not fit is no refusal.
    EXPECT_FALSE(checkTempoFits(map, {}));
    auto refused = checkTempoFits(map, {.tempoReader = "articulator"});
    ASSERT_TRUE(refused);
    // The message counts tracks from 1 and gives the tempo as 60000000 / 200000 = 300.
    EXPECT_NE(refused->find("track 1, tick 0: a tempo of 300 beats per minute"), std::string::npos) << *refused;
    EXPECT_NE(refused->find("--clamp-tempo"), std::string::npos);
    // Clamping lifts the refusal even with a tempo reader named.
    EXPECT_FALSE(checkTempoFits(map, {.clampTempo = true, .tempoReader = "articulator"}));
    Listed t = listOf(fast, 0, map, {.clampTempo = true});
    // When clamped, the first record carries 255 in its beats-per-minute byte.
    EXPECT_EQ(t.list[0].bytes[5], 255);
}

TEST(HostTrackList, ATempoOfZeroIsTooFastAndAnEndOfTrackKeepsItsPayload)
{
    // A tempo of 0 microseconds per quarter, and an end-of-track meta that carries the payload 07
    // 08.
    MidiFile file =
        fileOf(0, {{tempo(0, 0), ch(0, 0x90, {60, 1}), ch(10, 0x80, {60, 0}), meta(10, META_END_OF_TRACK, {7, 8})}});
    TempoMap map = buildTempoMap(file, {0});
    ASSERT_EQ(map.slots.size(), 1u);
    // The single slot for the zero tempo is marked as not fitting the byte.
    EXPECT_FALSE(map.slots[0].fits);
    EXPECT_TRUE(checkTempoFits(map, {.tempoReader = "articulator"}));
    EXPECT_FALSE(checkTempoFits(map, {.clampTempo = true, .tempoReader = "articulator"}));
    Listed l = listOf(file, 0, map);
    ASSERT_FALSE(l.error);
    setNoteVelocity(l.list[0], 2);  // a converter's change: the track is written anew
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    ASSERT_FALSE(listToEvents(l.list, l.side, map, 0, back, stats));
    ASSERT_FALSE(back.empty());
    // Even when the list is written anew, the end keeps its payload.
    EXPECT_EQ(back.back(), file.track(0).events.back());
    EXPECT_EQ(back.front(), file.track(0).events.front());  // the tempo, kept aside, as read
}

TEST(HostTrackList, MeterChangesDivideTheSongIntoRegions)
{
    // Meter data is the numerator, the power of two of the denominator, then 24 and 8, so (3, 2)
    // is 3/4.
    auto sig = [](uint64_t tick, uint8_t n, uint8_t e) { return meta(tick, META_TIME_SIGNATURE, {n, e, 24, 8}); };
    using Regions = std::vector<std::pair<uint64_t, uint32_t>>;
    struct Case {
        const char* name;
        MidiFile file;
        // Each expected region is a start tick and the meter, with the exponent in the high byte
        // and the numerator in the low: 0x0204 is 4/4, 0x0203 is 3/4 and 0x0306 is 6/8.
        Regions regions;
    };
    std::vector<Case> cases{
        {"no meter: 4/4", fileOf(1, {{eot(0)}, {eot(0)}}), {{0, 0x0204}}},
        {"one meter, repeated", fileOf(1, {{sig(0, 3, 2), sig(384, 3, 2), eot(400)}, {eot(0)}}), {{0, 0x0203}}},
        {"first meter late: holds from 0", fileOf(1, {{sig(96, 3, 2), eot(400)}}), {{0, 0x0203}}},
        {"changes across tracks", fileOf(1, {{sig(0, 4, 2), sig(1536, 3, 2), eot(2400)}, {sig(2400, 6, 3), eot(2400)}}),
         {{0, 0x0204}, {1536, 0x0203}, {2400, 0x0306}}},
        {"only a later track holds meter and tempo",
         fileOf(1, {{eot(400)}, {ch(0, 0x90, {60, 1}), eot(400)}, {tempo(0, 600000), sig(96, 3, 2), eot(400)}}),
         {{0, 0x0203}}},
        {"at one tick the last read wins", fileOf(1, {{sig(0, 4, 2), sig(384, 3, 2), sig(384, 4, 2), eot(400)}}),
         {{0, 0x0204}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempoMap map;
        std::vector<MeterRegion> regions;
        // The scope is every track, 0 to trackCount - 1.
        std::vector<size_t> scope(c.file.trackCount());
        std::iota(scope.begin(), scope.end(), size_t(0));
        // Fills the map and regions from the tracks in scope. Meters from all tracks merge by
        // tick, and a repeated meter adds no region.
        scanScope(c.file, scope, {}, map, regions);
        Regions got;
        for (const MeterRegion& r : regions) got.emplace_back(r.start, r.timeSig);
        EXPECT_EQ(got, c.regions);
        // Read as a conversion reads it: the reader tells which tracks the walk may pass by.
        std::vector<uint8_t> bytes;
        // writeMidi returns an empty error on success. The bytes are then read back with events
        // left in bytes, as a conversion reads them.
        ASSERT_FALSE(writeMidi(c.file, bytes));
        MidiFile read;
        ASSERT_TRUE(readMidi(bytes, read, true, TrackEvents::leftInBytes).ok);
        TempoMap readMap;
        // The same regions vector is refilled, and the comparison below shows its old contents are
        // replaced.
        scanScope(read, scope, {}, readMap, regions);
        got.clear();
        for (const MeterRegion& r : regions) got.emplace_back(r.start, r.timeSig);
        EXPECT_EQ(got, c.regions);
        // Both ways of reading find the same number of tempo slots.
        EXPECT_EQ(readMap.slots.size(), map.slots.size());
        EXPECT_EQ(buildTempoMap(read, scope).slots.size(), map.slots.size());
        // With singleMeter set, one region results, here from track 0 alone.
        scanScope(c.file, {0}, {.singleMeter = true}, map, regions);
        EXPECT_EQ(regions.size(), 1u);
    }
}

TEST(HostTrackList, NormalizeSortsStablyAndKeepsTheEndLast)
{
    // As a quantizer may leave it: a note moved past the next record and past the end.
    std::vector<Event> list = parseEvents("0 note 60 1 10; 50 note 62 1 10; 20 cc 7 1; 20 note 64 1 10; 40 end");
    // The note at 50 moves to 60, behind the cc at 20 and past the end at 40.
    setEventTime(list[1], 60);
    // The stable sort keeps the cc ahead of the note at 20, as given, and the end moves to 60, the
    // latest time, so it stays last.
    normalizeList(list);
    EXPECT_EQ(formatEvents(list),
              canonicalTable("0 note 60 1 10; 20 cc 7 1; 20 note 64 1 10; 60 note 62 1 10; 60 end"));
    // A marker sorted behind the end event (its time lies after it) stays in the list.
    std::vector<Event> behind = parseEvents("0 note 60 1 10; 40 end; 50 phrase");
    // The end moves to 50, and the phrase marker at the same tick sorts before it.
    normalizeList(behind);
    EXPECT_EQ(formatEvents(behind), canonicalTable("0 note 60 1 10; 50 phrase; 50 end"));
}

TEST(HostTrackList, ConvertedTrackKeepsItsLengthAsRead)
{
    MidiFile file = fileOf(0, {{ch(0, 0x90, {60, 100}), ch(10, 0x80, {60, 0}), eot(384)}});
    Listed l = listOf(file, 0, {});
    // Though pulled back to 10, the end is written at 384, the length the track was read with.
    setEventTime(l.list.back(), 10);  // a converter set the end time to the latest note end
    std::vector<MidiEvent> back;
    WriteBackStats stats;
    ASSERT_FALSE(listToEvents(l.list, l.side, {}, 0, back, stats));
    EXPECT_EQ(back, file.track(0).events);
}

}  // namespace

// Writing a converted list straight into bytes gives exactly the bytes of
// its events: random tracks, changed the way converters change lists (moved
// and silenced notes, zero lengths, new tempo events, removed records, a
// list left out of time order).
TEST(HostTrackList, TrackBytesAreTheEncodedEvents)
{
    // Fixed seed, so each round builds the same track on every run.
    std::mt19937 random(7);
    // pick(n) gives a value from 0 to n - 1.
    auto pick = [&](uint32_t n) { return uint32_t(random() % n); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<MidiEvent> conductor{tempo(0, 500000), tempo(pick(3000), 400000 + pick(200000))};
        std::vector<MidiEvent> notes;
        // Steps of 0 put several notes at one tick.
        for (uint64_t tick = 0; tick < 2000; tick += pick(40)) {
            uint8_t key = uint8_t(50 + pick(8)), channel = uint8_t(pick(3));
            // A quarter of the notes get length 0, plus the rare pick(200) that is 0.
            uint64_t length = pick(4) == 0 ? 0 : pick(200);
            notes.push_back(ch(tick, uint8_t(0x90 | channel), {key, uint8_t(1 + pick(127))}));
            // Four in five notes end with 0x80 and a random velocity; the rest end with a note-on
            // of velocity 0.
            notes.push_back(pick(5) ? ch(tick + length, uint8_t(0x80 | channel), {key, uint8_t(pick(128))})
                                    : ch(tick + length, uint8_t(0x90 | channel), {key, 0}));
            if (pick(4) == 0) notes.push_back(ch(tick, uint8_t(0xB0 | channel), {7, uint8_t(pick(128))}));
            if (pick(9) == 0) notes.push_back(text(tick, 0x01, "lyric " + std::to_string(tick)));
            if (pick(9) == 0) notes.push_back(text(tick, META_MARKER, PHRASE_MARKER_TEXT));
            if (pick(15) == 0) notes.push_back(ch(tick, 0xC0, {uint8_t(pick(128))}));
        }
        // The sort is stable, so a zero-length note keeps its on before its off.
        std::stable_sort(notes.begin(), notes.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
        // The conductor ends at its second tempo's tick.
        conductor.push_back(eot(conductor[1].tick));
        // 2300 lies past every note end, since starts stay below 2000 and lengths below 200.
        notes.push_back(eot(2300));
        MidiFile file = fileOf(1, {conductor, notes});
        TempoMap map = buildTempoMap(file, {0, 1});
        Listed l = listOf(file, 1, map);
        ASSERT_FALSE(l.error);
        for (Event& e : l.list) {
            if (isEndEvent(e)) continue;
            // Each record other than the end has 4 chances in 10 of a change: moved later by up to
            // 49 ticks, silenced, shortened to 0, or deleted. Velocity and length changes touch
            // notes only.
            int change = int(pick(10));
            if (change == 0) setEventTime(e, eventTime(e) + int32_t(pick(50)));
            if (change == 1 && isNote(e)) setNoteVelocity(e, 0);
            if (change == 2 && isNote(e)) setNoteLength(e, 0);
            if (change == 3) markDeleted(e);
        }
        // In about half the rounds, a tempo of 90 at a random tick goes in before the last record.
        if (pick(2)) l.list.insert(l.list.end() - 1, makeEvent(int32_t(pick(2500)), STATUS_META, EV_TEMPO, 90));
        if (pick(3)) normalizeList(l.list);  // else left as changed, maybe out of time order
        // The list's tempo changes reach the map before either track is written.
        ASSERT_FALSE(absorbTempo(l.list, map, 1));
        // Both track indices are written from the same list and map, and for each the two writers
        // must agree.
        for (size_t track : {0u, 1u}) {
            std::vector<MidiEvent> events;
            std::vector<uint8_t> viaEvents, direct;
            WriteBackStats a, b;
            auto eventsError = listToEvents(l.list, l.side, map, track, events, a);
            auto directError = listToTrackBytes(l.list, l.side, map, track, direct, b);
            // Both writers refuse alike, with the same error.
            ASSERT_EQ(eventsError, directError);
            if (eventsError) continue;
            ASSERT_FALSE(encodeTrack(events, viaEvents));
            // The bytes written directly must equal encodeTrack applied to the events.
            ASSERT_EQ(direct, viaEvents) << "track " << track;
            EXPECT_EQ(a.silentNotes, b.silentNotes);
        }
    }
}
