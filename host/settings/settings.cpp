#include "settings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "field_words.h"

namespace {

void putField(std::vector<uint8_t>& block, const FieldInfo& f, size_t element, double value)
{
    if (f.type == FieldType::i16) {
        auto v = uint16_t(int16_t(value));
        size_t at = f.offset + 2 * element;
        block[at] = uint8_t(v);
        block[at + 1] = uint8_t(v >> 8);
        return;
    }
    uint64_t bits = std::bit_cast<uint64_t>(value);
    size_t at = f.offset + 8 * element;
    for (int i = 0; i < 8; ++i) block[at + i] = uint8_t(bits >> (8 * i));
}

double getField(const std::vector<uint8_t>& block, const FieldInfo& f, size_t element)
{
    if (f.type == FieldType::i16) {
        size_t at = f.offset + 2 * element;
        return int16_t(uint16_t(block[at] | block[at + 1] << 8));
    }
    uint64_t bits = 0;
    size_t at = f.offset + 8 * element;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | block[at + i];
    return std::bit_cast<double>(bits);
}

std::string number(double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

std::string fieldList(const ConverterInfo& info)
{
    std::string list;
    for (const FieldInfo& f : info.fields) list += (list.empty() ? "" : ", ") + f.name;
    return list + ", channels, controller, resolution, timeSig, scale.<aspect>.amount|spread, "
                  "base.<aspect>.amount|spread";
}

std::string aspectList()
{
    std::string list;
    for (const std::string& a : aspectNames()) list += (list.empty() ? "" : ", ") + a;
    return list;
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Decimal notation only: an optional sign, digits with an optional point,
// an optional exponent. strtod would also take hex, "inf" and "nan", none
// of which a user means as a setting.
bool isDecimal(const std::string& text)
{
    size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    size_t digits = 0;
    auto skipDigits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i - from;
    };
    digits += skipDigits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits += skipDigits();
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (skipDigits() == 0) return false;
    }
    return i == text.size();
}

// A number in the given range, or an error saying what is valid.
std::optional<std::string> parseNumber(const std::string& written, double low, double high, bool integer, double& out)
{
    std::string text = trimmed(written);
    std::string valid = "; valid: " + number(low) + " to " + number(high);
    std::string kind = integer ? "a whole number" : "a number";
    if (text.empty()) return "no value given" + valid;
    if (!isDecimal(text)) return "'" + text + "' is not " + kind + valid;
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    double v = 0;
    auto [end, result] = std::from_chars(first, text.c_str() + text.size(), v);
    if (result == std::errc::result_out_of_range) return text + " is beyond what a number can hold" + valid;
    if (result != std::errc() || end != text.c_str() + text.size()) return "'" + text + "' is not " + kind + valid;
    // Negative zero would reach a double field as a different bit pattern.
    if (v == 0 && std::signbit(v)) return "'" + text + "' is negative zero; write 0";
    if (integer && v != std::trunc(v)) return "'" + text + "' is not " + kind + valid;
    if (v < low || v > high) return text + " is out of range" + valid;
    out = v;
    return std::nullopt;
}

std::vector<std::string> splitList(const std::string& text)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, ',')) parts.push_back(part);
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

const char* const CHANNELS_VALID = "valid: channels 1 to 16, like 10 or 1-9,11-16, or all";

// One channel number, 1 to 16.
std::optional<std::string> parseChannel(const std::string& text, int& channel)
{
    bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return "'" + text + "' is not a channel number; " + CHANNELS_VALID;
    channel = std::stoi(text);
    if (channel < 1 || channel > 16) return "there is no channel " + std::to_string(channel) + "; " + CHANNELS_VALID;
    return std::nullopt;
}

// What a setting name takes, and the range of its numbers.
enum class Takes { unknown, number, numbers, pair, channels, meter };

struct SettingShape {
    Takes takes = Takes::unknown;
    double low = 0, high = 0;
    bool integer = true;
    const FieldInfo* field = nullptr;  // a field of the block
    bool indexed = false;              // "field[first]": that element and those after it
};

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
        if (std::count(name.begin(), name.end(), '.') == 1) shape.takes = Takes::pair;  // "scale.velocity"
    } else {
        size_t open = name.find('[');
        std::string field = name.substr(0, open);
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

// A field that holds only 0 and 1 is a switch, which a preset may write as false and true.
bool isSwitch(const SettingShape& shape)
{
    return shape.field && shape.integer && shape.low == 0 && shape.high == 1;
}

// What a setting takes, in words; empty for an unknown one.
std::string expectedWords(const SettingShape& shape)
{
    std::string one = std::string(shape.integer ? "a whole number" : "a number") + " from " + number(shape.low) +
                      " to " + number(shape.high);
    std::string words = shape.field ? wordsTaken(*shape.field) : "";
    if (!words.empty() && !isSwitch(shape)) words = "; or in words: " + words;
    else words.clear();
    switch (shape.takes) {
    case Takes::unknown: return "";
    case Takes::number: return isSwitch(shape) ? "0 or 1 (false or true, on or off)" : one + words;
    case Takes::numbers:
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

// One element of a field: a number in decimal notation, or a word of the
// field's kind ("1/16T", "1/8 dotted", "snare", "on", "85%").
std::optional<std::string> parseElement(const FieldInfo& f, const std::string& written, double& out)
{
    std::string text = trimmed(written);
    bool integer = f.type == FieldType::i16;
    if (text.empty() || isDecimal(text)) return parseNumber(text, f.low, f.high, integer, out);
    std::string error;
    std::optional<double> word = valueOfWord(f, text, error);
    if (!word && !error.empty()) return error;
    if (!word) return parseNumber(text, f.low, f.high, integer, out);  // says that a number is wanted
    if (*word < f.low || *word > f.high)
        return text + " is out of range; valid: " + wordOf(f, f.low) + " to " + wordOf(f, f.high);
    out = *word;
    return std::nullopt;
}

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
    VariationPair& pair = (record == "scale" ? s.scale : s.base).pairs[it - names.begin()];
    if (part.empty()) {  // "amount,spread"
        std::vector<std::string> parts = splitList(value);
        if (parts.size() != 2) return "give amount,spread (or set " + name + ".amount / .spread)";
        double amount = 0, spread = 0;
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
    if (slash == std::string::npos) return "give it as numerator/denominator, for example 3/4";
    if (auto error = parseNumber(value.substr(0, slash), 1, 255, true, numerator)) return "numerator " + *error;
    if (auto error = parseNumber(value.substr(slash + 1), 1, 128, true, denominator)) return "denominator " + *error;
    unsigned d = unsigned(denominator);
    if (!std::has_single_bit(d)) return "the denominator must be a power of two (1 to 128)";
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
        if (name.back() != ']' || parseNumber(name.substr(open + 1, name.size() - open - 2), 0, 65535, true, index))
            return "bad element; write field[index], counted from 0";
        first = size_t(index);
    }
    return setField(s, *shape.field, first, shape.indexed, value);
}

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

// The error of setting `name` of `s`: the message names CONVERTER.NAME.
SettingError settingError(const ConverterSettings& s, const std::string& name, std::string value, std::string reason)
{
    return {s.info->name + (name.empty() ? "" : "." + name) + ": " + reason, "", s.info->name, name, std::move(value),
            std::move(reason), "", std::nullopt};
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
    if (auto error = setFromText(s, name, text)) return settingError(s, name, jsonValueText(value), *error);
    return std::nullopt;
}

// `text` broken into lines of at most 80 columns, each indented by `indent`;
// "4 = one quarter note," stays on one line.
std::string wrapped(const std::string& text, size_t indent)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    int glued = 0;  // words still to join to the one before: after "=", up to three, to a comma
    for (std::string word; in >> word;) {
        bool join = !words.empty() && (word == "=" || glued > 0);
        glued = word == "=" ? 3 : glued - 1;
        if (word.back() == ',' || word.back() == ';') glued = std::min(glued, 0);
        if (join) words.back() += " " + word;
        else words.push_back(word);
    }
    std::string out, line;
    for (const std::string& word : words) {
        if (!line.empty() && indent + line.size() + 1 + word.size() > 80) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    if (!out.empty()) out.pop_back();
    return out;
}

// What a value of a musical time unit is, for the help.
std::string unitMeaning(const std::string& unit)
{
    struct Meaning {
        const char* unit;
        const char* meaning;
    };
    static const Meaning meanings[] = {
        {"sixteenths of a quarter note", "16 = one quarter note, 8 = one eighth, 4 = one sixteenth"},
        {"thirty-second notes", "1 = one thirty-second note, 2 = one sixteenth, 4 = one eighth, 8 = one quarter"},
        {"sixteenth notes", "1 = one sixteenth note, 2 = one eighth, 4 = one quarter"},
        {"quarter notes", "4 = one bar of 4/4, 3 = one bar of 3/4"},
        {"ticks", "the file's own time steps, not scaled: at 96 ticks per quarter note (zorp dump IN "
                  "shows a file's), 24 = one sixteenth"},
    };
    for (const Meaning& m : meanings)
        if (unit == m.unit) return m.meaning;
    return "";
}

const char* const STAGE_MEANING =
    "A stage is a number from 0 to 15 that each note carries through the chain (0 as read from the file): a "
    "converter takes only the notes whose stage is below its ownStage and, with stampStage on, marks the notes "
    "it processed with its ownStage, so that a later converter with a lower ownStage leaves them alone.";

// The channels a converter converts unless told, in words.
std::string defaultChannelsText(uint16_t mask)
{
    if (mask == ALL_CHANNELS) return "converts every channel by default.";
    if (mask == DRUM_CHANNEL) return "converts only channel 10 by default, the drums of a General MIDI song.";
    if (mask == (ALL_CHANNELS & ~DRUM_CHANNEL))
        return "converts every channel but 10 by default: channel 10 holds the drums of a General MIDI song.";
    return "converts channels " + channelListText(mask) + " by default.";
}

// One field in the help: its name, kind, range and default (in numbers
// and in words), what words it takes, and what it does.
std::string fieldHelp(const FieldInfo& f)
{
    std::vector<double> defaults = f.defaults;
    if (defaults.size() == 1) defaults.assign(f.count, defaults[0]);
    std::string def;
    bool same = std::all_of(defaults.begin(), defaults.end(), [&](double v) { return v == defaults[0]; });
    size_t listed = defaults.size();
    if (wordKind(f) == WordKind::key)  // the slots that only repeat the first key, as the words leave them out
        while (listed > 1 && defaults[listed - 1] == defaults[0]) --listed;
    for (size_t i = 0; i < listed && !same; ++i) def += (i ? "," : "") + number(defaults[i]);
    if (!same && listed < defaults.size()) def += " (then " + number(defaults[0]) + " in every slot)";
    if (same) def = number(defaults[0]) + (f.count > 1 ? " (each)" : "");
    std::string words = wordsOf(f, defaults);
    if (words != number(defaults[0]) && words != def) def += " = " + words;
    std::string grid = wordKind(f) == WordKind::grid ? gridLongName(int(defaults[0])) : "";
    if (grid != words && !grid.empty()) def += " (" + grid + ")";
    std::ostringstream out;
    out << "  " << f.name << (f.count > 1 ? "[" + std::to_string(f.count) + "]" : "") << "  ("
        << (f.type == FieldType::f64 ? "double" : "int16") << ", offset " << f.offset << ", " << f.unit << ", "
        << number(f.low) << " to " << number(f.high) << ", default " << def << ")\n";
    if (std::string taken = wordsTaken(f); !taken.empty()) out << wrapped("Takes " + taken + ".", 6) << "\n";
    out << wrapped(f.help, 6) << "\n";
    if (f.name == "ownStage") out << wrapped(STAGE_MEANING, 6) << "\n";
    return out.str();
}

}  // namespace

const std::vector<std::string>& aspectNames()
{
    static const std::vector<std::string> names{"tempo",      "start",     "length",     "velocity",
                                                "expression", "pitchbend", "modulation", "override"};
    return names;
}

ConverterSettings defaultSettings(const ConverterInfo& info)
{
    ConverterSettings s;
    s.info = &info;
    s.block.assign(info.blockSize, 0);
    for (const FieldInfo& f : info.fields)
        for (size_t i = 0; i < f.count; ++i) putField(s.block, f, i, f.defaults[f.defaults.size() == 1 ? 0 : i]);
    for (const auto& [aspect, pair] : info.scaleDefaults) s.scale.pairs[aspect] = {pair.first, pair.second};
    for (const auto& [aspect, pair] : info.baseDefaults) s.base.pairs[aspect] = {pair.first, pair.second};
    s.controller = info.defaultController;
    return s;
}

std::optional<std::string> setByName(ConverterSettings& s, const std::string& name, const std::string& value)
{
    if (auto error = setByNameAsData(s, name, value)) return error->message;
    return std::nullopt;
}

std::optional<SettingError> setByNameAsData(ConverterSettings& s, const std::string& name, const std::string& value)
{
    if (auto error = setFromText(s, name, value)) return settingError(s, name, value, *error);
    return std::nullopt;
}

std::string settingTakes(const ConverterInfo& info, const std::string& name)
{
    return expectedWords(shapeOf(info, name));
}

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

std::optional<std::string> parseChannelList(const std::string& text, uint16_t& mask)
{
    std::string whole = trimmed(text);
    if (whole == "all") {
        mask = ALL_CHANNELS;
        return std::nullopt;
    }
    if (whole.empty()) return std::string("no channel given; ") + CHANNELS_VALID;
    uint16_t chosen = 0;
    for (const std::string& part : splitList(whole)) {
        std::string item = trimmed(part);
        if (item.empty()) return "'" + whole + "' has an empty entry; " + CHANNELS_VALID;
        size_t dash = item.find('-');
        int first = 0, last = 0;
        if (auto error = parseChannel(trimmed(item.substr(0, dash)), first)) return error;
        last = first;
        if (dash != std::string::npos) {
            if (auto error = parseChannel(trimmed(item.substr(dash + 1)), last)) return error;
            if (last < first)
                return "the range " + item + " runs backward; write " + std::to_string(last) + "-" +
                       std::to_string(first) + "; " + CHANNELS_VALID;
        }
        for (int c = first; c <= last; ++c) chosen |= uint16_t(1u << (c - 1));
    }
    mask = chosen;
    return std::nullopt;
}

std::string channelListText(uint16_t mask)
{
    std::string text;
    for (int c = 0; c < 16;) {
        if (!(mask >> c & 1)) {
            ++c;
            continue;
        }
        int last = c;
        while (last + 1 < 16 && (mask >> (last + 1) & 1)) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(c + 1);
        if (last > c) text += "-" + std::to_string(last + 1);
        c = last + 1;
    }
    return text;
}

std::optional<std::string> resolutionWarning(const ConverterSettings& s, uint32_t fileDivision)
{
    if (!s.resolution || *s.resolution == fileDivision || !s.info->needsResolution) return std::nullopt;
    double ratio = double(*s.resolution) / fileDivision;
    std::ostringstream scale;
    scale.precision(3);
    scale << (ratio >= 1 ? ratio : 1 / ratio);
    return s.info->name + ".resolution is " + std::to_string(*s.resolution) + " but the file counts " +
           std::to_string(fileDivision) + " ticks per quarter note: its note values come out " + scale.str() +
           " times " + (ratio >= 1 ? "longer" : "shorter") + " than written (leave resolution unset to use the file's)";
}

double fieldValue(const ConverterSettings& s, const std::string& name, size_t element)
{
    for (const FieldInfo& f : s.info->fields)
        if (f.name == name) return getField(s.block, f, element);
    return std::nan("");
}

std::string converterHelp(const ConverterInfo& info)
{
    std::ostringstream out;
    out << wrapped(info.name + ": " + info.summary + ".", 0) << "\n\n" << wrapped(info.notes, 0) << "\n\n"
        << wrapped("Channels: " + defaultChannelsText(info.defaultChannels) + " Choose others with --set " +
                       info.name + ".channels=LIST, or with --channels LIST for the whole chain (LIST like 10 or "
                       "1-9,11-16).",
                   0)
        << "\n\nFields (--set " << info.name << ".FIELD=VALUE; numbers or the words shown):\n";
    std::vector<std::string> timeUnits;
    auto isMain = [&](const FieldInfo& f) {
        return std::find(info.mainFields.begin(), info.mainFields.end(), f.name) != info.mainFields.end();
    };
    for (bool main : {true, false}) {
        if (!main) out << "\nMore fields:\n";
        for (const FieldInfo& f : info.fields) {
            if (isMain(f) != main) continue;
            out << fieldHelp(f);
            if (!unitMeaning(f.unit).empty() &&
                std::find(timeUnits.begin(), timeUnits.end(), f.unit) == timeUnits.end())
                timeUnits.push_back(f.unit);
        }
    }
    if (!timeUnits.empty()) out << "\nUnits of time:\n";
    for (const std::string& unit : timeUnits) out << wrapped(unit + ": " + unitMeaning(unit), 2) << "\n";
    out << "\nCall arguments:\n"
        << "  channels    (a list like 10 or 1-9,11-16, or all; default: --channels, else "
        << channelListText(info.defaultChannels) << ")\n"
        << "  controller  (0 to 127, default " << info.defaultController << ")\n"
        << "  resolution  (ticks per quarter note, 1 to 32767, default: the file's)\n"
        << "  timeSig     (N/D, default: the meter in force, "
        << (info.readsMeter ? "converted meter region by meter region; 4/4 without one)\n" : "not read by this converter)\n");
    out << "\nVariation records (scale.ASPECT.amount|spread, base.ASPECT.amount|spread; aspects: " << aspectList()
        << "):\n";
    if (info.aspects.empty()) out << "  not read by this converter\n";
    ConverterSettings d = defaultSettings(info);
    for (int aspect : info.aspects)
        out << "  " << aspectNames()[aspect] << ": scale " << d.scale.pairs[aspect].amount << ","
            << d.scale.pairs[aspect].spread << "  base " << d.base.pairs[aspect].amount << ","
            << d.base.pairs[aspect].spread << "\n";
    return out.str();
}
