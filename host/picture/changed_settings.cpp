/*
 * Finds the settings of a converter that differ from its defaults by comparing them with
 * defaultSettings for the same converter info, then renders them as --set text or as a preset JSON
 * object. changedSettings builds the ChangedSetting records that settingText and presetObject both
 * consume. A name with a dot is a variation pair and carries exactly two numbers, amount then
 * spread.
 */
#include "picture/changed_settings.h"

#include <charconv>

#include "settings/field_words.h"
#include "lists/meter_regions.h"

namespace {

// The shortest plain decimal that reads back as `value` (--set takes no exponent).
std::string decimal(double value)
{
    // Large enough for any finite double in fixed notation, which needs up to about 309 integer
    // digits. Any conversion error gives "0".
    char buffer[400];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

void addFields(const ConverterSettings& s, const ConverterSettings& defaults, std::vector<ChangedSetting>& out)
{
    for (const FieldInfo& f : s.info->fields) {
        // A field's record keeps every element, but it is kept only when at least one element
        // differs. If a field has 3 elements and only element 1 changed, numbers holds 3 values
        // and changedElements holds {1}.
        ChangedSetting changed{f.name, {}, {}, {}};
        for (size_t i = 0; i < f.count; ++i) {
            changed.numbers.push_back(fieldValue(s, f.name, i));
            if (changed.numbers.back() != fieldValue(defaults, f.name, i)) changed.changedElements.push_back(i);
        }
        if (!changed.changedElements.empty()) out.push_back(std::move(changed));
    }
}

void addVariations(const ConverterSettings& s, const ConverterSettings& defaults, std::vector<ChangedSetting>& out)
{
    // The record's name also serves as the prefix of the setting name, giving names like
    // "scale.velocity".
    for (const char* record : {"scale", "base"}) {
        bool scale = std::string(record) == "scale";
        const VariationRecord& r = scale ? s.scale : s.base;
        const VariationRecord& d = scale ? defaults.scale : defaults.base;
        for (size_t a = 0; a < aspectNames().size(); ++a)
            if (r.pairs[a].amount != d.pairs[a].amount || r.pairs[a].spread != d.pairs[a].spread)
                out.push_back({std::string(record) + "." + aspectNames()[a],
                               {double(r.pairs[a].amount), double(r.pairs[a].spread)}, {}, {}});
    }
}

std::string withoutSpaces(std::string text)
{
    std::erase(text, ' ');
    return text;
}

}  // namespace

std::vector<ChangedSetting> changedSettings(const ConverterSettings& s)
{
    ConverterSettings defaults = defaultSettings(*s.info);
    std::vector<ChangedSetting> out;
    addFields(s, defaults, out);
    // Channels, resolution and timeSig are listed whenever they are set, without comparing them to
    // the defaults. The controller is listed only when it differs.
    if (s.channels) out.push_back({"channels", {}, withoutSpaces(channelListText(*s.channels)), {}});
    if (s.controller != defaults.controller) out.push_back({"controller", {double(s.controller)}, {}, {}});
    if (s.resolution) out.push_back({"resolution", {double(*s.resolution)}, {}, {}});
    if (s.timeSig) out.push_back({"timeSig", {}, describeMeter(*s.timeSig), {}});
    addVariations(s, defaults, out);
    return out;
}

std::string settingText(const ChangedSetting& setting, const ConverterInfo& info)
{
    for (const FieldInfo& f : info.fields)
        if (f.name == setting.name) {
            // Fields are written in their words, so a key list reads as names, not bare numbers.
            return setting.name + "=" + wordsOf(f, setting.numbers);
        }
    std::string value = setting.text;
    // Other settings join their text and then their numbers with commas; a variation pair with
    // amount 120 and spread 10 gives "120,10".
    for (double n : setting.numbers) value += (value.empty() ? "" : ",") + decimal(n);
    return setting.name + "=" + value;
}

nlohmann::json presetObject(const ConverterSettings& s)
{
    nlohmann::json object = nlohmann::json::object();
    for (const ChangedSetting& c : changedSettings(s)) {
        // A dotted name becomes a nested object, as in {"scale": {"velocity": {"amount": ...,
        // "spread": ...}}}.
        size_t dot = c.name.find('.');
        if (dot != std::string::npos)
            object[c.name.substr(0, dot)][c.name.substr(dot + 1)] = {{"amount", c.numbers[0]},
                                                                     {"spread", c.numbers[1]}};
        else if (!c.text.empty())
            object[c.name] = c.text;
        else if (c.name == "controller" || c.name == "resolution" || c.numbers.size() == 1)
            object[c.name] = c.numbers[0];
        else
            object[c.name] = c.numbers;
    }
    return object;
}
