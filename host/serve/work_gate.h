// Bounds the engine work the server does: at most `slots` jobs run at once
// (others wait their turn), and a request is answered within its time
// limit. The engine cannot be stopped inside a call, so a job past the
// limit runs on to its end in its slot while its request is answered 503.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include "serve/api_response.h"

class WorkGate {
public:
    WorkGate(size_t slots, std::chrono::milliseconds timeLimit);
    ~WorkGate();  // waits for the jobs still running
    WorkGate(const WorkGate&) = delete;
    WorkGate& operator=(const WorkGate&) = delete;

    // Runs `job` on a thread of its own once a slot is free and answers
    // what it returns, or 503 when the time limit passes first. The job
    // must own what it reads: it may outlive the call.
    ApiResponse run(std::function<ApiResponse()> job);
    // The same, with the time limit counted to `deadline`.
    ApiResponse run(std::function<ApiResponse()> job, std::chrono::steady_clock::time_point deadline);

    // Waits until no job runs.
    void drain();

    size_t running() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t slots_, running_ = 0;
    std::chrono::milliseconds timeLimit_;
};
