#include "serve/upload_budget.h"

#include <algorithm>

#include <atomic>
#include <thread>

#include <malloc.h>

std::optional<BudgetShare> UploadBudget::take(size_t bytes, std::chrono::steady_clock::time_point deadline)
{
    bytes = std::min(bytes, total_);
    std::unique_lock lock(mutex_);
    if (!changed_.wait_until(lock, deadline, [&] { return used_ + bytes <= total_; })) return std::nullopt;
    used_ += bytes;
    return BudgetShare(*this, bytes);
}

void UploadBudget::give(size_t bytes)
{
    bool idle;
    {
        std::lock_guard lock(mutex_);
        used_ -= bytes;
        idle = used_ == 0;
    }
    changed_.notify_all();
    if (idle) returnFreedMemory();
}

size_t UploadBudget::inFlight() const
{
    std::lock_guard lock(mutex_);
    return used_;
}

void returnFreedMemory()
{
    // Threads that finished a request free their own leftovers (thread-local
    // lists) as they exit, after the moment the work fell idle: trim a
    // moment later, once for any number of calls meanwhile.
    static std::atomic<bool> pending{false};
    if (pending.exchange(true)) return;
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        pending = false;
        ::malloc_trim(0);
    }).detach();
}
