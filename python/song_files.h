// Reading songs for the Python package, without Python: inputs of bounded
// size, and what is at an output's path (the engine writes outputs).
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

// lstat() of `path`; none when there is nothing at it.
std::optional<struct stat> statLink(const std::string& path);

// Whether both paths are one file (links followed); false when either is missing.
bool sameFile(const std::string& a, const std::string& b);

// Whether `path` is a regular file (not a link) holding exactly `data`.
bool holdsExactly(const std::string& path, std::span<const uint8_t> data);
