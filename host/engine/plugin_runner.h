// Calling a converter plug-in on one list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records.h"
#include "engine/plugin_library.h"
#include "zorp_plugin.h"

struct CallArguments {
    std::vector<uint8_t> params;
    VariationRecord scale{};
    VariationRecord base{};
    uint32_t timeSig = 0x0204;
    uint32_t resolution = 96;
    uint32_t controller = 7;
    uint32_t clock = 0;  // the seconds the plug-in reads from its clock during the call
};

struct RunOutcome {
    bool ok = false;
    std::string error;
    int retries = 0;       // how often the block had to grow
    bool tooLong = false;  // the list would have passed `maxRecords`
    double callSeconds = 0;  // spent in the plug-in itself, over every call
};

// Runs the converter on `list` (sorted, end event last). When the plug-in
// refuses an append it has freed the block; the call is repeated from the
// host's copy in a block twice as large, but never of more than
// `maxRecords` records (then tooLong). Any other failure is reported.
RunOutcome runPlugin(const LoadedPlugin& plugin, const CallArguments& args, std::vector<Event>& list,
                     int32_t spareRecords = 256, int64_t maxRecords = INT64_MAX);

// The same from `input`, the converted list to `output` (which changes only
// on success); the two may be one vector.
RunOutcome runPlugin(const LoadedPlugin& plugin, const CallArguments& args, const std::vector<Event>& input,
                     std::vector<Event>& output, int32_t spareRecords = 256, int64_t maxRecords = INT64_MAX);
