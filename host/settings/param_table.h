// The parameter blocks of the converters, field by field: where each field
// lies, its type, unit, accepted range, default and meaning. The host fills
// blocks from these tables and prints them as help; the fields come from
// each converter's own description (<converter>/<converter>_fields.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "param_layout.h"

struct FieldInfo {
    std::string name;
    uint16_t offset;
    FieldType type;
    uint16_t count;  // 1, or the number of elements of an array
    double low, high;  // accepted values, both included
    std::string unit;
    std::vector<double> defaults;  // one value for all elements, or one per element
    std::string help;
};

struct ConverterInfo {
    std::string name;
    std::string summary;
    uint16_t blockSize;
    std::vector<FieldInfo> fields;
    bool needsResolution;         // refuses files without ticks per quarter note
    uint32_t defaultController;   // argument 10
    std::vector<int> aspects;     // the variation aspects it reads
    // Default variation pairs by aspect (amount, spread); others are (0, 0).
    std::vector<std::pair<int, std::pair<int16_t, int16_t>>> scaleDefaults, baseDefaults;
    std::string notes;  // further help text
    uint16_t defaultChannels;  // the channels it converts unless told (bit c: channel c + 1)
    // What it reads to decide: the meter (a meter change is then converted
    // region by region), every note's length (a note too long for a record
    // cannot then be left out of its list), the tempo in force (likewise a
    // tempo too fast for a record); the clock, to seed its random draws
    // (a conversion's seed fixes it).
    bool readsMeter, readsNoteLengths, readsTempo, readsClock;
    // The few fields a musician sets first; the page and the help show the
    // others (the stage fields among them) after these, under "More".
    std::vector<std::string> mainFields;
};

constexpr uint16_t ALL_CHANNELS = 0xFFFF;
constexpr uint16_t DRUM_CHANNEL = 1 << 9;  // channel 10, General MIDI's drums

// The host's copy of a converter's described fields, in block order.
inline std::vector<FieldInfo> fieldInfos(const ParamLayout& layout)
{
    std::vector<FieldInfo> fields;
    for (const ParamField& f : layout.fields) {
        std::vector<double> defaults(f.elementDefaults.begin(), f.elementDefaults.end());
        if (defaults.empty()) defaults.push_back(f.defaultValue);
        fields.push_back({std::string(f.name), f.offset, f.type, f.count, f.low, f.high, std::string(f.unit),
                          std::move(defaults), std::string(f.help)});
    }
    return fields;
}

const ConverterInfo& articulatorInfo();
const ConverterInfo& doublerInfo();
const ConverterInfo& rollerInfo();
const ConverterInfo& phraserInfo();
const ConverterInfo& smootherInfo();
const ConverterInfo& quantizerInfo();

// All six, in the order of a typical chain.
const std::vector<const ConverterInfo*>& allConverters();
const ConverterInfo* findConverter(const std::string& name);
std::string converterNames();  // "quantizer, smoother, ..."
