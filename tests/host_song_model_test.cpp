// The song's model (zorp::describeSong): notes paired as the converters
// pair them, times in seconds through the exact tempo map, programs,
// meters, keys, bar lines and typed controls, on small songs written for
// each rule and on the real songs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "real_songs.h"
#include "smf_builder.h"
#include "zorp/engine.h"

namespace {

// A track's events at absolute ticks, written with their delta times.
struct TrackWriter {
    Bytes data;
    uint64_t last = 0;
    TrackWriter& at(uint64_t tick, Bytes event)
    {
        uint64_t delta = tick - last;
        last = tick;
        Bytes vlq{uint8_t(delta & 0x7F)};
        for (delta >>= 7; delta; delta >>= 7) vlq.insert(vlq.begin(), uint8_t(0x80 | (delta & 0x7F)));
        data.insert(data.end(), vlq.begin(), vlq.end());
        data.insert(data.end(), event.begin(), event.end());
        return *this;
    }
    TrackWriter& meta(uint64_t tick, uint8_t type, const Bytes& payload)
    {
        Bytes event{0xFF, type, uint8_t(payload.size())};
        event.insert(event.end(), payload.begin(), payload.end());
        return at(tick, event);
    }
    TrackWriter& tempo(uint64_t tick, uint32_t micros)
    {
        return meta(tick, 0x51, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
    }
    Bytes chunk(uint64_t endTick) { return smfChunk(meta(endTick, 0x2F, {}).data); }
};

zorp::SongModel modelOf(const Bytes& bytes)
{
    zorp::Song song;
    zorp::Error opened = zorp::openSong(bytes, song);
    EXPECT_FALSE(opened) << opened.message;
    zorp::SongModel model;
    zorp::Error error = zorp::describeSong(song, model);
    EXPECT_FALSE(error) << error.message;
    return model;
}

// Division 96. Tempo 600000 from 0, 250000 from 192 (written in the notes'
// track: a tempo anywhere times every track of format 1), 1000000 from
// 100192. So tick t <= 192 lies at t * 6.25 ms, then 2.6041666 ms a tick
// to 261.61666 s at 100192, then 10.416666 ms a tick.
Bytes tempoSong()
{
    TrackWriter conductor, lead, notes;
    conductor.tempo(0, 600000).meta(0, 0x58, {3, 2, 24, 8}).meta(0, 0x59, {0xFE, 1});
    conductor.meta(200, 0x58, {7, 3, 12, 8}).tempo(100192, 1000000);
    lead.meta(0, 0x03, textBytes("Lead")).meta(0, 0x03, textBytes("not the name")).at(0, {0xC2, 40});
    notes.at(0, {0x92, 60, 100}).at(96, {0x92, 60, 90})  // the same key twice: the first off ends the first
        .at(144, {0x82, 60, 0}).at(150, {0xC2, 41}).at(192, {0x82, 60, 0}).tempo(192, 250000)
        .at(192, {0x92, 64, 80}).at(200, {0x92, 67, 70})
        .at(100288, {0x92, 64, 0});  // a note-on of velocity 0 ends a note 100096 ticks long
    return concat({smfHeader(1, 3, 96), conductor.chunk(100192), lead.chunk(0), notes.chunk(100384)});
}

}  // namespace

TEST(SongModel, NotesInTicksQuartersAndSecondsThroughTheExactTempoMap)
{
    zorp::SongModel model = modelOf(tempoSong());
    struct Note {
        uint8_t key, velocity;
        uint64_t start, end;
        double startSeconds, endSeconds;
        bool ended;
        int program;
    } expected[] = {
        {60, 100, 0, 144, 0.0, 0.9, true, 40},
        {60, 90, 96, 192, 0.6, 1.2, true, 40},
        {64, 80, 192, 100288, 1.2, 262.61666666666667, true, 41},
        {67, 70, 200, 100384, 1.2208333333333333, 263.61666666666667, false, 41},  // left sounding
    };
    ASSERT_EQ(model.notes.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE("note " + std::to_string(i));
        const zorp::SongNote& n = model.notes[i];
        const Note& e = expected[i];
        EXPECT_EQ(std::make_tuple(n.track, n.channel, n.key, n.velocity, n.start, n.end, n.ended, n.program),
                  std::make_tuple(size_t(2), uint8_t(2), e.key, e.velocity, e.start, e.end, e.ended, e.program));
        EXPECT_NEAR(n.startSeconds, e.startSeconds, 1e-9);
        EXPECT_NEAR(n.endSeconds, e.endSeconds, 1e-9);
        EXPECT_EQ(n.startQuarters, double(e.start) / 96);
        EXPECT_EQ(n.endQuarters, double(e.end) / 96);
    }
    EXPECT_EQ(model.ticksPerQuarter, 96);
    EXPECT_EQ(model.lengthTicks, 100384u);
    EXPECT_NEAR(model.lengthSeconds, 263.61666666666667, 1e-9);

    ASSERT_EQ(model.tempos.size(), 3u);
    uint64_t ticks[] = {0, 192, 100192};
    uint32_t micros[] = {600000, 250000, 1000000};
    double seconds[] = {0, 1.2, 261.61666666666667};
    size_t tracks[] = {0, 2, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::tie(model.tempos[i].tick, model.tempos[i].microsPerQuarter, model.tempos[i].track),
                  std::tie(ticks[i], micros[i], tracks[i]));
        EXPECT_NEAR(model.tempos[i].seconds, seconds[i], 1e-9);
    }
}

TEST(SongModel, TracksProgramsMetersKeysAndBars)
{
    zorp::SongModel model = modelOf(tempoSong());
    ASSERT_EQ(model.tracks.size(), 3u);
    EXPECT_EQ(model.tracks[1].name, "Lead");  // the first name event names it
    EXPECT_EQ(model.tracks[1].channels, 1u << 2);
    EXPECT_EQ(model.tracks[1].startPrograms[2], 40);  // no notes: its first program change
    EXPECT_EQ(model.tracks[1].notes, 0u);
    EXPECT_EQ(model.tracks[2].startPrograms[2], 40);  // its first note's, from the other track
    EXPECT_EQ(model.tracks[2].startPrograms[0], -1);
    EXPECT_EQ(std::tie(model.tracks[2].notes, model.tracks[2].firstTick, model.tracks[2].lastTick),
              std::make_tuple(size_t(4), uint64_t(0), uint64_t(100384)));
    EXPECT_EQ(std::string(zorp::instrumentName(40, 2)), "Violin");
    EXPECT_EQ(std::string(zorp::instrumentName(40, 9)), "Drums");

    ASSERT_EQ(model.meters.size(), 2u);
    EXPECT_EQ(std::tie(model.meters[1].tick, model.meters[1].numerator, model.meters[1].denominator,
                       model.meters[1].clocksPerClick),
              std::make_tuple(uint64_t(200), 7u, 8u, 12u));
    ASSERT_EQ(model.keys.size(), 1u);
    EXPECT_EQ(std::tie(model.keys[0].sharps, model.keys[0].minor), std::make_tuple(-2, true));

    // 3/4 from 0 (bars of 288 ticks), cut short by 7/8 at 200 (beats of 48,
    // bars of 336) up to the end at 100384: 200 + 298 * 336 = 100328.
    ASSERT_EQ(model.bars.size(), 300u);
    EXPECT_EQ(std::tie(model.bars[0].tick, model.bars[0].numerator, model.bars[0].ticks),
              std::make_tuple(uint64_t(0), 3u, 200u));
    EXPECT_EQ(std::tie(model.bars[1].tick, model.bars[1].numerator, model.bars[1].denominator, model.bars[1].ticks),
              std::make_tuple(uint64_t(200), 7u, 8u, 336u));
    EXPECT_EQ(model.bars.back().tick, 100328u);
    EXPECT_NEAR(model.bars[1].seconds, 1.2208333333333333, 1e-9);
}

TEST(SongModel, ControlsAreTyped)
{
    TrackWriter t;
    t.at(0, {0xB3, 7, 100}).at(10, {0xE3, 0x00, 0x40}).at(11, {0xE3, 0x00, 0x00}).at(12, {0xE3, 0x7F, 0x7F});
    t.at(20, {0xD3, 55}).at(30, {0xA3, 61, 44}).at(40, {0xC3, 5});
    zorp::SongModel model = modelOf(concat({smfHeader(0, 1, 96), t.chunk(96)}));
    using K = zorp::ControlKind;
    std::vector<std::tuple<K, uint64_t, int, int>> expected = {
        {K::controller, 0, 7, 100}, {K::pitchBend, 10, 0, 0},     {K::pitchBend, 11, 0, -8192},
        {K::pitchBend, 12, 0, 8191}, {K::channelPressure, 20, 0, 55}, {K::keyPressure, 30, 61, 44},
        {K::program, 40, 0, 5}};
    std::vector<std::tuple<K, uint64_t, int, int>> got;
    for (const zorp::SongControl& c : model.controls) {
        EXPECT_EQ(c.channel, 3);
        EXPECT_NEAR(c.seconds, double(c.tick) * 0.5 / 96, 1e-12);
        got.push_back({c.kind, c.tick, c.number, c.value});
    }
    EXPECT_EQ(got, expected);
}

// Format 2: each track is timed by its own tempo map. SMPTE time: a fixed
// rate of frames a second times ticks a frame, tempo events aside (29 is
// 30000 frames in 1001 seconds).
TEST(SongModel, TimeScopesAndSmpteTime)
{
    struct Case {
        const char* name;
        uint16_t format, division;
        uint32_t secondTempo;
        double firstEnd, secondEnd;  // seconds of each track's note end at tick 3000
        bool quarters;
    } cases[] = {
        {"format 1: one map", 1, 1000, 250000, 0.75, 0.75, true},
        {"format 2: a map per track", 2, 1000, 250000, 1.5, 0.75, true},
        {"SMPTE 25 frames of 40 ticks", 1, uint16_t(uint16_t(-25 << 8) | 40), 250000, 3.0, 3.0, false},
        {"SMPTE 29.97 frames of 100 ticks", 1, uint16_t(uint16_t(-29 << 8) | 100), 250000, 1.001, 1.001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackWriter first, second;
        first.at(0, {0x90, 60, 1}).at(3000, {0x80, 60, 0});
        second.tempo(0, c.secondTempo).at(0, {0x91, 62, 1}).at(3000, {0x81, 62, 0});
        zorp::SongModel model =
            modelOf(concat({smfHeader(c.format, 2, c.division), first.chunk(3000), second.chunk(3000)}));
        ASSERT_EQ(model.notes.size(), 2u);
        EXPECT_NEAR(model.notes[0].endSeconds, c.firstEnd, 1e-12);
        EXPECT_NEAR(model.notes[1].endSeconds, c.secondEnd, 1e-12);
        EXPECT_EQ(std::isnan(model.notes[0].endQuarters), !c.quarters);
        EXPECT_EQ(model.bars.empty(), !c.quarters);
        EXPECT_EQ(model.smpte, !c.quarters);
    }
}

// On real songs the model pairs the notes the converters see: each track's
// notes (start, key, channel, velocity and length, those a record cannot
// hold at 65535) as the converters' lists hold them.
TEST(SongModel, RealSongsHoldTheNotesTheConvertersSee)
{
    std::vector<std::string> songs = realSongs();
    songs.push_back(std::string(ZORP_SOURCE_DIR) + "/examples/example.mid");
    for (const std::string& path : songs) {
        SCOPED_TRACE(path);
        zorp::Song song;
        ASSERT_FALSE(zorp::openSongFile(path, song));
        zorp::SongModel model;
        ASSERT_FALSE(zorp::describeSong(song, model));
        std::vector<std::vector<zorp::Event>> lists;
        ASSERT_FALSE(zorp::trackRecords(song, lists));
        using Key = std::tuple<int64_t, int, int, int, int64_t>;
        std::map<size_t, std::vector<Key>> fromLists, fromModel;
        for (size_t t = 0; t < lists.size(); ++t)
            for (const zorp::Event& e : lists[t])
                if (isNote(e))
                    fromLists[t].push_back({eventTime(e), noteKey(e), noteChannel(e), noteVelocity(e), noteLength(e)});
        for (const zorp::SongNote& n : model.notes) {
            fromModel[n.track].push_back({int64_t(n.start), n.key, n.channel, n.velocity,
                                          int64_t(std::min<uint64_t>(n.end - n.start, 0xFFFF))});
            ASSERT_LE(n.startSeconds, n.endSeconds);
        }
        for (auto* side : {&fromLists, &fromModel})
            for (auto& [track, notes] : *side) std::sort(notes.begin(), notes.end());
        EXPECT_EQ(fromModel, fromLists);
        EXPECT_EQ(model.repairs, song.repairs());
    }
}

// A file of a few bytes can last billions of ticks: its bar lines stop at
// MAX_BARS, said so, instead of taking gigabytes.
TEST(SongModel, BarsOfAHugeLengthAreCapped)
{
    TrackWriter t;
    t.meta(0, 0x58, {1, 6, 24, 8});  // 1/64 at 1 tick a quarter note: barred as 4/4, 4 ticks a bar
    for (uint64_t tick = 0x0FFFFFFF; tick <= 4 * uint64_t(0x0FFFFFFF); tick += 0x0FFFFFFF) t.at(tick, {0x90, 60, 0});
    zorp::SongModel model = modelOf(concat({smfHeader(0, 1, 1), t.chunk(t.last)}));
    EXPECT_TRUE(model.barsCut);
    EXPECT_EQ(model.bars.size(), zorp::SongModel::MAX_BARS);
    EXPECT_EQ(model.bars.back().tick, 4 * (zorp::SongModel::MAX_BARS - 1));
    EXPECT_EQ(model.lengthTicks, 4 * uint64_t(0x0FFFFFFF));
    EXPECT_EQ(model.others.size(), 4u) << "note-offs that end no note";
}
