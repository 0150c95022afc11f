/*
 * Converts one file of a run inside a worker and turns its outcome into the text handed back to
 * the run. convertOneFile settles an existing output first, then reads, opens and converts the
 * input, and stageConverted leaves the converted bytes staged for the master to rename later.
 * Every failing step fills the outcome rather than throwing. reportLine writes an outcome as one
 * JSON line and workerAnswer puts a three-character head before it. In the run, readWorkerAnswer
 * and readReportLine read these back, skipping the JSON of files that neither failed nor were
 * repaired.
 */
#include "cli/batch_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zorp/output_file.h"

namespace fs = std::filesystem;

namespace {

FileOutcome startOutcome(const BatchFile& file, const BatchSettings& settings)
{
    FileOutcome outcome;
    outcome.input = file.input;
    outcome.output = (fs::path(settings.outputDir) / file.relative).string();
    // The seed comes from the run seed and the file's relative path, not from its index in the
    // run.
    outcome.seed = zorp::fileSeed(settings.runSeed, file.relative);
    return outcome;
}

void fail(FileOutcome& outcome, zorp::ErrorKind kind, std::string message)
{
    outcome.status = FileStatus::failed;
    outcome.errorKind = kind;
    outcome.message = std::move(message);
}

// Settles a file whose output exists before anything is read: kept with
// skipExisting, failed without overwrite. Returns true when it is settled.
bool settleExisting(const BatchFile& file, const BatchSettings& settings, FileOutcome& outcome)
{
    // With overwrite, or when the listing at the start found no such name, nothing is looked up
    // here; a file made since is refused later by the rename that puts the output in place.
    if (settings.overwrite || file.outputFree) return false;
    struct stat st {};
    // lstat sees a link itself, so a link to nothing counts as existing; the stat below follows
    // it, finds nothing, and so with skipExisting such a link fails rather than being kept.
    if (lstat(outcome.output.c_str(), &st) != 0) return false;
    // An empty file is no MIDI file: no run of ours leaves one, so it is not taken as done.
    bool whole = ::stat(outcome.output.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    if (settings.skipExisting && whole)
        keepExisting(outcome);
    else if (settings.skipExisting)
        fail(outcome, zorp::ErrorKind::usage,
             outcome.output + " exists but is " + (S_ISREG(st.st_mode) ? "empty" : "no regular file") +
                 ", so it is not kept as done; --overwrite replaces it");
    else
        fail(outcome, zorp::ErrorKind::usage, existsMessage(outcome.output));
    // Settled here means convertOneFile reads nothing: neither the input nor a conversion is done.
    return true;
}

// Stages the converted bytes for the master to put in place. Fails the
// outcome when they cannot be written.
void stageConverted(const std::vector<uint8_t>& bytes, const BatchFile& file, size_t index,
                    const BatchSettings& settings, FileOutcome& outcome)
{
    std::error_code ec;
    fs::path output(outcome.output);
    fs::create_directories(output.parent_path(), ec);
    if (ec)
        return fail(outcome, zorp::ErrorKind::data,
                    "cannot make the folder " + output.parent_path().string() + ": " + ec.message());
    // An output whose name was free at the start is written at its own path; an empty target means
    // outputTarget failed, and errno holds the reason.
    std::string error, target = file.outputFree ? outcome.output : zorp::outputTarget(outcome.output);
    if (target.empty())
        return fail(outcome, zorp::ErrorKind::data, "cannot write " + outcome.output + ": " + std::strerror(errno));
    static FolderPlaces known;  // this worker's, for its life
    StagedName staged = stagedName(settings.staging, index, target, &known);
    // The master's flush of the staging folder's file system does not reach
    // a file staged on another: it is flushed here.
    zorp::PendingOutput out;
    bool syncData = settings.syncEach || staged.besideTarget;
    if (!zorp::stageOutputAt(outcome.output, staged.path, bytes, out, error, syncData, file.outputFree))
        return fail(outcome, zorp::ErrorKind::data, error);
    // Only the staged case is left for the master; its two flags become the 'S' or 'B' of
    // workerAnswer's head.
    if (out.temp.empty()) {  // a device or FIFO, written directly
        if (!zorp::commitOutput(out, error)) return fail(outcome, zorp::ErrorKind::data, error);
    } else {
        zorp::releaseOutput(out);
        outcome.staged = true;
        outcome.stagedBeside = staged.besideTarget;
    }
    // Counted from the converted bytes, even though the output is still staged and not yet in
    // place.
    outcome.bytesOut = bytes.size();
}

}  // namespace

const char* statusName(FileStatus status)
{
    switch (status) {
    case FileStatus::converted: return "converted";
    case FileStatus::unchanged: return "unchanged";
    case FileStatus::kept: return "kept";
    case FileStatus::failed: return "failed";
    }
    // A value outside the four named ones reads as failed.
    return "failed";
}

void keepExisting(FileOutcome& outcome)
{
    outcome.status = FileStatus::kept;
    outcome.errorKind = zorp::ErrorKind::none;
    outcome.message.clear();
    outcome.tracks.clear();
    outcome.bytesIn = 0;
    struct stat st {};
    // The input was not read, so bytesIn is 0; bytesOut is the kept file's size, or 0 when stat
    // fails.
    outcome.bytesOut = ::stat(outcome.output.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

std::string existsMessage(const std::string& output)
{
    return output + " exists; --overwrite replaces it, --skip-existing keeps it";
}

FileOutcome convertOneFile(const BatchFile& file, size_t index, const BatchSettings& settings)
{
    // The time covers every step, so a kept or refused file costs only its existence check.
    auto start = std::chrono::steady_clock::now();
    FileOutcome outcome = startOutcome(file, settings);
    std::vector<uint8_t> bytes;
    zorp::Song song;
    // Each branch runs only when all before it passed; the outcome stays failed, its default,
    // until a step sets otherwise.
    if (settleExisting(file, settings, outcome)) {
        // nothing to read: kept, or refused
    } else if (zorp::Error unread = zorp::readFileBytes(file.input, bytes, settings.maxInput, "MThd")) {
        fail(outcome, unread.kind, unread.message);
    } else if (zorp::Error e = zorp::openSong(bytes, song, {settings.strict, settings.maxInput})) {
        fail(outcome, e.kind, file.input + ": " + e.message);
    } else {
        outcome.bytesIn = bytes.size();
        outcome.repairs = song.repairs();
        zorp::Request request = settings.request;
        // The shared request is copied so that each file gets its own seed without changing the
        // settings.
        request.seed = outcome.seed;
        zorp::Result result = zorp::convert(std::move(song), request);
        if (result.error) {
            fail(outcome, result.error.kind, file.input + ": " + result.error.message);
        } else {
            // Unchanged only when the converted bytes equal the input exactly; both cases are
            // staged all the same.
            outcome.status = result.bytes == bytes ? FileStatus::unchanged : FileStatus::converted;
            outcome.tracks = std::move(result.tracks);
            stageConverted(result.bytes, file, index, settings, outcome);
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
    // The path and its place form the BatchFile; the reason is already the whole message, so it
    // gets no prefix.
    FileOutcome outcome = startOutcome({path.path, path.relative}, settings);
    fail(outcome, zorp::ErrorKind::data, path.reason);
    return outcome;
}

std::string reportLine(const FileOutcome& o)
{
    nlohmann::ordered_json tracks = nlohmann::ordered_json::array();
    for (const zorp::TrackReport& t : o.tracks)
        tracks.push_back({{"track", t.track + 1},
                          {"converted", t.converted},
                          {"notes", t.notes},
                          {"moved", t.moved},
                          {"changed", t.changed},
                          {"added", t.added},
                          {"removed", t.removed},
                          {"keptAside", t.keptAside},
                          {"repeatsRemoved", t.repeatsRemoved},
                          {"channels", t.channels}});
    // Non-failed outcomes get a null error; any kind other than usage is written as data.
    nlohmann::ordered_json error = nullptr;
    if (o.status == FileStatus::failed)
        error = {{"kind", o.errorKind == zorp::ErrorKind::usage ? "usage" : "data"}, {"message", o.message}};
    nlohmann::ordered_json line{
        {"input", o.input},     {"output", o.output},     {"status", statusName(o.status)},
        {"error", error},       {"seed", o.seed},         {"tracks", tracks},
        {"bytesIn", o.bytesIn}, {"bytesOut", o.bytesOut}, {"ms", std::round(o.milliseconds * 1000) / 1000}};
    // Added after the others, so with ordered_json it is the line's last key.
    line["repairs"] = o.repairs;
    // Paths that are not UTF-8 are written with replacement characters rather than refused.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string workerAnswer(const FileOutcome& outcome)
{
    // For example "Sc." is a converted file staged in the staging folder with no repairs, followed
    // by its JSON line.
    std::string head = !outcome.staged ? "-" : outcome.stagedBeside ? "B" : "S";
    head += statusName(outcome.status)[0];  // c, u, k or f
    head += outcome.repairs.empty() ? '.' : 'r';
    return head + reportLine(outcome);
}

bool readWorkerAnswer(const std::string& answer, const BatchFile& file, const BatchSettings& settings,
                      FileOutcome& outcome, bool& partial)
{
    // The shortest answer is the three-character head and "{}", five characters.
    if (answer.size() < ANSWER_HEAD + 2 || answer[ANSWER_HEAD] != '{' || answer.back() != '}') return false;
    char place = answer[0], status = answer[1], repaired = answer[2];
    if (std::string_view("SB-").find(place) == std::string_view::npos ||
        std::string_view("cukf").find(status) == std::string_view::npos ||
        std::string_view(".r").find(repaired) == std::string_view::npos)
        return false;
    // A plain converted, unchanged or kept file skips the JSON: input, output and seed come from
    // startOutcome, while bytes, tracks, time and repairs stay empty.
    partial = status != 'f' && repaired == '.';
    if (partial) {
        outcome = startOutcome(file, settings);
        outcome.status = status == 'c'   ? FileStatus::converted
                         : status == 'u' ? FileStatus::unchanged
                                         : FileStatus::kept;
    } else if (!readReportLine(answer.substr(ANSWER_HEAD), outcome)) {
        return false;
    }
    // Set on both paths, since the JSON line does not carry where the output waits.
    outcome.staged = place != '-';
    outcome.stagedBeside = place == 'B';
    return true;
}

bool readReportLine(const std::string& text, FileOutcome& o)
{
    // With exceptions off, text that is not JSON parses to a discarded value, so the object check
    // turns it down.
    nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
    if (!line.is_object()) return false;
    try {
        o.input = line.at("input").get<std::string>();
        o.output = line.at("output").get<std::string>();
        std::string status = line.at("status").get<std::string>();
        // Any status name the report does not use reads as failed.
        o.status = status == "converted" ? FileStatus::converted
                   : status == "unchanged" ? FileStatus::unchanged
                   : status == "kept"      ? FileStatus::kept
                                           : FileStatus::failed;
        // Tracks are never read back; a non-failed line leaves errorKind and message as they were.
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
