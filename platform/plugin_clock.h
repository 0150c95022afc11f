/* The clock the converter plug-ins seed their random generator from.
 *
 * A plug-in reads the calendar time in whole seconds. A host that wants a
 * conversion to be reproducible sets the clock of the thread that makes the
 * call; every other thread, and every host that sets nothing, reads the
 * real time. The setting belongs to one thread, so conversions on several
 * threads can each have their own.
 */
#ifndef ZORP_PLUGIN_CLOCK_H
#define ZORP_PLUGIN_CLOCK_H

#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds since the Unix epoch, low 32 bits: the calling thread's set
 * clock, or the C library's time(). */
uint32_t ZorpClockSeconds(void);

/* Fixes the calling thread's clock at `seconds`. */
void ZorpSetThreadClock(uint32_t seconds);

/* Lets the calling thread read the real time again. */
void ZorpClearThreadClock(void);

/* What the C library's time() should tell a plug-in: the calling thread's
 * set clock, or the real time as time() reads it. A program that loads
 * plug-ins which read time() defines time() in its executable to return
 * this, so that a set clock reaches them too. Stores the value in *out
 * unless out is null. */
time_t ZorpPluginTime(time_t* out);

#ifdef __cplusplus
}
#endif

#endif
