// The 'zorp convert' command line that repeats a conversion of the page,
// and the name its output file gets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zorp/engine.h"

// `word` as one word of a POSIX shell: as it is when it holds only
// characters no shell treats specially, else in single quotes.
std::string shellQuoted(const std::string& word);

// The last part of an uploaded file's name (browsers may send folders),
// never empty, never "." or "..": "song.mid".
std::string uploadName(const std::string& name);

// "song-quantized-rolled.mid": the input's name without its extension and
// what the converters did, in chain order, each once.
std::string convertedName(const std::string& input, const std::vector<std::string>& converters);

// zorp convert IN OUT with the request's converters, settings, tracks,
// channels and seed (`seed` when the chain draws at random).
std::string convertCommand(const std::string& input, const std::string& output, const zorp::Request& request,
                           std::optional<uint32_t> seed);
