// Values as text: numbers written for messages and help, numbers and lists
// read from what users type. Channel lists are in settings.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

// A number as messages and the help show it: "0.7", "16", "1e+06".
std::string number(double v);

// `text` without the blanks and tabs around it.
std::string trimmed(const std::string& text);

// Decimal notation only: an optional sign, digits with an optional point,
// an optional exponent. strtod would also take hex, "inf" and "nan", none
// of which a user means as a setting.
bool isDecimal(const std::string& text);

// A number in the given range, or an error saying what is valid.
std::optional<std::string> parseNumber(const std::string& written, double low, double high, bool integer, double& out);

// The parts of a comma-separated list, empty ones kept: "1,,2," is four.
std::vector<std::string> splitList(const std::string& text);
