// The zorp command-line tool.
#include <ctime>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "cli.h"
#include "run_clock.h"

// The plug-ins seed their random generator from the C library's time().
// The tool defines time() itself (and exports it), so that every plug-in
// call of a run reads the run's clock: --seed, or the time read once.
extern "C" __attribute__((visibility("default"))) time_t time(time_t* out) noexcept
{
    time_t now = time_t(runClockSet() ? runClock() : realClock());
    if (out) *out = now;
    return now;
}

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // A run converts a file track after track, each with lists and blocks of
    // megabytes: what one track frees serves the next, instead of going back
    // to the kernel and coming back as fresh pages. The tool exits soon after.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
#endif
    return runCli(argc, argv);
}
