// The piano-roll picture: where notes and steps land, that the SVG is
// well-formed and renders, and the picture options and command end to end.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "picture/changed_settings.h"
#include "settings/param_table.h"
#include "picture/piano_roll.h"
#include "picture/picture.h"
#include "settings/settings.h"
#include "smf_builder.h"
#include "picture/svg_text.h"
#include "tool_dir.h"
#include "zorp/engine.h"

namespace fs = std::filesystem;

namespace {

struct Box {
    std::string cls;
    double x, y, width, height;
};

// The rects of an SVG, in order.
std::vector<Box> rects(const std::string& svg)
{
    static const std::regex pattern(
        "<rect class=\"([^\"]*)\" x=\"([^\"]*)\" y=\"([^\"]*)\" width=\"([^\"]*)\" height=\"([^\"]*)\"/>");
    std::vector<Box> boxes;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), pattern); it != std::sregex_iterator(); ++it)
        boxes.push_back({(*it)[1], std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), std::stod((*it)[5])});
    return boxes;
}

// The rects from the first roll on (the legend above it has swatches).
std::vector<Box> withClass(const std::string& svg, const std::string& prefix)
{
    std::vector<Box> found;
    bool inRoll = false;
    for (const Box& b : rects(svg)) {
        inRoll = inRoll || b.cls == "frame";
        if (inRoll && b.cls.rfind(prefix, 0) == 0) found.push_back(b);
    }
    return found;
}

Event note(int32_t time, uint8_t key, int32_t length, uint8_t velocity = 100)
{
    return makeEvent(time, key, velocity, uint8_t(length), uint8_t(length >> 8), 0);
}
Event cc(int32_t time, uint8_t controller, uint8_t value) { return makeEvent(time, 0xB0, controller, value); }
Event end(int32_t time) { return makeEvent(time, STATUS_META, EV_END, 0); }

std::string draw(const std::vector<RollTrack>& tracks, RollOptions options = {})
{
    std::string svg;
    auto error = drawPianoRoll(tracks, options, svg);
    EXPECT_FALSE(error) << *error;
    return svg;
}

bool haveTool(const char* name)
{
    return std::system(("command -v " + std::string(name) + " > /dev/null 2>&1").c_str()) == 0;
}

}  // namespace

// A note at tick 96, 48 long, in 4/4 at 96 ticks per quarter: one bar is
// widened to 120 pixels a quarter (three times 40), which puts the note 120
// right of the roll's edge, 60 wide. Keys 55..66 are
// shown (the key and one each side, widened to an octave), 10 pixels a row,
// so key 60 lies six rows below the top.
TEST(PianoRoll, NoteBarLiesAtItsTimeKeyAndLength)
{
    std::string svg = draw({{"one note", {}, {note(96, 60, 48), end(384)}, false}});
    auto frame = withClass(svg, "frame");
    auto notes = withClass(svg, "n ");
    ASSERT_EQ(frame.size(), 1u);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(frame[0].x, ROLL_LEFT);
    EXPECT_EQ(frame[0].width, 480);
    EXPECT_EQ(frame[0].height, 120);
    EXPECT_EQ(notes[0].cls, "n v6");  // velocity 100 in the seventh of eight shades
    EXPECT_EQ(notes[0].x - frame[0].x, 120);
    EXPECT_EQ(notes[0].width, 60);
    EXPECT_EQ(notes[0].y - frame[0].y, 60);
    EXPECT_EQ(notes[0].height, 10);
    EXPECT_NE(svg.find(">C4</text>"), std::string::npos);
}

TEST(PianoRoll, BarRangeShiftsAndCutsNotes)
{
    // Bar 2 of 3 in 3/4: a note across its start is cut at the left edge, one
    // across its end at the right, one in bar 3 only is left out.
    RollOptions options;
    options.timeSig = 0x0203;
    options.bars = {2, 2};
    std::vector<Event> list{note(250, 60, 80), note(300, 62, 96), note(500, 64, 100), note(700, 65, 10), end(864)};
    std::string svg = draw({{"cut", {}, list, false}}, options);
    auto frame = withClass(svg, "frame");
    auto notes = withClass(svg, "n ");
    ASSERT_EQ(frame.size(), 1u);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(frame[0].width, 360);
    EXPECT_EQ(notes[0].x, frame[0].x);                           // 288..330 of 250..330
    EXPECT_DOUBLE_EQ(notes[0].width, 42 * 120.0 / 96);
    EXPECT_DOUBLE_EQ(notes[1].x - frame[0].x, 12 * 120.0 / 96);  // 300..396
    EXPECT_DOUBLE_EQ(notes[2].x + notes[2].width, frame[0].x + frame[0].width);  // 500..576 of 500..600
    EXPECT_NE(svg.find("bars 2-2 of 3 · meter 3/4"), std::string::npos);
    // Bar lines only inside the range: none, one bar drawn.
    EXPECT_EQ(svg.find("class=\"bar\""), std::string::npos);
}

TEST(PianoRoll, BeforeLiesFaintUnderAfterAndChangesAreEdged)
{
    // Key 60 stays, 62 moves, 64 is removed, 67 is added.
    std::vector<Event> before{note(0, 60, 48), note(96, 62, 48), note(192, 64, 48), end(384)};
    std::vector<Event> after{note(0, 60, 48), note(120, 62, 48), note(288, 67, 48), end(384)};
    std::string svg = draw({{"compare", before, after, true}});
    auto ghosts = withClass(svg, "g");
    auto notes = withClass(svg, "n ");
    ASSERT_EQ(ghosts.size(), 3u);
    ASSERT_EQ(notes.size(), 3u);
    // In list order: the kept note has no red edge, the moved and the added have.
    EXPECT_EQ(notes[0].cls, "n v6");
    EXPECT_EQ(notes[1].cls, "n c v6");
    EXPECT_EQ(notes[2].cls, "n c v6");
    // The ghost of the moved note lies where it was, 24 ticks left of it;
    // the removed note's ghost has no note over it.
    EXPECT_DOUBLE_EQ(notes[1].x - ghosts[1].x, 30);
    EXPECT_EQ(notes[1].y, ghosts[1].y);
    for (const Box& n : notes) EXPECT_FALSE(n.x == ghosts[2].x && n.y == ghosts[2].y);
    // The ghosts come first, so the notes lie over them.
    size_t roll = svg.find("class=\"frame\"");
    EXPECT_LT(svg.find("<rect class=\"g\"", roll), svg.find("<rect class=\"n", roll));
}

TEST(PianoRoll, LanesDrawStepsOfTheValuesInForce)
{
    // Volume 0 from the start, 127 from tick 192 (half the bar).
    std::vector<Event> list{cc(0, 7, 0), note(0, 60, 48), cc(192, 7, 127), cc(200, 9, 50), end(384)};
    std::string svg = draw({{"lanes", {}, list, false}});
    std::smatch m;
    ASSERT_TRUE(std::regex_search(svg, m, std::regex("class=\"sa\" d=\"M60 ([0-9.]+)H300V([0-9.]+)H540\"")));
    EXPECT_DOUBLE_EQ(std::stod(m[1]) - std::stod(m[2]), 30);  // the full range of a 34-pixel lane less 4
    EXPECT_NE(svg.find(">volume</text>"), std::string::npos);
    EXPECT_EQ(svg.find("cc 9"), std::string::npos);  // not a followed controller
    EXPECT_EQ(svg.find(">pitch bend</text>"), std::string::npos);  // no bends, no lane

    // A value set before the range is in force from its start.
    RollOptions options;
    options.bars = {2, 2};
    list.back() = end(768);
    svg = draw({{"lanes", {}, list, false}}, options);
    EXPECT_NE(svg.find("class=\"sa\" d=\"M60 "), std::string::npos);
    EXPECT_TRUE(std::regex_search(svg, std::regex("class=\"sa\" d=\"M60 [0-9.]+H540\"")));
}

TEST(PianoRoll, RangesAndNamesThatCannotBeDrawnPlainly)
{
    std::string svg;
    std::vector<RollTrack> tracks{{"t", {}, {note(0, 60, 10), end(384 * 3)}, false}};
    RollOptions options;
    options.bars = {4, 6};
    auto error = drawPianoRoll(tracks, options, svg);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("bar 4 is past the end; there are 3 bars"), std::string::npos) << *error;
    EXPECT_EQ(svg, "");
    options.bars = {2, 9};  // runs past the end: stops at the last bar
    svg = draw(tracks, options);
    EXPECT_NE(svg.find("bars 2-3 of 3"), std::string::npos);
    // A name with markup, control bytes and bytes that are not UTF-8 is
    // escaped; valid UTF-8 stays.
    tracks[0].heading = "A&B <x> \x01\xff\xc3\xa9";
    svg = draw(tracks);
    EXPECT_NE(svg.find("A&amp;B &lt;x&gt; ??\xc3\xa9"), std::string::npos);
    // A long range is squeezed: 200 bars of 4/4 into 4800 pixels.
    tracks[0].after.back() = end(384 * 200);
    options.bars = {};
    svg = draw(tracks, options);
    ASSERT_EQ(withClass(svg, "frame").size(), 1u);
    EXPECT_EQ(withClass(svg, "frame")[0].width, ROLL_MAX_WIDTH);
    // Too many bars for one picture.
    tracks[0].after.back() = end(MAX_EVENT_TIME);
    options.bars = {};
    options.division = 1;
    error = drawPianoRoll(tracks, options, svg);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("too many"), std::string::npos);
}

TEST(PianoRoll, BarRangeText)
{
    struct Case {
        const char* text;
        uint32_t first, last;  // 0, 0: refused
    } cases[] = {{"9-16", 9, 16}, {"9", 9, 9}, {"3-3", 3, 3}, {"5-2", 0, 0}, {"0-4", 0, 0}, {"", 0, 0},
                 {"-4", 0, 0},   {"4-", 0, 0}, {"a-b", 0, 0}, {"1-2-3", 0, 0}, {" 1-2", 0, 0}, {"99999999999", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        BarRange range{77, 77};
        auto error = parseBarRange(c.text, range);
        EXPECT_EQ(!error, c.first != 0);
        EXPECT_EQ(range.first, c.first ? c.first : 77);
        EXPECT_EQ(range.last, c.first ? c.last : 77);
    }
    BarRange range;
    EXPECT_NE(parseBarRange("5-2", range)->find("ends before it starts"), std::string::npos);
}

// What the picture writes of a name: markup and quotes escaped where they
// would end the text or the attribute, bytes XML cannot hold shown as '?',
// well-formed UTF-8 kept.
TEST(SvgText, EscapesWhatWouldBreakTheMarkup)
{
    using namespace std::string_literals;
    struct Case {
        std::string in, text, attribute;
    } cases[] = {
        {"Lead & <b>", "Lead &amp; &lt;b&gt;", "Lead &amp; &lt;b&gt;"},
        {"say \"hi\" 'x'", "say \"hi\" 'x'", "say &quot;hi&quot; 'x'"},
        {"a\0b"s, "a?b", "a?b"},
        {"tab\tline\n\x7f", "tab?line?\x7f", "tab?line?\x7f"},
        {"caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb9", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb9",
         "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x8e\xb9"},
        {"\xff\xfe", "??", "??"},                        // Latin-1 or UTF-16, not UTF-8
        {"x\xc3", "x?", "x?"},                           // cut short
        {"\xc0\xaf", "??", "??"},                        // overlong
        {"\xed\xa0\x80", "???", "???"},                  // a surrogate
        {"\xef\xbf\xbe", "???", "???"},                  // U+FFFE
        {"\xf4\x90\x80\x80", "????", "????"},            // past U+10FFFF
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(xmlText(c.in), c.text);
        EXPECT_EQ(xmlAttribute(c.in), c.attribute);
    }
    EXPECT_EQ(svgElement("text", {{"x", "1"}, {"class", "a\"<b"}}, "<&>\""),
              "<text x=\"1\" class=\"a&quot;&lt;b\">&lt;&amp;&gt;\"</text>\n");
    EXPECT_EQ(svgText(4, 9.96, "", "a<b"), "<text x=\"4\" y=\"10\">a&lt;b</text>\n");
    EXPECT_EQ(svgPath("ph", ""), "");
}

TEST(SvgText, NumbersHaveAtMostOneDecimal)
{
    struct Case {
        double value;
        const char* text;
    } cases[] = {{12.04, "12"}, {7.46, "7.5"}, {0.05, "0.1"}, {-0.04, "0"}, {-1.25, "-1.3"}, {1e6, "1000000"}};
    for (const Case& c : cases) EXPECT_EQ(svgNumber(c.value), c.text) << c.value;
}

// The chain's title names each converter's settings that differ from its
// defaults, as presets and the page see them: channels given to a
// converter among them (they win over --channels).
TEST(PictureTitle, NamesTheSettingsThatDifferFromTheDefaults)
{
    struct Case {
        const char* converter;
        std::vector<std::pair<std::string, std::string>> settings;
        std::string title;
    } cases[] = {
        {"quantizer", {}, "quantizer"},
        {"quantizer", {{"lengthGrid", "9"}, {"startGrid", "7"}}, "quantizer startGrid=7 lengthGrid=9"},
        {"smoother", {{"channels", "10"}}, "smoother channels=10"},
        {"doubler", {{"channels", "1-9,11-16"}, {"velocityScale", "0.55"}},
         "doubler velocityScale=0.55 channels=1-9,11-16"},
        {"roller", {{"channels", "10"}}, "roller channels=10"},
        {"smoother", {{"timeSig", "3/4"}, {"resolution", "192"}, {"controller", "11"}, {"channels", "1"}},
         "smoother channels=1 controller=11 resolution=192 timeSig=3/4"},
        {"roller", {{"rollKeys[6]", "36"}, {"velocityFactor", "0.5"}}, "roller rollKeys[6]=36 velocityFactor=0.5"},
        {"roller", {{"rollKeys", "36,37"}}, "roller rollKeys: 24 of 24 changed"},
        {"roller", {{"velocityFactor[2]", "0.123456789"}}, "roller velocityFactor[2]=0.123457"},
        {"articulator", {{"scale.velocity.amount", "120"}, {"base.start.spread", "5"}},
         "articulator scale.velocity=120,10 base.start=0,5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ConverterSettings s = defaultSettings(*findConverter(c.converter));
        for (const auto& [name, value] : c.settings) ASSERT_FALSE(setByName(s, name, value)) << name;
        std::string title = describeConverter(s);
        EXPECT_EQ(title, c.title);
        // Every setting a preset of these settings would hold is named.
        for (const ChangedSetting& changed : changedSettings(s))
            EXPECT_NE(title.find(" " + changed.name), std::string::npos) << changed.name;
    }
    ConverterSettings quantizer = defaultSettings(*findConverter("quantizer"));
    ConverterSettings smoother = defaultSettings(*findConverter("smoother"));
    ASSERT_FALSE(setByName(smoother, "channels", "2,4"));
    EXPECT_EQ(describeChain({quantizer, smoother}), "quantizer → smoother channels=2,4");
}

namespace {

class ZorpPicture : public ToolDirTest {
protected:
    std::vector<std::string> files() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    // xmllint accepts it and rsvg-convert makes a PNG of it.
    void expectWellFormedAndRenders(const std::string& svg)
    {
        if (!haveTool("xmllint") || !haveTool("rsvg-convert"))
            GTEST_SKIP()
                << "xmllint (libxml2-utils) or rsvg-convert (librsvg2-bin) is missing; scripts/setup.sh installs them";
        EXPECT_EQ(std::system(("xmllint --noout '" + svg + "' 2> '" + path("xmllint.err") + "'").c_str()), 0)
            << slurp(path("xmllint.err"));
        std::string png = svg + ".png";
        EXPECT_EQ(std::system(("rsvg-convert '" + svg + "' -o '" + png + "'").c_str()), 0);
        EXPECT_EQ(slurp(png).substr(1, 3), "PNG");
        fs::remove(png);
        fs::remove(path("xmllint.err"));
    }
};

}  // namespace

TEST_F(ZorpPicture, EveryConverterDrawsAWellFormedPictureThatRenders)
{
    for (const std::string& name : zorp::converterNames()) {
        SCOPED_TRACE(name);
        ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' -c " + name +
                         " --seed 3 --picture '" + path("out.svg") + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("picture written to " + path("out.svg")), std::string::npos) << r.err;
        std::string svg = slurp(path("out.svg"));
        EXPECT_NE(svg.find("example.mid → " + path("out.mid")), std::string::npos);
        EXPECT_NE(svg.find("track 2 · Flute"), std::string::npos);
        EXPECT_EQ(svg.find("track 1 "), std::string::npos) << "the tempo track holds no notes";
        EXPECT_LT(svg.size(), 60000u);
        expectWellFormedAndRenders(path("out.svg"));
        if (HasFatalFailure() || IsSkipped()) return;
    }
    EXPECT_EQ(files(), (std::vector<std::string>{"out.mid", "out.svg"}));
}

TEST_F(ZorpPicture, TitleNamesTheNonDefaultSettingsAndTrackChoiceAndBarsApply)
{
    ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") +
                     "' -c quantizer,smoother --set quantizer.lengthGrid=9 --set smoother.controller=11 --picture '" +
                     path("p.svg") + "' --picture-track 2 --bars 3-4");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string svg = slurp(path("p.svg"));
    EXPECT_NE(svg.find("quantizer lengthGrid=9 → smoother controller=11<"), std::string::npos);
    EXPECT_EQ(svg.find(" · seed "), std::string::npos);  // neither draws at random (the path may hold "seed")
    EXPECT_NE(svg.find("track 2 · Flute"), std::string::npos);
    EXPECT_EQ(svg.find("track 3"), std::string::npos);
    EXPECT_NE(svg.find("bars 3-4 of 8"), std::string::npos);
    // The lanes are the followed controllers: with the smoother on 11, the
    // example's volume (7) is not one of them.
    EXPECT_EQ(svg.find(">volume</text>"), std::string::npos);
    EXPECT_NE(svg.find(">tempo</text>"), std::string::npos);
    auto frame = withClass(svg, "frame");
    ASSERT_EQ(frame.size(), 1u);
    EXPECT_EQ(frame[0].width, 960);  // 120 pixels a quarter
    for (const Box& b : withClass(svg, "n ")) {
        EXPECT_GE(b.x, frame[0].x);
        EXPECT_LE(b.x + b.width, frame[0].x + frame[0].width + 0.05);
    }
    expectWellFormedAndRenders(path("p.svg"));
}

TEST_F(ZorpPicture, PictureCommandDrawsOneFileOrTwo)
{
    // Before: 60 at 0, 62 at 96, 64 at 192; after: 60 kept, 62 moved to 120,
    // 64 removed, 67 added at 288.
    auto song = [](std::initializer_list<Bytes> notes) {
        Bytes track = concat({metaBytes(0, 0x03, textBytes("Lead & <b>")), metaBytes(0, 0x58, {3, 2, 24, 8})});
        for (const Bytes& n : notes) track.insert(track.end(), n.begin(), n.end());
        track = concat({track, endOfTrack(0)});
        return concat({smfHeader(0, 1, 96), smfChunk(track)});
    };
    spit(path("before.mid"), song({{0x00, 0x90, 60, 100},
                                   {0x30, 0x80, 60, 0},
                                   {0x30, 0x90, 62, 100},
                                   {0x30, 0x80, 62, 0},
                                   {0x30, 0x90, 64, 100},
                                   {0x30, 0x80, 64, 0}}));
    spit(path("after.mid"), song({{0x00, 0x90, 60, 100},
                                  {0x30, 0x80, 60, 0},
                                  {0x48, 0x90, 62, 100},
                                  {0x30, 0x80, 62, 0},
                                  {0x78, 0x90, 67, 100},
                                  {0x30, 0x80, 67, 0}}));
    ToolRun two = zorp("picture '" + path("before.mid") + "' '" + path("after.mid") + "' '" + path("cmp.svg") + "'");
    ASSERT_EQ(two.status, 0) << two.err;
    std::string svg = slurp(path("cmp.svg"));
    EXPECT_NE(svg.find("track 1 · Lead &amp; &lt;b&gt; · 3 notes: 1 moved, 0 changed, 1 added, 1 removed"),
              std::string::npos);
    EXPECT_NE(svg.find("meter 3/4"), std::string::npos);
    EXPECT_EQ(withClass(svg, "g").size(), 3u);
    expectWellFormedAndRenders(path("cmp.svg"));

    ToolRun one = zorp("picture '" + path("after.mid") + "' - --tracks 1 --bars 1");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out.rfind("<?xml", 0), 0u);
    EXPECT_EQ(withClass(one.out, "g").size(), 0u);  // one file: nothing faint
    EXPECT_NE(one.out.find("track 1 · Lead &amp; &lt;b&gt; · 3 notes<"), std::string::npos);
    EXPECT_EQ(files(), (std::vector<std::string>{"after.mid", "before.mid", "cmp.svg"}));
}

// A track name may hold any byte: the picture stays well-formed and
// renders, with the printable ones shown as they are.
TEST_F(ZorpPicture, ATrackNameOfAnyBytesLeavesThePictureWellFormed)
{
    Bytes name{0x00, 0xFF, 0x03, 0x82, 0x00};  // 256 bytes long
    for (int b = 0; b < 256; ++b) name.push_back(uint8_t(b));
    Bytes track = concat({name, {0x00, 0x90, 60, 100}, {0x60, 0x80, 60, 0}, endOfTrack(0)});
    spit(path("names.mid"), concat({smfHeader(0, 1, 96), smfChunk(track)}));
    ToolRun r = zorp("picture '" + path("names.mid") + "' '" + path("names.svg") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string svg = slurp(path("names.svg"));
    EXPECT_NE(svg.find(" !\"#$%&amp;'()*+,-./0123456789:;&lt;=&gt;?@ABC"), std::string::npos);
    expectWellFormedAndRenders(path("names.svg"));
}

TEST_F(ZorpPicture, BadArgumentsExitWithAClearMessageAndLeaveNothing)
{
    struct Case {
        std::string args;
        int status;
        std::string message;
    } cases[] = {
        {"convert '" + example + "' OUT -c quantizer --picture PIC --bars 5-2", 2, "ends before it starts"},
        {"convert '" + example + "' OUT -c quantizer --picture PIC --bars 0", 2, "bad bar range '0'"},
        {"convert '" + example + "' OUT -c quantizer --picture PIC --bars 9-16", 2,
         "bar 9 is past the end; there are 8 bars"},
        {"convert '" + example + "' OUT -c quantizer --bars 2-3", 2, "give --picture"},
        {"convert '" + example + "' OUT -c quantizer --picture OUT", 2, "would replace the output"},
        {"convert '" + example + "' OUT -c quantizer --picture PIC --picture-track 9", 2, "no such track"},
        {"convert '" + example + "' OUT -c quantizer --tracks 2 --picture PIC --picture-track 3", 2,
         "not among the converted tracks"},
        {"convert '" + example + "' - -c quantizer --picture -", 2, "give the picture a file name"},
        {"convert '" + example + "' OUT -c quantizer --picture NODIR/p.svg", 1, "cannot create a file in"},
        {"convert '" + example + "' NODIR/out.mid -c quantizer --picture PIC", 1, "cannot create a file in"},
        {"picture '" + example + "' NODIR/p.svg", 1, "cannot create a file in"},
        {"picture '" + example + "' PIC --bars 5-2", 2, "ends before it starts"},
        {"picture '" + example + "' PIC --tracks 7", 2, "there is no track 7"},
        {"picture '" + example + "' '" + example + "'", 2, "would replace the input"},
        {"picture '" + example + "'", 2, "the output file is missing"},
        {"picture SMPTE PIC", 1, "SMPTE"},
        {"convert SMPTE OUT -c smoother --picture PIC", 1, "SMPTE"},
        {"picture '" + example + "' FAST PIC", 1, "count time differently"},
    };
    Bytes track = concat({{0x00, 0x90, 60, 100}, {0x60, 0x80, 60, 0}, endOfTrack(0)});
    spit(path("smpte.mid"), concat({smfHeader(0, 1, 0xE728), smfChunk(track)}));
    spit(path("fast.mid"), concat({smfHeader(0, 1, 480), smfChunk(track)}));
    for (Case c : cases) {
        for (auto [word, name] : {std::pair{"OUT", "out.mid"}, {"PIC", "p.svg"}, {"NODIR", "missing"},
                                  {"SMPTE", "smpte.mid"}, {"FAST", "fast.mid"}})
            for (size_t at; (at = c.args.find(word)) != std::string::npos;)
                c.args.replace(at, std::string(word).size(), "'" + path(name) + "'");
        SCOPED_TRACE(c.args);
        ToolRun r = zorp(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(files(), (std::vector<std::string>{"fast.mid", "smpte.mid"}));
    }
}
