// writeAtomic: an output written in one step that leaves nothing behind
// when the process is killed (see zorp/output_file.h).
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "engine/write_steps.h"
#include "zorp/output_file.h"

namespace zorp {

namespace {

// Closes a descriptor when it goes out of scope.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile()
    {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

bool sameDevice(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return !a.empty() && ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

// A name no file has yet in `folder`: ".NAME.XXXXXXXX.tmp".
std::string freeName(const std::string& folder, const std::string& name)
{
    uint32_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != ssize_t(sizeof random))
        random = uint32_t(std::hash<const void*>{}(&random)) ^ uint32_t(getpid());
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", random);
    return (std::filesystem::path(folder) / ("." + name + "." + hex + ".tmp")).string();
}

// Gives the open nameless file a name: linkat() following /proc's link to
// it (no privilege is needed that way, unlike AT_EMPTY_PATH).
bool linkOpenFile(int fd, const std::string& path)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A file open for writing on `folder`'s file system, and its name: empty
// when it has none yet (O_TMPFILE). -1 with errno set when none can be made.
int openTemporary(const std::string& folder, const std::string& name, const std::string& staging, std::string& staged)
{
    staged.clear();
    if (access("/proc/self/fd", X_OK) == 0) {  // which links such a file into place
        int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        // O_TMPFILE unknown to the file system (NFS, older kernels): a named file.
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    }
    staged = freeName(sameDevice(staging, folder) ? staging : folder, name);
    int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) staged.clear();
    return fd;
}

// Writes a device, FIFO or socket directly.
Written writeDirect(const std::string& target, std::span<const uint8_t> data, std::string& error)
{
    OpenFile file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666));
    bool ok = file.fd >= 0 && writeAll(file.fd, data.data(), data.size());
    int err = errno;
    if (file.fd >= 0 && ::close(std::exchange(file.fd, -1)) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return Written::done;
    error = std::strerror(err);
    return Written::failed;
}

Written failedWith(int err, std::string& error)
{
    if (err == EEXIST) return Written::exists;
    error = std::strerror(err);
    return Written::failed;
}

// Puts the whole file open as `fd` (nameless, or named `staged`) at
// `target`, which held a file when this began if `targetThere`.
Written place(int fd, std::string& staged, const std::string& target, bool targetThere, const std::string& folder,
              const std::string& staging, bool replace)
{
    // Appears whole under its name, or not at all if the name is taken meanwhile.
    if (staged.empty() && !replace) return linkOpenFile(fd, target) ? Written::done : Written::failed;
    // Nothing to replace: linked into place at once, unless a file came meanwhile.
    if (staged.empty() && !targetThere && linkOpenFile(fd, target)) return Written::done;
    if (staged.empty() && !targetThere && errno != EEXIST) return Written::failed;
    if (staged.empty()) {
        std::string name = freeName(sameDevice(staging, folder) ? staging : folder,
                                    std::filesystem::path(target).filename().string());
        if (!linkOpenFile(fd, name)) return Written::failed;
        staged = name;
    }
    if (replace) {
        if (std::rename(staged.c_str(), target.c_str()) != 0) return Written::failed;
    } else {
        if (::link(staged.c_str(), target.c_str()) != 0) return Written::failed;  // the file appeared meanwhile
        ::unlink(staged.c_str());
    }
    staged.clear();
    return Written::done;
}

}  // namespace

void beginWrite(const std::string& path, std::span<const uint8_t> data, bool replace, const std::string& staging,
                GroupedWrite& w)
{
    w.outcome = Written::failed;
    w.target = path;
    struct stat existing {};
    bool exists = lstat(w.target.c_str(), &existing) == 0;
    if (!exists && errno != ENOENT) return void(w.outcome = failedWith(errno, w.error));
    if (exists && S_ISLNK(existing.st_mode)) {
        w.target = outputTarget(path);
        if (w.target.empty()) return void(w.outcome = failedWith(errno, w.error));
        exists = ::stat(w.target.c_str(), &existing) == 0;
        if (!exists && errno != ENOENT) return void(w.outcome = failedWith(errno, w.error));
    }
    if (exists && !replace) return void(w.outcome = Written::exists);
    if (exists && !S_ISREG(existing.st_mode)) return void(w.outcome = writeDirect(w.target, data, w.error));

    w.targetThere = exists;
    std::filesystem::path where(w.target);
    std::string folder = where.has_parent_path() ? where.parent_path().string() : ".";
    w.fd = openTemporary(folder, where.filename().string(), staging, w.staged);
    if (w.fd < 0) return void(w.outcome = failedWith(errno, w.error));
    if (writeAll(w.fd, data.data(), data.size()) && (!exists || fchmod(w.fd, existing.st_mode & 07777) == 0)) return;
    int err = errno;
    dropWrite(w);
    w.outcome = failedWith(err, w.error);
}

void placeWrite(GroupedWrite& w, bool replace, const std::string& staging)
{
    std::filesystem::path where(w.target);
    std::string folder = where.has_parent_path() ? where.parent_path().string() : ".";
    Written written = place(w.fd, w.staged, w.target, w.targetThere, folder, staging, replace);
    int err = errno;
    dropWrite(w);
    w.outcome = written == Written::done ? written : failedWith(err, w.error);
}

void dropWrite(GroupedWrite& w)
{
    if (!w.staged.empty()) ::unlink(w.staged.c_str());
    w.staged.clear();
    if (w.fd >= 0) ::close(std::exchange(w.fd, -1));
}

Written writeAtomic(const std::string& path, std::span<const uint8_t> data, bool replace, const std::string& staging,
                    std::string& error)
{
    GroupedWrite w;
    beginWrite(path, data, replace, staging, w);
    // Synced before it takes its name, as the tool's outputs are: a power cut
    // leaves the output whole or absent, never present and empty.
    if (w.fd >= 0 && fsync(w.fd) == 0) {
        placeWrite(w, replace, staging);
    } else if (w.fd >= 0) {
        int err = errno;
        dropWrite(w);
        w.outcome = failedWith(err, w.error);
    }
    error = w.error;
    return w.outcome;
}

}  // namespace zorp
