// Writing outputs so that nothing is lost or half-written: the one writer
// of the zorp tool and of the Python package (not part of the C interface).
//
// A regular file (or a name that does not exist yet) is written under a
// short temporary name in its directory and renamed over it only once
// everything succeeded; a symbolic link is followed, so the file it points
// to is replaced and the link stays. A device, FIFO or socket is written
// directly and never replaced, and "-" is standard output.
//
// Errors are values: `error` says "cannot write PATH: reason" or "cannot
// create a file in FOLDER: reason", as the tool prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zorp {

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

// An output as messages name it: "standard output" for "-".
std::string outputShown(const std::string& path);

// Writes all `size` bytes at `data` to `fd`, again after EINTR and after
// short writes. Returns false with errno set when a write fails (EIO when
// one writes nothing).
bool writeAll(int fd, const void* data, size_t size);

// Writes the pieces one after another, as few calls as the system allows
// (writev), again after EINTR and short writes. Returns as writeAll does.
bool writeAll(int fd, std::span<const std::span<const uint8_t>> pieces);

enum class Written { done, exists, failed };

// Writes `data` to `path` in one step, for callers that may be killed at
// any moment (Python's workers) and so cannot stage: the temporary has no
// name where the file system allows (O_TMPFILE, linked into place whole),
// so a process killed meanwhile leaves nothing behind; elsewhere (NFS) it
// is named in `staging`, a folder whoever made it clears, when it is on the
// same file system, else beside the output. The data reaches the disk
// before the name does, so after a power cut the output is whole or absent.
//
// A symbolic link stays a link to the file replaced, a replaced file keeps
// its permissions (a new one gets them from the umask), a device or FIFO is
// written directly; "-" is a file of that name. Without `replace` an
// existing file is refused (Written::exists), also one made while this was
// writing. On failure `error` is the reason alone (strerror), and nothing
// is left behind.
Written writeAtomic(const std::string& path, std::span<const uint8_t> data, bool replace, const std::string& staging,
                    std::string& error);

// One output of a WriteGroup: written to its temporary, waiting (fd open)
// for the group's flush, or with its final outcome.
struct GroupedWrite {
    std::string target;   // the file it becomes (links followed)
    std::string staged;   // its named temporary; empty when nameless
    int fd = -1;          // the temporary, open until it is placed
    bool targetThere = false;  // a file was at `target` when this began
    Written outcome = Written::failed;
    std::string error;    // the reason alone (strerror) when failed
};

// Outputs written as writeAtomic writes them, but flushed to disk together:
// each goes to its temporary when added, and commitGroup flushes them all
// with one syncfs per file system before linking each into place, then
// flushes each folder they went into once. A process killed meanwhile
// leaves nothing behind, as writeAtomic. Full at `maxFiles` waiting outputs
// (each holds a descriptor) or `maxBytes` written.
struct WriteGroup {
    bool replace = false;
    std::string staging;  // as writeAtomic's
    size_t maxFiles = 64;
    size_t maxBytes = size_t(64) << 20;
    std::vector<GroupedWrite> writes;
    size_t waiting = 0, bytes = 0;  // outputs still waiting, and what they hold

    WriteGroup(bool replaceExisting, std::string stagingFolder)
        : replace(replaceExisting), staging(std::move(stagingFolder)) {}
    WriteGroup(const WriteGroup&) = delete;
    WriteGroup& operator=(const WriteGroup&) = delete;
    ~WriteGroup();  // drops what still waits: closed, named temporaries removed
};

// Adds `data` for `path` to the group; returns its place in `writes`. Its
// outcome is final at once when the output exists (without replace), is
// written directly (a device or FIFO) or cannot be staged.
size_t addToGroup(WriteGroup& group, const std::string& path, std::span<const uint8_t> data);

// Whether the group holds as much as it may wait with.
bool groupFull(const WriteGroup& group);

// Flushes what waits and puts it in place: afterwards every write's outcome
// is final, and a done one is on disk under its name. An output whose
// data or folder cannot be flushed fails (removed again if it was placed).
void commitGroup(WriteGroup& group);

}  // namespace zorp
