// Writing the tool's outputs so that nothing is lost or half-written.
//
// A regular file (or a name that does not exist yet) is written under a
// short temporary name in its directory and renamed over it only once
// everything succeeded; a symbolic link is followed, so the file it points
// to is replaced and the link stays. A device, FIFO or socket is written
// directly and never replaced, and "-" is standard output.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One output between staging and commit. Move-only: it owns the temporary
// or the open descriptor, and discards them when dropped uncommitted.
struct PendingOutput {
    std::string path;            // as the user gave it, for messages
    std::string temp;            // the staged temporary; empty for a direct output
    std::string target;          // the regular file the temporary replaces (links followed)
    int fd = -1;                 // a direct output, open for writing
    bool ownsFd = false;         // false for standard output, which stays open
    std::vector<uint8_t> bytes;  // what a direct output receives on commit

    PendingOutput() = default;
    PendingOutput(PendingOutput&& other) noexcept;
    PendingOutput& operator=(PendingOutput&& other) noexcept;
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    ~PendingOutput();
};

// Reads the umask and installs the handlers that remove staged temporaries
// on SIGINT, SIGTERM, SIGHUP and SIGPIPE (signals ignored at start stay
// ignored). Call once at start; never fails.
void prepareOutputs();

// Stages `bytes` for `path`: writes and syncs the temporary for a regular
// file, opens a direct output. Returns false with `error` naming the path
// and the reason when the temporary cannot be made or written or the
// output cannot be opened; nothing is left behind then.
// With `syncData` false the temporary is not flushed to disk first (a run
// over many files flushes once at its end).
bool stageOutput(const std::string& path, const std::vector<uint8_t>& bytes, PendingOutput& out, std::string& error,
                 bool syncData = true);
// The same for bytes in pieces, written one after another without being
// joined first (but for a direct output, which keeps them joined).
bool stageOutput(const std::string& path, std::span<const std::span<const uint8_t>> pieces, PendingOutput& out,
                 std::string& error, bool syncData = true);

// Stages as stageOutput does, under the name `temp` chosen by the caller
// (made anew: it must not exist) instead of a temporary beside the target.
// An existing device, FIFO or socket is opened for a direct write. With
// `knownNew` the caller knows nothing is at `path` (no link to follow, no
// permissions to keep): it is not looked at.
bool stageOutputAt(const std::string& path, const std::string& temp, const std::vector<uint8_t>& bytes,
                   PendingOutput& out, std::string& error, bool syncData, bool knownNew = false);

// Hands the staged temporary over to the caller, who renames or removes
// it: it is no longer removed when `out` is dropped or a signal stops the
// process. Returns its name (empty for a direct output).
std::string releaseOutput(PendingOutput& out);

// The regular file that writing `path` replaces or makes: its symbolic
// links followed. Empty, with errno set, when a link cannot be followed.
std::string outputTarget(const std::string& path);

// Renames the temporary over its target, or writes the direct output.
// Returns false with `error` when that fails; the temporary is removed.
bool commitOutput(PendingOutput& out, std::string& error);

// Removes a staged temporary and closes a direct output; does nothing to
// an output already committed or never staged.
void discardOutput(PendingOutput& out);

// Stages and commits at once. Returns false with `error` as those do.
bool writeOutput(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error,
                 bool syncData = true);
bool writeOutput(const std::string& path, std::span<const std::span<const uint8_t>> pieces, std::string& error,
                 bool syncData = true);

// Flushes the directory `dir` (its entries: the names renamed into it) to
// disk. Returns false with `error` when it cannot.
bool syncDirectory(const std::string& dir, std::string& error);

// Whether writing `output` would replace the regular file read as `input`
// ("-" reads standard input). False when either is no regular file.
bool outputReplacesInput(const std::string& input, const std::string& output);

// Whether two outputs would land in one regular file, also when it does
// not exist yet. False for "-" and for devices and FIFOs.
bool outputsCollide(const std::string& a, const std::string& b);
