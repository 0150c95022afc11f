// The MIDI file reader and writer: what they keep, what they mend (and
// list), what they refuse, and that no damaged input makes them fail badly.
#include <gtest/gtest.h>

#include <random>

#include "midi/midi_file.h"
#include "smf_builder.h"

namespace {

// One track: a text event, a program change, two notes written with running
// status across a meta event, note-on velocity 0 as note-off, a sysex.
Bytes sampleTrack()
{
    // The track reads as eight events: a text meta, a program change, a note-on, a note-on at
    // velocity 0 that relies on running status 0x90 with delta 0x60 (96), a text meta, a sysex, a
    // note-off whose delta 0x81 0x00 decodes as (1 << 7) | 0 = 128, and the end of track.
    return concat({metaBytes(0, 0x03, textBytes("Lead")),
                   {0x00, 0xC0, 0x05},                    // program change
                   {0x00, 0x90, 0x3C, 0x64},              // note on
                   {0x60, 0x3C, 0x00},                    // running status 0x90
                   metaBytes(0, 0x01, textBytes("hi")),   // meta after it
                   {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7},  // sysex
                   {0x81, 0x00, 0x80, 0x3E, 0x40},        // delta 128, note off
                   endOfTrack()});
}

// Format 0, one declared track, 96 ticks a quarter.
Bytes sampleFile() { return concat({smfHeader(0, 1, 96), smfChunk(sampleTrack())}); }

TEST(HostMidiRead, ReadsEventsWithRunningStatus)
{
    MidiFile file;
    ReadResult r = readMidi(sampleFile(), file, false);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.repairs.empty());
    const auto& ev = file.track(0).events;
    ASSERT_EQ(ev.size(), 8u);
    EXPECT_EQ(ev[1].status, 0xC0);
    EXPECT_EQ(ev[1].data, Bytes({0x05}));
    EXPECT_EQ(ev[3].status, 0x90);  // running status
    EXPECT_EQ(ev[3].data, Bytes({0x3C, 0x00}));
    EXPECT_EQ(ev[3].tick, 0x60u);
    EXPECT_TRUE(ev[4].isMeta(0x01));
    EXPECT_EQ(ev[5].status, 0xF0);
    EXPECT_EQ(ev[5].data, Bytes({0x7E, 0x01, 0xF7}));
    // The tick is cumulative, 96 from the running-status event plus the 128 of its own delta; the
    // meta and sysex between add nothing.
    EXPECT_EQ(ev[6].tick, 0x60u + 128u);
    EXPECT_TRUE(ev[7].isMeta(META_END_OF_TRACK));
    // Set for a track read without repairs; a repaired track has it cleared.
    EXPECT_TRUE(file.track(0).rawValid);
}

TEST(HostMidiRead, TimesAccumulateBeyond32Bits)
{
    Bytes data;
    // Each record is the largest 4-byte delta, 0x0FFFFFFF, then an empty text meta; twenty of them
    // sum to about 5.4e9, past 2^32, so the final tick only matches if times are held in 64 bits.
    for (int i = 0; i < 20; ++i) data.insert(data.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x01, 0x00});  // text events
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    MidiFile file;
    ASSERT_TRUE(readMidi(concat({smfHeader(0, 1, 96), smfChunk(data)}), file, false).ok);
    EXPECT_EQ(file.track(0).events.back().tick, 20ull * 0x0FFFFFFF);
}

// One damaged file and the verdict it must get without --strict.
struct FaultCase {
    const char* name;
    Bytes bytes;
    bool readable;             // read (perhaps after repairs) without --strict
    const char* message;       // part of the error, or of a repair
};

std::vector<FaultCase> faultCases()
{
    Bytes track = sampleTrack();
    // Drops the last four bytes, the 00 FF 2F 00 end of track.
    Bytes noEnd(track.begin(), track.end() - 4);
    // The chunk below declares the whole track's length but holds only these 13 bytes, so the file
    // ends before the chunk does.
    Bytes cutEvent(track.begin(), track.begin() + 13);  // inside the second text event
    // Cases marked readable must come back with a repair naming the message; the others must fail
    // with it in the error.
    return {
        {"no header", textBytes("RIFF...."), false, "no MThd"},
        {"truncated header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, false, "header"},
        {"format 3", concat({smfHeader(3, 1, 96), smfChunk(track)}), false, "format 3"},
        {"file cut inside an event", concat({smfHeader(0, 1, 96), smfChunk(cutEvent, "MTrk", track.size())}), true,
         "cut off by the end of the file"},
        {"chunk length overstates the data", concat({smfHeader(0, 1, 96), smfChunk(track, "MTrk", 5000)}), true,
         "overstates"},
        {"missing end of track", concat({smfHeader(0, 1, 96), smfChunk(noEnd)}), true, "missing end of track"},
        {"running status with none in force",
         concat({smfHeader(0, 1, 96), smfChunk(concat({{0x00, 0x3C, 0x40}, endOfTrack()}))}), false,
         "no running status"},
        {"running status after sysex only",
         concat({smfHeader(0, 1, 96), smfChunk(concat({{0x00, 0xF0, 0x01, 0xF7, 0x00, 0x3C, 0x40}, endOfTrack()}))}),
         false, "no running status"},
        {"variable-length number over 4 bytes",
         concat({smfHeader(0, 1, 96), smfChunk(concat({{0x81, 0x81, 0x81, 0x81, 0x01, 0xC0, 0x01}, endOfTrack()}))}),
         false, "longer than 4 bytes"},
        {"status byte in place of data",
         concat({smfHeader(0, 1, 96), smfChunk(concat({{0x00, 0x90, 0x3C, 0x90}, endOfTrack()}))}), false,
         "where a data byte"},
        {"meta length past the chunk", concat({smfHeader(0, 1, 96), smfChunk(Bytes{0x00, 0xFF, 0x01, 0x40, 'a'})}),
         false, "runs past the end"},
        {"stray system message", concat({smfHeader(0, 1, 96), smfChunk(concat({{0x00, 0xF4}, endOfTrack()}))}), true,
         "stray system message 0xF4"},
        {"bytes after the end of track", concat({smfHeader(0, 1, 96), smfChunk(concat({track, {0x00, 0x00}}))}), true,
         "after the end of track"},
        {"fewer tracks than declared", concat({smfHeader(1, 3, 96), smfChunk(track)}), true, "declares 3 tracks"},
        {"garbage chunk name before a declared track",
         concat({smfHeader(1, 2, 96), smfChunk(track), smfChunk({1, 2}, "\x01\x02\x03\x04"), smfChunk(track)}), false,
         "bad chunk header"},
        {"stray bytes at the end", concat({smfHeader(0, 1, 96), smfChunk(track), {0x00, 0x01, 0x02}}), true,
         "stray bytes"},
        {"huge declared sizes", concat({smfHeader(1, 65535, 96), smfChunk(track, "MTrk", 0xFFFFFFFFll)}), true,
         "overstates"},
        {"declared tracks all missing", smfHeader(1, 2, 96), true, "declares 2 tracks, the file holds 0"},
    };
}

TEST(HostMidiRead, FaultsAreRefusedOrRepairedAndListed)
{
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.name);
        MidiFile file;
        // Non-strict read, so repairable faults yield ok with a list of repairs.
        ReadResult r = readMidi(c.bytes, file, false);
        EXPECT_EQ(r.ok, c.readable) << r.error;
        std::string all = r.error;
        // The message is searched in the error and every repair joined by '|', so a case passes
        // whichever of them carries it.
        for (const std::string& repair : r.repairs) all += "|" + repair;
        EXPECT_NE(all.find(c.message), std::string::npos) << all;
        if (c.readable) {
            EXPECT_FALSE(r.repairs.empty());
            // --strict refuses every repair.
            ReadResult strict = readMidi(c.bytes, file, true);
            EXPECT_FALSE(strict.ok);
            EXPECT_NE(strict.error.find("--strict"), std::string::npos) << strict.error;
        }
    }
}

// Numbering starts at 1 for tracks; the offset counts from the start of the file.
TEST(HostMidiRead, ErrorsNameTrackAndByteOffset)
{
    // Second track, its data starts at 14 + 8 + sample size + 8.
    Bytes bad{0x00, 0xC0, 0x01, 0x00, 0x3C, 0x00, 0x90, 0x3C, 0xC0};
    Bytes bytes = concat({smfHeader(1, 2, 96), smfChunk(sampleTrack()), smfChunk(bad)});
    MidiFile file;
    ReadResult r = readMidi(bytes, file, false);
    ASSERT_FALSE(r.ok);
    // 14 header bytes, 8 for the first chunk header, the sample track, 8 for the second chunk
    // header. In the bad data, 00 C0 01, then 00 3C under running status 0xC0, then 00 90 3C, so
    // 0xC0 sits at index 8, where the note-on's second data byte belongs.
    size_t badStart = 14 + 8 + sampleTrack().size() + 8;
    EXPECT_EQ(r.error,
              "track 2, byte " + std::to_string(badStart + 8) + ": status byte 0xC0 where a data byte of 0x90 belongs");
}

TEST(HostMidiRead, RepairedTracksAreRewrittenWithEndOfTrack)
{
    Bytes track = sampleTrack();
    Bytes noEnd(track.begin(), track.end() - 4);
    MidiFile file;
    ASSERT_TRUE(readMidi(concat({smfHeader(0, 1, 96), smfChunk(noEnd)}), file, false).ok);
    // The track was repaired, so the writer cannot copy its raw bytes and must encode its events
    // again.
    EXPECT_FALSE(file.track(0).rawValid);
    Bytes out;
    // An empty result means success, as with encodeTrack below.
    ASSERT_FALSE(writeMidi(file, out));
    MidiFile sound, again;
    ASSERT_TRUE(readMidi(sampleFile(), sound, true).ok);
    ASSERT_TRUE(readMidi(out, again, true).ok);
    // The re-encoded track, read strictly, equals the sound sample's events: the missing end of
    // track was supplied.
    EXPECT_EQ(again.track(0).events, sound.track(0).events);
}

TEST(HostMidiRead, EveryTruncationIsRefusedOrListedNeverSilent)
{
    Bytes whole = concat({smfHeader(1, 2, 96), smfChunk(sampleTrack()), smfChunk(sampleTrack())});
    // Every proper prefix, from 0 bytes up to one short of the whole file, must be refused or read
    // with repairs listed.
    for (size_t n = 0; n < whole.size(); ++n) {
        MidiFile file;
        ReadResult r = readMidi(std::span(whole.data(), n), file, false);
        EXPECT_TRUE(!r.ok || !r.repairs.empty()) << "prefix of " << n << " bytes passed as sound";
    }
}

TEST(HostMidiRead, RandomDamageNeverCrashesAndWhatReadsWritesBack)
{
    Bytes whole = concat({smfHeader(1, 2, 96), smfChunk(sampleTrack()), smfChunk(sampleTrack())});
    // A fixed seed makes every round repeatable.
    std::mt19937 random(12345);
    int readable = 0;
    for (int round = 0; round < 20000; ++round) {
        Bytes damaged = whole;
        int flips = 1 + int(random() % 4);
        // One to four bytes, at random places, overwritten by random values.
        for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] = uint8_t(random());
        MidiFile file, inBytes;
        ReadResult r = readMidi(damaged, file, false);
        // Read leaving the events in the bytes: the same verdict, the same
        // events once read back, the same file written.
        ReadResult lazy = readMidi(damaged, inBytes, false, TrackEvents::leftInBytes);
        ASSERT_EQ(lazy.ok, r.ok) << "round " << round;
        ASSERT_EQ(lazy.error, r.error);
        ASSERT_EQ(lazy.repairs, r.repairs);
        if (!r.ok) continue;
        ++readable;
        Bytes out, lazyOut;
        ASSERT_FALSE(writeMidi(file, out));
        ASSERT_FALSE(writeMidi(inBytes, lazyOut));
        // Writing from the undecoded bytes must give the same file as writing from decoded events.
        ASSERT_EQ(lazyOut, out) << "round " << round;
        ASSERT_FALSE(readEventsBack(inBytes));
        for (size_t t = 0; t < file.trackCount(); ++t) ASSERT_EQ(inBytes.track(t).events, file.track(t).events);
        MidiFile again;
        // Whatever the non-strict read accepted, once written, must read back strictly with no
        // repairs and the same events.
        ReadResult second = readMidi(out, again, true);
        ASSERT_TRUE(second.ok) << second.error << " round " << round;
        ASSERT_EQ(again.trackCount(), file.trackCount());
        for (size_t t = 0; t < file.trackCount(); ++t) ASSERT_EQ(again.track(t).events, file.track(t).events);
    }
    // Guards against damage so harsh that almost no round reaches the write-back checks.
    EXPECT_GT(readable, 100);
}

TEST(HostMidiWrite, RunningStatusOnlyBetweenChannelEvents)
{
    std::vector<MidiEvent> events{
        {0, 0x90, 0, {60, 100}}, {10, 0x90, 0, {60, 0}}, {10, 0xFF, 0x01, {'x'}}, {20, 0x90, 0, {62, 100}},
        {30, 0xF0, 0, {0x01, 0xF7}}, {30, 0x90, 0, {62, 0}}, {30, 0xFF, 0x2F, {}}};
    Bytes out;
    ASSERT_FALSE(encodeTrack(events, out));
    // Delta 10 (0x0A) and no status for the second note-on; after the text meta and after the
    // sysex the 0x90 status is written again; the sysex length 2 precedes its data.
    Bytes expected{0x00, 0x90, 60, 100, 0x0A, 60, 0, 0x00, 0xFF, 0x01, 0x01, 'x', 0x0A, 0x90, 62, 100,
                   0x0A, 0xF0, 0x02, 0x01, 0xF7, 0x00, 0x90, 62, 0, 0x00, 0xFF, 0x2F, 0x00};
    EXPECT_EQ(out, expected);
}

TEST(HostMidiWrite, RefusesTimesRunningBackwards)
{
    // Tick 5 follows tick 10, which would need a negative delta.
    std::vector<MidiEvent> events{{10, 0xC0, 0, {1}}, {5, 0xFF, 0x2F, {}}};
    Bytes out;
    auto error = encodeTrack(events, out);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("backwards"), std::string::npos);
}

TEST(HostMidiWrite, UnknownChunksAndHeaderBytesKeptInPlace)
{
    Bytes header = smfHeader(1, 2, 480);
    // Bytes 4 to 7 hold the big-endian header length, so byte 7 raises it from 6 to 8, with two
    // bytes appended to fill it.
    header[7] = 8;  // header length 8: two extra bytes
    header.insert(header.end(), {0xAB, 0xCD});
    // An unknown XFIH chunk between the two tracks.
    Bytes bytes = concat({header, smfChunk(sampleTrack()), smfChunk({9, 8, 7}, "XFIH"), smfChunk(sampleTrack())});
    MidiFile file;
    ASSERT_TRUE(readMidi(bytes, file, true).ok);
    Bytes out;
    ASSERT_FALSE(writeMidi(file, out));
    // Strict read then write must reproduce the input byte for byte, extra header bytes and
    // unknown chunk in place.
    EXPECT_EQ(out, bytes);
}

}  // namespace
