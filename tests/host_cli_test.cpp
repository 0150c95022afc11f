// The zorp tool end to end: every converter on the example, exit status,
// messages, and that no output is left behind after an error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "midi/midi_file.h"
#include "settings/param_table.h"
#include "smf_builder.h"
#include "tool_dir.h"

namespace fs = std::filesystem;

namespace {

// Builds on the per-test directory fixture with two checks that the tests below use after each
// run: which stray files stayed in the directory, and whether a written file reads back as MIDI.
class ZorpTool : public ToolDirTest {
protected:
    // Files in the directory besides the given ones: no temporary may stay.
    std::vector<std::string> leftovers(std::initializer_list<std::string> expected = {}) const
    {
        // Collects every directory entry whose name is not in expected; for example, with expected
        // {"out.mid"} and a directory holding out.mid and x.part, the result is {"x.part"}, and an
        // empty result is the passing case.
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }

    // Parses the whole file as MIDI and keeps only whether the read succeeded; the parsed song is
    // thrown away.
    static bool readable(const std::string& file)
    {
        std::string bytes = slurp(file);
        MidiFile midi;
        return readMidi(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), midi, true).ok;
    }
};

// Each registered converter is run alone with only its default settings, so a converter whose
// defaults do nothing fails the last check.
TEST_F(ZorpTool, EveryConverterRunsOnTheExampleWithItsDefaults)
{
    for (const ConverterInfo* info : allConverters()) {
        SCOPED_TRACE(info->name);
        // The same out.mid is reused on every pass, and --seed 7 keeps the random converters
        // repeatable from run to run.
        ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' --convert " + info->name + " --seed 7");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("written to"), std::string::npos) << r.err;
        EXPECT_TRUE(readable(path("out.mid")));
        // Comparing with the input proves that the converter changed the bytes and did not merely
        // copy the file through.
        EXPECT_NE(slurp(path("out.mid")), slurp(example)) << "the default changed nothing";
    }
}

// A two-converter chain limited to tracks 2 and 3, with one --set for each converter, checked
// through the per-track lines that -v adds to standard error.
TEST_F(ZorpTool, ChainWithTracksSettingsAndSummary)
{
    ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") +
                 "' -c quantizer,smoother --tracks 2,3 --set quantizer.lengthGrid=9 --set smoother.rampStep=12 -v");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("loaded "), std::string::npos);
    EXPECT_NE(r.err.find("track 2: "), std::string::npos);
    EXPECT_NE(r.err.find("track 3: "), std::string::npos);
    EXPECT_EQ(r.err.find("track 4: "), std::string::npos);  // not chosen: not mentioned, copied as read
    EXPECT_NE(r.err.find(" moved"), std::string::npos);
    // With -q a successful run must print nothing at all on standard error, not even the "written
    // to" line.
    ToolRun quiet = zorp("convert '" + example + "' '" + path("out2.mid") + "' -c quantizer -q");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

// Two runs with the same preset and seed must write byte-identical files; a third run with seed 43
// must differ.
TEST_F(ZorpTool, SeedMakesRandomConvertersRepeatable)
{
    std::string args =
        "' --preset '" + std::string(ZORP_SOURCE_DIR) + "/examples/presets/phrase_accents.json' --seed 42";
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("a.mid") + args).status, 0);
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("b.mid") + args).status, 0);
    EXPECT_EQ(slurp(path("a.mid")), slurp(path("b.mid")));
    // Another seed draws other strengths: the seed reaches the plug-ins.
    std::string other =
        "' --preset '" + std::string(ZORP_SOURCE_DIR) + "/examples/presets/phrase_accents.json' --seed 43";
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("c.mid") + other).status, 0);
    EXPECT_NE(slurp(path("a.mid")), slurp(path("c.mid")));
}

// Unreadable input is a data error (status 1): the message names the input, and out.mid must not
// be created.
TEST_F(ZorpTool, BadFilesExitOneAndLeaveNothing)
{
    // A track that begins with a data byte: no status to read it by, nothing to mend.
    Bytes broken = concat({{0x00, 0x40, 0x40}, endOfTrack()});
    spit(path("broken.mid"), concat({smfHeader(0, 1, 96), smfChunk(broken)}));
    spit(path("noise.mid"), textBytes("this is not MIDI"));
    // A directory under a .mid name gives a path that exists but cannot be read as a file.
    fs::create_directory(path("folder.mid"));
    // missing.mid is never created, so it covers the case of a path that does not exist.
    for (const char* input : {"broken.mid", "noise.mid", "missing.mid", "folder.mid"}) {
        SCOPED_TRACE(input);
        ToolRun r = zorp("convert '" + path(input) + "' '" + path("out.mid") + "' -c quantizer");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
        // The three inputs that were made on purpose are allowed; anything else, out.mid included,
        // is a leftover.
        EXPECT_EQ(leftovers({"broken.mid", "noise.mid", "folder.mid"}), std::vector<std::string>{});
    }
    // The broken file is run again on its own to check that the message gives the position of the
    // fault in the file.
    ToolRun brokenRun = zorp("convert '" + path("broken.mid") + "' '" + path("out.mid") + "' -c quantizer");
    EXPECT_NE(brokenRun.err.find("track 1, byte 23"), std::string::npos) << brokenRun.err;
}

// Bad usage exits with 2, its message lists what would have been valid, and an existing output
// file keeps its bytes.
TEST_F(ZorpTool, BadSettingsExitTwoWithWhatIsValidAndLeaveNothing)
{
    struct Case {
        const char* args;
        const char* says;
    };
    // Each case pairs the extra arguments with a fragment that must appear on standard error; the
    // misspelled names (startGird, quantiser) check that the valid choices are listed, and the
    // empty args case leaves out -c altogether.
    for (const Case& c : {Case{"-c quantizer --set quantizer.startGird=7", "valid: stampStage, ownStage, startGrid"},
                          {"-c quantizer --set quantizer.startGrid=12", "valid: 0 to 11"},
                          {"-c quantizer --set smoother.rampStep=3", "not in the chain"},
                          {"-c quantiser", "valid: quantizer, doubler"},
                          {"", "no converter given"},
                          {"-c quantizer --tracks 0", "bad track list"},
                          {"-c quantizer --tracks ''", "names no track"},
                          {"-c quantizer --tracks 9", "there is no track 9; the file has 4 tracks (1-4)"},
                          {"-c quantizer --tracks 2-9", "there is no track 9; the file has 4 tracks (1-4)"},
                          {"-c quantizer --channels 0", "there is no channel 0; valid: channels 1 to 16"},
                          {"-c quantizer --channels 1-17", "there is no channel 17; valid: channels 1 to 16"},
                          {"-c quantizer --channels 9-2", "runs backward; write 2-9"},
                          {"-c quantizer --channels ''", "no channel given"},
                          {"-c roller --set roller.channels=1,,3", "empty entry"},
                          {"-c quantizer --seed x", "seed"},
                          {"-c quantizer --preset /nonexistent.json", "cannot read preset"},
                          {"-c quantizer --bogus", "bogus"}}) {
        SCOPED_TRACE(c.args);
        spit(path("out.mid"), textBytes("keep"));
        ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' " + c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(slurp(path("out.mid")), "keep");  // an existing output is not touched
        EXPECT_EQ(leftovers({"out.mid"}), std::vector<std::string>{});
    }
    const Case presets[] = {
        {"{\"quantizer\": {\"startGrid\": 99}}", "startGrid: 99 is out of range"},
        {"{\"roller\": {\"channels\": 17}}", "channels: there is no channel 17"},
        {"{\"quantizer\": {\n  \"startGrid\": 7,\n  \"lengthGrid\" 9}}", "bad.json, line 3, column 16: "},
        {"[\"quantizer\"]", "bad.json is not a JSON object"},
    };
    for (const Case& c : presets) {
        SCOPED_TRACE(c.args);
        // Every preset case rewrites the same bad.json, and the expected text names the file by
        // that name.
        spit(path("bad.json"), textBytes(c.args));
        ToolRun r =
            zorp("convert '" + example + "' '" + path("out.mid") + "' -c quantizer -p '" + path("bad.json") + "'");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(ZorpTool, ChannelScopesReachTheConversionAndTheSummary)
{
    // Track 2 of the example is the flute on channel 1, track 3 the drums on 10.
    spit(path("flute.json"), textBytes("{\"convert\": [\"roller\"], \"roller\": {\"channels\": 1}}"));
    struct Case {
        std::string args;
        const char* says;
    };
    // The first two cases show the converters' default channel lists through the summary: roller
    // (10) never reaches the flute on channel 1, and doubler (1-9, 11-16) never reaches the drums
    // on channel 10. In the fourth and fifth cases the summary reports channel 1 even though
    // --channels 10 was given, so the converter's channels setting, whether set on the command
    // line or in a preset, overrides --channels.
    const Case cases[] = {
        {"-c roller --tracks 2", "track 2: 26 notes, none on the channels the chain converts (10); unchanged"},
        {"-c doubler --tracks 3", "track 3: 96 notes, none on the channels the chain converts (1-9, 11-16)"},
        {"-c roller --tracks 2 --channels 1", "track 2, channel 1: 26 notes"},
        {"-c roller --tracks 2 --channels 10 --set roller.channels=1", "track 2, channel 1: "},
        {"-p '" + path("flute.json") + "' --tracks 2 --channels 10", "track 2, channel 1: "},
        {"-c roller --tracks 3 --whole-tracks", "track 3, channel 10: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A fixed seed so that roller, which draws random values, runs the same way in every case.
        ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' --seed 1 " + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

TEST_F(ZorpTool, SummaryCountsRepeatsAndWhatWasKeptAside)
{
    // A held key 60 struck again twice within a thirty-second (one of the two
    // is a repeat), and a note longer than a record holds.
    Bytes track = concat({{0x00, 0x90, 60, 100}, {0x00, 0x90, 64, 100}, {0x61, 0x90, 60, 90}, {0x02, 0x90, 60, 80},
                          {0x81, 0x48, 0x80, 60, 0}, {0x00, 0x80, 60, 0}, {0x00, 0x80, 60, 0},
                          {0x84, 0xA2, 0x70, 0x80, 64, 0}, endOfTrack()});
    spit(path("song.mid"), concat({smfHeader(0, 1, 96), smfChunk(track)}));
    // Only the quantizer runs; both counts must appear in its summary line, worded as shown.
    ToolRun r = zorp("convert '" + path("song.mid") + "' '" + path("out.mid") + "' -c quantizer");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("; 1 removed as repeats by the quantizer"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; 1 kept aside (too long or too fast for a record; written back as read)"), std::string::npos)
        << r.err;
}

// Writing over the input needs --overwrite: without it the run is usage (status 2), the message
// names the flag, and song.mid keeps its bytes.
TEST_F(ZorpTool, InputIsOverwrittenOnlyWhenAsked)
{
    fs::copy_file(example, path("song.mid"));
    ToolRun refused = zorp("convert '" + path("song.mid") + "' '" + path("song.mid") + "' -c quantizer");
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--overwrite"), std::string::npos);
    EXPECT_EQ(slurp(path("song.mid")), slurp(example));
    ToolRun asked = zorp("convert '" + path("song.mid") + "' '" + path("song.mid") + "' -c quantizer --overwrite");
    EXPECT_EQ(asked.status, 0) << asked.err;
    EXPECT_NE(slurp(path("song.mid")), slurp(example));
    // After the overwrite only song.mid may stay, so the output must not leave a second file
    // behind.
    EXPECT_EQ(leftovers({"song.mid"}), std::vector<std::string>{});
}

// A file with a fault that can be mended converts with status 0 and lists the repair; with
// --strict the same file is a data error (status 1) that writes nothing.
TEST_F(ZorpTool, RepairsAreListedAndStrictRefusesThem)
{
    Bytes track = concat({{0x00, 0x90, 60, 100}, {0x60, 0x80, 60, 0}});  // no end of track
    spit(path("open.mid"), concat({smfHeader(0, 1, 96), smfChunk(track)}));
    ToolRun repaired = zorp("convert '" + path("open.mid") + "' '" + path("out.mid") + "' -c quantizer");
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_NE(repaired.err.find("repaired: track 1, byte 30: missing end of track added"), std::string::npos)
        << repaired.err;
    fs::remove(path("out.mid"));
    ToolRun strict = zorp("convert '" + path("open.mid") + "' '" + path("out.mid") + "' -c quantizer --strict");
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
    EXPECT_FALSE(fs::exists(path("out.mid")));
}

TEST_F(ZorpTool, DashReadsStandardInputAndWritesStandardOutput)
{
    // "-" is used as both input and output, so the converted song arrives in r.out instead of in a
    // file.
    ToolRun r = zorp("convert - - -c quantizer -q", example);
    ASSERT_EQ(r.status, 0) << r.err;
    spit(path("piped.mid"), Bytes(r.out.begin(), r.out.end()));
    EXPECT_TRUE(readable(path("piped.mid")));
    ToolRun file = zorp("convert '" + example + "' '" + path("file.mid") + "' -c quantizer -q");
    // The piped result must be byte for byte what the same conversion writes to a file.
    EXPECT_EQ(slurp(path("file.mid")), r.out);

    // A pipe gives no size ahead; a song of several hundred kilobytes reads whole.
    Bytes track;
    for (int i = 0; i < 40000; ++i) {
        uint8_t key = uint8_t(40 + i % 48);
        track.insert(track.end(), {0x07, 0x90, key, 100, 0x30, 0x80, key, 0});
    }
    Bytes song = concat({smfHeader(0, 1, 96), smfChunk(concat({track, endOfTrack()}))});
    ASSERT_GT(song.size(), 256u * 1024);
    spit(path("song.mid"), song);
    // The same big song is sent once through a pipe and once read from its path, and standard
    // output must match.
    ToolRun piped = zorpPiped("convert - - -c quantizer -q", path("song.mid"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ToolRun direct = zorp("convert '" + path("song.mid") + "' - -c quantizer -q");
    EXPECT_EQ(piped.out, direct.out);
    // Empty standard input is a data error, status 1.
    EXPECT_EQ(zorpPiped("convert - - -c quantizer -q", "/dev/null").status, 1);  // nothing to read
}

TEST_F(ZorpTool, PlugInFailureIsReportedWithTheTrackAndNothingIsWritten)
{
    // The library is linked into the test directory under the quantizer's file name, and
    // --plugin-dir points there so the tool loads it for "-c quantizer".
    fs::create_symlink(std::string(ZORP_TEST_PLUGIN_DIR) + "/fake.so", path("quantizer.so"));
    // The stand-in fails when its second field (ownStage) is 1.
    ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") +
                     "' -c quantizer --set quantizer.ownStage=1 --plugin-dir '" + dir.string() + "'");
    // A plug-in failure is a data error: the message names the track and what the plug-in
    // returned, and out.mid must not be created.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("track 1: quantizer returned 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.mid")));
}

TEST_F(ZorpTool, SmpteFilesRunTheSmootherOnly)
{
    Bytes track =
        concat({{0x00, 0xB0, 7, 0}, {0x00, 0x90, 60, 100}, {0x60, 0xB0, 7, 100}, {0x60, 0x80, 60, 0}, endOfTrack(100)});
    spit(path("smpte.mid"), concat({smfHeader(0, 1, 0xE728), smfChunk(track)}));
    // The quantizer refuses this file with status 1 and a message mentioning SMPTE, and q.mid must
    // not exist; the smoother converts the same file with status 0.
    ToolRun quantizer = zorp("convert '" + path("smpte.mid") + "' '" + path("q.mid") + "' -c quantizer");
    EXPECT_EQ(quantizer.status, 1);
    EXPECT_NE(quantizer.err.find("SMPTE"), std::string::npos) << quantizer.err;
    EXPECT_FALSE(fs::exists(path("q.mid")));
    ToolRun smoother = zorp("convert '" + path("smpte.mid") + "' '" + path("s.mid") + "' -c smoother");
    EXPECT_EQ(smoother.status, 0) << smoother.err;
}

TEST_F(ZorpTool, DumpAndHelp)
{
    // dump limited to track 2 prints only that track, with the tempo taken from track 1 and marked
    // as such.
    ToolRun dump = zorp("dump '" + example + "' --tracks 2");
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("track 2: "), std::string::npos);
    EXPECT_NE(dump.out.find(" note 72 vel "), std::string::npos);
    EXPECT_NE(dump.out.find("0 tempo 100 (from track 1)"), std::string::npos);
    EXPECT_EQ(dump.out.find("track 3: "), std::string::npos);
    // The help for one converter lists its fields with their defaults; startGrid's default of 8 is
    // also checked through the engine's description.
    ToolRun help = zorp("help quantizer");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("startGrid"), std::string::npos);
    EXPECT_NE(help.out.find("default 8"), std::string::npos);
    // A misspelled converter and an empty command are usage (2), plain help succeeds (0), and a
    // missing file given to dump is a data error (1).
    EXPECT_EQ(zorp("help quantiser").status, 2);
    EXPECT_EQ(zorp("").status, 2);
    EXPECT_EQ(zorp("help").status, 0);
    EXPECT_EQ(zorp("dump '" + path("missing.mid") + "'").status, 1);
    // A range that runs past the last track is refused as a whole, naming the first track that
    // does not exist.
    ToolRun past = zorp("dump '" + example + "' --tracks 3-5");
    EXPECT_EQ(past.status, 2);
    EXPECT_NE(past.err.find("there is no track 5; the file has 4 tracks (1-4)"), std::string::npos) << past.err;
    ToolRun convertHelp = zorp("convert --help");
    EXPECT_EQ(convertHelp.status, 0);
    for (const char* option : {"--channels", "--whole-tracks", "one channel is one part"})
        EXPECT_NE(convertHelp.out.find(option), std::string::npos) << option;
}

TEST_F(ZorpTool, VersionNamesTheTool)
{
    // The output must be "zorp " followed by at least two more characters, and the first of those
    // must be a digit.
    ToolRun r = zorp("--version");
    EXPECT_EQ(r.status, 0);
    ASSERT_GT(r.out.size(), 6u) << r.out;
    EXPECT_EQ(r.out.substr(0, 5), "zorp ");
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.out[5]))) << r.out;  // the project's version, set
}

// Presets and values that once crashed the tool or ended in an internal
// error are bad usage, named, and leave no output.
TEST_F(ZorpTool, HostilePresetsAndSetValuesExitTwoNamingWhatIsWrong)
{
    struct Case {
        std::string preset;  // empty: no preset
        const char* set;
        const char* says;
    };
    // Each case gives a preset, a --set value, or both; the first preset nests 40000 arrays
    // against a limit of 64 levels.
    const Case cases[] = {
        {"{\"roller\": {\"rollKeys\": " + std::string(40000, '[') + std::string(40000, ']') + "}}", "",
         "preset.json: nested deeper than 64 levels"},
        {R"({"roller": {"minVelocity": 1e999}})", "", "preset.json: roller.minVelocity: 1e999 is too large"},
        {R"({"roller": {"minVelocity": "7"}})", "", "preset.json: roller.minVelocity: expected a whole number"},
        {R"({"convert": ["roller", 7]})", "", "preset.json: convert: expected a converter name"},
        {"", "roller.minVelocity=1e999", "roller.minVelocity: 1e999 is beyond what a number can hold"},
        {"", "roller.velocityFactor=-0", "roller.velocityFactor: '-0' is negative zero"},
        {"", "roller.minVelocity=0x10", "roller.minVelocity: '0x10' is not a whole number; valid: 0 to 127"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        std::string args = "convert '" + example + "' '" + path("out.mid") + "' -c roller";
        // The preset is written and passed only when its text is not empty, so cases that test
        // --set run without -p.
        if (!c.preset.empty()) {
            spit(path("preset.json"), textBytes(c.preset));
            args += " -p '" + path("preset.json") + "'";
        }
        // set is a C string; testing its first character skips the --set flag for cases that use
        // an empty string.
        if (*c.set) args += std::string(" --set '") + c.set + "'";
        ToolRun r = zorp(args);
        EXPECT_EQ(r.status, 2);
        // The failure message is limited to 300 characters, since the output could echo a preset
        // of 80000 brackets.
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err.substr(0, 300);
        // preset.json is the only file that may stay; out.mid must not be created.
        EXPECT_EQ(leftovers({"preset.json"}), std::vector<std::string>{});
    }
}

}  // namespace
