// An SVG piano roll of event lists, written as text: time across with bar
// lines and beat ticks, keys up the side, notes as bars shaded by velocity,
// lanes of controller, pitch-bend and tempo steps below, phrase markers
// across. With two lists, the notes as they were lie faint under the notes
// as they are now, so moved, changed, added and removed notes stand out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/picture_options.h"
#include "records.h"

// One panel: a track's list, and with `compare` the list it came from.
struct RollTrack {
    std::string heading;        // "track 2 · Flute · ..."
    std::vector<Event> before;  // drawn faint, only with compare
    std::vector<Event> after;
    bool compare = false;
};

// Drawing geometry the tests check against.
constexpr double ROLL_LEFT = 60;        // the roll starts here, key labels to its left
constexpr double ROLL_MIN_WIDTH = 960;  // a short range is widened to this, at most to 3 x quarterWidth
constexpr double ROLL_MAX_WIDTH = 4800; // a long range is squeezed to this width
constexpr uint32_t ROLL_MAX_BARS = 1000;

// Draws the panels one under the other on a shared time axis. Fails (and
// leaves `svg` alone) when the range starts past the end of every list or
// spans more than ROLL_MAX_BARS bars; a range running past the end stops
// at the last bar that holds anything.
std::optional<std::string> drawPianoRoll(const std::vector<RollTrack>& tracks, const RollOptions& options,
                                         std::string& svg);
