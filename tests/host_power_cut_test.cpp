// A power cut in the middle of a run over many files, on a loop-mounted
// ext4 image: the file system is shut down without flushing its journal,
// the run is killed, and the image is mounted again (the journal replayed)
// as after a reboot. Every output present must be whole, and a rerun with
// --skip-existing must complete the tree byte for byte as a clean run makes
// it. The run is the tool's, or the Python package's convert_files on four
// threads, which writes through the same writer. Needs root, a free loop
// device and mkfs.ext4; skipped, saying which is missing, where the machine
// has none of them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

#include "smf_builder.h"
#include "tool_dir.h"

namespace fs = std::filesystem;

namespace {

// Shuts an ext4 file system down; with NOLOGFLUSH the journal's last
// transactions are dropped, as when the power goes.
constexpr unsigned long EXT4_SHUTDOWN = _IOR('X', 125, uint32_t);
constexpr uint32_t GOING_NOLOGFLUSH = 0x2;

#ifndef ZORP_POWER_CUT_SONGS
#define ZORP_POWER_CUT_SONGS 600
#endif
#ifndef ZORP_POWER_CUT_ROUNDS
#define ZORP_POWER_CUT_ROUNDS 10
#endif
constexpr int SONGS = ZORP_POWER_CUT_SONGS;
constexpr int ROUNDS = ZORP_POWER_CUT_ROUNDS;

// Song `i`: one track of 1,000 to 10,000 notes off the sixteenth grid, so
// that the quantizer moves them and every output differs from its input;
// long enough that a run lasts several of its flushes.
Bytes song(int i)
{
    Bytes track;
    int notes = 1000 + i % 37 * 250;
    for (int n = 0; n < notes; ++n) {
        auto key = uint8_t(48 + (i + n * 5) % 36);
        track.insert(track.end(), {uint8_t(n ? 0x5D : 0x03), 0x90, key, uint8_t(60 + n % 60), 0x60, 0x80, key, 0});
    }
    Bytes end = endOfTrack();
    track.insert(track.end(), end.begin(), end.end());
    return concat({smfHeader(0, 1, 96), smfChunk(track)});
}

// Every regular file under `root` by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;  // the power went before the run made it
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = slurp(entry.path());
    return files;
}

// The output of a shell command, or nullopt when it fails.
std::optional<std::string> commandOutput(const std::string& command)
{
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), int(buffer.size()), pipe)) text += buffer.data();
    if (pclose(pipe) != 0) return std::nullopt;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// An ext4 image in a file, attached to a loop device and mounted.
class LoopDisk {
public:
    // Makes and mounts the image; returns why it cannot, empty on success.
    std::string open(const fs::path& image, const fs::path& mountPoint)
    {
        image_ = image;
        mountPoint_ = mountPoint;
        if (geteuid() != 0) return "mounting a loop device needs root";
        if (access("/dev/loop-control", R_OK | W_OK) != 0) return "no /dev/loop-control";
        if (std::system(("truncate -s 192M '" + image.string() + "'").c_str()) != 0)
            return "cannot make the image file";
        auto device = commandOutput("losetup -f --show '" + image.string() + "'");
        if (!device || device->empty()) return "losetup cannot attach a loop device";
        device_ = *device;
        fs::create_directories(mountPoint);
        return format();
    }

    // A fresh file system, mounted; returns why it cannot, empty on success.
    std::string format()
    {
        unmount();
        if (std::system(("mkfs.ext4 -q -F '" + device_ + "' >/dev/null 2>&1").c_str()) != 0)
            return "mkfs.ext4 cannot make a file system on " + device_;
        return mount();
    }

    std::string mount()
    {
        if (::mount(device_.c_str(), mountPoint_.c_str(), "ext4", 0, "") != 0)
            return "cannot mount " + device_ + ": " + std::strerror(errno);
        mounted_ = true;
        return {};
    }

    // Cuts the power: nothing written after this reaches the image.
    std::string cut()
    {
        int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY);
        uint32_t flags = GOING_NOLOGFLUSH;
        bool ok = fd >= 0 && ioctl(fd, EXT4_SHUTDOWN, &flags) == 0;
        std::string why = ok ? "" : std::string("cannot shut the file system down: ") + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        return why;
    }

    // Unmounts, waiting while the killed run's last processes let go of it.
    void unmount()
    {
        if (!mounted_) return;
        for (int i = 0; i < 500 && umount2(mountPoint_.c_str(), 0) != 0 && errno == EBUSY; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        mounted_ = false;
    }

    void close()
    {
        unmount();
        if (!device_.empty()) std::system(("losetup -d '" + device_ + "'").c_str());
        device_.clear();
    }

    ~LoopDisk() { close(); }

private:
    fs::path image_, mountPoint_;
    std::string device_;
    bool mounted_ = false;
};

using Clock = std::chrono::steady_clock;

// The Python package's run over a folder: every song in it, as the tool
// names and seeds them, in parts of 25 over four threads.
const char* const PYTHON_RUN = R"(
import os, sys, zorp
from concurrent.futures import ThreadPoolExecutor
src, dst = sys.argv[1], sys.argv[2]
pairs = sorted((os.path.join(root, name), os.path.join(dst, os.path.relpath(os.path.join(root, name), src)),
                os.path.relpath(os.path.join(root, name), src)) for root, _, names in os.walk(src) for name in names)
with ThreadPoolExecutor(4) as pool:
    parts = pool.map(lambda part: zorp.convert_files(part, "quantizer", seed=5),
                     [pairs[i:i + 25] for i in range(0, len(pairs), 25)])
    failed = [row for part in parts for row in part if row["status"] != "converted"]
sys.exit(f"failed: {failed[:3]}" if failed else 0)
)";

// Starts a run over `in` into `out` in a process group of its own, the
// tool's with `--sync sync` or, for "python", the Python package's; its
// messages go to `log`.
pid_t startRun(const std::string& in, const std::string& out, const std::string& sync, const std::string& log)
{
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);  // the run and its workers, killed together
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, STDERR_FILENO);
#ifdef ZORP_PYTHON
        if (sync == "python") {
            setenv("PYTHONPATH", ZORP_PYTHON_DIR, 1);
            execl(ZORP_PYTHON, "python3", "-c", PYTHON_RUN, in.c_str(), out.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
#endif
        // One worker with --sync end, for a run long enough to put several
        // groups in place; four with each, whose files are flushed one by one.
        const char* jobs = sync == "end" ? "1" : "4";
        execl(ZORP_TOOL, "zorp", "convert", in.c_str(), "-o", out.c_str(), "-c", "quantizer", "--seed", "5", "--jobs",
              jobs, "--sync", sync.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid > 0) setpgid(pid, pid);
    return pid;
}

class PowerCut : public ToolDirTest, public ::testing::WithParamInterface<const char*> {
protected:
    LoopDisk disk;
    fs::path out;

    void TearDown() override
    {
        disk.close();
        ToolDirTest::TearDown();
    }

    // The journal commits on its own every few seconds; commit it now, as
    // may happen at any moment, without flushing the data of files: the
    // folders' changes go to disk (a folder's fsync commits the journal's
    // running transaction), what was written into files need not.
    void commitJournal()
    {
        std::error_code ec;
        std::vector<fs::path> folders{out};
        for (fs::recursive_directory_iterator it(out, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) folders.push_back(it->path());
        for (const fs::path& folder : folders) {
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd >= 0) fsync(fd), ::close(fd);
        }
    }

    // Whether an output is in place: a song in the first folder.
    bool anOutputIsInPlace() const
    {
        std::error_code ec;
        for (fs::directory_iterator it(out / "set0", ec), end; !ec && it != end; it.increment(ec)) return true;
        return false;
    }

    // Starts a run on a fresh file system and cuts the power `delay` after
    // it started, or with `afterFirstOutput` that long after its first
    // output was put in place. Returns whether the run was still going
    // then; fails the test when the power cannot be cut.
    bool runAndCut(const std::string& sync, Clock::duration delay, bool afterFirstOutput)
    {
        EXPECT_EQ(disk.format(), "");
        pid_t pid = startRun(path("in"), out.string(), sync, path("run.log"));
        for (int i = 0; afterFirstOutput && i < 20000 && !anOutputIsInPlace(); ++i)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(delay);
        bool going = waitpid(pid, nullptr, WNOHANG) == 0;
        commitJournal();
        std::string why = disk.cut();
        kill(-pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        EXPECT_EQ(why, "");
        disk.unmount();
        EXPECT_EQ(disk.mount(), "") << "the journal could not be replayed";
        return going;
    }
};

TEST_P(PowerCut, EveryOutputPresentIsWholeAndARerunCompletesTheTree)
{
    const std::string sync = GetParam();
#ifndef ZORP_PYTHON
    if (sync == "python") GTEST_SKIP() << "the Python package is not built";
#endif
    // The rerun is the tool's; after a Python run, flushing each file as Python does.
    const std::string rerunSync = sync == "python" ? "each" : sync;
    for (int i = 0; i < SONGS; ++i) {
        fs::path folder = dir / "in" / ("set" + std::to_string(i % 6));
        fs::create_directories(folder);
        spit(folder / ("song" + std::to_string(i) + ".mid"), song(i));
    }
    ToolRun clean = zorp("convert '" + path("in") + "' -o '" + path("clean") + "' -c quantizer --seed 5 -q");
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto expected = tree(dir / "clean");
    ASSERT_EQ(expected.size(), size_t(SONGS));

    out = dir / "mnt/out";
    if (std::string why = disk.open(dir / "disk.img", dir / "mnt"); !why.empty())
        GTEST_SKIP() << "no power-cut test on this machine: " << why;
    // A whole run on the image first: how long one takes, to cut the others on the way.
    auto started = Clock::now();
    int status = 0;
    waitpid(startRun(path("in"), out.string(), sync, path("run.log")), &status, 0);
    Clock::duration whole = Clock::now() - started;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(path("run.log"));
    ASSERT_TRUE(tree(out) == expected);

    int roundsWithOutputs = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", run " + sync);
        // Even rounds: from a tenth to nine tenths of the way (earlier when
        // the run was quicker this time). Odd rounds: a few milliseconds
        // after the first outputs were put in place.
        bool afterFirstOutput = round % 2 == 1;
        Clock::duration delay = afterFirstOutput ? std::chrono::milliseconds(round / 2)
                                                 : whole * (round + 1) / (ROUNDS + 1);
        bool cutMidway = false;
        for (int attempt = 0; attempt < 4 && !cutMidway; ++attempt, delay /= 2)
            cutMidway = runAndCut(sync, delay, afterFirstOutput);
        ASSERT_FALSE(HasFailure());
        EXPECT_TRUE(cutMidway) << "every run ended before the power was cut";

        size_t present = 0;
        for (const auto& [name, bytes] : tree(out)) {
            if (name.rfind(".zorp-staging-", 0) == 0) continue;  // not an output: cleared by the next run
            auto want = expected.find(name);
            ASSERT_NE(want, expected.end()) << name << " is no output";
            EXPECT_EQ(bytes.size(), want->second.size()) << name << " is not whole";
            EXPECT_TRUE(bytes == want->second) << name << " differs from the clean run's";
            ++present;
        }

        std::printf("round %d: %zu of %d outputs present after the cut (a whole run: %.0f ms)\n", round, present,
                    SONGS, std::chrono::duration<double, std::milli>(whole).count());
        roundsWithOutputs += present > 0;
        ToolRun rerun = zorp("convert '" + path("in") + "' -o '" + out.string() +
                             "' -c quantizer --seed 5 --skip-existing --sync " + rerunSync);
        ASSERT_EQ(rerun.status, 0) << rerun.err;
        if (present > 0) {
            EXPECT_NE(rerun.err.find(std::to_string(present) + " kept"), std::string::npos) << rerun.err;
        }
        EXPECT_TRUE(tree(out) == expected) << "the rerun did not complete the tree as a clean run makes it";
        if (HasFailure()) return;
    }
    EXPECT_GE(roundsWithOutputs, ROUNDS / 2) << "the cuts came before any output was in place: nothing was shown";
}

INSTANTIATE_TEST_SUITE_P(Sync, PowerCut, ::testing::Values("end", "each", "python"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
