// zorp convert IN... -o OUTDIR: statuses, outputs and report lines per file,
// a plug-in that crashes or hangs costing one file, the same bytes whatever
// the parallelism, an interrupted run leaving nothing half-written, repairs
// shown, a report that cannot be written or would destroy a file told, and
// what cannot be read failing the run by name.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "smf_builder.h"
#include "tool_dir.h"
#include "zorp/engine.h"

namespace fs = std::filesystem;

namespace {

// A one-track song of `notes` quarter notes, with controller 119 set to
// `mark` first when it is not zero (the trap plug-in's sign).
Bytes song(int notes, uint8_t mark = 0, uint16_t division = 96)
{
    Bytes track;
    if (mark) track.insert(track.end(), {0x00, 0xB0, 119, mark});
    for (int i = 0; i < notes; ++i)
        track.insert(track.end(), {uint8_t(i ? 0x5D : 0x03), 0x90, uint8_t(60 + i % 12), 100, 0x60, 0x80,
                                   uint8_t(60 + i % 12), 0});
    Bytes end = endOfTrack();
    track.insert(track.end(), end.begin(), end.end());
    return concat({smfHeader(0, 1, division), smfChunk(track)});
}

// Every regular file under `root`, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = slurp(entry.path());
    return files;
}

// The report's lines by input path.
std::map<std::string, nlohmann::json> reportLines(const fs::path& report)
{
    std::map<std::string, nlohmann::json> lines;
    std::istringstream in(slurp(report));
    std::string line;
    while (std::getline(in, line)) {
        nlohmann::json j = nlohmann::json::parse(line);
        lines[j["input"].get<std::string>()] = j;
    }
    return lines;
}

class Batch : public ToolDirTest {
protected:
    std::string trapDir = std::string(ZORP_TEST_PLUGIN_DIR) + "/trap";

    // Runs `pipeline` as run() does, without root's power to read and search
    // any folder, so that permission bits stop the tool as they stop a user.
    ToolRun runWithoutRootsRights(const std::string& pipeline)
    {
        std::string command = pipeline + " > '" + path(".out") + "' 2> '" + path(".err") + "'";
        pid_t pid = fork();
        if (pid == 0) {
            // Gone from the bounding set, the rights are not given to the programs run after.
            prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        ToolRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(path(".out"));
        r.err = slurp(path(".err"));
        fs::remove(path(".out"));
        fs::remove(path(".err"));
        return r;
    }
};

// A song of `notes` notes cut off inside its last notes, as a file still
// being written is: read with repairs.
Bytes cutSong(int notes)
{
    Bytes bytes = song(notes);
    bytes.resize(bytes.size() - 6);
    return bytes;
}

TEST_F(Batch, EachFileGetsItsStatusOutputAndReportLine)
{
    fs::create_directories(dir / "in/deep/er");
    spit(dir / "in/good.mid", song(8));
    spit(dir / "in/deep/er/also.MIDI", song(5));
    spit(dir / "in/silent.smf", song(0));                            // nothing to quantize
    spit(dir / "in/noise.mid", textBytes("this is not a MIDI file"));  // cannot be read
    spit(dir / "in/frames.kar", song(4, 0, 0xE728));                  // SMPTE time: the quantizer refuses
    spit(dir / "in/readme.txt", textBytes("not taken: no MIDI name"));
    ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --seed 3 --report '" +
                     path("report.jsonl") + "'");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("5 files: 2 converted, 1 unchanged, 2 failed"), std::string::npos) << r.err;

    struct Expect {
        const char* relative;
        const char* status;
        const char* errorText;  // in the report's message and on standard error
    } expected[] = {
        {"good.mid", "converted", ""},
        {"deep/er/also.MIDI", "converted", ""},
        {"silent.smf", "unchanged", ""},
        {"noise.mid", "failed", "noise.mid"},
        {"frames.kar", "failed", "SMPTE"},
    };
    auto lines = reportLines(dir / "report.jsonl");
    ASSERT_EQ(lines.size(), std::size(expected));
    for (const Expect& e : expected) {
        std::string input = path("in") + "/" + e.relative, output = path("out") + "/" + e.relative;
        const nlohmann::json& line = lines.at(input);
        EXPECT_EQ(line["status"], e.status) << e.relative;
        EXPECT_EQ(line["output"], output);
        EXPECT_EQ(line["seed"], zorp::fileSeed(3, e.relative)) << e.relative;
        bool failed = std::string(e.status) == "failed";
        EXPECT_EQ(fs::exists(output), !failed) << e.relative;
        if (failed) {
            EXPECT_EQ(line["error"]["kind"], "data");
            EXPECT_NE(line["error"]["message"].get<std::string>().find(e.errorText), std::string::npos) << line;
            EXPECT_NE(r.err.find(e.errorText), std::string::npos) << r.err;
        } else {
            EXPECT_TRUE(line["error"].is_null());
            EXPECT_EQ(line["bytesOut"], fs::file_size(output));
        }
    }
    EXPECT_EQ(slurp(path("out/silent.smf")), slurp(path("in/silent.smf")));
}

TEST_F(Batch, ACrashingOrHangingPlugInCostsOneFileEach)
{
    // A crash is given all the time a sanitizer's report may take; a hang one second.
    struct Case {
        uint8_t mark;
        const char* timeout;
        const char* reason;
    } cases[] = {{1, "60", "crashed"}, {2, "1", "--timeout"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        fs::remove_all(dir / "in");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "in");
        for (int i = 0; i < 6; ++i) spit(dir / "in" / ("fine" + std::to_string(i) + ".mid"), song(4));
        spit(dir / "in/trap.mid", song(4, c.mark));
        ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --plugin-dir '" + trapDir +
                         "' --jobs 2 --timeout " + c.timeout + " --report '" + path("report.jsonl") + "'");
        EXPECT_EQ(r.status, 1) << r.err;
        auto lines = reportLines(dir / "report.jsonl");
        ASSERT_EQ(lines.size(), 7u);
        std::string message = lines.at(path("in/trap.mid"))["error"]["message"].get<std::string>();
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        auto out = tree(dir / "out");
        EXPECT_EQ(out.size(), 6u);
        for (const auto& [name, bytes] : out) EXPECT_EQ(name.substr(0, 4), "fine") << name;
    }
}

// The same tree with one worker and with four, and each file the same as
// converted alone with its derived seed.
TEST_F(Batch, TheParallelismDoesNotChangeABit)
{
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
    fs::create_directories(dir / "in/b");
    for (int i = 0; i < 8; ++i)
        fs::copy_file(example, dir / "in" / (i % 2 ? "b" : "") / ("s" + std::to_string(i) + ".mid"));
    std::string chain = " -c quantizer,phraser,articulator,roller --seed 11"
                        " -s articulator.scale.velocity.spread=60 -s articulator.base.velocity.spread=60"
                        " -s articulator.scale.velocity.amount=100 -s articulator.base.velocity.amount=100";
    ToolRun one = zorp("convert '" + path("in") + "' -o '" + path("one") + "' --jobs 1" + chain);
    ToolRun four = zorp("convert '" + path("in") + "' -o '" + path("four") + "' --jobs 4" + chain);
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(four.status, 0) << four.err;
    auto a = tree(dir / "one"), b = tree(dir / "four");
    ASSERT_EQ(a.size(), 8u);
    EXPECT_TRUE(a == b);
    std::set<std::string> distinct;
    for (const auto& [name, bytes] : a) distinct.insert(bytes);
    EXPECT_GT(distinct.size(), 1u) << "every file came out alike: the seeds do not differ";

    std::string seed = std::to_string(zorp::fileSeed(11, "b/s3.mid"));
    std::string alone = chain.substr(0, chain.find(" --seed")) + " --seed " + seed + chain.substr(chain.find(" -s"));
    ToolRun single = zorp("convert '" + path("in/b/s3.mid") + "' '" + path("alone.mid") + "'" + alone);
    ASSERT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(slurp(path("alone.mid")), a.at("b/s3.mid"));
}

TEST_F(Batch, CtrlCLeavesNoPartialOutput)
{
    fs::create_directories(dir / "in");
    for (int i = 0; i < 4; ++i) spit(dir / "in" / ("fine" + std::to_string(i) + ".mid"), song(4));
    for (int i = 0; i < 3; ++i) spit(dir / "in" / ("hang" + std::to_string(i) + ".mid"), song(4, 2));
    std::string report = path("report.jsonl");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        std::string in = path("in"), out = path("out");
        execl(ZORP_TOOL, "zorp", "convert", in.c_str(), "-o", out.c_str(), "-c", "quantizer", "--plugin-dir",
              trapDir.c_str(), "--jobs", "3", "--report", report.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // Wait until the fine files are done and the hanging ones hold every worker.
    auto finished = [&] { std::string text = slurp(report); return std::count(text.begin(), text.end(), '\n'); };
    for (int i = 0; i < 1200 && finished() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(reportLines(report).size(), 4u);
    auto out = tree(dir / "out");
    EXPECT_EQ(out.size(), 4u);  // the finished files, whole; nothing of those in flight
    for (const auto& [name, bytes] : out) EXPECT_EQ(name.substr(0, 4), "fine") << name;
}

// A listed path keeps its place under the output folder: relative as
// listed, absolute without its leading '/'; read from standard input too.
TEST_F(Batch, ListedFilesKeepTheirListedPaths)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/a.mid", song(4));
    spit(dir / "list.txt", textBytes("# songs\n" + path("in/a.mid") + "\n"));
    ToolRun r = zorp("convert --from-list - -o '" + path("out") + "' -c quantizer", path("list.txt"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(path("out") + path("in/a.mid")));
}

TEST_F(Batch, BadUsageIsRefusedBeforeAnythingRuns)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/a.mid", song(4));
    spit(dir / "climbing.txt", textBytes("in/../../a.mid\n"));
    struct Case {
        std::string args, message;
    } cases[] = {
        {"'" + path("in") + "' -o '" + path("in/out") + "' -c quantizer", "inside the input folder"},
        {"'" + path("in/a.mid") + "' -c quantizer", "-o OUTDIR"},
        {"a.mid b.mid c.mid -c quantizer", "IN... -o OUTDIR"},
        {"--from-list - '" + path("in/a.mid") + "' x.mid -c quantizer", "--from-list needs -o"},
        {"'" + path("in") + "' -o '" + path("out") + "' -c quantizer --picture p.svg", "--picture"},
        {"'" + path("nowhere") + "' -o '" + path("out") + "' -c quantizer", "no such file"},
        {"'" + path("in") + "' -o '" + path("out") + "' -c quantize", "unknown converter"},
        {"'" + path("in/a.mid") + "' '" + path("out.mid") + "' -c quantizer --report '" + path("r.jsonl") + "'",
         "--report"},
        {"--from-list '" + path("climbing.txt") + "' -o '" + path("out") + "' -c quantizer", "climbs out"},
    };
    for (const Case& c : cases) {
        ToolRun r = zorp("convert " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// An input named on the command line that leads nowhere is named with the
// reason: missing, or symbolic links that lead round in a loop.
TEST_F(Batch, AnInputThatLeadsNowhereIsNamedWithTheReason)
{
    fs::create_symlink("b.mid", dir / "a.mid");
    fs::create_symlink("a.mid", dir / "b.mid");
    fs::create_symlink("self.mid", dir / "self.mid");
    fs::create_symlink("gone.mid", dir / "dangling.mid");
    const std::string loop = "a loop of symbolic links";
    struct Case {
        std::string input, output;  // an output folder after -o: a batch
        int status;
        std::string message;
    } cases[] = {
        {"a.mid", "-o '" + path("out") + "'", 2, loop},
        {"self.mid", "-o '" + path("out") + "'", 2, loop},
        {"dangling.mid", "-o '" + path("out") + "'", 2, "no such file or folder"},
        {"a.mid", "'" + path("out.mid") + "'", 1, loop},
        {"self.mid", "'" + path("out.mid") + "'", 1, loop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " " + c.output);
        ToolRun r = zorp("convert '" + path(c.input) + "' " + c.output + " -c quantizer");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("cannot read " + path(c.input) + ": " + c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "out.mid"));
}

TEST_F(Batch, RepairsAreShownCountedAndRefusedUnderStrict)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/whole.mid", song(8));
    spit(dir / "in/cut.mid", cutSong(8));
    struct Mode {
        const char* flags;
        int status;
        const char* cutStatus;
        const char* summary;
    } modes[] = {
        {"", 0, "converted", "2 files: 2 converted, 0 unchanged, 0 failed, 1 repaired in"},
        {"--strict", 1, "failed", "2 files: 1 converted, 0 unchanged, 1 failed in"},
    };
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.flags);
        fs::remove_all(dir / "out");
        ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --report '" +
                         path("report.jsonl") + "' " + m.flags);
        EXPECT_EQ(r.status, m.status) << r.err;
        EXPECT_NE(r.err.find(m.summary), std::string::npos) << r.err;
        auto lines = reportLines(dir / "report.jsonl");
        const nlohmann::json& whole = lines.at(path("in/whole.mid"));
        const nlohmann::json& cut = lines.at(path("in/cut.mid"));
        EXPECT_EQ(whole["repairs"], nlohmann::json::array());
        EXPECT_EQ(cut["status"], m.cutStatus);
        bool strict = std::string(m.flags) == "--strict";
        EXPECT_EQ(fs::exists(dir / "out/cut.mid"), !strict);
        if (strict) {
            EXPECT_EQ(cut["repairs"], nlohmann::json::array());
            EXPECT_NE(cut["error"]["message"].get<std::string>().find("refused by --strict"), std::string::npos) << cut;
            continue;
        }
        // Every repair in the report is on standard error, as a single file's are.
        ASSERT_FALSE(cut["repairs"].empty());
        for (const auto& repair : cut["repairs"])
            EXPECT_NE(r.err.find(path("in/cut.mid") + ": repaired: " + repair.get<std::string>()), std::string::npos)
                << r.err;
    }
}

TEST_F(Batch, TheReportGoesWhereAskedOrTheRunSaysItCouldNot)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/a.mid", song(4));
    spit(dir / "in/b.mid", song(6));
    struct Case {
        std::string report, redirect;
        int status;
        const char* message;  // on standard error
        bool onStandardOutput;
        size_t outputs;
    } cases[] = {
        {path("report.jsonl"), "", 0, "2 files: 2 converted", false, 2},
        {"-", "", 0, "2 files: 2 converted", true, 2},  // and no file named '-'
        // The outputs stay, whatever became of the report.
        {"/dev/full", "", 1,
         "the report written to /dev/full is incomplete: it holds 0 of 2 lines (No space left on device)", false, 2},
        {"-", ">&-", 1, "cannot write the report to standard output: it is closed", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report + c.redirect);
        fs::remove_all(dir / "out");
        ToolRun r = run("cd '" + dir.string() + "' && { '" + ZORP_TOOL + "' convert in -o out -c quantizer --report '" +
                        c.report + "' " + c.redirect + "; }");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(tree(dir / "out").size(), c.outputs);
        EXPECT_FALSE(fs::exists(dir / "-"));
        std::string report = c.onStandardOutput ? r.out : c.status ? "" : slurp(c.report);
        if (c.status == 0) {
            EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 2) << report;
            EXPECT_NE(report.find("\"input\":\"in/b.mid\""), std::string::npos) << report;
        }
        if (!c.onStandardOutput) {
            EXPECT_EQ(r.out, "");
        }
    }
}

TEST_F(Batch, AReportThatWouldReplaceAnInputOrLieAmongTheOutputsIsRefused)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/a.mid", song(4));
    spit(dir / "list.txt", textBytes(path("in/a.mid") + "\n"));
    fs::create_symlink(dir / "in/a.mid", dir / "link.jsonl");
    std::string run = "'" + path("in") + "' -o '" + path("out") + "' -c quantizer --report ";
    struct Case {
        std::string args, message;
    } cases[] = {
        {run + "'" + path("in/a.mid") + "'", "is the input"},
        {run + "'" + path("link.jsonl") + "'", "is the input"},
        {"--from-list '" + path("list.txt") + "' -o '" + path("out") + "' -c quantizer --report '" + path("list.txt") +
             "'",
         "is the list of inputs"},
        {run + "'" + path("out/a.mid") + "'", "would be the output of " + path("in/a.mid")},
        {run + "'" + path("out/logs/run.jsonl") + "'", "lies inside the output folder"},
        {run + "'" + path("in/../out/./run.jsonl") + "'", "lies inside the output folder"},
    };
    for (const Case& c : cases) {
        ToolRun r = zorp("convert " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.args;  // refused before anything ran
    }
    Bytes input = song(4);
    EXPECT_EQ(slurp(path("in/a.mid")), std::string(input.begin(), input.end()));
    EXPECT_EQ(slurp(path("list.txt")), path("in/a.mid") + "\n");
}

// A folder that cannot be listed and a MIDI-named entry that is no file are
// failures of the run, named in the report and after the summary; a file
// that cannot be read fails as ever. The rest converts.
TEST_F(Batch, WhatCannotBeReadFailsTheRunByName)
{
    fs::create_directories(dir / "in/locked");
    fs::create_directories(dir / "in/sub");
    spit(dir / "in/a.mid", song(4));
    spit(dir / "in/sub/b.mid", song(5));
    spit(dir / "in/locked/hidden.mid", song(6));
    ASSERT_EQ(mkfifo(path("in/pipe.mid").c_str(), 0644), 0);
    fs::create_symlink(dir / "nowhere.mid", dir / "in/gone.mid");
    fs::create_symlink("/proc/self/mem", dir / "in/memory.mid");  // reading it fails, even for root
    fs::permissions(dir / "in/locked", fs::perms::none);
    // Root reads any folder unless it gives up that right; where it cannot, the locked case is left out.
    bool locked = runWithoutRootsRights("ls '" + path("in/locked") + "'").status != 0;

    struct Expect {
        const char* input;
        const char* reason;  // in the report's message and on standard error
        bool walk;           // found unreadable by the walk, so named after the summary
    } expected[] = {
        {"in/locked", "cannot list the folder", true},
        {"in/pipe.mid", "it is a FIFO, not a file", true},
        {"in/gone.mid", "it is a link to nothing, not a file", true},
        {"in/memory.mid", "Input/output error", false},
    };
    ToolRun r = runWithoutRootsRights("'" + std::string(ZORP_TOOL) + "' convert '" + path("in") + "' -o '" +
                                      path("out") + "' -c quantizer --report '" + path("report.jsonl") + "'");
    fs::permissions(dir / "in/locked", fs::perms::owner_all);
    EXPECT_EQ(r.status, 1) << r.err;
    auto lines = reportLines(dir / "report.jsonl");
    size_t summary = r.err.find("files: ");
    ASSERT_NE(summary, std::string::npos) << r.err;
    for (const Expect& e : expected) {
        if (!locked && std::string(e.input) == "in/locked") continue;
        SCOPED_TRACE(e.input);
        const nlohmann::json& line = lines.at(path(e.input));
        EXPECT_EQ(line["status"], "failed");
        std::string message = line["error"]["message"].get<std::string>();
        EXPECT_NE(message.find(path(e.input)), std::string::npos) << message;
        EXPECT_NE(message.find(e.reason), std::string::npos) << message;
        size_t shown = r.err.find(message);
        EXPECT_NE(shown, std::string::npos) << r.err;
        if (e.walk) {
            EXPECT_GT(shown, summary) << r.err;
        }
    }
    EXPECT_EQ(lines.size(), std::size(expected) + 2 - (locked ? 0 : 1));
    EXPECT_EQ(lines.at(path("in/a.mid"))["status"], "converted");
    EXPECT_EQ(lines.at(path("in/sub/b.mid"))["status"], "converted");
    if (locked)
        EXPECT_FALSE(fs::exists(dir / "out/locked/hidden.mid"));
    else
        GTEST_SKIP() << "root could not give up its right to read any folder here: the locked folder went untested";
}

}  // namespace
