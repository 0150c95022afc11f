// WriteGroup: outputs written as writeAtomic writes them, flushed to disk
// together (see zorp/output_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/write_steps.h"
#include "zorp/output_file.h"

namespace zorp {

namespace {

void failWrite(GroupedWrite& w, int err)
{
    dropWrite(w);
    w.outcome = Written::failed;
    w.error = std::strerror(err);
}

// Brings the data of every waiting output to disk: one syncfs per file
// system; where that fails, each of its files on its own (fsync), so that
// one bad file fails alone. Outputs whose data cannot be flushed fail.
void flushData(WriteGroup& group)
{
    std::map<dev_t, std::vector<GroupedWrite*>> byDevice;
    for (GroupedWrite& w : group.writes) {
        if (w.fd < 0) continue;
        struct stat st {};
        if (fstat(w.fd, &st) != 0) {
            failWrite(w, errno);
            continue;
        }
        byDevice[st.st_dev].push_back(&w);
    }
    for (auto& [device, writes] : byDevice) {
        if (syncfs(writes.front()->fd) == 0) continue;
        for (GroupedWrite* w : writes)
            if (fsync(w->fd) != 0) failWrite(*w, errno);
    }
}

// Flushes each folder an output was placed in, once, so that the names are
// on disk too. An output whose folder cannot be flushed is removed again
// and fails: a file reported as failed is never left at its output path.
void flushFolders(const std::vector<GroupedWrite*>& placed)
{
    std::map<std::string, int> folderErrors;
    for (GroupedWrite* w : placed) {
        std::filesystem::path where(w->target);
        std::string folder = where.has_parent_path() ? where.parent_path().string() : ".";
        auto [it, fresh] = folderErrors.try_emplace(folder, 0);
        if (fresh) {
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0 || fsync(fd) != 0) it->second = errno;
            if (fd >= 0) ::close(fd);
        }
        if (it->second == 0) continue;
        ::unlink(w->target.c_str());
        failWrite(*w, it->second);
    }
}

}  // namespace

WriteGroup::~WriteGroup()
{
    for (GroupedWrite& w : writes) dropWrite(w);
}

size_t addToGroup(WriteGroup& group, const std::string& path, std::span<const uint8_t> data)
{
    GroupedWrite& w = group.writes.emplace_back();
    beginWrite(path, data, group.replace, group.staging, w);
    if (w.fd >= 0) {
        ++group.waiting;
        group.bytes += data.size();
    }
    return group.writes.size() - 1;
}

bool groupFull(const WriteGroup& group)
{
    return group.waiting >= group.maxFiles || group.bytes >= group.maxBytes;
}

void commitGroup(WriteGroup& group)
{
    flushData(group);
    std::vector<GroupedWrite*> placed;
    for (GroupedWrite& w : group.writes) {
        if (w.fd < 0) continue;
        placeWrite(w, group.replace, group.staging);
        if (w.outcome == Written::done) placed.push_back(&w);
    }
    flushFolders(placed);
    group.waiting = group.bytes = 0;
}

}  // namespace zorp
