#include "batch_file.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "input_bytes.h"
#include "output_file.h"

namespace fs = std::filesystem;

namespace {

FileOutcome startOutcome(const BatchFile& file, const BatchSettings& settings)
{
    FileOutcome outcome;
    outcome.input = file.input;
    outcome.output = (fs::path(settings.outputDir) / file.relative).string();
    outcome.seed = zorp::fileSeed(settings.runSeed, file.relative);
    return outcome;
}

void fail(FileOutcome& outcome, zorp::ErrorKind kind, std::string message)
{
    outcome.status = FileStatus::failed;
    outcome.errorKind = kind;
    outcome.message = std::move(message);
}

// Writes the converted bytes to the outcome's output. Fails the outcome
// when the output exists and may not be replaced, or cannot be written.
void writeConverted(const std::vector<uint8_t>& bytes, const BatchSettings& settings, FileOutcome& outcome)
{
    std::error_code ec;
    fs::path output(outcome.output);
    if (!settings.overwrite && fs::symlink_status(output, ec).type() != fs::file_type::not_found && !ec)
        return fail(outcome, zorp::ErrorKind::usage, outcome.output + " exists; --overwrite replaces it");
    fs::create_directories(output.parent_path(), ec);
    if (ec)
        return fail(outcome, zorp::ErrorKind::data,
                    "cannot make the folder " + output.parent_path().string() + ": " + ec.message());
    std::string error;
    if (!writeOutput(outcome.output, bytes, error, settings.syncEach) ||
        (settings.syncEach && !syncDirectory(output.parent_path().string(), error)))
        return fail(outcome, zorp::ErrorKind::data, error);
    outcome.bytesOut = bytes.size();
}

}  // namespace

const char* statusName(FileStatus status)
{
    switch (status) {
    case FileStatus::converted: return "converted";
    case FileStatus::unchanged: return "unchanged";
    case FileStatus::failed: return "failed";
    }
    return "failed";
}

FileOutcome convertOneFile(const BatchFile& file, const BatchSettings& settings)
{
    auto start = std::chrono::steady_clock::now();
    FileOutcome outcome = startOutcome(file, settings);
    std::vector<uint8_t> bytes;
    std::string error;
    zorp::Song song;
    if (!readInput(file.input, bytes, error, settings.maxInput, "MThd")) {
        fail(outcome, zorp::ErrorKind::data, error);
    } else if (zorp::Error e = zorp::openSong(bytes, song, {settings.strict, settings.maxInput})) {
        fail(outcome, e.kind, file.input + ": " + e.message);
    } else {
        outcome.bytesIn = bytes.size();
        outcome.repairs = song.repairs();
        zorp::Request request = settings.request;
        request.seed = outcome.seed;
        zorp::Result result = zorp::convert(std::move(song), request);
        if (result.error) {
            fail(outcome, result.error.kind, file.input + ": " + result.error.message);
        } else {
            outcome.status = result.bytes == bytes ? FileStatus::unchanged : FileStatus::converted;
            outcome.tracks = std::move(result.tracks);
            writeConverted(result.bytes, settings, outcome);
        }
    }
    outcome.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return outcome;
}

FileOutcome lostFile(const BatchFile& file, const BatchSettings& settings, const std::string& why)
{
    FileOutcome outcome = startOutcome(file, settings);
    fail(outcome, zorp::ErrorKind::data, file.input + ": " + why);
    return outcome;
}

FileOutcome unreadPath(const UnreadPath& path, const BatchSettings& settings)
{
    FileOutcome outcome = startOutcome({path.path, path.relative}, settings);
    fail(outcome, zorp::ErrorKind::data, path.reason);
    return outcome;
}

std::string reportLine(const FileOutcome& o)
{
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    for (const zorp::TrackReport& t : o.tracks)
        tracks.push_back({{"track", t.track + 1},     {"converted", t.converted},     {"notes", t.notes},
                          {"moved", t.moved},         {"changed", t.changed},         {"added", t.added},
                          {"removed", t.removed},     {"keptAside", t.keptAside},     {"repeatsRemoved", t.repeatsRemoved},
                          {"channels", t.channels}});
    nlohmann::ordered_json error = nullptr;
    if (o.status == FileStatus::failed)
        error = {{"kind", o.errorKind == zorp::ErrorKind::usage ? "usage" : "data"}, {"message", o.message}};
    nlohmann::ordered_json line{{"input", o.input},     {"output", o.output},     {"status", statusName(o.status)},
                                {"error", error},       {"seed", o.seed},         {"tracks", tracks},
                                {"bytesIn", o.bytesIn}, {"bytesOut", o.bytesOut}, {"ms", std::round(o.milliseconds * 1000) / 1000}};
    line["repairs"] = o.repairs;
    // Paths that are not UTF-8 are written with replacement characters rather than refused.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool readReportLine(const std::string& text, FileOutcome& o)
{
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) return false;
    try {
        o.input = line.at("input").get<std::string>();
        o.output = line.at("output").get<std::string>();
        std::string status = line.at("status").get<std::string>();
        o.status = status == "converted" ? FileStatus::converted
                   : status == "unchanged" ? FileStatus::unchanged
                                           : FileStatus::failed;
        o.seed = line.at("seed").get<uint32_t>();
        o.bytesIn = line.at("bytesIn").get<uint64_t>();
        o.bytesOut = line.at("bytesOut").get<uint64_t>();
        o.milliseconds = line.at("ms").get<double>();
        o.repairs = line.at("repairs").get<std::vector<std::string>>();
        if (o.status == FileStatus::failed) {
            o.errorKind = line.at("error").at("kind") == "usage" ? zorp::ErrorKind::usage : zorp::ErrorKind::data;
            o.message = line.at("error").at("message").get<std::string>();
        }
    } catch (const nlohmann::json::exception&) {
        return false;
    }
    return true;
}
