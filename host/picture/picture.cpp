/*
 * Builds the text parts of a picture: title lines that name each converter with only the settings
 * that differ from its defaults, track headings with note counts, the meter the bars follow, and
 * the controller lanes a chain follows. fieldText and titleText turn each changed setting into
 * "name=value" text. describeConverter appends those after the converter's name, and describeChain
 * joins converters with arrows. trackHeading compares a list with itself when it has no earlier
 * list, and prints change counts only when `before` is given.
 */
#include "picture/picture.h"

#include <algorithm>
#include <cmath>

#include "picture/changed_settings.h"
#include "lists/note_changes.h"
#include "lists/meter_regions.h"
#include "settings/value_text.h"

namespace {

// "field=v" when all elements changed alike, "field[3]=v" for a few, a
// count for many (a 128-point curve would fill the title).
std::string fieldText(const ChangedSetting& field)
{
    const std::vector<double>& values = field.numbers;
    const std::vector<size_t>& changed = field.changedElements;
    bool uniform = std::all_of(values.begin(), values.end(), [&](double v) { return v == values.front(); });
    // Example: a 4-element field with all four elements changed to 0.5 prints "name=0.5". If only
    // elements 1 and 3 changed, the code falls through and prints "name[1]=… name[3]=…".
    if (changed.size() == values.size() && uniform) return field.name + "=" + number(values.front());
    // More than three changed elements that are not all changed alike print only a count, such as
    // "curve: 100 of 128 changed".
    if (changed.size() > 3)
        return field.name + ": " + std::to_string(changed.size()) + " of " + std::to_string(values.size()) +
               " changed";
    std::string text;
    for (size_t i : changed)
        text += (text.empty() ? "" : " ") + field.name + "[" + std::to_string(i) + "]=" + number(values[i]);
    return text;
}

// "controller=11", "channels=10", "scale.velocity=120,10": the other
// settings are whole numbers or text.
std::string titleText(const ChangedSetting& setting)
{
    // A setting with changed element indices is shown element by element. Any other setting prints
    // its text, then its numbers cut to whole numbers and joined by commas, so 2.7 prints as 2.
    if (!setting.changedElements.empty()) return fieldText(setting);
    std::string value = setting.text;
    for (double n : setting.numbers) value += (value.empty() ? "" : ",") + std::to_string(int64_t(n));
    return setting.name + "=" + value;
}

}  // namespace

std::string describeConverter(const ConverterSettings& s)
{
    std::string text = s.info->name;
    for (const ChangedSetting& setting : changedSettings(s)) text += " " + titleText(setting);
    return text;
}

std::string describeChain(const std::vector<ConverterSettings>& chain)
{
    std::string text;
    for (const ConverterSettings& s : chain) text += (text.empty() ? "" : " → ") + describeConverter(s);
    return text;
}

std::vector<uint8_t> followedControllers(const std::vector<ConverterSettings>& chain)
{
    // The lanes start from both converters' defaults, so a chain without either one still gets
    // three lanes.
    uint8_t expression = uint8_t(findConverter("articulator")->defaultController);
    uint8_t smoothed = uint8_t(findConverter("smoother")->defaultController);
    // If a converter appears more than once in the chain, the last one wins.
    for (const ConverterSettings& s : chain) {
        // The converters read the low byte of the controller argument.
        if (s.info->name == "articulator") expression = uint8_t(s.controller & 0x7F);
        if (s.info->name == "smoother") smoothed = uint8_t(s.controller & 0x7F);
    }
    // Duplicates are kept: if both converters follow controller 1, the result is {1, 1, 1}.
    return {expression, 1, smoothed};
}

std::string trackTitle(const MidiTrack& track)
{
    // Meta type 0x03 is the MIDI track name. The first one wins, and its bytes are copied as they
    // are.
    for (const MidiEvent& e : track.events)
        if (e.isMeta(0x03)) return std::string(e.data.begin(), e.data.end());
    return "";
}

std::string trackHeading(const MidiFile& file, size_t track, const std::vector<Event>* before,
                         const std::vector<Event>& after)
{
    std::string heading = "track " + std::to_string(track + 1);
    // A track index past the file's tracks still gets a heading, only without a name.
    if (track < file.trackCount()) {
        std::string name = trackTitle(file.track(track));
        if (!name.empty()) heading += " · " + name;
    }
    // With no `before`, the list is compared with itself, and only the note count is used.
    NoteChanges summary = compareNotes(before ? *before : after, after);
    heading += " · " + std::to_string(summary.notes) + (summary.notes == 1 ? " note" : " notes");
    if (before)
        heading += ": " + std::to_string(summary.moved) + " moved, " + std::to_string(summary.changed) + " changed, " +
                   std::to_string(summary.added) + " added, " + std::to_string(summary.removed) + " removed";
    return heading;
}

uint32_t pictureMeter(const MidiFile& file, size_t track)
{
    // The first tempo scope that contains the track decides the meter. scopeMeter starts from 4/4
    // (byte 0 numerator 4, byte 1 exponent 2), and its result is ignored, so whatever it leaves in
    // `meter` is returned.
    for (const auto& scope : tempoScopes(file))
        if (std::find(scope.begin(), scope.end(), track) != scope.end()) {
            uint32_t meter = 0x0204;
            scopeMeter(file, scope, FitOptions{}, meter);
            return meter;
        }
    return 0x0204;
}

bool holdsNotes(const std::vector<Event>& list)
{
    return std::any_of(list.begin(), list.end(), [](const Event& e) { return isNote(e); });
}
