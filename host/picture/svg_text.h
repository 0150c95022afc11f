// SVG written as text, as the piano roll writes it: elements with their
// attributes, text escaped for XML, coordinates with at most one decimal.
#pragma once

#include <initializer_list>
#include <string>

// A coordinate or size with at most one decimal, "-0" written as "0":
// 12.04 is "12", 7.46 is "7.5".
std::string svgNumber(double v);

// Text for an element's content: &, < and > escaped, and what XML cannot
// hold (a track name in another encoding, control bytes, a 0 byte) shown
// as '?'. Well-formed UTF-8 stays as it is.
std::string xmlText(const std::string& s);

// An attribute's value between double quotes: as xmlText, and '"' escaped.
std::string xmlAttribute(const std::string& s);

struct SvgAttribute {
    const char* name;
    std::string value;  // escaped when written
};

// `<name a="v" .../>` on a line of its own.
std::string svgElement(const char* name, std::initializer_list<SvgAttribute> attributes);

// `<name a="v" ...>text</name>` on a line of its own, `text` escaped.
std::string svgElement(const char* name, std::initializer_list<SvgAttribute> attributes, const std::string& text);

// The shapes the picture is made of, styled by `cls`. A text element leaves
// the class out when `cls` is empty; a path with no `d` is "" (nothing to draw).
std::string svgText(double x, double y, const std::string& cls, const std::string& text);
std::string svgRect(const std::string& cls, double x, double y, double width, double height);
std::string svgPath(const std::string& cls, const std::string& d);

// A whole SVG document, `width` by `height` pixels, around `content`
// (markup, written as it is).
std::string svgDocument(double width, double height, const std::string& content);
