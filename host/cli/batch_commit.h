// Putting the outputs of a run over many files in place so that a file at
// an output path is whole whenever the machine stops. Workers stage each
// output whole under a name the run knows (batch_staging.h); a thread of
// the run's own puts them in place in groups, while the run goes on
// handing out files: the file system is flushed once (syncfs), and only
// once that flush ended is each output of the group renamed over its
// output path. With --sync each the workers flush every file themselves,
// and the thread renames a group and flushes the folders it went into.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/batch_file.h"
#include "cli/batch_staging.h"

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
    bool partial = false;  // `outcome` holds what the run needs, not all the line says
    bool outputFree = false;  // nothing had its output's name when the run began
};

// The outputs between their worker and their place, and the thread that
// moves them on. The run's thread adds and records; the commit thread
// flushes and renames. Everything below `lock` is shared.
struct Commits {
    const StagingArea* area = nullptr;
    const BatchSettings* settings = nullptr;
    std::thread thread;
    std::mutex lock;
    std::mutex working;  // held by the thread whenever it does more than wait (see holdCommits)
    bool running = false;  // the thread is past its start
    std::condition_variable changed;
    std::vector<StagedOutput> waiting;            // staged, in no flush yet
    std::chrono::steady_clock::time_point first;  // when the first waiting output came
    std::vector<StagedOutput> ended;              // put in place or failed: to record
    bool finishing = false;    // the workers are done: every output still waiting goes
    bool flushedAll = false;   // the run's last flush, begun after the last output was staged, ended
    std::string lastFlushError;

    Commits() = default;
    Commits(const Commits&) = delete;
    Commits& operator=(const Commits&) = delete;
    ~Commits();  // ends the thread if finishCommits did not (nothing more is recorded)
};

// Hands an output's final outcome and report line to the run's record.
using RecordOutcome = std::function<void(const FileOutcome&, const std::string&)>;

// Starts the commit thread. The stop signals stay with the run's thread.
void startCommits(Commits& commits, const StagingArea& area, const BatchSettings& settings);

// While held, the commit thread only waits: it holds no lock of the C
// library or the allocator, so that a process forked meanwhile (a worker)
// cannot inherit one taken. Held briefly: a flush running is waited for.
void holdCommits(Commits& commits);
void releaseCommits(Commits& commits);

// Hands a staged output to the commit thread.
void addStaged(Commits& commits, StagedOutput output);

// Records, in the run's thread, the outputs the commit thread is done
// with: converted or unchanged once in place; kept (with skipExisting) or
// failed when another file took its output path meanwhile; failed, its
// staged file removed, when the flush or the rename fails.
void recordCommitted(Commits& commits, const RecordOutcome& record);

// At the end of a run (also a stopped one), once no worker stages any
// more: one flush covers every output still staged, the group whose flush
// is running included; then all are put in place and recorded, and the
// thread ends.
void finishCommits(Commits& commits, const RecordOutcome& record);
