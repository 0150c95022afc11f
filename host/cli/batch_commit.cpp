#include "cli/batch_commit.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "zorp/output_file.h"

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
    // A name that was free is not looked up again: a file made there
    // meanwhile is refused by the rename all the same (with --overwrite,
    // a link made meanwhile is still followed).
    std::string target = s.outputFree && !settings.overwrite ? s.outcome.output : zorp::outputTarget(s.outcome.output);
    std::string staged = target.empty() ? "" : stagedPath(area, s.index, target, s.outcome.stagedBeside);
    int err = 0;
    Placed placed = target.empty() ? (err = errno, Placed::failed) : place(staged, target, settings.overwrite, err);
    if (placed == Placed::done) return target;
    // Its line is rewritten with its new status: it is read whole first.
    if (s.partial) s.partial = !readReportLine(s.line, s.outcome);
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
            zorp::syncDirectory(folder, error);
            folderErrors[folder] = error;
        }
        if (const std::string& error = folderErrors[folder]; !error.empty()) {
            ::unlink(target.c_str());
            if (s->partial) s->partial = !readReportLine(s->line, s->outcome);
            fail(s->outcome, error);
            s->line = reportLine(s->outcome);
        }
    }
}


// Puts in place the outputs that a flush covered (or failed to cover,
// with `flushError`).
void placeAll(std::vector<StagedOutput>& outputs, const std::string& flushError, const StagingArea& area,
              const BatchSettings& settings)
{
    std::vector<std::pair<StagedOutput*, std::string>> placed;
    for (StagedOutput& s : outputs) {
        if (!flushError.empty()) {
            if (s.partial) s.partial = !readReportLine(s.line, s.outcome);
            removeStaged(area, s.index, s.outcome.output);
            fail(s.outcome, flushError);
            s.line = reportLine(s.outcome);
        } else if (std::string target = placeOne(s, area, settings); !target.empty()) {
            placed.emplace_back(&s, target);
        }
    }
    if (settings.syncEach) flushFolders(placed);
}

// The commit thread: waits for a group to be due, flushes it (the lock let
// go meanwhile, so that the run goes on adding), places it, and hands it
// back to be recorded; at the end, places what waits under the run's last
// flush.
void commitLoop(Commits& c)
{
    const StagingArea& area = *c.area;
    const BatchSettings& settings = *c.settings;
    const auto wait = settings.syncEach ? COMMIT_GROUP_WAIT_EACH : COMMIT_GROUP_WAIT;
    std::unique_lock held(c.lock);
    c.running = true;
    c.changed.notify_all();
    // Between the waits nothing is allocated without `working` held.
    std::unique_lock busy(c.working, std::defer_lock);
    for (;;) {
        auto full = [&] { return c.finishing || c.waiting.size() >= COMMIT_GROUP_FILES; };
        if (c.waiting.empty())
            c.changed.wait(held, [&] { return c.finishing || !c.waiting.empty(); });
        else
            c.changed.wait_until(held, c.first + wait, full);
        if (c.waiting.empty()) {
            if (c.finishing) return;
            continue;
        }
        if (!full() && std::chrono::steady_clock::now() < c.first + wait) continue;
        std::vector<StagedOutput> group = std::move(c.waiting);
        c.waiting.clear();
        // At the end the run's last flush covers the group.
        bool coveredByLast = c.finishing && !settings.syncEach;
        if (coveredByLast) c.changed.wait(held, [&] { return c.flushedAll; });
        held.unlock();
        busy.lock();
        {
            std::string error;
            if (coveredByLast) {
                std::lock_guard again(c.lock);
                error = c.lastFlushError;
            } else if (!settings.syncEach) {
                flushStagingFileSystem(area, error);
            }
            placeAll(group, error, area, settings);
            held.lock();
            for (StagedOutput& s : group) c.ended.push_back(std::move(s));
            group = {};
        }
        busy.unlock();
    }
}

}  // namespace

Commits::~Commits()
{
    if (!thread.joinable()) return;
    {
        std::lock_guard held(lock);
        finishing = flushedAll = true;
        lastFlushError = "the run ended before its outputs were flushed";
    }
    changed.notify_all();
    thread.join();
}

void startCommits(Commits& commits, const StagingArea& area, const BatchSettings& settings)
{
    commits.area = &area;
    commits.settings = &settings;
    // Signals go to the run's thread, whose wait for the workers they end.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    commits.thread = std::thread(commitLoop, std::ref(commits));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Its start takes the run-time's own locks: no worker is forked before it is past.
    std::unique_lock held(commits.lock);
    commits.changed.wait(held, [&] { return commits.running; });
}

void holdCommits(Commits& commits)
{
    if (commits.thread.joinable()) commits.working.lock();
}

void releaseCommits(Commits& commits)
{
    if (commits.thread.joinable()) commits.working.unlock();
}

void addStaged(Commits& commits, StagedOutput output)
{
    bool wake = false;
    {
        std::lock_guard held(commits.lock);
        if (commits.waiting.empty()) commits.first = std::chrono::steady_clock::now();
        commits.waiting.push_back(std::move(output));
        // The thread sleeps until the first output's time is up, or the group is full.
        wake = commits.waiting.size() == 1 || commits.waiting.size() == COMMIT_GROUP_FILES;
    }
    if (wake) commits.changed.notify_all();
}

void recordCommitted(Commits& commits, const RecordOutcome& record)
{
    std::vector<StagedOutput> ended;
    {
        std::lock_guard held(commits.lock);
        ended.swap(commits.ended);
    }
    for (const StagedOutput& s : ended) record(s.outcome, s.line);
}

void finishCommits(Commits& commits, const RecordOutcome& record)
{
    if (!commits.thread.joinable()) return;
    bool flush = false;
    {
        std::lock_guard held(commits.lock);
        commits.finishing = true;
        flush = !commits.waiting.empty() && !commits.settings->syncEach;
    }
    commits.changed.notify_all();
    // Begun now, after the last output was staged, this flush covers them
    // all, also the group whose own flush is running: the end waits for one
    // flush, not for two in a row.
    std::string error;
    if (flush) flushStagingFileSystem(*commits.area, error);
    {
        std::lock_guard held(commits.lock);
        commits.flushedAll = true;
        commits.lastFlushError = error;
    }
    commits.changed.notify_all();
    commits.thread.join();
    recordCommitted(commits, record);
}
