// Where the outputs of a run over many files wait, whole, until they are
// flushed to disk and renamed into place: a folder of the run's own in the
// output folder, locked while the run lives. Whatever a run that was
// stopped (a power cut, SIGKILL) left in such a folder is known abandoned,
// since nobody holds its lock, and the next run into the folder clears it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <unordered_map>

constexpr const char* STAGING_PREFIX = ".zorp-staging-";

struct StagingArea {
    std::string dir;  // OUTDIR/.zorp-staging-XXXXXX
    int fd = -1;      // the folder, open and locked while the run lives
    dev_t device = 0;
};

// Removes the staging folders of earlier runs into `outputDir` that nobody
// holds any more, with what they hold. Returns how many staged files went;
// a folder that cannot be cleared is left and named in `error` (the run
// goes on: it never touches another run's folder).
size_t clearAbandonedStaging(const std::string& outputDir, std::string& error);

// Makes and locks this run's staging folder. Returns false with `error`.
bool openStagingArea(const std::string& outputDir, StagingArea& area, std::string& error);

// Removes what is still staged and the folder, and lets the lock go.
void closeStagingArea(StagingArea& area);

struct StagedName {
    std::string path;
    bool besideTarget = false;  // outside the staging folder's file system
};

// What stagedName learnt of each target folder: whether it lies on another
// file system than the staging folder. A worker keeps one for its life, so
// that a folder is looked at once; the run then goes by what the worker
// answered (where it staged), never by a second look of its own.
using FolderPlaces = std::unordered_map<std::string, bool>;

// The name output `index` of the run is staged under before its rename
// over `target` (the regular file its output path finally names): in the
// staging folder, or beside the target when the target's folder lies on
// another file system, which no rename from the staging folder reaches.
StagedName stagedName(const StagingArea& area, size_t index, const std::string& target,
                      FolderPlaces* known = nullptr);

// The same name, where the place was decided already.
std::string stagedPath(const StagingArea& area, size_t index, const std::string& target, bool besideTarget);

// Removes whatever output `index` may have staged (a worker that died
// mid-way leaves a name the master knows).
void removeStaged(const StagingArea& area, size_t index, const std::string& output);

// Flushes the whole file system of the staging folder to disk. Returns
// false with `error`.
bool flushStagingFileSystem(const StagingArea& area, std::string& error);
