// zorp._zorp's song functions: a song's model (zorp/song_model.h) as NumPy
// structured arrays, and a MIDI file from such arrays. Tracks and channels
// count from 1 here, as the package counts them.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <span>

#include "module_parts.h"
#include "zorp/engine.h"

namespace py = pybind11;

namespace {

// One row of the notes array. Field names and order must match PYBIND11_NUMPY_DTYPE in
// addSongFunctions, which makes them the NumPy column names. track and channel count from 1, start
// and end are ticks, and the rest are the same times in quarters and seconds.
struct NoteRow {
    int32_t track, channel, key, velocity, program;
    bool ended;
    int64_t start, end;
    double start_quarter, end_quarter, start_second, end_second;
};
struct TempoRow {
    int64_t tick;
    double seconds;
    int64_t micros_per_quarter;
    int32_t track;
};
struct MeterRow {
    int64_t tick;
    double seconds;
    int32_t numerator, denominator, clocks_per_click, thirty_seconds_per_quarter, track;
};
struct KeyRow {
    int64_t tick;
    double seconds;
    int32_t sharps;
    bool minor;
    int32_t track;
};
struct BarRow {
    int64_t tick;
    double seconds;
    int32_t numerator, denominator, ticks;
};
// kind holds zorp::ControlKind as a number; songBytes reads it back the same way.
struct ControlRow {
    int32_t track, channel, kind, number, value;
    int64_t tick;
    double seconds;
};
struct OtherRow {
    int32_t track;
    int64_t tick;
    int32_t status, meta_type;
    bool phrase_marker;
};

// Allocates a 1-D structured array of exactly items.size() rows and fills it in order, so row i is
// convert(items[i]); an empty vector gives an empty array. Row's dtype must already be registered,
// which addSongFunctions does before defining the functions.
template <class Row, class Item, class Convert>
py::array_t<Row> rows(const std::vector<Item>& items, Convert&& convert)
{
    py::array_t<Row> out(py::ssize_t(items.size()));
    Row* row = out.mutable_data();
    for (const Item& item : items) *row++ = convert(item);
    return out;
}

// 0-based engine index to the package's count, e.g. track 0 becomes 1.
int32_t fromOne(size_t index) { return int32_t(index + 1); }

py::dict modelDict(const zorp::SongModel& m)
{
    py::dict d;
    d["format"] = m.format;
    d["smpte"] = m.smpte;
    d["ticks_per_quarter"] = m.ticksPerQuarter;
    d["frames_per_second"] = m.framesPerSecond;
    d["ticks_per_frame"] = m.ticksPerFrame;
    d["length_ticks"] = m.lengthTicks;
    d["length_seconds"] = m.lengthSeconds;
    d["bars_cut"] = m.barsCut;
    d["repairs"] = m.repairs;
    py::list tracks;
    for (const zorp::SongTrack& t : m.tracks) {
        py::dict track;
        track["number"] = fromOne(t.index);
        track["name"] = py::bytes(t.name);
        py::list channels;
        py::dict programs, instruments;
        for (int c = 0; c < 16; ++c) {
            // t.channels is a bit mask: bit c set means channel c + 1 is used, e.g. 0x0201 gives
            // channels 1 and 10.
            if (!(t.channels >> c & 1)) continue;
            channels.append(c + 1);
            // Maps are keyed by the 1-based channel. A negative start program is kept as is here
            // but looked up as program 0 for the instrument name, which gets the 0-based channel.
            programs[py::int_(c + 1)] = t.startPrograms[size_t(c)];
            instruments[py::int_(c + 1)] = zorp::instrumentName(std::max(t.startPrograms[size_t(c)], 0), c);
        }
        track["channels"] = channels;
        track["programs"] = programs;
        track["instruments"] = instruments;
        track["notes"] = t.notes;
        track["first_tick"] = t.firstTick;
        track["last_tick"] = t.lastTick;
        track["end_tick"] = t.endTick;
        track["end_seconds"] = t.endSeconds;
        tracks.append(track);
    }
    d["tracks"] = tracks;
    // Only track and channel shift to counting from 1; key, velocity and program are passed
    // through, and tick times widen to int64.
    d["notes"] = rows<NoteRow>(m.notes, [](const zorp::SongNote& n) {
        return NoteRow{fromOne(n.track), n.channel + 1, n.key, n.velocity, n.program, n.ended,
                       int64_t(n.start), int64_t(n.end), n.startQuarters, n.endQuarters, n.startSeconds,
                       n.endSeconds};
    });
    d["tempos"] = rows<TempoRow>(m.tempos, [](const zorp::SongTempo& t) {
        return TempoRow{int64_t(t.tick), t.seconds, t.microsPerQuarter, fromOne(t.track)};
    });
    d["meters"] = rows<MeterRow>(m.meters, [](const zorp::SongMeter& t) {
        return MeterRow{int64_t(t.tick), t.seconds, int32_t(t.numerator), int32_t(t.denominator),
                        int32_t(t.clocksPerClick), int32_t(t.thirtySecondsPerQuarter), fromOne(t.track)};
    });
    d["keys"] = rows<KeyRow>(m.keys, [](const zorp::SongKey& k) {
        return KeyRow{int64_t(k.tick), k.seconds, k.sharps, k.minor, fromOne(k.track)};
    });
    d["bars"] = rows<BarRow>(m.bars, [](const zorp::SongBar& b) {
        return BarRow{int64_t(b.tick), b.seconds, int32_t(b.numerator), int32_t(b.denominator), int32_t(b.ticks)};
    });
    d["controls"] = rows<ControlRow>(m.controls, [](const zorp::SongControl& c) {
        return ControlRow{fromOne(c.track), c.channel + 1, int32_t(c.kind), c.number, c.value, int64_t(c.tick),
                          c.seconds};
    });
    d["others"] = rows<OtherRow>(m.others, [](const zorp::SongOther& o) {
        return OtherRow{fromOne(o.track), int64_t(o.tick), o.status, o.metaType, o.phraseMarker};
    });
    return d;
}

// The error dict and the model of the MIDI file `data` (None on error).
py::tuple songModel(const py::bytes& data, bool strict)
{
    char* start = nullptr;
    Py_ssize_t size = 0;
    // Takes the bytes object's buffer without copying; on failure a Python error is already set
    // and is raised as it is.
    if (PyBytes_AsStringAndSize(data.ptr(), &start, &size) != 0) throw py::error_already_set();
    zorp::Error error;
    zorp::SongModel model;
    {
        // Inside this block only C++ objects are touched, so the engine runs without the GIL.
        py::gil_scoped_release unlocked;  // bytes cannot change: they stay valid meanwhile
        zorp::Song song;
        zorp::OpenOptions options;
        options.strict = strict;
        error = zorp::openSong({reinterpret_cast<const uint8_t*>(start), size_t(size)}, song, options);
        // The model is built only from a song that opened; error then holds whichever step failed.
        if (!error) error = zorp::describeSong(song, model);
    }
    // On error the model is None; the error dict always comes first, with kind "" on success.
    if (error) return py::make_tuple(zorp_python::errorDict(error), py::none());
    return py::make_tuple(zorp_python::errorDict(error), modelDict(model));
}

using Columns = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// A table's rows of `width` whole numbers each.
std::span<const int64_t> table(const Columns& columns, size_t width, size_t& count)
{
    // Expects shape (rows, width), e.g. (n, 6) for notes; zero rows is accepted and gives count 0.
    // Columns has forcecast and c_style, so the data is contiguous int64 in row order.
    if (columns.ndim() != 2 || size_t(columns.shape(1)) != width)
        throw py::value_error("a table of " + std::to_string(width) + " columns was expected");
    count = size_t(columns.shape(0));
    // Row i starts at index i * width of the span.
    return {columns.data(), count * width};
}

// Rejects 0 and below with a ValueError naming `what`, e.g. "track 0: count from 1"; no upper
// bound is checked here.
size_t toZero(int64_t fromOne, const char* what)
{
    if (fromOne < 1) throw py::value_error(std::string(what) + " " + std::to_string(fromOne) + ": count from 1");
    return size_t(fromOne - 1);
}

uint64_t tickOf(int64_t tick)
{
    if (tick < 0) throw py::value_error("tick " + std::to_string(tick) + ": times start at 0");
    return uint64_t(tick);
}

// The error dict and the bytes of a file built from tables (tracks and
// channels from 1, times in ticks): notes (track, channel, key, velocity,
// start, end), tempos (tick, micros, track), meters (tick, numerator,
// denominator, clocks, 32nds, track), controls (kind, track, channel,
// number, value, tick). A value no table cell can mean raises ValueError.
py::tuple songBytes(int ticksPerQuarter, int format, const std::vector<py::bytes>& names, const Columns& notes,
                    const Columns& tempos, const Columns& meters, const Columns& controls)
{
    // Tracks are numbered by their order in `names`; a note's track is not checked here against
    // how many names were given.
    zorp::SongModel model;
    model.ticksPerQuarter = ticksPerQuarter;
    model.format = format;
    for (const py::bytes& name : names) {
        zorp::SongTrack track;
        track.index = model.tracks.size();
        track.name = std::string(name);
        model.tracks.push_back(std::move(track));
    }
    size_t count = 0;
    auto n = table(notes, 6, count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t* r = &n[i * 6];
        zorp::SongNote note;
        note.track = toZero(r[0], "track");
        int64_t channel = r[1] - 1;
        note.channel = uint8_t(channel < 0 || channel > 15 ? 16 : channel);  // 16: refused as out of range
        // Keys outside 0..127 become 128, which no key can be, while velocities outside that range
        // become 0.
        note.key = uint8_t(r[2] < 0 || r[2] > 127 ? 128 : r[2]);
        note.velocity = uint8_t(r[3] < 0 || r[3] > 127 ? 0 : r[3]);
        note.start = tickOf(r[4]);
        note.end = tickOf(r[5]);
        model.notes.push_back(note);
    }
    auto t = table(tempos, 3, count);
    for (size_t i = 0; i < count; ++i)
        model.tempos.push_back({tickOf(t[i * 3]), uint32_t(std::clamp<int64_t>(t[i * 3 + 1], 0, 0x1000000)), 0,
                                toZero(t[i * 3 + 2], "track")});
    auto m = table(meters, 6, count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t* r = &m[i * 6];
        // Clamps each meter value to 0..0x10000, e.g. a denominator of -3 becomes 0 and 70000
        // becomes 65536.
        auto word = [](int64_t v) { return uint32_t(std::clamp<int64_t>(v, 0, 0x10000)); };
        zorp::SongMeter meter;
        meter.tick = tickOf(r[0]);
        meter.numerator = word(r[1]);
        meter.denominator = word(r[2]);
        meter.clocksPerClick = word(r[3]);
        meter.thirtySecondsPerQuarter = word(r[4]);
        meter.track = toZero(r[5], "track");
        model.meters.push_back(meter);
    }
    auto c = table(controls, 6, count);
    for (size_t i = 0; i < count; ++i) {
        const int64_t* r = &c[i * 6];
        // Unlike channels and numbers, which are mapped to out-of-range markers, an unknown kind
        // raises at once.
        if (r[0] < 0 || r[0] > int64_t(zorp::ControlKind::keyPressure)) throw py::value_error("unknown control kind");
        int64_t channel = r[2] - 1;
        model.controls.push_back({zorp::ControlKind(r[0]), toZero(r[1], "track"),
                                  uint8_t(channel < 0 || channel > 15 ? 16 : channel),
                                  uint8_t(r[3] < 0 || r[3] > 127 ? 128 : r[3]),
                                  int(std::clamp<int64_t>(r[4], -100000, 100000)), tickOf(r[5]), 0});
    }
    std::vector<uint8_t> bytes;
    zorp::Error error;
    {
        // The model and the output are local, so the engine writes them without the GIL.
        py::gil_scoped_release unlocked;
        error = zorp::songBytes(model, bytes);
    }
    // The bytes are returned even when error is set, holding whatever songBytes left in them.
    return py::make_tuple(zorp_python::errorDict(error),
                          py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

// Registers the row dtypes before defining the functions that build or accept these arrays.
void addSongFunctions(py::module_& m)
{
    PYBIND11_NUMPY_DTYPE(NoteRow, track, channel, key, velocity, program, ended, start, end, start_quarter,
                         end_quarter, start_second, end_second);
    PYBIND11_NUMPY_DTYPE(TempoRow, tick, seconds, micros_per_quarter, track);
    PYBIND11_NUMPY_DTYPE(MeterRow, tick, seconds, numerator, denominator, clocks_per_click,
                         thirty_seconds_per_quarter, track);
    PYBIND11_NUMPY_DTYPE(KeyRow, tick, seconds, sharps, minor, track);
    PYBIND11_NUMPY_DTYPE(BarRow, tick, seconds, numerator, denominator, ticks);
    PYBIND11_NUMPY_DTYPE(ControlRow, track, channel, kind, number, value, tick, seconds);
    PYBIND11_NUMPY_DTYPE(OtherRow, track, tick, status, meta_type, phrase_marker);
    m.def("song_model", &songModel, py::arg("data"), py::arg("strict"));
    m.def("song_bytes", &songBytes, py::arg("ticks_per_quarter"), py::arg("format"), py::arg("names"),
          py::arg("notes"), py::arg("tempos"), py::arg("meters"), py::arg("controls"));
}
