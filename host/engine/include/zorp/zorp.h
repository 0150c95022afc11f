/* The zorp conversion engine for C programs.
 *
 * Build a request (converters, settings, a seed), convert a MIDI file's
 * bytes or a file with it, and read the result: the converted bytes, a
 * report per track, or the error with its kind and message. Nothing here
 * prints or exits. Results and requests are freed by their own functions;
 * strings and bytes a result hands out live as long as the result. No
 * pointer argument may be null.
 *
 * A conversion's seed fixes the clock the random converters read, for that
 * conversion alone; a request without one gets a fresh seed of its own
 * (zorp_result_seed says which). Plug-ins that read the C library's time()
 * see that seed only when the program defines time() in its executable as
 * zorp_plugin_time (below). Conversions on several threads at once are safe (each
 * thread with its own request and result).
 */
#ifndef ZORP_ZORP_H
#define ZORP_ZORP_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zorp_request zorp_request;
typedef struct zorp_result zorp_result;

/* ZORP_ERROR_USAGE: an unknown converter or field, a value out of range.
 * ZORP_ERROR_DATA: a file that cannot be read, a value a record cannot
 * hold, a plug-in that failed. */
typedef enum { ZORP_OK = 0, ZORP_ERROR_DATA = 1, ZORP_ERROR_USAGE = 2 } zorp_error_kind;

/* What a conversion did to one track. */
typedef struct {
    size_t track;     /* 0-based */
    int converted;    /* chosen by the request */
    int rewritten;    /* written from its converted lists, else copied byte for byte */
    size_t notes;     /* notes after the conversion */
    size_t moved, changed, added, removed;
    long events_added; /* other records, after minus before */
    size_t kept_aside; /* notes and tempos a record cannot hold, written back as read */
    size_t repeats_removed;
    uint16_t channels; /* bit c: channel c + 1 */
} zorp_track_report;

/* A request converting with nothing yet; null when out of memory. */
zorp_request* zorp_request_new(void);
void zorp_request_free(zorp_request* request);

/* The chain, in order: a converter ("quantizer", or "quantizer,roller"), a
 * JSON preset file, a setting "CONVERTER.FIELD=VALUE" (applied after the
 * presets). Checked when converting. */
void zorp_request_add_converter(zorp_request* request, const char* names);
void zorp_request_add_preset(zorp_request* request, const char* path);
void zorp_request_add_setting(zorp_request* request, const char* assignment);
/* The clock the random converters read; unset: the time now. */
void zorp_request_set_seed(zorp_request* request, uint32_t seed);
/* A track to convert (0-based); none added: every track. */
void zorp_request_add_track(zorp_request* request, size_t track);
/* The channels every converter converts unless it has its own: "10", "1-9,11-16". */
void zorp_request_set_channels(zorp_request* request, const char* channels);
/* Refuse damaged files instead of repairing them. */
void zorp_request_set_strict(zorp_request* request, int strict);
/* A folder searched for plug-ins before the installed ones. */
void zorp_request_add_plugin_dir(zorp_request* request, const char* directory);

/* Converts the MIDI file in `bytes`, or the file at `path`. Never null
 * unless out of memory; check zorp_result_error. */
zorp_result* zorp_convert_bytes(const uint8_t* bytes, size_t size, const zorp_request* request);
zorp_result* zorp_convert_file(const char* path, const zorp_request* request);
void zorp_result_free(zorp_result* result);

zorp_error_kind zorp_result_error(const zorp_result* result);
/* The error's message; "" without one. */
const char* zorp_result_message(const zorp_result* result);
/* The converted file; null with size 0 after an error. */
const uint8_t* zorp_result_bytes(const zorp_result* result, size_t* size);
/* The clock the random converters read. */
uint32_t zorp_result_seed(const zorp_result* result);
size_t zorp_result_track_count(const zorp_result* result);
/* Fills `out` for track report `index`; returns 0, or -1 past the last. */
int zorp_result_track(const zorp_result* result, size_t index, zorp_track_report* out);
/* What was repaired while reading the file, one line each. */
size_t zorp_result_repair_count(const zorp_result* result);
const char* zorp_result_repair(const zorp_result* result, size_t index);

/* The seed of one file of a run over many, from the run's seed and the
 * file's path relative to its input folder ('/' between folders). */
uint32_t zorp_file_seed(uint32_t run_seed, const char* relative_path);

/* What time() should tell a plug-in: during a conversion on this thread
 * its seed, otherwise the real time; stored in *out unless out is null.
 * A library cannot replace time() for the program that loads it, so a
 * program whose plug-ins read time() defines, in the executable:
 *     time_t time(time_t* out) { return zorp_plugin_time(out); }
 * and links with -Wl,--export-dynamic-symbol=time (or -rdynamic), so that
 * plug-ins loaded later find it; the zorp tool does so. */
time_t zorp_plugin_time(time_t* out);

#ifdef __cplusplus
}
#endif

#endif
