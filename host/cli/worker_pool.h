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

// Runs `work` for every index below `count` in worker processes forked from
// this one (which must hold no other threads) and hands each ending to
// `done`, in this process, as it comes; `tick` runs a few times a second. A
// worker that dies or passes the time limit is replaced. SIGINT or SIGTERM
// stops the run: the workers are stopped (their staged outputs removed by
// their own handlers) and the function returns false; otherwise true.
bool runPool(size_t count, const PoolOptions& options, const std::function<std::string(size_t)>& work,
             const std::function<void(const ItemEnd&)>& done, const std::function<void()>& tick);
