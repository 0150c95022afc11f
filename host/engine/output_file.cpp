#include "zorp/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

namespace zorp {

namespace {

constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int MAX_LINK_HOPS = 40;  // as the kernel allows
const char* const TEMP_SUFFIX = ".zorp-XXXXXX";

// The temporaries staged now, where the signal handler can read them:
// fixed buffers, changed only while the cleanup signals are held back.
constexpr int TEMP_SLOTS = 4;
char tempNames[TEMP_SLOTS][PATH_MAX];
volatile sig_atomic_t tempStaged[TEMP_SLOTS];

sigset_t cleanupSignalSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
    return set;
}

// Holds the cleanup signals back while the table and the disk disagree.
struct SignalsHeld {
    sigset_t previous;
    SignalsHeld()
    {
        sigset_t set = cleanupSignalSet();
        sigprocmask(SIG_BLOCK, &set, &previous);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &previous, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

bool rememberTemp(const char* name)
{
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (!tempStaged[i]) {
            std::strcpy(tempNames[i], name);  // the caller checked the length
            tempStaged[i] = 1;
            return true;
        }
    return false;
}

void forgetTemp(const std::string& name)
{
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (tempStaged[i] && name == tempNames[i]) tempStaged[i] = 0;
}

// Removes the staged temporaries, then lets the signal end the process as
// it would have (the handler was reset to the default on entry).
void removeTempsAndDie(int sig)
{
    for (int i = 0; i < TEMP_SLOTS; ++i)
        if (tempStaged[i]) unlink(tempNames[i]);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);
}

// The umask, read once: reading it means setting it.
mode_t processUmask()
{
    static const mode_t mask = [] {
        mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

std::string reason(int err) { return std::strerror(err); }

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The name `path` finally stands for, its symbolic links followed one by
// one (a relative link from the link's own directory); a dangling link
// gives the name it points to. Empty, with errno set, when a link cannot
// be read or the chain does not end.
std::string finalTarget(const std::string& path)
{
    std::filesystem::path current(path);
    for (int hops = 0; hops <= MAX_LINK_HOPS; ++hops) {
        struct stat st {};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
        std::vector<char> text(size_t(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        ssize_t n = readlink(current.c_str(), text.data(), text.size());
        if (n < 0) return {};
        if (size_t(n) == text.size()) {
            errno = ENAMETOOLONG;
            return {};
        }
        std::filesystem::path link(std::string(text.data(), size_t(n)));
        current = link.is_absolute() ? link : current.parent_path() / link;
    }
    errno = ELOOP;
    return {};
}

// The directory a file is in, "." for a bare name.
std::filesystem::path directoryOf(const std::filesystem::path& file)
{
    return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

// A mkstemp template in the target's directory that stays within the
// directory's name limit: as much of the target's name as fits (whole
// characters), then the suffix.
std::string tempTemplate(const std::filesystem::path& target)
{
    std::filesystem::path dir = directoryOf(target);
    long nameMax = pathconf(dir.c_str(), _PC_NAME_MAX);
    size_t room = nameMax > 0 ? size_t(nameMax) : size_t(NAME_MAX);
    size_t suffix = std::strlen(TEMP_SUFFIX);
    std::string base = target.filename().string();
    size_t keep = room > suffix + 1 ? std::min(base.size(), room - suffix - 1) : 0;
    while (keep > 0 && keep < base.size() && (uint8_t(base[keep]) & 0xC0) == 0x80) --keep;
    std::string name = keep > 0 ? "." + base.substr(0, keep) + TEMP_SUFFIX : TEMP_SUFFIX;
    return (dir / name).string();
}

// The bytes of an output, whole or in pieces.
using Pieces = std::span<const std::span<const uint8_t>>;

// The pieces as one buffer, for an output written only at commit.
std::vector<uint8_t> joined(Pieces pieces)
{
    std::vector<uint8_t> bytes;
    size_t size = 0;
    for (std::span<const uint8_t> piece : pieces) size += piece.size();
    bytes.reserve(size);
    for (std::span<const uint8_t> piece : pieces) bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

bool stageRegular(const std::string& path, const struct stat* existing, Pieces bytes, PendingOutput& out,
                  std::string& error, bool syncData = true, const std::string& fixedTemp = {},
                  bool pathIsTarget = false);

// Opens a device, FIFO or socket for writing; it is written on commit.
bool openDirect(const std::string& path, Pieces bytes, PendingOutput& out, std::string& error)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {  // replaced by a regular file meanwhile
        ::close(fd);
        return stageRegular(path, &st, bytes, out, error);
    }
    out.fd = fd;
    out.ownsFd = true;
    out.bytes = joined(bytes);
    return true;
}

// Writes `bytes` to a new temporary beside the file `path` finally names
// (or to `fixedTemp`, which must not exist), with the permissions (and,
// for root, the owner) of the file it replaces. `pathIsTarget`: `path` is
// known to be no link.
bool stageRegular(const std::string& path, const struct stat* existing, Pieces bytes, PendingOutput& out,
                  std::string& error, bool syncData, const std::string& fixedTemp, bool pathIsTarget)
{
    std::string target = pathIsTarget ? path : finalTarget(path);
    if (target.empty()) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    std::string dir = fixedTemp.empty() ? directoryOf(target).string() : directoryOf(fixedTemp).string();
    std::string name = fixedTemp.empty() ? tempTemplate(target) : fixedTemp;
    if (name.size() >= PATH_MAX) {
        error = "cannot create a file in " + dir + ": " + reason(ENAMETOOLONG);
        return false;
    }
    std::vector<char> temp(name.begin(), name.end());
    temp.push_back('\0');
    int fd = -1, createErrno = 0;
    {
        SignalsHeld held;
        fd = fixedTemp.empty() ? mkostemp(temp.data(), O_CLOEXEC)
                               : ::open(temp.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        createErrno = errno;
        if (fd >= 0 && !rememberTemp(temp.data())) {
            ::unlink(temp.data());
            ::close(fd);
            error = "cannot write " + path + ": too many outputs staged at once";
            return false;
        }
    }
    if (fd < 0) {
        error = "cannot create a file in " + dir + ": " + reason(createErrno);
        return false;
    }
    out.temp = temp.data();
    out.target = target;
    if (existing) {
        if (geteuid() == 0 && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            // keeps root's ownership; the file is written all the same
        }
        fchmod(fd, existing->st_mode & 07777);
    } else {
        fchmod(fd, 0666 & ~processUmask());
    }
    bool ok = writeAll(fd, bytes) && (!syncData || fsync(fd) == 0);
    int writeErrno = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeErrno = errno;
    }
    if (!ok) {
        error = "cannot write " + path + ": " + reason(writeErrno);
        discardOutput(out);
        return false;
    }
    return true;
}

}  // namespace

PendingOutput::PendingOutput(PendingOutput&& other) noexcept
    : path(std::move(other.path)), temp(std::exchange(other.temp, {})), target(std::move(other.target)),
      fd(std::exchange(other.fd, -1)), ownsFd(other.ownsFd), bytes(std::move(other.bytes))
{
}

PendingOutput& PendingOutput::operator=(PendingOutput&& other) noexcept
{
    if (this != &other) {
        discardOutput(*this);
        path = std::move(other.path);
        temp = std::exchange(other.temp, {});
        target = std::move(other.target);
        fd = std::exchange(other.fd, -1);
        ownsFd = other.ownsFd;
        bytes = std::move(other.bytes);
    }
    return *this;
}

PendingOutput::~PendingOutput() { discardOutput(*this); }

void prepareOutputs()
{
    processUmask();
    struct sigaction action {};
    action.sa_handler = removeTempsAndDie;
    action.sa_mask = cleanupSignalSet();
    action.sa_flags = SA_RESETHAND;
    for (int sig : CLEANUP_SIGNALS) {
        struct sigaction previous {};
        if (sigaction(sig, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
    }
}

bool stageOutput(const std::string& path, const std::vector<uint8_t>& bytes, PendingOutput& out, std::string& error,
                 bool syncData)
{
    std::span<const uint8_t> whole(bytes);
    return stageOutput(path, Pieces(&whole, 1), out, error, syncData);
}

bool stageOutput(const std::string& path, Pieces bytes, PendingOutput& out, std::string& error, bool syncData)
{
    discardOutput(out);
    out.path = path;
    struct stat st {}, standardOutput {};
    bool exists = path != "-" && ::stat(path.c_str(), &st) == 0;
    if (path != "-" && !exists && errno != ENOENT) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    // "-", and a name for the tool's own standard output (/dev/stdout, say),
    // are written to the descriptor the tool was given.
    if (path == "-" || (exists && fstat(STDOUT_FILENO, &standardOutput) == 0 && sameFile(st, standardOutput))) {
        out.fd = STDOUT_FILENO;
        out.ownsFd = false;
        out.bytes = joined(bytes);
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) return openDirect(path, bytes, out, error);
    return stageRegular(path, exists ? &st : nullptr, bytes, out, error, syncData);
}

bool stageOutputAt(const std::string& path, const std::string& temp, const std::vector<uint8_t>& bytes,
                   PendingOutput& out, std::string& error, bool syncData, bool knownNew)
{
    std::span<const uint8_t> whole(bytes);
    discardOutput(out);
    out.path = path;
    if (knownNew) return stageRegular(path, nullptr, Pieces(&whole, 1), out, error, syncData, temp, true);
    struct stat st {};
    bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        error = "cannot write " + path + ": " + reason(errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) return openDirect(path, Pieces(&whole, 1), out, error);
    return stageRegular(path, exists ? &st : nullptr, Pieces(&whole, 1), out, error, syncData, temp);
}

std::string releaseOutput(PendingOutput& out)
{
    std::string temp = std::exchange(out.temp, {});
    if (!temp.empty()) {
        SignalsHeld held;
        forgetTemp(temp);
    }
    return temp;
}

std::string outputTarget(const std::string& path) { return finalTarget(path); }

std::string outputShown(const std::string& path) { return path == "-" ? "standard output" : path; }

bool commitOutput(PendingOutput& out, std::string& error)
{
    if (out.fd >= 0) {
        bool ok = writeAll(out.fd, out.bytes.data(), out.bytes.size());
        int writeErrno = errno;
        if (out.ownsFd && ::close(out.fd) != 0 && ok) {
            ok = false;
            writeErrno = errno;
        }
        out.fd = -1;
        out.bytes.clear();
        if (!ok) error = "cannot write " + outputShown(out.path) + ": " + reason(writeErrno);
        return ok;
    }
    if (out.temp.empty()) return true;
    int renameErrno = 0;
    {
        SignalsHeld held;
        if (std::rename(out.temp.c_str(), out.target.c_str()) != 0) {
            renameErrno = errno;
            ::unlink(out.temp.c_str());
        }
        forgetTemp(out.temp);
    }
    out.temp.clear();
    if (renameErrno != 0) error = "cannot write " + out.path + ": " + reason(renameErrno);
    return renameErrno == 0;
}

void discardOutput(PendingOutput& out)
{
    if (!out.temp.empty()) {
        SignalsHeld held;
        ::unlink(out.temp.c_str());
        forgetTemp(out.temp);
    }
    out.temp.clear();
    if (out.fd >= 0 && out.ownsFd) ::close(out.fd);
    out.fd = -1;
    out.bytes.clear();
}

bool writeOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error, bool syncData)
{
    PendingOutput out;
    return stageOutput(path, bytes, out, error, syncData) && commitOutput(out, error);
}

bool writeOutput(const std::string& path, Pieces bytes, std::string& error, bool syncData)
{
    PendingOutput out;
    return stageOutput(path, bytes, out, error, syncData) && commitOutput(out, error);
}

bool syncDirectory(const std::string& dir, std::string& error)
{
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (!ok) error = "cannot flush " + dir + " to disk: " + reason(errno);
    if (fd >= 0) ::close(fd);
    return ok;
}

bool outputReplacesInput(const std::string& input, const std::string& output)
{
    if (output == "-") return false;
    struct stat in {}, out {};
    bool haveInput = input == "-" ? fstat(STDIN_FILENO, &in) == 0 : ::stat(input.c_str(), &in) == 0;
    return haveInput && ::stat(output.c_str(), &out) == 0 && S_ISREG(in.st_mode) && S_ISREG(out.st_mode) &&
           sameFile(in, out);
}

bool outputsCollide(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-") return false;
    struct stat sa {}, sb {};
    bool haveA = ::stat(a.c_str(), &sa) == 0, haveB = ::stat(b.c_str(), &sb) == 0;
    if (haveA || haveB) return haveA && haveB && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sameFile(sa, sb);
    // Neither exists yet: compare where each would be made.
    std::string targetA = finalTarget(a), targetB = finalTarget(b);
    if (targetA.empty() || targetB.empty()) return false;
    std::error_code ec;
    auto whereA = std::filesystem::weakly_canonical(targetA, ec);
    if (ec) return false;
    auto whereB = std::filesystem::weakly_canonical(targetB, ec);
    return !ec && whereA == whereB;
}

}  // namespace zorp
