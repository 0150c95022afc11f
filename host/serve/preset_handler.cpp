#include "preset_handler.h"

#include "chain_args.h"
#include "changed_settings.h"
#include "command_line.h"
#include "json_fields.h"
#include "preset.h"

using nlohmann::json;

ApiResponse readPresetFile(const std::string& name, const std::string& text)
{
    std::string shown = uploadName(name);
    json preset;
    if (auto error = parsePreset(shown, text, preset)) return errorResponse(400, *error);
    std::vector<std::string> convert;
    if (auto error = presetChain(shown, preset, convert)) return errorResponse(400, *error);
    std::vector<ConverterSettings> all;
    for (const ConverterInfo* info : allConverters()) all.push_back(defaultSettings(*info));
    if (auto error = applyPreset(shown, preset, all)) return errorResponse(400, *error);
    json settings = json::object();
    for (const ConverterSettings& s : all) {
        if (!preset.contains(s.info->name)) continue;
        json& list = settings[s.info->name] = json::array();
        for (const ChangedSetting& c : changedSettings(s)) list.push_back(settingText(c, *s.info));
    }
    json answer{{"convert", convert}, {"settings", settings}};
    if (preset.contains("description") && preset["description"].is_string()) answer["description"] = preset["description"];
    return jsonResponse(answer);
}

ApiResponse writePresetFile(const std::string& text)
{
    json body;
    if (auto error = parseRequestBody(text, {"convert", "settings", "description"}, body))
        return errorResponse(400, *error);
    ChainArgs args;
    std::string description;
    if (auto error = textListField(body, "convert", args.convert)) return errorResponse(400, *error);
    if (auto error = textListField(body, "settings", args.sets)) return errorResponse(400, *error);
    if (auto error = textField(body, "description", description)) return errorResponse(400, *error);
    std::vector<ConverterSettings> chain;
    if (auto error = buildChain(args, chain)) return errorResponse(400, *error);
    json preset = json::object();
    if (!description.empty()) preset["description"] = description;
    json& convert = preset["convert"] = json::array();
    for (const ConverterSettings& s : chain) {
        convert.push_back(s.info->name);
        json object = presetObject(s);
        if (!object.empty()) preset[s.info->name] = object;
    }
    return {200, "application/json", preset.dump(2, ' ', false, json::error_handler_t::replace) + "\n"};
}
