// The help text of a converter: its fields, units, call arguments and
// variation records.
#include "settings/settings.h"

#include <algorithm>
#include <sstream>

#include "settings/field_words.h"
#include "settings/setting_names.h"
#include "settings/value_text.h"

namespace {

// `text` broken into lines of at most 80 columns, each indented by `indent`;
// "4 = one quarter note," stays on one line.
std::string wrapped(const std::string& text, size_t indent)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    int glued = 0;  // words still to join to the one before: after "=", up to three, to a comma
    // Trace "4 = one quarter note, 8 = ...": "=" joins to "4" and sets glued to 3, so "one",
    // "quarter" and "note," join too. The comma ends the run with glued at 0, and "8" starts a new
    // word. Words before any "=" leave glued negative.
    for (std::string word; in >> word;) {
        bool join = !words.empty() && (word == "=" || glued > 0);
        glued = word == "=" ? 3 : glued - 1;
        if (word.back() == ',' || word.back() == ';') glued = std::min(glued, 0);
        if (join) words.back() += " " + word;
        else words.push_back(word);
    }
    std::string out, line;
    for (const std::string& word : words) {
        // A line breaks when indent, line, a space and the word would pass 80 columns; a single
        // word longer than that still goes out whole, on a line of its own.
        if (!line.empty() && indent + line.size() + 1 + word.size() > 80) {
            out += std::string(indent, ' ') + line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += std::string(indent, ' ') + line + "\n";
    // The last newline is dropped so callers choose what follows; empty text gives an empty
    // result.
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
    // Units absent here get empty text; converterHelp lists a unit under Units of time only when
    // this gives text.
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

// Printed only after the help of a field named ownStage.
const char* const STAGE_MEANING =
    "A stage is a number from 0 to 15 that each note carries through the chain (0 as read from the file): a "
    "converter takes only the notes whose stage is below its ownStage and, with stampStage on, marks the notes "
    "it processed with its ownStage, so that a later converter with a lower ownStage leaves them alone.";

// The channels a converter converts unless told, in words.
std::string defaultChannelsText(uint16_t mask)
{
    // Only these exact masks get the named sentences; any other set, such as 10 plus one more
    // channel, is spelled out by channelListText.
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
    // A single default stands for every slot, so it is spread to count entries before the slots
    // are compared.
    std::vector<double> defaults = f.defaults;
    if (defaults.size() == 1) defaults.assign(f.count, defaults[0]);
    std::string def;
    bool same = std::all_of(defaults.begin(), defaults.end(), [&](double v) { return v == defaults[0]; });
    size_t listed = defaults.size();
    // Trace with key defaults 36, 38, 36, 36: trailing slots equal to the first are cut, which
    // leaves "36,38" followed by " (then 36 in every slot)".
    if (wordKind(f) == WordKind::key)  // the slots that only repeat the first key, as the words leave them out
        while (listed > 1 && defaults[listed - 1] == defaults[0]) --listed;
    for (size_t i = 0; i < listed && !same; ++i) def += (i ? "," : "") + number(defaults[i]);
    if (!same && listed < defaults.size()) def += " (then " + number(defaults[0]) + " in every slot)";
    // When all slots are equal, the list is one number, marked (each) when the field has more than
    // one slot.
    if (same) def = number(defaults[0]) + (f.count > 1 ? " (each)" : "");
    std::string words = wordsOf(f, defaults);
    // Words are added only when they differ from both the bare number and the list, so a plain
    // number field adds nothing here.
    if (words != number(defaults[0]) && words != def) def += " = " + words;
    std::string grid = wordKind(f) == WordKind::grid ? gridLongName(int(defaults[0])) : "";
    // Grid defaults also get the long name when it differs from the words: index 8 shows "8 =
    // 1/16T (1/16 or 1/16 triplet)".
    if (grid != words && !grid.empty()) def += " (" + grid + ")";
    std::ostringstream out;
    out << "  " << f.name << (f.count > 1 ? "[" + std::to_string(f.count) + "]" : "") << "  ("
        << (f.type == FieldType::f64 ? "double" : "int16") << ", offset " << f.offset << ", " << f.unit << ", "
        << number(f.low) << " to " << number(f.high) << ", default " << def << ")\n";
    // The Takes line is left out for kinds that take no words, since wordsTaken gives empty text
    // for them.
    if (std::string taken = wordsTaken(f); !taken.empty()) out << wrapped("Takes " + taken + ".", 6) << "\n";
    out << wrapped(f.help, 6) << "\n";
    if (f.name == "ownStage") out << wrapped(STAGE_MEANING, 6) << "\n";
    return out.str();
}

}  // namespace

// Fields are printed in two passes, main fields first and then the rest, each in the order of
// info.fields. Time units that have a meaning are gathered once each, in the order first met, for
// the Units of time section.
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
        << (info.readsMeter ? "converted meter region by meter region; 4/4 without one)\n"
                            : "not read by this converter)\n");
    out << "\nVariation records (scale.ASPECT.amount|spread, base.ASPECT.amount|spread; aspects: " << aspectList()
        << "):\n";
    if (info.aspects.empty()) out << "  not read by this converter\n";
    // The variation values shown are those defaultSettings gives a new chain entry; each aspect
    // number indexes both aspectNames and the pairs arrays.
    ConverterSettings d = defaultSettings(info);
    for (int aspect : info.aspects)
        out << "  " << aspectNames()[aspect] << ": scale " << d.scale.pairs[aspect].amount << ","
            << d.scale.pairs[aspect].spread << "  base " << d.base.pairs[aspect].amount << ","
            << d.base.pairs[aspect].spread << "\n";
    return out.str();
}
