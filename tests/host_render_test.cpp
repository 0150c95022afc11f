// zorp render and convert --render: the example played through the
// installed General-MIDI SoundFont, read back with sox: not silent, as
// long as the song, and different where a converter moved notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tool_dir.h"

namespace {

class RenderTest : public ToolDirTest {
protected:
    void SetUp() override
    {
        ToolDirTest::SetUp();
        if (!std::filesystem::exists("/usr/share/sounds/sf2/FluidR3_GM.sf2") &&
            !std::filesystem::exists("/usr/share/sounds/sf2/TimGM6mb.sf2"))
            GTEST_SKIP() << "no General-MIDI SoundFont installed";
    }

    // What sox says of an audio file: "Length (seconds)", "RMS     amplitude", ...
    double soxStat(const std::string& file, const std::string& field)
    {
        ToolRun run = this->run("sox '" + file + "' -n stat");
        size_t at = run.err.find(field + ":");
        EXPECT_NE(at, std::string::npos) << run.err;
        return at == std::string::npos ? -1 : std::stod(run.err.substr(at + field.size() + 1));
    }
};

TEST_F(RenderTest, TheExampleSoundsForItsLengthAndTheConversionChangesIt)
{
    ToolRun length = run("'" + std::string(ZORP_TOOL) + "' render '" + example + "' '" + path("before.wav") + "'");
    ASSERT_EQ(length.status, 0) << length.err;
    // The example's last event falls at tick 3072: 32 quarters of 0.6 s, 19.2 s.
    EXPECT_NE(length.err.find("rendered 0:19 to"), std::string::npos) << length.err;
    double seconds = soxStat(path("before.wav"), "Length (seconds)");
    EXPECT_GE(seconds, 19.2);
    EXPECT_LT(seconds, 19.2 + 2.01) << "the song, then at most two seconds of dying notes";
    EXPECT_GT(soxStat(path("before.wav"), "RMS     amplitude"), 0.005) << "silent";

    ToolRun converted = zorp("convert '" + example + "' '" + path("after.mid") +
                             "' -c quantizer --seed 1 --render '" + path("after.flac") + "'");
    ASSERT_EQ(converted.status, 0) << converted.err;
    ASSERT_EQ(run("sox '" + path("after.flac") + "' '" + path("after.wav") + "'").status, 0);
    ToolRun difference = run("sox -m -v 1 '" + path("before.wav") + "' -v -1 '" + path("after.wav") + "' '" +
                             path("difference.wav") + "'");
    ASSERT_EQ(difference.status, 0) << difference.err;
    EXPECT_GT(soxStat(path("difference.wav"), "RMS     amplitude"), 0.002) << "the quantized notes sound the same";

    // The same song rendered again is the same audio.
    ASSERT_EQ(zorp("render '" + example + "' '" + path("again.wav") + "'").status, 0);
    EXPECT_EQ(slurp(path("again.wav")), slurp(path("before.wav")));
}

TEST_F(RenderTest, BadOutputsAndSoundFontsAreNamed)
{
    std::ofstream(path("fake.sf2")) << "RIFF....WAVEnot a soundfont";
    struct Case {
        std::string args, message;
    } cases[] = {
        {"'" + example + "' '" + path("out.mp3") + "'", "name the audio file .wav or .flac"},
        {"'" + example + "' '" + path("out.wav") + "' --soundfont /nonexistent.sf2",
         "SoundFont /nonexistent.sf2: No such file or directory"},
        {"'" + example + "' '" + path("out.wav") + "' --soundfont '" + path("fake.sf2") + "'", "not a SoundFont"},
        {"'" + example + "'", "give IN OUT.wav"},
    };
    for (const Case& c : cases) {
        ToolRun r = zorp("render " + c.args);
        EXPECT_NE(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("out.wav"))) << c.args;
    }
}

}  // namespace
