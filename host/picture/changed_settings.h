// A converter's settings that differ from its defaults, one by one: what
// the page shows of a preset it loads, what it saves as a preset, and what
// a picture's title names.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"

struct ChangedSetting {
    std::string name;             // "startGrid", "rollKeys", "channels", "scale.velocity", ...
    std::vector<double> numbers;  // every element of a field; amount and spread of a variation pair
    std::string text;             // channels and timeSig: "1-9,11-16", "3/4"
    std::vector<size_t> changedElements;  // a field's elements that differ; empty for the others
};

// In this order: the fields in the converter's order, channels, controller,
// resolution, timeSig, then the variation pairs, scale before base.
std::vector<ChangedSetting> changedSettings(const ConverterSettings& s);

// "startGrid=1/16", "rollKeys=38 Acoustic Snare, 40 Electric Snare",
// "scale.velocity=120,10": as --set takes it after "CONVERTER.", fields in
// their words.
std::string settingText(const ChangedSetting& setting, const ConverterInfo& info);

// The converter's object of a preset holding `settings`, as the tool reads it.
nlohmann::json presetObject(const ConverterSettings& s);
