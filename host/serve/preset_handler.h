// Presets in the page: a preset file read into the settings the page's
// inputs show, and the page's chain written back as a preset file the tool
// reads, both checked as the tool checks presets and --set.
#pragma once

#include <string>

#include "serve/api_response.h"

// `text`, the preset file `name`: {"convert": [...], "description": "...",
// "settings": {"quantizer": ["startGrid=7", ...], ...}}, the settings that
// differ from the defaults of each converter the preset has an object for.
ApiResponse readPresetFile(const std::string& name, const std::string& text);

// `text`: {"convert": [...], "settings": ["CONVERTER.FIELD=VALUE", ...],
// "description": "..."}. Answers the preset file.
ApiResponse writePresetFile(const std::string& text);
