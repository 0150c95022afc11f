// Setting names as --set and presets write them ("startGrid",
// "rollKeys[6]", "scale.velocity.amount", "channels"): what each takes.
#pragma once

#include <string>

#include "settings/settings.h"

// What a setting name takes, and the range of its numbers.
enum class Takes { unknown, number, numbers, pair, channels, meter };

struct SettingShape {
    Takes takes = Takes::unknown;
    double low = 0, high = 0;
    bool integer = true;
    const FieldInfo* field = nullptr;  // a field of the block
    bool indexed = false;              // "field[first]": that element and those after it
};

SettingShape shapeOf(const ConverterInfo& info, const std::string& name);

// A field that holds only 0 and 1 is a switch, which a preset may write as false and true.
bool isSwitch(const SettingShape& shape);

// What a setting takes, in words; empty for an unknown one.
std::string expectedWords(const SettingShape& shape);

// The error of setting `name` of `s` (empty: the converter's whole object),
// given as `value`: the message names CONVERTER.NAME.
SettingError settingError(const ConverterSettings& s, const std::string& name, std::string value, std::string reason);

// The error for a name that is no setting of `info`, listing the valid ones.
std::string unknownSetting(const ConverterInfo& info);

// The aspect names as one list: "tempo, start, ...".
std::string aspectList();
