// The roller through its built plug-in: which notes are rolled, where their
// strokes go, how their velocity moves, and how the call ends. The clock is
// fixed at 1000, so the strength draws are known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "../roller/roller_fields.h"
#include "convcore.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"

namespace {

// The per-group arrays of the parameter block, indexed by group.
constexpr std::string_view MIN_ROOM = "minRoom", ROLL_STEP = "rollStep", START_OFFSET = "startOffset",
                           MAX_STROKES = "maxStrokes", WINDOW_START = "windowStart", WINDOW_END = "windowEnd";

struct RollerSettings {
    Params params{ROLLER_PARAMS};
    RollerSettings()
    {
        ownStage(1);
        for (int g = 0; g < 4; ++g) factor(g, 1.0);
    }
    RollerSettings& stampStage(int v) { return field("stampStage", v); }
    RollerSettings& ownStage(int v) { return field("ownStage", v); }
    RollerSettings& keys(int g, std::initializer_list<int> keys)
    {
        size_t slot = 6 * size_t(g);
        for (int key : keys) field("rollKeys", key, slot++);
        return *this;
    }
    RollerSettings& set(std::string_view groupField, int g, int v) { return field(groupField, v, size_t(g)); }
    RollerSettings& factor(int g, double f) { return field("velocityFactor", f, size_t(g)); }
    RollerSettings& minVelocity(int v) { return field("minVelocity", v); }
    RollerSettings& useOverride(int spread)
    {
        field("useOverride", 1);
        return field("overrideSpread", spread);
    }
    RollerSettings& field(std::string_view name, double v, size_t element = 0)
    {
        params.set(name, v, element);
        return *this;
    }
};

// Group 0 rolls key 38 with strokes every 2 units from 2 units after the note.
RollerSettings beatRoll()
{
    RollerSettings s;
    s.keys(0, {38}).set(ROLL_STEP, 0, 2).set(START_OFFSET, 0, 2);
    return s;
}

ConvertCall callWith(const RollerSettings& settings, std::string_view table)
{
    ConvertCall call;
    call.params = settings.params.bytes();
    call.events = parseEvents(table);
    return call;
}

// Records, in list order, that are notes of the key: the rolled note and its strokes.
std::vector<Event> notesOf(const ConvertOutcome& out, int key)
{
    std::vector<Event> notes;
    for (const Event& e : out.events)
        if (isNote(e) && noteKey(e) == key) notes.push_back(e);
    return notes;
}

std::vector<int> strokeVelocities(const ConvertOutcome& out, int key)
{
    std::vector<int> v;
    std::vector<Event> notes = notesOf(out, key);
    for (size_t i = 1; i < notes.size(); ++i) v.push_back(noteVelocity(notes[i]));
    return v;
}

TEST(Roller, NotesOnEveryBeatRollUpToTheNextNoteOrBarLine)
{
    // One note shorter than its stroke becomes longer; strokes copy channel and stage.
    ConvertCall call = callWith(beatRoll(), "0 tempo 120; 0 note 38 100 48 ch=3; 96 note 38 90 5;"
                                            "192 note 38 80 48; 250 cc 7 64; 288 note 38 70 200; 384 end");
    ConvertOutcome out = runConverter("roller", call);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 tempo 120; 0 note 38 100 12 ch=3; 24 note 38 100 12 ch=3;"
                                          "48 note 38 100 12 ch=3; 72 note 38 100 12 ch=3;"
                                          "96 note 38 90 12; 120 note 38 90 12; 144 note 38 90 12; 168 note 38 90 12;"
                                          "192 note 38 80 12; 216 note 38 80 12; 240 note 38 80 12;"
                                          "250 cc 7 64; 264 note 38 80 12;"
                                          "288 note 38 70 12; 312 note 38 70 12; 336 note 38 70 12; 360 note 38 70 12;"
                                          "372 end"));  // the end time is recomputed, here lowered
    EXPECT_EQ(out.used, 19 * 8);
}

TEST(Roller, StampsStageAndTakesOnlyNotesBelowOwnStage)
{
    RollerSettings s = beatRoll();
    s.stampStage(1).ownStage(19).set(MAX_STROKES, 0, 1);  // stamps the low four bits: 3
    ConvertOutcome out =
        runConverter("roller", callWith(s, "0 note 38 100 48 ch=5 st=2; 384 note 38 100 48 st=15; 800 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 38 100 12 ch=5 st=3; 24 note 38 100 12 ch=5 st=3;"
                                          "384 note 38 100 12 st=3; 408 note 38 100 12 st=3; 420 end"));

    s.ownStage(2);
    out = runConverter("roller", callWith(s, "0 note 38 100 48 ch=5 st=2; 384 note 38 100 48 st=1; 800 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 38 100 48 ch=5 st=2; 384 note 38 100 12 st=2;"
                                          "408 note 38 100 12 st=2; 420 end"));
}

TEST(Roller, BarWindow)
{
    struct Case {
        int windowStart, windowEnd, time;
        bool rolled;
    } cases[] = {
        {0, -8, 304, false},  // 80 ticks before the bar line: past N - 96
        {0, -8, 288, true},   // exactly 96 before it
        {0, -8, 384, true},   // on a bar line: the start of the next bar
        {2, 0, 12, false},    // before 24 ticks into the bar
        {2, 0, 408, true},    // 24 ticks into the second bar
        {0, 0, 360, true},    // windowEnd 0: up to the bar line
    };
    for (const Case& c : cases) {
        RollerSettings s = beatRoll();
        s.set(WINDOW_START, 0, c.windowStart).set(WINDOW_END, 0, c.windowEnd).set(START_OFFSET, 0, 0);
        std::string input = std::to_string(c.time) + " note 38 100 48; 2000 end";
        ConvertOutcome out = runConverter("roller", callWith(s, input));
        SCOPED_TRACE(input);
        expectDone(out);
        if (c.rolled) {
            ASSERT_GE(out.events.size(), 3u);
            EXPECT_EQ(noteLength(out.events[0]), 12);
        } else {
            EXPECT_EQ(out.table(), canonicalTable(input));
        }
    }
}

TEST(Roller, RollLimitAndRoom)
{
    struct Case {
        const char* what;
        RollerSettings settings;
        const char* input;
        const char* expected;
    } cases[] = {
        {"a later note of the group limits the roll, whatever its stage and channel",
         beatRoll().keys(0, {38, 40}),
         "0 note 38 100 48; 48 note 40 90 10 ch=9 st=15; 500 end",
         "0 note 38 100 12; 24 note 38 100 12; 48 note 40 90 10 ch=9 st=15; 58 end"},
        {"a note of another group does not limit it",
         beatRoll().keys(1, {40}),
         "288 note 38 100 48; 300 note 40 90 10; 500 end",
         "288 note 38 100 12; 300 note 40 90 10; 312 note 38 100 12; 336 note 38 100 12; 360 note 38 100 12;"
         "372 end"},
        {"the search stops at the next bar line",
         beatRoll(),
         "288 note 38 100 48; 420 note 38 90 10 st=15; 500 end",
         "288 note 38 100 12; 312 note 38 100 12; 336 note 38 100 12; 360 note 38 100 12;"
         "420 note 38 90 10 st=15; 430 end"},
        {"room of exactly minRoom is enough",
         beatRoll().keys(0, {38, 40}).set(MIN_ROOM, 0, 4),
         "0 note 38 100 48; 48 note 40 90 10 st=15; 500 end",
         "0 note 38 100 12; 24 note 38 100 12; 48 note 40 90 10 st=15; 58 end"},
        {"less room than minRoom",
         beatRoll().keys(0, {38, 40}).set(MIN_ROOM, 0, 5),
         "0 note 38 100 48; 48 note 40 90 10 st=15; 500 end",
         "0 note 38 100 48; 48 note 40 90 10 st=15; 500 end"},
        {"a note of the group at the same time leaves no room but a stroke before it",
         beatRoll().keys(0, {38, 40}).set(START_OFFSET, 0, -2),
         "96 note 38 100 48; 96 note 40 90 10 st=15; 500 end",
         "72 note 38 100 12; 96 note 38 100 12; 96 note 40 90 10 st=15; 108 end"},
        {"the first stroke's step must end within the limit",
         beatRoll().keys(0, {38, 40}),
         "0 note 38 100 48; 47 note 40 90 10 st=15; 500 end",
         "0 note 38 100 48; 47 note 40 90 10 st=15; 500 end"},
    };
    for (const Case& c : cases) {
        ConvertOutcome out = runConverter("roller", callWith(c.settings, c.input));
        EXPECT_EQ(out.table(), canonicalTable(c.expected)) << c.what;
    }
}

TEST(Roller, GroupPrecedenceAndKeyZero)
{
    // Key 40 is in groups 1 and 3: group 1's settings roll it. Key 41 is only
    // in group 3, so it does not limit key 40's roll, but key 40 limits 41's.
    RollerSettings s;
    s.keys(0, {1, 2, 3, 4, 5, 6}).keys(1, {40, 50, 51, 52, 53, 54}).keys(3, {41, 40, 55, 56, 57, 58});
    s.set(ROLL_STEP, 1, 2).set(START_OFFSET, 1, 2).set(MAX_STROKES, 1, 2);
    s.set(ROLL_STEP, 3, 4).set(START_OFFSET, 3, 1);
    ConvertOutcome out =
        runConverter("roller", callWith(s, "0 note 40 100 48; 12 note 41 90 48; 300 note 40 80 10 st=15; 900 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 40 100 12; 12 note 41 90 12; 24 note 40 100 12; 24 note 41 90 12;"
                                          "48 note 40 100 12; 72 note 41 90 12; 120 note 41 90 12;"
                                          "168 note 41 90 12; 216 note 41 90 12; 300 note 40 80 10 st=15; 310 end"));

    // A slot holding 0 takes key 0: group 1 is the first group with one.
    RollerSettings zero;
    zero.keys(0, {38, 39, 40, 41, 42, 43}).keys(1, {50});
    zero.set(ROLL_STEP, 1, 3).set(START_OFFSET, 1, 3).set(MAX_STROKES, 1, 1);
    out = runConverter("roller", callWith(zero, "0 note 0 100 48; 384 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 0 100 12; 36 note 0 100 12; 48 end"));
}

TEST(Roller, StrokeCount)
{
    // At resolution 8 a unit is 1 tick; 255/1 time makes a bar of 8160 ticks,
    // room for a stroke on every tick after the note.
    struct Case {
        int maxStrokes;
        size_t strokes;
    } cases[] = {{3, 3}, {0, 1024}, {-1, 8160}, {-32768, 8160}};
    for (const Case& c : cases) {
        RollerSettings s;
        s.keys(0, {38}).set(ROLL_STEP, 0, 1).set(START_OFFSET, 0, 1).set(MAX_STROKES, 0, c.maxStrokes);
        ConvertCall call = callWith(s, "0 note 38 100 48; 9000 end");
        call.resolution = 8;
        call.timeSig = 0x00FF;
        call.spare = 9000;
        ConvertOutcome out = runConverter("roller", call);
        expectDone(out);
        std::vector<Event> notes = notesOf(out, 38);
        ASSERT_EQ(notes.size(), c.strokes + 1) << "maxStrokes " << c.maxStrokes;
        EXPECT_EQ(noteLength(notes[0]), 0);  // the smaller of step - 1 and the unit
        EXPECT_EQ(eventTime(notes[1]), 1);
        EXPECT_EQ(eventTime(notes.back()), int32_t(c.strokes));
    }
}

TEST(Roller, NothingWrittenLeavesTheListUnsortedAndItsEndTime)
{
    // Velocity 100 under minVelocity 101: stamped and shortened, no stroke.
    RollerSettings s = beatRoll();
    s.stampStage(1).ownStage(5).minVelocity(101);
    const char* input = "96 note 38 100 48 ch=2; 50 cc 7 64; 1000 end";  // out of order on purpose
    ConvertCall call = callWith(s, input);
    setPair(call.scale, VAR_VELOCITY, 100, 10);
    setPair(call.base, VAR_VELOCITY, 100, 10);
    ConvertOutcome out = runConverter("roller", call);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("96 note 38 100 12 ch=2 st=5; 50 cc 7 64; 1000 end"));
    EXPECT_EQ(out.used, 24);
}

TEST(Roller, EndTimeAfterTheSortCountsEveryRecordBeforeTheFirstEndEvent)
{
    // Two strokes (24, 48) of 12 ticks. The end time is the latest end over
    // the records the sort puts before the first end event: records that
    // came behind the end event count; a second end event stops the count
    // and takes the time, while the first, sorted last, keeps its parked time.
    RollerSettings s = beatRoll();
    s.set(MAX_STROKES, 0, 2);
    struct Case {
        const char* what;
        const char* input;
        const char* expected;
    } cases[] = {
        {"a later record behind the end event", "0 note 38 100 48; 384 end; 500 cc 7 64",
         "0 note 38 100 12; 24 note 38 100 12; 48 note 38 100 12; 500 cc 7 64; 500 end"},
        {"a long note behind the end event, not rolled", "0 note 38 100 48; 384 end; 100 note 38 90 700",
         "0 note 38 100 12; 24 note 38 100 12; 48 note 38 100 12; 100 note 38 90 700; 800 end"},
        {"a second end event behind the first", "0 note 38 100 48; 384 end; 30 end",
         "0 note 38 100 12; 24 note 38 100 12; 36 end; 48 note 38 100 12; 16777215 end"},
    };
    for (const Case& c : cases) {
        ConvertOutcome out = runConverter("roller", callWith(s, c.input));
        expectDone(out);
        EXPECT_EQ(out.table(), canonicalTable(c.expected)) << c.what;
    }
}

TEST(Roller, UnwrittenStrokesStillCount)
{
    // Velocity 10 doubling per stroke: 20 is under minVelocity 30 and is not
    // written, but it is one of the three strokes and its time passes.
    RollerSettings s = beatRoll();
    s.factor(0, 2.0).minVelocity(30).set(MAX_STROKES, 0, 3);
    ConvertCall call = callWith(s, "0 note 38 10 48; 384 end");
    setPair(call.scale, VAR_VELOCITY, 100, 0);
    setPair(call.base, VAR_VELOCITY, 100, 0);
    ConvertOutcome out = runConverter("roller", call);
    EXPECT_EQ(out.table(), canonicalTable("0 note 38 10 12; 48 note 38 40 12; 72 note 38 80 12; 84 end"));

    // Strokes before tick 0 are not written; they count, and the velocity
    // halves through them: 50 and 25 fall before 0, 12 and 6 are written.
    s = beatRoll();
    s.factor(0, 0.5).set(START_OFFSET, 0, -2).set(ROLL_STEP, 0, 1).set(MAX_STROKES, 0, 4);
    call = callWith(s, "0 note 38 100 48; 384 end");
    setPair(call.scale, VAR_VELOCITY, 100, 0);
    setPair(call.base, VAR_VELOCITY, 100, 0);
    out = runConverter("roller", call);
    EXPECT_EQ(out.table(), canonicalTable("0 note 38 100 11; 0 note 38 12 11; 12 note 38 6 11; 23 end"));
}

TEST(Roller, VelocitySequences)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double factor;
        int16_t scaleAmount;  // the strength, with no spread and a base amount of 100
        int velocity;
        std::vector<int> expected;
    } cases[] = {
        {0.5, 100, 100, {50, 25, 12, 6, 3, 1, 1}},
        {1.1, 100, 100, {110, 121, 127, 127}},
        {0.9, 100, 100, {90, 81, 72, 64, 57}},
        {0.8, 50, 100, {90, 81, 72, 64, 57}},
        {0.9, 1000, 100, {60, 36, 21, 12, 7}},    // a strength above 400 is 400
        {0.5, -100, 100, {100, 100, 100}},        // a negative strength is 0
        {1.0, 100, 200, {127, 127}},              // a factor of 1.0 still clamps
        {nan, 100, 100, {1, 1, 1}},
        {inf, 100, 100, {127, 127}},
        {-inf, 100, 100, {1, 1}},
        {1e300, 100, 100, {127, 127}},
        {inf, 100, 0, {1, 127}},  // infinity times 0 is NaN, then 1 grows without bound
    };
    for (const Case& c : cases) {
        RollerSettings s;
        s.keys(0, {38}).set(ROLL_STEP, 0, 1).set(START_OFFSET, 0, 1).factor(0, c.factor).factor(1, 0.5);
        ConvertCall call = callWith(s, "0 note 38 " + std::to_string(c.velocity) + " 48; 384 end");
        setPair(call.scale, VAR_VELOCITY, c.scaleAmount, 0);
        setPair(call.base, VAR_VELOCITY, 100, 0);
        ConvertOutcome out = runConverter("roller", call);
        std::vector<int> velocities = strokeVelocities(out, 38);
        ASSERT_EQ(velocities.size(), 31u);
        velocities.resize(c.expected.size());
        EXPECT_EQ(velocities, c.expected) << "factor " << c.factor << ", strength " << c.scaleAmount;
    }
}

TEST(Roller, FactorsOfExactlyOneSwitchVelocityVariationOff)
{
    // With every factor 1.0 the strokes keep the note's velocity, even one
    // above 127 that a velocity change would clamp; any other factor, even
    // in a group with no notes, switches the change on.
    for (double otherFactor : {1.0, std::nextafter(1.0, 2.0)}) {
        RollerSettings s = beatRoll();
        s.factor(3, otherFactor).set(MAX_STROKES, 0, 2);
        ConvertCall call = callWith(s, "0 note 38 200 48; 384 end");
        setPair(call.scale, VAR_VELOCITY, 400, 100);
        setPair(call.base, VAR_VELOCITY, 100, 100);
        ConvertOutcome out = runConverter("roller", call);
        int expected = otherFactor == 1.0 ? 200 : 127;
        EXPECT_EQ(strokeVelocities(out, 38), std::vector<int>({expected, expected})) << otherFactor;
    }
}

TEST(Roller, OneDrawPerRolledNote)
{
    // Spread 100 around 100 at clock 1000: the draws give strengths 20, 50,
    // 164, 86. A note of factor 1.0 takes a draw; notes that fail a test
    // (stage, a step of 0, too little room) take none.
    RollerSettings s;
    s.keys(0, {38}).keys(1, {40}).keys(2, {42}).keys(3, {44}).factor(1, 0.5);
    for (int g = 0; g < 4; ++g) s.set(ROLL_STEP, g, 2).set(START_OFFSET, g, 2).set(MAX_STROKES, g, 3);
    s.set(ROLL_STEP, 2, 0).set(MIN_ROOM, 3, 100);
    ConvertCall call = callWith(s, "0 note 40 100 48; 384 note 38 100 48; 768 note 40 100 48 st=15;"
                                   "768 note 42 100 48; 768 note 44 100 48; 1152 note 40 100 48; 1536 end");
    setPair(call.scale, VAR_VELOCITY, 100, 100);
    setPair(call.base, VAR_VELOCITY, 100, 100);
    ConvertOutcome out = runConverter("roller", call);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 note 40 100 12; 24 note 40 90 12; 48 note 40 81 12; 72 note 40 72 12;"
                                          "384 note 38 100 12; 408 note 38 100 12; 432 note 38 100 12;"
                                          "456 note 38 100 12;"
                                          "768 note 40 100 48 st=15; 768 note 42 100 48; 768 note 44 100 48;"
                                          "1152 note 40 100 12; 1176 note 40 17 12; 1200 note 40 3 12;"
                                          "1224 note 40 1 12; 1236 end"));
}

TEST(Roller, OverrideReplacesTheVelocityPairOfACopy)
{
    struct Case {
        int16_t overrideAmount, overrideSpread;
        std::vector<int> expected;
    } cases[] = {
        {50, 0, {90, 81, 72}},     // strength 50 with factor 0.8
        {0, 0, {100, 100, 100}},  // an override of nothing switches the variation off
    };
    for (const Case& c : cases) {
        RollerSettings s = beatRoll();
        s.factor(0, 0.8).useOverride(c.overrideSpread).set(MAX_STROKES, 0, 3);
        ConvertCall call = callWith(s, "0 note 38 100 48; 384 end");
        setPair(call.scale, VAR_VELOCITY, 100, 0);
        setPair(call.scale, VAR_OVERRIDE, c.overrideAmount, 7);
        setPair(call.base, VAR_VELOCITY, 100, 0);
        VariationRecord before = call.scale;
        ConvertOutcome out = runConverter("roller", call);
        EXPECT_EQ(strokeVelocities(out, 38), c.expected) << "override amount " << c.overrideAmount;
        EXPECT_EQ(std::memcmp(&before, &call.scale, sizeof before), 0);  // the host's record is not written
    }
}

TEST(Roller, BarLengthHeldIn16Bits)
{
    // 180/1 time at resolution 96 is a bar of 69120 ticks, held as 3584. The
    // roll stops at the wrapped bar line.
    RollerSettings s;
    s.keys(0, {38}).set(ROLL_STEP, 0, 40).set(START_OFFSET, 0, 40);
    ConvertCall call = callWith(s, "0 note 38 100 48; 80000 end");
    call.timeSig = 0x00B4;
    ConvertOutcome out = runConverter("roller", call);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 note 38 100 12; 480 note 38 100 12; 960 note 38 100 12;"
                                          "1440 note 38 100 12; 1920 note 38 100 12; 2400 note 38 100 12;"
                                          "2880 note 38 100 12; 2892 end"));

    // A bar of 0 ticks, or one that wraps negative (40000 as -25536), has no
    // bar lines: nothing is done and the block is not locked.
    struct Case {
        uint32_t timeSig, resolution;
    } nothing[] = {{0x0200, 96}, {0x0204, 10000}};
    for (const Case& c : nothing) {
        ConvertCall none = callWith(beatRoll(), "0 note 38 100 48; 384 end");
        none.timeSig = c.timeSig;
        none.resolution = c.resolution;
        ConvertOutcome result = runConverter("roller", none);
        EXPECT_EQ(result.result, 1);
        EXPECT_EQ(result.locks, 0);
        EXPECT_EQ(result.table(), canonicalTable("0 note 38 100 48; 384 end"));
    }
}

TEST(Roller, StepBelowOneTickLeavesTheNote)
{
    // A negative step, or a resolution under 8 (a unit of 0), never reaches
    // the limit: the note is left as it was, and no strength is drawn for it.
    struct Case {
        int rollStep;
        uint32_t resolution;
    } cases[] = {{0, 96}, {-1, 96}, {2, 7}};
    for (const Case& c : cases) {
        RollerSettings s = beatRoll();
        s.set(ROLL_STEP, 0, c.rollStep).stampStage(1);
        ConvertCall call = callWith(s, "0 note 38 100 48; 384 end");
        call.resolution = c.resolution;
        ConvertOutcome out = runConverter("roller", call);
        expectDone(out);
        EXPECT_EQ(out.table(), canonicalTable("0 note 38 100 48; 384 end")) << "step " << c.rollStep;
    }
}

TEST(Roller, NoKeySetReturnsWithoutLocking)
{
    RollerSettings s;  // every slot 0
    s.set(ROLL_STEP, 0, 2).set(START_OFFSET, 0, 2);
    ConvertCall call = callWith(s, "0 note 0 100 48; 384 end");
    call.used = 12;  // not even a valid list: it is never looked at
    ConvertOutcome out = runConverter("roller", call);
    EXPECT_EQ(out.result, 1);
    EXPECT_EQ(out.locks, 0);
    EXPECT_EQ(out.used, 12);
    EXPECT_EQ(out.table(), canonicalTable("0 note 0 100 48"));

    // With a key set, the same list is refused untouched.
    call = callWith(beatRoll(), "0 note 38 100 48; 384 end");
    call.used = 12;
    out = runConverter("roller", call);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.lockCount, 0u);
    EXPECT_FALSE(out.handleNull);
}

TEST(Roller, RefusedAppendFreesTheBlock)
{
    // Room for one stroke and then none; or none at all.
    for (int32_t spare : {1, 0}) {
        ConvertCall call = callWith(beatRoll(), "0 note 38 100 48; 384 end");
        call.spare = spare;
        ConvertOutcome out = runConverter("roller", call);
        EXPECT_EQ(out.result, 0);
        EXPECT_TRUE(out.handleNull);
        EXPECT_EQ(out.frees, 1);
        EXPECT_EQ(out.unlocks, 0);
    }
}

}  // namespace
