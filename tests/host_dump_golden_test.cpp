// `zorp dump` through the built tool: the shipped example against its
// golden text (tests/golden/example.dump.txt; after a deliberate change to
// what dump prints, scripts/bless_dump.sh rewrites it), and a track of
// several channels, which the example does not hold, shown a part per
// channel as a conversion sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "event_table.h"
#include "midi/midi_file.h"
#include "tool_dir.h"

namespace {

const std::string goldenPath = std::string(ZORP_SOURCE_DIR) + "/tests/golden/example.dump.txt";

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
        lines.push_back(text.substr(from, end - from));
    if (from < text.size()) lines.push_back(text.substr(from));  // a last line without its newline
    return lines;
}

// Equal texts, or the first line that differs with both versions of it.
::testing::AssertionResult sameText(const std::string& expected, const std::string& got)
{
    std::vector<std::string> want = splitLines(expected), have = splitLines(got);
    auto shown = [](const std::vector<std::string>& lines, size_t i) {
        return i < lines.size() ? "\"" + lines[i] + "\"" : std::string("(no more lines)");
    };
    for (size_t i = 0; i < std::max(want.size(), have.size()); ++i)
        if (i >= want.size() || i >= have.size() || want[i] != have[i])
            return ::testing::AssertionFailure() << "first difference at line " << i + 1 << " of " << want.size()
                                                 << " expected\n  expected: " << shown(want, i)
                                                 << "\n  got:      " << shown(have, i);
    if (expected != got) return ::testing::AssertionFailure() << "the texts differ in the newline at their end";
    return ::testing::AssertionSuccess();
}

MidiEvent meta(uint64_t tick, uint8_t type, std::vector<uint8_t> data) { return {tick, 0xFF, type, std::move(data)}; }
MidiEvent channel(uint64_t tick, uint8_t status, uint8_t a, uint8_t b) { return {tick, status, 0, {a, b}}; }

class ZorpDump : public ToolDirTest {};

TEST_F(ZorpDump, ExampleMatchesTheGoldenText)
{
    std::ifstream in(goldenPath);
    ASSERT_TRUE(in) << "cannot read " << goldenPath << " (scripts/bless_dump.sh writes it)";
    ToolRun r = zorp("dump '" + example + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(sameText(slurp(goldenPath), r.out))
        << "zorp dump " << example << " no longer prints " << goldenPath
        << "; if the change is meant, run scripts/bless_dump.sh";
}

TEST_F(ZorpDump, SeveralChannelsInOneTrackShowAPartEach)
{
    // Channel 1 and channel 3 share the tempo; the title belongs to no channel.
    MidiFile file;
    file.format = 0;
    file.chunks.push_back(trackChunk({
        meta(0, 0x03, {'d', 'u', 'o'}),
        meta(0, META_TEMPO, {0x07, 0xA1, 0x20}),  // 500000 microseconds a quarter: 120 beats per minute
        channel(0, 0x90, 60, 90),
        channel(48, 0xB2, 7, 100),
        channel(96, 0x80, 60, 64),
        channel(96, 0x92, 64, 80),
        channel(144, 0x82, 64, 64),
        meta(192, META_END_OF_TRACK, {}),
    }));
    std::vector<uint8_t> bytes;
    ASSERT_FALSE(writeMidi(file, bytes));
    std::ofstream(path("duo.mid"), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
    ToolRun r = zorp("dump '" + path("duo.mid") + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(sameText("format 0, 1 tracks, 96 ticks per quarter note\n"
                         "track 1, channel 1 (ch=0): 3 records, meter 4/4\n"
                         "  0 tempo 120 (from track 1)\n"
                         "  0 note 60 vel 90 len 96 st=0\n"
                         "  192 end\n"
                         "track 1, channel 3 (ch=2): 4 records, meter 4/4\n"
                         "  0 tempo 120 (from track 1)\n"
                         "  48 cc 7 100 ch=2\n"
                         "  96 note 64 vel 80 len 48 ch=2 st=0\n"
                         "  192 end\n"
                         "track 1, no channel: 2 records, meter 4/4\n"
                         "  0 carried meta 0x03 \"duo\"\n"
                         "  192 end\n",
                         r.out));
    // A controller or bend record reads back in a test table as itself.
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" cc ") == std::string::npos && line.find(" bend ") == std::string::npos) continue;
        line = line.substr(line.find_first_not_of(' '));
        EXPECT_EQ(canonicalTable(line), line + "\n");
    }
}

}  // namespace
