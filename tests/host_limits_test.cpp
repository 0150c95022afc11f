// Hostile sizes meet clear limits: a conversion that would add records
// without end stops with a message and writes nothing, and an input past
// the size limit is refused without being read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "midi/midi_file.h"
#include "smf_builder.h"
#include "tool_dir.h"

namespace {

class ZorpLimits : public ToolDirTest {
protected:
    // One track at 1 tick a quarter: two short notes 2^24 - 2 ticks apart,
    // a phrase every two bars (8 ticks) between them.
    std::string phraseBomb(int tracks)
    {
        MidiFile file;
        file.format = 1;
        file.division = 1;
        const uint64_t last = (uint64_t(1) << 24) - 2;
        for (int t = 0; t < tracks; ++t)
            file.chunks.push_back(trackChunk({{0, 0x90, 0, {60, 90}},
                                              {1, 0x80, 0, {60, 0}},
                                              {last, 0x90, 0, {62, 90}},
                                              {last + 1, 0x80, 0, {62, 0}},
                                              {last + 1, 0xFF, META_END_OF_TRACK, {}}}));
        std::vector<uint8_t> bytes;
        EXPECT_FALSE(writeMidi(file, bytes));
        std::string name = path("bomb.mid");
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return name;
    }
};

TEST_F(ZorpLimits, AConversionThatWouldGrowWithoutEndStopsAndWritesNothing)
{
    struct Case {
        int tracks;
        const char* options;
        int status;
    };
    const Case cases[] = {
        {1, "", 1},
        {64, "", 1},
        {1, "--max-growth 1048576", 0},  // raised: two million markers are written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.tracks) + " tracks " + c.options);
        std::string in = phraseBomb(c.tracks);
        ToolRun r = zorp("convert '" + in + "' '" + path("out.mid") + "' -c phraser -q " + c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(std::filesystem::exists(path("out.mid")), c.status == 0);
        if (c.status) {
            EXPECT_NE(r.err.find("track 1: phraser would add more records"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("--max-growth"), std::string::npos) << r.err;
        }
        std::filesystem::remove(path("out.mid"));
    }
}

// A header that counts one track, and then many empty track chunks: read,
// converted and written in time linear in the chunks (the test's time limit
// catches a walk over every chunk per track).
TEST_F(ZorpLimits, ManyEmptyChunksAreReadInOneWalk)
{
    struct Case {
        int chunks;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {60000, 0, "more repairs"},
        {100000, 1, "the file holds 100000 tracks, more than 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunks);
        Bytes bytes = smfHeader(1, 1, 96);
        for (int i = 0; i < c.chunks; ++i) {
            Bytes chunk = smfChunk({});
            bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        }
        std::string in = path("chunks.mid");
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ToolRun r = zorp("convert '" + in + "' '" + path("out.mid") + "' -c quantizer");
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err.substr(0, 2000);
        EXPECT_EQ(std::filesystem::exists(path("out.mid")), c.status == 0);
        std::filesystem::remove(path("out.mid"));
    }
}

TEST_F(ZorpLimits, InputsPastTheLimitOrNotMidiAreNotReadToTheirEnd)
{
    // Standard input that never ends: refused after its first bytes.
    ToolRun zeros = zorp("convert - '" + path("out.mid") + "' -c quantizer", "/dev/zero");
    EXPECT_EQ(zeros.status, 1);
    EXPECT_NE(zeros.err.find("no MThd header"), std::string::npos) << zeros.err;
    ToolRun large = zorp("convert '" + example + "' '" + path("out.mid") + "' -c quantizer --max-input 100");
    EXPECT_EQ(large.status, 1);
    EXPECT_NE(large.err.find("larger than the input limit of 100 bytes (--max-input raises it)"), std::string::npos)
        << large.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.mid")));
}

// Runs `pipeline` through the shell like ToolDirTest::run, and gives the
// largest resident size (KiB) any process of it reached, workers included.
ToolRun runMeasured(const std::filesystem::path& dir, const std::string& pipeline, long& maxRssKib)
{
    std::string command = pipeline + " > '" + (dir / ".out").string() + "' 2> '" + (dir / ".err").string() + "'";
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int raw = 0;
    struct rusage usage {};
    while (wait4(pid, &raw, 0, &usage) < 0 && errno == EINTR) {
    }
    maxRssKib = usage.ru_maxrss;  // the largest of the shell and every process it waited for
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = slurp(dir / ".err");
    return r;
}

// A file whose size is past the limit is refused from its size alone, in a
// run over one file and over many; a stream is read one byte past the limit
// and no further, so an endless one ends too.
TEST_F(ZorpLimits, AnInputPastTheLimitIsRefusedBeforeItIsRead)
{
    // 1.5 GiB that take no disk: the example's bytes, then a hole.
    std::string big = path("big.mid");
    std::filesystem::copy_file(example, big);
    std::filesystem::resize_file(big, (uint64_t(3) << 30) / 2);
    std::string tool = "'" + std::string(ZORP_TOOL) + "'";
    struct Case {
        const char* name;
        std::string pipeline, limit;
    } cases[] = {
        {"one file", tool + " convert '" + big + "' '" + path("out.mid") + "' -c quantizer", "1073741824"},
        {"many files",
         tool + " convert '" + big + "' -o '" + path("out") + "' -c quantizer --report '" + path("r.jsonl") + "'",
         "1073741824"},
        {"an endless stream",
         "{ printf MThd; exec cat /dev/zero; } | timeout 60 " + tool + " convert - '" + path("out.mid") +
             "' -c quantizer --max-input 100000",
         "100000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long maxRssKib = 0;
        ToolRun r = runMeasured(dir, c.pipeline, maxRssKib);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find("larger than the input limit of " + c.limit + " bytes"), std::string::npos) << r.err;
        // Reading the file would have taken a gigabyte.
        EXPECT_LT(maxRssKib, 512 * 1024);
        EXPECT_FALSE(std::filesystem::exists(path("out.mid")));
        EXPECT_FALSE(std::filesystem::exists(path("out/big.mid")));
    }
    EXPECT_NE(slurp(path("r.jsonl")).find("larger than the input limit"), std::string::npos);
}

}  // namespace
