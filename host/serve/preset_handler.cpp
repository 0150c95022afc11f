/*
 * Handles the two preset requests. Reading turns a preset file into the settings JSON. Writing
 * checks the body's fields, then has the engine check the chain, and only then builds the preset
 * file, so an engine error comes back in the engine's own form.
 */
#include "serve/preset_handler.h"

#include "serve/command_line.h"
#include "serve/json_fields.h"
#include "picture/settings_json.h"
#include "zorp/engine.h"

using nlohmann::json;

ApiResponse readPresetFile(const std::string& name, const std::string& text)
{
    json answer;
    if (auto error = presetSettings(uploadName(name), text, answer)) return errorResponse(400, *error);
    return jsonResponse(answer);
}

ApiResponse writePresetFile(const std::string& text)
{
    json body;
    // Any field failing to parse or to have its expected shape answers 400 with the message,
    // before the engine is called.
    if (auto error = parseRequestBody(text, {"convert", "settings", "description"}, body))
        return errorResponse(400, *error);
    std::vector<std::string> convert, sets;
    std::string description;
    if (auto error = textListField(body, "convert", convert)) return errorResponse(400, *error);
    if (auto error = textListField(body, "settings", sets)) return errorResponse(400, *error);
    if (auto error = textField(body, "description", description)) return errorResponse(400, *error);
    // The engine's check first, for its error's data: the page shows it at the field.
    zorp::Request request;
    request.chain.converters = convert;
    request.chain.settings = sets;
    // engineError keeps the engine's error data, which the page uses to mark the field.
    if (zorp::Error error = zorp::checkRequest(request)) return engineError(error);
    json preset;
    if (auto error = presetOfChain(convert, sets, description, preset)) return errorResponse(400, *error);
    // Pretty-printed with two-space indents and a trailing newline. Invalid UTF-8 is replaced
    // rather than thrown on.
    return {200, "application/json", preset.dump(2, ' ', false, json::error_handler_t::replace) + "\n"};
}
