// Running a built converter plug-in the way a host does: the list in a
// movable block of exactly `capacity` bytes, the clock fixed, and every
// lock, unlock and free of the block counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "zorp_plugin.h"

// A packed little-endian parameter block built field by field.
struct ParamBlock {
    std::vector<uint8_t> bytes;
    explicit ParamBlock(size_t size) : bytes(size, 0) {}
    ParamBlock& i16(size_t offset, int value);
    ParamBlock& f64(size_t offset, double value);
};

struct ConvertCall {
    std::vector<uint8_t> params;
    std::vector<Event> events;
    int32_t capacity = -1;  // bytes; -1: the list plus `spare` records
    int32_t spare = 256;
    int32_t used = -1;      // -1: the list's size in bytes
    VariationRecord scale{};
    VariationRecord base{};
    uint32_t timeSig = 0x0204;  // 4/4
    uint32_t resolution = 96;
    uint32_t controller = 7;
    uint32_t clock = 1000;  // the clock the plug-in reads during the call
};

struct ConvertOutcome {
    int32_t result = -1;
    std::vector<Event> events;  // the used part after the call (empty when the block is gone)
    int32_t used = 0;
    int32_t capacity = 0;  // *capacity after the call
    bool handleNull = false;
    int locks = 0;
    int unlocks = 0;
    int frees = 0;
    unsigned lockCount = 0;  // locks still open after the call
    std::string table() const;
};

// Expects a call that finished normally: result 1; the block kept, locked
// once and unlocked again, no lock left open; `used` a whole number of
// records within the block; and, when `expected` is given, the list it
// describes (event text). `label` names the case in a failure.
void expectDone(const ConvertOutcome& out, std::optional<std::string_view> expected = std::nullopt,
                std::string_view label = "");

// Loads build/plugins/<plugin>.so (once) and calls its ZorpConvert.
ConvertOutcome runConverter(std::string_view plugin, const ConvertCall& call);

// Calls `convert` (a plug-in's ZorpConvert, or a converter's code linked
// into the test) the way runConverter calls a plug-in.
ConvertOutcome runConvert(ZorpConvertFn convert, const ConvertCall& call);

// Sets one pair of a variation record.
void setPair(VariationRecord& record, int aspect, int16_t amount, int16_t spread);
