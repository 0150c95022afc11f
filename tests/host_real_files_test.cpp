// Real MIDI files that no one here wrote (the examples of Debian's mma
// package) against an independent reader (Debian's midicsv): our reader
// must agree on every event, an untouched file must come back byte for
// byte, and every track taken through event lists and back must keep
// every event.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "engine/convert_file.h"
#include "midi/midi_file.h"
#include "real_songs.h"
#include "settings/param_table.h"
#include "lists/track_list.h"

namespace {

// Runs midicsv on the file with its error output dropped and splits what it prints at each
// newline. A last fragment with no newline after it is dropped, the exit status is ignored, and a
// failed popen gives an empty list, which the tests report as midicsv giving nothing.
std::vector<std::string> midicsv(const std::string& path)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(("midicsv '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return lines;
    std::string line;
    int c;
    while ((c = fgetc(pipe)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += char(c);
        }
    }
    pclose(pipe);
    return lines;
}

// Quotes a byte string the way midicsv prints text events. A quote is doubled, a backslash is
// doubled, and bytes below 32 and 127 become a backslash and three octal digits, so byte 10
// becomes \012. Bytes from 128 up pass through as they are.
std::string csvText(const std::vector<uint8_t>& data)
{
    std::string out = "\"";
    char octal[8];
    for (uint8_t b : data) {
        if (b == '"') out += "\"\"";
        else if (b == '\\') out += "\\\\";
        else if (b < 32 || b == 127) {
            // At most a backslash, three digits and the terminator are written, which fits in the
            // eight-byte buffer.
            std::snprintf(octal, sizeof octal, "\\%03o", b);
            out += octal;
        } else out += char(b);
    }
    return out + "\"";
}

std::string csvBytes(const std::vector<uint8_t>& data)
{
    // The count comes first and then each byte in decimal, so {0x43, 0x10} gives "2, 67, 16".
    std::string out = std::to_string(data.size());
    for (uint8_t b : data) out += ", " + std::to_string(b);
    return out;
}

// One event as midicsv writes it (the record types the files hold and a few more).
std::string csvEvent(size_t track, const MidiEvent& e)
{
    std::string head = std::to_string(track) + ", " + std::to_string(e.tick) + ", ";
    // For channel messages the low nibble of the status is the channel, and the high nibble picks
    // the record below.
    int channel = e.status & 0x0F;
    // at() throws when an event has fewer data bytes than its record needs, instead of reading
    // past the end.
    auto d = [&](size_t i) { return std::to_string(e.data.at(i)); };
    switch (e.status & 0xF0) {
    case 0x80: return head + "Note_off_c, " + std::to_string(channel) + ", " + d(0) + ", " + d(1);
    case 0x90: return head + "Note_on_c, " + std::to_string(channel) + ", " + d(0) + ", " + d(1);
    case 0xA0: return head + "Poly_aftertouch_c, " + std::to_string(channel) + ", " + d(0) + ", " + d(1);
    case 0xB0: return head + "Control_c, " + std::to_string(channel) + ", " + d(0) + ", " + d(1);
    case 0xC0: return head + "Program_c, " + std::to_string(channel) + ", " + d(0);
    case 0xD0: return head + "Channel_aftertouch_c, " + std::to_string(channel) + ", " + d(0);
    case 0xE0:
        // midicsv prints a pitch bend as one number, so the two data bytes are joined by
        // pitchBendValue.
        return head + "Pitch_bend_c, " + std::to_string(channel) + ", " +
               std::to_string(pitchBendValue(e.data[0], e.data[1]));
    default: break;
    }
    // A status of 0xF0 or 0xF7 has a high nibble of 0xF0, which no case above takes. The full
    // status tells a system exclusive message from a packet.
    if (e.status == 0xF0) return head + "System_exclusive, " + csvBytes(e.data);
    if (e.status == 0xF7) return head + "System_exclusive_packet, " + csvBytes(e.data);
    // Meta types 1 to 7 are text records, printed quoted through csvText; every other meta type
    // goes on to the switch below.
    static const std::map<uint8_t, const char*> texts{
        {0x01, "Text_t"},  {0x02, "Copyright_t"}, {0x03, "Title_t"},    {0x04, "Instrument_name_t"},
        {0x05, "Lyric_t"}, {0x06, "Marker_t"},    {0x07, "Cue_point_t"}};
    if (auto it = texts.find(e.metaType); it != texts.end()) return head + it->second + ", " + csvText(e.data);
    switch (e.metaType) {
    case 0x2F: return head + "End_track";
    // A tempo is three big-endian bytes, so 07 A1 20 gives 500000.
    case 0x51: return head + "Tempo, " + std::to_string(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
    case 0x58: return head + "Time_signature, " + d(0) + ", " + d(1) + ", " + d(2) + ", " + d(3);
    case 0x59:
        // The sharps or flats count is signed, so 0xFD prints as -3.
        return head + "Key_signature, " + std::to_string(int8_t(e.data[0])) + ", " +
               (e.data[1] ? "\"minor\"" : "\"major\"");
    case 0x7F: return head + "Sequencer_specific, " + csvBytes(e.data);
    default: break;
    }
    // Any meta type not named above prints with its number and its bytes.
    return head + "Unknown_meta_event, " + std::to_string(e.metaType) + ", " + csvBytes(e.data);
}

std::vector<std::string> csvFile(const MidiFile& file)
{
    // The header line holds format, track count and division. Tracks are numbered from 1, and
    // End_track lines come from each track's own end-of-track event.
    std::vector<std::string> lines{"0, 0, Header, " + std::to_string(file.format) + ", " +
                                   std::to_string(file.trackCount()) + ", " + std::to_string(file.division)};
    for (size_t t = 0; t < file.trackCount(); ++t) {
        lines.push_back(std::to_string(t + 1) + ", 0, Start_track");
        for (const MidiEvent& e : file.track(t).events) lines.push_back(csvEvent(t + 1, e));
    }
    lines.push_back("0, 0, End_of_file");
    return lines;
}

// Lines grouped by track and tick, each group sorted: the order inside a tick aside.
std::map<std::string, std::vector<std::string>> groupedByTick(const std::vector<std::string>& lines)
{
    std::map<std::string, std::vector<std::string>> groups;
    for (const std::string& line : lines) {
        // The key is everything before the second ", ", that is, track and tick: "2, 480,
        // Note_on_c, 0, 60, 90" gives "2, 480".
        size_t second = line.find(", ", line.find(", ") + 2);
        groups[line.substr(0, second)].push_back(line);
    }
    // Sorting each group lets two events at the same tick in either order compare equal.
    for (auto& [key, group] : groups) std::sort(group.begin(), group.end());
    return groups;
}

// The groups that differ, for a readable failure.
std::string differences(const std::map<std::string, std::vector<std::string>>& ours,
                        const std::map<std::string, std::vector<std::string>>& theirs)
{
    std::string out;
    auto show = [](const std::vector<std::string>& group) {
        std::string text;
        for (const std::string& line : group) text += "    " + line + "\n";
        return text;
    };
    // The union of both key sets makes a group present on one side only show up against an empty
    // group.
    std::set<std::string> keys;
    for (const auto& [key, group] : ours) keys.insert(key);
    for (const auto& [key, group] : theirs) keys.insert(key);
    for (const std::string& key : keys) {
        auto a = ours.find(key), b = theirs.find(key);
        std::vector<std::string> none;
        const auto& ga = a == ours.end() ? none : a->second;
        const auto& gb = b == theirs.end() ? none : b->second;
        if (ga != gb) out += "at " + key + "\n  ours:\n" + show(ga) + "  original:\n" + show(gb);
        // The output is capped at about 2000 characters, so one bad file does not flood the
        // failure message.
        if (out.size() > 2000) break;
    }
    return out;
}

std::vector<uint8_t> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(HostRealFiles, ReaderAgreesWithMidicsvAndUntouchedFilesComeBackByteForByte)
{
    std::vector<std::string> files = realSongs();
    ASSERT_FALSE(files.empty()) << "no example MIDI files of the mma package (bash scripts/setup.sh installs it)";
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = readBytes(path);
        MidiFile file;
        ReadResult r = readMidi(bytes, file, true);
        ASSERT_TRUE(r.ok) << r.error;
        std::vector<std::string> theirs = midicsv(path);
        ASSERT_FALSE(theirs.empty()) << "midicsv gave nothing (is it installed?)";
        // Here the comparison is line for line, so even the order of events within a tick must
        // match midicsv.
        EXPECT_EQ(csvFile(file), theirs);
        std::vector<uint8_t> out;
        // writeMidi returns something falsy on success.
        ASSERT_FALSE(writeMidi(file, out));
        EXPECT_EQ(out, bytes);
    }
}

TEST(HostRealFiles, EveryEventSurvivesTheWayThroughEventLists)
{
    struct TempFile {
        std::filesystem::path path;
        // The destructor removes the file even when an ASSERT leaves the test early. The process
        // id in the name keeps concurrent test processes apart.
        ~TempFile() { std::filesystem::remove(path); }
    } tempFile{std::filesystem::temp_directory_path() / ("zorp-real-" + std::to_string(getpid()) + ".mid")};
    const auto& temp = tempFile.path;
    for (const std::string& path : realSongs()) {
        SCOPED_TRACE(path);
        MidiFile file;
        ASSERT_TRUE(readMidi(readBytes(path), file, true).ok);
        // The tempo map is built once per scope, before any track in that scope is rewritten, and
        // each track is taken to an event list and back.
        for (const auto& scope : tempoScopes(file)) {
            TempoMap map = buildTempoMap(file, scope);
            std::vector<std::vector<MidiEvent>> rebuilt;
            for (size_t t : scope) {
                std::vector<Event> list;
                TrackSide side;
                // Tempos above 255 are read as 255 and, left alone, written back exactly.
                auto error = trackToList(file.track(t), map, {.clampTempo = true}, list, side);
                ASSERT_FALSE(error) << *error;
                ASSERT_FALSE(absorbTempo(list, map, scope.front()));
                rebuilt.emplace_back();
                WriteBackStats stats;
                ASSERT_FALSE(listToEvents(list, side, map, t, rebuilt.back(), stats));
            }
            for (size_t i = 0; i < scope.size(); ++i) {
                file.track(scope[i]).events = rebuilt[i];
                // Clearing rawValid marks the track's stored bytes as no longer matching its
                // rebuilt events.
                file.track(scope[i]).rawValid = false;
            }
        }
        std::vector<uint8_t> out;
        ASSERT_FALSE(writeMidi(file, out));
        std::ofstream(temp, std::ios::binary)
            .write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        // Both files go through midicsv and are grouped by track and tick, so only the order
        // inside a tick may differ; an empty string means every event survived.
        EXPECT_EQ(differences(groupedByTick(midicsv(temp.string())), groupedByTick(midicsv(path))), "");
    }
}

// A file read with its events left in the bytes, as the tool reads it,
// converts to the same file as one read with every event held.
TEST(HostRealFiles, ConvertingFromTheBytesEqualsConvertingFromTheEvents)
{
    std::string plugins = ZORP_PLUGIN_DIR;
    for (const std::string& path : realSongs()) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = readBytes(path);
        for (const char* name : {"quantizer", "smoother", "phraser"}) {  // the ones that draw no random numbers
            SCOPED_TRACE(name);
            ParsedRequest options;
            options.pluginDirectories = {plugins};
            options.fit = {.clampLengths = true, .clampTempo = true, .singleMeter = true};
            options.chain.push_back(defaultSettings(*findConverter(name)));
            // Slot 0 holds the output of the decoded read and slot 1 the output of the read that
            // left events in the bytes, picked by the bool comparison.
            std::vector<uint8_t> written[2];
            for (TrackEvents events : {TrackEvents::decoded, TrackEvents::leftInBytes}) {
                MidiFile file;
                // Each pass reads the bytes again, because convertFile changes the file it is
                // given.
                ASSERT_TRUE(readMidi(bytes, file, false, events).ok);
                ConvertReport report = convertFile(file, options);
                ASSERT_EQ(report.error.kind, zorp::ErrorKind::none) << report.error.message;
                ASSERT_FALSE(writeMidi(file, written[events == TrackEvents::leftInBytes]));
            }
            EXPECT_EQ(written[0], written[1]);
        }
    }
}

}  // namespace

// Every real file converts with every converter at its defaults (refused
// only with the option that lets it through), and keeps every event no
// converter takes: names, lyrics, key signatures, system exclusive messages.
TEST(HostRealFiles, EveryFileConvertsAtTheDefaultsAndKeepsWhatNoConverterTakes)
{
    std::string plugins = ZORP_PLUGIN_DIR;
    // Collects every system exclusive and meta event except tempo, marker and end of track from
    // all chunks, as pairs of tick and data. A multiset keeps duplicates counted, and the status
    // and meta type are not part of the pair.
    auto untaken = [](const MidiFile& file) {
        std::multiset<std::pair<uint64_t, std::vector<uint8_t>>> out;
        for (const MidiChunk& chunk : file.chunks)
            for (const MidiEvent& e : chunk.track.events)
                if (e.status >= 0xF0 && !e.isMeta(META_TEMPO) && !e.isMeta(META_MARKER) && !e.isMeta(META_END_OF_TRACK))
                    out.insert({e.tick, {e.data.begin(), e.data.end()}});
        return out;
    };
    for (const std::string& path : realSongs()) {
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes = readBytes(path);
        MidiFile original;
        ASSERT_TRUE(readMidi(bytes, original, false).ok);
        for (const ConverterInfo* info : allConverters()) {
            SCOPED_TRACE(info->name);
            ParsedRequest options;
            options.pluginDirectories = {plugins};
            options.chain.push_back(defaultSettings(*info));
            MidiFile file;
            ASSERT_TRUE(readMidi(bytes, file, false).ok);
            ConvertReport report = convertFile(file, options);
            // When the defaults are refused, the message must name a --clamp- option. The bytes
            // are read again, since the failed conversion may have changed the file, and
            // conversion is retried with lengths and tempo clamped.
            if (report.error) {  // only where an option lets it through
                EXPECT_NE(report.error.message.find("--clamp-"), std::string::npos) << report.error.message;
                options.fit = {.clampLengths = true, .clampTempo = true};
                ASSERT_TRUE(readMidi(bytes, file, false).ok);
                report = convertFile(file, options);
            }
            ASSERT_EQ(report.error.kind, zorp::ErrorKind::none) << report.error.message;
            std::vector<uint8_t> written;
            ASSERT_FALSE(writeMidi(file, written));
            MidiFile back;
            // The written bytes are read back so that what survived writing is compared with the
            // original's events.
            ASSERT_TRUE(readMidi(written, back, true).ok);
            EXPECT_EQ(untaken(back), untaken(original));
        }
    }
}
