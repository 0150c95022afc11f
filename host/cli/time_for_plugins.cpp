// The C library's time() as the tool's plug-ins see it. A plug-in seeds its
// random draws from time(); defined here, in the executable, it wins over the
// C library's for every library the tool loads, so a conversion's seed
// reaches plug-ins built elsewhere just as it reaches those that ask the
// clock library. With no seed set it is the real time. Only the executable
// does this: libzorp.so leaves time() to the program that embeds it.
#include <time.h>

#include "plugin_clock.h"

extern "C" time_t time(time_t* out) noexcept { return ZorpPluginTime(out); }
