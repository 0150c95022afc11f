#include "settings/preset.h"

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string_view>

namespace {

// Line and column (from 1) of the byte at `offset` of `text`.
std::string lineAndColumn(const std::string& text, size_t offset)
{
    // Only the text before the byte counts: a search from npos would find a
    // line break after it.
    std::string_view before(text.data(), std::min(offset, text.size()));
    size_t line = 1 + size_t(std::count(before.begin(), before.end(), '\n'));
    size_t lastBreak = before.rfind('\n');
    size_t column = before.size() - (lastBreak == std::string_view::npos ? 0 : lastBreak + 1) + 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The offset of the first bracket that opens level `limit + 1`, counting
// [ and { outside strings; npos when the text never nests that deep. The
// parser itself copes with any depth, but printing or walking such a
// document would recurse once per level.
size_t tooDeepAt(const std::string& text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\') ++i;  // the escaped character, a quote included
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return i;
        } else if (c == ']' || c == '}') {
            depth = std::max(depth - 1, 0);  // a stray closer is the parser's to report
        }
    }
    return std::string::npos;
}

// A preset's error: the message names the preset, the data do not.
SettingError presetError(const std::string& path, const std::string& reason)
{
    return {"preset " + path + ": " + reason, "", "", "", "", reason, "", std::nullopt};
}

// A number too large for a double, named by the keys that lead to it
// (arrays add levels without a key), with what the setting takes.
SettingError tooLarge(const std::string& path, const std::vector<std::string>& keys, const std::string& token)
{
    std::vector<std::string> keyPath;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(keyPath),
                 [](const std::string& k) { return !k.empty(); });
    std::string joined;
    for (const std::string& key : keyPath) joined += (joined.empty() ? "" : ".") + key;
    std::string reason = token + " is too large for a number";
    const ConverterInfo* info = keyPath.size() >= 2 ? findConverter(keyPath[0]) : nullptr;
    std::string field = info ? joined.substr(keyPath[0].size() + 1) : "";
    std::string takes = info ? settingTakes(*info, field) : "";
    if (!takes.empty()) reason += "; expected " + takes;
    SettingError error = presetError(path, (joined.empty() ? "" : joined + ": ") + reason);
    error.reason = reason;
    error.value = token;
    if (info) error.converter = info->name, error.field = field;
    return error;
}

}  // namespace

std::optional<SettingError> parsePreset(const std::string& path, const std::string& text, nlohmann::json& preset)
{
    if (size_t at = tooDeepAt(text, PRESET_MAX_DEPTH); at != std::string::npos)
        return presetError(path, "nested deeper than " + std::to_string(PRESET_MAX_DEPTH) + " levels (at " +
                                     lineAndColumn(text, at) + ")");
    // The keys leading to the value being parsed, to name the setting of a
    // number too large, which the parser reports without a place.
    std::vector<std::string> keys;
    auto trackKeys = [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth >= 1) {
            keys.resize(size_t(depth));
            keys.back() = parsed.get<std::string>();
        } else if (event == nlohmann::json::parse_event_t::object_end) {
            keys.resize(std::min(keys.size(), size_t(std::max(depth, 0))));
        }
        return true;
    };
    try {
        preset = nlohmann::json::parse(text, trackKeys);
    } catch (const nlohmann::json::parse_error& e) {
        // e.byte counts from 1 and points at the character that did not fit.
        std::string what = e.what();
        size_t reason = what.find(": ", what.find("parse error"));
        std::string where = lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1);
        std::string problem = reason == std::string::npos ? what : what.substr(reason + 2);
        SettingError error = presetError(path, where + ": " + problem);
        error.message = "preset " + path + ", " + where + ": " + problem;
        return error;
    } catch (const nlohmann::json::out_of_range& e) {
        // "number overflow parsing '1e999'"
        std::string what = e.what();
        size_t open = what.find('\''), close = what.rfind('\'');
        std::string token = open < close ? what.substr(open + 1, close - open - 1) : "a number";
        return tooLarge(path, keys, token);
    } catch (const nlohmann::json::exception& e) {
        return presetError(path, std::string("not a valid preset: ") + e.what());
    }
    if (!preset.is_object()) {
        SettingError error = presetError(path, "not a JSON object ({...})");
        error.message = "preset " + path + " is not a JSON object ({...})";
        return error;
    }
    for (const auto& [key, value] : preset.items())
        if (key != "convert" && key != "description" && !findConverter(key))
            return presetError(path, "unknown key '" + key + "'; valid: convert, description, " + converterNames());
    return std::nullopt;
}

std::optional<SettingError> presetChain(const std::string& path, const nlohmann::json& preset,
                                        std::vector<std::string>& names)
{
    names.clear();
    auto it = preset.find("convert");
    if (it == preset.end()) return std::nullopt;
    SettingError expected = presetError(path, "convert: expected a converter name or a list of them, like "
                                              "[\"quantizer\", \"smoother\"]");
    std::vector<std::string> written;
    if (it->is_string()) {
        written.push_back(it->get<std::string>());
    } else if (it->is_array()) {
        for (const auto& name : *it) {
            if (!name.is_string()) return expected;
            written.push_back(name.get<std::string>());
        }
    } else {
        return expected;
    }
    for (const std::string& entry : written) {
        std::istringstream in(entry);
        for (std::string name; std::getline(in, name, ',');) {
            if (name.empty()) continue;  // as in --convert
            if (!findConverter(name)) {
                SettingError error =
                    presetError(path, "convert: unknown converter '" + name + "'; valid: " + converterNames());
                error.converter = name;
                return error;
            }
            names.push_back(name);
        }
    }
    return std::nullopt;
}

std::optional<SettingError> applyPreset(const std::string& path, const nlohmann::json& preset,
                                        std::vector<ConverterSettings>& chain)
{
    std::vector<ConverterSettings> applied = chain;
    for (const auto& [key, value] : preset.items()) {
        const ConverterInfo* info = findConverter(key);
        if (!info) continue;  // "convert" and "description"; parsePreset refused other keys
        ConverterSettings probe = defaultSettings(*info);
        if (auto error = applyJson(probe, value)) {
            error->message = "preset " + path + ": " + error->message;
            return error;
        }
        for (ConverterSettings& s : applied)
            if (s.info->name == key && applyJson(s, value)) {
                SettingError error = presetError(path, key + " could not be applied");
                error.converter = key;
                return error;
            }
    }
    chain = std::move(applied);
    return std::nullopt;
}
