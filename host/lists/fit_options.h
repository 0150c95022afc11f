// What to do with values the converters' records cannot hold.
#pragma once

#include <cstdint>
#include <string>

// Values the records cannot hold: a note longer than 65535 ticks, a tempo
// above 255 beats per minute. One that no converter of the chain reads is
// kept aside: left out of the lists and written back as read. One that a
// converter reads is refused, unless clamped on request.
struct FitOptions {
    bool clampLengths = false;  // notes longer than 65535 ticks become 65535 long
    bool clampTempo = false;    // tempos above 255 beats per minute read as 255
    bool singleMeter = false;   // a meter change does not divide the song: the first meter serves
    uint16_t lengthsReadOn = 0;  // channels a converter that reads every note's length converts
    std::string lengthsReader = {};  // its name
    std::string tempoReader = {};    // a converter of the chain that reads the tempo in force; empty: none
};
