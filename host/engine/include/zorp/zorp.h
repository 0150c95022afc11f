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
/* What the error is about, as data, for a program that words errors in
 * its own terms (the message words them for the command line). Each text
 * is "" (never null) when it is not part of the fault, without an error,
 * and for a null `result`:
 *   option     the request option at fault: "channels", "tracks",
 *              "converters" (zorp_request_add_converter) or "settings"
 *              (zorp_request_add_setting); "" when a preset is at fault
 *   converter  the converter at fault: "quantizer"
 *   field      its setting as named: "startGrid", "scale.velocity.amount"
 *   value      the value given, as text (a preset's JSON value as JSON)
 *   preset     the path of the preset file at fault
 *   reason     what is wrong, naming no flag, setting or file */
const char* zorp_result_error_option(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_error_converter(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_error_field(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_error_value(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_error_preset(const zorp_result* result) ZORP_NOEXCEPT;
const char* zorp_result_error_reason(const zorp_result* result) ZORP_NOEXCEPT;
/* The track at fault (0-based, as zorp_request_add_track took it) in
 * `*track`, and 0; -1 with `*track` left alone when no track is at fault,
 * without an error, or for a null argument. */
int zorp_result_error_track(const zorp_result* result, size_t* track) ZORP_NOEXCEPT;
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

/* ---- Looking into a song without converting it ----
 *
 * zorp_song_open_bytes reads a MIDI file and works out, in one walk, what
 * it holds: its tracks, the exact tempo map, meters, keys, bar lines,
 * notes and controls, every time in ticks and in seconds (and notes in
 * quarter notes). Tracks count from 0 in file order, channels from 0
 * (channel 10 is 9). Seconds are exact to better than a microsecond: ticks
 * times microseconds per quarter note are summed as whole numbers and
 * divided once. In formats 0 and 1 all tempo events make one map; in
 * format 2 each track is timed by its own.
 *
 * A song is freed by zorp_song_free; what it hands out (names, repairs)
 * lives as long as it. The accessors read a song and never fail in a way
 * that hurts: each item accessor fills `out` and returns 0, or returns -1
 * and leaves `out` alone for a null song, a song that failed to open, a
 * null `out` or an index past the last. Counts are in zorp_song_summary. */
typedef struct zorp_song zorp_song;

typedef struct {
    int format;            /* 0, 1 or 2 */
    int smpte;             /* time counted in SMPTE frames, not ticks per quarter note */
    int ticks_per_quarter; /* 0 for SMPTE time */
    int frames_per_second; /* SMPTE time only: 24, 25, 29 (29.97, drop frame) or 30 */
    int ticks_per_frame;   /* SMPTE time only */
    uint64_t length_ticks; /* the latest end of a track */
    double length_seconds;
    size_t tracks, tempos, meters, keys, bars, notes, controls, repairs; /* how many of each */
    int bars_cut;          /* more than 1048576 bar lines: the rest are left out */
    size_t others;         /* how many other events (zorp_song_other_at) */
} zorp_song_summary;

typedef struct {
    size_t index;
    uint16_t channels;      /* the channels its channel events use (bit c: channel c) */
    /* Each channel's program at its start: that of its first note, else its
     * first program change in the track; -1 when none is given. */
    int start_programs[16];
    size_t notes;
    uint64_t first_tick, last_tick; /* the first note's start and the latest note end; 0 without notes */
    uint64_t end_tick;              /* the end of the track */
    double end_seconds;
} zorp_song_track;

/* A tempo event: from `tick` on a quarter note lasts micros_per_quarter
 * (500000 before the first). By tick; at one tick the last holds. */
typedef struct {
    uint64_t tick;
    uint32_t micros_per_quarter;
    double seconds;
    size_t track;
} zorp_song_tempo;

/* A time signature as written (6/8: numerator 6, denominator 8). */
typedef struct {
    uint64_t tick;
    double seconds;
    size_t track;
    uint32_t numerator, denominator, clocks_per_click, thirty_seconds_per_quarter;
} zorp_song_meter;

typedef struct {
    uint64_t tick;
    double seconds;
    size_t track;
    int sharps; /* -7 to 7: flats below 0 */
    int minor;
} zorp_song_key;

/* A bar line as the converters bar the song: the first meter from tick 0
 * (4/4 without one), each change of meter starting a bar where it stands;
 * none in SMPTE time. `ticks`: to the next bar line by the meter (a change
 * of meter cuts a bar short). */
typedef struct {
    uint64_t tick;
    double seconds;
    uint32_t numerator, denominator, ticks;
} zorp_song_bar;

/* A note-on paired with the first note-off left open on its channel and
 * key in its track; by track, then start. Lengths as read, never shortened. */
typedef struct {
    size_t track;
    uint8_t channel, key, velocity;
    int ended;   /* 0: no note-off; it lasts to the end of its track */
    int program; /* in force on its channel at its start, from any track; -1: none given */
    uint64_t start, end;                  /* ticks */
    double start_quarters, end_quarters;  /* NaN in SMPTE time */
    double start_seconds, end_seconds;
} zorp_song_note;

typedef enum {
    ZORP_CONTROL_CONTROLLER = 0,
    ZORP_CONTROL_PITCH_BEND = 1, /* value -8192 to 8191, 0 the centre */
    ZORP_CONTROL_PROGRAM = 2,
    ZORP_CONTROL_CHANNEL_PRESSURE = 3,
    ZORP_CONTROL_KEY_PRESSURE = 4 /* number: the key */
} zorp_control_kind;

/* A channel event other than a note; by track, then tick. */
typedef struct {
    zorp_control_kind kind;
    size_t track;
    uint8_t channel;
    uint8_t number; /* a controller's number, the key of key pressure; 0 otherwise */
    int value;
    uint64_t tick;
    double seconds;
} zorp_song_control;

/* Any other event: system exclusive, text and other meta events (track
 * names among them), a note-off that ends no note; by track, then tick. */
typedef struct {
    size_t track;
    uint64_t tick;
    uint8_t status;    /* 0xF0 or 0xF7 system exclusive, 0xFF meta, else a channel event's status */
    uint8_t meta_type; /* meta events only */
    int phrase_marker; /* the marker the phrase converter writes */
} zorp_song_other;

/* Reads the MIDI file in `bytes` (`size` bytes), or the file at `path`
 * (messages name it), repairing what ordinary damaged files hold unless
 * `strict` is non-zero. Never null: check zorp_song_error, and free the
 * song. A null `bytes` (even with size 0) or `path` gives a song with
 * ZORP_ERROR_USAGE naming the argument; out of memory gives the
 * ZORP_ERROR_MEMORY song (shared and static; freeing it does nothing). */
zorp_song* zorp_song_open_bytes(const uint8_t* bytes, size_t size, int strict) ZORP_NOEXCEPT;
zorp_song* zorp_song_open_file(const char* path, int strict) ZORP_NOEXCEPT;
/* Frees `song` and what it handed out; null: does nothing. */
void zorp_song_free(zorp_song* song) ZORP_NOEXCEPT;
/* ZORP_OK, or the error's kind; ZORP_ERROR_USAGE for a null `song`. */
zorp_error_kind zorp_song_error(const zorp_song* song) ZORP_NOEXCEPT;
/* The error's message; "" without one; a message saying so for a null
 * `song`. Never null. */
const char* zorp_song_message(const zorp_song* song) ZORP_NOEXCEPT;
/* Fills `out` with the song's header, length and counts and returns 0;
 * -1 (out left alone) for a null argument or a song that failed to open. */
int zorp_song_summary_of(const zorp_song* song, zorp_song_summary* out) ZORP_NOEXCEPT;
/* One item each, as described above: 0, or -1 with `out` left alone. */
int zorp_song_track_at(const zorp_song* song, size_t index, zorp_song_track* out) ZORP_NOEXCEPT;
int zorp_song_tempo_at(const zorp_song* song, size_t index, zorp_song_tempo* out) ZORP_NOEXCEPT;
int zorp_song_meter_at(const zorp_song* song, size_t index, zorp_song_meter* out) ZORP_NOEXCEPT;
int zorp_song_key_at(const zorp_song* song, size_t index, zorp_song_key* out) ZORP_NOEXCEPT;
int zorp_song_bar_at(const zorp_song* song, size_t index, zorp_song_bar* out) ZORP_NOEXCEPT;
int zorp_song_note_at(const zorp_song* song, size_t index, zorp_song_note* out) ZORP_NOEXCEPT;
int zorp_song_control_at(const zorp_song* song, size_t index, zorp_song_control* out) ZORP_NOEXCEPT;
int zorp_song_other_at(const zorp_song* song, size_t index, zorp_song_other* out) ZORP_NOEXCEPT;
/* Notes `first` onwards into `out`, at most `capacity` of them; returns how
 * many were copied: 0 for a null argument, a failed song or `first` past
 * the last. */
size_t zorp_song_notes(const zorp_song* song, size_t first, zorp_song_note* out, size_t capacity) ZORP_NOEXCEPT;
/* A track's name: the bytes of its first track name event as written (they
 * may hold any byte, even 0), their count in `*length`; "" with 0 for a
 * track without one, a bad index or a failed song. A null `length`: the
 * name is still returned, and ends with a 0 byte in any case. Never null. */
const char* zorp_song_track_name(const zorp_song* song, size_t index, size_t* length) ZORP_NOEXCEPT;
/* What was repaired while reading the file, one line each; "" (never
 * null) for an index past the last. */
const char* zorp_song_repair(const zorp_song* song, size_t index) ZORP_NOEXCEPT;
/* The General MIDI name of `program` (0-127) on `channel` (0-15):
 * "Acoustic Grand Piano"; "Drums" on channel 9 whatever the program; ""
 * for any other value. A static string; never null. */
const char* zorp_instrument_name(int program, int channel) ZORP_NOEXCEPT;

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
