// The chain of a conversion as plain names and texts: the embedding API's
// Request holds one, and the settings layer builds the converters' settings
// from it.
#pragma once

#include <string>
#include <vector>

namespace zorp {

// The converters and their settings, as the command line gives them.
struct Chain {
    std::vector<std::string> converters;   // in order; "a,b" names two
    std::vector<std::string> presetFiles;  // JSON presets, applied in order (the last "convert" list
                                           // names the converters when `converters` is empty)
    std::vector<std::string> presetTexts;  // presets as JSON text, after the files ("preset text 1" in messages)
    std::vector<std::string> settings;     // "CONVERTER.FIELD=VALUE", applied after the presets
};

}  // namespace zorp
