// Putting the outputs of a run over many files in place so that a file at
// an output path is whole whenever the machine stops. Workers stage each
// output whole under a name the run knows (batch_staging.h); the run puts
// them in place in groups: the file system is flushed once (syncfs, in a
// child process while the run goes on), and only once that flush ended is
// each output of the group renamed over its output path. With --sync each
// the workers flush every file themselves, and the run renames a group
// and flushes the folders it went into.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "batch_file.h"
#include "batch_staging.h"

// A group is flushed once it holds this many outputs or its first has
// waited this long: few flushes (each costs a journal commit and writes
// what else is waiting on that disk), and little finished work waiting
// when the machine stops or the run is stopped. With --sync each, whose
// files are on disk already, a group only saves flushes of folders.
constexpr size_t COMMIT_GROUP_FILES = 512;
constexpr auto COMMIT_GROUP_WAIT = std::chrono::milliseconds(500);
constexpr auto COMMIT_GROUP_WAIT_EACH = std::chrono::milliseconds(100);

struct StagedOutput {
    size_t index = 0;  // the file's place in the run, which names what it staged
    FileOutcome outcome;
    std::string line;  // its report line, as the worker wrote it
};

struct CommitGroup {
    std::vector<StagedOutput> waiting;   // staged, in no flush yet
    std::vector<StagedOutput> flushing;  // staged before the flush running began
    pid_t flusher = -1;                  // the flush running
    std::chrono::steady_clock::time_point first;  // when the first waiting output came

    void add(StagedOutput output);
};

// Hands an output's final outcome and report line to the run's record.
using RecordOutcome = std::function<void(const FileOutcome&, const std::string&)>;

// Moves the outputs on as far as they go without waiting: puts in place
// those a flush that ended covered, and starts a flush of those waiting
// once they are many or have waited long enough. Each output's outcome
// goes to `record`: converted or unchanged once in place; kept (with
// skipExisting) or failed when another file took its output path
// meanwhile; failed, its staged file removed, when the flush or the
// rename fails.
void advanceCommits(CommitGroup& group, const StagingArea& area, const BatchSettings& settings,
                    const RecordOutcome& record);

// At the end of a run (also a stopped one): waits for the flush running,
// then flushes and puts in place every output still waiting.
void finishCommits(CommitGroup& group, const StagingArea& area, const BatchSettings& settings,
                   const RecordOutcome& record);
