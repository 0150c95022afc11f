// The zorp conversion engine for programs that embed it.
//
// Open a Standard MIDI File from bytes or a path, convert it through a chain
// of converter plug-ins, and get the converted bytes and a report per track.
// Errors are values: nothing here prints, exits or throws on bad input.
//
// Reproducible: a request's seed is the clock the random converters read,
// fixed for the calls of that conversion on the calling thread alone. A
// request without one gets a fresh seed of its own (Result::seed says which,
// and passing it back gives the same bytes).
//
// Plug-ins built elsewhere may read the clock through the C library's time()
// instead of the clock library. A library cannot change time() for the
// program that embeds it, so for a seed to reach such plug-ins the program
// defines time() in its executable (zorp_plugin_time, from zorp/zorp.h, is
// the seed during a conversion on the calling thread, else the real time):
//     extern "C" time_t time(time_t* out) noexcept { return zorp_plugin_time(out); }
// and links with -Wl,--export-dynamic-symbol=time (or -rdynamic) so that
// plug-ins loaded later find it, as the zorp tool does.
//
// Threads: conversions on several threads at once are safe and give the
// same bytes as one after another. A plug-in serves one call at a time, so
// each plug-in file is loaded in as many copies as calls run on it at once,
// at most one per core; a call holds its copy for its duration, and a call
// beyond that (or beyond the copies the system let us make) waits until a
// copy is free. Copies are never unloaded: once loaded, a copy stays in
// memory until the program ends.
//
// Binary interface: this C++ interface is for programs built with the same
// compiler and standard library as this copy of libzorp, and it may change
// from version to version (its types' layouts included). The C interface,
// zorp/zorp.h, is the only stable binary interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chain.h"
#include "event.h"
#include "song_model.h"

namespace zorp {

// usage: an unknown converter, field or option, a value out of range.
// data: a file that cannot be read, a value a record cannot hold, a
// plug-in that failed.
enum class ErrorKind { none, data, usage };

struct Error {
    ErrorKind kind = ErrorKind::none;
    std::string message;  // as the command line words it
    // What is at fault, as data for each face to word in its own terms
    // (the command line's flags appear in `message` alone). Each part is
    // empty when it is not part of the fault; `reason` is set with any.
    std::string option;     // the Request option at fault: "channels", "maxGrowth", "tracks", and of its
                            // chain "converters" or "settings" (a preset at fault names itself below)
    std::string converter;  // the converter at fault: "quantizer"
    std::string field;      // its setting as named: "startGrid", "rollKeys[6]", "scale.velocity.amount"
    std::string value;      // the value given, as text (a preset's JSON value as JSON, its text as itself)
    std::optional<size_t> track;       // the track at fault, 0-based
    std::string presetFile;            // the preset of Chain::presetFiles at fault
    std::optional<size_t> presetText;  // the preset of Chain::presetTexts at fault, 0-based
    std::string reason;     // what is wrong, in words that name no flag, parameter or file

    Error() = default;
    Error(ErrorKind what, std::string text) : kind(what), message(std::move(text)) {}
    explicit operator bool() const { return kind != ErrorKind::none; }
};

// The largest file read from a path unless told otherwise, in bytes.
inline constexpr uint64_t DEFAULT_MAX_INPUT = uint64_t(1) << 30;

struct OpenOptions {
    bool strict = false;                       // refuse a damaged file instead of repairing it
    uint64_t maxInput = DEFAULT_MAX_INPUT;     // the largest file read from a path, in bytes
};

// A MIDI file read into memory, with what was repaired while reading it.
class Song {
public:
    Song();
    ~Song();
    Song(Song&&) noexcept;
    Song& operator=(Song&&) noexcept;
    Song(const Song&);
    Song& operator=(const Song&);

    size_t trackCount() const;
    int format() const;
    bool smpte() const;    // time counted in SMPTE frames, not ticks per quarter note
    int division() const;  // ticks per quarter note (or the raw SMPTE division)
    const std::vector<std::string>& repairs() const;

private:
    struct Data;
    std::unique_ptr<Data> data_;
    // What a song holds is the layers' business below the faces: they
    // reach it through these (host/engine/song_data.h), nothing else does.
    friend Data& songData(Song& song);
    friend const Data& songData(const Song& song);
};

// Reads `bytes` as a MIDI file. The message says what is wrong, without a
// file name. On error `song` is left as it was: the song it held before, or
// an empty one (no tracks) as a new Song is.
Error openSong(std::span<const uint8_t> bytes, Song& song, const OpenOptions& options = {});
// Reads the file at `path` ("-": standard input); the message names it. On
// error `song` is left as it was, as by openSong.
Error openSongFile(const std::string& path, Song& song, const OpenOptions& options = {});

// Reads all of `path` ("-": standard input) as openSongFile does, at most
// `maxBytes`. With a `magic`, stops after the first bytes when they differ
// from it (openSong then refuses them), so that a stream of something else
// is not read to its end. The message names the file.
Error readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes = DEFAULT_MAX_INPUT,
                    std::string_view magic = {});

// Why a path cannot be opened, from its errno, in the words of those
// messages ("a loop of symbolic links" for ELOOP, else the system's).
std::string openFailureReason(int err);

struct Request {
    Chain chain;
    std::optional<uint32_t> seed;  // the clock the random converters read; none: a fresh seed
    std::vector<size_t> tracks;    // 0-based; empty: every track
    std::optional<std::string> channels;  // every converter's channels ("10", "1-9,11-16") unless it has its own
    bool wholeTracks = false;   // a track's channels as one list, not one list per channel
    bool singleMeter = false;   // the whole song with its first meter
    bool clampLengths = false;  // notes longer than 65535 ticks shortened
    bool clampTempo = false;    // tempos above 255 beats per minute read as 255
    int64_t maxGrowth = 64;     // the result may hold this many times the records read, plus 1048576
    std::vector<std::string> pluginDirectories;  // searched first, then beside the program and installed
    bool keepLists = false;     // fill TrackReport::before and after
    bool countChanges = true;   // fill the note counts (a walk over both lists)
};

// What a conversion did to one track.
struct TrackReport {
    size_t track = 0;        // 0-based
    bool converted = false;  // chosen by the request
    bool rewritten = false;  // written from its converted lists (else copied byte for byte)
    size_t notes = 0;        // notes after the conversion
    size_t moved = 0, changed = 0, added = 0, removed = 0;
    long eventsAdded = 0;    // other records, after minus before
    size_t silentNotes = 0, clampedLengths = 0;
    size_t keptAside = 0;       // notes and tempos a record cannot hold, written back as read
    size_t repeatsRemoved = 0;  // notes the quantizer removed as repeats
    uint16_t channels = 0;      // the channels converted (bit c: channel c + 1)
    int retries = 0;            // how often a plug-in's block had to grow
    std::vector<Event> before, after;  // the records as read and as converted, with Request::keepLists
};

struct Conversion;  // what a picture of the conversion needs (kept with Request::keepLists)

struct Result {
    Error error;                     // on error nothing else is filled
    std::vector<uint8_t> bytes;      // the converted file
    std::vector<TrackReport> tracks;
    std::vector<std::string> log;    // detail: where values were kept aside, which clock was read
    uint32_t seed = 0;               // the clock the random converters read (the fresh one when none was asked)
    bool seedUsed = false;           // a converter of the chain draws from it
    uint16_t chainChannels = 0;      // the channels some converter of the chain converts
    std::shared_ptr<const Conversion> detail;
    // Settings that convert but are likely not meant: a resolution other
    // than the file's. Shown to the user; the conversion is done anyway.
    std::vector<std::string> warnings;
};

// The records the converters see in each track of `song` (all its channels
// in one list), without converting: notes too long and tempos too fast for
// a record clamped.
Error trackRecords(const Song& song, std::vector<std::vector<Event>>& lists);

// Looks into `song` without converting it: its tracks, exact tempo map,
// meters, keys, bar lines, notes and controls (zorp/song_model.h), all in
// one walk. On error (a track whose bytes cannot be decoded again, which a
// song as read never has) `model` is left empty. Out of memory throws
// std::bad_alloc, as every call here.
Error describeSong(const Song& song, SongModel& model);

// A MIDI file written from `model`, as its times in ticks give it (seconds
// and quarter notes are not read): format 1 (0 when the model asks for it
// and has one track), each tempo, meter, key, control and note in the track
// it names, each track named as the model names it, notes as note-on and
// note-off pairs ordered so that describeSong pairs them as they are. A
// usage error names the item the file cannot hold ("note 3: ...").
Error songBytes(const SongModel& model, std::vector<uint8_t>& bytes);

// Checks a request without a song: its chain (converters, presets,
// settings), channels and limits. convert() checks the same first.
Error checkRequest(const Request& request);

// Converts `song` (pass it with std::move when it is not needed again).
Result convert(Song song, const Request& request);

// The converted file as parts to write one after another, never joined
// into one buffer: the tracks left as read are viewed where they lie.
struct FilePieces {
    std::vector<std::span<const uint8_t>> parts;
    size_t size = 0;                  // of all the parts
    std::shared_ptr<const void> keep;  // what the parts point into, with the result's detail
};

// Converts as convert() does, but leaves Result::bytes empty and fills
// `pieces` instead (valid while `pieces` and the result live).
Result convertToPieces(Song song, const Request& request, FilePieces& pieces);

// Track lists as users give them: "2,3" or "2-4", counted from 1, appended
// to `out` as 0-based indices. Returns false with `error` for a list that
// is malformed, runs backwards, passes track 65535 or names no track.
bool parseTracks(const std::vector<std::string>& texts, std::vector<size_t>& out, std::string& error);

// "the file has 4 tracks (1-4)"; with `twoFiles`, "the files have at most ...".
std::string trackCountText(size_t count, bool twoFiles = false);

// An error naming the highest chosen track at or past `count`; nullopt when
// the file has every chosen track.
std::optional<std::string> missingTrack(const std::vector<size_t>& chosen, size_t count, bool twoFiles = false);
// The same as a usage Error with option "tracks", the track and the reason
// (no error when the file has every chosen track).
Error missingTrackError(const std::vector<size_t>& chosen, size_t count);

// The seed of one file of a run over many: FNV-1a (32 bits) over the run's
// seed as four little-endian bytes followed by the file's path relative to
// its input folder, folders joined with '/' (a file named alone: its name).
// The same file converts to the same bytes whatever the order or the
// parallelism of the run, and alone with this seed.
uint32_t fileSeed(uint32_t runSeed, std::string_view relativePath);

// A new seed, different from call to call (the system's random bytes): what
// a conversion given no seed reads, and what a run over many draws once.
uint32_t freshSeed();

// The converters there are, in the order of a typical chain.
std::vector<std::string> converterNames();

// The same as a list for messages: "quantizer, doubler, ...".
std::string converterList();

// A channel mask (bit c: channel c + 1) as users write it: "10", "1-9, 11-16".
std::string channelListText(uint16_t mask);

// A field of a converter's parameter block, as its help describes it.
struct FieldDescription {
    std::string name;
    std::string type;      // "int16" or "float64"
    size_t count = 1;      // 1, or the elements of an array
    double low = 0, high = 0;      // accepted values, both included
    std::vector<double> defaults;  // one per element
    std::string unit, help;
};

// A converter: what it does, the channels it converts unless told, its
// fields. Settings also take "channels", "controller", "resolution",
// "timeSig" and the variation pairs "scale.ASPECT.amount|spread" and
// "base.ASPECT.amount|spread" (see converterHelp).
struct ConverterDescription {
    std::string name, summary, notes;
    uint16_t defaultChannels = 0xFFFF;  // bit c: channel c + 1
    bool readsClock = false;            // its result depends on the seed
    std::vector<FieldDescription> fields;
};

std::vector<ConverterDescription> describeConverters();

// A converter's help: what it does at its defaults, on which channels, and
// every field with its range, default and unit. Empty for an unknown name.
std::string converterHelp(const std::string& name);

}  // namespace zorp
