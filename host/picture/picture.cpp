#include "picture.h"

#include <algorithm>
#include <cmath>

#include "note_changes.h"
#include "track_list.h"
#include "value_text.h"

namespace {

// "field=v" when all elements changed alike, "field[3]=v" for a few, a
// count for many (a 128-point curve would fill the title).
void describeField(const ConverterSettings& s, const ConverterSettings& defaults, const FieldInfo& f,
                   std::vector<std::string>& out)
{
    std::vector<size_t> changed;
    for (size_t i = 0; i < f.count; ++i)
        if (fieldValue(s, f.name, i) != fieldValue(defaults, f.name, i)) changed.push_back(i);
    if (changed.empty()) return;
    bool uniform = true;
    for (size_t i = 1; i < f.count; ++i) uniform = uniform && fieldValue(s, f.name, i) == fieldValue(s, f.name, 0);
    if (changed.size() == f.count && uniform) {
        out.push_back(f.name + "=" + number(fieldValue(s, f.name, 0)));
        return;
    }
    if (changed.size() > 3) {
        out.push_back(f.name + ": " + std::to_string(changed.size()) + " of " + std::to_string(f.count) + " changed");
        return;
    }
    for (size_t i : changed) out.push_back(f.name + "[" + std::to_string(i) + "]=" + number(fieldValue(s, f.name, i)));
}

}  // namespace

std::string describeConverter(const ConverterSettings& s)
{
    ConverterSettings defaults = defaultSettings(*s.info);
    std::vector<std::string> parts;
    for (const FieldInfo& f : s.info->fields) describeField(s, defaults, f, parts);
    if (s.controller != defaults.controller) parts.push_back("controller=" + std::to_string(s.controller));
    if (s.resolution) parts.push_back("resolution=" + std::to_string(*s.resolution));
    if (s.timeSig) parts.push_back("timeSig=" + describeMeter(*s.timeSig));
    for (const char* record : {"scale", "base"}) {
        const VariationRecord& r = std::string(record) == "scale" ? s.scale : s.base;
        const VariationRecord& d = std::string(record) == "scale" ? defaults.scale : defaults.base;
        for (size_t a = 0; a < aspectNames().size(); ++a)
            if (r.pairs[a].amount != d.pairs[a].amount || r.pairs[a].spread != d.pairs[a].spread)
                parts.push_back(std::string(record) + "." + aspectNames()[a] + "=" + std::to_string(r.pairs[a].amount) +
                                "," + std::to_string(r.pairs[a].spread));
    }
    std::string text = s.info->name;
    for (const std::string& p : parts) text += " " + p;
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
    uint8_t expression = uint8_t(findConverter("articulator")->defaultController);
    uint8_t smoothed = uint8_t(findConverter("smoother")->defaultController);
    for (const ConverterSettings& s : chain) {
        // The converters read the low byte of the controller argument.
        if (s.info->name == "articulator") expression = uint8_t(s.controller & 0x7F);
        if (s.info->name == "smoother") smoothed = uint8_t(s.controller & 0x7F);
    }
    return {expression, 1, smoothed};
}

std::string trackTitle(const MidiTrack& track)
{
    for (const MidiEvent& e : track.events)
        if (e.isMeta(0x03)) return std::string(e.data.begin(), e.data.end());
    return "";
}

std::string trackHeading(const MidiFile& file, size_t track, const std::vector<Event>* before,
                         const std::vector<Event>& after)
{
    std::string heading = "track " + std::to_string(track + 1);
    if (track < file.trackCount()) {
        std::string name = trackTitle(file.track(track));
        if (!name.empty()) heading += " · " + name;
    }
    NoteChanges summary = compareNotes(before ? *before : after, after);
    heading += " · " + std::to_string(summary.notes) + (summary.notes == 1 ? " note" : " notes");
    if (before)
        heading += ": " + std::to_string(summary.moved) + " moved, " + std::to_string(summary.changed) + " changed, " +
                   std::to_string(summary.added) + " added, " + std::to_string(summary.removed) + " removed";
    return heading;
}

uint32_t pictureMeter(const MidiFile& file, size_t track)
{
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
