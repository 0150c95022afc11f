/*
 * Checks and reads request bodies for the JSON API. A quick scan first refuses text that nests too
 * deep or holds too many values. The rest must parse to an object whose keys are all known. The
 * field readers then each take one key by kind, leave the output alone when the key is missing or
 * null, and return a message naming the key otherwise.
 */
#include "serve/json_fields.h"

#include <algorithm>
#include <cmath>

using nlohmann::json;

namespace {

// Requests come from the page; nothing it sends nests deeper, or holds
// more values (every field of every converter is a few hundred).
constexpr int MAX_DEPTH = 8;
// Values are counted as one plus the commas outside strings, across all levels together.
constexpr size_t MAX_VALUES = 4096;

// What makes a request too large to parse, found by one pass over its text.
std::optional<std::string> tooComplex(const std::string& text)
{
    int depth = 0;
    size_t values = 1;
    bool inString = false, escaped = false;
    for (char c : text) {
        // Inside a string, escapes are followed so that \" does not end it and brackets or commas
        // there are not counted.
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
        } else if (c == '"') inString = true;
        else if (c == '[' || c == '{') {
            // {"convert":["a","b"]} reaches depth 2 and counts 2 values.
            if (++depth > MAX_DEPTH) return "the request nests deeper than " + std::to_string(MAX_DEPTH) + " levels";
        } else if (c == ']' || c == '}') --depth;
        else if (c == ',' && ++values > MAX_VALUES)
            return "the request holds more than " + std::to_string(MAX_VALUES) + " values (settings, converters); "
                   "no chain needs as many";
    }
    return std::nullopt;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) text += (text.empty() ? "" : ", ") + w;
    return text;
}

}  // namespace

std::optional<std::string> parseRequestBody(const std::string& text, const std::vector<std::string>& keys, json& body)
{
    if (auto why = tooComplex(text)) return why;
    // Parsed without exceptions: text that is not JSON comes back as a discarded value instead of
    // throwing.
    body = json::parse(text, nullptr, false);
    if (body.is_discarded()) return "the request is not valid JSON";
    if (!body.is_object()) return "the request must be a JSON object";
    for (const auto& item : body.items())
        if (std::find(keys.begin(), keys.end(), item.key()) == keys.end())
            return "unknown key '" + item.key() + "' in the request; valid: " + joined(keys);
    return std::nullopt;
}

std::optional<std::string> textField(const json& body, const std::string& key, std::string& out)
{
    // An explicit null counts as missing.
    if (!body.contains(key) || body[key].is_null()) return std::nullopt;
    if (!body[key].is_string()) return "'" + key + "' must be text";
    out = body[key].get<std::string>();
    return std::nullopt;
}

std::optional<std::string> textListField(const json& body, const std::string& key, std::vector<std::string>& out)
{
    if (!body.contains(key) || body[key].is_null()) return std::nullopt;
    const json& list = body[key];
    if (!list.is_array()) return "'" + key + "' must be a list of text";
    for (const json& item : list) {
        if (!item.is_string()) return "'" + key + "' must be a list of text";
        // Items are appended, so `out` keeps whatever it held before.
        out.push_back(item.get<std::string>());
    }
    return std::nullopt;
}

std::optional<std::string> flagField(const json& body, const std::string& key, bool& out)
{
    if (!body.contains(key) || body[key].is_null()) return std::nullopt;
    if (!body[key].is_boolean()) return "'" + key + "' must be true or false";
    out = body[key].get<bool>();
    return std::nullopt;
}

std::optional<std::string> numberField(const json& body, const std::string& key, double low, double high,
                                       std::optional<double>& out)
{
    if (!body.contains(key) || body[key].is_null()) return std::nullopt;
    const json& value = body[key];
    // Anything that is not a number, booleans included, becomes NaN and so fails the range check
    // below.
    double number = value.is_number() ? value.get<double>() : NAN;
    // Fractions are refused: 2.5 fails, while 1e3 passes as 1000 if in range.
    if (!(number >= low && number <= high) || number != std::floor(number))
        return "'" + key + "' must be a whole number from " + std::to_string((long long)low) + " to " +
               std::to_string((long long)high);
    out = number;
    return std::nullopt;
}
