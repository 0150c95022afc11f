/*
 * Produces the JSON for the page's converter editors and for presets. converterListing walks
 * zorp's converter descriptions, and for each field that the local ConverterInfo also describes,
 * it adds the words that addWords works out. presetSettings parses and checks a preset and applies
 * it to default settings of every converter. It then reports, as text, only the settings that
 * changedSettings finds, for the converters the preset has a key for. presetOfChain works the
 * other way: it builds a chain from command-line style arguments and writes each converter's
 * presetObject.
 */
#include "picture/settings_json.h"

#include <algorithm>

#include "settings/chain_args.h"
#include "picture/changed_settings.h"
#include "settings/field_words.h"
#include "settings/preset.h"
#include "settings/settings.h"
#include "zorp/engine.h"

using nlohmann::json;

namespace {

// The return after the switch gives "number" for a value outside the listed enumerators.
const char* kindName(WordKind kind)
{
    switch (kind) {
    case WordKind::grid: return "grid";
    case WordKind::noteValue: return "noteValue";
    case WordKind::key: return "key";
    case WordKind::onOff: return "onOff";
    case WordKind::factor: return "factor";
    case WordKind::percent: return "percent";
    case WordKind::velocity: return "velocity";
    case WordKind::stage: return "stage";
    case WordKind::aspect: return "aspect";
    case WordKind::number: return "number";
    }
    return "number";
}

// What the page's editor of a field needs beyond its description: the
// kind of words, the default in words, the grid names to choose from,
// whether it is one of the converter's main fields.
void addWords(const ConverterInfo& info, const FieldInfo& f, json& out)
{
    std::vector<double> defaults = f.defaults;
    // A single default stands for every element, so it is widened to `count` copies before it is
    // put into words. For example, count 4 with defaults {0} becomes {0,0,0,0}.
    if (defaults.size() == 1) defaults.assign(f.count, defaults[0]);
    out["kind"] = kindName(wordKind(f));
    out["defaultWords"] = wordsOf(f, defaults);
    out["takes"] = wordsTaken(f);
    out["main"] = std::find(info.mainFields.begin(), info.mainFields.end(), f.name) != info.mainFields.end();
    // Only grid fields get choices: each grid name paired by index with its long name.
    if (wordKind(f) == WordKind::grid) {
        json choices = json::array();
        for (int i = 0; i < int(gridNames().size()); ++i)
            choices.push_back({{"value", gridNames()[size_t(i)]}, {"label", gridLongName(i)}});
        out["choices"] = choices;
    }
}

}  // namespace

json converterListing()
{
    json converters = json::array();
    for (const zorp::ConverterDescription& c : zorp::describeConverters()) {
        const ConverterInfo* info = findConverter(c.name);
        json fields = json::array();
        for (const zorp::FieldDescription& f : c.fields) {
            json field{{"name", f.name}, {"type", f.type}, {"count", f.count}, {"low", f.low}, {"high", f.high},
                       {"defaults", f.defaults}, {"unit", f.unit}, {"help", f.help}};
            // A field that zorp lists but the local info does not describe keeps only zorp's
            // description and gets no words.
            for (const FieldInfo& described : info->fields)
                if (described.name == f.name) addWords(*info, described, field);
            fields.push_back(field);
        }
        converters.push_back({{"name", c.name}, {"summary", c.summary}, {"notes", c.notes},
                              {"channels", zorp::channelListText(c.defaultChannels)}, {"readsClock", c.readsClock},
                              {"fields", fields}});
    }
    return {{"converters", converters}, {"aspects", aspectNames()}};
}

std::optional<std::string> presetSettings(const std::string& shown, const std::string& text, json& answer)
{
    json preset;
    // Each step returns its error's message and stops, so `answer` is left untouched on failure.
    if (auto error = parsePreset(shown, text, preset)) return error->message;
    std::vector<std::string> convert;
    if (auto error = presetChain(shown, preset, convert)) return error->message;
    std::vector<ConverterSettings> all;
    // Every converter starts from its defaults, so changedSettings later reports only what the
    // preset altered.
    for (const ConverterInfo* info : allConverters()) all.push_back(defaultSettings(*info));
    if (auto error = applyPreset(shown, preset, all)) return error->message;
    json settings = json::object();
    for (const ConverterSettings& s : all) {
        // A converter with no key in the preset is left out, even if its "convert" list names it.
        if (!preset.contains(s.info->name)) continue;
        json& list = settings[s.info->name] = json::array();
        for (const ChangedSetting& c : changedSettings(s)) list.push_back(settingText(c, *s.info));
    }
    answer = {{"convert", convert}, {"settings", settings}};
    // The description is copied only when it is a string.
    if (preset.contains("description") && preset["description"].is_string())
        answer["description"] = preset["description"];
    return std::nullopt;
}

std::optional<std::string> presetOfChain(const std::vector<std::string>& convert, const std::vector<std::string>& sets,
                                         const std::string& description, json& preset)
{
    zorp::Chain args;
    args.converters = convert;
    args.settings = sets;
    std::vector<ConverterSettings> chain;
    if (auto error = buildChain(args, chain)) return error->message;
    preset = json::object();
    if (!description.empty()) preset["description"] = description;
    json& names = preset["convert"] = json::array();
    for (const ConverterSettings& s : chain) {
        names.push_back(s.info->name);
        // A converter with nothing to write appears only in "convert". If a converter appears
        // twice, a later non-empty object replaces the earlier one under the same key.
        json object = presetObject(s);
        if (!object.empty()) preset[s.info->name] = object;
    }
    return std::nullopt;
}
