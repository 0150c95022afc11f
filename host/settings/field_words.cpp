/*
 * Converts between the numbers stored in converter fields and the words a user may write for them:
 * grids, note values, keys, percentages, switches, aspects and the stage word all. wordKind picks
 * a field's kind from its unit text, and for switches also from its range. valueOfWord parses text
 * by that kind, wordOf and wordsOf turn values back into words, and wordsTaken describes the
 * accepted forms for the help. Parsing goes through normalized, so case and extra blanks do not
 * matter.
 */
#include "settings/field_words.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>

#include "lists/general_midi.h"
#include "settings/settings.h"

namespace {

// Lower case, trimmed, runs of blanks as one space.
std::string normalized(const std::string& text)
{
    // Only ASCII A to Z are lowered, and only space and tab count as blanks. A space is added only
    // after a non-blank, so leading blanks vanish and one trailing blank is popped below: "  A\tB
    // " gives "a b".
    std::string out;
    for (char c : text) {
        if (c == ' ' || c == '\t') {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Only letters and digits, lower case: "Hi-Hat" and "hihat" compare equal.
std::string letters(const std::string& text)
{
    std::string out;
    for (char c : normalized(text))
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    return out;
}

// The default cap of nine digits keeps the text within int range for the stoi and stoll calls that
// follow; keyOfWord uses three and note-name octaves two.
bool allDigits(const std::string& text, size_t most = 9)
{
    return !text.empty() && text.size() <= most && text.find_first_not_of("0123456789") == std::string::npos;
}

std::string plainNumber(double v)
{
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : "0";
}

// --- grids ----------------------------------------------------------------

const char* const GRID_NAMES[12] = {"1/1",  "1/2",  "1/2D",  "1/4",  "1/4T",  "1/8",
                                    "1/8T", "1/16", "1/16T", "1/32", "1/32T", "off"};

// For "1/16 triplet", replacement gives "1/16t", which matches the lowered "1/16T" at index 8. For
// "1/16T or 1/16", erasing blanks gives "1/16tor1/16", which is split at "or"; the longer half is
// kept because it is the shorter half plus a t.
std::optional<double> gridOfWord(const std::string& text, std::string& error)
{
    // "1/16 triplet", "1/16T", "1/16 or 1/16 triplet", "1/16T or 1/16": one form.
    std::string t = normalized(text);
    for (auto [word, mark] : {std::pair{" triplet", "t"}, {"triplet", "t"}, {" dotted", "d"}, {"dotted", "d"}})
        for (size_t at; (at = t.find(word)) != std::string::npos;) t.replace(at, std::string(word).size(), mark);
    std::erase(t, ' ');
    size_t orAt = t.find("or");
    if (orAt != std::string::npos) {
        std::string a = t.substr(0, orAt), b = t.substr(orAt + 2);
        if (a.size() > b.size()) std::swap(a, b);
        // A pair that is not a name and its own triplet or dotted form leaves t empty, which
        // matches no grid name and falls through to the error.
        t = b.size() == a.size() + 1 && b.starts_with(a) && (b.back() == 't' || b.back() == 'd') ? b : "";
    }
    for (int i = 0; i < 12; ++i)
        if (normalized(GRID_NAMES[i]) == t) return i;
    std::string valid;
    for (const char* name : GRID_NAMES) valid += (valid.empty() ? "" : ", ") + std::string(name);
    error = "'" + text + "' is not a grid; valid: " + valid + " (T: or its triplet, D: or its dotted), or 0 to 11";
    return std::nullopt;
}

// --- note values ----------------------------------------------------------

// The field's unit as a fraction of a whole note: 1/den.
int64_t unitDenominator(const std::string& unit)
{
    // Zero means the unit is not a note value, and wordKind relies on that. Otherwise the result
    // is units per whole note: a sixteenth of a quarter note is 1/64 of a whole.
    if (unit == "thirty-second notes") return 32;
    if (unit == "sixteenth notes") return 16;
    if (unit == "sixteenths of a quarter note") return 64;
    if (unit == "quarter notes") return 4;
    return 0;
}

std::string unitWord(int64_t den)
{
    return "1/" + std::to_string(den);
}

// "1/8", "-3/16", "1/8 dotted", "1/8D", "1/8.", "1/8 triplet", "1/8T".
std::optional<double> noteValueOfWord(const FieldInfo& f, const std::string& text, std::string& error)
{
    // Trace with unit sixteenth notes (16 per whole): "1/8 dotted" gives top 1, bottom 8 and mark
    // "dotted", so times is 3 and per is 2; 1*16*3 = 48 over 8*2 = 16 gives 3. "1/32" gives 16
    // over 32, which leaves a remainder and is refused with finest step 1/16.
    int64_t units = unitDenominator(f.unit);
    std::string t = normalized(text);
    std::string what = "'" + text + "' is not a note value like 1/16, 1/8 dotted or 1/8 triplet, nor a number of " +
                       f.unit;
    bool negative = t.starts_with("-");
    if (negative) t.erase(0, 1);
    size_t slash = t.find('/');
    if (slash == std::string::npos) {
        error = what;
        return std::nullopt;
    }
    size_t digitsEnd = t.find_first_not_of("0123456789", slash + 1);
    std::string top = t.substr(0, slash), bottom = t.substr(slash + 1, digitsEnd - slash - 1);
    std::string mark = digitsEnd == std::string::npos ? "" : t.substr(digitsEnd);
    if (mark.starts_with(" ")) mark.erase(0, 1);
    int64_t times = 1, per = 1;  // dotted: 3/2, triplet: 2/3
    if (mark == "d" || mark == "dotted" || mark == ".") times = 3, per = 2;
    else if (mark == "t" || mark == "triplet") times = 2, per = 3;
    else if (!mark.empty()) {
        error = what;
        return std::nullopt;
    }
    // A zero bottom is refused before dividing; the nine-digit cap also keeps stoll and the
    // products below within int64.
    if (!allDigits(top) || !allDigits(bottom) || std::stoll(bottom) == 0) {
        error = what;
        return std::nullopt;
    }
    int64_t numerator = std::stoll(top) * units * times, denominator = std::stoll(bottom) * per;
    if (numerator % denominator != 0) {
        error = "'" + text + "' is not a whole number of " + f.unit + "; the finest step here is " + unitWord(units);
        return std::nullopt;
    }
    double value = double(numerator / denominator);
    // "-0/8" gives positive 0, not a negative zero.
    return negative && value != 0 ? -value : value;
}

std::string noteValueWord(const FieldInfo& f, double value)
{
    int64_t units = unitDenominator(f.unit);
    // Fractions and values beyond a billion are shown as plain numbers, which also keeps the int64
    // conversion in range.
    if (value != std::trunc(value) || std::abs(value) > 1e9) return plainNumber(value);
    int64_t v = int64_t(std::abs(value));
    if (v == 0) return "0";
    // Reduced over the unit: 3 sixteenths gives 3/16, shown as "1/8 dotted"; 6 thirty-seconds
    // reduces to the same; 5 sixteenths stays "5/16".
    int64_t g = std::gcd(v, units), top = v / g, bottom = units / g;
    std::string sign = value < 0 ? "-" : "";
    if (top == 1) return sign + "1/" + std::to_string(bottom);
    if (top == 3 && bottom % 2 == 0) return sign + "1/" + std::to_string(bottom / 2) + " dotted";
    return sign + std::to_string(top) + "/" + std::to_string(bottom);
}

// --- keys -----------------------------------------------------------------

struct Alias {
    const char* word;
    int key;
};
// Matched against letters() of the input, so each word is lower-case letters only; aliases are
// tried after the full General MIDI drum names.
const Alias KEY_ALIASES[] = {{"kick", 36}, {"bassdrum", 36}, {"rim", 37}, {"snare", 38}, {"clap", 39},
                             {"hihat", 42}, {"closedhihat", 42}, {"openhat", 46}, {"crash", 49}, {"ride", 51},
                             {"tambourine", 54}, {"cowbell", 56}};

std::string keyName(int key)
{
    std::string drum = drumName(key);
    return drum.empty() ? noteName(key) : drum;
}

// "C4" (60), "F#2", "Bb-1"; nothing when the text is no note name.
std::optional<int> keyOfNoteName(const std::string& text)
{
    static const int STEPS[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    std::string t = normalized(text);
    if (t.size() < 2 || t[0] < 'a' || t[0] > 'g') return std::nullopt;
    // Trace "C4": step 0 and octave 4 give 0 + 12 * 5 = 60. In "Bb-1", the second b is a flat, so
    // 11 - 1 = 10, and octave -1 gives 10 + 12 * 0 = 10. "Cb-1" gives -1, which keyOfWord reports
    // as out of range.
    int key = STEPS[t[0] - 'a'];
    size_t at = 1;
    if (t[at] == '#') ++key, ++at;
    else if (t[at] == 'b') --key, ++at;
    bool below = at < t.size() && t[at] == '-';
    if (below) ++at;
    std::string octave = t.substr(at);
    if (!allDigits(octave, 2)) return std::nullopt;
    return key + 12 * ((below ? -std::stoi(octave) : std::stoi(octave)) + 1);
}

std::optional<double> keyOfWord(const std::string& text, std::string& error)
{
    std::string t = normalized(text);
    size_t space = t.find(' ');
    // A leading number of at most three digits followed by a name takes the combined form.
    if (space != std::string::npos && allDigits(t.substr(0, space), 3)) {
        // "38 Acoustic Snare": the name must be the key's own.
        int key = std::stoi(t.substr(0, space));
        std::string name = t.substr(space + 1);
        // The name may be the key's drum name, compared by letters only, or its note name. "60 C4"
        // passes because C4 is key 60; "60 D4" is refused with a message naming what key 60 is.
        if (key <= 127 && (letters(name) == letters(drumName(key)) || keyOfNoteName(name) == std::optional(key)))
            return key;
        error = "'" + text + "': key " + std::to_string(key) +
                (key <= 127 ? " is " + keyName(key) : std::string(" does not exist; keys run from 0 to 127"));
        return std::nullopt;
    }
    // Lookup order is full drum names, then aliases, then note names; the first match wins.
    for (int key = 0; key < 128; ++key)
        if (!drumName(key).empty() && letters(drumName(key)) == letters(t)) return key;
    for (const Alias& a : KEY_ALIASES)
        if (letters(t) == a.word) return a.key;
    std::optional<int> key = keyOfNoteName(t);
    // A note name outside 0 to 127, such as "G#9" at 128, gets its own message naming the key it
    // would be.
    if (key && *key >= 0 && *key <= 127) return *key;
    if (key) {
        error = "'" + text + "' is key " + std::to_string(*key) + "; keys run from 0 (C-1) to 127 (G9)";
        return std::nullopt;
    }
    error = "'" + text + "' is not a key; give a number from 0 to 127, a General MIDI drum name (Acoustic Snare, "
            "snare, kick, hihat, ride, crash) or a note name (C4 = 60, F#2 = 42)";
    return std::nullopt;
}

// --- percentages ----------------------------------------------------------

// "85" of "85%" and the like: a plain decimal, at most one point, no exponent.
bool plainDecimal(const std::string& text)
{
    // An optional sign, then digits with at most one point: "+.5" passes, while "." and "1e5" do
    // not. The thirty-digit cap bounds the text handed to the parsers.
    size_t start = text.starts_with("-") || text.starts_with("+") ? 1 : 0;
    std::string body = text.substr(start);
    size_t point = body.find('.');
    std::string digits = point == std::string::npos ? body : body.substr(0, point) + body.substr(point + 1);
    return !digits.empty() && digits.size() <= 30 && digits.find_first_not_of("0123456789") == std::string::npos;
}

// "85%" as the double 0.85 itself: the decimal point moved in the text, so
// the factor is read as exactly as "0.85" would be.
std::optional<double> factorOfWord(const std::string& text, std::string& error)
{
    std::string t = normalized(text);
    if (!t.ends_with("%") || !plainDecimal(normalized(t.substr(0, t.size() - 1)))) {
        error = "'" + text + "' is not a number (a factor like 0.85) nor a percentage like 85%";
        return std::nullopt;
    }
    // Appending "e-2" makes from_chars round the decimal once, so "12.3%" gives the same double as
    // "0.123".
    std::string number = normalized(t.substr(0, t.size() - 1)) + "e-2";
    // from_chars takes no leading plus, so it is removed; a minus stays.
    if (number.starts_with("+")) number.erase(0, 1);
    double v = 0;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || end != number.data() + number.size()) {
        error = "'" + text + "' is not a percentage like 85%";
        return std::nullopt;
    }
    return v == 0 ? 0.0 : v;
}

// 0.85 as "85%", when that reads back as the same double.
std::string factorWord(double value)
{
    // Trace 0.85: the scientific text "8.5e-01" gives digits "85" and exponent -1, so the point
    // falls after -1 + 1 + 2 = 2 digits, giving "85%". 12.5 gives "1.25e+01", with the point at 4,
    // padded to "1250%". 0.005 gives "5e-03", with the point at 0, giving "0.5%".
    if (value == 0 && !std::signbit(value)) return "0%";
    char text[64];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (ec != std::errc()) return plainNumber(value);
    std::string s(text, end);  // "-8.5e-01"
    size_t e = s.find('e');
    bool negative = s.starts_with("-");
    std::string digits = s.substr(negative ? 1 : 0, e - (negative ? 1 : 0));
    std::erase(digits, '.');
    int point = std::stoi(s.substr(e + 1)) + 2 + 1;  // digits before the point, in percent
    std::string word;
    if (point <= 0) word = "0." + std::string(size_t(-point), '0') + digits;
    else if (size_t(point) >= digits.size()) word = digits + std::string(size_t(point) - digits.size(), '0');
    else word = digits.substr(0, size_t(point)) + "." + digits.substr(size_t(point));
    word = (negative ? "-" : "") + word + "%";
    std::string unused;
    // The word is kept only if factorOfWord reads it back as exactly this value; otherwise the
    // plain number is shown.
    std::optional<double> back = factorOfWord(word, unused);
    return back && *back == value ? word : plainNumber(value);
}

std::optional<double> percentOfWord(const std::string& text, std::string& error)
{
    std::string t = normalized(text);
    // Whole percents only: "115%" gives 115, kept as a percent rather than scaled like a factor,
    // while "12.5%" and a bare "115" are refused.
    std::string number = t.ends_with("%") ? normalized(t.substr(0, t.size() - 1)) : "";
    if (!plainDecimal(number) || number.find('.') != std::string::npos) {
        error = "'" + text + "' is not a percentage like 115%";
        return std::nullopt;
    }
    return std::stod(number);
}

// --- the rest ---------------------------------------------------------------

std::optional<double> onOffOfWord(const std::string& text, std::string& error)
{
    std::string t = normalized(text);
    if (t == "on" || t == "true" || t == "yes") return 1;
    if (t == "off" || t == "false" || t == "no") return 0;
    error = "'" + text + "' is not a switch; valid: on or off (1 or 0)";
    return std::nullopt;
}

std::optional<double> aspectOfWord(const std::string& text, std::string& error)
{
    const auto& names = aspectNames();
    auto it = std::find(names.begin(), names.end(), normalized(text));
    if (it != names.end()) return double(it - names.begin());
    error = "'" + text + "' is not an aspect; valid: tempo, length, velocity, expression, pitchbend, modulation";
    return std::nullopt;
}

}  // namespace

WordKind wordKind(const FieldInfo& f)
{
    if (f.unit == "grid index") return WordKind::grid;
    if (unitDenominator(f.unit)) return WordKind::noteValue;
    if (f.unit == "keys") return WordKind::key;
    // A switch unit with any other range falls through to a plain number.
    if (f.unit == "switch" && f.low == 0 && f.high == 1) return WordKind::onOff;
    if (f.unit == "factor") return WordKind::factor;
    if (f.unit == "percent") return WordKind::percent;
    if (f.unit == "velocity") return WordKind::velocity;
    if (f.unit == "stage") return WordKind::stage;
    if (f.unit == "aspect index") return WordKind::aspect;
    return WordKind::number;
}

std::optional<double> valueOfWord(const FieldInfo& f, const std::string& text, std::string& error)
{
    // The error is cleared first. Nothing with an empty error means this kind takes no word for
    // the text (a stage other than all, velocity, plain number); nothing with an error is a
    // refused word.
    error.clear();
    switch (wordKind(f)) {
    case WordKind::grid: return gridOfWord(text, error);
    case WordKind::noteValue: return noteValueOfWord(f, text, error);
    case WordKind::key: return keyOfWord(text, error);
    case WordKind::onOff: return onOffOfWord(text, error);
    case WordKind::factor: return factorOfWord(text, error);
    case WordKind::percent: return percentOfWord(text, error);
    case WordKind::aspect: return aspectOfWord(text, error);
    case WordKind::stage:
        // all stands for the field's highest stage, the same value that wordOf shows back as all.
        if (normalized(text) == "all") return f.high;
        return std::nullopt;
    case WordKind::velocity:
    case WordKind::number: return std::nullopt;
    }
    return std::nullopt;
}

std::string wordOf(const FieldInfo& f, double value)
{
    // Only whole values under a billion are cast to int for indexing; others fall through to the
    // plain number.
    bool whole = value == std::trunc(value) && std::abs(value) < 1e9;
    switch (wordKind(f)) {
    case WordKind::grid:
        if (whole && value >= 0 && value < 12) return GRID_NAMES[int(value)];
        break;
    case WordKind::noteValue: return noteValueWord(f, value);
    case WordKind::key:
        if (whole && value >= 0 && value <= 127) return plainNumber(value) + " " + keyName(int(value));
        break;
    case WordKind::onOff:
        if (value == 0 || value == 1) return value == 1 ? "on" : "off";
        break;
    case WordKind::factor: return factorWord(value);
    case WordKind::percent: return plainNumber(value) + "%";
    case WordKind::stage:
        if (value == f.high) return "all";
        break;
    case WordKind::aspect:
        if (whole && value >= 0 && value < double(aspectNames().size())) return aspectNames()[size_t(value)];
        break;
    case WordKind::velocity:
    case WordKind::number: break;
    }
    return plainNumber(value);
}

std::string wordsOf(const FieldInfo& f, const std::vector<double>& values)
{
    size_t shown = values.size();
    // Keys drop trailing repeats of the first key, which fillKeyList puts back: 36, 38, 36, 36
    // shows as two words. Other kinds with all slots equal show one word, and an empty list gives
    // empty text.
    if (wordKind(f) == WordKind::key)
        while (shown > 1 && values[shown - 1] == values[0]) --shown;
    else if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values[0]; }))
        shown = std::min<size_t>(shown, 1);  // one value fills the field
    std::string text;
    for (size_t i = 0; i < shown; ++i) text += (i ? ", " : "") + wordOf(f, values[i]);
    return text;
}

std::string wordsTaken(const FieldInfo& f)
{
    switch (wordKind(f)) {
    case WordKind::grid: {
        std::string names;
        for (int i = 0; i < 12; ++i) names += (i ? ", " : "") + std::string(GRID_NAMES[i]);
        return "a grid: " + names + " (1/16T: the nearer point of 1/16 and its triplet; 1/2D: of 1/2 and its dotted)";
    }
    case WordKind::noteValue:
        return "a note value like 1/32, 1/16, 1/8 dotted, 3/16, 1/8 triplet or -1/8, in steps of " +
               unitWord(unitDenominator(f.unit));
    case WordKind::key:
        return "keys by number, General MIDI drum name (38 Acoustic Snare, Acoustic Snare, snare, kick, hihat) or "
               "note name (C4 = 60); a short list fills the first slots and repeats its first key in the rest";
    case WordKind::onOff: return "on or off";
    case WordKind::factor: return "a percentage like 85% (the factor 0.85; 100% unchanged)";
    case WordKind::percent: return "a percentage like 115% (100% unchanged)";
    case WordKind::stage: return "a stage from 0 to 15, or all (16)";
    case WordKind::aspect: return "an aspect: tempo, length, velocity, expression, pitchbend, modulation";
    case WordKind::velocity:
    case WordKind::number: return "";
    }
    return "";
}

const std::vector<std::string>& gridNames()
{
    static const std::vector<std::string> names(std::begin(GRID_NAMES), std::end(GRID_NAMES));
    return names;
}

std::string gridLongName(int index)
{
    // Out of range gives empty text, which fieldHelp treats as no long name. "1/16T" becomes "1/16
    // or 1/16 triplet", and "1/2D" becomes "1/2 or 1/2 dotted".
    if (index < 0 || index > 11) return "";
    std::string name = GRID_NAMES[index];
    if (name.ends_with("T"))
        return name.substr(0, name.size() - 1) + " or " + name.substr(0, name.size() - 1) + " triplet";
    if (name.ends_with("D"))
        return name.substr(0, name.size() - 1) + " or " + name.substr(0, name.size() - 1) + " dotted";
    return name;
}

void fillKeyList(std::vector<double>& keys, size_t count)
{
    // Pads with the first key: {36, 38} at count 4 becomes {36, 38, 36, 36}. An empty list, or one
    // already long enough, is left as it is.
    if (!keys.empty() && keys.size() < count) keys.resize(count, keys[0]);
}
