/*
 * Turns a setting's name and its text into a change to one converter's settings. shapeOf
 * classifies the name and gives its range. setFromText dispatches on that shape to setField,
 * setVariation, setTimeSig or parseChannelList, each of which parses the text before writing
 * anything. setByNameAsData wraps a refusal in a SettingError naming the converter and setting,
 * and expectedWords turns the same shape into the words a message uses for what is valid.
 */
#include "settings/setting_names.h"

#include <algorithm>
#include <bit>

#include "settings/field_words.h"
#include "settings/parameter_block.h"
#include "settings/value_text.h"

namespace {

// Lists the block fields in their declared order, then the names shapeOf recognises without a
// field, for the unknown-setting message.
std::string fieldList(const ConverterInfo& info)
{
    std::string list;
    for (const FieldInfo& f : info.fields) list += (list.empty() ? "" : ", ") + f.name;
    return list + ", channels, controller, resolution, timeSig, scale.<aspect>.amount|spread, "
                  "base.<aspect>.amount|spread";
}

// One element of a field: a number in decimal notation, or a word of the
// field's kind ("1/16T", "1/8 dotted", "snare", "on", "85%").
std::optional<std::string> parseElement(const FieldInfo& f, const std::string& written, double& out)
{
    std::string text = trimmed(written);
    bool integer = f.type == FieldType::i16;
    if (text.empty() || isDecimal(text)) return parseNumber(text, f.low, f.high, integer, out);
    std::string error;
    std::optional<double> word = valueOfWord(f, text, error);
    // A word that the field's kind knows but refuses is reported with its own error. Text that is
    // no word at all falls through to parseNumber, so the message says a number was wanted.
    if (!word && !error.empty()) return error;
    if (!word) return parseNumber(text, f.low, f.high, integer, out);  // says that a number is wanted
    // A word's value is checked against the field's own low and high, and wordOf gives those
    // bounds back in the field's words.
    if (*word < f.low || *word > f.high)
        return text + " is out of range; valid: " + wordOf(f, f.low) + " to " + wordOf(f, f.high);
    out = *word;
    return std::nullopt;
}

// Every element is parsed before any is written, so a refused list leaves the block untouched.
// Without an index, one value fills all f.count elements and a list must have exactly f.count.
// With an index the list is written from `first` on: count 4, "rollKeys[2]" set to "5,6,7" would
// need elements 2 to 4 and is refused with "valid: 0 to 3".
std::optional<std::string> setField(ConverterSettings& s, const FieldInfo& f, size_t first, bool indexed,
                                    const std::string& value)
{
    std::vector<std::string> parts = splitList(value);
    std::vector<double> values;
    for (const std::string& p : parts) {
        double v = 0;
        if (auto error = parseElement(f, p, v)) return error;
        values.push_back(v);
    }
    // splitList gives no parts only for empty text; text such as " " reaches parseElement and is
    // refused there.
    if (values.empty()) return "no value given; valid: " + number(f.low) + " to " + number(f.high);
    if (!indexed && values.size() == 1) values.assign(f.count, values[0]);
    if (!indexed && wordKind(f) == WordKind::key) fillKeyList(values, f.count);
    if (!indexed && values.size() != f.count)
        return "give one value or all " + std::to_string(f.count) + ", not " + std::to_string(values.size());
    if (first + values.size() > f.count)
        return "elements " + std::to_string(first) + " to " + std::to_string(first + values.size() - 1) +
               " do not exist; valid: 0 to " + std::to_string(f.count - 1);
    for (size_t i = 0; i < values.size(); ++i) putField(s.block, f, first + i, values[i]);
    return std::nullopt;
}

// Handles "scale.<aspect>" with "amount,spread", or "scale.<aspect>.amount|spread" with one
// number; any record other than "scale" is taken as base. Everything after the second dot is the
// part, so "scale.tempo.amount.x" is refused as an unknown part.
std::optional<std::string> setVariation(ConverterSettings& s, const std::string& name, const std::string& value)
{
    // record.aspect.part
    size_t dot1 = name.find('.'), dot2 = name.find('.', dot1 + 1);
    std::string record = name.substr(0, dot1);
    std::string aspect = dot2 == std::string::npos ? name.substr(dot1 + 1) : name.substr(dot1 + 1, dot2 - dot1 - 1);
    std::string part = dot2 == std::string::npos ? "" : name.substr(dot2 + 1);
    const auto& names = aspectNames();
    auto it = std::find(names.begin(), names.end(), aspect);
    if (it == names.end()) return "unknown aspect '" + aspect + "'; valid: " + aspectList();
    // An aspect's position in aspectNames is its index into the record's pairs, so reordering that
    // list changes which pair each name sets.
    VariationPair& pair = (record == "scale" ? s.scale : s.base).pairs[it - names.begin()];
    if (part.empty()) {  // "amount,spread"
        std::vector<std::string> parts = splitList(value);
        if (parts.size() != 2) return "give amount,spread (or set " + name + ".amount / .spread)";
        double amount = 0, spread = 0;
        // Both halves are parsed before the pair is assigned, so a bad spread leaves the amount
        // unchanged as well.
        if (auto error = parseNumber(parts[0], -32768, 32767, true, amount)) return "amount " + *error;
        if (auto error = parseNumber(parts[1], -32768, 32767, true, spread)) return "spread " + *error;
        pair = {int16_t(amount), int16_t(spread)};
        return std::nullopt;
    }
    if (part != "amount" && part != "spread") return "unknown part '" + part + "'; valid: amount, spread";
    double v = 0;
    if (auto error = parseNumber(value, -32768, 32767, true, v)) return error;
    (part == "amount" ? pair.amount : pair.spread) = int16_t(v);
    return std::nullopt;
}

std::optional<std::string> setTimeSig(ConverterSettings& s, const std::string& value)
{
    size_t slash = value.find('/');
    double numerator = 0, denominator = 0;
    // Only the first slash splits, so "3/4/5" fails as a denominator; parseNumber trims the text
    // around each number.
    if (slash == std::string::npos) return "give it as numerator/denominator, for example 3/4";
    if (auto error = parseNumber(value.substr(0, slash), 1, 255, true, numerator)) return "numerator " + *error;
    if (auto error = parseNumber(value.substr(slash + 1), 1, 128, true, denominator)) return "denominator " + *error;
    unsigned d = unsigned(denominator);
    if (!std::has_single_bit(d)) return "the denominator must be a power of two (1 to 128)";
    // The numerator goes in the low 8 bits and log2 of the denominator above them: "6/8" gives 6 |
    // 3 << 8 = 774.
    s.timeSig = unsigned(numerator) | unsigned(std::countr_zero(d)) << 8;
    return std::nullopt;
}

// Sets a setting from its text; the error says what is wrong without naming the setting.
std::optional<std::string> setFromText(ConverterSettings& s, const std::string& name, const std::string& value)
{
    SettingShape shape = shapeOf(*s.info, name);
    double v = 0;
    switch (shape.takes) {
    case Takes::unknown: return unknownSetting(*s.info);
    case Takes::channels: {
        uint16_t mask = 0;
        if (auto error = parseChannelList(value, mask)) return error;
        s.channels = mask;
        return std::nullopt;
    }
    case Takes::meter: return setTimeSig(s, value);
    case Takes::pair: return setVariation(s, name, value);
    case Takes::number:
    case Takes::numbers: break;
    }
    // The numbers without a field are controller, resolution, and variation names with two or more
    // dots, such as "scale.velocity.amount".
    if (!shape.field) {
        if (name != "controller" && name != "resolution") return setVariation(s, name, value);
        if (auto error = parseNumber(value, shape.low, shape.high, true, v)) return error;
        if (name == "controller") s.controller = uint32_t(v);
        else s.resolution = uint32_t(v);
        return std::nullopt;
    }
    size_t first = 0;
    if (shape.indexed) {
        size_t open = name.find('[');
        double index = 0;
        // The index is the text between the first '[' and a final ']': "rollKeys[6]" gives 6,
        // while "rollKeys[]", "rollKeys[6" and "rollKeys[x]" are refused. The count is checked
        // later, in setField.
        if (name.back() != ']' || parseNumber(name.substr(open + 1, name.size() - open - 2), 0, 65535, true, index))
            return "bad element; write field[index], counted from 0";
        first = size_t(index);
    }
    return setField(s, *shape.field, first, shape.indexed, value);
}

}  // namespace

const std::vector<std::string>& aspectNames()
{
    static const std::vector<std::string> names{"tempo",      "start",     "length",     "velocity",
                                                "expression", "pitchbend", "modulation", "override"};
    return names;
}

std::string aspectList()
{
    std::string list;
    for (const std::string& a : aspectNames()) list += (list.empty() ? "" : ", ") + a;
    return list;
}

// Text from the first '[' on is dropped before the field lookup, and a name matching no field
// stays Takes::unknown. Any indexed name, or a field with more than one element, takes
// Takes::numbers. integer follows FieldType::i16.
SettingShape shapeOf(const ConverterInfo& info, const std::string& name)
{
    SettingShape shape;
    auto numberIn = [&](double low, double high) {
        shape.takes = Takes::number;
        shape.low = low;
        shape.high = high;
    };
    if (name == "channels") shape.takes = Takes::channels;
    else if (name == "timeSig") shape.takes = Takes::meter;
    else if (name == "controller") numberIn(0, 127);
    else if (name == "resolution") numberIn(1, 32767);
    else if (name.starts_with("scale.") || name.starts_with("base.")) {
        numberIn(-32768, 32767);
        // One dot names a whole pair ("scale.velocity"); more dots name one part, which stays a
        // number in int16 range.
        if (std::count(name.begin(), name.end(), '.') == 1) shape.takes = Takes::pair;  // "scale.velocity"
    } else {
        size_t open = name.find('[');
        std::string field = name.substr(0, open);
        // With no break, the last field of that name wins if two share it.
        for (const FieldInfo& f : info.fields)
            if (f.name == field) shape.field = &f;
        if (!shape.field) return shape;
        numberIn(shape.field->low, shape.field->high);
        shape.integer = shape.field->type == FieldType::i16;
        shape.indexed = open != std::string::npos;
        if (shape.field->count > 1 || shape.indexed) shape.takes = Takes::numbers;
    }
    return shape;
}

bool isSwitch(const SettingShape& shape)
{
    return shape.field && shape.integer && shape.low == 0 && shape.high == 1;
}

std::string expectedWords(const SettingShape& shape)
{
    std::string one = std::string(shape.integer ? "a whole number" : "a number") + " from " + number(shape.low) +
                      " to " + number(shape.high);
    std::string words = shape.field ? wordsTaken(*shape.field) : "";
    // Field words are offered only for fields that are not switches; a switch gets fixed wording
    // below.
    if (!words.empty() && !isSwitch(shape)) words = "; or in words: " + words;
    else words.clear();
    switch (shape.takes) {
    case Takes::unknown: return "";
    case Takes::number: return isSwitch(shape) ? "0 or 1 (false or true, on or off)" : one + words;
    case Takes::numbers:
        // For example, a three-element i16 field from 0 to 127 with no words gives "a whole number
        // from 0 to 127 or a list of 3 of them (lists of lists are read in order)".
        return one + (shape.indexed ? " or a list of them" : " or a list of " + std::to_string(shape.field->count) +
                                                                   " of them (lists of lists are read in order)") +
               words;
    case Takes::pair: return "[amount, spread] or {\"amount\": A, \"spread\": S}, whole numbers from -32768 to 32767";
    case Takes::channels: return "a channel list like \"1-9,11-16\", 10 or [1, 2, \"4-6\"]";
    case Takes::meter: return "a meter as text like \"3/4\"";
    }
    return "";
}

std::string unknownSetting(const ConverterInfo& info)
{
    return "unknown setting; valid: " + fieldList(info);
}

SettingError settingError(const ConverterSettings& s, const std::string& name, std::string value, std::string reason)
{
    // option, presetFile and presetText stay empty for the caller to fill.
    return {s.info->name + (name.empty() ? "" : "." + name) + ": " + reason, "", s.info->name, name, std::move(value),
            std::move(reason), "", std::nullopt};
}

std::optional<std::string> setByName(ConverterSettings& s, const std::string& name, const std::string& value)
{
    if (auto error = setByNameAsData(s, name, value)) return error->message;
    return std::nullopt;
}

std::optional<SettingError> setByNameAsData(ConverterSettings& s, const std::string& name, const std::string& value)
{
    if (auto error = setFromText(s, name, value)) {
        SettingError refused = settingError(s, name, value, *error);
        // An empty name is a setting still ("roller.: unknown setting"), not the converter's whole object.
        refused.message = s.info->name + "." + name + ": " + *error;
        return refused;
    }
    return std::nullopt;
}

std::string settingTakes(const ConverterInfo& info, const std::string& name)
{
    return expectedWords(shapeOf(info, name));
}
