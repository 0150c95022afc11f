// The random converters seed from the clock. The benchmarks run on the main
// thread with its clock fixed, so that every run converts alike.
#include "plugin_clock.h"

namespace {
const bool clockFixed = (ZorpSetThreadClock(1000), true);
}  // namespace
