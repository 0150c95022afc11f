// The doubler through the real plug-in: the copy of each candidate (key,
// time, length, velocity), the distance modes, the finish (sort, same-key
// trim, purge, end time), and the refused append. Also the one-sweep trim
// against the direct walk on random lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "../doubler/doubler_fields.h"
#include "../doubler/same_key_trim.h"
#include "doubler_walks.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"
#include "random_lists.h"

namespace {

// The doubler's parameter block, field by field; by default every note is
// a candidate and its copy is unchanged.
struct Settings {
    int stampStage = 0, ownStage = 16, pitchLow = 0, pitchHigh = 127, pitchRelative = 0;
    int distanceMin = 0, distanceMax = 0, distanceMode = 0;
    int lengthMin = 0, lengthMax = 0, lengthWindowOn = 0;
    int transpose = 0, fromPrevKey = 0, shift = 0, keepLength = 1, copyLength = 0, clipToNote = 0;
    double velocityScale = 1.0;

    // Every field is written by name through DOUBLER_PARAMS, so a test never depends on where a
    // field sits in the block; velocityScale is the one field passed as a double.
    std::vector<uint8_t> block() const
    {
        return Params(DOUBLER_PARAMS)
            .set("stampStage", stampStage)
            .set("ownStage", ownStage)
            .set("pitchLow", pitchLow)
            .set("pitchHigh", pitchHigh)
            .set("pitchRelative", pitchRelative)
            .set("distanceMin", distanceMin)
            .set("distanceMax", distanceMax)
            .set("distanceMode", distanceMode)
            .set("lengthMin", lengthMin)
            .set("lengthMax", lengthMax)
            .set("lengthWindowOn", lengthWindowOn)
            .set("transpose", transpose)
            .set("fromPrevKey", fromPrevKey)
            .set("shift", shift)
            .set("keepLength", keepLength)
            .set("copyLength", copyLength)
            .set("clipToNote", clipToNote)
            .set("velocityScale", velocityScale)
            .bytes();
    }
};

// Resolution 96 and time signature 0x0204 are what most tests use; capacity is left as ConvertCall
// gives it, and RefusedAppendFreesTheBlock sets it on the returned call.
ConvertCall doublerCall(const Settings& s, std::string_view table, uint32_t resolution = 96, uint32_t timeSig = 0x0204)
{
    ConvertCall call;
    call.params = s.block();
    call.events = parseEvents(table);
    call.resolution = resolution;
    call.timeSig = timeSig;
    return call;
}

// Runs the doubler and checks that it finished normally.
ConvertOutcome runDoubler(const Settings& s, std::string_view table, uint32_t resolution = 96,
                          uint32_t timeSig = 0x0204)
{
    ConvertOutcome out = runConverter("doubler", doublerCall(s, table, resolution, timeSig));
    expectDone(out);
    return out;
}

// The notes of one key in the result.
std::vector<Event> notesOfKey(const ConvertOutcome& out, int key)
{
    // Only notes are kept, and they stay in result order, so index 0 is the first note of that key
    // in the output list.
    std::vector<Event> found;
    for (const Event& e : out.events)
        if (isNote(e) && noteKey(e) == key) found.push_back(e);
    return found;
}

// The times of the notes with odd keys: the copies, when the list holds
// even keys only and the copies are transposed by 1.
std::vector<int32_t> copyTimes(const ConvertOutcome& out)
{
    // Ties this helper to tests that feed only even keys and set transpose to 1; with any other
    // transpose, originals and copies would mix in the result.
    std::vector<int32_t> times;
    for (const Event& e : out.events)
        if (isNote(e) && noteKey(e) % 2 == 1) times.push_back(eventTime(e));
    return times;
}

// Out-of-range keys move by whole octaves until they fit 0..127: 110+24=134 gives 122, 0-1 gives
// 11, and 5-13=-8 gives 4. The extreme 16-bit transposes land on the nearest key of the same pitch
// class.
TEST(DoublerCopy, KeyFoldsIntoRangeKeepingPitchClass)
{
    struct Case {
        int key, transpose, copyKey;
    } cases[] = {
        {60, 12, 72},  {120, 12, 120}, {110, 24, 122}, {0, -1, 11},
        {5, -13, 4},   {10, -22, 0},   {127, 32767, 122}, {0, -32768, 4},
    };
    for (const Case& c : cases) {
        Settings s;
        s.transpose = c.transpose;
        s.shift = 16;  // one quarter at 96: the copy lies clear of its note
        std::string note = std::to_string(c.key);
        // The expected end event drops from 200 to 106, the end of the copy, so each case checks
        // the finish as well as the copy.
        ConvertOutcome out = runDoubler(s, "0 note " + note + " 100 10; 200 end");
        EXPECT_EQ(out.table(), canonicalTable("0 note " + note + " 100 10; 96 note " + std::to_string(c.copyKey) +
                                              " 100 10; 106 end"))
            << c.key << " + " << c.transpose;
    }
}

TEST(DoublerCopy, ShiftTruncatesTowardZeroAndStopsAtZero)
{
    struct Case {
        uint32_t resolution;
        int shift, noteTime, copyTime;
    } cases[] = {
        {120, -1, 100, 93},   // -120 / 16 truncates to -7, not -8
        {100, -3, 100, 82},   // -18.75 truncates to -18
        {120, 1, 100, 107},
        {96, -1, 100, 94},
        {96, -4, 10, 0},      // -14 is raised to 0
    };
    // The shift in ticks is shift*resolution/16: -1 at 120 is -7.5 and becomes -7. Compare
    // DistanceModes, where the distance bounds round down instead.
    for (const Case& c : cases) {
        Settings s;
        s.transpose = 1;
        s.shift = c.shift;
        // Transpose 1 keeps the copy off key 60, so the same-key trim cannot cut or remove the
        // note or its copy.
        ConvertOutcome out = runDoubler(s, std::to_string(c.noteTime) + " note 60 100 5; 300 end", c.resolution);
        std::vector<Event> copies = notesOfKey(out, 61);
        ASSERT_EQ(copies.size(), 1u) << out.table();
        EXPECT_EQ(eventTime(copies[0]), c.copyTime) << "shift " << c.shift << " at " << c.resolution;
        // keepLength defaults to 1, so the copy has the note's length whatever the shift.
        EXPECT_EQ(noteLength(copies[0]), 5);
    }
}

TEST(DoublerCopy, LengthAndClipToNote)
{
    struct Case {
        const char* what;
        uint32_t resolution;
        int shift, keepLength, copyLength, clipToNote, transpose;
        const char* input;
        const char* expected;
    } cases[] = {
        {"copy starting after the note's end: no copy", 96, 640, 1, 0, 1, 0, "0 note 60 100 100; 200 end",
         "0 note 60 100 100; 200 end"},
        {"kept length clipped to the note's end, the note cut at the copy", 16, 40, 1, 0, 1, 0,
         "0 note 60 100 100; 200 end", "0 note 60 100 40; 40 note 60 100 60; 100 end"},
        {"copy length clipped", 16, 0, 0, 200, 1, 7, "0 note 60 100 100; 300 end",
         "0 note 60 100 100; 0 note 67 100 100; 100 end"},
        {"clipped to one tick", 16, 99, 1, 0, 1, 2, "0 note 60 100 100; 300 end",
         "0 note 60 100 100; 99 note 62 100 1; 100 end"},
        {"clipped to nothing", 16, 100, 1, 0, 1, 2, "0 note 60 100 100; 300 end", "0 note 60 100 100; 300 end"},
        {"no clip: the copy outlasts the note", 16, 50, 1, 0, 0, 2, "0 note 60 100 100; 300 end",
         "0 note 60 100 100; 50 note 62 100 100; 150 end"},
        // 16387 * 64 / 16 = 65548 is stored as 12; the clip compares what is stored
        {"copy length stored in 16 bits before the clip", 64, 0, 0, 16387, 1, 5, "0 note 60 100 20; 100 end",
         "0 note 60 100 20; 0 note 65 100 12; 20 end"},
        {"negative copy length stored in 16 bits", 16, 0, 0, -4, 0, 5, "0 note 60 100 20; 100 end",
         "0 note 60 100 20; 0 note 65 100 65532; 65532 end"},
    };
    // At resolution 16 the shift and copyLength fields equal ticks. In the clip cases the copy is
    // cut back to its note's end: a copy at 40 with kept length 100 keeps 60. A copy starting at
    // or after the end is not added. Where transpose is 0, the same-key trim also cuts the note at
    // its copy.
    for (const Case& c : cases) {
        Settings s;
        s.shift = c.shift;
        s.keepLength = c.keepLength;
        s.copyLength = c.copyLength;
        s.clipToNote = c.clipToNote;
        s.transpose = c.transpose;
        EXPECT_EQ(runDoubler(s, c.input, c.resolution).table(), canonicalTable(c.expected)) << c.what;
    }
}

TEST(DoublerCopy, VelocityScaledTruncatedAndClamped)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int velocity;
        double scale;
        int copyVelocity;
    } cases[] = {
        {1, 0.5, 1},      {100, 1.5, 127},  {100, 0.8, 80},  {100, 0.7, 70},  // 70, not 69: rounded to double
        {0, 1.0, 1},      {127, 1.0, 127},  {99, 1.0 / 3, 33}, {100, -2.0, 1},
        {127, 1e308, 127}, {100, std::nan(""), 1}, {100, inf, 127}, {100, -inf, 1},
        {0, inf, 1},  // 0 * inf is NaN
        {200, 0.5, 100},  // a velocity byte above 127 is scaled as it stands
    };
    // Each expected velocity is the note's velocity times the scale, truncated and held to 1..127.
    // 100*0.8 gives 80, 99/3 gives 33, and a velocity of 0 with scale 1 is raised to 1; NaN and
    // negative products also give 1.
    for (const Case& c : cases) {
        Settings s;
        s.transpose = 1;
        s.velocityScale = c.scale;
        ConvertOutcome out = runDoubler(s, "0 note 60 " + std::to_string(c.velocity) + " 10; 100 end");
        std::vector<Event> copies = notesOfKey(out, 61);
        ASSERT_EQ(copies.size(), 1u) << out.table();
        EXPECT_EQ(noteVelocity(copies[0]), c.copyVelocity) << c.velocity << " x " << c.scale;
        // Scaling touches only the copy, so the original note is checked for its unchanged
        // velocity.
        EXPECT_EQ(noteVelocity(notesOfKey(out, 60).at(0)), c.velocity);  // the note keeps its own
    }
}

TEST(DoublerCopy, FromPrevKeyAndStamp)
{
    // With stampStage 1, each candidate gets ownStage written as its stage. fromPrevKey bases the
    // copy's key on the previous note's key: 60+12 gives 72. The copy takes its time, velocity and
    // channel from the note being doubled.
    Settings s;
    s.stampStage = 1;
    s.ownStage = 3;
    s.fromPrevKey = 1;
    s.transpose = 12;
    // The first note has no previous note: stamped, not doubled. The second
    // builds on the first one's key; its copy carries the stamp.
    EXPECT_EQ(runDoubler(s, "0 note 60 100 10 ch=2; 100 note 64 90 10 ch=5; 300 end").table(),
              canonicalTable("0 note 60 100 10 ch=2 st=3; 100 note 64 90 10 ch=5 st=3;"
                             "100 note 72 90 10 ch=5 st=3; 110 end"));
    // Nothing appended: the stamp stays, the list is not sorted and its end
    // time stays as it came.
    EXPECT_EQ(runDoubler(s, "0 note 60 100 10 st=1; 50 cc 7 1; 20 cc 7 2; 300 end").table(),
              canonicalTable("0 note 60 100 10 st=3; 50 cc 7 1; 20 cc 7 2; 300 end"));
}

// The tables run at resolution 16. Key and length windows include both bounds: lengths 10 and 20
// pass, and 9 and 21 do not. In relative mode the step from the previous key is tested: 62-60=2
// and 72-68=4 pass, 68-62=6 does not, and the first note is not copied. Notes whose stage equals
// ownStage are skipped.
TEST(DoublerSelection, BlockFieldsReachTheCandidateTest)
{
    struct Case {
        const char* what;
        std::function<void(Settings&)> set;
        const char* input;
        std::vector<int32_t> copies;
    } cases[] = {
        {"stage", [](Settings& s) { s.ownStage = 2; },
         "0 note 60 100 10 st=1; 20 note 62 100 10 st=2; 40 note 64 100 10; 100 end", {0, 40}},
        {"absolute key window", [](Settings& s) { s.pitchLow = 61, s.pitchHigh = 62; },
         "0 note 60 100 10; 20 note 62 100 10; 40 note 64 100 10; 100 end", {20}},
        {"relative key window", [](Settings& s) { s.pitchRelative = 1, s.pitchLow = 2, s.pitchHigh = 4; },
         "0 note 60 100 10; 20 note 62 100 10; 40 note 68 100 10; 60 note 72 100 10; 100 end", {20, 60}},
        {"length window", [](Settings& s) { s.lengthWindowOn = 1, s.lengthMin = 10, s.lengthMax = 20; },
         "0 note 60 100 9; 20 note 62 100 10; 40 note 64 100 20; 70 note 66 100 21; 100 end", {20, 40}},
        {"free start and free end", [](Settings&) {},
         "0 note 60 100 30; 20 note 62 100 5; 50 note 64 100 10; 100 end", {50}},
    };
    // The last case shows a note that overlaps a neighbour is never a candidate, even with every
    // window open: 60 sounds over the start of 62, so only 64 is copied.
    for (const Case& c : cases) {
        Settings s;
        s.transpose = 1;
        c.set(s);
        EXPECT_EQ(copyTimes(runDoubler(s, c.input, 16)), c.copies) << c.what;
    }
}

// Bounds are min*resolution/16 and max*resolution/16 ticks: 2..3 at 96 gives 12..18. Mode 1
// measures position in the bar; at 0x0204 and 96 the bar lines fall every 384 ticks, as the first
// two cases show. Modes 2 and 3 measure from the previous note's start or end, mode 4 from the
// previous marker, and mode 5 is the note's start minus the next marker's time.
TEST(DoublerSelection, DistanceModes)
{
    struct Case {
        const char* what;
        uint32_t resolution, timeSig;
        int mode, min, max;
        const char* input;
        std::vector<int32_t> copies;
    } cases[] = {
        {"bar position, on the bar line only", 96, 0x0204, 1, 0, 0,
         "0 note 60 100 10; 200 note 62 100 10; 384 note 64 100 10; 400 note 66 100 10; 800 end", {0, 384}},
        {"bar position 16 lies in 12..18", 96, 0x0204, 1, 2, 3,
         "0 note 60 100 10; 200 note 62 100 10; 384 note 64 100 10; 400 note 66 100 10; 800 end", {400}},
        {"bar of 0 ticks: untested", 96, 0x0200, 1, 5, 5, "0 note 60 100 10; 200 note 62 100 10; 300 end", {0, 200}},
        // 40000 ticks held in 16 bits are -25536: 30000 lies 4464 into its bar
        {"bar held in 16 bits", 10000, 0x0204, 1, 0, 8, "20000 note 60 100 10; 30000 note 62 100 10; 40000 end",
         {30000}},
        {"since the previous start; the first note untested", 16, 0x0204, 2, 600, 600,
         "0 note 60 100 10; 100 note 62 100 10; 700 note 64 100 10; 900 end", {0, 700}},
        {"since the previous end", 16, 0x0204, 3, 60, 60,
         "0 note 60 100 40; 100 note 62 100 10; 200 note 64 100 10; 300 end", {0, 100}},
        {"previous marker: the first record is its own reference", 16, 0x0204, 4, 0, 0, "10 note 60 100 10; 100 end",
         {10}},
        {"previous marker with byte 5 of 0", 16, 0x0204, 4, 60, 60,
         "0 cc 7 1; 40 phrase; 70 phrase 3; 100 note 60 100 10; 200 end", {100}},
        {"no such marker: the first record", 16, 0x0204, 4, 80, 80,
         "20 cc 7 1; 70 phrase 3; 100 note 60 100 10; 200 end", {100}},
        {"a first record that is a marker with byte 5 set", 16, 0x0204, 4, 80, 80,
         "20 phrase 3; 100 note 60 100 10; 200 end", {100}},
        {"next marker, any byte 5", 16, 0x0204, 5, -30, -30, "100 note 60 100 10; 130 phrase 3; 200 end", {100}},
        {"next marker: the end event", 16, 0x0204, 5, -50, -50, "100 note 60 100 10; 150 end", {100}},
        {"d = -1 is not tested", 16, 0x0204, 5, 5, 5, "100 note 60 100 1; 101 phrase; 200 end", {100}},
        {"d = -2 is tested", 16, 0x0204, 5, 5, 5, "100 note 60 100 1; 102 phrase; 200 end", {}},
        {"bounds round down: -1 at 120 is -8", 120, 0x0204, 5, -1, -1, "100 note 60 100 8; 108 phrase; 200 end", {100}},
        {"bounds round down: -7 lies outside", 120, 0x0204, 5, -1, -1, "100 note 60 100 7; 107 phrase; 200 end", {}},
        {"mode 0", 16, 0x0204, 0, 5, 5, "100 note 60 100 10; 200 end", {100}},
        {"mode 6 counts as 0", 16, 0x0204, 6, 5, 5, "100 note 60 100 10; 200 end", {100}},
        {"mode -1 counts as 0", 16, 0x0204, -1, 5, 5, "100 note 60 100 10; 200 end", {100}},
    };
    // Each case checks only the copy times, which shows which notes passed the distance test. In
    // mode 5, a note at 100 with its marker at 130 measures -30; a distance of exactly -1 is never
    // tested, so that note is copied whatever the bounds.
    for (const Case& c : cases) {
        Settings s;
        s.transpose = 1;
        s.distanceMode = c.mode;
        s.distanceMin = c.min;
        s.distanceMax = c.max;
        EXPECT_EQ(copyTimes(runDoubler(s, c.input, c.resolution, c.timeSig)), c.copies) << c.what;
    }
}

TEST(DoublerFinish, EndTimeRaisedToACopyOrLoweredToTheLatestEnd)
{
    Settings s;
    s.transpose = 2;
    s.shift = 40;
    EXPECT_EQ(runDoubler(s, "0 note 60 100 480; 500 end", 16).table(),
              canonicalTable("0 note 60 100 480; 40 note 62 100 480; 520 end"));
    // The copy now ends at 40+410=450, before the note's end at 480, so the end event is lowered
    // from 500 to 480 rather than raised.
    s.keepLength = 0;
    s.copyLength = 410;
    EXPECT_EQ(runDoubler(s, "0 note 60 100 480; 500 end", 16).table(),
              canonicalTable("0 note 60 100 480; 40 note 62 100 410; 480 end"));
}

TEST(DoublerFinish, LateTimesStayBeforeTheEndEvent)
{
    // Times from 0x800000 on must still sort ahead of the end event, and an
    // end past the largest 24-bit time is capped there rather than wrapped.
    Settings s;
    // With no shift the copy starts on its note's time, so both share the late time that must
    // still sort ahead of the end event.
    s.transpose = 1;
    EXPECT_EQ(runDoubler(s, "9437184 note 60 100 10; 9437194 end").table(),
              canonicalTable("9437184 note 60 100 10; 9437184 note 61 100 10; 9437194 end"));
    s.keepLength = 0;
    s.copyLength = 160;  // 960 ticks: the copy ends past the largest time
    EXPECT_EQ(runDoubler(s, "16777200 note 60 100 10; 16777215 end").table(),
              canonicalTable("16777200 note 60 100 10; 16777200 note 61 100 960; 16777215 end"));
}

TEST(DoublerFinish, NoCandidateLeavesTheListAsItCame)
{
    Settings s;
    // Stage 0 matches the notes, which carry no stage, so nothing is a candidate. The records stay
    // unsorted, the end stays at 700, and used is 40: five records of 8 bytes each, the size
    // implied by the capacities in RefusedAppendFreesTheBlock.
    s.ownStage = 0;
    const char* list = "50 note 60 100 100; 10 note 60 100 0; 60 note 60 100 10; 30 cc 7 1; 700 end";
    ConvertOutcome out = runDoubler(s, list);
    EXPECT_EQ(out.table(), canonicalTable(list));
    EXPECT_EQ(out.used, 40);
}

TEST(DoublerFinish, TrimPassShortensAndRemoves)
{
    struct Case {
        const char* what;
        std::function<void(Settings&)> set;
        const char* input;
        const char* expected;
    } cases[] = {
        {"a copy on its own note: the note sorts first and is removed",
         [](Settings& s) { s.velocityScale = 0.5; }, "0 note 60 100 50; 100 end", "0 note 60 50 50; 50 end"},
        {"every note of length 0 is removed",
         [](Settings& s) { s.transpose = 1, s.keepLength = 0, s.copyLength = 0, s.ownStage = 2; },
         "0 note 60 100 0; 10 note 62 100 20; 40 note 64 100 0 st=3; 50 note 66 100 10 st=3; 100 end",
         "10 note 62 100 20; 50 note 66 100 10 st=3; 60 end"},
        {"notes of any stage cut where the next of their key starts",
         [](Settings& s) { s.transpose = 1, s.ownStage = 2; },
         "0 note 60 100 100 st=5; 50 note 60 100 100 st=5; 150 note 60 100 10 st=5; 200 note 64 100 10; 400 end",
         "0 note 60 100 50 st=5; 50 note 60 100 100 st=5; 150 note 60 100 10 st=5; 200 note 64 100 10;"
         "200 note 65 100 10; 210 end"},
        {"nothing marked: a removed record that came in stays", [](Settings& s) { s.transpose = 1; },
         "0 note 60 100 10; 5 raw ff fc 01 02 03; 100 end",
         "0 note 60 100 10; 0 note 61 100 10; 5 raw ff fc 01 02 03; 10 end"},
        {"something marked: the purge drops it too", [](Settings&) {},
         "0 note 60 100 10; 5 raw ff fc 01 02 03; 100 end", "0 note 60 100 10; 10 end"},
    };
    // Both raw-record cases check that the purge runs only when the trim marked something. Without
    // a transpose the copy lands on its own note, which the trim removes, and then the purge also
    // drops the raw record that came in.
    for (const Case& c : cases) {
        Settings s;
        c.set(s);
        EXPECT_EQ(runDoubler(s, c.input).table(), canonicalTable(c.expected)) << c.what;
    }
}

TEST(DoublerFinish, RefusedAppendFreesTheBlock)
{
    Settings s;
    s.transpose = 1;
    for (int32_t capacity : {24, 32, 39}) {  // room for no copy, for one, for one and 7 bytes
        ConvertCall call = doublerCall(s, "0 note 60 100 10; 20 note 62 100 10; 100 end");
        // Three records fill 24 bytes and two copies need 16 more, so all three capacities fall
        // short. Each must end with result 0, a null handle, one free and no unlock.
        call.capacity = capacity;
        ConvertOutcome out = runConverter("doubler", call);
        EXPECT_EQ(out.result, 0) << capacity;
        EXPECT_TRUE(out.handleNull) << capacity;
        EXPECT_EQ(out.frees, 1) << capacity;
        EXPECT_EQ(out.unlocks, 0) << capacity;
    }
}

// Random lists sorted as the finish leaves them: a few keys so that notes
// collide, lengths from 0 to past the list, other kinds in between, and
// now and then records behind the end event, which neither pass may touch.
const ListShape finishedLists{
    .count = {0, 40},
    .times = Range{0, 300},
    .kinds = {controllerKind(1, 7, ANY_VALUE, 0), metaKind(1, EV_PHRASE), metaKind(1, EV_DELETED),
              noteKind(7, {60, 63}, 100, {{1, {0, 65535}}, {1, 0}, {8, {0, 150}}}, ANY_BYTE)},
    .sorted = true,
    .end = {EndAt::Time, {{1, 0x7FFFFF}, {1, {0, 400}}}},  // half the lists end far behind every note
    .behindEnd = {0, 1},
};

TEST(SameKeyTrim, SweepMatchesTheDirectWalk)
{
    std::mt19937 rng(20240611);
    int marked = 0, shortened = 0;
    for (int round = 0; round < 5000; ++round) {
        // The walk and the sweep each work on their own copy of the same list, so any difference
        // comes from the trim alone.
        std::vector<Event> original = randomList(rng, finishedLists), walked = original, swept = original;
        bool walkMarked = trimSameKeyOverlapsByWalk(walked.data());
        bool sweepMarked = trimSameKeyOverlaps(swept.data());
        ASSERT_EQ(sweepMarked, walkMarked) << formatEvents(walked);
        ASSERT_EQ(formatEvents(swept), formatEvents(walked)) << "round " << round;
        // The byte comparison catches differences that formatEvents might not show, such as fields
        // of records behind the end event.
        ASSERT_EQ(std::memcmp(swept.data(), walked.data(), walked.size() * sizeof(Event)), 0);
        marked += walkMarked;
        // A note counts as shortened when its length after the walk is below its starting length;
        // the walk's output equals the sweep's by this point.
        for (size_t i = 0; i < original.size(); ++i)
            shortened += isNote(walked[i]) && noteLength(walked[i]) < noteLength(original[i]);
    }
    EXPECT_GT(marked, 1000);  // the lists exercise removal
    EXPECT_GT(shortened, 1000);
}

TEST(SameKeyTrim, WalkStopsAtTheLimitAndTheEndEvent)
{
    std::vector<Event> list = parseEvents("0 note 60 1 50; 10 note 61 1 5; 50 note 60 1 5; 60 end; 60 note 61 1 5");
    // The result is the earlier of the limit and the start of the next note of the same key, found
    // before the end event. Key 61 after the end event is never reached, so the limit of 100 comes
    // back unchanged.
    EXPECT_EQ(trimToSameKey(&list[0], 50), 50);  // the note of its key starts at the limit
    EXPECT_EQ(trimToSameKey(&list[0], 51), 50);
    EXPECT_EQ(trimToSameKey(&list[1], 100), 100);  // nothing of key 61 before the end event
    EXPECT_EQ(trimToSameKey(&list[2], 0), 0);
}

}  // namespace
