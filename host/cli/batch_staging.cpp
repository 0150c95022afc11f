/*
 * Keeps a run's outputs in a locked staging folder inside the output folder until they are flushed
 * and renamed. openStagingArea makes the folder, locks it and records its device. stagedName and
 * stagedPath then name each output by its index, either in that folder or beside the target when
 * the target's folder lies on another device. closeStagingArea removes what is left and the
 * folder. clearAbandonedStaging tries to lock each prefixed folder of earlier runs without waiting
 * and clears only those it gets, since a live run keeps its own locked through its open
 * descriptor.
 */
#include "cli/batch_staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "zorp/output_file.h"

namespace fs = std::filesystem;

namespace {

std::string reason(int err) { return std::strerror(err); }

// The names in the folder open as `fd`, but "." and "..".
std::vector<std::string> namesIn(int fd)
{
    std::vector<std::string> names;
    // Works on a duplicate because closedir closes the descriptor it was given, and the caller's
    // fd must stay open. The duplicate shares the read position, so rewinddir starts from the
    // first entry even after an earlier listing.
    int copy = dup(fd);
    if (copy < 0) return names;
    DIR* folder = fdopendir(copy);
    if (!folder) {
        ::close(copy);
        return names;
    }
    rewinddir(folder);
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    return names;
}

// Removes the files of the folder open as `fd`; returns how many.
size_t removeFilesIn(int fd)
{
    size_t removed = 0;
    for (const std::string& name : namesIn(fd))
        if (unlinkat(fd, name.c_str(), 0) == 0) ++removed;
    return removed;
}

}  // namespace

size_t clearAbandonedStaging(const std::string& outputDir, std::string& error)
{
    int out = ::open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A missing output folder is not an error; there is simply nothing to clear.
    if (out < 0) return 0;
    size_t removed = 0;
    for (const std::string& name : namesIn(out)) {
        if (name.rfind(STAGING_PREFIX, 0) != 0) continue;
        // O_NOFOLLOW and O_DIRECTORY skip a link or a plain file that merely carries the prefix.
        int fd = openat(out, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // not a folder of ours
        // A run that lives holds its lock; the lock of a run that was
        // stopped went with its process (or with the machine).
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            removed += removeFilesIn(fd);
            // ENOENT is allowed because another run may have removed the folder first. The folder
            // stays when something is still in it, such as a subfolder.
            if (unlinkat(out, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
                error = "cannot remove " + (fs::path(outputDir) / name).string() +
                        ", left by a run that was stopped: " + reason(errno);
        }
        ::close(fd);
    }
    ::close(out);
    return removed;
}

bool openStagingArea(const std::string& outputDir, StagingArea& area, std::string& error)
{
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy.
    std::string name = (fs::path(outputDir) / (std::string(STAGING_PREFIX) + "XXXXXX")).string();
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    struct stat st {};
    if (!mkdtemp(path.data())) {
        error = "cannot make a folder in " + outputDir + ": " + reason(errno);
        return false;
    }
    area.dir = path.data();
    area.fd = ::open(area.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (area.fd < 0 || flock(area.fd, LOCK_EX) != 0 || fstat(area.fd, &st) != 0) {
        error = "cannot use the folder " + area.dir + ": " + reason(errno);
        // area.dir is already set, so this also removes the folder just made.
        closeStagingArea(area);
        return false;
    }
    area.device = st.st_dev;
    return true;
}

void closeStagingArea(StagingArea& area)
{
    if (area.dir.empty()) return;
    if (area.fd >= 0) {
        removeFilesIn(area.fd);
        ::close(area.fd);
    }
    ::rmdir(area.dir.c_str());
    area = StagingArea{};
}

StagedName stagedName(const StagingArea& area, size_t index, const std::string& target, FolderPlaces* known)
{
    std::string folder = fs::path(target).parent_path().string();
    // A bare name like a.mid has no parent part, so its folder is the current one.
    if (folder.empty()) folder = ".";
    bool beside = false;
    if (auto it = known ? known->find(folder) : FolderPlaces::iterator{}; known && it != known->end()) {
        beside = it->second;
    } else {
        struct stat st {};
        // A folder that cannot be stat'ed counts as on the staging device, so its output is staged
        // in the staging folder.
        beside = ::stat(folder.c_str(), &st) == 0 && st.st_dev != area.device;
        if (known) known->emplace(folder, beside);
    }
    return {stagedPath(area, index, target, beside), beside};
}

std::string stagedPath(const StagingArea& area, size_t index, const std::string& target, bool besideTarget)
{
    if (!besideTarget) return (fs::path(area.dir) / std::to_string(index)).string();
    fs::path folder = fs::path(target).parent_path();
    if (folder.empty()) folder = ".";
    // A name beside the target carries the staging folder's own name and the index, so names from
    // different runs and outputs in one folder do not meet.
    return (folder / (fs::path(area.dir).filename().string() + "-" + std::to_string(index))).string();
}

void removeStaged(const StagingArea& area, size_t index, const std::string& output)
{
    ::unlink(stagedPath(area, index, {}, false).c_str());
    // Where a worker that died staged is not known: the name beside the
    // target is removed too (it is the run's own, so nothing else is lost).
    std::string target = zorp::outputTarget(output);
    // An empty target leaves no name beside it to remove. Unlink failures are ignored, since
    // either name may never have been made.
    if (!target.empty()) ::unlink(stagedPath(area, index, target, true).c_str());
}

bool flushStagingFileSystem(const StagingArea& area, std::string& error)
{
    // syncfs flushes the staging folder's whole file system, which is the output folder's file
    // system.
    if (syncfs(area.fd) == 0) return true;
    error = "cannot flush " + fs::path(area.dir).parent_path().string() + " to disk: " + reason(errno);
    return false;
}
