#include "song_listing.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "bar_length.h"
#include "command_line.h"
#include "general_midi.h"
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

// The General MIDI instruments a track's program changes choose, and
// whether it plays on the drum channel.
void addInstruments(const MidiTrack& track, json& entry)
{
    std::vector<std::string> names;
    bool drums = false;
    for (const MidiEvent& e : track.events) {
        if (e.status < 0x80 || e.status >= 0xF0) continue;
        if ((e.status & 0x0F) == GM_DRUM_CHANNEL) {
            drums = drums || (e.status & 0xF0) == 0x90;
            continue;
        }
        if ((e.status & 0xF0) != 0xC0 || e.data.empty()) continue;
        std::string name = programName(e.data[0] & 0x7F);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    entry["instruments"] = names;
    entry["drums"] = drums;
}

// Where bars start, in ticks, as the converters bar the song (the meters
// of every track; 4/4 without one); none for SMPTE time.
std::vector<uint64_t> barStartTicks(const MidiFile& file)
{
    std::vector<uint64_t> starts;
    if (file.smpte()) return starts;
    uint64_t endTick = 0;
    for (size_t t = 0; t < file.trackCount(); ++t)
        if (!file.track(t).events.empty()) endTick = std::max(endTick, file.track(t).events.back().tick);
    std::vector<size_t> everyTrack(file.trackCount());
    std::iota(everyTrack.begin(), everyTrack.end(), size_t(0));
    TempoMap tempo;
    std::vector<MeterRegion> meters;
    scanScope(file, everyTrack, FitOptions{}, tempo, meters);
    auto ticksPerBar = [&](const MeterRegion& m) { return uint64_t(barLength(m.timeSig, file.division).barTicks); };
    uint64_t barTicks = ticksPerBar(meters.front());
    size_t next = 1;
    for (uint64_t tick = 0; tick <= endTick && starts.size() < MAX_PLAYED_BARS;) {
        while (next < meters.size() && meters[next].start <= tick) barTicks = ticksPerBar(meters[next++]);
        starts.push_back(tick);
        uint64_t following = tick + barTicks;
        if (next < meters.size() && meters[next].start < following) following = meters[next].start;
        tick = following;
    }
    return starts;
}

// The bars a track reaches: up to the bar holding its last event.
size_t barsOfTrack(const MidiTrack& track, const std::vector<uint64_t>& barStarts)
{
    if (track.events.empty() || barStarts.empty()) return 0;
    uint64_t last = track.events.back().tick;
    size_t bars = size_t(std::upper_bound(barStarts.begin(), barStarts.end(), last) - barStarts.begin());
    // A track that ends exactly on a bar line (its end-of-track) fills the bars before it.
    return last > 0 && std::binary_search(barStarts.begin(), barStarts.end(), last) ? bars - 1 : bars;
}

}  // namespace

ApiResponse listSong(const std::vector<uint8_t>& bytes, const std::string& name, bool strict)
{
    std::string shown = uploadName(name);
    zorp::Song song;
    zorp::OpenOptions open;
    open.strict = strict;
    if (zorp::Error e = zorp::openSong(bytes, song, open)) return engineError({e.kind, shown + ": " + e.message});
    MidiFile file = std::move(song.data().file);
    if (auto error = readEventsBack(file)) return errorResponse(400, shown + ": " + *error, "data");
    json repaired = repairLines(song.repairs(), shown);
    json tracks = json::array();
    std::vector<uint64_t> barStarts = barStartTicks(file);
    for (size_t t = 0; t < file.trackCount(); ++t) {
        json entry = trackEntry(file, t);
        addInstruments(file.track(t), entry);
        entry["bars"] = barsOfTrack(file.track(t), barStarts);
        tracks.push_back(entry);
    }
    return jsonResponse({{"name", shown},
                         {"format", file.format},
                         {"division", file.division},
                         {"smpte", file.smpte()},
                         {"repairs", repaired},
                         {"tracks", tracks},
                         {"play", playEntry(playTimeline(file))}});
}
