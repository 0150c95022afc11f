#include <sys/random.h>
#include <time.h>

#include <atomic>

#include "zorp/engine.h"

namespace zorp {

uint32_t freshSeed()
{
    uint32_t seed = 0;
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == ssize_t(sizeof seed)) return seed;
    // No random bytes yet (very early boot): the time in nanoseconds, mixed
    // with a count of the calls so that two calls in one tick still differ.
    static std::atomic<uint32_t> calls{0};
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t mixed = (uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec)) ^
                     (uint64_t(calls.fetch_add(1, std::memory_order_relaxed)) * 0x9E3779B97F4A7C15u);
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9u;
    return uint32_t(mixed ^ (mixed >> 32));
}

}  // namespace zorp
