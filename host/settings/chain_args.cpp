#include "settings/chain_args.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "midi/input_bytes.h"
#include "settings/param_table.h"
#include "settings/preset.h"

namespace {

// The names of "a,b" lists, empty ones dropped.
std::vector<std::string> splitNames(const std::vector<std::string>& texts)
{
    std::vector<std::string> names;
    for (const std::string& text : texts) {
        std::istringstream in(text);
        std::string name;
        while (std::getline(in, name, ','))
            if (!name.empty()) names.push_back(name);
    }
    return names;
}

// Reads and parses a preset file. Fails when it cannot be read or is not
// valid (see parsePreset).
std::optional<SettingError> readPreset(const std::string& path, nlohmann::json& preset)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInput(path, bytes, error)) {
        std::string why = error.substr(error.rfind(": ") + 2);
        return SettingError{"cannot read preset " + path + ": " + why, "", "", "", "", "cannot read it: " + why, "",
                            std::nullopt};
    }
    return parsePreset(path, std::string(bytes.begin(), bytes.end()), preset);
}

// A preset to apply: its text, and its name in messages (the file's path).
struct PresetSource {
    std::string name;
    std::optional<std::string> text;  // none: read the file `name`
    size_t textIndex = 0;             // of the texts, for a text
};

// `error` naming the preset `source` as data.
SettingError& fromPreset(SettingError& error, const PresetSource& source)
{
    if (source.text) error.presetText = source.textIndex;
    else error.presetFile = source.name;
    return error;
}

// The presets of `args` in the order they apply: the files, then the texts.
std::vector<PresetSource> presetSources(const zorp::Chain& args)
{
    std::vector<PresetSource> sources;
    for (const std::string& path : args.presetFiles) sources.push_back({path, std::nullopt});
    for (size_t i = 0; i < args.presetTexts.size(); ++i)
        sources.push_back({"text " + std::to_string(i + 1), args.presetTexts[i], i});
    return sources;
}

// Reads every preset, in order. Unless `names` came from --convert, the
// last preset with a "convert" list names the converters. Fails on the
// first preset that cannot be read or whose "convert" is not valid.
std::optional<SettingError> readPresets(const std::vector<PresetSource>& sources, std::vector<nlohmann::json>& presets,
                                        std::vector<std::string>& names)
{
    bool namedOnCommandLine = !names.empty();
    for (const PresetSource& source : sources) {
        nlohmann::json preset;
        std::vector<std::string> presetNames;
        auto error = source.text ? parsePreset(source.name, *source.text, preset) : readPreset(source.name, preset);
        if (error || (error = presetChain(source.name, preset, presetNames))) return fromPreset(*error, source);
        if (!namedOnCommandLine && !presetNames.empty()) names = presetNames;
        presets.push_back(std::move(preset));
    }
    return std::nullopt;
}

// Appends each named converter at its defaults. Fails when there is no
// name or an unknown one.
std::optional<SettingError> addConverters(const std::vector<std::string>& names, std::vector<ConverterSettings>& chain)
{
    if (names.empty())
        return SettingError{"no converter given; use --convert NAME[,NAME...] (converters: " + converterNames() + ")",
                            "converters", "", "", "", "no converter given; valid: " + converterNames(), "",
                            std::nullopt};
    for (const std::string& name : names) {
        const ConverterInfo* info = findConverter(name);
        std::string reason = "unknown converter '" + name + "'; valid: " + converterNames();
        if (!info) return SettingError{reason, "converters", name, "", "", reason, "", std::nullopt};
        chain.push_back(defaultSettings(*info));
    }
    return std::nullopt;
}

// Applies one --set CONVERTER.FIELD=VALUE to every converter of that name
// in the chain. Fails when it is malformed, the converter is unknown or not
// in the chain, or setByName refuses the field or value.
std::optional<SettingError> applySet(const std::string& set, std::vector<ConverterSettings>& chain)
{
    size_t dot = set.find('.'), equals = set.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot > equals)
        return SettingError{"bad --set '" + set + "'; write CONVERTER.FIELD=VALUE", "settings", "", "", set,
                            "not a converter's setting and its value", "", std::nullopt};
    std::string converter = set.substr(0, dot);
    std::string field = set.substr(dot + 1, equals - dot - 1), value = set.substr(equals + 1);
    SettingError error{"", "settings", converter, field, value, "", "", std::nullopt};
    if (!findConverter(converter)) {
        error.reason = "unknown converter '" + converter + "'; valid: " + converterNames();
        error.message = "unknown converter '" + converter + "' in --set; valid: " + converterNames();
        return error;
    }
    bool found = false;
    for (ConverterSettings& s : chain) {
        if (s.info->name != converter) continue;
        found = true;
        if (auto refused = setByNameAsData(s, field, value)) {
            refused->option = "settings";
            return refused;
        }
    }
    if (!found) {
        error.reason = converter + " is not in the chain";
        error.message = "--set " + set + ": " + error.reason;
        return error;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SettingError> buildChain(const zorp::Chain& args, std::vector<ConverterSettings>& chain)
{
    std::vector<std::string> names = splitNames(args.converters);
    std::vector<PresetSource> sources = presetSources(args);
    std::vector<nlohmann::json> presets;
    if (auto error = readPresets(sources, presets, names)) return error;
    if (auto error = addConverters(names, chain)) return error;
    for (size_t p = 0; p < presets.size(); ++p)
        if (auto error = applyPreset(sources[p].name, presets[p], chain)) return fromPreset(*error, sources[p]);
    for (const std::string& set : args.settings)
        if (auto error = applySet(set, chain)) return error;
    return std::nullopt;
}
