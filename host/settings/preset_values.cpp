// The values of one converter's object in a preset, checked against what
// each setting takes and set by name.
#include "settings/settings.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "settings/field_words.h"
#include "settings/setting_names.h"
#include "settings/value_text.h"

namespace {

// A JSON number as text that reads back as the same value.
std::string numberText(const nlohmann::json& v)
{
    if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
    if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
    char text[40];
    auto [end, result] = std::to_chars(text, text + sizeof text, v.get<double>());
    return result == std::errc() ? std::string(text, end) : "a number";
}

// A JSON value in words, for messages: lists and objects by kind only.
std::string describe(const nlohmann::json& v)
{
    if (v.is_object()) return "an object";
    if (v.is_array()) return "a list";
    if (v.is_null()) return "null";
    if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
    if (v.is_number()) return numberText(v);
    if (!v.is_string()) return "a value of another kind";
    std::string text = v.get<std::string>();
    if (text.size() > 24) text = text.substr(0, 21) + "...";
    return "text \"" + text + "\"";
}

// Text in a preset is a word of the field's kind; a number stays a JSON
// number ("7" in quotes is refused), and a comma would split the word.
bool takesWords(const SettingShape& shape, const std::string& text)
{
    return shape.field && wordKind(*shape.field) != WordKind::number && wordKind(*shape.field) != WordKind::velocity &&
           !isDecimal(trimmed(text)) && text.find(',') == std::string::npos;
}

// `value` as the text setFromText reads, when its kind of JSON fits what
// the setting takes; otherwise the value, or the element, that does not.
// Arrays nest at most one level (rows of an array field), so nothing here
// recurses.
const nlohmann::json* jsonAsText(const nlohmann::json& value, const SettingShape& shape, std::string& text)
{
    auto scalar = [&](const nlohmann::json& v) {
        std::string item;
        if (v.is_number()) item = numberText(v);
        else if (v.is_boolean() && isSwitch(shape)) item = v.get<bool>() ? "1" : "0";
        else if (v.is_string() && shape.takes == Takes::channels) item = v.get<std::string>();
        else if (v.is_string() && takesWords(shape, v.get<std::string>())) item = v.get<std::string>();
        else return false;
        text += (text.empty() ? "" : ",") + item;
        return true;
    };
    if (shape.takes == Takes::meter) {
        if (!value.is_string()) return &value;
        text = value.get<std::string>();
        return nullptr;
    }
    if (!value.is_array()) return shape.takes != Takes::pair && scalar(value) ? nullptr : &value;
    if (shape.takes == Takes::number) return &value;
    for (const auto& element : value) {
        if (element.is_array() && shape.takes == Takes::numbers) {
            for (const auto& inner : element)
                if (!scalar(inner)) return &inner;
            continue;
        }
        if (!scalar(element)) return &element;
    }
    return nullptr;
}

// A preset's value as the error's data: text as itself, the rest as JSON.
std::string jsonValueText(const nlohmann::json& v)
{
    return v.is_string() ? v.get<std::string>() : v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Applies one setting of a preset: `name` as setByName takes it.
std::optional<SettingError> applyJsonValue(ConverterSettings& s, const std::string& name, const nlohmann::json& value)
{
    SettingShape shape = shapeOf(*s.info, name);
    if (shape.takes == Takes::unknown) return settingError(s, name, jsonValueText(value), unknownSetting(*s.info));
    if (shape.takes == Takes::pair && value.is_object()) {  // {"amount": A, "spread": S}
        for (const auto& [part, number] : value.items())
            if (auto error = applyJsonValue(s, name + "." + part, number)) return error;
        return std::nullopt;
    }
    std::string text;
    if (const nlohmann::json* bad = jsonAsText(value, shape, text))
        return settingError(s, name, jsonValueText(value),
                            "expected " + expectedWords(shape) + ", not " + (bad == &value ? "" : "a list holding ") +
                                describe(*bad));
    if (auto error = setByNameAsData(s, name, text)) {
        error->value = jsonValueText(value);
        return error;
    }
    return std::nullopt;
}

}  // namespace

std::optional<SettingError> applyJson(ConverterSettings& s, const nlohmann::json& object)
{
    if (!object.is_object())
        return settingError(s, "", jsonValueText(object),
                            "expected an object of settings, like {\"" + s.info->fields[0].name +
                                "\": " + number(s.info->fields[0].defaults[0]) + "}, not " + describe(object));
    for (const auto& [key, value] : object.items()) {
        if (key != "scale" && key != "base") {
            if (auto error = applyJsonValue(s, key, value)) return error;
            continue;
        }
        if (!value.is_object())
            return settingError(s, key, jsonValueText(value),
                                "expected an object of aspects, like {\"velocity\": {\"amount\": 100, \"spread\": "
                                "10}}, not " + describe(value));
        for (const auto& [aspect, pair] : value.items())
            if (auto error = applyJsonValue(s, key + "." + aspect, pair)) return error;
    }
    return std::nullopt;
}
