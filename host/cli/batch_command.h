// zorp convert IN... -o OUTDIR: many files in one run, on every core.
#pragma once

#include "cli/convert_command.h"
#include "cli/diagnostics.h"

constexpr int EXIT_INTERRUPTED = 130;  // as a shell reports a Ctrl-C

// Converts every input of `a` into its output folder, each file in a worker
// process with its own seed (the run's seed and its path, see fileSeed).
// Returns 0 when every file converted, EXIT_DATA when any failed, a path
// could not be read or the report could not be written (the others
// written), EXIT_USAGE for bad usage before anything ran,
// EXIT_INTERRUPTED after Ctrl-C (what finished is in the report).
int runBatch(const ConvertArgs& a, const Diagnostics& diag);
