// The C interface to a song's model. No C++ exception leaves it: out of
// memory becomes the shared out-of-memory song, a null argument an error
// value (see zorp/zorp.h).
#include <exception>
#include <memory>
#include <new>

#include "zorp/engine.h"
#include "zorp/zorp.h"

// The handle a C caller holds: an error, plus the model described from the song when opening and
// describing both succeeded.
struct zorp_song {
    zorp::Error error;
    zorp::SongModel model;
};

namespace {

// What opening a song that runs out of memory gives: made when the library
// loads, so that reporting the failure needs no memory. Freeing it does nothing.
zorp_song outOfMemorySong;
// A static literal, so the out-of-memory message needs no allocation.
const char* const SONG_OUT_OF_MEMORY = "out of memory";

// Allocates a handle that holds only an error; if even that throws, the shared out-of-memory song
// is returned instead, so the result is never null.
zorp_song* failedSong(zorp::ErrorKind kind, const char* message) noexcept
{
    try {
        auto out = std::make_unique<zorp_song>();
        out->error = {kind, message};
        return out.release();
    } catch (...) {
        return &outOfMemorySong;
    }
}

// Runs `open` on a fresh Song and, if it succeeds, describes that song into the handle's model, so
// an error from either step ends up in the handle. Out of memory anywhere yields the shared song.
// Other standard exceptions become data errors carrying their text, and anything else gets a fixed
// message. The Song is local and is gone on return; only the error and the model stay in the
// handle.
template <class Open>
zorp_song* guardedSong(Open&& open) noexcept
{
    try {
        auto out = std::make_unique<zorp_song>();
        zorp::Song song;
        out->error = open(song);
        // A song that opened but cannot be described still gives an error handle; describeSong
        // clears the model in that case.
        if (!out->error) out->error = zorp::describeSong(song, out->model);
        return out.release();
    } catch (const std::bad_alloc&) {
        return &outOfMemorySong;
    } catch (const std::exception& e) {
        return failedSong(zorp::ErrorKind::data, e.what());
    } catch (...) {
        return failedSong(zorp::ErrorKind::data, "an unexpected failure inside the engine");
    }
}

// The model of a song that opened, else null.
const zorp::SongModel* modelOf(const zorp_song* song) noexcept
{
    // Error handles, the out-of-memory one included, expose no model, so every accessor below
    // treats them like a null song.
    return song && song != &outOfMemorySong && !song->error ? &song->model : nullptr;
}

// Copies item `index` of one of the model's lists through `convert`.
template <class Item, class Out, class Convert>
int itemAt(const zorp_song* song, std::vector<Item> zorp::SongModel::*list, size_t index, Out* out,
           Convert&& convert) noexcept
{
    const zorp::SongModel* model = modelOf(song);
    // Gives -1 and leaves *out unwritten for a song without a model, a null `out`, or an index
    // past the list. For example, with 3 notes, index 2 gives 0 and index 3 gives -1.
    if (!model || !out || index >= (model->*list).size()) return -1;
    *out = convert((model->*list)[index]);
    return 0;
}

zorp_song_note noteOf(const zorp::SongNote& n)
{
    // Aggregate initialization fills fields in declaration order, so this order must match the C
    // struct's.
    return {n.track, n.channel, n.key, n.velocity, n.ended, n.program, n.start, n.end,
            n.startQuarters, n.endQuarters, n.startSeconds, n.endSeconds};
}

}  // namespace

extern "C" {

zorp_song* zorp_song_open_bytes(const uint8_t* bytes, size_t size, int strict) noexcept
{
    // Null bytes are refused even with size 0: no pointer argument may be null.
    if (!bytes) return failedSong(zorp::ErrorKind::usage, "zorp_song_open_bytes: bytes is null");
    // The lambda captures the arguments by reference; this is fine because guardedSong calls it
    // before returning.
    return guardedSong([&](zorp::Song& song) {
        zorp::OpenOptions options;
        // Any non-zero `strict` counts as true.
        options.strict = strict != 0;
        return zorp::openSong({bytes, size}, song, options);
    });
}

zorp_song* zorp_song_open_file(const char* path, int strict) noexcept
{
    if (!path) return failedSong(zorp::ErrorKind::usage, "zorp_song_open_file: path is null");
    return guardedSong([&](zorp::Song& song) {
        zorp::OpenOptions options;
        options.strict = strict != 0;
        // The path is passed on as given; openSongFile names "-" as "<stdin>" in its messages.
        return zorp::openSongFile(path, song, options);
    });
}

void zorp_song_free(zorp_song* song) noexcept
{
    // The shared out-of-memory song is static and must never be deleted; a null song is fine,
    // since deleting null does nothing.
    if (song != &outOfMemorySong) delete song;
}

zorp_error_kind zorp_song_error(const zorp_song* song) noexcept
{
    if (!song) return ZORP_ERROR_USAGE;
    // The shared song reports a memory error whatever its stored error holds.
    if (song == &outOfMemorySong) return ZORP_ERROR_MEMORY;
    switch (song->error.kind) {
    case zorp::ErrorKind::none: return ZORP_OK;
    case zorp::ErrorKind::data: return ZORP_ERROR_DATA;
    case zorp::ErrorKind::usage: return ZORP_ERROR_USAGE;
    }
    // Reached only when the kind holds a value outside the enumerators listed above.
    return ZORP_ERROR_DATA;
}

const char* zorp_song_message(const zorp_song* song) noexcept
{
    // A literal, so a caller passing null still gets a readable string and not a null pointer.
    if (!song) return "zorp_song_message: song is null";
    if (song == &outOfMemorySong) return SONG_OUT_OF_MEMORY;
    return song->error.message.c_str();
}

int zorp_song_summary_of(const zorp_song* song, zorp_song_summary* out) noexcept
{
    const zorp::SongModel* m = modelOf(song);
    // The counts are the sizes of the model's lists, so a caller can walk each list with the
    // matching *_at call.
    if (!m || !out) return -1;
    *out = zorp_song_summary{m->format,          m->smpte,          m->ticksPerQuarter, m->framesPerSecond,
                             m->ticksPerFrame,   m->lengthTicks,    m->lengthSeconds,   m->tracks.size(),
                             m->tempos.size(),   m->meters.size(),  m->keys.size(),     m->bars.size(),
                             m->notes.size(),    m->controls.size(), m->repairs.size(), m->barsCut,
                             m->others.size()};
    return 0;
}

int zorp_song_track_at(const zorp_song* song, size_t index, zorp_song_track* out) noexcept
{
    return itemAt(song, &zorp::SongModel::tracks, index, out, [](const zorp::SongTrack& t) {
        zorp_song_track c{t.index, t.channels, {}, t.notes, t.firstTick, t.lastTick, t.endTick, t.endSeconds};
        // The empty braces zero the C array first; the programs are then copied one element at a
        // time, since a C array member cannot be initialized from the engine's container.
        for (int i = 0; i < 16; ++i) c.start_programs[i] = t.startPrograms[size_t(i)];
        return c;
    });
}

int zorp_song_tempo_at(const zorp_song* song, size_t index, zorp_song_tempo* out) noexcept
{
    return itemAt(song, &zorp::SongModel::tempos, index, out, [](const zorp::SongTempo& t) {
        return zorp_song_tempo{t.tick, t.microsPerQuarter, t.seconds, t.track};
    });
}

int zorp_song_meter_at(const zorp_song* song, size_t index, zorp_song_meter* out) noexcept
{
    return itemAt(song, &zorp::SongModel::meters, index, out, [](const zorp::SongMeter& m) {
        return zorp_song_meter{m.tick, m.seconds, m.track, m.numerator, m.denominator, m.clocksPerClick,
                               m.thirtySecondsPerQuarter};
    });
}

int zorp_song_key_at(const zorp_song* song, size_t index, zorp_song_key* out) noexcept
{
    return itemAt(song, &zorp::SongModel::keys, index, out, [](const zorp::SongKey& k) {
        return zorp_song_key{k.tick, k.seconds, k.track, k.sharps, k.minor};
    });
}

int zorp_song_bar_at(const zorp_song* song, size_t index, zorp_song_bar* out) noexcept
{
    return itemAt(song, &zorp::SongModel::bars, index, out, [](const zorp::SongBar& b) {
        return zorp_song_bar{b.tick, b.seconds, b.numerator, b.denominator, b.ticks};
    });
}

int zorp_song_note_at(const zorp_song* song, size_t index, zorp_song_note* out) noexcept
{
    return itemAt(song, &zorp::SongModel::notes, index, out, noteOf);
}

int zorp_song_control_at(const zorp_song* song, size_t index, zorp_song_control* out) noexcept
{
    return itemAt(song, &zorp::SongModel::controls, index, out, [](const zorp::SongControl& c) {
        // The kind passes through its integer value, so the engine's and the C enumerations must
        // keep the same numbering.
        return zorp_song_control{zorp_control_kind(int(c.kind)), c.track, c.channel, c.number, c.value, c.tick,
                                 c.seconds};
    });
}

int zorp_song_other_at(const zorp_song* song, size_t index, zorp_song_other* out) noexcept
{
    return itemAt(song, &zorp::SongModel::others, index, out, [](const zorp::SongOther& o) {
        return zorp_song_other{o.track, o.tick, o.status, o.metaType, o.phraseMarker};
    });
}

// Copies up to `capacity` notes starting at `first` and returns how many it copied. It returns 0
// for a song without a model, a null `out`, or `first` at or past the end. For example, with 10
// notes, first 8 and capacity 5, it copies notes 8 and 9 and returns 2.
size_t zorp_song_notes(const zorp_song* song, size_t first, zorp_song_note* out, size_t capacity) noexcept
{
    const zorp::SongModel* model = modelOf(song);
    if (!model || !out || first >= model->notes.size()) return 0;
    size_t count = std::min(capacity, model->notes.size() - first);
    for (size_t i = 0; i < count; ++i) out[i] = noteOf(model->notes[first + i]);
    return count;
}

const char* zorp_song_track_name(const zorp_song* song, size_t index, size_t* length) noexcept
{
    const zorp::SongModel* model = modelOf(song);
    // An unknown song or index gives an empty string and a length of 0, never null; `length` may
    // itself be null. A known name points into the handle's model.
    bool known = model && index < model->tracks.size();
    const std::string* name = known ? &model->tracks[index].name : nullptr;
    if (length) *length = name ? name->size() : 0;
    return name ? name->c_str() : "";
}

const char* zorp_song_repair(const zorp_song* song, size_t index) noexcept
{
    const zorp::SongModel* model = modelOf(song);
    // An out-of-range index or a song without a model gives an empty string, not null.
    return model && index < model->repairs.size() ? model->repairs[index].c_str() : "";
}

const char* zorp_instrument_name(int program, int channel) noexcept
{
    // Channels outside 0 to 15 give an empty string without any lookup; `program` is passed on
    // unchecked.
    if (channel < 0 || channel > 15) return "";
    return zorp::instrumentName(program, channel);
}

}  // extern "C"
