// Work spread over worker processes, each doing many items in turn, so that
// an item that crashes or hangs its process costs that item alone.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct PoolOptions {
    int workers = 1;
    double timeoutSeconds = 60;  // an item still running after this is stopped
};

// How an item ended: its worker's answer, or why there is none.
struct ItemEnd {
    size_t index = 0;
    bool answered = false;
    std::string answer;  // with answered: the worker's line
    std::string lost;    // without: "crashed (signal 11, ...)" or "stopped after 60 s"
};

// While it lives, SIGINT, SIGTERM and SIGHUP ask the run to stop instead
// of ending the process, and SIGPIPE is ignored (a worker that died leaves
// its pipe broken); the dispositions before come back after. One at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    bool requested() const;  // whether a stop signal came
    int fd() const;          // readable once one came
};

struct PoolHandlers {
    std::function<std::string(size_t)> work;   // in a worker: the item's answer, one line
    std::function<void(const ItemEnd&)> done;  // here, as each item ends
    // Here, when a worker ended without answering for the item (it crashed,
    // was stopped, or passed the time limit), before the item is tried
    // again or counted lost: what it may have left is to be removed.
    std::function<void(size_t)> abandoned;
    std::function<void()> tick;  // a few times a second
    // Around each fork of a worker, here (both optional): a worker is a copy
    // of this thread alone, so other threads must hold no lock meanwhile.
    std::function<void()> beforeFork, afterFork;
};

// Runs `work` for every index below `count` in worker processes forked from
// this one (see beforeFork) and hands each ending to
// `done`, in this process, as it comes. A worker that dies or passes the
// time limit is replaced; the item of one that died is tried once more in
// a new worker before it counts as lost (a hang is not: it would cost the
// time limit twice). A stop signal stops the run: the workers are stopped,
// their items abandoned, and the function returns false; otherwise true.
bool runPool(size_t count, const PoolOptions& options, const PoolHandlers& handlers, const StopSignals& stop);
