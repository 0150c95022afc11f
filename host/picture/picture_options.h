// What a picture is asked to show: the bars, and the roll's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Bars counted from 1, both included; last 0 means to the end.
struct BarRange {
    uint32_t first = 1;
    uint32_t last = 0;
};

// "9-16" or "9". Refuses anything else, bar 0 and a range that runs backwards.
std::optional<std::string> parseBarRange(const std::string& text, BarRange& out);

struct RollOptions {
    uint32_t timeSig = 0x0204;  // byte 0 numerator, byte 1 the denominator's exponent
    uint32_t division = 96;     // ticks per quarter note
    BarRange bars;
    std::vector<std::string> title;               // lines at the top
    std::vector<uint8_t> controllers{11, 1, 7};   // a lane each, in this order, when the lists hold any
    double quarterWidth = 40;                     // pixels per quarter note (see ROLL_MIN_WIDTH, ROLL_MAX_WIDTH)
};
