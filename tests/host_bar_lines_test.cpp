// Bar lines as the converters count them, at resolutions where a beat does
// not come out in whole ticks: the length worked out once, the piano roll's
// bar and beat lines, and the bars the page plays.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <set>

#include "lists/bar_length.h"
#include "entry.h"
#include "midi/midi_file.h"
#include "picture/piano_roll.h"
#include "serve/play_timeline.h"
#include "smf_builder.h"
#include "zorp/engine.h"

namespace {

struct MeterCase {
    uint32_t timeSig;  // byte 0 numerator, byte 1 the denominator's exponent
    uint32_t division;
    int32_t beat, bar;  // worked by hand: ((division * 4) >> exponent) ticks a beat
    const char* shown;  // the meter the bars are drawn in
};

const std::vector<MeterCase>& meterCases()
{
    static const std::vector<MeterCase> cases{
        {0x0307, 97, 48, 336, "7/8"},    // 48.5 ticks a beat cut to 48
        {0x0405, 90, 22, 110, "5/16"},   // 22.5 cut to 22
        {0x0203, 97, 97, 291, "3/4"},
        {0x0306, 97, 48, 288, "6/8"},
        {0x0407, 101, 25, 175, "7/16"},  // 25.25 cut to 25
        {0x050D, 97, 12, 156, "13/32"},  // 12.125 cut to 12
        {0x0204, 96, 96, 384, "4/4"},
        {0x0303, 1, 1, 4, "4/4"},        // a beat of half a tick is none: barred as 4/4
        {0x0200, 97, 97, 388, "4/4"},    // numerator 0: barred as 4/4
    };
    return cases;
}

std::string caseName(const MeterCase& c)
{
    return "meter " + std::to_string(c.timeSig & 0xFF) + "/" + std::to_string(1u << (c.timeSig >> 8)) + " at " +
           std::to_string(c.division);
}

TEST(BarLines, TheLengthIsTheConvertersBar)
{
    for (const MeterCase& c : meterCases()) {
        SCOPED_TRACE(caseName(c));
        BarLength length = barLength(c.timeSig, c.division);
        EXPECT_EQ(length.beatTicks, c.beat);
        EXPECT_EQ(length.barTicks, c.bar);
        EXPECT_EQ(int32_t(length.numerator) * length.beatTicks, length.barTicks);
        int32_t converters = barTicks(c.timeSig, resolutionArg(c.division));
        if (converters > 0) {
            EXPECT_EQ(length.barTicks, converters);
        }
    }
}

// The x of every path segment "Mx y..." of the paths of class `cls`.
std::set<double> lineXs(const std::string& svg, const std::string& cls)
{
    std::set<double> xs;
    std::regex pathPattern("<path class=\"" + cls + "\" d=\"([^\"]*)\"/>");
    static const std::regex move("M([-0-9.]+) ");
    for (auto p = std::sregex_iterator(svg.begin(), svg.end(), pathPattern); p != std::sregex_iterator(); ++p) {
        std::string d = (*p)[1];
        for (auto m = std::sregex_iterator(d.begin(), d.end(), move); m != std::sregex_iterator(); ++m)
            xs.insert(std::stod((*m)[1]));
    }
    return xs;
}

// The x of the left edge of every note rect of class `cls` in the roll
// (the legend above it has swatches).
std::set<double> noteXs(const std::string& svg, const std::string& cls)
{
    std::set<double> xs;
    std::regex pattern("<rect class=\"" + cls + "\" x=\"([^\"]*)\"");
    auto roll = svg.begin() + std::ptrdiff_t(svg.find("class=\"frame\""));
    for (auto r = std::sregex_iterator(roll, svg.end(), pattern); r != std::sregex_iterator(); ++r)
        xs.insert(std::stod((*r)[1]));
    return xs;
}

// Notes stand on the bar lines (loud) and on the beats between (quiet) as
// the rule places them; the roll's lines must fall on them, no more, no
// fewer. The last note reaches a tick into a ninth bar, which is counted.
TEST(BarLines, ThePianoRollDrawsAndCountsTheConvertersBars)
{
    constexpr int32_t BARS = 8;
    for (const MeterCase& c : meterCases()) {
        SCOPED_TRACE(caseName(c));
        uint32_t numerator = c.bar / c.beat;
        std::vector<Event> list;
        for (int32_t b = 0; b <= BARS; ++b) {
            list.push_back(makeEvent(b * c.bar, 60, 127, 1, 0));
            for (uint32_t beat = 1; b < BARS && beat < numerator; ++beat)
                list.push_back(makeEvent(b * c.bar + int32_t(beat) * c.beat, 62, 1, 1, 0));
        }
        list.push_back(makeEvent(BARS * c.bar + 1, STATUS_META, EV_END, 0));
        RollOptions options;
        options.timeSig = c.timeSig;
        options.division = c.division;
        std::string svg;
        auto error = drawPianoRoll({{"ruler", {}, list, false}}, options, svg);
        ASSERT_FALSE(error) << *error;
        EXPECT_NE(svg.find("bars 1-9 of 9 · meter " + std::string(c.shown) + " · "), std::string::npos);

        std::set<double> barNotes = noteXs(svg, "n v7");
        ASSERT_EQ(barNotes.size(), size_t(BARS + 1));
        barNotes.erase(barNotes.begin());  // the roll's left edge: no line
        EXPECT_EQ(lineXs(svg, "bar"), barNotes);
        std::set<double> beats = lineXs(svg, "beat");
        if (!beats.empty() || numerator == 1) {
            std::set<double> beatNotes = noteXs(svg, "n v0");
            // The ninth bar holds a tick of the song, and its beats are drawn too.
            for (double x : beats)
                EXPECT_TRUE(x > *barNotes.rbegin() || beatNotes.count(x)) << "a beat line at " << x << " holds no note";
            for (double x : beatNotes) EXPECT_TRUE(beats.count(x)) << "no beat line at the note at " << x;
        }
    }
}

// A Standard MIDI File of one track: the meters at their ticks, then a
// note that ends at `lastTick`.
Bytes songWithMeters(uint32_t division, const std::vector<std::pair<uint32_t, uint32_t>>& meters, uint32_t lastTick)
{
    auto delta = [](uint32_t v) {
        Bytes out{uint8_t(v & 0x7F)};
        while (v >>= 7) out.insert(out.begin(), uint8_t(0x80 | (v & 0x7F)));
        return out;
    };
    Bytes track;
    uint32_t tick = 0;
    for (auto [at, timeSig] : meters) {
        track = concat({track, delta(at - tick),
                        {0xFF, 0x58, 0x04, uint8_t(timeSig & 0xFF), uint8_t(timeSig >> 8), 24, 8}});
        tick = at;
    }
    track = concat({track, delta(lastTick - 1 - tick), {0x90, 60, 100}, delta(1), {0x80, 60, 0}, endOfTrack()});
    return concat({smfHeader(0, 1, uint16_t(division)), smfChunk(track)});
}

std::vector<double> playedBars(const Bytes& bytes)
{
    zorp::Song song;
    zorp::OpenOptions strict;
    strict.strict = true;
    zorp::Error opened = zorp::openSong(bytes, song, strict);
    EXPECT_FALSE(opened) << opened.message;
    zorp::SongModel model;
    EXPECT_FALSE(zorp::describeSong(song, model));
    return playTimeline(model).bars;
}

// At the default tempo a quarter note lasts half a second.
std::vector<double> secondsOf(const std::vector<int64_t>& ticks, uint32_t division)
{
    std::vector<double> seconds;
    for (int64_t t : ticks) seconds.push_back(double(t) * 0.5 / division);
    return seconds;
}

void expectNear(const std::vector<double>& got, const std::vector<double>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], 1e-9) << "bar " << i + 1;
}

TEST(BarLines, ThePagePlaysTheConvertersBars)
{
    for (const MeterCase& c : meterCases()) {
        SCOPED_TRACE(caseName(c));
        std::vector<int64_t> starts;
        for (int64_t b = 0; b <= 8; ++b) starts.push_back(b * c.bar);
        expectNear(playedBars(songWithMeters(c.division, {{0, c.timeSig}}, uint32_t(8 * c.bar + 1))),
                   secondsOf(starts, c.division));
    }
    // A change of meter starts a bar where it stands, as the converters cut
    // the song into its meters' regions; the first meter holds from tick 0
    // even when it is named later.
    struct Change {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> meters;
        uint32_t lastTick;
        std::vector<int64_t> starts;
    };
    for (const Change& c : std::vector<Change>{
             {"7/8 then 5/16 in the middle of a bar", {{0, 0x0307}, {500, 0x0405}}, 800, {0, 336, 500, 620, 740}},
             {"the first meter named late", {{100, 0x0307}}, 700, {0, 336, 672}},
         }) {
        SCOPED_TRACE(c.name);
        expectNear(playedBars(songWithMeters(97, c.meters, c.lastTick)), secondsOf(c.starts, 97));
    }
}

}  // namespace
