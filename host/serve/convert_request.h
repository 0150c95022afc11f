// The JSON body of a conversion request, read into the engine's request:
//   {"convert": ["quantizer", "roller"],            converters in order
//    "settings": ["roller.velocityFactor=0.5"],      as --set takes them
//    "seed": 7,                                     optional; none: a fresh one
//    "tracks": "2,3",                               as --tracks takes them; "" all
//    "channels": "1-9,11-16",                       optional, as --channels
//    "wholeTracks": false,
//    "pictureTrack": 2,                             the track drawn, from 1; optional
//    "bars": "9-16",                                the bars drawn; "" all
//    "strict": false}                               refuse a damaged song
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "picture/piano_roll.h"
#include "zorp/engine.h"

struct ConvertJob {
    zorp::Request request;
    std::optional<size_t> pictureTrack;  // from 1
    BarRange bars;
    bool strict = false;  // refuse a damaged song instead of repairing it
};

// Reads `text` into `job`. Fails with a message naming what is wrong: text
// that is not JSON, an unknown key, a value of the wrong kind, a bad track
// list or bar range. The chain itself is checked by the engine.
std::optional<std::string> readConvertJob(const std::string& text, ConvertJob& job);
