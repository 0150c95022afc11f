// Bounds the memory of the work in flight by the sum of the upload sizes
// it holds: a request takes its share before its body is read and gives it
// back once answered, and requests that do not fit wait their turn. When
// nothing is in flight, memory freed by the work goes back to the system.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>

class BudgetShare;

class UploadBudget {
public:
    explicit UploadBudget(size_t bytes) : total_(bytes) {}

    // Takes `bytes` (at most the whole budget) once they fit, or nothing
    // at `deadline`.
    std::optional<BudgetShare> take(size_t bytes, std::chrono::steady_clock::time_point deadline);
    size_t inFlight() const;

private:
    friend class BudgetShare;
    void give(size_t bytes);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t total_, used_ = 0;
};

// What one request holds of a budget, given back when it ends.
class BudgetShare {
public:
    BudgetShare() = default;
    BudgetShare(UploadBudget& budget, size_t bytes) : budget_(&budget), bytes_(bytes) {}
    BudgetShare(BudgetShare&& other) noexcept : budget_(other.budget_), bytes_(other.bytes_)
    {
        other.budget_ = nullptr;
    }
    BudgetShare& operator=(BudgetShare&& other) noexcept
    {
        if (this != &other) {
            release();
            budget_ = other.budget_;
            bytes_ = other.bytes_;
            other.budget_ = nullptr;
        }
        return *this;
    }
    ~BudgetShare() { release(); }

    void release()
    {
        if (budget_) budget_->give(bytes_);
        budget_ = nullptr;
    }

private:
    UploadBudget* budget_ = nullptr;
    size_t bytes_ = 0;
};

// Hands memory freed by finished work back to the system, half a second on.
void returnFreedMemory();
