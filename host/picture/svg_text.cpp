/*
 * Writes SVG as plain strings: numbers rounded to one decimal, text and attribute values escaped
 * for XML, and elements, shapes and the enclosing document built from those. openTag passes every
 * attribute value through xmlAttribute and svgElement passes text through xmlText, so callers hand
 * in raw strings. Only svgDocument's content is inserted as given.
 */
#include "picture/svg_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence XML accepts at `i`, or 0.
size_t utf8Sequence(const std::string& s, size_t i)
{
    // Reading past the end yields 0, which is no continuation byte, so a sequence cut off at the
    // string's end is rejected instead of being read out of range.
    auto at = [&](size_t k) { return k < s.size() ? uint8_t(s[k]) : 0; };
    auto tail = [&](size_t k) { return (at(k) & 0xC0) == 0x80; };
    uint8_t b = at(i);
    // 0xC0 and 0xC1 would only encode ASCII in two bytes, so two-byte leads start at 0xC2.
    if (b >= 0xC2 && b <= 0xDF) return tail(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        uint8_t b1 = at(i + 1);
        // After E0 the second byte must be at least A0 (no overlong form); after ED at most 9F (no
        // surrogate).
        if (!tail(i + 1) || !tail(i + 2) || (b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 > 0x9F)) return 0;
        if (b == 0xEF && b1 == 0xBF && (at(i + 2) == 0xBE || at(i + 2) == 0xBF)) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        uint8_t b1 = at(i + 1);
        // F0 needs a second byte of 90 or more and F4 one of 8F or less, keeping to U+10000
        // through U+10FFFF.
        if (!tail(i + 1) || !tail(i + 2) || !tail(i + 3) || (b == 0xF0 && b1 < 0x90) || (b == 0xF4 && b1 > 0x8F))
            return 0;
        return 4;
    }
    // Stray continuation bytes and leads from F5 up get 0; ASCII never reaches here.
    return 0;
}

std::string escaped(const std::string& s, bool inAttribute)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = uint8_t(s[i]);
        if (c >= 0x80) {
            size_t n = utf8Sequence(s, i);
            // A bad byte becomes one '?' and only it is skipped, so the next byte is tried afresh:
            // C3 then 'A' gives "?A".
            out += n ? s.substr(i, n) : "?";
            i += n ? n : 1;
            continue;
        }
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        // A double quote only needs escaping inside an attribute's quotes.
        case '"': out += inAttribute ? "&quot;" : "\""; break;
        // Bytes below 0x20, tab and newline among them, become '?'.
        default: out += c < 0x20 ? '?' : char(c);
        }
        ++i;
    }
    return out;
}

std::string openTag(const char* name, std::initializer_list<SvgAttribute> attributes)
{
    std::string out = "<" + std::string(name);
    for (const SvgAttribute& a : attributes) out += " " + std::string(a.name) + "=\"" + xmlAttribute(a.value) + "\"";
    return out;
}

}  // namespace

std::string svgNumber(double v)
{
    char text[32];
    // 7.46 gives round(74.6) = 75, then "7.5"; 12.04 gives 120, then "12.0".
    std::snprintf(text, sizeof text, "%.1f", std::round(v * 10) / 10 + 0.0);
    std::string s(text);
    // A whole number loses its ".0": "12.0" becomes "12", "-3.0" becomes "-3".
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s == "-0" ? "0" : s;
}

std::string xmlText(const std::string& s) { return escaped(s, false); }

std::string xmlAttribute(const std::string& s) { return escaped(s, true); }

std::string svgElement(const char* name, std::initializer_list<SvgAttribute> attributes)
{
    return openTag(name, attributes) + "/>\n";
}

std::string svgElement(const char* name, std::initializer_list<SvgAttribute> attributes, const std::string& text)
{
    return openTag(name, attributes) + ">" + xmlText(text) + "</" + name + ">\n";
}

std::string svgText(double x, double y, const std::string& cls, const std::string& text)
{
    // The attribute list is fixed at compile time, so the class attribute needs its own call.
    if (cls.empty()) return svgElement("text", {{"x", svgNumber(x)}, {"y", svgNumber(y)}}, text);
    return svgElement("text", {{"x", svgNumber(x)}, {"y", svgNumber(y)}, {"class", cls}}, text);
}

std::string svgRect(const std::string& cls, double x, double y, double width, double height)
{
    return svgElement("rect", {{"class", cls},
                               {"x", svgNumber(x)},
                               {"y", svgNumber(y)},
                               {"width", svgNumber(width)},
                               {"height", svgNumber(height)}});
}

std::string svgPath(const std::string& cls, const std::string& d)
{
    // An empty d produces no element at all, not an empty path.
    return d.empty() ? "" : svgElement("path", {{"class", cls}, {"d", d}});
}

std::string svgDocument(double width, double height, const std::string& content)
{
    std::string w = svgNumber(width), h = svgNumber(height);
    // The viewBox equals the size, so coordinates in the content are pixels from the top left.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
           openTag("svg", {{"xmlns", "http://www.w3.org/2000/svg"},
                           {"width", w},
                           {"height", h},
                           {"viewBox", "0 0 " + w + " " + h}}) +
           ">\n" + content + "</svg>\n";
}
