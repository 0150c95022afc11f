// The zorp command-line tool.
#include <ctime>

#include "cli.h"
#include "run_clock.h"
#include "run_memory.h"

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
    keepFreedMemoryForTheRun();
    return runCli(argc, argv);
}
