/*
 * Prints a song's tracks as text, one record a line, in the list form the converters work on.
 * dumpSong decodes the events and checks that the chosen tracks exist. dumpFile then walks the
 * tempo scopes: each scope gets one tempo map and meter, and each chosen track in it is printed
 * whole, or, when it uses more than one channel, as a list per channel followed by the records
 * that belong to no channel. The fit options clamp lengths and tempo and keep a single meter, so
 * tracks that a conversion would refuse still print.
 */
#include "picture/dump.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <span>

#include "lists/meter_regions.h"
#include "midi/midi_file.h"
#include "engine/song_data.h"
#include "lists/track_parts.h"
#include "lists/track_list.h"

namespace {

// A record's channel as the test tables write it: the status nibble
// (0-15), left out for 0.
std::string channelWord(int channel) { return channel ? " ch=" + std::to_string(channel) : ""; }

// Writes up to `most` bytes as uppercase hex pairs, adding " ..." when it cuts. Three bytes with
// most 2 give "90 3C ...".
std::string hex(std::span<const uint8_t> bytes, size_t most)
{
    std::string text;
    char b[4];
    for (size_t i = 0; i < bytes.size() && i < most; ++i) {
        std::snprintf(b, sizeof b, "%02X", bytes[i]);
        text += (i ? " " : "") + std::string(b);
    }
    if (bytes.size() > most) text += " ...";
    return text;
}

std::string describeCarried(const MidiEvent& e)
{
    char head[48];
    if (e.status == 0xFF) {
        // Meta types 0x01-0x09 print as quoted text; the others print the first 16 bytes in hex.
        bool text = e.metaType >= 0x01 && e.metaType <= 0x09;
        std::snprintf(head, sizeof head, "meta 0x%02X ", e.metaType);
        return head + (text ? "\"" + std::string(e.data.begin(), e.data.end()) + "\"" : "[" + hex(e.data, 16) + "]");
    }
    if (e.status == 0xF0 || e.status == 0xF7) {
        std::snprintf(head, sizeof head, "sysex 0x%02X %zu bytes ", e.status, e.data.size());
        return head + ("[" + hex(e.data, 16) + "]");
    }
    static const char* names[] = {"note-off", "note-on", "poly-aftertouch", "controller",
                                  "program", "channel-aftertouch", "pitch-bend"};
    // Any other status is read as a channel message: its high nibble minus 8 indexes names, so
    // 0xB3 gives "controller ch=3" followed by up to two data bytes.
    return names[(e.status >> 4) - 8] + channelWord(e.status & 0x0F) + " [" + hex(e.data, 2) + "]";
}

std::string describe(const Event& e, const TrackSide& side, const TempoMap& map)
{
    char line[96];
    // Record kinds are tested in this order, so an end record is never printed as a note.
    if (isEndEvent(e)) return "end";
    if (isNote(e)) {
        std::snprintf(line, sizeof line, "note %d vel %d len %d", noteKey(e), noteVelocity(e), noteLength(e));
        return line + channelWord(noteChannel(e)) + " st=" + std::to_string(noteStage(e));
    }
    if (isController(e)) {
        std::snprintf(line, sizeof line, "cc %d %d", e.bytes[4], e.bytes[5]);
        return line + channelWord(e.bytes[3] & 0x0F);
    }
    if (isPitchBend(e)) {
        std::snprintf(line, sizeof line, "bend %d", pitchBendValue(e));
        return line + channelWord(e.bytes[3] & 0x0F);
    }
    if (isTempo(e)) {
        uint16_t id = tempoSlotId(e);
        // Tempo slot ids count from 1; an id of 0 or one past the map's slots prints track 0.
        std::snprintf(line, sizeof line, "tempo %d (from track %zu)", e.bytes[5],
                      id && id <= map.slots.size() ? map.slots[id - 1].track + 1 : 0);
        return line;
    }
    if (isPhraseMarker(e)) return "phrase";
    // A carrier whose index lies outside side.carried is printed as raw bytes.
    if (isCarrier(e) && carrierIndex(e) < side.carried.size())
        return "carried " + describeCarried(side.carried[carrierIndex(e)]);
    // Bytes 3 to 7 of the record, in hex.
    std::snprintf(line, sizeof line, "raw %02X %02X %02X %02X %02X", e.bytes[3], e.bytes[4], e.bytes[5], e.bytes[6],
                  e.bytes[7]);
    return line;
}

// One list as a heading and a record a line.
void printList(const std::string& heading, const std::vector<Event>& list, const TrackSide& side, const TempoMap& map,
               uint32_t meter, std::ostream& out)
{
    out << heading << ": " << list.size() << " records, meter " << describeMeter(meter) << "\n";
    for (const Event& e : list) out << "  " << eventTime(e) << " " << describe(e, side, map) << "\n";
}

// Returns an error (for a track that cannot become a list) or "".
std::string dumpFile(const MidiFile& file, const std::vector<size_t>& tracks, std::ostream& out)
{
    // Show what there is: a conversion keeps aside or refuses what does not fit.
    FitOptions fit{.clampLengths = true, .clampTempo = true, .singleMeter = true};
    out << "format " << file.format << ", " << file.trackCount() << " tracks, ";
    if (file.smpte())
        out << "SMPTE division 0x" << std::hex << file.division << std::dec << "\n";
    else
        out << file.division << " ticks per quarter note\n";
    for (const auto& scope : tempoScopes(file)) {
        // Every track in a scope shares that scope's tempo map and meter.
        TempoMap map = buildTempoMap(file, scope);
        uint32_t meter = 0;
        scopeMeter(file, scope, fit, meter);
        for (size_t t : scope) {
            // An empty choice means every track.
            if (!tracks.empty() && std::find(tracks.begin(), tracks.end(), t) == tracks.end()) continue;
            std::vector<Event> list;
            TrackSide side;
            if (auto error = trackToList(file.track(t), map, fit, list, side))
                return "track " + std::to_string(t + 1) + ": " + *error;
            std::string name = "track " + std::to_string(t + 1);
            uint16_t channels = channelsOf(list, side);
            // A track with no channel or a single channel is printed as one list.
            if (std::popcount(channels) <= 1) {
                printList(name, list, side, map, meter, out);
                continue;
            }
            // As a conversion sees it: a list per channel, then what belongs to none.
            for (int c = 0; c < 16; ++c)
                if (channels >> c & 1)
                    // Counted from 1 as users name it, then as the records count it.
                    printList(name + ", channel " + std::to_string(c + 1) + " (ch=" + std::to_string(c) + ")",
                              takePart(list, side, {uint16_t(1u << c), false, true, true}), side, map, meter, out);
            // The records that belong to no channel are printed after the per-channel lists.
            printList(name + ", no channel", takePart(list, side, {0, true, false, false}), side, map, meter, out);
        }
    }
    return "";
}

}  // namespace

zorp::Error dumpSong(zorp::Song song, const std::string& shown, const std::vector<size_t>& tracks, std::ostream& out)
{
    MidiFile& file = zorp::songData(song).file;
    if (auto error = readEventsBack(file)) return {zorp::ErrorKind::data, shown + ": " + *error};
    // The track check runs before anything is printed, so a usage error leaves the stream empty.
    if (auto missing = zorp::missingTrack(tracks, file.trackCount()))
        return {zorp::ErrorKind::usage, shown + ": " + *missing};
    std::string error = dumpFile(file, tracks, out);
    // Errors from dumpFile are data errors; the tracks printed before the failing one stay in the
    // stream.
    if (!error.empty()) return {zorp::ErrorKind::data, error};
    return {};
}
