/*
 * Runs each job on a detached thread once one of the slots is free, and answers its response, or a
 * 503 when the deadline passes first. running_ is guarded by mutex_ and counts the jobs in flight;
 * each finish decrements it and notifies changed_, which wakes queued callers and drain. The
 * caller and the thread share a JobOutcome, and when the count reaches zero, returnFreedMemory is
 * called.
 */
#include "serve/work_gate.h"

#include <memory>
#include <optional>
#include <thread>

#include "serve/upload_budget.h"

namespace {

// What a job hands back to the request waiting for it.
struct JobOutcome {
    std::mutex mutex;
    std::condition_variable done;
    // Empty until the job's thread stores the answer; the waiter's predicate checks it, so a
    // notify that comes before the wait starts is not lost.
    std::optional<ApiResponse> response;
};

// A std::exception thrown by the job becomes a 500 with code "internal", so the detached thread
// stores a response instead of letting the exception escape.
ApiResponse runGuarded(const std::function<ApiResponse()>& job)
{
    try {
        return job();
    } catch (const std::exception& e) {
        return errorResponse(500, std::string("internal error: ") + e.what(), "internal");
    }
}

// 1500 ms gives "1500 ms", and 2000 ms gives "2 s".
std::string secondsText(std::chrono::milliseconds limit)
{
    auto ms = limit.count();
    return ms % 1000 ? std::to_string(ms) + " ms" : std::to_string(ms / 1000) + " s";
}

}  // namespace

// Zero slots is taken as one, so run never waits on a gate that admits nothing.
WorkGate::WorkGate(size_t slots, std::chrono::milliseconds timeLimit) : slots_(slots ? slots : 1), timeLimit_(timeLimit)
{
}

WorkGate::~WorkGate() { drain(); }

ApiResponse WorkGate::run(std::function<ApiResponse()> job)
{
    return run(std::move(job), std::chrono::steady_clock::now() + timeLimit_);
}

ApiResponse WorkGate::run(std::function<ApiResponse()> job, std::chrono::steady_clock::time_point deadline)
{
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return running_ < slots_; }))
            return errorResponse(503, "the server is busy with other work and none finished within " +
                                          secondsText(timeLimit_) + "; try again in a moment",
                                 "busy");
        ++running_;
    }
    // Shared with the thread, because the thread may outlive this call when the deadline passes
    // first.
    auto outcome = std::make_shared<JobOutcome>();
    std::thread([this, outcome, job = std::move(job)]() mutable {
        ApiResponse response = runGuarded(job);
        job = nullptr;  // what it holds (the upload) is freed before memory is handed back
        {
            std::lock_guard lock(outcome->mutex);
            outcome->response = std::move(response);
        }
        outcome->done.notify_all();
        bool idle;
        {
            std::lock_guard lock(mutex_);
            idle = --running_ == 0;
            changed_.notify_all();
        }
        if (idle) returnFreedMemory();
    }).detach();
    std::unique_lock lock(outcome->mutex);
    // This uses the same deadline as the slot wait, so time spent queueing counts against the
    // limit.
    if (!outcome->done.wait_until(lock, deadline, [&] { return outcome->response.has_value(); }))
        return errorResponse(503, "the work took longer than " + secondsText(timeLimit_) +
                                      " and was given up; try fewer tracks or a shorter song",
                             "busy");
    return std::move(*outcome->response);
}

void WorkGate::drain()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return running_ == 0; });
}

size_t WorkGate::running() const
{
    std::lock_guard lock(mutex_);
    return running_;
}
