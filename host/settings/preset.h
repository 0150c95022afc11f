// Presets: JSON files of converter settings. Their text is checked before
// it is parsed, and every value against what its setting takes, so that no
// preset crashes the tool or sets a value silently wrong. The errors' data
// name the converter and setting at fault; the caller fills in the preset.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "settings/settings.h"

// Arrays and objects nest at most this deep in a preset; the top object is
// level 1, a converter's list of lists level 4.
constexpr int PRESET_MAX_DEPTH = 64;

// Parses the text of the preset `path` into `preset`: a JSON object whose
// keys are "convert", "description" and converter names. Fails with a
// message naming `path` when the text nests deeper than PRESET_MAX_DEPTH
// (checked before parsing), is not JSON (with line and column), holds a
// number too large for a double, or is not such an object.
std::optional<SettingError> parsePreset(const std::string& path, const std::string& text, nlohmann::json& preset);

// The converters a parsed preset's "convert" names, in order; empty
// without one. Fails when it is neither a name nor a list of names of
// converters ("quantizer,smoother" counts as two).
std::optional<SettingError> presetChain(const std::string& path, const nlohmann::json& preset,
                                        std::vector<std::string>& names);

// Applies a parsed preset to the settings in `chain` of the converters it
// names. Every converter object is checked, also one for a converter not in
// the chain; fails with a message naming `path`, the converter, the field
// and what it takes, and then leaves `chain` unchanged.
std::optional<SettingError> applyPreset(const std::string& path, const nlohmann::json& preset,
                                        std::vector<ConverterSettings>& chain);
