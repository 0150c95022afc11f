#include "song_listing.h"

#include <bit>
#include <cmath>

#include "command_line.h"
#include "picture.h"
#include "play_timeline.h"
#include "song_data.h"
#include "summary_text.h"
#include "track_list.h"

using nlohmann::json;

namespace {

double milliseconds(double seconds) { return std::round(seconds * 1000) / 1000; }

json trackEntry(const MidiFile& file, size_t t)
{
    const MidiTrack& track = file.track(t);
    uint16_t channels = 0;
    size_t notes = 0;
    for (const MidiEvent& e : track.events) {
        if (e.status >= 0x80 && e.status < 0xF0) channels |= uint16_t(1u << (e.status & 0x0F));
        if ((e.status & 0xF0) == 0x90 && e.data.size() >= 2 && e.data[1] > 0) ++notes;
    }
    return {{"track", t + 1},
            {"name", trackTitle(track)},
            {"channels", zorp::channelListText(channels)},
            {"notes", notes},
            {"meter", file.smpte() ? std::string() : describeMeter(pictureMeter(file, t))}};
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
    MidiFile file = std::move(song.data().file);
    if (auto error = readEventsBack(file)) return errorResponse(400, shown + ": " + *error, "data");
    json repaired = repairLines(song.repairs(), shown);
    json tracks = json::array();
    for (size_t t = 0; t < file.trackCount(); ++t) tracks.push_back(trackEntry(file, t));
    return jsonResponse({{"name", shown},
                         {"format", file.format},
                         {"division", file.division},
                         {"smpte", file.smpte()},
                         {"repairs", repaired},
                         {"tracks", tracks},
                         {"play", playEntry(playTimeline(file))}});
}
