/*
 * Reads and writes the text forms of settings: decimal numbers checked for kind and range, comma
 * lists, and channel lists as 16-bit masks. isDecimal gates every number before from_chars, so
 * hex, "inf" and "nan" never parse. channelListText writes a mask in a form parseChannelList reads
 * back.
 */
#include "settings/value_text.h"

#include <charconv>
#include <cmath>
#include <sstream>

#include "settings/settings.h"

// Uses default stream formatting, with six significant digits.
std::string number(double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

std::string trimmed(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t"), last = text.find_last_not_of(" \t");
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// Accepts an optional sign, digits with an optional fraction (".5" and "5." pass, "." fails) and
// an optional exponent that needs digits ("1e" fails). Anything left over makes the result false.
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

std::optional<std::string> parseNumber(const std::string& written, double low, double high, bool integer, double& out)
{
    std::string text = trimmed(written);
    std::string valid = "; valid: " + number(low) + " to " + number(high);
    std::string kind = integer ? "a whole number" : "a number";
    if (text.empty()) return "no value given" + valid;
    if (!isDecimal(text)) return "'" + text + "' is not " + kind + valid;
    // A leading '+' is skipped because from_chars does not take one, though isDecimal does.
    const char* first = text.c_str() + (text[0] == '+' ? 1 : 0);
    double v = 0;
    auto [end, result] = std::from_chars(first, text.c_str() + text.size(), v);
    if (result == std::errc::result_out_of_range) return text + " is beyond what a number can hold" + valid;
    if (result != std::errc() || end != text.c_str() + text.size()) return "'" + text + "' is not " + kind + valid;
    // Negative zero would reach a double field as a different bit pattern.
    if (v == 0 && std::signbit(v)) return "'" + text + "' is negative zero; write 0";
    // The value is tested, not its notation, so "2.0" and "1e2" (100) pass as whole numbers and
    // "2.5" does not.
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

namespace {

const char* const CHANNELS_VALID = "valid: channels 1 to 16, like 10 or 1-9,11-16, or all";

// One channel number, 1 to 16.
std::optional<std::string> parseChannel(const std::string& text, int& channel)
{
    // At most five digits keeps stoi within int, so "99999" reaches the range check and longer
    // runs are refused.
    bool digits = !text.empty() && text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return "'" + text + "' is not a channel number; " + CHANNELS_VALID;
    channel = std::stoi(text);
    if (channel < 1 || channel > 16) return "there is no channel " + std::to_string(channel) + "; " + CHANNELS_VALID;
    return std::nullopt;
}

}  // namespace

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
        // The split is at the first dash: "4-6" gives 4 to 6, while "-3", "3-" and "1-2-3" each
        // leave a side that is not a channel number.
        if (auto error = parseChannel(trimmed(item.substr(0, dash)), first)) return error;
        last = first;
        if (dash != std::string::npos) {
            if (auto error = parseChannel(trimmed(item.substr(dash + 1)), last)) return error;
            if (last < first)
                return "the range " + item + " runs backward; write " + std::to_string(last) + "-" +
                       std::to_string(first) + "; " + CHANNELS_VALID;
        }
        // Entries are ORed in, so repeats and overlaps are harmless; mask is assigned only after
        // every entry has passed.
        for (int c = first; c <= last; ++c) chosen |= uint16_t(1u << (c - 1));
    }
    mask = chosen;
    return std::nullopt;
}

std::string channelListText(uint16_t mask)
{
    std::string text;
    // Writes runs of set bits as ranges: bits 0 to 2 and 9 give "1-3, 10", which parseChannelList
    // reads back because it trims each entry.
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
