// zorp._zorp.convert_files: reads, converts and writes a list of files in
// one call, the GIL released for the whole list, so that Python threads and
// Dask tasks convert in parallel however small the songs. What it does with
// each file, and the row it reports, are those of the tool's runs over many
// files (--report lines).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "module_parts.h"
#include "song_files.h"
#include "zorp/engine.h"
#include "zorp/output_file.h"

namespace py = pybind11;

namespace {

// One file: paths as the file system names them (any bytes), its seed
// (none: a fresh one), and the earlier input with the same output, if any.
struct FileJob {
    std::string input, output;
    std::optional<uint32_t> seed;
    std::optional<std::string> claimedBy;
};

// What is done with outputs that exist, and how inputs are read.
struct OutputRules {
    bool replace = false;       // write over an existing output
    bool skipExisting = false;  // an existing output counts as done: kept
    bool refuseInput = false;   // an output that is its input fails
    bool makeFolders = false;   // make the output's folders as needed
    bool strict = false;        // refuse a damaged song instead of repairing it
    std::string staging;        // where named temporaries go (see zorp::writeAtomic)
};

enum class Status { converted, unchanged, kept, failed };

struct FileRow {
    Status status = Status::failed;
    zorp::ErrorKind errorKind = zorp::ErrorKind::none;
    std::string message;
    uint32_t seed = 0;
    std::vector<zorp::TrackReport> tracks;
    std::vector<std::string> repairs;
    uint64_t bytesIn = 0, bytesOut = 0;
    double milliseconds = 0;
    zorp::Result conversion;  // kept whole only when the caller asks for it
};

const char* statusName(Status status)
{
    switch (status) {
    case Status::converted: return "converted";
    case Status::unchanged: return "unchanged";
    case Status::kept: return "kept";
    case Status::failed: return "failed";
    }
    return "failed";
}

void fail(FileRow& row, zorp::ErrorKind kind, std::string message)
{
    row.status = Status::failed;
    row.errorKind = kind;
    row.message = std::move(message);
}

// As the tool reports an output that exists: nothing read, nothing counted.
void failExists(FileRow& row, const std::string& output)
{
    fail(row, zorp::ErrorKind::usage, output + " exists; overwrite=True replaces it, skip_existing=True keeps it");
    row.tracks.clear();
    row.repairs.clear();
    row.bytesIn = 0;
}

// Reports the output that exists as kept, as the tool's --skip-existing
// does: a regular file that is not empty (no run leaves an empty one).
void keepExisting(FileRow& row, const std::string& output)
{
    row.tracks.clear();
    row.repairs.clear();
    row.bytesIn = 0;
    struct stat found {};
    bool there = ::stat(output.c_str(), &found) == 0;
    if (!there || !S_ISREG(found.st_mode) || found.st_size == 0) {
        std::string what = there && S_ISREG(found.st_mode) ? "empty" : "no regular file";
        return fail(row, zorp::ErrorKind::usage,
                    output + " exists but is " + what + ", so it is not kept as done; overwrite=True replaces it");
    }
    row.status = Status::kept;
    row.errorKind = zorp::ErrorKind::none;
    row.message.clear();
    row.bytesOut = uint64_t(found.st_size);
}

// An output added to the write group, whose row is settled once the group
// is committed: its place in the group, and the bytes it should hold when
// it turns out to exist (kept only when that can matter).
struct WaitingRow {
    size_t row = 0, write = 0;
    std::vector<uint8_t> bytes;
};

// Converts `bytes`, read from job.input, and adds the result to `group`;
// fills `row` but for what the write's outcome decides (settleRow).
void convertAndWrite(const FileJob& job, const std::vector<uint8_t>& bytes, bool outputThere,
                     zorp::Request& request, const OutputRules& rules, bool keepConversion, FileRow& row,
                     zorp::WriteGroup& group, WaitingRow& waiting)
{
    zorp::Song song;
    if (zorp::Error e = zorp::openSong(bytes, song, {rules.strict, MOST_SONG_BYTES}))
        // as the tool, which reads no input whose output exists
        return outputThere ? failExists(row, job.output) : fail(row, e.kind, job.input + ": " + e.message);
    row.bytesIn = bytes.size();
    row.repairs = song.repairs();
    request.seed = job.seed;
    zorp::Result result = zorp::convert(std::move(song), request);
    row.seed = result.seed;
    if (result.error)
        return outputThere ? failExists(row, job.output)
                           : fail(row, result.error.kind, job.input + ": " + result.error.message);
    // As in the tool's report, a file that fails to be written keeps its counts.
    row.tracks = result.tracks;
    if (rules.makeFolders) {
        std::error_code ec;
        std::filesystem::path folder = std::filesystem::path(job.output).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
        if (ec) return fail(row, zorp::ErrorKind::data, "cannot write " + job.output + ": " + ec.message());
    }
    waiting.write = zorp::addToGroup(group, job.output, result.bytes);
    row.status = result.bytes == bytes ? Status::unchanged : Status::converted;
    row.bytesOut = result.bytes.size();
    // Only an output that may exist is compared (see settleRow).
    if (!rules.replace && !rules.skipExisting) waiting.bytes = result.bytes;
    if (keepConversion) row.conversion = std::move(result);
}

// Settles a row by its write's outcome, once the group was committed.
void settleRow(const FileJob& job, const zorp::GroupedWrite& write, const WaitingRow& waiting,
               const OutputRules& rules, FileRow& row)
{
    if (write.outcome != zorp::Written::done) row.bytesOut = 0;  // as for a file never written
    switch (write.outcome) {
    case zorp::Written::done: return;
    case zorp::Written::failed:
        return fail(row, zorp::ErrorKind::data, "cannot write " + job.output + ": " + write.error);
    case zorp::Written::exists:
        // An output that holds exactly the bytes this file converts to is
        // this run's own: the seed rule makes every attempt write the same
        // bytes, so a task run again after its worker died finds its
        // earlier outputs so, and nothing is lost by counting them done.
        // Anything else there is not ours and fails, as in the tool.
        if (rules.skipExisting) return keepExisting(row, job.output);
        if (!holdsExactly(job.output, waiting.bytes)) return failExists(row, job.output);
        row.bytesOut = waiting.bytes.size();
        return;
    }
}

// Reads and converts one file, its output added to `group` (then `waiting`
// says where). Its time covers all but the group's commit, which it shares.
FileRow convertOne(const FileJob& job, zorp::Request& request, const OutputRules& rules, bool keepConversion,
                   zorp::WriteGroup& group, std::optional<WaitingRow>& waiting)
{
    auto start = std::chrono::steady_clock::now();
    FileRow row;
    row.seed = job.seed.value_or(0);
    std::optional<struct stat> present = rules.replace ? std::nullopt : statLink(job.output);
    std::vector<uint8_t> bytes;
    std::string error;
    size_t before = group.writes.size();
    WaitingRow added;
    if (job.claimedBy) {
        fail(row, zorp::ErrorKind::usage, job.input + ": " + *job.claimedBy + " has the same output, " + job.output);
    } else if (rules.refuseInput && sameFile(job.input, job.output)) {
        fail(row, zorp::ErrorKind::usage, job.output + " is the input; pass overwrite=True to replace it");
    } else if (present && rules.skipExisting) {
        keepExisting(row, job.output);
    } else if (present && !S_ISREG(present->st_mode)) {
        failExists(row, job.output);
    } else if (!readSongFile(job.input, bytes, error)) {
        fail(row, zorp::ErrorKind::data, error);
    } else {
        convertAndWrite(job, bytes, present.has_value(), request, rules, keepConversion, row, group, added);
    }
    if (group.writes.size() > before) waiting = std::move(added);
    row.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return row;
}

// Commits the group and settles the rows of its outputs; the group is then
// empty again.
void finishGroup(zorp::WriteGroup& group, std::vector<WaitingRow>& waiting, const std::vector<FileJob>& jobs,
                 const OutputRules& rules, std::vector<FileRow>& rows)
{
    zorp::commitGroup(group);
    for (const WaitingRow& w : waiting) settleRow(jobs[w.row], group.writes[w.write], w, rules, rows[w.row]);
    waiting.clear();
    group.writes.clear();
}

// Text for messages: UTF-8, anything else shown as replacement characters.
py::str messageText(const std::string& text)
{
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "replace");
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// A path as os.fsdecode gives it, so that it names the same file again.
py::str pathText(const std::string& path)
{
    PyObject* decoded = PyUnicode_DecodeFSDefaultAndSize(path.data(), Py_ssize_t(path.size()));
    if (!decoded) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(decoded);
}

// A track's counts as the tool's report gives them.
py::dict trackRow(const zorp::TrackReport& t)
{
    py::dict d;
    d["track"] = t.track + 1;
    d["converted"] = t.converted;
    d["notes"] = t.notes;
    d["moved"] = t.moved;
    d["changed"] = t.changed;
    d["added"] = t.added;
    d["removed"] = t.removed;
    d["keptAside"] = t.keptAside;
    d["repeatsRemoved"] = t.repeatsRemoved;
    d["channels"] = t.channels;
    return d;
}

// The row of the tool's --report line, field by field, in its order.
py::dict reportRow(const FileJob& job, const FileRow& row)
{
    py::dict d;
    d["input"] = pathText(job.input);
    d["output"] = pathText(job.output);
    d["status"] = statusName(row.status);
    if (row.status == Status::failed) {
        py::dict error;
        error["kind"] = row.errorKind == zorp::ErrorKind::usage ? "usage" : "data";
        error["message"] = messageText(row.message);
        d["error"] = error;
    } else {
        d["error"] = py::none();
    }
    d["seed"] = row.seed;
    py::list tracks;
    for (const zorp::TrackReport& t : row.tracks) tracks.append(trackRow(t));
    d["tracks"] = tracks;
    d["bytesIn"] = row.bytesIn;
    d["bytesOut"] = row.bytesOut;
    d["ms"] = std::round(row.milliseconds * 1000) / 1000;
    py::list repairs;
    for (const std::string& repair : row.repairs) repairs.append(messageText(repair));
    d["repairs"] = repairs;
    return d;
}

using JobTuple = std::tuple<py::bytes, py::bytes, std::optional<uint32_t>, std::optional<py::bytes>>;

// Converts each job in turn with the GIL released; a report row per job, or
// with `detail` a (row, conversion) pair, the conversion as zorp.convert's
// outcome dict (None unless the file converted).
py::list convertFiles(const std::vector<JobTuple>& jobTuples, zorp::Request request, bool strict, bool replace,
                      bool skipExisting, bool refuseInput, bool makeFolders, const std::optional<py::bytes>& staging,
                      bool detail)
{
    std::vector<FileJob> jobs;
    jobs.reserve(jobTuples.size());
    for (const auto& [input, output, seed, claimedBy] : jobTuples)
        jobs.push_back({std::string(input), std::string(output), seed,
                        claimedBy ? std::optional<std::string>(std::string(*claimedBy)) : std::nullopt});
    OutputRules rules{replace, skipExisting, refuseInput, makeFolders, strict,
                      staging ? std::string(*staging) : std::string()};
    std::vector<FileRow> rows;
    rows.reserve(jobs.size());
    {
        py::gil_scoped_release unlocked;
        // Outputs are flushed to disk in groups, as the tool's are, and
        // reported done only once they are there under their names.
        zorp::WriteGroup group(rules.replace, rules.staging);
        std::vector<WaitingRow> waiting;
        for (const FileJob& job : jobs) {
            std::optional<WaitingRow> added;
            rows.push_back(convertOne(job, request, rules, detail, group, added));
            if (added) {
                added->row = rows.size() - 1;
                waiting.push_back(std::move(*added));
            }
            if (zorp::groupFull(group)) finishGroup(group, waiting, jobs, rules, rows);
        }
        finishGroup(group, waiting, jobs, rules, rows);
    }
    py::list out;
    for (size_t i = 0; i < jobs.size(); ++i) {
        py::dict row = reportRow(jobs[i], rows[i]);
        if (!detail) {
            out.append(row);
            continue;
        }
        bool converted = rows[i].status == Status::converted || rows[i].status == Status::unchanged;
        out.append(py::make_tuple(row, converted ? zorp_python::conversionDict(rows[i].conversion, rows[i].repairs)
                                                 : py::object(py::none())));
    }
    return out;
}

}  // namespace

void zorp_python::addConvertFiles(py::module_& m)
{
    m.def("convert_files", &convertFiles, py::arg("jobs"), py::arg("request"), py::arg("strict"), py::arg("replace"),
          py::arg("skip_existing"), py::arg("refuse_input"), py::arg("make_folders"), py::arg("staging"),
          py::arg("detail"),
          "Converts (input, output, seed or None, claimed_by or None) jobs, paths as bytes; the report rows.");
    // One file each way, for zorp.Song: (error or None, bytes) and error or None.
    m.def("read_song", [](const py::bytes& path) -> std::tuple<py::object, py::object> {
        std::vector<uint8_t> bytes;
        std::string error;
        bool read = false;
        {
            std::string name = path;
            py::gil_scoped_release free;
            read = readSongFile(name, bytes, error);
        }
        if (!read) return {messageText(error), py::none()};
        return {py::none(), py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size())};
    });
    m.def("write_song", [](const py::bytes& path, const py::bytes& data) -> py::object {
        std::string name = path;
        std::string_view view = data;
        std::string error;
        zorp::Written written;
        {
            py::gil_scoped_release free;
            std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(view.data()), view.size());
            written = zorp::writeAtomic(name, bytes, true, "", error);
        }
        if (written == zorp::Written::done) return py::none();
        return messageText("cannot write " + name + ": " + error);
    });
}
