// What the reader mends in ordinary damaged files: stray system messages in
// a track, a file cut off anywhere after its header, a file without tracks.
// Each repair is listed naming the track and where, --strict refuses it, and
// the file written from a mended one reads back strictly with its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "midi/midi_file.h"
#include "smf_builder.h"
#include "tool_dir.h"

namespace {

constexpr size_t FIRST_DATA = 14 + 8;  // the first track's data: after the header and its chunk header

// Builds a format 0 file with one track at 96 ticks per quarter note; `declared` goes to smfChunk
// as the length the chunk header states, which the cut-file tests set to the uncut size so that
// the header overstates the data.
Bytes oneTrackFile(const Bytes& track, int64_t declared = -1)
{
    return concat({smfHeader(0, 1, 96), smfChunk(track, "MTrk", declared)});
}

// Reads `file` strictly and returns the events of track `track`; on a failed read it returns an
// empty list, so the caller's comparison fails instead of asking a file that did not load for a
// track.
std::vector<MidiEvent> strictEvents(const Bytes& file, size_t track = 0)
{
    MidiFile midi;
    ReadResult r = readMidi(file, midi, true);
    EXPECT_TRUE(r.ok) << r.error;
    return r.ok ? midi.track(track).events : std::vector<MidiEvent>{};
}

// Reads `bytes` mended, both ways the reader reads, and writes them back;
// the file written must read back strictly with the events as mended.
struct Mended {
    ReadResult read;
    MidiFile file;
};

// Beyond the mended read, the bytes are read a second time with events left in the track bytes;
// both reads must list the same repairs and write identical files, and the written file must then
// read strictly with the same tracks and events.
Mended readMendedAndCheckWriteBack(const Bytes& bytes)
{
    Mended m;
    m.read = readMidi(bytes, m.file, false);
    EXPECT_TRUE(m.read.ok) << m.read.error;
    // A failed mended read leaves nothing to write back, so the caller gets `m` with `read.ok`
    // false and the write-back checks are skipped.
    if (!m.read.ok) return m;
    Bytes written, writtenFromBytes;
    // writeMidi's result is false when it succeeds, as every call in these tests expects.
    EXPECT_FALSE(writeMidi(m.file, written));
    MidiFile inBytes;
    ReadResult lazy = readMidi(bytes, inBytes, false, TrackEvents::leftInBytes);
    EXPECT_EQ(lazy.repairs, m.read.repairs);
    EXPECT_FALSE(writeMidi(inBytes, writtenFromBytes));
    EXPECT_EQ(writtenFromBytes, written);
    MidiFile again;
    ReadResult strict = readMidi(written, again, true);
    EXPECT_TRUE(strict.ok) << strict.error;
    EXPECT_EQ(again.trackCount(), m.file.trackCount());
    // Comparing only up to the smaller track count means a count mismatch is reported once by the
    // check above, without indexing a track one file does not have.
    for (size_t t = 0; t < std::min(again.trackCount(), m.file.trackCount()); ++t)
        EXPECT_EQ(again.track(t).events, m.file.track(t).events) << "track " << t + 1;
    return m;
}

// A strict read that refuses a file must list no repairs: the fault appears only as the error
// text, which this returns for the caller to compare.
std::string strictError(const Bytes& bytes)
{
    MidiFile file;
    ReadResult r = readMidi(bytes, file, true);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.repairs.empty());
    return r.error;
}

TEST(HostRepairs, StraySystemMessagesAreSkippedKeepingTimesAndRunningStatus)
{
    // `damaged` holds the stray messages and `sound` the same music written without them, with
    // each stray's delta time folded into the next event's, so the two must read to equal events.
    struct Case {
        const char* name;
        Bytes damaged, sound;
        size_t strays;
        std::string first;  // the first stray, as listed: where and what
    };
    // The first track of the two-track case; its size enters the byte offset of the stray found in
    // the second track.
    Bytes lead = concat({metaBytes(0, 0x03, textBytes("Lead")), endOfTrack()});
    // In the first case the stray 0xF8 sits at data byte 5, after the 4-byte note on and the delta
    // 0x10; its delta plus the next one, 0x10 + 0x10, gives the 0x20 in the sound file, and the
    // running status 0x90 still covers 3C 00 after it. In the third case three strays, each after
    // a delta of 1, leave one delta of 4. In the last case the offset is FIRST_DATA, plus the lead
    // track's data, plus the second chunk header's 8 bytes, plus 1 for the delta 0x05.
    std::vector<Case> cases{
        {"timing clock under running status",
         oneTrackFile(concat({{0x00, 0x90, 0x3C, 0x64, 0x10, 0xF8, 0x10, 0x3C, 0x00}, endOfTrack()})),
         oneTrackFile(concat({{0x00, 0x90, 0x3C, 0x64, 0x20, 0x3C, 0x00}, endOfTrack()})), 1,
         "track 1, byte " + std::to_string(FIRST_DATA + 5) + ": stray system message 0xF8 at tick 16"},
        {"song position with its two data bytes",
         oneTrackFile(concat({{0x00, 0xC0, 0x05, 0x10, 0xF2, 0x01, 0x02, 0x10, 0x06}, endOfTrack()})),
         oneTrackFile(concat({{0x00, 0xC0, 0x05, 0x20, 0x06}, endOfTrack()})), 1,
         "track 1, byte " + std::to_string(FIRST_DATA + 4) + ": stray system message 0xF2 at tick 16"},
        {"time code and song select with one, tune request with none",
         oneTrackFile(
             concat({{0x00, 0xB0, 0x07, 0x64, 0x01, 0xF1, 0x10, 0x01, 0xF3, 0x02, 0x01, 0xF6, 0x01, 0x08, 0x40},
                     endOfTrack()})),
         oneTrackFile(concat({{0x00, 0xB0, 0x07, 0x64, 0x04, 0x08, 0x40}, endOfTrack()})), 3,
         "track 1, byte " + std::to_string(FIRST_DATA + 5) + ": stray system message 0xF1 at tick 1"},
        {"active sensing in the second track, before its end",
         concat({smfHeader(1, 2, 96), smfChunk(lead), smfChunk(concat({{0x05, 0xFE}, endOfTrack(0x07)}))}),
         concat({smfHeader(1, 2, 96), smfChunk(lead), smfChunk(endOfTrack(0x0C))}), 1,
         "track 2, byte " + std::to_string(FIRST_DATA + lead.size() + 8 + 1) + ": stray system message 0xFE at tick 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mended m = readMendedAndCheckWriteBack(c.damaged);
        // ASSERT rather than EXPECT, because front() below needs at least one repair in the list.
        ASSERT_EQ(m.read.repairs.size(), c.strays);
        // The repair and the strict refusal share the same description of where and what, and
        // differ only in their endings: " skipped" here and " (refused by --strict)" below.
        EXPECT_EQ(m.read.repairs.front(), c.first + " skipped");
        MidiFile sound;
        ASSERT_TRUE(readMidi(c.sound, sound, true).ok);
        // Only the sound file's track count is walked, so a mended file with a missing track fails
        // inside readMendedAndCheckWriteBack and not here.
        for (size_t t = 0; t < sound.trackCount(); ++t) EXPECT_EQ(m.file.track(t).events, sound.track(t).events);
        EXPECT_EQ(strictError(c.damaged), c.first + " (refused by --strict)");
    }
}

// A meta or system exclusive event ends running status; a channel event
// after one that leans on it anyway is read with the status before, and its
// status written out.
TEST(HostRepairs, RunningStatusAcrossAMetaOrSysexEventIsWrittenOut)
{
    struct Case {
        const char* name;
        Bytes between;
    };
    // The sysex case is delta 0, status 0xF0, length 1, and the single byte 0xF7.
    const std::vector<Case> cases{{"meta", metaBytes(0, 0x01, textBytes("hi"))}, {"sysex", {0x00, 0xF0, 0x01, 0xF7}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The damaged track gives the note off as bare data, 3C 00 after the delta 0x60, relying
        // on the 0x90 from before the meta or sysex event; the sound track spells out 0x90 before
        // it.
        Bytes damaged = oneTrackFile(concat({{0x00, 0x90, 0x3C, 0x64}, c.between, {0x60, 0x3C, 0x00}, endOfTrack()}));
        Bytes sound =
            oneTrackFile(concat({{0x00, 0x90, 0x3C, 0x64}, c.between, {0x60, 0x90, 0x3C, 0x00}, endOfTrack()}));
        Mended m = readMendedAndCheckWriteBack(damaged);
        ASSERT_EQ(m.read.repairs.size(), 1u);
        // The offset points at the bare data byte 0x3C: the 4-byte note on, then the event in
        // between, then 1 for the delta 0x60.
        std::string where = "track 1, byte " + std::to_string(FIRST_DATA + 4 + c.between.size() + 1);
        EXPECT_EQ(
            m.read.repairs.front(),
            where + ": running status after a meta or system exclusive event (1 times); the status is written out");
        EXPECT_EQ(m.file.track(0).events, strictEvents(sound));
        // Only the suffix is checked, because the strict text drops the repair's "(1 times); the
        // status is written out" ending.
        EXPECT_NE(strictError(damaged).find("(refused by --strict)"), std::string::npos);
    }
}

TEST(HostRepairs, AnEventCutOffByTheEndOfTheFileIsDroppedAndTheTrackEnded)
{
    // Byte offsets within the track data: the delta 83 00 encodes 3 × 128 = 384 ticks, the meta is
    // 00 FF 01 03 plus "abc" (7 bytes), the sysex is 5 bytes, and the end of track spans bytes 21
    // to 24, 25 bytes in all.
    Bytes sound = concat({{0x00, 0x90, 0x3C, 0x64},                // 0: note on at 0
                          {0x83, 0x00, 0x80, 0x3C, 0x40},          // 4: note off at 384
                          metaBytes(0, 0x01, textBytes("abc")),    // 9
                          {0x00, 0xF0, 0x02, 0x7E, 0xF7},          // 16: sysex
                          endOfTrack()});                          // 21
    std::vector<MidiEvent> soundEvents = strictEvents(oneTrackFile(sound));
    struct Case {
        const char* name;
        size_t cutAt, cutEventAt, eventsKept;
        uint64_t endTick;
    };
    // `cutAt` is how many track bytes remain, `cutEventAt` where the dropped event starts,
    // `eventsKept` how many whole events come before it, and `endTick` the tick of the added end
    // of track. When the cut falls at 5, only the continuation byte 0x83 of the delta has been
    // read, so no time is added and the track ends at tick 0; a cut at 6 completes the delta,
    // giving 384.
    for (const Case& c : {Case{"in a delta time", 5, 4, 1, 0},
                          {"after a delta time", 6, 4, 1, 384},
                          {"in a channel event's data", 8, 4, 1, 384},
                          {"after a meta event's status", 11, 9, 2, 384},
                          {"in a meta event's payload", 14, 9, 2, 384},
                          {"before a sysex length", 18, 16, 3, 384},
                          {"in a sysex payload", 20, 16, 3, 384},
                          {"in the end of track", 24, 21, 4, 384}}) {
        SCOPED_TRACE(c.name);
        // The chunk header still states all 25 bytes, so every case also brings the "chunk length
        // overstates the data" repair, reported at byte 14 where the track chunk starts.
        Bytes cut = oneTrackFile(Bytes(sound.begin(), sound.begin() + long(c.cutAt)), int64_t(sound.size()));
        Mended m = readMendedAndCheckWriteBack(cut);
        ASSERT_EQ(m.read.repairs.size(), 2u);
        std::string length = "track 1, byte 14: chunk length " + std::to_string(sound.size()) + " overstates the data";
        // rfind(x, 0) == 0 tests for a prefix: the length repair goes on after the declared size
        // with text the test does not fix.
        EXPECT_EQ(m.read.repairs[0].rfind(length, 0), 0u) << m.read.repairs[0];
        // The dropped byte count is cutAt minus cutEventAt; for example, a cut at 14 inside the
        // meta payload that starts at 9 drops 5 bytes.
        EXPECT_EQ(m.read.repairs[1], "track 1, byte " + std::to_string(FIRST_DATA + c.cutEventAt) +
                                         ": the last event is cut off by the end of the file; dropped (" +
                                         std::to_string(c.cutAt - c.cutEventAt) +
                                         " bytes), end of track added at tick " + std::to_string(c.endTick));
        std::vector<MidiEvent> expected(soundEvents.begin(), soundEvents.begin() + long(c.eventsKept));
        expected.push_back({c.endTick, 0xFF, META_END_OF_TRACK, {}});
        EXPECT_EQ(m.file.track(0).events, expected);
        // The strict refusal begins with the length fault, so it is the first fault a strict read
        // meets here, before the cut event.
        std::string refused = strictError(cut);
        EXPECT_EQ(refused.rfind(length, 0), 0u) << refused;
        EXPECT_NE(refused.find("(refused by --strict)"), std::string::npos) << refused;
    }
}

// Wherever a file is cut after its header, the rest reads mended: every
// line names the track it mends (or the header's count of them), whole
// tracks keep their events, and --strict refuses it.
TEST(HostRepairs, EveryCutAfterTheHeaderReadsMendedAndWritesBackStrictly)
{
    // The first track's end of track has a delta of 0x60; in the second, 81 00 is a delta of 128
    // ticks, and E0 00 40 is a pitch bend at its centre value.
    Bytes first = concat({tempoBytes(0, 500000), {0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7}, endOfTrack(0x60)});
    Bytes second = concat({{0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64}, metaBytes(0x10, 0x01, textBytes("hi")),
                           {0x81, 0x00, 0x90, 0x3C, 0x00, 0x00, 0xE0, 0x00, 0x40}, endOfTrack()});
    Bytes whole = concat({smfHeader(1, 2, 96), smfChunk(first), smfChunk(second)});
    std::vector<MidiEvent> firstEvents = strictEvents(whole, 0);
    // The offset at which the first track chunk ends: 14 header bytes, 8 bytes of chunk header and
    // the track's data; cuts from here on leave that track whole.
    size_t firstEnds = 14 + 8 + first.size();
    // Every length from a bare header (14 bytes, no track at all) up to one byte short of the
    // whole file; at 14 the only repair is the header's track count.
    for (size_t n = 14; n < whole.size(); ++n) {
        SCOPED_TRACE("cut after " + std::to_string(n) + " bytes");
        Bytes cut(whole.begin(), whole.begin() + long(n));
        Mended m = readMendedAndCheckWriteBack(cut);
        ASSERT_TRUE(m.read.ok);
        EXPECT_FALSE(m.read.repairs.empty());
        // Lines that name no track may only be the correction of the header's count of 2 tracks.
        for (const std::string& line : m.read.repairs)
            EXPECT_TRUE(line.starts_with("track ") || line.starts_with("byte 10: the header declares 2 tracks"))
                << line;
        if (n >= firstEnds) {
            EXPECT_EQ(m.file.track(0).events, firstEvents);
        }
        EXPECT_NE(strictError(cut).find("(refused by --strict)"), std::string::npos);
    }
}

TEST(HostRepairs, AFileWithoutTracksReadsAndWritesAsItIs)
{
    Bytes withChunk = concat({smfHeader(1, 0, 96), smfChunk({1, 2, 3}, "XFIH")});
    // Each format, including one with an SMPTE division, and one with an unknown chunk; the bytes
    // written must equal those read, so the unknown chunk is kept and nothing is added.
    for (const Bytes& bytes : {smfHeader(0, 0, 96), smfHeader(1, 0, 480), smfHeader(2, 0, 0xE728), withChunk}) {
        MidiFile file;
        ReadResult r = readMidi(bytes, file, true);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_TRUE(r.repairs.empty());
        EXPECT_EQ(file.trackCount(), 0u);
        Bytes out;
        ASSERT_FALSE(writeMidi(file, out));
        EXPECT_EQ(out, bytes);
    }
    // Tracks the header declares that are not there: counted as they are.
    Mended m = readMendedAndCheckWriteBack(smfHeader(1, 3, 96));
    EXPECT_EQ(m.read.repairs, std::vector<std::string>{
                                  "byte 10: the header declares 3 tracks, the file holds 0; the header is corrected"});
    EXPECT_EQ(strictError(smfHeader(1, 3, 96)),
              "byte 10: the header declares 3 tracks, the file holds 0 (refused by --strict)");
}

// Bytes after a complete file: padding (zeros, 0x1A, junk) is ignored with a
// repair; a chunk that could be one is kept; padding before a declared track
// is still refused.
TEST(HostRepairs, BytesAfterTheLastTrackAreIgnoredUnlessTheyCouldBeAChunk)
{
    Bytes first = concat({tempoBytes(0, 500000), endOfTrack(0x60)});
    Bytes second = concat({{0x00, 0x90, 0x3C, 0x64, 0x30, 0x80, 0x3C, 0x40}, endOfTrack()});
    Bytes whole = concat({smfHeader(1, 2, 96), smfChunk(first), smfChunk(second)});
    // The file offset at which the bytes after the second track start, used in the expected
    // messages.
    std::string end = std::to_string(whole.size());
    Bytes junk;
    // A linear congruential step on a uint32_t that wraps modulo 2^32, keeping bits 16 to 23 of
    // each state, so the same 300 bytes come out on every run.
    for (uint32_t x = 12345; junk.size() < 300;) {  // a fixed pseudo-random run
        x = x * 1103515245 + 12345;
        junk.push_back(uint8_t(x >> 16));
    }
    junk[0] = 0xC3;  // not a printable chunk name, whatever the generator gives
    // A complete chunk of a type the reader does not know; after the tracks it reads as a third
    // chunk and is kept.
    Bytes unknown = smfChunk({9, 8, 7}, "XFIH");
    struct Case {
        const char* name;
        Bytes after;           // what follows the two tracks
        uint16_t declared;     // tracks the header declares
        std::string repair;    // "" when the file reads strictly
        size_t chunks;         // chunks read
    };
    // The expected repair for `n` ignored bytes starting at file offset `at`.
    auto lastTrack = [&](size_t n, size_t at) {
        return "byte " + std::to_string(at) + ": " + std::to_string(n) + " bytes after the last track ignored";
    };
    std::vector<Case> cases{
        {"8 zeros", Bytes(8, 0), 2, lastTrack(8, whole.size()), 2},
        {"a sector of zeros", Bytes(512, 0), 2, lastTrack(512, whole.size()), 2},
        {"0x1A padding", Bytes(128, 0x1A), 2, lastTrack(128, whole.size()), 2},
        {"random garbage", junk, 2, lastTrack(junk.size(), whole.size()), 2},
        {"text whose length does not fit", textBytes("<html><body>Not Found</body></html>\r\n"), 2,
         lastTrack(37, whole.size()), 2},
        {"a chunk of unknown type", unknown, 2, "", 3},
        {"a chunk of unknown type, then zeros", concat({unknown, Bytes(16, 0)}), 2,
         lastTrack(16, whole.size() + unknown.size()), 3},
    };
    // Runs of 1 to 7 zeros, fewer than a chunk header's 8 bytes, bring a different message, one
    // that names the track they follow.
    for (size_t n = 1; n < 8; ++n)
        cases.push_back(
            {"short run of zeros", Bytes(n, 0), 2,
             "byte " + end + ": " + std::to_string(n) + " stray bytes at the end of the file (after track 2) ignored",
             2});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.after.size()) + " bytes");
        Bytes bytes = concat({smfHeader(1, c.declared, 96), smfChunk(first), smfChunk(second), c.after});
        Mended m = readMendedAndCheckWriteBack(bytes);
        ASSERT_TRUE(m.read.ok);
        // Three chunks only when the unknown chunk is kept; padding is never counted as one.
        EXPECT_EQ(m.file.chunks.size(), c.chunks);
        ASSERT_EQ(m.file.trackCount(), 2u);
        EXPECT_EQ(m.file.track(0).events, strictEvents(whole, 0));
        EXPECT_EQ(m.file.track(1).events, strictEvents(whole, 1));
        // The case with a lone unknown chunk reads strictly, so its second track is also checked
        // through a strict read of the padded bytes.
        if (c.repair.empty()) {
            EXPECT_TRUE(m.read.repairs.empty());
            EXPECT_EQ(strictEvents(bytes, 1), strictEvents(whole, 1));
            continue;
        }
        EXPECT_EQ(m.read.repairs, std::vector<std::string>{c.repair});
        // The strict text is the repair without its trailing " ignored"; for example, "byte N: 8
        // bytes after the last track" becomes "byte N: 8 bytes after the last track (refused by
        // --strict)".
        std::string fault = c.repair.substr(0, c.repair.size() - std::string(" ignored").size());
        EXPECT_EQ(strictError(bytes), fault + " (refused by --strict)");
    }

    // Before a track the header still declares, the same bytes are a bad chunk header.
    for (const Bytes& padding : {Bytes(8, 0), Bytes(128, 0x1A), junk}) {
        // The header declares 3 tracks, so the padding is read where a third chunk header must be,
        // and even the mended read fails at the padding's offset.
        Bytes bytes = concat({smfHeader(1, 3, 96), smfChunk(first), smfChunk(second), padding});
        MidiFile file;
        ReadResult r = readMidi(bytes, file, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "byte " + end + ": bad chunk header (not a chunk name)");
    }
}

// Mended first, refused further on: the refusal alone is reported.
TEST(HostRepairs, ARefusedFileListsNoRepair)
{
    Bytes stray = concat({{0x00, 0xF8}, endOfTrack()});
    Bytes noRunningStatus = concat({{0x00, 0x3C, 0x40}, endOfTrack()});
    // A data byte with no status at data byte 1, then a meta cut off in its header, in a chunk
    // that states 100 bytes; the refusal named below is the data byte.
    Bytes faultyThenCut{0x00, 0x3C, 0x40, 0x00, 0xFF, 0x01, 0x05};
    // The stray message's time and the next event's together pass what a delta holds.
    Bytes strayGapTooLong = concat({{0x00, 0xC0, 0x05, 0xFF, 0xFF, 0xFF, 0x7F, 0xF8, 0x01, 0x06}, endOfTrack()});
    struct Case {
        const char* name;
        Bytes bytes;
        std::string error;
    };
    // In each case a repair comes before the fault, yet the failed read's repair list must be
    // empty.
    for (const Case& c :
         {Case{"stray message, then no running status in the next track",
               concat({smfHeader(1, 2, 96), smfChunk(stray), smfChunk(noRunningStatus)}),
               "track 2, byte " + std::to_string(FIRST_DATA + stray.size() + 8 + 1) +
                   ": data byte 0x3C with no running status in force"},
          {"chunk cut by the end of the file, faulty before the cut", oneTrackFile(faultyThenCut, 100),
           "track 1, byte " + std::to_string(FIRST_DATA + 1) + ": data byte 0x3C with no running status in force"},
          {"stray messages leaving a gap no delta holds", oneTrackFile(strayGapTooLong),
           "track 1, byte " + std::to_string(FIRST_DATA + 8) +
               ": the stray messages skipped before this leave a gap of 268435456 ticks, more than a delta time "
               "holds"}}) {
        SCOPED_TRACE(c.name);
        MidiFile file;
        ReadResult r = readMidi(c.bytes, file, false);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, c.error);
        EXPECT_TRUE(r.repairs.empty());
    }
}

class ZorpRepairs : public ToolDirTest {
protected:
    // Writes `bytes` to `name` in the test's directory in binary; the temporary stream is closed,
    // and its data flushed, at the end of the statement.
    void spit(const std::string& name, const Bytes& bytes)
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
};

TEST_F(ZorpRepairs, MendedFilesConvertAndStrictRefusesThemNamingWhere)
{
    // Data byte 5 is a stray 0xF8; cut.mid keeps 8 bytes, which holds that stray and stops inside
    // the note off, with the full length still stated, so both files need repairs naming track 1.
    Bytes song = concat({{0x00, 0x90, 0x3C, 0x64, 0x30, 0xF8, 0x30, 0x80, 0x3C, 0x40}, endOfTrack()});
    spit("stray.mid", oneTrackFile(song));
    spit("cut.mid", oneTrackFile(Bytes(song.begin(), song.begin() + 8), int64_t(song.size())));
    for (const char* name : {"stray.mid", "cut.mid"}) {
        SCOPED_TRACE(name);
        ToolRun mended = zorp("convert '" + path(name) + "' '" + path("out.mid") + "' -c quantizer");
        ASSERT_EQ(mended.status, 0) << mended.err;
        EXPECT_NE(mended.err.find(std::string(name) + ": repaired: track 1, byte "), std::string::npos) << mended.err;
        std::string out = slurp(path("out.mid"));
        MidiFile written;
        EXPECT_TRUE(readMidi(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()), written, true).ok);
        // Removing the output first lets the check at the end show that the strict run wrote no
        // file.
        std::filesystem::remove(path("out.mid"));
        ToolRun strict = zorp("convert '" + path(name) + "' '" + path("out.mid") + "' -c quantizer --strict");
        EXPECT_EQ(strict.status, 1);
        EXPECT_NE(strict.err.find(std::string(name) + ": track 1, byte "), std::string::npos) << strict.err;
        EXPECT_NE(strict.err.find("--strict"), std::string::npos) << strict.err;
        EXPECT_EQ(strict.err.find("repaired"), std::string::npos) << strict.err;
        EXPECT_FALSE(std::filesystem::exists(path("out.mid")));
    }
}

TEST_F(ZorpRepairs, APaddedFileConvertsWithARepairAndStrictRefusesIt)
{
    Bytes song = concat({{0x00, 0x90, 0x3C, 0x64, 0x30, 0x80, 0x3C, 0x40}, endOfTrack()});
    spit("plain.mid", oneTrackFile(song));
    spit("padded.mid", concat({oneTrackFile(song), Bytes(512, 0)}));
    // Both runs use seed 1, so the two outputs can differ only through the input; the padding must
    // change nothing written.
    ToolRun plain = zorp("convert '" + path("plain.mid") + "' '" + path("plain-out.mid") + "' -c quantizer --seed 1");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ToolRun padded = zorp("convert '" + path("padded.mid") + "' '" + path("out.mid") + "' -c quantizer --seed 1");
    ASSERT_EQ(padded.status, 0) << padded.err;
    // The repair names the offset where the padding starts, the size of the unpadded file.
    std::string repair = "padded.mid: repaired: byte " + std::to_string(oneTrackFile(song).size()) +
                         ": 512 bytes after the last track ignored";
    EXPECT_NE(padded.err.find(repair), std::string::npos) << padded.err;
    EXPECT_EQ(slurp(path("out.mid")), slurp(path("plain-out.mid")));
    std::filesystem::remove(path("out.mid"));
    // No --seed is passed here; the check concerns only the refusal, whose message names the
    // padding without " ignored".
    ToolRun strict = zorp("convert '" + path("padded.mid") + "' '" + path("out.mid") + "' -c quantizer --strict");
    EXPECT_EQ(strict.status, 1);
    EXPECT_NE(strict.err.find("512 bytes after the last track (refused by --strict)"), std::string::npos) << strict.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.mid")));
}

TEST_F(ZorpRepairs, AFileWithoutTracksConvertsAndDumps)
{
    // A header declaring 0 tracks, which reads without any repair.
    spit("empty.mid", smfHeader(1, 0, 96));
    ToolRun convert = zorp("convert '" + path("empty.mid") + "' '" + path("out.mid") + "' -c quantizer");
    ASSERT_EQ(convert.status, 0) << convert.err;
    // The converted file must equal the input byte for byte, just as a strict write-back of a
    // trackless file does above.
    EXPECT_EQ(slurp(path("out.mid")), slurp(path("empty.mid")));
    ToolRun dump = zorp("dump '" + path("empty.mid") + "'");
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("0 tracks"), std::string::npos) << dump.out;
}

}  // namespace
