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

#include "records.h"

// One panel: a track's list, and with `compare` the list it came from.
struct RollTrack {
    std::string heading;        // "track 2 · Flute · ..."
    std::vector<Event> before;  // drawn faint, only with compare
    std::vector<Event> after;
    bool compare = false;
};

// Bars counted from 1, both included; last 0 means to the end.
struct BarRange {
    uint32_t first = 1;
    uint32_t last = 0;
};

struct RollOptions {
    uint32_t timeSig = 0x0204;  // byte 0 numerator, byte 1 the denominator's exponent
    uint32_t division = 96;     // ticks per quarter note
    BarRange bars;
    std::vector<std::string> title;               // lines at the top
    std::vector<uint8_t> controllers{11, 1, 7};   // a lane each, in this order, when the lists hold any
    double quarterWidth = 40;                     // pixels per quarter note (see ROLL_MIN_WIDTH, ROLL_MAX_WIDTH)
};

// Drawing geometry the tests check against.
constexpr double ROLL_LEFT = 60;        // the roll starts here, key labels to its left
constexpr double ROLL_MIN_WIDTH = 960;  // a short range is widened to this, at most to 3 x quarterWidth
constexpr double ROLL_MAX_WIDTH = 4800; // a long range is squeezed to this width
constexpr uint32_t ROLL_MAX_BARS = 1000;

// "9-16" or "9". Refuses anything else, bar 0 and a range that runs backwards.
std::optional<std::string> parseBarRange(const std::string& text, BarRange& out);

// Draws the panels one under the other on a shared time axis. Fails (and
// leaves `svg` alone) when the range starts past the end of every list or
// spans more than ROLL_MAX_BARS bars; a range running past the end stops
// at the last bar that holds anything.
std::optional<std::string> drawPianoRoll(const std::vector<RollTrack>& tracks, const RollOptions& options,
                                         std::string& svg);
