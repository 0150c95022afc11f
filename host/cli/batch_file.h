// Converting one file of a run over many, in a worker process, and what
// the run's report says of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "batch_inputs.h"
#include "zorp/engine.h"

struct BatchSettings {
    zorp::Request request;  // the chain and options; each file gets its own seed
    uint32_t runSeed = 0;
    std::string outputDir;
    bool strict = false, overwrite = false, syncEach = false;
    uint64_t maxInput = 0;
};

enum class FileStatus { converted, unchanged, failed };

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
};

// Converts `file` with its own seed and writes it under the output folder
// (folders made as needed, an existing output kept unless overwrite).
// Never throws for a bad file: the outcome says what failed.
FileOutcome convertOneFile(const BatchFile& file, const BatchSettings& settings);

// The outcome of a path the walk could not read (see UnreadPath).
FileOutcome unreadPath(const UnreadPath& path, const BatchSettings& settings);

// The outcome of a file whose conversion did not come back (the worker
// crashed, or was stopped after the time limit).
FileOutcome lostFile(const BatchFile& file, const BatchSettings& settings, const std::string& why);

// One line of the report (JSON, no line break), and the outcome read back
// from one. Returns false for a line that is not one.
std::string reportLine(const FileOutcome& outcome);
bool readReportLine(const std::string& line, FileOutcome& outcome);

const char* statusName(FileStatus status);
