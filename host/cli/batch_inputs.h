// The files of a run over many: the inputs named on the command line or in
// a list, folders walked, each with the path its output takes under the
// output folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct BatchFile {
    std::string input;     // as it is opened
    std::string relative;  // its place under the output folder, folders joined with '/'
    bool outputFree = false;  // nothing had its output's name when the run began
};

// A path the run was to read but could not: a folder that cannot be listed,
// or an entry with a MIDI name that is no file to read (a FIFO, a device, a
// link to nothing). Its files are not converted; the run counts it failed.
struct UnreadPath {
    std::string path;      // as found
    std::string relative;  // its place under the output folder
    std::string reason;    // the whole message: what it is and why
};

struct BatchInputs {
    std::vector<std::string> paths;  // files and folders, in order
    std::optional<std::string> list;  // a file of paths, one a line; "-": standard input
    std::string outputDir;
};

// Whether a folder's file is taken: .mid, .midi, .smf or .kar in any case.
bool isMidiName(const std::string& name);

// The files of `inputs`, in order: a folder's MIDI files (recursing, sorted,
// relative to the folder), a file named alone (its name), a listed file
// (its path, relative, or absolute without the leading '/'). A folder that
// cannot be listed (in part or at all) and a MIDI-named entry that is no
// regular file go to `unread`, sorted, and the walk goes on. Fails with the
// message to show for a path that does not exist, a list that cannot be
// read, a listed path that climbs out with "..", two inputs that would
// write one output, and an output folder inside an input folder.
std::optional<std::string> gatherInputs(const BatchInputs& inputs, std::vector<BatchFile>& files,
                                        std::vector<UnreadPath>& unread);

// Marks the files whose output's name nothing in `outputDir` has: each
// output folder is listed once, so that the workers need not look for
// thousands of outputs one by one, each look waiting on the folder's lock
// while other outputs are renamed into it. A file made there meanwhile is
// still never replaced (the rename that puts an output in place refuses
// it); a folder that cannot be listed leaves its files unmarked.
void markFreeOutputs(std::vector<BatchFile>& files, const std::string& outputDir);
