// The zorp tool end to end: every converter on the example, exit status,
// messages, and that no output is left behind after an error.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include "midi_file.h"
#include "param_table.h"
#include "testing/smf_builder.h"
#include "tool_dir.h"

namespace fs = std::filesystem;

namespace {

void spit(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class ZorpTool : public ToolDirTest {
protected:
    // Files in the directory besides the given ones: no temporary may stay.
    std::vector<std::string> leftovers(std::initializer_list<std::string> expected = {}) const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            std::string name = entry.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) found.push_back(name);
        }
        return found;
    }

    static bool readable(const std::string& file)
    {
        std::string bytes = slurp(file);
        MidiFile midi;
        return readMidi(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), midi, true).ok;
    }
};

TEST_F(ZorpTool, EveryConverterRunsOnTheExampleWithItsDefaults)
{
    for (const ConverterInfo* info : allConverters()) {
        SCOPED_TRACE(info->name);
        ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' --convert " + info->name + " --seed 7");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("written to"), std::string::npos) << r.err;
        EXPECT_TRUE(readable(path("out.mid")));
        EXPECT_NE(slurp(path("out.mid")), slurp(example)) << "the default changed nothing";
    }
}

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
    ToolRun quiet = zorp("convert '" + example + "' '" + path("out2.mid") + "' -c quantizer -q");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ZorpTool, SeedMakesRandomConvertersRepeatable)
{
    std::string args = "' --preset '" + std::string(ZORP_SOURCE_DIR) + "/examples/presets/phrase_accents.json' --seed 42";
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("a.mid") + args).status, 0);
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("b.mid") + args).status, 0);
    EXPECT_EQ(slurp(path("a.mid")), slurp(path("b.mid")));
    // Another seed draws other strengths: the seed reaches the plug-ins.
    std::string other = "' --preset '" + std::string(ZORP_SOURCE_DIR) + "/examples/presets/phrase_accents.json' --seed 43";
    ASSERT_EQ(zorp("convert '" + example + "' '" + path("c.mid") + other).status, 0);
    EXPECT_NE(slurp(path("a.mid")), slurp(path("c.mid")));
}

TEST_F(ZorpTool, BadFilesExitOneAndLeaveNothing)
{
    // The example cut inside an event (a cut between events is mended instead).
    std::string whole = slurp(example);
    Bytes cut;
    for (size_t n = whole.size() / 2;; ++n) {
        cut.assign(whole.begin(), whole.begin() + long(n));
        MidiFile midi;
        if (!readMidi(cut, midi, false).ok) break;
    }
    spit(path("cut.mid"), cut);
    spit(path("noise.mid"), textBytes("this is not MIDI"));
    fs::create_directory(path("folder.mid"));
    for (const char* input : {"cut.mid", "noise.mid", "missing.mid", "folder.mid"}) {
        SCOPED_TRACE(input);
        ToolRun r = zorp("convert '" + path(input) + "' '" + path("out.mid") + "' -c quantizer");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(input), std::string::npos) << r.err;
        EXPECT_EQ(leftovers({"cut.mid", "noise.mid", "folder.mid"}), std::vector<std::string>{});
    }
    ToolRun cutRun = zorp("convert '" + path("cut.mid") + "' '" + path("out.mid") + "' -c quantizer");
    EXPECT_NE(cutRun.err.find("track "), std::string::npos) << cutRun.err;
    EXPECT_NE(cutRun.err.find("byte "), std::string::npos) << cutRun.err;
}

TEST_F(ZorpTool, BadSettingsExitTwoWithWhatIsValidAndLeaveNothing)
{
    struct Case {
        const char* args;
        const char* says;
    };
    for (const Case& c : {Case{"-c quantizer --set quantizer.startGird=7", "valid: stampStage, ownStage, startGrid"},
                          {"-c quantizer --set quantizer.startGrid=12", "valid: 0 to 11"},
                          {"-c quantizer --set smoother.rampStep=3", "not in the chain"},
                          {"-c quantiser", "valid: quantizer, doubler"},
                          {"", "no converter given"},
                          {"-c quantizer --tracks 0", "bad track list"},
                          {"-c quantizer --tracks 9", "there is no track 9"},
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
    spit(path("bad.json"), textBytes("{\"quantizer\": {\"startGrid\": 99}}"));
    ToolRun preset = zorp("convert '" + example + "' '" + path("out.mid") + "' -c quantizer -p '" + path("bad.json") + "'");
    EXPECT_EQ(preset.status, 2);
    EXPECT_NE(preset.err.find("startGrid: 99 is out of range"), std::string::npos) << preset.err;
}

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
    EXPECT_EQ(leftovers({"song.mid"}), std::vector<std::string>{});
}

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
    ToolRun r = zorp("convert - - -c quantizer -q", example);
    ASSERT_EQ(r.status, 0) << r.err;
    spit(path("piped.mid"), Bytes(r.out.begin(), r.out.end()));
    EXPECT_TRUE(readable(path("piped.mid")));
    ToolRun file = zorp("convert '" + example + "' '" + path("file.mid") + "' -c quantizer -q");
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
    ToolRun piped = zorpPiped("convert - - -c quantizer -q", path("song.mid"));
    ASSERT_EQ(piped.status, 0) << piped.err;
    ToolRun direct = zorp("convert '" + path("song.mid") + "' - -c quantizer -q");
    EXPECT_EQ(piped.out, direct.out);
    EXPECT_EQ(zorpPiped("convert - - -c quantizer -q", "/dev/null").status, 1);  // nothing to read
}

TEST_F(ZorpTool, PlugInFailureIsReportedWithTheTrackAndNothingIsWritten)
{
    fs::create_symlink(std::string(ZORP_TEST_PLUGIN_DIR) + "/fake.so", path("quantizer.so"));
    // The stand-in fails when its second field (ownStage) is 1.
    ToolRun r = zorp("convert '" + example + "' '" + path("out.mid") + "' -c quantizer --set quantizer.ownStage=1 --plugin-dir '" +
                 dir.string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("track 1: quantizer returned 0"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.mid")));
}

TEST_F(ZorpTool, SmpteFilesRunTheSmootherOnly)
{
    Bytes track = concat({{0x00, 0xB0, 7, 0}, {0x00, 0x90, 60, 100}, {0x60, 0xB0, 7, 100}, {0x60, 0x80, 60, 0}, endOfTrack(100)});
    spit(path("smpte.mid"), concat({smfHeader(0, 1, 0xE728), smfChunk(track)}));
    ToolRun quantizer = zorp("convert '" + path("smpte.mid") + "' '" + path("q.mid") + "' -c quantizer");
    EXPECT_EQ(quantizer.status, 1);
    EXPECT_NE(quantizer.err.find("SMPTE"), std::string::npos) << quantizer.err;
    EXPECT_FALSE(fs::exists(path("q.mid")));
    ToolRun smoother = zorp("convert '" + path("smpte.mid") + "' '" + path("s.mid") + "' -c smoother");
    EXPECT_EQ(smoother.status, 0) << smoother.err;
}

TEST_F(ZorpTool, MeterChangeIsRefusedUnlessSingleMeter)
{
    Bytes track = concat({metaBytes(0, 0x58, {4, 2, 24, 8}), {0x00, 0x90, 60, 100}, {0x60, 0x80, 60, 0},
                          {0x81, 0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8}, endOfTrack()});
    spit(path("meters.mid"), concat({smfHeader(0, 1, 96), smfChunk(track)}));
    ToolRun refused = zorp("convert '" + path("meters.mid") + "' '" + path("out.mid") + "' -c quantizer");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("--single-meter"), std::string::npos) << refused.err;
    EXPECT_EQ(zorp("convert '" + path("meters.mid") + "' '" + path("out.mid") + "' -c quantizer --single-meter").status, 0);
}

TEST_F(ZorpTool, DumpAndHelp)
{
    ToolRun dump = zorp("dump '" + example + "' --tracks 2");
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("track 2: "), std::string::npos);
    EXPECT_NE(dump.out.find(" note 72 vel "), std::string::npos);
    EXPECT_NE(dump.out.find("0 tempo 100 (from track 1)"), std::string::npos);
    EXPECT_EQ(dump.out.find("track 3: "), std::string::npos);
    ToolRun help = zorp("help quantizer");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("startGrid"), std::string::npos);
    EXPECT_NE(help.out.find("default 7"), std::string::npos);
    EXPECT_EQ(zorp("help quantiser").status, 2);
    EXPECT_EQ(zorp("").status, 2);
    EXPECT_EQ(zorp("help").status, 0);
    EXPECT_EQ(zorp("dump '" + path("missing.mid") + "'").status, 1);
}

}  // namespace
