// Songs as a musician hears them, through the tool: each channel of a track
// converted as a part of its own, converters kept to their channels, meter
// changes converted region by region, and values a record cannot hold
// passed through.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "midi/midi_file.h"
#include "tool_dir.h"

namespace {

MidiEvent ch(uint64_t tick, uint8_t status, uint8_t a, uint8_t b) { return {tick, status, 0, {a, b}}; }
MidiEvent meta(uint64_t tick, uint8_t type, std::vector<uint8_t> data) { return {tick, 0xFF, type, std::move(data)}; }
MidiEvent meter(uint64_t tick, uint8_t n, uint8_t e) { return meta(tick, META_TIME_SIGNATURE, {n, e, 24, 8}); }
MidiEvent tempo(uint64_t tick, uint32_t micros)
{
    return meta(tick, META_TEMPO, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
}

void note(std::vector<MidiEvent>& out, uint64_t tick, uint64_t length, int channel, uint8_t key, uint8_t velocity = 90)
{
    out.push_back(ch(tick, uint8_t(0x90 | channel), key, velocity));
    out.push_back(ch(tick + length, uint8_t(0x80 | channel), key, 64));
}

// Events in time order (stable), closed by an end of track at `end`.
std::vector<MidiEvent> track(std::vector<MidiEvent> events, uint64_t end)
{
    std::stable_sort(events.begin(), events.end(),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.tick < b.tick; });
    events.push_back(meta(end, META_END_OF_TRACK, {}));
    return events;
}

std::vector<uint8_t> fileBytes(uint16_t format, uint16_t division, std::vector<std::vector<MidiEvent>> tracks)
{
    MidiFile file;
    file.format = format;
    file.division = division;
    for (auto& events : tracks) file.chunks.push_back(trackChunk(std::move(events)));
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(writeMidi(file, bytes));
    return bytes;
}

MidiFile readBack(const std::string& path)
{
    std::string bytes = slurp(path);
    MidiFile file;
    EXPECT_TRUE(readMidi(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), file, true).ok)
        << path << " does not read back strictly";
    return file;
}

// Every channel and tempo event of a file, whatever its track: (tick,
// status, data). Note-offs as note-ons of velocity 0 and note-offs alike.
using Heard = std::multiset<std::tuple<uint64_t, int, std::vector<uint8_t>>>;
Heard heard(const MidiFile& file)
{
    Heard out;
    for (const MidiChunk& chunk : file.chunks)
        for (const MidiEvent& e : chunk.track.events) {
            bool off = (e.status & 0xF0) == 0x80 || ((e.status & 0xF0) == 0x90 && e.data[1] == 0);
            if (off) out.insert({e.tick, 0x80 | (e.status & 0x0F), {e.data[0]}});
            else if (e.status < 0xF0 || e.isMeta(META_TEMPO))
                out.insert({e.tick, e.status, {e.data.begin(), e.data.end()}});
        }
    return out;
}

struct Note {
    uint64_t tick;
    int channel, key;
    auto operator<=>(const Note&) const = default;
};
std::multiset<Note> noteOns(const MidiFile& file, int channel = -1)
{
    std::multiset<Note> out;
    for (const MidiChunk& chunk : file.chunks)
        for (const MidiEvent& e : chunk.track.events)
            if ((e.status & 0xF0) == 0x90 && e.data[1] > 0 && (channel < 0 || (e.status & 0x0F) == channel))
                out.insert({e.tick, e.status & 0x0F, e.data[0]});
    return out;
}

std::vector<uint64_t> phraseMarkers(const MidiFile& file)
{
    std::vector<uint64_t> out;
    for (const MidiChunk& chunk : file.chunks)
        for (const MidiEvent& e : chunk.track.events)
            if (e.isMeta(META_MARKER)) out.push_back(e.tick);
    return out;
}

class ZorpSongs : public ToolDirTest {
protected:
    std::string put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path(name);
    }
    // Converts `in` to out.mid; returns the run.
    ToolRun convert(const std::string& in, const std::string& options)
    {
        return zorp("convert '" + in + "' '" + path("out.mid") + "' " + options);
    }
};

// A song of three parts on channels 1, 2 and 10 with overlaps, repeats,
// snares and controller jumps, every part ending at one tick.
std::vector<std::vector<MidiEvent>> threeParts(uint32_t seed)
{
    std::mt19937 random(seed);
    auto upTo = [&](int n) { return int(random() % uint32_t(n)); };
    const uint64_t end = 16 * 384;
    std::vector<std::vector<MidiEvent>> parts;
    for (int channel : {0, 1, 9}) {
        std::vector<MidiEvent> events{meta(0, 0x03, {'p', 'a', 'r', 't'}), {0, uint8_t(0xC0 | channel), 0, {5}}};
        for (uint64_t t = 0; t + 200 < end; t += uint64_t(40 + upTo(100))) {
            uint8_t key = uint8_t(channel == 9 ? (upTo(2) ? 38 : 36) : 60 + upTo(4));
            note(events, t + uint64_t(upTo(9)), uint64_t(10 + upTo(150)), channel, key, uint8_t(40 + upTo(80)));
            if (upTo(6) == 0) events.push_back(ch(t, uint8_t(0xB0 | channel), 7, uint8_t(upTo(128))));
        }
        parts.push_back(track(events, end));
    }
    return parts;
}

TEST_F(ZorpSongs, AFormatZeroSongConvertsAsItsPartsDoAsSeparateTracks)
{
    auto parts = threeParts(11);
    std::vector<MidiEvent> conductor{tempo(0, 500000), meter(0, 4, 2), tempo(3000, 400000)};
    std::vector<MidiEvent> merged = conductor;
    for (const auto& part : parts) merged.insert(merged.end(), part.begin(), part.end() - 1);
    std::vector<std::vector<MidiEvent>> separate{track(conductor, parts[0].back().tick)};
    separate.insert(separate.end(), parts.begin(), parts.end());
    std::string zero = put("zero.mid", fileBytes(0, 96, {track(merged, parts[0].back().tick)}));
    std::string one = put("one.mid", fileBytes(1, 96, separate));
    for (const char* chain : {"quantizer", "doubler", "roller", "phraser", "articulator", "smoother",
                              "quantizer,doubler,roller,phraser,articulator,smoother"}) {
        SCOPED_TRACE(chain);
        ToolRun fromZero = convert(zero, std::string("-c ") + chain + " --seed 5");
        ASSERT_EQ(fromZero.status, 0) << fromZero.err;
        MidiFile zeroResult = readBack(path("out.mid"));
        ToolRun fromOne = convert(one, std::string("-c ") + chain + " --seed 5");
        ASSERT_EQ(fromOne.status, 0) << fromOne.err;
        MidiFile oneResult = readBack(path("out.mid"));
        EXPECT_EQ(heard(zeroResult), heard(oneResult));
        // Every part's phrases, each tick once.
        std::vector<uint64_t> zeroMarkers = phraseMarkers(zeroResult), oneMarkers = phraseMarkers(oneResult);
        std::set<uint64_t> everyPart(oneMarkers.begin(), oneMarkers.end());
        EXPECT_EQ(zeroMarkers, std::vector<uint64_t>(everyPart.begin(), everyPart.end()));
    }
    // As one list, the quantizer judges one part's notes by another's.
    ASSERT_EQ(convert(zero, "-c quantizer --whole-tracks").status, 0);
    EXPECT_LT(noteOns(readBack(path("out.mid"))).size(), noteOns(readBack(zero)).size());
}

TEST_F(ZorpSongs, NotesAlreadyOnTheGridStayAsTheyAreWhateverOtherChannelsPlay)
{
    // Channel 1 holds C4 for a bar while channel 2 plays C4 eighths.
    std::vector<MidiEvent> events;
    note(events, 0, 384, 0, 60);
    for (uint64_t t = 0; t < 384; t += 48) note(events, t, 48, 1, 60);
    std::string in = put("f0.mid", fileBytes(0, 96, {track(events, 384)}));
    ToolRun r = convert(in, "-c quantizer");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("out.mid")), slurp(in));
    EXPECT_NE(r.err.find("channels 1-2"), std::string::npos) << r.err;
}

TEST_F(ZorpSongs, DumpShowsAListPerChannelAsAConversionSeesIt)
{
    std::vector<MidiEvent> events{meta(0, 0x03, {'s', 'o', 'n', 'g'})};
    note(events, 0, 96, 0, 60);
    note(events, 0, 96, 1, 64);
    std::string in = put("f0.mid", fileBytes(0, 96, {track(events, 96)}));
    ToolRun r = zorp("dump '" + in + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* heading : {"track 1, channel 1 (ch=0): 2 records", "track 1, channel 2 (ch=1): 2 records",
                                "track 1, no channel: 2 records"})
        EXPECT_NE(r.out.find(heading), std::string::npos) << r.out;
}

TEST_F(ZorpSongs, ConvertersKeepToTheirChannels)
{
    // A synth bass plays the snare's key 38 on channel 1; the drums on channel 10.
    std::vector<MidiEvent> events;
    for (uint64_t t = 0; t < 4 * 384; t += 192) {
        note(events, t, 90, 0, 38);
        note(events, t + 96, 20, 9, 38);
    }
    std::string in = put("song.mid", fileBytes(0, 96, {track(events, 4 * 384)}));
    MidiFile original = readBack(in);
    struct Case {
        const char* options;
        int untouched, grown;  // channels (0-based) whose notes stay, and that get more
    };
    const Case cases[] = {
        {"-c roller", 0, 9},
        {"-c doubler", 9, 0},
        {"-c roller --channels 1", 9, 0},
        {"-c roller --set roller.channels=1", 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        ToolRun r = convert(in, std::string(c.options) + " --seed 3");
        ASSERT_EQ(r.status, 0) << r.err;
        MidiFile out = readBack(path("out.mid"));
        EXPECT_EQ(noteOns(out, c.untouched), noteOns(original, c.untouched));
        EXPECT_GT(noteOns(out, c.grown).size(), noteOns(original, c.grown).size());
    }
}

TEST_F(ZorpSongs, AMeterChangeIsConvertedRegionByRegion)
{
    // Five bars each of 4/4 (384 ticks), 3/4 (288) and 6/8 (288) at 96 ticks a quarter.
    const uint64_t regionStarts[] = {0, 1920, 3360}, barLength[] = {384, 288, 288}, end = 4800;
    std::vector<uint64_t> bars;
    for (int r = 0; r < 3; ++r)
        for (int b = 0; b < 5; ++b) bars.push_back(regionStarts[r] + uint64_t(b) * barLength[r]);
    std::vector<MidiEvent> conductor{meter(0, 4, 2), meter(1920, 3, 2), meter(3360, 6, 3)};
    std::vector<MidiEvent> music;
    for (uint64_t bar : bars) note(music, bar + 5, 60, 0, 60);  // a little late on every bar line
    note(music, 2208 - 30, 10, 9, 38);                            // a snare 30 ticks before a 3/4 bar line
    std::string in = put("meters.mid", fileBytes(1, 96, {track(conductor, end), track(music, end)}));

    ASSERT_EQ(convert(in, "-c quantizer").status, 0);
    std::vector<uint64_t> starts;
    for (const Note& n : noteOns(readBack(path("out.mid")), 0)) starts.push_back(n.tick);
    EXPECT_EQ(starts, bars);

    ASSERT_EQ(convert(in, "-c phraser").status, 0);
    std::vector<uint64_t> markers = phraseMarkers(readBack(path("out.mid")));
    for (uint64_t regionStart : regionStarts)  // each region's first note starts a phrase
        EXPECT_NE(std::find(markers.begin(), markers.end(), regionStart + 5), markers.end()) << regionStart;

    // Too little room before the 3/4 bar line to roll; under 4/4 the next
    // bar line would lie at 2304, and the snare would roll.
    ASSERT_EQ(convert(in, "-c roller").status, 0);
    EXPECT_EQ(noteOns(readBack(path("out.mid")), 9).size(), 1u);
    ASSERT_EQ(convert(in, "-c roller --single-meter").status, 0);
    EXPECT_GT(noteOns(readBack(path("out.mid")), 9).size(), 1u);

    // A converter that reads no meter converts the song as one list.
    ToolRun smoother = convert(in, "-c smoother");
    EXPECT_EQ(smoother.status, 0) << smoother.err;
}

TEST_F(ZorpSongs, ValuesARecordCannotHoldPassThroughUnlessAConverterReadsThem)
{
    // A drone of 70000 ticks (at 960 a quarter) and a 280 bpm tempo.
    std::vector<MidiEvent> conductor{tempo(0, 214286), meter(0, 4, 2)};
    std::vector<MidiEvent> music;
    note(music, 0, 70000, 0, 48);
    for (uint64_t t = 0; t < 69000; t += 960) note(music, t, 480, 1, 72);
    std::string onGrid = put("drone.mid", fileBytes(1, 960, {track(conductor, 70000), track(music, 70000)}));
    ToolRun r = convert(onGrid, "-c quantizer -v");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(path("out.mid")), slurp(onGrid));
    EXPECT_NE(r.err.find("kept aside"), std::string::npos) << r.err;

    // Other notes moved: the drone and the tempo still come back as they were.
    note(music, 1000, 400, 1, 74);
    std::string offGrid = put("moved.mid", fileBytes(1, 960, {track(conductor, 70000), track(music, 70000)}));
    ASSERT_EQ(convert(offGrid, "-c quantizer,phraser,roller").status, 0);
    Heard out = heard(readBack(path("out.mid")));
    for (const auto& event : {std::tuple<uint64_t, int, std::vector<uint8_t>>{0, 0x90, {48, 90}},
                              {70000, 0x80, {48}},
                              {0, 0xFF, {0x03, 0x45, 0x0E}}})
        EXPECT_EQ(out.count(event), 1u) << std::get<0>(event);

    struct Refusal {
        const char* chain;
        const char* names;
    };
    for (const Refusal& c : {Refusal{"doubler", "--clamp-lengths"}, Refusal{"articulator", "--clamp-tempo"}}) {
        SCOPED_TRACE(c.chain);
        ToolRun refused = convert(offGrid, std::string("-c ") + c.chain);
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find(c.chain), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find(c.names), std::string::npos) << refused.err;
    }
    EXPECT_EQ(convert(offGrid, "-c doubler,articulator --clamp-lengths --clamp-tempo").status, 0);
}

}  // namespace
