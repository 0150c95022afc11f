// The tracks a command works on, as users name them: --tracks lists counted
// from 1, and what to say about a track the file does not have.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Appends the tracks of each "2,3" or "2-4" list (counted from 1) to `out`
// as 0-based indices. Returns false with `error` for a list that is
// malformed, runs backwards, passes track 65535 or names no track.
bool parseTracks(const std::vector<std::string>& texts, std::vector<size_t>& out, std::string& error);

// "the file has 4 tracks (1-4)"; with `twoFiles`, "the files have at most ...".
std::string trackCountText(size_t count, bool twoFiles = false);

// An error naming the highest chosen track at or past `count`; nullopt when
// the file has every chosen track.
std::optional<std::string> missingTrack(const std::vector<size_t>& chosen, size_t count, bool twoFiles = false);
