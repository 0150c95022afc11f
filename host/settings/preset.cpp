#include "preset.h"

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

// A number too large for a double, named by the keys that lead to it
// (arrays add levels without a key), with what the setting takes.
std::string tooLarge(const std::vector<std::string>& keys, const std::string& token)
{
    std::vector<std::string> path;
    std::copy_if(keys.begin(), keys.end(), std::back_inserter(path), [](const std::string& k) { return !k.empty(); });
    std::string joined;
    for (const std::string& key : path) joined += (joined.empty() ? "" : ".") + key;
    std::string problem = (joined.empty() ? "" : joined + ": ") + token + " is too large for a number";
    const ConverterInfo* info = path.size() >= 2 ? findConverter(path[0]) : nullptr;
    std::string takes = info ? settingTakes(*info, joined.substr(path[0].size() + 1)) : "";
    return takes.empty() ? problem : problem + "; expected " + takes;
}

}  // namespace

std::optional<std::string> parsePreset(const std::string& path, const std::string& text, nlohmann::json& preset)
{
    if (size_t at = tooDeepAt(text, PRESET_MAX_DEPTH); at != std::string::npos)
        return "preset " + path + ": nested deeper than " + std::to_string(PRESET_MAX_DEPTH) + " levels (at " +
               lineAndColumn(text, at) + ")";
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
        return "preset " + path + ", " + lineAndColumn(text, e.byte == 0 ? 0 : e.byte - 1) + ": " +
               (reason == std::string::npos ? what : what.substr(reason + 2));
    } catch (const nlohmann::json::out_of_range& e) {
        // "number overflow parsing '1e999'"
        std::string what = e.what();
        size_t open = what.find('\''), close = what.rfind('\'');
        std::string token = open < close ? what.substr(open + 1, close - open - 1) : "a number";
        return "preset " + path + ": " + tooLarge(keys, token);
    } catch (const nlohmann::json::exception& e) {
        return "preset " + path + ": not a valid preset: " + e.what();
    }
    if (!preset.is_object()) return "preset " + path + " is not a JSON object ({...})";
    for (const auto& [key, value] : preset.items())
        if (key != "convert" && key != "description" && !findConverter(key))
            return "preset " + path + ": unknown key '" + key + "'; valid: convert, description, " + converterNames();
    return std::nullopt;
}

std::optional<std::string> presetChain(const std::string& path, const nlohmann::json& preset,
                                       std::vector<std::string>& names)
{
    names.clear();
    auto it = preset.find("convert");
    if (it == preset.end()) return std::nullopt;
    std::string expected = "preset " + path +
                           ": convert: expected a converter name or a list of them, like [\"quantizer\", "
                           "\"smoother\"]";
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
            if (!findConverter(name))
                return "preset " + path + ": convert: unknown converter '" + name + "'; valid: " + converterNames();
            names.push_back(name);
        }
    }
    return std::nullopt;
}

std::optional<std::string> applyPreset(const std::string& path, const nlohmann::json& preset,
                                       std::vector<ConverterSettings>& chain)
{
    std::vector<ConverterSettings> applied = chain;
    for (const auto& [key, value] : preset.items()) {
        const ConverterInfo* info = findConverter(key);
        if (!info) continue;  // "convert" and "description"; parsePreset refused other keys
        ConverterSettings probe = defaultSettings(*info);
        if (auto error = applyJson(probe, value)) return "preset " + path + ": " + *error;
        for (ConverterSettings& s : applied)
            if (s.info->name == key && applyJson(s, value)) return "preset " + path + ": " + key + " could not be applied";
    }
    chain = std::move(applied);
    return std::nullopt;
}
