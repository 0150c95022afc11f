// The random converters seed from the clock. A benchmark executable links
// this and exports it, so that the plug-ins it loads read a fixed clock and
// every run converts alike.
#include <ctime>

extern "C" time_t time(time_t* out) noexcept
{
    if (out) *out = 1000;
    return 1000;
}
