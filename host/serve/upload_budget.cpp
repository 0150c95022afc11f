#include "upload_budget.h"

#include <algorithm>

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

void returnFreedMemory() { ::malloc_trim(0); }
