// Fuzzes presets and --set values. The input is a preset's text, then
// optionally a line "%%" and NAME=VALUE lines. The preset is read as the
// tool reads it and applied to every converter's defaults, then each line
// is set by name on the result: every step either fails with a message or
// leaves settings the plug-ins can be handed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "settings/param_table.h"
#include "settings/preset.h"
#include "settings/settings.h"

namespace {

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "presets: %s\n", what);
    std::abort();
}

// Accepted settings: the block of the converter's size, every field within
// its declared range, the call arguments within theirs.
void requireValid(const ConverterSettings& s)
{
    const ConverterInfo& info = *s.info;
    require(s.block.size() == info.blockSize, "the block has the converter's size");
    for (const FieldInfo& f : info.fields)
        for (size_t i = 0; i < f.count; ++i) {
            double v = fieldValue(s, f.name, i);
            require(v >= f.low && v <= f.high, "every field is within its range");
        }
    require(s.controller <= 127, "the controller is 0 to 127");
    require(!s.resolution || (*s.resolution >= 1 && *s.resolution <= 32767), "the resolution is 1 to 32767");
    require(!s.channels || *s.channels != 0, "a channel list names a channel");
    require(!s.timeSig || (*s.timeSig & 0xFF) >= 1, "a meter has beats");
}

const char* const PATH = "fuzz.json";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t split = input.find("\n%%\n");
    std::string text = input.substr(0, split);
    std::vector<std::pair<std::string, std::string>> sets;
    if (split != std::string::npos) {
        std::string rest = input.substr(split + 4);
        for (size_t at = 0; at <= rest.size() && sets.size() < 8;) {
            size_t end = std::min(rest.find('\n', at), rest.size());
            std::string line = rest.substr(at, end - at);
            if (size_t equals = line.find('='); equals != std::string::npos)
                sets.emplace_back(line.substr(0, equals), line.substr(equals + 1));
            at = end + 1;
        }
    }

    std::string prefix = std::string("preset ") + PATH;
    nlohmann::json preset;
    std::optional<SettingError> parsed = parsePreset(PATH, text, preset);
    require(!parsed || parsed->message.starts_with(prefix), "a refused preset is named");
    if (!parsed) {
        std::vector<std::string> names;
        auto chainError = presetChain(PATH, preset, names);
        require(!chainError || chainError->message.starts_with(prefix), "a refused converter list names the preset");
        for (const std::string& name : names) require(findConverter(name) != nullptr, "a preset names converters");
    }

    for (const ConverterInfo* info : allConverters()) {
        std::vector<ConverterSettings> chain{defaultSettings(*info)};
        if (!parsed) {
            std::vector<uint8_t> before = chain[0].block;
            auto error = applyPreset(PATH, preset, chain);
            require(!error || error->message.starts_with(prefix), "a refused value names the preset");
            require(!error || chain[0].block == before, "a refused preset leaves the settings alone");
            requireValid(chain[0]);
        }
        for (const auto& [name, value] : sets) {
            auto error = setByName(chain[0], name, value);
            require(!error || error->starts_with(info->name + "."), "a refused setting names the converter");
            requireValid(chain[0]);
        }
    }
    return 0;
}
