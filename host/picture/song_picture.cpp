/*
 * Collects one or two songs and draws them as a piano-roll SVG, the second song drawn as the after
 * of the first on one time axis. add reads each song's events back and rejects SMPTE timing. It
 * then splits the song into per-track event lists and requires every added song to share the first
 * one's ticks-per-quarter division. Calls go add, then chooseTracks, then draw. At least one song
 * must be added first, and draw relies on the non-empty chosen list that a successful chooseTracks
 * leaves.
 */
#include "picture/song_picture.h"

#include <algorithm>

#include "picture/conversion_picture.h"
#include "lists/file_lists.h"
#include "picture/picture.h"
#include "engine/song_data.h"

// One song to draw, with its tracks as the converters would take them.
struct SongPicture::Input {
    std::string shown;  // for messages
    MidiFile file;
    std::vector<std::vector<Event>> lists;
};

namespace {

// Track `t` of a song's lists; empty where the song has no such track.
const std::vector<Event>& trackList(const std::vector<std::vector<Event>>& lists, size_t t)
{
    static const std::vector<Event> none;
    return t < lists.size() ? lists[t] : none;
}

}  // namespace

SongPicture::SongPicture() = default;
SongPicture::~SongPicture() = default;

zorp::Error SongPicture::add(zorp::Song song, const std::string& shown)
{
    // The track lists start empty and are filled by readTrackLists below, only once the file has
    // passed the timing check.
    Input in{shown, std::move(zorp::songData(song).file), {}};
    auto dataError = [](std::string message) { return zorp::Error{zorp::ErrorKind::data, std::move(message)}; };
    if (auto error = readEventsBack(in.file)) return dataError(shown + ": " + *error);
    // The message from pictureTimingError is used as it comes, without the "shown: " prefix the
    // other two failures get.
    if (auto error = pictureTimingError(in.file.smpte(), shown)) return dataError(*error);
    if (auto error = readTrackLists(in.file, in.lists)) return dataError(shown + ": " + *error);
    // Each later song is checked against the first: divisions 480 and 96 fail, since tick 480
    // would be one beat in one file and five in the other.
    if (!inputs_.empty() && inputs_.front().file.division != in.file.division)
        return dataError("the two files count time differently (" + std::to_string(inputs_.front().file.division) +
                         " and " + std::to_string(in.file.division) +
                         " ticks per quarter note); they cannot share a time axis");
    inputs_.push_back(std::move(in));
    return {};
}

zorp::Error SongPicture::chooseTracks(std::vector<size_t>& chosen) const
{
    // Only exactly two songs mean comparing; with one song, front and back below are the same
    // input.
    bool compare = inputs_.size() == 2;
    size_t count = 0;
    // The range is the larger track count, so a track only one song has can still be chosen, and
    // trackList gives the other song an empty list for it.
    for (const Input& in : inputs_) count = std::max(count, in.file.trackCount());
    if (auto missing = zorp::missingTrack(chosen, count, compare))
        return {zorp::ErrorKind::usage, (compare ? std::string() : inputs_[0].shown + ": ") + *missing};
    if (chosen.empty()) {
        // With nothing chosen, every track with notes in either song is taken: tracks 0 (tempo
        // only), 1 and 2 (notes) give {1, 2}.
        for (size_t t = 0; t < count; ++t)
            if (holdsNotes(trackList(inputs_.front().lists, t)) || holdsNotes(trackList(inputs_.back().lists, t)))
                chosen.push_back(t);
        // A file with tracks but no notes still draws track 0, an empty roll rather than a
        // failure.
        if (chosen.empty() && count > 0) chosen.push_back(0);
    }
    // Reached only when no song has any track, since otherwise chosen is non-empty by now.
    if (chosen.empty()) return {zorp::ErrorKind::data, inputs_.back().shown + ": the file has no track to draw"};
    return {};
}

std::optional<std::string> SongPicture::draw(const std::vector<size_t>& chosen, const BarRange& bars,
                                             std::string& svg) const
{
    bool compare = inputs_.size() == 2;
    // Names and the meter come from the newer song where it has the track.
    auto namingFile = [this](size_t t) -> const MidiFile& {
        // With one song, both branches name the same file.
        return t < inputs_.back().file.trackCount() ? inputs_.back().file : inputs_.front().file;
    };
    std::string title = compare ? inputs_[0].shown + " → " + inputs_[1].shown : inputs_[0].shown;
    // The title, bars and the meter of the first chosen track apply to the whole picture.
    RollOptions roll = rollOptions(namingFile(chosen.front()), chosen.front(), bars, {title}, {});
    std::vector<RollTrack> tracks;
    for (size_t t : chosen) {
        const std::vector<Event>& after = trackList(inputs_.back().lists, t);
        const std::vector<Event>& before = trackList(inputs_.front().lists, t);
        // When comparing, each track carries the first song's events as before and the second's as
        // after; otherwise before is empty and the heading gets no before list.
        tracks.push_back({trackHeading(namingFile(t), t, compare ? &before : nullptr, after),
                          compare ? before : std::vector<Event>{}, after, compare});
    }
    return drawPianoRoll(tracks, roll, svg);
}
