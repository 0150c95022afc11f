// Where the tool's outputs land: a regular file is replaced whole and keeps
// its permissions, links are followed and stay links, devices and FIFOs
// are written in place, the input is not overwritten unasked (also when it
// comes on standard input), and no temporary stays, not even after a signal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "smf_builder.h"
#include "tool_dir.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

void spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// The two outputs the tool writes: the converted MIDI file and a picture.
struct Writer {
    const char* name;
    std::string args;  // OUT stands for the output
};

// Drains a FIFO the tool may write, without hanging when it never opens it.
struct FifoReader {
    int fd = -1;
    std::string received;
    std::thread thread;

    explicit FifoReader(const fs::path& fifo) : fd(open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        // Before a writer has come, poll reports nothing; once the last
        // writer is gone, it reports the hang-up and read returns 0.
        thread = std::thread([this] {
            char block[1 << 14];
            for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, -1) >= 0;) {
                ssize_t n = read(fd, block, sizeof block);
                if (n > 0) received.append(block, size_t(n));
                if (n == 0) break;
            }
        });
    }
    // Lets the reader end even when the tool never wrote: a writer comes and goes.
    std::string finish(const fs::path& fifo)
    {
        int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        thread.join();
        close(fd);
        return received;
    }
};

class ZorpOutput : public ToolDirTest {
protected:
    std::vector<Writer> writers() const
    {
        return {{"convert", "convert '" + example + "' OUT -c quantizer --seed 1"},
                {"picture", "picture '" + example + "' OUT"}};
    }

    static std::string with(std::string args, const std::string& out)
    {
        return args.replace(args.find("OUT"), 3, "'" + out + "'");
    }

    // What the writer writes to standard output, to compare a file with.
    std::string expected(const Writer& w)
    {
        ToolRun r = zorp(with(w.args, "-") + " -q");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // Names below the directory that hold a temporary.
    std::vector<std::string> temporaries() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.path().filename().string().find(".zorp-") != std::string::npos)
                found.push_back(entry.path().filename().string());
        return found;
    }
};

TEST_F(ZorpOutput, RegularFilesAreReplacedWholeAndKeepTheirPermissions)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> setup;
        std::string out;                 // the output named on the command line
        std::string written;             // the regular file that receives it
        mode_t mode;                     // its permission bits afterwards
        std::vector<std::string> links = {};  // names that must still be symbolic links
        const char* umask = "022";
        bool otherOwner = false;  // the file belongs to someone else (root only)
    };
    auto file = [](const fs::path& at, mode_t mode) {
        spit(at, "old contents");
        chmod(at.c_str(), mode);
    };
    std::string longName = std::string(251, 'n') + ".mid";  // 255 bytes, the most a name may have
    const Case cases[] = {
        {"new file", [](const fs::path&) {}, "new.mid", "new.mid", 0644},
        {"new file, umask 027", [](const fs::path&) {}, "new.mid", "new.mid", 0640, {}, "027"},
        {"existing file keeps 0600", [&](const fs::path& d) { file(d / "old.mid", 0600); }, "old.mid", "old.mid", 0600},
        {"existing file of another owner", [&](const fs::path& d) {
             file(d / "theirs.mid", 0664);
             if (chown((d / "theirs.mid").c_str(), 4321, 4321) != 0) ADD_FAILURE() << "chown";
         }, "theirs.mid", "theirs.mid", 0664, {}, "022", true},
        {"link to a file", [&](const fs::path& d) {
             file(d / "real.mid", 0640);
             fs::create_symlink("real.mid", d / "link.mid");
         }, "link.mid", "real.mid", 0640, {"link.mid"}},
        {"dangling link", [](const fs::path& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub/made.mid", d / "dangling.mid");
         }, "dangling.mid", "sub/made.mid", 0644, {"dangling.mid"}},
        {"chain of links, each relative to its own directory", [&](const fs::path& d) {
             fs::create_directory(d / "sub");
             file(d / "sub/end.mid", 0604);
             fs::create_symlink("end.mid", d / "sub/middle.mid");
             fs::create_symlink("sub/middle.mid", d / "first.mid");
         }, "first.mid", "sub/end.mid", 0604, {"first.mid", "sub/middle.mid"}},
        {"name of 255 bytes", [](const fs::path&) {}, longName, longName, 0644},
    };
    for (const Writer& w : writers()) {
        std::string wanted = expected(w);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.name);
            if (c.otherOwner && geteuid() != 0) continue;  // only root can give a file away
            fs::path caseDir = dir / "case";
            fs::remove_all(caseDir);
            fs::create_directory(caseDir);
            c.setup(caseDir);
            ToolRun r = run(std::string("umask ") + c.umask + "; '" + ZORP_TOOL + "' " +
                            with(w.args, (caseDir / c.out).string()));
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(slurp(caseDir / c.written) == wanted) << "the output is not in " << c.written;
            EXPECT_EQ(modeOf(caseDir / c.written) & 07777, c.mode);
            for (const std::string& link : c.links) EXPECT_TRUE(fs::is_symlink(caseDir / link)) << link;
            if (c.otherOwner) {
                struct stat st {};
                ASSERT_EQ(stat((caseDir / c.written).c_str(), &st), 0);
                EXPECT_EQ(st.st_uid, 4321u);
                EXPECT_EQ(st.st_gid, 4321u);
            }
            EXPECT_EQ(temporaries(), std::vector<std::string>{});
        }
    }
}

TEST_F(ZorpOutput, DevicesAndFifosAreWrittenInPlace)
{
    struct Case {
        std::string out;
        int status;
        std::string says;
        bool fifo = false;
    };
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    std::vector<Case> cases = {
        {"/dev/null", 0, "written to /dev/null"},
        {path("pipe"), 0, "written to " + path("pipe"), true},
    };
    if (fs::exists("/dev/full")) cases.push_back({"/dev/full", 1, "cannot write /dev/full: No space left on device"});
    for (const Writer& w : writers()) {
        std::string wanted = expected(w);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ": " + c.out);
            struct stat before {}, after {};
            ASSERT_EQ(stat(c.out.c_str(), &before), 0);
            std::unique_ptr<FifoReader> reader = c.fifo ? std::make_unique<FifoReader>(c.out) : nullptr;
            ToolRun r = zorp(with(w.args, c.out));
            if (reader) {
                EXPECT_TRUE(reader->finish(c.out) == wanted) << "the FIFO did not receive the output";
            }
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            ASSERT_EQ(stat(c.out.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode);  // the same kind of file, with the same permissions
            EXPECT_EQ(after.st_rdev, before.st_rdev);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(temporaries(), std::vector<std::string>{});
        }
    }
}

TEST_F(ZorpOutput, TheInputIsNotReplacedUnaskedAlsoFromStandardInput)
{
    struct Case {
        std::string args;
        std::string standardInput;
        int status;
        std::string says;
        bool songChanges = false;
    };
    fs::create_symlink("song.mid", path("link.mid"));
    fs::create_symlink("later.mid", path("later-link.mid"));
    std::string song = path("song.mid");
    const Case cases[] = {
        {"convert - '" + song + "' -c quantizer", song, 2, "is the input (standard input); give --overwrite"},
        {"convert - '" + path("link.mid") + "' -c quantizer", song, 2, "give --overwrite"},
        {"convert - '" + song + "' -c quantizer --overwrite", song, 0, "written to", true},
        {"picture - '" + song + "'", song, 2, "the picture " + song + " would replace the input"},
        {"convert - '" + path("out.mid") + "' -c quantizer --picture '" + song + "'", song, 2,
         "would replace the input"},
        // Two outputs that would land in one file not made yet.
        {"convert '" + example + "' '" + path("later.mid") + "' -c quantizer --picture '" + path("later-link.mid") +
             "'",
         "", 2, "would replace the output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        fs::remove(song);
        fs::copy_file(example, song);
        ToolRun r = zorp(c.args, c.standardInput);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(slurp(song) != slurp(example), c.songChanges);
        EXPECT_FALSE(fs::exists(path("out.mid")));
        EXPECT_FALSE(fs::exists(path("later.mid")));
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
    }
}

// The tool run in the background, killed and reaped however the test ends.
struct BackgroundTool {
    pid_t pid = -1;

    // Starts the tool with `args`, `sig` at its default action, its output
    // and messages dropped, and no descriptor of the test inherited.
    BackgroundTool(std::vector<std::string> args, int sig)
    {
        args.insert(args.begin(), ZORP_TOOL);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np(&files, STDERR_FILENO + 1);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        sigaddset(&defaults, sig);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid, ZORP_TOOL, &files, &attr, argv.data(), environ) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&files);
    }
    // Sends `sig` and returns the exit status as a shell reports it.
    int signalAndWait(int sig)
    {
        kill(pid, sig);
        int raw = 0;
        if (waitpid(pid, &raw, 0) != pid) return -1;
        pid = -1;
        return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
    }
    ~BackgroundTool()
    {
        if (pid > 0) signalAndWait(SIGKILL);
    }
};

// The tool stages the picture, then blocks writing a large MIDI output
// into a FIFO nobody reads: a signal then must take the staged picture
// with it, and the tool end as the signal ends a process.
TEST_F(ZorpOutput, ASignalRemovesTheStagedTemporaries)
{
    Bytes track;
    for (int i = 0; i < 40000; ++i) {
        uint8_t key = uint8_t(40 + i % 48);
        track.insert(track.end(), {0x07, 0x90, key, 100, 0x30, 0x80, key, 0});
    }
    Bytes song = concat({smfHeader(0, 1, 96), smfChunk(concat({track, endOfTrack()}))});
    ASSERT_GT(song.size(), 256u * 1024);  // far more than a pipe holds
    std::ofstream(path("song.mid"), std::ios::binary)
        .write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        fs::path runDir = dir / ("run-" + std::to_string(sig));
        fs::create_directory(runDir);
        fs::path fifoPath = runDir / "out.mid", picture = runDir / "pic.svg";
        ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
        int fifo = open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        std::vector<std::string> staged;
        int status = -1;
        {
            BackgroundTool tool({"convert", path("song.mid"), fifoPath.string(), "-c", "quantizer", "--picture",
                                 picture.string(), "--bars", "1-2", "-q"},
                                sig);
            EXPECT_GT(tool.pid, 0);
            // The first bytes in the FIFO: the picture is staged and the
            // tool is writing; the FIFO fills and the tool waits. The
            // timeout only keeps a broken tool from hanging the test.
            pollfd p{fifo, POLLIN, 0};
            bool writing = tool.pid > 0 && poll(&p, 1, 60000) == 1 && (p.revents & POLLIN);
            EXPECT_TRUE(writing);
            for (const auto& entry : fs::directory_iterator(runDir))
                if (entry.path().filename() != "out.mid") staged.push_back(entry.path().filename().string());
            if (writing) status = tool.signalAndWait(sig);
        }
        close(fifo);
        ASSERT_EQ(staged.size(), 1u);
        EXPECT_EQ(staged.front().rfind(".pic.svg.zorp-", 0), 0u) << staged.front();
        EXPECT_EQ(status, 128 + sig);
        EXPECT_EQ(temporaries(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(picture));
        EXPECT_TRUE(fs::is_fifo(fifoPath));
    }
}

}  // namespace
