/* The converter plug-in interface, as a host sees it.
 *
 * A plug-in exports exactly one function, ZorpConvert. The host owns every
 * block passed in: the parameter block, the two variation records and the
 * event block. A call reads the parameter block and the variation records
 * and never writes them; it edits the event list in place inside the event
 * block, may append records behind the end event up to *capacity, and
 * updates *used. When an append would pass *capacity the plug-in frees the
 * block, sets *eventBlock to null and returns 0: the host's list is gone
 * and the host must retry from its own copy with a larger block.
 *
 * Settings live in the plug-in's static storage during a call: one plug-in
 * serves one call at a time; never call the same plug-in from two threads.
 *
 * Event list: packed 8-byte records from the block's first byte, sorted by
 * time (low 24 bits of the first little-endian word) and kind, ended by the
 * end event (byte 3 = 0xFF, byte 4 = 0xFF), which is the last record of the
 * *used bytes. See event.h for the record layout.
 */
#ifndef ZORP_PLUGIN_H
#define ZORP_PLUGIN_H

#include <stdint.h>

#ifdef _WIN32
/* The system's own movable memory (GlobalLock, GlobalUnlock, GlobalFree). */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "globalmem.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One aspect of a performance in a variation record; little-endian. */
typedef struct VariationPair {
    int16_t amount; /* scale record: percentage (100 = unscaled); base record: centre */
    int16_t spread; /* random spread; a draw uses the smaller of the two records' spreads */
} VariationPair;

/* Nine pairs indexed by aspect (VAR_TEMPO .. VAR_RESERVED), 36 bytes. */
typedef struct VariationRecord {
    VariationPair pairs[9];
} VariationRecord;

#if defined(_WIN32)
#define ZORP_EXPORT __declspec(dllexport)
#define ZORP_CALL __cdecl
#else
#define ZORP_EXPORT __attribute__((visibility("default")))
#define ZORP_CALL
#endif

/* Converts the event list in *eventBlock in place.
 *   unused0, unused8  read by no converter
 *   params            the converter's packed little-endian parameter block
 *   eventBlock        handle of the movable block holding the list; set to
 *                     null when the plug-in had to free the block
 *   capacity          the block's size in bytes (never changed)
 *   used              bytes occupied by the list, end event included
 *   variationScale, variationBase   36-byte records, read only
 *   timeSig           byte 0 numerator, byte 1 denominator exponent
 *   resolution        ticks per quarter note, low 16 bits as signed
 *   controller        a controller number, low byte
 * Returns 1 when done or when there was nothing to do, 0 on failure: the
 * block was freed (handle null), or the list was refused untouched (a
 * block that cannot be locked, a *used that is not a positive multiple of 8
 * within *capacity, or no end event inside the used part). */
typedef int32_t(ZORP_CALL* ZorpConvertFn)(int32_t unused0, const void* params,
    HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
    const VariationRecord* variationScale, const VariationRecord* variationBase,
    uint32_t timeSig, int32_t unused8, uint32_t resolution, uint32_t controller);

ZORP_EXPORT int32_t ZORP_CALL ZorpConvert(int32_t unused0, const void* params,
    HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
    const VariationRecord* variationScale, const VariationRecord* variationBase,
    uint32_t timeSig, int32_t unused8, uint32_t resolution, uint32_t controller);

#ifdef __cplusplus
}
#endif

#endif
