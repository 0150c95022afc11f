// Converting one file of a run over many, in a worker process, and what
// the run's report says of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/batch_inputs.h"
#include "zorp/engine.h"

#include "cli/batch_staging.h"

struct BatchSettings {
    zorp::Request request;  // the chain and options; each file gets its own seed
    uint32_t runSeed = 0;
    std::string outputDir;
    bool strict = false, overwrite = false, syncEach = false;
    bool skipExisting = false;  // an existing output counts as done: kept
    uint64_t maxInput = 0;
    StagingArea staging;  // where the workers stage the outputs
};

// kept: the output existed and --skip-existing took it as done.
enum class FileStatus { converted, unchanged, kept, failed };

struct FileOutcome {
    std::string input, output;
    FileStatus status = FileStatus::failed;
    zorp::ErrorKind errorKind = zorp::ErrorKind::none;
    std::string message;
    uint32_t seed = 0;
    std::vector<zorp::TrackReport> tracks;
    std::vector<std::string> repairs;  // what was mended while reading the input
    uint64_t bytesIn = 0, bytesOut = 0;
    double milliseconds = 0;
    bool staged = false;        // its output waits staged to be put in place
    bool stagedBeside = false;  // staged beside its output, not in the staging folder
};

// Converts `file`, the run's `index`th, with its own seed and stages its
// output under the name stagedName gives (folders made as needed); the
// master puts it in place (batch_commit.h). An existing output fails the
// file, or with skipExisting is kept without reading the input; with
// overwrite it is replaced. Never throws for a bad file: the outcome says
// what failed.
FileOutcome convertOneFile(const BatchFile& file, size_t index, const BatchSettings& settings);

// Turns `outcome` into that of an output that existed and is kept.
void keepExisting(FileOutcome& outcome);

// "OUT exists; ..." for an output that exists and may not be replaced.
std::string existsMessage(const std::string& output);

// The outcome of a path the walk could not read (see UnreadPath).
FileOutcome unreadPath(const UnreadPath& path, const BatchSettings& settings);

// The outcome of a file whose conversion did not come back (the worker
// crashed, or was stopped after the time limit).
FileOutcome lostFile(const BatchFile& file, const BatchSettings& settings, const std::string& why);

// One line of the report (JSON, no line break), and the outcome read back
// from one. Returns false for a line that is not one.
std::string reportLine(const FileOutcome& outcome);
bool readReportLine(const std::string& line, FileOutcome& outcome);

// A worker's answer for one file: a head of ANSWER_HEAD characters (where
// its output waits: 'S' staged in the staging folder, 'B' beside its
// output, '-' nowhere; its status; 'r' when it has repairs), then its
// report line.
constexpr size_t ANSWER_HEAD = 3;
std::string workerAnswer(const FileOutcome& outcome);

// Reads an answer for `file` back. The line of a file that failed or was
// repaired is read whole; that of any other is not read at all (the run
// reads thousands a second, and the report takes the line as it is): its
// outcome is made from the head and what the run knows of the file, and
// `partial` says so. Returns false for an answer that is none.
bool readWorkerAnswer(const std::string& answer, const BatchFile& file, const BatchSettings& settings,
                      FileOutcome& outcome, bool& partial);

const char* statusName(FileStatus status);
