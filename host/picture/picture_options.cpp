/*
 * Parses "9-16", or a single "9" that sets both ends, into a BarRange. It writes `out` only on
 * success and otherwise returns the message to show.
 */
#include "picture/picture_options.h"

std::optional<std::string> parseBarRange(const std::string& text, BarRange& out)
{
    auto bad = [&] {
        return std::optional<std::string>("bad bar range '" + text +
                                          "'; give bars from 1 like 9-16, or one bar like 9");
    };
    size_t dash = text.find('-');
    std::string firstText = text.substr(0, dash),
                lastText = dash == std::string::npos ? firstText : text.substr(dash + 1);
    auto number = [](const std::string& s, uint32_t& v) {
        // The nine-digit limit keeps stoul within uint32_t. Zero is refused, and "9-" fails
        // because its last part is empty. "16-9" is refused with the hint "9-16".
        if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        v = uint32_t(std::stoul(s));
        return v >= 1;
    };
    BarRange range;
    if (!number(firstText, range.first) || !number(lastText, range.last)) return bad();
    if (range.last < range.first)
        return "bad bar range '" + text + "': it ends before it starts; write the first bar first, like " + lastText +
               "-" + firstText;
    out = range;
    return std::nullopt;
}
