#include "chain_args.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "input_bytes.h"
#include "param_table.h"
#include "preset.h"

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
std::optional<std::string> readPreset(const std::string& path, nlohmann::json& preset)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readInput(path, bytes, error)) return "cannot read preset " + path + ": " + error.substr(error.rfind(": ") + 2);
    return parsePreset(path, std::string(bytes.begin(), bytes.end()), preset);
}

// A preset to apply: its text, and its name in messages (the file's path).
struct PresetSource {
    std::string name;
    std::optional<std::string> text;  // none: read the file `name`
};

// The presets of `args` in the order they apply: the files, then the texts.
std::vector<PresetSource> presetSources(const zorp::Chain& args)
{
    std::vector<PresetSource> sources;
    for (const std::string& path : args.presetFiles) sources.push_back({path, std::nullopt});
    for (size_t i = 0; i < args.presetTexts.size(); ++i)
        sources.push_back({"text " + std::to_string(i + 1), args.presetTexts[i]});
    return sources;
}

// Reads every preset, in order. Unless `names` came from --convert, the
// last preset with a "convert" list names the converters. Fails on the
// first preset that cannot be read or whose "convert" is not valid.
std::optional<std::string> readPresets(const std::vector<PresetSource>& sources, std::vector<nlohmann::json>& presets,
                                       std::vector<std::string>& names)
{
    bool namedOnCommandLine = !names.empty();
    for (const PresetSource& source : sources) {
        nlohmann::json preset;
        std::vector<std::string> presetNames;
        auto error = source.text ? parsePreset(source.name, *source.text, preset) : readPreset(source.name, preset);
        if (error || (error = presetChain(source.name, preset, presetNames))) return error;
        if (!namedOnCommandLine && !presetNames.empty()) names = presetNames;
        presets.push_back(std::move(preset));
    }
    return std::nullopt;
}

// Appends each named converter at its defaults. Fails when there is no
// name or an unknown one.
std::optional<std::string> addConverters(const std::vector<std::string>& names, std::vector<ConverterSettings>& chain)
{
    if (names.empty())
        return "no converter given; use --convert NAME[,NAME...] (converters: " + converterNames() + ")";
    for (const std::string& name : names) {
        const ConverterInfo* info = findConverter(name);
        if (!info) return "unknown converter '" + name + "'; valid: " + converterNames();
        chain.push_back(defaultSettings(*info));
    }
    return std::nullopt;
}

// Applies one --set CONVERTER.FIELD=VALUE to every converter of that name
// in the chain. Fails when it is malformed, the converter is unknown or not
// in the chain, or setByName refuses the field or value.
std::optional<std::string> applySet(const std::string& set, std::vector<ConverterSettings>& chain)
{
    size_t dot = set.find('.'), equals = set.find('=');
    if (dot == std::string::npos || equals == std::string::npos || dot > equals)
        return "bad --set '" + set + "'; write CONVERTER.FIELD=VALUE";
    std::string converter = set.substr(0, dot);
    std::string field = set.substr(dot + 1, equals - dot - 1), value = set.substr(equals + 1);
    if (!findConverter(converter)) return "unknown converter '" + converter + "' in --set; valid: " + converterNames();
    bool found = false;
    for (ConverterSettings& s : chain) {
        if (s.info->name != converter) continue;
        found = true;
        if (auto error = setByName(s, field, value)) return error;
    }
    if (!found) return "--set " + set + ": " + converter + " is not in the chain";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> buildChain(const zorp::Chain& args, std::vector<ConverterSettings>& chain)
{
    std::vector<std::string> names = splitNames(args.converters);
    std::vector<PresetSource> sources = presetSources(args);
    std::vector<nlohmann::json> presets;
    if (auto error = readPresets(sources, presets, names)) return error;
    if (auto error = addConverters(names, chain)) return error;
    for (size_t p = 0; p < presets.size(); ++p)
        if (auto error = applyPreset(sources[p].name, presets[p], chain)) return error;
    for (const std::string& set : args.settings)
        if (auto error = applySet(set, chain)) return error;
    return std::nullopt;
}
