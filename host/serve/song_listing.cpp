#include "song_listing.h"

#include <bit>
#include <cmath>

#include "command_line.h"
#include "play_timeline.h"
#include "summary_text.h"

using nlohmann::json;

namespace {

double milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

// The meter a picture of the track bars it with: the first of its tempo
// scope (every track; in format 2 the track alone), 4/4 without one.
std::string trackMeter(const zorp::SongModel& song, size_t track)
{
    if (song.smpte) return "";
    for (const zorp::SongMeter& m : song.meters)
        if (song.format != 2 || m.track == track)
            return std::to_string(m.numerator) + "/" + std::to_string(m.denominator);
    return "4/4";
}

json trackEntry(const zorp::SongModel& song, const zorp::SongTrack& track)
{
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

}  // namespace

ApiResponse listSong(const std::vector<uint8_t>& bytes, const std::string& name)
{
    std::string shown = uploadName(name);
    zorp::Song song;
    if (zorp::Error e = zorp::openSong(bytes, song)) return engineError({e.kind, shown + ": " + e.message});
    zorp::SongModel model;
    if (zorp::Error e = zorp::describeSong(song, model)) return engineError({e.kind, shown + ": " + e.message});
    json repaired = repairLines(song.repairs(), shown);
    json tracks = json::array();
    for (const zorp::SongTrack& track : model.tracks) tracks.push_back(trackEntry(model, track));
    return jsonResponse({{"name", shown},
                         {"format", song.format()},
                         {"division", song.division()},
                         {"smpte", song.smpte()},
                         {"repairs", repaired},
                         {"tracks", tracks},
                         {"play", playEntry(playTimeline(model))}});
}
