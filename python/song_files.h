// Reading songs and writing converted files for the Python package, without
// Python: inputs of bounded size, outputs that appear whole or not at all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <sys/stat.h>

constexpr uint64_t MOST_SONG_BYTES = uint64_t(1) << 30;  // the tool's default --max-input

// The bytes of the file at `path`. Returns false with `error` ("cannot read
// PATH: reason", "PATH: larger than N bytes") without reading a file past
// the limit whole.
bool readSongFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

enum class Written { done, exists, failed };

// Writes `data` to `path` through a temporary file that takes its name only
// when whole. A symbolic link stays a link to the file replaced, a replaced
// file keeps its permissions (a new one gets them from the umask), a device
// or FIFO is written directly. Without `replace` an existing file is refused
// (Written::exists), also one made while this was writing.
//
// The temporary has no name where the file system allows (O_TMPFILE, linked
// into place whole), so a process killed meanwhile leaves nothing behind;
// elsewhere (NFS) it is named in `staging`, a folder whoever made it clears,
// when it is on the same file system, else beside the output. On failure
// `error` is the reason (strerror), nothing is left behind.
Written writeAtomic(const std::string& path, std::span<const uint8_t> data, bool replace,
                    const std::string& staging, std::string& error);

// lstat() of `path`; none when there is nothing at it.
std::optional<struct stat> statLink(const std::string& path);

// Whether both paths are one file (links followed); false when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// Whether `path` is a regular file (not a link) holding exactly `data`.
bool holdsExactly(const std::string& path, std::span<const uint8_t> data);
