// Converter settings in the words the faces show them in: each
// converter's fields with their musical words, and presets read into the
// settings that differ from the defaults and written back from a chain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// {"converters": [{"name", "summary", "notes", "channels", "readsClock",
//   "fields": [{"name", "type", "count", "low", "high", "defaults", "unit",
//   "help", "kind", "defaultWords", "takes", "main", "choices" (grids)}]}],
//   "aspects": [...]}: zorp::describeConverters() with each field's words.
nlohmann::json converterListing();

// Reads `text`, the preset `shown`, into `answer`: {"convert": [...],
// "description": "...", "settings": {"quantizer": ["startGrid=7", ...]}},
// the settings that differ from the defaults of each converter the preset
// has an object for. Fails, with the message to show, as presets are
// checked everywhere.
std::optional<std::string> presetSettings(const std::string& shown, const std::string& text, nlohmann::json& answer);

// The preset file, as the tool reads it, of the chain `convert` with the
// settings `sets` ("CONVERTER.FIELD=VALUE") and a description (left out
// when empty). Fails, with the message to show, as --set does.
std::optional<std::string> presetOfChain(const std::vector<std::string>& convert, const std::vector<std::string>& sets,
                                         const std::string& description, nlohmann::json& preset);
