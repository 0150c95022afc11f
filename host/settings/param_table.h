// The parameter blocks of the converters, field by field: where each field
// lies, its type, unit, accepted range, default and meaning. The host fills
// blocks from these tables and prints them as help.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class FieldType { i16, f64 };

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
    // tempo too fast for a record).
    bool readsMeter, readsNoteLengths, readsTempo;
};

constexpr uint16_t ALL_CHANNELS = 0xFFFF;
constexpr uint16_t DRUM_CHANNEL = 1 << 9;  // channel 10, General MIDI's drums

inline FieldInfo intField(std::string name, uint16_t offset, double low, double high, double def, std::string unit,
                          std::string help)
{
    return {std::move(name), offset, FieldType::i16, 1, low, high, std::move(unit), {def}, std::move(help)};
}

inline FieldInfo intArray(std::string name, uint16_t offset, uint16_t count, double low, double high,
                          std::vector<double> defs, std::string unit, std::string help)
{
    return {std::move(name), offset, FieldType::i16, count, low, high, std::move(unit), std::move(defs), std::move(help)};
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
