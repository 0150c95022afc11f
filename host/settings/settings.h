// One converter's settings for a run: its parameter block, the two
// variation records and the call's word arguments, set by field name from
// presets and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "settings/param_table.h"
#include "zorp_plugin.h"

struct ConverterSettings {
    const ConverterInfo* info = nullptr;
    std::vector<uint8_t> block;  // the packed little-endian parameter block
    VariationRecord scale{};
    VariationRecord base{};
    uint32_t controller = 7;
    std::optional<uint32_t> resolution;  // default: the file's ticks per quarter note
    std::optional<uint32_t> timeSig;     // default: the meter in force, region by region
    std::optional<uint16_t> channels;    // bit c: channel c + 1; default: --channels, else info->defaultChannels
};

// A setting, converter or preset refused: the message as the command line
// shows it, and what is at fault as data, for the faces that word it in
// their own terms. Each part is empty when it is not part of the fault.
struct SettingError {
    std::string message;
    std::string option;     // the chain's list at fault: "converters" or "settings" (a preset names itself below)
    std::string converter;  // "quantizer"
    std::string field;      // its setting as named: "startGrid", "rollKeys[6]", "scale.velocity.amount"
    std::string value;      // the value given, as text (a preset's JSON value as JSON, text as itself)
    std::string reason;     // what is wrong, naming no flag, file or setting
    std::string presetFile;            // the preset file at fault
    std::optional<size_t> presetText;  // the preset text at fault, 0-based
};

// The built-in defaults.
ConverterSettings defaultSettings(const ConverterInfo& info);

// Aspect names of the variation records: tempo, start, ..., override.
const std::vector<std::string>& aspectNames();

// Sets one setting by name: a field ("startGrid", "rollKeys[6]" for one
// element and those after it), "scale.<aspect>.amount|spread",
// "base.<aspect>.amount|spread", "controller", "resolution" or "timeSig"
// ("3/4"). The value is a number in decimal notation or a word of the
// field's kind ("1/16T", "1/8 dotted", "snare", "on", "85%"; field_words.h),
// or for arrays a comma-separated list of them (one value fills the array;
// a short list of keys fills the first slots, see fillKeyList). Returns an error that
// names CONVERTER.NAME and says what is valid; hex, "inf", "nan", -0 and
// numbers a double cannot hold are refused. "channels" takes a channel list
// (see parseChannelList).
std::optional<std::string> setByName(ConverterSettings& s, const std::string& name, const std::string& value);
// The same, with the converter, setting, value and reason as data.
std::optional<SettingError> setByNameAsData(ConverterSettings& s, const std::string& name, const std::string& value);

// What a setting takes, in words for messages: "a whole number from 0 to 127";
// empty for an unknown name.
std::string settingTakes(const ConverterInfo& info, const std::string& name);

// Applies one converter's object of a preset. A value of the wrong kind of
// JSON (text for a number, null, an object, a list nested more than one
// level, true for anything but a switch) is refused with CONVERTER.NAME and
// what it takes. Settings before the refused one stay applied.
std::optional<SettingError> applyJson(ConverterSettings& s, const nlohmann::json& object);

// A channel list as users write it, channels counted from 1: "10",
// "1-9,11-16", "all". Sets `mask` (bit c: channel c + 1) or returns an error
// that says what is valid.
std::optional<std::string> parseChannelList(const std::string& text, uint16_t& mask);

// A mask as users read it: "10", "1-9, 11-16"; "" for none.
std::string channelListText(uint16_t mask);

// A warning when `s` sets a resolution other than the file's ticks per
// quarter note: the converter then measures its note values in ticks of
// another length. Nothing when it uses the file's.
std::optional<std::string> resolutionWarning(const ConverterSettings& s, uint32_t fileDivision);

// The help text of a converter.
std::string converterHelp(const ConverterInfo& info);

// Reads one field's value back (first element of an array), for tests.
double fieldValue(const ConverterSettings& s, const std::string& name, size_t element = 0);
