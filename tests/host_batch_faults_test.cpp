// A run over many files under faults: existing outputs kept or refused
// (--skip-existing, --overwrite), workers killed from outside, and the run
// stopped by a signal. Whatever happens, the report names exactly the
// outputs present, each whole, and nothing staged is left behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <thread>

#include "smf_builder.h"
#include "tool_dir.h"

namespace fs = std::filesystem;

namespace {

// Song `i`: one track of 4 to 20 notes off the sixteenth grid (the
// quantizer moves them), with controller 119 set to `mark` first when it
// is not zero (the trap plug-in's sign: 1 crashes, 2 hangs).
Bytes song(int i, uint8_t mark = 0)
{
    Bytes track;
    if (mark) track.insert(track.end(), {0x00, 0xB0, 119, mark});
    for (int n = 0; n < 4 + i % 17; ++n) {
        auto key = uint8_t(48 + (i + n * 7) % 36);
        track.insert(track.end(), {uint8_t(n ? 0x5D : 0x03), 0x90, key, 90, 0x60, 0x80, key, 0});
    }
    Bytes end = endOfTrack();
    track.insert(track.end(), end.begin(), end.end());
    return concat({smfHeader(0, 1, 96), smfChunk(track)});
}

// Every file under `root` (any kind, hidden ones too) by relative path,
// with its bytes.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (!entry.is_directory()) files[entry.path().lexically_relative(root).string()] = slurp(entry.path());
    return files;
}

// Every folder under `root` named like a staging folder.
std::vector<std::string> stagingFolders(const fs::path& root)
{
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.path().filename().string().rfind(".zorp-staging-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

std::vector<nlohmann::json> reportLines(const fs::path& report)
{
    std::vector<nlohmann::json> lines;
    std::istringstream in(slurp(report));
    std::string line;
    while (std::getline(in, line)) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// The outputs the report says are present (converted, unchanged or kept),
// relative to `out`.
std::set<std::string> reportedPresent(const std::vector<nlohmann::json>& lines, const fs::path& out)
{
    std::set<std::string> present;
    for (const auto& line : lines)
        if (line["status"] != "failed")
            present.insert(fs::path(line["output"].get<std::string>()).lexically_relative(out).string());
    return present;
}

std::set<std::string> names(const std::map<std::string, std::string>& files)
{
    std::set<std::string> result;
    for (const auto& [name, bytes] : files) result.insert(name);
    return result;
}

// The worker processes of the run `parent`: its children, from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc) return children;
    while (dirent* entry = readdir(proc)) {
        pid_t pid = atoi(entry->d_name);
        if (pid <= 0) continue;
        // A process may end while it is read: read as the system allows.
        char text[512] = {};
        int fd = ::open(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), O_RDONLY);
        if (fd < 0) continue;
        ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0) continue;
        std::string stat(text, size_t(n));
        size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent && state != 'Z')
            children.push_back(pid);
    }
    closedir(proc);
    return children;
}

class BatchFaults : public ToolDirTest {
protected:
    std::string trapDir = std::string(ZORP_TEST_PLUGIN_DIR) + "/trap";

    void makeSongs(int count, const std::string& folder = "in")
    {
        for (int i = 0; i < count; ++i) {
            fs::path sub = dir / folder / ("part" + std::to_string(i % 3));
            fs::create_directories(sub);
            spit(sub / ("song" + std::to_string(i) + ".mid"), song(i));
        }
    }

    // Starts `zorp convert ARGS...` in the background, its messages to `log`.
    pid_t start(const std::vector<std::string>& args, const std::string& log)
    {
        pid_t pid = fork();
        if (pid == 0) {
            int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, STDERR_FILENO);
            std::vector<char*> argv{const_cast<char*>("zorp"), const_cast<char*>("convert")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(ZORP_TOOL, argv.data());
            _exit(127);
        }
        return pid;
    }

};

// An existing output: refused, kept or replaced as the flags say, and
// never read or converted when kept.
TEST_F(BatchFaults, AnExistingOutputIsRefusedKeptOrReplaced)
{
    fs::create_directories(dir / "in");
    for (const char* name : {"whole.mid", "empty.mid", "folder.mid", "new.mid"}) spit(dir / "in" / name, song(3));
    struct Expect {
        const char* flags;
        int status;
        const char *whole, *empty, *folder, *fresh;  // each file's status
        const char* summary;
    } cases[] = {
        {"", 1, "failed", "failed", "failed", "converted", "4 files: 1 converted, 0 unchanged, 3 failed"},
        {"--skip-existing", 1, "kept", "failed", "failed", "converted",
         "4 files: 1 converted, 0 unchanged, 1 kept, 2 failed"},
        {"--overwrite", 1, "converted", "converted", "failed", "converted",
         "4 files: 3 converted, 0 unchanged, 1 failed"},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.flags);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out/folder.mid");
        spit(dir / "out/whole.mid", textBytes("an earlier output"));
        spit(dir / "out/empty.mid", {});
        ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer " + e.flags +
                         " --report '" + path("report.jsonl") + "'");
        EXPECT_EQ(r.status, e.status) << r.err;
        EXPECT_NE(r.err.find(e.summary), std::string::npos) << r.err;
        std::map<std::string, nlohmann::json> byName;
        for (const auto& line : reportLines(dir / "report.jsonl"))
            byName[fs::path(line["input"].get<std::string>()).filename().string()] = line;
        EXPECT_EQ(byName.at("whole.mid")["status"], e.whole);
        EXPECT_EQ(byName.at("empty.mid")["status"], e.empty);
        EXPECT_EQ(byName.at("folder.mid")["status"], e.folder);
        EXPECT_EQ(byName.at("new.mid")["status"], e.fresh);
        bool kept = std::string(e.whole) != "converted";
        EXPECT_EQ(slurp(path("out/whole.mid")) == "an earlier output", kept);
        if (std::string(e.whole) == "kept") {
            EXPECT_EQ(byName.at("whole.mid")["bytesOut"], 17);
        }
        if (std::string(e.whole) == "failed") {
            EXPECT_NE(r.err.find("whole.mid exists; --overwrite replaces it, --skip-existing keeps it"),
                      std::string::npos) << r.err;
        }
        EXPECT_TRUE(stagingFolders(dir / "out").empty());
    }
}

TEST_F(BatchFaults, SkipExistingClashesWithOverwriteAndWantsManyFiles)
{
    fs::create_directories(dir / "in");
    spit(dir / "in/a.mid", song(1));
    struct Case {
        std::string args, message;
    } cases[] = {
        {"'" + path("in") + "' -o '" + path("out") + "' -c quantizer --skip-existing --overwrite", "give one"},
        {"'" + path("in/a.mid") + "' '" + path("b.mid") + "' -c quantizer --skip-existing", "-o OUTDIR"},
    };
    for (const Case& c : cases) {
        ToolRun r = zorp("convert " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
    EXPECT_FALSE(fs::exists(dir / "b.mid"));
}

// A rerun with --skip-existing converts only what is missing: run once,
// remove some outputs, run again.
TEST_F(BatchFaults, ARerunWithSkipExistingConvertsOnlyWhatIsMissing)
{
    makeSongs(30);
    std::string args = "convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --seed 2 --skip-existing";
    ToolRun first = zorp(args);
    ASSERT_EQ(first.status, 0) << first.err;
    auto whole = tree(dir / "out");
    ASSERT_EQ(whole.size(), 30u);
    fs::remove(dir / "out/part0/song0.mid");
    fs::remove(dir / "out/part2/song29.mid");
    ToolRun second = zorp(args + " --report '" + path("report.jsonl") + "'");
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("30 files: 2 converted, 0 unchanged, 28 kept, 0 failed"), std::string::npos)
        << second.err;
    EXPECT_TRUE(tree(dir / "out") == whole);
    for (const auto& line : reportLines(dir / "report.jsonl"))
        if (line["status"] == "kept") {
            EXPECT_EQ(line["bytesIn"], 0) << line << ": the input was read";
        }
}

// Workers killed from outside again and again: each file whose worker
// died is tried once more; whatever it ends as, the report and the tree
// agree, every output is whole, and no staged file outlives its worker.
TEST_F(BatchFaults, KilledWorkersLeaveNothingBehind)
{
    constexpr int SONGS = 300;
    makeSongs(SONGS);
    ToolRun clean = zorp("convert '" + path("in") + "' -o '" + path("clean") + "' -c quantizer --seed 4 -q");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto expected = tree(dir / "clean");
    for (const char* sync : {"end", "each"}) {
        SCOPED_TRACE(std::string("--sync ") + sync);
        fs::remove_all(dir / "out");
        std::string report = path("report.jsonl");
        pid_t run = start({path("in"), "-o", path("out"), "-c", "quantizer", "--seed", "4", "--jobs", "4", "--sync",
                           sync, "--report", report},
                          path("run.log"));
        std::mt19937 random(7);
        int kills = 0;
        while (waitpid(run, nullptr, WNOHANG) == 0 && kills < 60) {
            auto workers = childrenOf(run);
            if (!workers.empty()) {
                kill(workers[random() % workers.size()], SIGKILL);
                ++kills;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 3000));
        }
        int status = 0;
        waitpid(run, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 1) << slurp(path("run.log"));
        auto lines = reportLines(report);
        EXPECT_EQ(lines.size(), size_t(SONGS));
        auto out = tree(dir / "out");
        EXPECT_EQ(reportedPresent(lines, dir / "out"), names(out)) << "the report and the tree disagree";
        for (const auto& [name, bytes] : out) EXPECT_TRUE(bytes == expected.at(name)) << name << " is not whole";
        for (const auto& line : lines) {
            if (line["status"] == "failed") {
                EXPECT_NE(line["error"]["message"].get<std::string>().find("when tried again in a new worker"),
                          std::string::npos) << line;
            }
        }
        EXPECT_GT(kills, 0);
    }
}

// A plug-in that crashes on a file crashes it in its second worker too:
// the file fails once, saying so, and costs no other file.
TEST_F(BatchFaults, AFileWhoseWorkerCrashesIsTriedOnceMore)
{
    fs::create_directories(dir / "in");
    for (int i = 0; i < 4; ++i) spit(dir / "in" / ("fine" + std::to_string(i) + ".mid"), song(i));
    spit(dir / "in/trap.mid", song(1, 1));
    for (const char* sync : {"end", "each"}) {
        SCOPED_TRACE(std::string("--sync ") + sync);
        fs::remove_all(dir / "out");
        ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --plugin-dir '" +
                         trapDir + "' --jobs 2 --sync " + sync + " --report '" + path("report.jsonl") + "'");
        EXPECT_EQ(r.status, 1) << r.err;
        auto lines = reportLines(dir / "report.jsonl");
        ASSERT_EQ(lines.size(), 5u);
        for (const auto& line : lines) {
            bool trap = line["input"].get<std::string>().find("trap.mid") != std::string::npos;
            EXPECT_EQ(line["status"], trap ? "failed" : "unchanged") << line;  // the trap changes nothing
            if (trap) {
                std::string message = line["error"]["message"].get<std::string>();
                // A sanitizer's run-time catches the fault and exits instead of dying of the signal.
                EXPECT_NE(message.find("crashed ("), std::string::npos) << message;
                EXPECT_NE(message.find("when tried again in a new worker"), std::string::npos) << message;
            }
        }
        EXPECT_EQ(names(tree(dir / "out")),
                  (std::set<std::string>{"fine0.mid", "fine1.mid", "fine2.mid", "fine3.mid"}));
    }
}

// SIGINT, SIGTERM and SIGHUP stop a run alike, at any moment: exit 130,
// the summary shown, and the report naming exactly the outputs present,
// each whole.
TEST_F(BatchFaults, AStopSignalLeavesTheReportAndTheTreeInAgreement)
{
    constexpr int SONGS = 400;
    makeSongs(SONGS);
    ToolRun clean = zorp("convert '" + path("in") + "' -o '" + path("clean") + "' -c quantizer --seed 4 -q");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto expected = tree(dir / "clean");
    struct Case {
        int signal;
        const char* sync;
        int afterMs;  // after the workers started
    } cases[] = {
        {SIGINT, "end", 0},    {SIGTERM, "end", 0},    {SIGHUP, "end", 0},
        {SIGINT, "end", 120},  {SIGTERM, "end", 120},  {SIGHUP, "end", 120},
        {SIGINT, "each", 60},  {SIGTERM, "each", 60},  {SIGHUP, "each", 60},
    };
    size_t stopped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + ", --sync " + c.sync + ", after " + std::to_string(c.afterMs) +
                     " ms");
        fs::remove_all(dir / "out");
        std::string report = path("report.jsonl");
        fs::remove(report);
        pid_t run = start({path("in"), "-o", path("out"), "-c", "quantizer", "--seed", "4", "--jobs", "2", "--sync",
                           c.sync, "--report", report},
                          path("run.log"));
        for (int i = 0; i < 2000 && childrenOf(run).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(c.afterMs));
        kill(run, c.signal);
        int status = 0;
        waitpid(run, &status, 0);
        std::string log = slurp(path("run.log"));
        auto lines = reportLines(report);
        bool finishedFirst = log.find(std::to_string(SONGS) + " files: " + std::to_string(SONGS) + " converted") !=
                                 std::string::npos && log.find("interrupted") == std::string::npos;
        if (finishedFirst) {  // the signal came after the run's end: nothing to see
            EXPECT_EQ(lines.size(), size_t(SONGS));
            continue;
        }
        ++stopped;
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << log;
        EXPECT_EQ(WEXITSTATUS(status), 130) << log;
        EXPECT_NE(log.find(std::to_string(SONGS) + " files: " + std::to_string(lines.size()) + " converted"),
                  std::string::npos) << log;
        auto out = tree(dir / "out");
        EXPECT_EQ(reportedPresent(lines, dir / "out"), names(out)) << "the report and the tree disagree";
        for (const auto& [name, bytes] : out) EXPECT_TRUE(bytes == expected.at(name)) << name << " is not whole";
    }
    EXPECT_GE(stopped, std::size(cases) / 2) << "most runs ended before their signal: nothing was shown";
}

}  // namespace
