/*
 * Replaces the global allocation and deallocation operators so that a test can make a chosen run
 * of allocations fail. failAllocationsAfter arms a shared countdown. shouldFail takes one from it
 * on every allocation while armed, and fails while the count sits in the failing window.
 * stopFailingAllocations disarms the countdown and reports whether any allocation failed. The
 * throwing forms turn a failure into std::bad_alloc, the nothrow forms return null, and every form
 * frees with std::free.
 */
#include "failing_new.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> armed{false};
std::atomic<long long> allowedLeft{0};
std::atomic<long long> failingUntil{0};  // allowedLeft falls below this: through again
std::atomic<bool> failed{false};

bool shouldFail()
{
    if (!armed.load(std::memory_order_relaxed)) return false;
    // Each allocation takes one from the count, whether it fails or not. With allowed 2 and
    // failing 3, left is 2 and 1 (through), then 0, -1 and -2 (fail). Then it reaches failingUntil
    // at -3, and the rest go through.
    long long left = allowedLeft.fetch_sub(1);
    if (left > 0 || left <= failingUntil) return false;
    failed = true;
    return true;
}

void* allocate(std::size_t size, std::size_t alignment)
{
    if (shouldFail()) return nullptr;
    // malloc(0) may return null, which would read as a failure, so a zero-size request asks for
    // one byte.
    if (size == 0) size = 1;
    // Alignment 0 (the plain forms) and any alignment that malloc already meets take the plain
    // path. Stricter alignments go to posix_memalign, whose memory std::free also releases.
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    void* p = nullptr;
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment)
{
    if (void* p = allocate(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

void failAllocationsAfter(size_t allowed, size_t failing)
{
    failed = false;
    allowedLeft = static_cast<long long>(allowed);
    // A failing count that a long long cannot hold maps to LLONG_MIN, which the countdown does not
    // reach in practice, so memory stays run out until stopped.
    failingUntil = failing >= size_t(LLONG_MAX) ? LLONG_MIN : -static_cast<long long>(failing);
    armed = true;
}

bool stopFailingAllocations()
{
    armed = false;
    return failed;
}

void* operator new(std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new[](std::size_t size) { return allocateOrThrow(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocateOrThrow(size, std::size_t(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocate(size, std::size_t(a));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
