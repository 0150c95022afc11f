#include "cli/batch_command.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "cli/batch_commit.h"
#include "cli/batch_file.h"
#include "cli/batch_inputs.h"
#include "cli/batch_progress.h"
#include "cli/batch_report.h"
#include "zorp/output_file.h"
#include "picture/summary_text.h"
#include "zorp/engine.h"
#include "cli/worker_pool.h"

namespace fs = std::filesystem;

namespace {

// The cores this process may run on.
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, int(sysconf(_SC_NPROCESSORS_ONLN)));
}

// The settings every file is converted with. Returns 0, or EXIT_USAGE after
// reporting an argument that is wrong or has no place in a run over many.
int readBatchSettings(const ConvertArgs& a, BatchSettings& settings, const Diagnostics& diag)
{
    if (!a.outputDir) return diag.usageError("--from-list needs -o OUTDIR, the folder the outputs go to");
    if (!a.picture.empty() || a.pictureTrack || !a.bars.empty())
        return diag.usageError("--picture draws one conversion; convert that file alone to draw it");
    settings.request = a.request;
    std::string error;
    if (!zorp::parseTracks(a.tracks, settings.request.tracks, error)) return diag.usageError(error);
    settings.request.countChanges = true;  // the report counts every file's notes
    if (zorp::Error e = zorp::checkRequest(settings.request)) return diag.usageError(e.message);
    // Each file's seed comes from the run's: a fresh one drawn once when none is given.
    settings.runSeed = a.request.seed ? *a.request.seed : zorp::freshSeed();
    settings.outputDir = *a.outputDir;
    settings.strict = a.strict;
    settings.overwrite = a.overwrite;
    settings.syncEach = a.sync == "each";
    settings.skipExisting = a.skipExisting;
    if (a.skipExisting && a.overwrite)
        return diag.usageError("--skip-existing keeps existing outputs and --overwrite replaces them; give one");
    settings.maxInput = a.maxInput;
    return 0;
}

// Clears what stopped runs left staged in the output folder, then makes
// this run's staging folder. Returns 0, or EXIT_DATA after reporting why
// no output can be staged.
int prepareStaging(BatchSettings& settings, const Diagnostics& diag)
{
    std::string error;
    if (size_t cleared = clearAbandonedStaging(settings.outputDir, error))
        diag.note("removed " + std::to_string(cleared) + " unfinished outputs left in " + settings.outputDir +
                  " by a run that was stopped");
    if (!error.empty()) diag.error(error);
    if (!openStagingArea(settings.outputDir, settings.staging, error))
        return diag.dataError("cannot stage the outputs: " + error);
    return 0;
}

// Flushes every output to disk at once: the file system holding the output
// folder, then each folder an output was renamed into.
bool syncOutputs(const std::string& outputDir, const std::set<std::string>& folders, std::string& error)
{
    int fd = ::open(outputDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0 && syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        error = "cannot flush " + outputDir + " to disk: " + std::strerror(errno);
        return false;
    }
    for (const std::string& folder : folders)
        if (!zorp::syncDirectory(folder, error)) return false;
    return true;
}

// What the run keeps as files end: the tally, the report, the folders to flush.
struct RunRecord {
    BatchTally tally;
    ReportFile report;
    std::set<std::string> folders;
    ProgressLine progress;
    const Diagnostics& diag;

    // A report that cannot be written is told at once; the run goes on (its
    // outputs are still right, and each failure still shows here) and ends
    // with EXIT_DATA, as the report is then incomplete.
    void record(const std::string& line)
    {
        if (report.fd < 0 || !report.error.empty() || writeReportLine(report, line)) return;
        progress.clear();
        diag.error("cannot write the report to " + zorp::outputShown(report.path) + ": " + report.error +
                   "; the run goes on without it");
    }

    void add(const FileOutcome& outcome, const std::string& line)
    {
        record(line);
        if (!outcome.repairs.empty()) {  // shown as a single file's are
            progress.clear();
            for (const std::string& text : repairLines(outcome.repairs, outcome.input)) diag.note(text);
            if (outcome.status != FileStatus::failed) ++tally.repaired;
        }
        switch (outcome.status) {
        case FileStatus::converted: ++tally.converted; break;
        case FileStatus::unchanged: ++tally.unchanged; break;
        case FileStatus::kept: ++tally.kept; break;
        case FileStatus::failed: ++tally.failed; break;
        }
        if (outcome.status == FileStatus::failed) {
            progress.clear();
            diag.error(outcome.message);
        } else {
            folders.insert(fs::path(outcome.output).parent_path().string());
            if (diag.verbose)  // built for -v alone: thousands of files a second pass here
                diag.detail(outcome.input + ": " + statusName(outcome.status) + " to " + outcome.output + " (seed " +
                            std::to_string(outcome.seed) + ")");
        }
    }
};

}  // namespace

int runBatch(const ConvertArgs& a, const Diagnostics& diag)
{
    BatchSettings settings;
    if (int status = readBatchSettings(a, settings, diag)) return status;
    std::vector<BatchFile> files;
    std::vector<UnreadPath> unread;
    if (auto error = gatherInputs({a.files, a.fromList, settings.outputDir}, files, unread))
        return diag.usageError(*error);
    if (files.empty() && unread.empty())
        return diag.usageError("no MIDI files (.mid, .midi, .smf, .kar) among the inputs");
    if (!a.report.empty())
        if (auto problem = reportPathProblem(a.report, files, a.fromList, settings.outputDir))
            return diag.usageError(*problem);

    RunRecord run{{}, {}, {}, ProgressLine(diag.quiet), diag};
    run.tally.total = files.size();
    if (!a.report.empty()) {
        std::string error;
        if (!openReport(a.report, run.report, error)) return diag.dataError(error);
    }
    markFreeOutputs(files, settings.outputDir);
    std::error_code ec;
    fs::create_directories(settings.outputDir, ec);
    if (ec) return diag.dataError("cannot make the output folder " + settings.outputDir + ": " + ec.message());
    for (const UnreadPath& path : unread) run.record(reportLine(unreadPath(path, settings)));
    // From here a stop signal lets the run finish what it holds: the
    // outputs present and the report agree, and the summary is shown.
    StopSignals stop;
    if (int status = prepareStaging(settings, diag)) return status;
    PoolOptions pool{a.jobs > 0 ? a.jobs : usableCores(), a.timeout};
    diag.detail(std::to_string(files.size()) + " files, " + std::to_string(pool.workers) + " at once, seed " +
                std::to_string(settings.runSeed));
    Commits commits;
    startCommits(commits, settings.staging, settings);
    auto record = [&](const FileOutcome& outcome, const std::string& line) { run.add(outcome, line); };
    auto output = [&](size_t i) { return (fs::path(settings.outputDir) / files[i].relative).string(); };
    PoolHandlers handlers;
    handlers.work = [&](size_t i) { return workerAnswer(convertOneFile(files[i], i, settings)); };
    handlers.done = [&](const ItemEnd& end) {
        FileOutcome outcome;
        bool partial = false;
        if (end.answered && readWorkerAnswer(end.answer, files[end.index], settings, outcome, partial)) {
            std::string line = end.answer.substr(ANSWER_HEAD);
            if (outcome.staged)
                addStaged(commits,
                          {end.index, std::move(outcome), std::move(line), partial, files[end.index].outputFree});
            else
                run.add(outcome, line);
        } else {
            removeStaged(settings.staging, end.index, output(end.index));
            outcome = lostFile(files[end.index], settings,
                               "the conversion " + (end.answered ? "answered nonsense" : end.lost));
            run.add(outcome, reportLine(outcome));
        }
        recordCommitted(commits, record);
    };
    handlers.beforeFork = [&] { holdCommits(commits); };
    handlers.afterFork = [&] { releaseCommits(commits); };
    handlers.abandoned = [&](size_t i) { removeStaged(settings.staging, i, output(i)); };
    handlers.tick = [&] {
        recordCommitted(commits, record);
        run.progress.show(progressText(run.tally));
    };
    bool finished = runPool(files.size(), pool, handlers, stop);
    // What finished is put in place also when the run was stopped.
    finishCommits(commits, record);
    closeStagingArea(settings.staging);
    run.progress.clear();
    std::string error;
    bool synced = syncOutputs(settings.outputDir, run.folders, error);
    bool reportWhole = closeReport(run.report);
    auto tellIncompleteReport = [&] {
        if (!reportWhole)
            diag.error("the report written to " + zorp::outputShown(a.report) + " is incomplete: it holds " +
                       std::to_string(run.report.lines) + " of " + std::to_string(unread.size() + files.size()) +
                       " lines (" + run.report.error + ")");
    };
    std::string summary = summaryText(run.tally) + "; seed " + std::to_string(settings.runSeed);
    if (!finished) {
        diag.error("interrupted after " + std::to_string(run.tally.done()) + " of " + std::to_string(files.size()) +
                   " files; the files in flight were abandoned and left nothing behind");
        diag.note(summary);
        if (!synced) diag.error(error);
        tellIncompleteReport();
        return EXIT_INTERRUPTED;
    }
    if (!synced) return diag.dataError(error);
    diag.note(summary);
    // What could not be read is named last, where the run's end is read.
    for (const UnreadPath& path : unread) diag.error("not converted: " + path.reason);
    tellIncompleteReport();
    return run.tally.failed || !unread.empty() || !reportWhole ? EXIT_DATA : 0;
}
