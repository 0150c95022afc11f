#include "batch_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "output_file.h"

namespace fs = std::filesystem;

namespace {

enum class Placed { done, taken, failed };

// Renames `staged` over `target`; without `replace`, never over a file
// that exists (RENAME_NOREPLACE, or a hard link where the file system has
// no such rename), since another program may have made one meanwhile.
Placed place(const std::string& staged, const std::string& target, bool replace, int& err)
{
    if (replace) {
        if (std::rename(staged.c_str(), target.c_str()) == 0) return Placed::done;
    } else if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return Placed::done;
    } else if (errno == EINVAL || errno == ENOSYS) {
        if (::link(staged.c_str(), target.c_str()) == 0) {
            ::unlink(staged.c_str());
            return Placed::done;
        }
    }
    err = errno;
    return err == EEXIST ? Placed::taken : Placed::failed;
}

void fail(FileOutcome& outcome, std::string message)
{
    outcome.status = FileStatus::failed;
    outcome.errorKind = zorp::ErrorKind::data;
    outcome.message = std::move(message);
    outcome.tracks.clear();
    outcome.bytesOut = 0;
}

// Puts one staged output in place, or says in its outcome why not (its
// report line changes with its status). Returns the file it now is, empty
// when it was not put in place.
std::string placeOne(StagedOutput& s, const StagingArea& area, const BatchSettings& settings)
{
    std::string target = outputTarget(s.outcome.output);
    std::string staged = target.empty() ? "" : stagedName(area, s.index, target).path;
    int err = 0;
    Placed placed = target.empty() ? (err = errno, Placed::failed) : place(staged, target, settings.overwrite, err);
    if (placed == Placed::done) return target;
    removeStaged(area, s.index, s.outcome.output);
    if (placed == Placed::taken && settings.skipExisting)
        keepExisting(s.outcome);
    else if (placed == Placed::taken)
        fail(s.outcome, existsMessage(s.outcome.output));
    else
        fail(s.outcome, "cannot write " + s.outcome.output + ": " + std::strerror(err));
    s.line = reportLine(s.outcome);
    return {};
}

// Flushes the folders the outputs were renamed into (--sync each: their
// data is on disk already). An output whose folder cannot be flushed is
// removed again and fails: a file reported as failed is never left at its
// output path.
void flushFolders(std::vector<std::pair<StagedOutput*, std::string>>& placed)
{
    std::map<std::string, std::string> folderErrors;
    for (const auto& [s, target] : placed) {
        std::string folder = fs::path(target).parent_path().string();
        if (!folderErrors.count(folder)) {
            std::string error;
            syncDirectory(folder, error);
            folderErrors[folder] = error;
        }
        if (const std::string& error = folderErrors[folder]; !error.empty()) {
            ::unlink(target.c_str());
            fail(s->outcome, error);
            s->line = reportLine(s->outcome);
        }
    }
}


// Puts in place the outputs that `flushed` (or failed to flush, with
// `flushError`), and records each.
void placeAll(std::vector<StagedOutput>& outputs, const std::string& flushError, const StagingArea& area,
              const BatchSettings& settings, const RecordOutcome& record)
{
    std::vector<std::pair<StagedOutput*, std::string>> placed;
    for (StagedOutput& s : outputs) {
        if (!flushError.empty()) {
            removeStaged(area, s.index, s.outcome.output);
            fail(s.outcome, flushError);
            s.line = reportLine(s.outcome);
        } else if (std::string target = placeOne(s, area, settings); !target.empty()) {
            placed.emplace_back(&s, target);
        }
    }
    if (settings.syncEach) flushFolders(placed);
    for (const StagedOutput& s : outputs) record(s.outcome, s.line);
    outputs.clear();
}

// Flushes the waiting outputs where this process stands, and places them.
void flushAndPlace(CommitGroup& group, const StagingArea& area, const BatchSettings& settings,
                   const RecordOutcome& record)
{
    std::string error;
    if (!settings.syncEach) flushStagingFileSystem(area, error);
    placeAll(group.waiting, error, area, settings, record);
}

}  // namespace

void CommitGroup::add(StagedOutput output)
{
    if (waiting.empty()) first = std::chrono::steady_clock::now();
    waiting.push_back(std::move(output));
}

void advanceCommits(CommitGroup& group, const StagingArea& area, const BatchSettings& settings,
                    const RecordOutcome& record)
{
    std::string error;
    if (group.flusher > 0 && flushEnded(group.flusher, area, false, error)) {
        group.flusher = -1;
        placeAll(group.flushing, error, area, settings, record);
    }
    auto waited = std::chrono::steady_clock::now() - group.first;
    bool due = !group.waiting.empty() &&
               (group.waiting.size() >= COMMIT_GROUP_FILES ||
                waited >= (settings.syncEach ? COMMIT_GROUP_WAIT_EACH : COMMIT_GROUP_WAIT));
    if (!due || group.flusher > 0) return;
    if (settings.syncEach) return placeAll(group.waiting, {}, area, settings, record);
    group.flusher = startFlush(area);
    if (group.flusher < 0) return flushAndPlace(group, area, settings, record);
    group.flushing = std::move(group.waiting);
    group.waiting.clear();
}

void finishCommits(CommitGroup& group, const StagingArea& area, const BatchSettings& settings,
                   const RecordOutcome& record)
{
    std::string error;
    if (group.flusher > 0) {
        flushEnded(group.flusher, area, true, error);
        group.flusher = -1;
        placeAll(group.flushing, error, area, settings, record);
    }
    if (!group.waiting.empty()) flushAndPlace(group, area, settings, record);
}
