/*
 * Draws a conversion as an SVG piano roll from the detail the engine kept. tracksToDraw chooses
 * the tracks, rollOptions takes the meter, division, bar range, title and followed controllers,
 * and drawPianoRoll renders one before-and-after panel per chosen track. The first chosen track
 * supplies the meter for all the panels.
 */
#include "picture/conversion_picture.h"

#include "picture/picture.h"
#include "engine/song_data.h"

namespace {

bool somethingChanged(const zorp::TrackReport& s)
{
    // A differing list length also counts as a change, even when no flag is set.
    return s.moved || s.changed || s.added || s.removed || s.before.size() != s.after.size();
}

// The converted tracks to draw: track `pictureTrack` (from 1) if converted;
// else, with `changedFirst`, those the conversion changed, so the picture
// follows the change (only the drums, say); else those holding notes before
// or after; else the first converted one.
std::vector<const zorp::TrackReport*> tracksToDraw(const zorp::Result& result, std::optional<size_t> pictureTrack,
                                                   bool changedFirst)
{
    std::vector<const zorp::TrackReport*> chosen;
    // changedFirst applies only when no track was asked for; if no converted track changed, the
    // next rule applies.
    if (!pictureTrack && changedFirst)
        for (const zorp::TrackReport& s : result.tracks)
            if (s.converted && somethingChanged(s)) chosen.push_back(&s);
    if (!chosen.empty()) return chosen;
    for (const zorp::TrackReport& s : result.tracks)
        if (s.converted && (pictureTrack ? s.track + 1 == *pictureTrack : holdsNotes(s.before) || holdsNotes(s.after)))
            chosen.push_back(&s);
    // The last fallback does not apply when a track was asked for, so a missing requested track
    // becomes an error.
    if (chosen.empty() && !pictureTrack)
        for (const zorp::TrackReport& s : result.tracks)
            if (s.converted) {
                chosen.push_back(&s);
                break;
            }
    return chosen;
}

}  // namespace

// The meter comes from the given track, and the controller lanes come from the converters in the
// chain.
RollOptions rollOptions(const MidiFile& file, size_t track, const BarRange& bars, std::vector<std::string> title,
                        const std::vector<ConverterSettings>& chain)
{
    RollOptions roll;
    roll.timeSig = pictureMeter(file, track);
    roll.division = file.division;
    roll.bars = bars;
    roll.title = std::move(title);
    roll.controllers = followedControllers(chain);
    return roll;
}

std::optional<std::string> pictureTimingError(bool smpte, const std::string& shown)
{
    if (!smpte) return std::nullopt;
    return shown + ": the picture needs ticks per quarter note, and the file counts SMPTE time";
}

std::optional<std::string> drawConversionSvg(const zorp::Result& result, std::optional<size_t> pictureTrack,
                                             const BarRange& bars, const std::string& title, std::string& svg,
                                             bool changedFirst)
{
    if (!result.detail) return "the conversion kept no lists to draw";
    std::vector<const zorp::TrackReport*> chosen = tracksToDraw(result, pictureTrack, changedFirst);
    if (chosen.empty()) return "no converted track to draw";
    const MidiFile& file = result.detail->converted;
    const std::vector<ConverterSettings>& chain = result.detail->chain;
    // The seed is named only when the engine drew with one.
    std::string seed = result.seedUsed ? " · seed " + std::to_string(result.seed) : "";
    RollOptions roll = rollOptions(file, chosen.front()->track, bars, {title, describeChain(chain) + seed}, chain);
    std::vector<RollTrack> tracks;
    for (const zorp::TrackReport* s : chosen)
        tracks.push_back({trackHeading(file, s->track, &s->before, s->after), s->before, s->after, true});
    return drawPianoRoll(tracks, roll, svg);
}
