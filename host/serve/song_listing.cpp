/*
 * Answers /api/song. It opens the upload, optionally strictly, and describes it as a model; each
 * error is prefixed with the file's name. It then lists each track with its meter, instruments,
 * drums and bar count, along with the file's format, division, repairs and the play timeline. Bar
 * starts are collected once as ticks and shared by every track's bar count.
 */
#include "serve/song_listing.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "serve/command_line.h"
#include "serve/play_timeline.h"
#include "picture/summary_text.h"

using nlohmann::json;

namespace {

// Rounds seconds to whole milliseconds: 1.23456 gives 1.235.
double milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

// The meter a picture of the track bars it with: the first of its tempo
// scope (every track; in format 2 the track alone), 4/4 without one.
std::string trackMeter(const zorp::SongModel& song, size_t track)
{
    // SMPTE time has no meter, so the answer is "". Otherwise the first meter in the model's list
    // is used, except that format 2 takes only meters on this track.
    if (song.smpte) return "";
    for (const zorp::SongMeter& m : song.meters)
        if (song.format != 2 || m.track == track)
            return std::to_string(m.numerator) + "/" + std::to_string(m.denominator);
    return "4/4";
}

json trackEntry(const zorp::SongModel& song, const zorp::SongTrack& track)
{
    // Tracks are numbered from 1 for the page.
    return {{"track", track.index + 1},
            {"name", track.name},
            {"channels", zorp::channelListText(track.channels)},
            {"notes", track.notes},
            {"meter", trackMeter(song, track.index)}};
}

json playEntry(const PlayTimeline& timeline)
{
    json notes = json::array();
    for (const PlayedNote& n : timeline.notes)
        notes.push_back({milliseconds(n.start), milliseconds(n.length), n.channel, n.key, n.velocity});
    json bars = json::array();
    for (double b : timeline.bars) bars.push_back(milliseconds(b));
    return {{"notes", notes}, {"bars", bars}, {"end", milliseconds(timeline.end)},
            {"notesLeftOut", timeline.notesLeftOut}};
}

struct TrackSound {
    std::vector<std::string> instruments;  // the General MIDI instruments its program changes choose, in order
    bool drums = false;                    // it plays notes on the drum channel
};

// Program changes on the drum channel are skipped, since drums are reported only as a flag. Each
// instrument is listed once, in the order of its first program change.
std::vector<TrackSound> trackSounds(const zorp::SongModel& song)
{
    constexpr uint8_t DRUM_CHANNEL = 9;  // channel 10, counted from 0
    std::vector<TrackSound> sounds(song.tracks.size());
    for (const zorp::SongNote& note : song.notes)
        if (note.channel == DRUM_CHANNEL) sounds[note.track].drums = true;
    for (const zorp::SongControl& c : song.controls) {
        if (c.kind != zorp::ControlKind::program || c.channel == DRUM_CHANNEL) continue;
        std::vector<std::string>& names = sounds[c.track].instruments;
        std::string name = zorp::instrumentName(c.value, c.channel);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return sounds;
}

// The bars a track reaches: up to the bar holding its end.
size_t barsOfTrack(uint64_t endTick, const std::vector<uint64_t>& barStarts)
{
    if (barStarts.empty()) return 0;
    // Example with bar starts {0, 1920, 3840}: an end tick of 2000 gives 2 bars; 3840 sits on a
    // bar line and gives 3 − 1 = 2; 0 gives 1, since a track ending at 0 still counts the first
    // bar.
    size_t bars = size_t(std::upper_bound(barStarts.begin(), barStarts.end(), endTick) - barStarts.begin());
    // A track that ends exactly on a bar line fills the bars before it.
    return endTick > 0 && std::binary_search(barStarts.begin(), barStarts.end(), endTick) ? bars - 1 : bars;
}

}  // namespace

ApiResponse listSong(const std::vector<uint8_t>& bytes, const std::string& name, bool strict)
{
    std::string shown = uploadName(name);
    zorp::Song song;
    zorp::OpenOptions open;
    open.strict = strict;
    // Strict reading is the caller's choice; failures to open or describe keep the engine's kind
    // and name the file.
    if (zorp::Error e = zorp::openSong(bytes, song, open)) return engineError({e.kind, shown + ": " + e.message});
    zorp::SongModel model;
    if (zorp::Error e = zorp::describeSong(song, model)) return engineError({e.kind, shown + ": " + e.message});
    json repaired = repairLines(song.repairs(), shown);
    json tracks = json::array();
    std::vector<uint64_t> barStarts;
    for (const zorp::SongBar& bar : model.bars) barStarts.push_back(bar.tick);
    std::vector<TrackSound> sounds = trackSounds(model);
    for (const zorp::SongTrack& track : model.tracks) {
        json entry = trackEntry(model, track);
        entry["instruments"] = sounds[track.index].instruments;
        entry["drums"] = sounds[track.index].drums;
        entry["bars"] = barsOfTrack(track.endTick, barStarts);
        tracks.push_back(entry);
    }
    // The format, division and SMPTE flag come from the parsed file, while the tracks and timeline
    // come from the model.
    return jsonResponse({{"name", shown},
                         {"format", song.format()},
                         {"division", song.division()},
                         {"smpte", song.smpte()},
                         {"repairs", repaired},
                         {"tracks", tracks},
                         {"play", playEntry(playTimeline(model))}});
}
