// Reading an input whole: a file, or standard input for "-", up to a size
// limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The largest input read unless --max-input says otherwise: 1 GiB.
constexpr uint64_t DEFAULT_MAX_INPUT = uint64_t(1) << 30;

// Reads all of `path` ("-": standard input), at most `maxBytes`. With a
// `magic`, stops after the first bytes when they differ from it, so that a
// stream of something else is not read to its end. Returns false with
// `error` naming the input and the reason when it cannot be read or holds
// more than `maxBytes`.
bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t maxBytes = DEFAULT_MAX_INPUT, std::string_view magic = {});

// Why a path cannot be opened, from its errno, for a message: the system's
// words, except that ELOOP (which also stands for a chain of links too long
// to follow, nearly always a loop) is named for what it is.
std::string openFailureReason(int err);
