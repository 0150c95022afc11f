// Settings in musical words: grids by name ("1/16T"), lengths in note
// values ("1/8 dotted"), keys by drum or note name ("38 Acoustic Snare"),
// switches as on/off, factors and percentages with "%". A field's kind of
// words follows from the unit its description gives, so --set, presets,
// the help and the page all read and write the same words. Numbers stay
// accepted everywhere.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "settings/param_table.h"

enum class WordKind {
    number,     // no words: the number itself
    grid,       // a quantization grid by name
    noteValue,  // a time in note values, in the field's musical unit
    key,        // a MIDI key by number, drum name or note name
    onOff,      // a switch
    factor,     // a factor written as a percentage
    percent,    // a percentage, "%" optional
    velocity,   // 0 to 127, or a dynamic mark
    stage,      // a stage, 16 also "all"
    aspect,     // a variation aspect by name
};

WordKind wordKind(const FieldInfo& f);

// One element's value from `text` when it is a word of the field's kind
// (not a plain number). Returns nothing when the text is no word of that
// kind; `error` is then set when the text looks like one but is wrong
// ("1/64 is not a whole number of thirty-second notes").
std::optional<double> valueOfWord(const FieldInfo& f, const std::string& text, std::string& error);

// One element's value as the word the field shows ("1/16T", "1/8 dotted",
// "38 Acoustic Snare", "on", "85%"), or the plain number where the kind has
// no word for it.
std::string wordOf(const FieldInfo& f, double value);

// A whole field's values as one comma-separated text that reads back to the
// same values: a key list drops the trailing slots that only repeat its
// first key (see fillKeyList).
std::string wordsOf(const FieldInfo& f, const std::vector<double>& values);

// What the field takes in words, for the help and the page: "a grid: 1/1,
// 1/2, ... or off"; empty for plain numbers.
std::string wordsTaken(const FieldInfo& f);

// The twelve grids by their short names, by index: "1/1" ... "1/32T", "off".
const std::vector<std::string>& gridNames();
// The long name of a grid: "1/16 or 1/16 triplet".
std::string gridLongName(int index);

// A list of keys shorter than the field fills its first slots; the slots
// after them repeat the list's first key, which an earlier slot already
// matches, so they add no key (a 0 would add key 0).
void fillKeyList(std::vector<double>& keys, size_t count);
