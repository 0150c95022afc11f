// The report of a run over many files: one JSON line per file, to a file
// or to standard output, with every write checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/batch_inputs.h"

struct ReportFile {
    std::string path;   // as given; "-": standard output
    int fd = -1;        // -1: no report asked for
    size_t lines = 0;   // written whole
    std::string error;  // set by the first write that failed; nothing is written after it
};

// Why `report` may not be the run's report, or nullopt: it is one of the
// `files` read or the `list` of them (the same file, also through a link),
// or it lies inside the output folder, where it could take an output's
// place or be taken for one. "-" is never refused.
std::optional<std::string> reportPathProblem(const std::string& report, const std::vector<BatchFile>& files,
                                             const std::optional<std::string>& list, const std::string& outputDir);

// Opens the report at `path` (emptied; "-": standard output). Returns false
// with `error` naming it and the reason.
bool openReport(const std::string& path, ReportFile& report, std::string& error);

// Writes `line` and a line break. Returns false, with report.error set,
// when this or an earlier write failed.
bool writeReportLine(ReportFile& report, const std::string& line);

// Closes the report (standard output stays open). Returns false, with
// report.error set, when a write failed or the close reports that one did.
bool closeReport(ReportFile& report);
