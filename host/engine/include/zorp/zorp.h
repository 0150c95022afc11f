/* The zorp conversion engine for C programs.
 *
 * Build a request (converters, settings, a seed), convert a MIDI file's
 * bytes or a file with it, and read the result: the converted bytes, a
 * report per track, or the error with its kind and message. Nothing here
 * prints or exits. Results and requests are freed by their own functions;
 * strings and bytes a result hands out live as long as the result.
 *
 * Nothing here aborts its caller. No function lets a C++ exception out; a
 * null pointer argument, an index past the end and running out of memory
 * each give the error value stated at the function's declaration. Functions
 * that change a request return ZORP_OK or that call's error, and a request
 * remembers the first change it could not take: converting with it then
 * gives that error (free it and build another). One exception remains: out
 * of memory while a preset file is read can still end the program, because
 * the JSON library it is read with needs memory to free what it read.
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
#define ZORP_NOEXCEPT noexcept
#else
#define ZORP_NOEXCEPT
#endif

typedef struct zorp_request zorp_request;
typedef struct zorp_result zorp_result;

/* ZORP_ERROR_DATA: a file that cannot be read, a value a record cannot
 * hold, a plug-in that failed.
 * ZORP_ERROR_USAGE: an unknown converter or field, a value out of range, a
 * null pointer argument.
 * ZORP_ERROR_MEMORY: the engine ran out of memory; nothing was converted,
 * and the same call may succeed once memory is free. */
typedef enum { ZORP_OK = 0, ZORP_ERROR_DATA = 1, ZORP_ERROR_USAGE = 2, ZORP_ERROR_MEMORY = 3 } zorp_error_kind;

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

/* The library's version, "MAJOR.MINOR.PATCH": the version `zorp --version`
 * prints. A static string; never null. */
const char* zorp_version(void) ZORP_NOEXCEPT;

/* A request converting with nothing yet. Null when out of memory. */
zorp_request* zorp_request_new(void) ZORP_NOEXCEPT;
/* Frees `request`; null: does nothing. */
void zorp_request_free(zorp_request* request) ZORP_NOEXCEPT;

/* The chain, in order: a converter ("quantizer", or "quantizer,roller"), a
 * JSON preset file, a setting "CONVERTER.FIELD=VALUE" (applied after the
 * presets). The text is copied; its meaning is checked when converting.
 * Each returns ZORP_OK; ZORP_ERROR_USAGE when `request` is null (nothing
 * happens) or the text is null (the request remembers it);
 * ZORP_ERROR_MEMORY when out of memory (the request remembers it). */
zorp_error_kind zorp_request_add_converter(zorp_request* request, const char* names) ZORP_NOEXCEPT;
zorp_error_kind zorp_request_add_preset(zorp_request* request, const char* path) ZORP_NOEXCEPT;
zorp_error_kind zorp_request_add_setting(zorp_request* request, const char* assignment) ZORP_NOEXCEPT;
/* The clock the random converters read; unset: the time now. Returns
 * ZORP_OK; ZORP_ERROR_USAGE when `request` is null. */
zorp_error_kind zorp_request_set_seed(zorp_request* request, uint32_t seed) ZORP_NOEXCEPT;
/* A track to convert (0-based); none added: every track. A track the song
 * does not have is a ZORP_ERROR_USAGE of the conversion. Returns ZORP_OK;
 * ZORP_ERROR_USAGE when `request` is null; ZORP_ERROR_MEMORY when out of
 * memory (the request remembers it). */
zorp_error_kind zorp_request_add_track(zorp_request* request, size_t track) ZORP_NOEXCEPT;
/* The channels every converter converts unless it has its own: "10",
 * "1-9,11-16"; checked when converting. Returns as zorp_request_add_converter. */
zorp_error_kind zorp_request_set_channels(zorp_request* request, const char* channels) ZORP_NOEXCEPT;
/* Refuse damaged files instead of repairing them (`strict` non-zero).
 * Returns ZORP_OK; ZORP_ERROR_USAGE when `request` is null. */
zorp_error_kind zorp_request_set_strict(zorp_request* request, int strict) ZORP_NOEXCEPT;
/* A folder searched for plug-ins before the installed ones. Returns as
 * zorp_request_add_converter. */
zorp_error_kind zorp_request_add_plugin_dir(zorp_request* request, const char* directory) ZORP_NOEXCEPT;

/* Converts the MIDI file in `bytes` (`size` bytes), or the file at `path`.
 * Never null: check zorp_result_error, and free the result. A null
 * `bytes` (even with size 0), `path` or `request` gives a ZORP_ERROR_USAGE
 * result naming the argument; a request that remembers a failed change
 * gives that error. Out of memory anywhere in the conversion gives the
 * ZORP_ERROR_MEMORY result (shared and static; freeing it does nothing),
 * except for the block a plug-in converts a list in: a block that cannot be
 * had is the plug-in's failure, ZORP_ERROR_DATA ("quantizer out of memory
 * for a block of 2080 bytes"), as the tool reports it. */
zorp_result* zorp_convert_bytes(const uint8_t* bytes, size_t size, const zorp_request* request) ZORP_NOEXCEPT;
zorp_result* zorp_convert_file(const char* path, const zorp_request* request) ZORP_NOEXCEPT;
/* Frees `result` and what it handed out; null: does nothing. */
void zorp_result_free(zorp_result* result) ZORP_NOEXCEPT;

/* The accessors below read a result and never fail. Given a null
 * `result` they answer as a failed conversion would: no bytes, no tracks,
 * no repairs, seed 0. */

/* ZORP_OK, or the error's kind; ZORP_ERROR_USAGE for a null `result`. */
zorp_error_kind zorp_result_error(const zorp_result* result) ZORP_NOEXCEPT;
/* The error's message; "" without one; a message saying so for a null
 * `result`. Never null. */
const char* zorp_result_message(const zorp_result* result) ZORP_NOEXCEPT;
/* The converted file, its length in `*size`; null with `*size` 0 after an
 * error or for a null `result`. A null `size`: returns null. */
const uint8_t* zorp_result_bytes(const zorp_result* result, size_t* size) ZORP_NOEXCEPT;
/* The clock the random converters read; 0 after an error. */
uint32_t zorp_result_seed(const zorp_result* result) ZORP_NOEXCEPT;
/* Track reports; 0 after an error. */
size_t zorp_result_track_count(const zorp_result* result) ZORP_NOEXCEPT;
/* Fills `out` for track report `index` and returns 0; returns -1 and
 * leaves `out` alone for an index past the last or a null argument. */
int zorp_result_track(const zorp_result* result, size_t index, zorp_track_report* out) ZORP_NOEXCEPT;
/* What was repaired while reading the file, one line each; "" (never null)
 * for an index past the last. */
size_t zorp_result_repair_count(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_repair(const zorp_result* result, size_t index) ZORP_NOEXCEPT;

/* The seed of one file of a run over many, from the run's seed and the
 * file's path relative to its input folder ('/' between folders). A null
 * path is read as the empty path. Allocates nothing. */
uint32_t zorp_file_seed(uint32_t run_seed, const char* relative_path) ZORP_NOEXCEPT;

#undef ZORP_NOEXCEPT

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
