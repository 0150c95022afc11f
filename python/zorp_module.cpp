// zorp._zorp: the engine's API (zorp/engine.h) for the package zorp.
//
// Thin on purpose: the package's __init__.py checks what callers pass and
// raises the errors; here values only change form. Errors come back as
// dicts (errorDict), kind "" when there is none. The GIL is released
// while the engine reads or converts a song, so threads convert in parallel.
#include <Python.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <span>

#include "module_parts.h"
#include "zorp/engine.h"

namespace py = pybind11;

namespace {

const char* kindName(zorp::ErrorKind kind)
{
    switch (kind) {
    case zorp::ErrorKind::none: return "";
    case zorp::ErrorKind::data: return "data";
    case zorp::ErrorKind::usage: return "usage";
    }
    return "data";
}

py::object indexOrNone(const std::optional<size_t>& index)
{
    if (index) return py::int_(*index);
    return py::none();
}

// The bytes of a Python bytes object, valid while the caller holds it (bytes
// cannot change, so they stay valid with the GIL released).
std::span<const uint8_t> viewOf(const py::bytes& data)
{
    char* start = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &start, &size) != 0) throw py::error_already_set();
    return {reinterpret_cast<const uint8_t*>(start), size_t(size)};
}

// Channels as users count them: bit c of the mask is channel c + 1.
std::vector<int> channelNumbers(uint16_t mask)
{
    std::vector<int> channels;
    for (int c = 0; c < 16; ++c)
        if (mask >> c & 1) channels.push_back(c + 1);
    return channels;
}

py::dict trackReport(const zorp::TrackReport& t)
{
    py::dict d;
    d["track"] = t.track + 1;
    d["converted"] = t.converted;
    d["rewritten"] = t.rewritten;
    d["channels"] = channelNumbers(t.channels);
    d["notes"] = t.notes;
    d["moved"] = t.moved;
    d["changed"] = t.changed;
    d["added"] = t.added;
    d["removed"] = t.removed;
    d["events_added"] = t.eventsAdded;
    d["silent_notes"] = t.silentNotes;
    d["clamped_lengths"] = t.clampedLengths;
    d["kept_aside"] = t.keptAside;
    d["repeats_removed"] = t.repeatsRemoved;
    d["retries"] = t.retries;
    return d;
}

// Opens and converts `data`; a dict with the error pair, the converted
// bytes, the track reports, the repairs, the log and the seed.
py::dict convertBytes(const py::bytes& data, const zorp::Request& request, bool strict)
{
    std::span<const uint8_t> bytes = viewOf(data);
    zorp::Result result;
    std::vector<std::string> repairs;
    {
        py::gil_scoped_release unlocked;
        zorp::Song song;
        zorp::OpenOptions options;
        options.strict = strict;
        result.error = zorp::openSong(bytes, song, options);
        if (!result.error) {
            repairs = song.repairs();
            result = zorp::convert(std::move(song), request);
        }
    }
    return zorp_python::conversionDict(result, repairs);
}

}  // namespace

py::dict zorp_python::errorDict(const zorp::Error& error)
{
    py::dict d;
    d["kind"] = kindName(error.kind);
    d["message"] = error.message;
    d["option"] = error.option;
    d["converter"] = error.converter;
    d["field"] = error.field;
    d["value"] = error.value;
    d["track"] = indexOrNone(error.track);
    d["preset_file"] = error.presetFile;
    d["preset_text"] = indexOrNone(error.presetText);
    d["reason"] = error.reason;
    return d;
}

py::dict zorp_python::conversionDict(const zorp::Result& result, const std::vector<std::string>& repairs)
{
    py::dict out;
    out["error"] = errorDict(result.error);
    out["data"] = py::bytes(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size());
    py::list tracks;
    for (const zorp::TrackReport& t : result.tracks) tracks.append(trackReport(t));
    out["tracks"] = tracks;
    out["repairs"] = repairs;
    out["log"] = result.log;
    out["seed"] = result.seed;
    out["seed_used"] = result.seedUsed;
    return out;
}

namespace {

py::dict fieldDict(const zorp::FieldDescription& f)
{
    py::dict d;
    d["name"] = f.name;
    d["type"] = f.type;
    d["count"] = f.count;
    d["low"] = f.low;
    d["high"] = f.high;
    d["defaults"] = f.defaults;
    d["unit"] = f.unit;
    d["help"] = f.help;
    return d;
}

py::list describeConverters()
{
    py::list all;
    for (const zorp::ConverterDescription& c : zorp::describeConverters()) {
        py::dict d;
        d["name"] = c.name;
        d["summary"] = c.summary;
        d["notes"] = c.notes;
        d["default_channels"] = channelNumbers(c.defaultChannels);
        d["reads_clock"] = c.readsClock;
        py::list fields;
        for (const zorp::FieldDescription& f : c.fields) fields.append(fieldDict(f));
        d["fields"] = fields;
        all.append(d);
    }
    return all;
}

}  // namespace

void addSongFunctions(py::module_& m);  // song_binding.cpp

PYBIND11_MODULE(_zorp, m)
{
    m.doc() = "The zorp engine's API; use the package zorp, which checks arguments and raises errors.";
    m.attr("__version__") = ZORP_VERSION;

    py::class_<zorp::Chain>(m, "Chain")
        .def(py::init<>())
        .def_readwrite("converters", &zorp::Chain::converters)
        .def_readwrite("preset_files", &zorp::Chain::presetFiles)
        .def_readwrite("preset_texts", &zorp::Chain::presetTexts)
        .def_readwrite("settings", &zorp::Chain::settings);

    py::class_<zorp::Request>(m, "Request")
        .def(py::init<>())
        .def_readwrite("chain", &zorp::Request::chain)
        .def_readwrite("seed", &zorp::Request::seed)
        .def_readwrite("tracks", &zorp::Request::tracks)
        .def_readwrite("channels", &zorp::Request::channels)
        .def_readwrite("whole_tracks", &zorp::Request::wholeTracks)
        .def_readwrite("single_meter", &zorp::Request::singleMeter)
        .def_readwrite("clamp_lengths", &zorp::Request::clampLengths)
        .def_readwrite("clamp_tempo", &zorp::Request::clampTempo)
        .def_readwrite("max_growth", &zorp::Request::maxGrowth)
        .def_readwrite("plugin_directories", &zorp::Request::pluginDirectories);

    m.def("convert", &convertBytes, py::arg("data"), py::arg("request"), py::arg("strict"));
    m.def("check_request", [](const zorp::Request& request) {
        zorp::Error error;
        {
            py::gil_scoped_release unlocked;  // reads presets: other threads go on meanwhile
            error = zorp::checkRequest(request);
        }
        return zorp_python::errorDict(error);
    });
    m.def("describe_converters", &describeConverters);
    m.def("converter_names", &zorp::converterNames);
    m.def("converter_help", &zorp::converterHelp);
    m.def("file_seed", [](uint32_t seed, const std::string& path) { return zorp::fileSeed(seed, path); });
    zorp_python::addConvertFiles(m);
    addSongFunctions(m);
}
