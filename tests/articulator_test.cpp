// The articulator through its real plug-in, with the clock fixed so the
// draws are known: entry, selection, velocity, length, tempo, envelopes
// and the finish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../articulator/articulator_fields.h"
#include "event_table.h"
#include "plugin_run.h"
#include "variation.h"

namespace {

// Calls built from a neutral parameter block: every note may be selected
// (the phrase reference still runs), every percentage is 100 and every
// curve is neutral, so a test switches on only what it looks at.

consteval size_t at(std::string_view field) { return fieldNamed(ARTICULATOR_PARAMS, field).offset; }

// Byte offsets of the named fields in the articulator's parameter block, looked up at compile time
// through the consteval helper above, so every test writes a field by its name and never by a
// fixed number.
constexpr size_t STAMP_STAGE = at("stampStage"), OWN_STAGE = at("ownStage"), PITCH_LOW = at("pitchLow"),
                 PITCH_HIGH = at("pitchHigh"), PITCH_RELATIVE = at("pitchRelative"), DISTANCE_MIN = at("distanceMin"),
                 DISTANCE_MAX = at("distanceMax"), DISTANCE_MODE = at("distanceMode"), DISTANCE_OFF = at("distanceOff"),
                 EXPRESSION_CURVE = at("expressionCurve"), PITCHBEND_CURVE = at("pitchBendCurve"),
                 MODULATION_CURVE = at("modulationCurve"), TEMPO_PERCENT = at("tempoPercent"),
                 LENGTH_PERCENT = at("lengthPercent"), VELOCITY_PERCENT = at("velocityPercent"), LEGATO = at("legato"),
                 ENVELOPE_STEP = at("envelopeStep"), USE_OVERRIDE = at("useOverride"),
                 OVERRIDE_PAIR = at("overridePair"), OVERRIDE_SPREAD = at("overrideSpread");

// Writes the low 16 bits of value as two bytes, low byte first. A negative value goes in as its
// two's complement: -16 becomes 0xF0, 0xFF. Because it uses at(), an offset that reaches past the
// block throws std::out_of_range instead of writing outside it.
inline void put(ConvertCall& call, size_t offset, int value)
{
    call.params.at(offset) = uint8_t(value);
    call.params.at(offset + 1) = uint8_t(unsigned(value) >> 8);
}

// Points from..to (inclusive) of the curve at `curveOffset`.
inline void setCurve(ConvertCall& call, size_t curveOffset, int from, int to, int value)
{
    // Each curve point takes two bytes, so point i sits at curveOffset + 2 × i. Filling 0..127
    // writes all 128 points, which is 256 bytes.
    for (int i = from; i <= to; ++i) put(call, curveOffset + 2 * size_t(i), value);
}

// Builds the neutral call the file's tests start from. The pitch window is 0..127, the distance
// window is off, the expression curve is 100 and the pitch-bend curve 256 at every point, all
// three percentages are 100 and the envelope step is 120.
inline ConvertCall articulation(std::string_view table)
{
    ConvertCall call;
    // Zeroing the whole block first means every field not set below reads 0. That covers the stamp
    // stage, the distance mode, legato, the override and every modulation point.
    call.params.assign(ARTICULATOR_PARAMS.blockSize, 0);
    put(call, OWN_STAGE, 16);
    put(call, PITCH_HIGH, 127);
    put(call, DISTANCE_OFF, 1);
    setCurve(call, EXPRESSION_CURVE, 0, 127, 100);
    setCurve(call, PITCHBEND_CURVE, 0, 127, 256);
    put(call, TEMPO_PERCENT, 100);
    put(call, LENGTH_PERCENT, 100);
    put(call, VELOCITY_PERCENT, 100);
    put(call, ENVELOPE_STEP, 120);
    // Only the parameter bytes and the events are filled here. The scale and base pairs,
    // resolution, spare and controller keep ConvertCall's defaults until a test sets them.
    call.events = parseEvents(table);
    return call;
}

// Switches an aspect on. With both spreads 0 the strength is baseAmount
// (scale amount 100), unless the generator gives 32767.
inline void activate(ConvertCall& call, int aspect, int16_t baseAmount = 100, int16_t spread = 0)
{
    // The same spread goes into both the scale pair and the base pair.
    setPair(call.scale, aspect, 100, spread);
    setPair(call.base, aspect, baseAmount, spread);
}


// Runs the call through the real plug-in registered as "articulator".
ConvertOutcome run(const ConvertCall& call) { return runConverter("articulator", call); }

// Collects only note velocities, in output order. Tests that look at selection or velocity can
// then ignore the tempo, controller and end records.
std::vector<int> noteVelocities(const ConvertOutcome& out)
{
    std::vector<int> velocities;
    for (const Event& e : out.events)
        if (isNote(e)) velocities.push_back(noteVelocity(e));
    return velocities;
}

TEST(ArticulatorEntry, NothingActiveReturnsWithoutLocking)
{
    const char* list = "0 note 60 64 96; 384 end";
    // locks tells whether the plug-in is expected to lock the handle once. The setUp members are
    // captureless lambdas, so they convert to plain function pointers.
    struct Case {
        const char* label;
        void (*setUp)(ConvertCall&);
        bool locks;
    } cases[] = {
        {"both records zero", [](ConvertCall&) {}, false},
        {"expression pairs set, curve neutral", [](ConvertCall& c) { activate(c, VAR_EXPRESSION); }, false},
        {"override with amount 0 and spread 0 switches velocity off",
         [](ConvertCall& c) {
             // Velocity is switched on and the override is then pointed at it. The override's own
             // scale pair stays zero, which the case label gives as turning velocity off again, so
             // nothing locks.
             activate(c, VAR_VELOCITY);
             put(c, USE_OVERRIDE, 1);
             put(c, OVERRIDE_PAIR, VAR_VELOCITY);
         },
         false},
        {"override of pair 1 changes nothing",
         [](ConvertCall& c) {
             activate(c, VAR_VELOCITY);
             put(c, USE_OVERRIDE, 1);
             // Pointing the override at pair 1 leaves velocity on, so the call still locks.
             put(c, OVERRIDE_PAIR, VAR_START);
         },
         true},
        {"override of pair 7 changes nothing",
         [](ConvertCall& c) {
             activate(c, VAR_VELOCITY);
             put(c, USE_OVERRIDE, 1);
             put(c, OVERRIDE_PAIR, 7);
         },
         true},
        {"override switches an aspect on",
         [](ConvertCall& c) {
             // Only tempo's base pair is set, while the override's scale pair carries 100. Tempo
             // becomes active only through the override naming it, and the call locks.
             setPair(c.base, VAR_TEMPO, 100, 0);
             setPair(c.scale, VAR_OVERRIDE, 100, 0);
             put(c, USE_OVERRIDE, 1);
             put(c, OVERRIDE_PAIR, VAR_TEMPO);
         },
         true},
    };
    // Each case runs on a fresh call. Whenever a lock happens, it must be matched by an unlock.
    for (const Case& c : cases) {
        ConvertCall call = articulation(list);
        c.setUp(call);
        ConvertOutcome out = run(call);
        EXPECT_EQ(out.result, 1) << c.label;
        EXPECT_EQ(out.locks, c.locks ? 1 : 0) << c.label;
        EXPECT_EQ(out.unlocks, out.locks) << c.label;
        EXPECT_EQ(out.table(), canonicalTable(list)) << c.label;  // percentages are 100: nothing changes
    }
}

// The cases fit velocity + trunc(velocity × (percent − 100) / 100 × strength / 100), clamped to
// 0..127. For example, 100 at 120% with strength 150 gives 100 + 30 = 130, which is clamped to
// 127.
TEST(ArticulatorNote, VelocityScaledAndClamped)
{
    struct Case {
        int velocity, percent, strength, expected;
    } cases[] = {
        {64, 90, 100, 58},    // 64 + trunc(-6.4)
        {100, 120, 150, 127}, // 130 clamped
        {100, 0, 100, 0},     // clamped to 0, not 1
        {100, 90, 10, 99},    // strength 10: 100 + trunc(-1)
        {64, 100, 100, 64},   // 100 percent: unchanged
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation("0 note 60 " + std::to_string(c.velocity) + " 96; 384 end");
        // With spread 0 the drawn strength is the given base amount.
        activate(call, VAR_VELOCITY, int16_t(c.strength));
        put(call, VELOCITY_PERCENT, c.percent);
        ConvertOutcome out = run(call);
        ASSERT_EQ(out.result, 1);
        EXPECT_EQ(noteVelocities(out), std::vector<int>{c.expected}) << c.velocity << " at " << c.percent << "%";
    }
}

// A selected note comes out at 50% velocity and an unselected one keeps 100, so the velocity list
// shows which notes were selected. off = 1 switches the distance window off, leaving only the
// phrase reference to decide.
TEST(ArticulatorSelection, PhraseReferenceAndDistanceWindow)
{
    struct Case {
        const char* label;
        const char* list;
        // The cases fit a bound b counting as b × resolution / 16 ticks, truncated toward zero.
        // -16 at 96 gives -96 ticks, a quarter, and -1 at 120 gives -7.5, which truncates to -7.
        int mode, off, distanceMin, distanceMax, resolution;
        std::vector<int> velocities;
    } cases[] = {
        {"mode 0 without markers: only the first note",
         "0 note 60 100 48; 96 note 62 100 48; 192 note 64 100 48; 384 end",
         0,
         1,
         0,
         0,
         96,
         {50, 100, 100}},
        {"mode 0: the first note of each phrase",
         "0 note 60 100 48; 96 phrase; 96 note 62 100 48; 192 note 64 100 48; 384 end",
         0,
         1,
         0,
         0,
         96,
         {50, 50, 100}},
        {"mode 0 accepts only markers with byte 5 zero",
         "0 note 60 100 48; 96 phrase 5; 96 note 62 100 48; 384 end",
         0,
         1,
         0,
         0,
         96,
         {50, 100}},
        {"mode 2 counts as mode 0",
         "0 note 60 100 48; 96 note 62 100 48; 192 note 64 100 48; 384 end",
         2,
         1,
         0,
         0,
         96,
         {50, 100, 100}},
        {"mode 1: the last note before any marker or the end",
         "0 note 60 100 48; 96 note 62 100 48; 150 phrase 5; 192 note 64 100 48; 384 end",
         1,
         1,
         0,
         0,
         96,
         {100, 50, 50}},
        {"mode 1, -16..0: at most a quarter before the reference",
         "0 note 60 100 10; 96 phrase; 150 note 62 100 48; 384 end",
         1,
         0,
         -16,
         0,
         96,
         {50, 100}},
        {"mode 1, bounds truncate toward zero: -1 at 120 is -7",
         "0 note 60 100 8; 8 phrase; 20 note 62 100 7; 27 phrase; 400 end",
         1,
         0,
         -1,
         0,
         120,
         {100, 50}},
        {"mode 0, 0..16: within a quarter after the marker",
         "0 phrase; 50 note 60 100 10; 100 phrase; 200 note 62 100 10; 400 end",
         0,
         0,
         0,
         16,
         96,
         {50, 100}},
        {"a chord is never selected", "0 note 60 100 60; 0 note 64 100 60; 384 end", 0, 1, 0, 0, 96, {100, 100}},
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation(c.list);
        activate(call, VAR_VELOCITY);
        put(call, VELOCITY_PERCENT, 50);
        put(call, DISTANCE_MODE, c.mode);
        put(call, DISTANCE_OFF, c.off);
        put(call, DISTANCE_MIN, c.distanceMin);
        put(call, DISTANCE_MAX, c.distanceMax);
        // resolution is the only call member that differs between cases. It scales the distance
        // bounds.
        call.resolution = uint32_t(c.resolution);
        ConvertOutcome out = run(call);
        ASSERT_EQ(out.result, 1) << c.label;
        EXPECT_EQ(noteVelocities(out), c.velocities) << c.label;
    }
}

TEST(ArticulatorSelection, StageFilterAndStamp)
{
    // The first note carries no stage and the second carries stage 5. The phrase marker makes both
    // notes starts of a phrase, so under mode 0 both qualify apart from the stage filter.
    ConvertCall call = articulation("0 note 60 100 10 ch=2; 96 phrase; 96 note 62 100 10 st=5; 384 end");
    activate(call, VAR_VELOCITY);
    put(call, VELOCITY_PERCENT, 50);
    // With own stage 3 and the stamp on, the unstaged note is changed and stamped 3, while the
    // note at stage 5 passes through untouched.
    put(call, OWN_STAGE, 3);
    put(call, STAMP_STAGE, 1);
    expectDone(run(call), "0 note 60 50 10 ch=2 st=3; 96 phrase; 96 note 62 100 10 st=5; 384 end", "own stage 3");

    // 19 & 15 is 3, so both notes are stamped 3.
    put(call, OWN_STAGE, 19);  // lets every stage through; only the low nibble is stamped
    expectDone(run(call), "0 note 60 50 10 ch=2 st=3; 96 phrase; 96 note 62 50 10 st=3; 384 end", "own stage 19");

    // With the stamp off, no stage is written and the second note keeps its stage 5.
    put(call, STAMP_STAGE, 0);
    expectDone(run(call), "0 note 60 50 10 ch=2; 96 phrase; 96 note 62 50 10 st=5; 384 end", "no stamp");
}

// The cases fit the length rule of the velocity test applied to the note's length. At 50% and
// strength 200, 96 + trunc(96 × -0.5 × 2) = 0, and the length is then raised to 1. Doubling is cut
// where the same key starts again on any channel, since ch=3 still cuts.
TEST(ArticulatorNote, LengthScaledCutAndLegato)
{
    struct Case {
        const char* label;
        const char* list;
        int percent, strength, legato, mode;
        const char* expected;
    } cases[] = {
        {"50% at strength 200 gives 0, raised to 1", "0 note 60 100 96; 384 end", 50, 200, 0, 0,
         "0 note 60 100 1; 384 end"},
        {"doubled, cut where the same key starts", "0 note 60 100 96; 150 note 60 100 40 ch=3; 384 end", 200, 100, 0, 0,
         "0 note 60 100 150; 150 note 60 100 40 ch=3; 384 end"},
        {"doubled, another key does not cut", "0 note 60 100 96; 150 note 62 100 40; 384 end", 200, 100, 0, 0,
         "0 note 60 100 192; 150 note 62 100 40; 384 end"},
        {"legato: to the next note, whatever its key and the percentage",
         "0 note 60 100 10; 100 note 62 100 10; 384 end", 50, 100, 1, 0,
         "0 note 60 100 100; 100 note 62 100 10; 384 end"},
        {"legato: the last note to the end event", "0 note 60 100 10; 100 note 62 100 10; 384 end", 100, 100, 1, 1,
         "0 note 60 100 10; 100 note 62 100 284; 384 end"},
        {"legato past 65535 is stored as 65535", "0 note 60 100 10; 70000 end", 100, 100, 1, 0,
         "0 note 60 100 65535; 70000 end"},
        {"lengthened past the end event: the end time follows", "0 note 60 100 96; 100 end", 200, 100, 0, 0,
         "0 note 60 100 192; 192 end"},
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation(c.list);
        activate(call, VAR_LENGTH, int16_t(c.strength));
        put(call, LENGTH_PERCENT, c.percent);
        put(call, LEGATO, c.legato);
        // Mode 1 selects the last note before a marker or the end. That is how the legato case
        // reaches the second note and stretches it to the end event, 384 − 100 = 284.
        put(call, DISTANCE_MODE, c.mode);
        expectDone(run(call), c.expected, c.label);
    }
}

TEST(ArticulatorNote, LengtheningBlocksTheNextNote)
{
    // Both notes start a phrase, so with velocity alone both are selected and halved.
    const char* list = "0 phrase; 0 note 60 100 96; 100 phrase; 100 note 62 100 96; 400 end";
    ConvertCall call = articulation(list);
    activate(call, VAR_VELOCITY);
    put(call, VELOCITY_PERCENT, 50);
    expectDone(run(call), "0 phrase; 0 note 60 50 96; 100 phrase; 100 note 62 50 96; 400 end", "length inactive");

    // Doubled to 192, the first note now covers the second note's start at 100. The second note
    // comes out unselected, with velocity 100 and length 96.
    activate(call, VAR_LENGTH);
    put(call, LENGTH_PERCENT, 200);
    expectDone(run(call), "0 phrase; 0 note 60 50 192; 100 phrase; 100 note 62 100 96; 400 end", "lengthened");
}

// At 110% and strength 100 the tempo in force at the note's start is raised by a tenth and set
// back at the note's end. With no tempo event before the note, 120 is taken, giving 132 and then
// 120.
TEST(ArticulatorTempo, ChangedForTheNoteAndRestored)
{
    struct Case {
        const char* label;
        const char* list;
        const char* expected;
    } cases[] = {
        {"no tempo event: 132 at the start, 120 at the end", "0 note 60 100 96; 384 end",
         "0 tempo 132; 0 note 60 100 96; 96 tempo 120; 384 end"},
        {"a tempo event at the note's time is scaled in place", "0 tempo 100; 0 note 60 100 96; 384 end",
         "0 tempo 110; 0 note 60 100 96; 96 tempo 100; 384 end"},
        {"the tempo in force comes from an earlier event", "0 tempo 100; 48 phrase; 96 note 60 100 96; 384 end",
         "0 tempo 100; 48 phrase; 96 tempo 110; 96 note 60 100 96; 192 tempo 100; 384 end"},
        {"a tempo event at the note's end: no restore", "0 note 60 100 96; 96 tempo 90; 384 end",
         "0 tempo 132; 0 note 60 100 96; 96 tempo 90; 384 end"},
        {"inside, a scaled value equal to the last written keeps its value", "0 note 60 100 192; 96 tempo 120; 384 end",
         "0 tempo 132; 0 note 60 100 192; 96 tempo 120; 192 tempo 120; 384 end"},
        {"inside, another value is scaled and restored at the end", "0 note 60 100 192; 96 tempo 100; 384 end",
         "0 tempo 132; 0 note 60 100 192; 96 tempo 110; 192 tempo 100; 384 end"},
        {"a note of length 0: change and restore at one time, in that order", "0 note 60 100 0; 384 end",
         "0 tempo 132; 0 tempo 120; 0 note 60 100 0; 384 end"},
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation(c.list);
        activate(call, VAR_TEMPO);
        put(call, TEMPO_PERCENT, 110);
        expectDone(run(call), c.expected, c.label);
    }
}

TEST(ArticulatorTempo, ClampedAndUnchangedAtHundredPercent)
{
    ConvertCall call = articulation("0 tempo 240; 0 note 60 100 96; 384 end");
    activate(call, VAR_TEMPO, 400);
    put(call, TEMPO_PERCENT, 150);  // 240 + 288, clamped to 250
    expectDone(run(call), "0 tempo 250; 0 note 60 100 96; 96 tempo 240; 384 end", "clamped");

    // At 100% the tempo is unchanged. No tempo record is added, not even the restore.
    put(call, TEMPO_PERCENT, 100);
    expectDone(run(call), "0 tempo 240; 0 note 60 100 96; 384 end", "100 percent");
}

TEST(ArticulatorFinish, LengthenedNoteKeepsItsEventsBeforeTheEnd)
{
    // Three aspects act on one note. Doubling the note to 192 moves the end event to 192, and the
    // tempo restore and the expression's closing event land at 192 ahead of it.
    ConvertCall call = articulation("0 note 60 100 96; 100 end");
    activate(call, VAR_LENGTH);
    put(call, LENGTH_PERCENT, 200);
    activate(call, VAR_TEMPO);
    put(call, TEMPO_PERCENT, 110);
    activate(call, VAR_EXPRESSION);
    setCurve(call, EXPRESSION_CURVE, 0, 127, 50);
    // The step at 120 lies past the end event's time: only the closing event follows.
    expectDone(run(call), "0 tempo 132; 0 cc 7 50; 0 note 60 100 192; 192 tempo 120; 192 cc 7 100; 192 end");
}

TEST(ArticulatorFinish, RefusedAppendEndsTheCall)
{
    struct Case {
        const char* label;
        bool tempo;
        int spare;
        int result;
    } cases[] = {
        {"tempo, no room", true, 0, 0},
        {"envelope, room for its first event only", false, 1, 0},
        {"envelope, room for both", false, 2, 1},
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation("0 note 60 100 96; 384 end");
        if (c.tempo) {
            activate(call, VAR_TEMPO);
            put(call, TEMPO_PERCENT, 110);
        } else {
            activate(call, VAR_EXPRESSION);
            setCurve(call, EXPRESSION_CURVE, 0, 127, 50);
        }
        // spare sets the room the block has beyond the list. Tempo needs two appended records, a
        // change and a restore, and the envelope needs a start and a closing record. One spare is
        // therefore not enough for either, and two are enough for the envelope.
        call.spare = c.spare;
        ConvertOutcome out = run(call);
        EXPECT_EQ(out.result, c.result) << c.label;
        // A refused append ends the call with 0. The handle is then null, it is freed once and the
        // lock is left unreleased. On success the handle is locked and unlocked once and never
        // freed.
        EXPECT_EQ(out.handleNull, c.result == 0) << c.label;
        EXPECT_EQ(out.frees, c.result == 0 ? 1 : 0) << c.label;
        EXPECT_EQ(out.locks, 1) << c.label;
        EXPECT_EQ(out.unlocks, c.result) << c.label;
    }
}

TEST(ArticulatorTracking, ValuesInForceAtEachNote)
{
    // The first note's closing event is taken by the existing one at its
    // end; the second note starts from the value that event set.
    ConvertCall call = articulation("0 phrase; 0 note 60 100 96; 96 cc 7 50; 100 phrase; 100 note 62 100 96; 400 end");
    // A constant curve of 50 halves every value in force. In the first list 100 becomes 50 at the
    // first note and the 50 set at 96 becomes 25 at the second note.
    activate(call, VAR_EXPRESSION);
    setCurve(call, EXPRESSION_CURVE, 0, 127, 50);
    expectDone(run(call),
               "0 phrase; 0 cc 7 50; 0 note 60 100 96; 96 cc 7 50; 100 phrase; 100 cc 7 25; "
               "100 note 62 100 96; 196 cc 7 50; 400 end",
               "existing event at the end");

    // An event inside the first note: the note starts from the value before
    // it; the next note from its value as it was before the first note
    // rescaled it.
    call.events = parseEvents("0 phrase; 0 note 60 100 96; 50 cc 7 30; 100 phrase; 100 note 62 100 40; 200 end");
    // With a step of 40 the expected tables hold no step records inside either note, because the
    // halved value stays the same between steps. The 30 at tick 50 is halved to 15, and the value
    // 30 comes back at 96 and at 140.
    put(call, ENVELOPE_STEP, 40);
    expectDone(run(call),
               "0 phrase; 0 cc 7 50; 0 note 60 100 96; 50 cc 7 15; 96 cc 7 30; 100 phrase; 100 cc 7 15; "
               "100 note 62 100 40; 140 cc 7 30; 200 end",
               "event inside the note");
}

// from..to are the curve points set to value, and step is the tick distance between envelope
// steps. The cases fit point = time × 128 / note length. In the second case tick 3 of 256 lies at
// point 1.5, halfway between 100 and 120, hence 110.
TEST(ArticulatorEnvelope, ExpressionExamples)
{
    struct Case {
        const char* label;
        const char* list;
        int step, from, to, value;
        const char* expected;
    } cases[] = {
        {"150 at 120 is clamped to 127; 100 again at 240, no closing event", "0 note 60 100 480; 1000 end", 120, 32, 63,
         150, "0 note 60 100 480; 120 cc 7 127; 240 cc 7 100; 1000 end"},
        {"an existing event halfway between two points: 110", "0 note 60 100 256; 3 cc 7 100; 1000 end", 4, 2, 2, 120,
         "0 note 60 100 256; 3 cc 7 110; 4 cc 7 120; 8 cc 7 100; 1000 end"},
        {"an event at a step time (any channel) takes that step's place",
         "0 note 60 100 240 ch=1; 120 cc 7 80 ch=5; 1000 end", 120, 0, 127, 50,
         "0 cc 7 50 ch=1; 0 note 60 100 240 ch=1; 120 cc 7 40 ch=5; 240 cc 7 80 ch=1; 1000 end"},
        {"in an unsorted list an event at the end before the note still counts",
         "96 cc 7 64; 0 note 60 100 96; 400 end", 120, 0, 127, 50, "0 cc 7 32; 0 note 60 100 96; 96 cc 7 64; 400 end"},
    };
    for (const Case& c : cases) {
        ConvertCall call = articulation(c.list);
        activate(call, VAR_EXPRESSION);
        put(call, ENVELOPE_STEP, c.step);
        setCurve(call, EXPRESSION_CURVE, c.from, c.to, c.value);
        expectDone(run(call), c.expected, c.label);
    }
}

// Curve 40 at strength 150 gives 60 on the note's channel 3, and the closing event returns
// modulation to 0 at the note's end.
TEST(ArticulatorEnvelope, Modulation)
{
    ConvertCall call = articulation("0 note 60 100 96 ch=3; 384 end");
    activate(call, VAR_MODULATION, 150);
    setCurve(call, MODULATION_CURVE, 0, 127, 40);
    expectDone(run(call), "0 cc 1 60 ch=3; 0 note 60 100 96 ch=3; 96 cc 1 0 ch=3; 384 end", "constant curve");

    // One point, not interpolated: steps of 160 >> 3 = 20 ticks.
    call = articulation("0 note 60 100 480; 1000 end");
    activate(call, VAR_MODULATION, 150);
    // Point 5 only. At a step of 20 ticks over 480, tick 20 falls on point 5 (20 × 128 / 480 =
    // 5.3) and gives 60, and tick 40 falls on point 10 and gives 0.
    put(call, MODULATION_CURVE + 2 * 5, 40);
    call.resolution = 160;
    expectDone(run(call), "0 note 60 100 480; 20 cc 1 60; 40 cc 1 0; 1000 end", "point 5");
}

TEST(ArticulatorEnvelope, PitchBendThroughCoarseBend)
{
    ConvertCall call = articulation("0 bend 8242; 10 note 60 100 480 ch=2; 310 bend 8250; 1000 end");
    activate(call, VAR_PITCHBEND);
    // Only points 0..63 are raised above the neutral 256, so the bend record at 310 falls in the
    // neutral half.
    setCurve(call, PITCHBEND_CURVE, 0, 63, 266);
    // The event at 310 lies where the curve is neutral and still loses its low bits.
    expectDone(run(call),
               "0 bend 8242; 10 bend 8544 ch=2; 10 note 60 100 480 ch=2; 250 bend 8224 ch=2; 310 bend 8224; "
               "1000 end",
               "rewritten");

    call.events = parseEvents("0 bend 8242; 10 note 60 100 480 ch=2; 1000 end");
    // With the whole curve raised, no neutral stretch remains. The closing record at the note's
    // end, 10 + 480 = 490, restores the bend.
    setCurve(call, PITCHBEND_CURVE, 0, 127, 266);
    expectDone(run(call), "0 bend 8242; 10 bend 8544 ch=2; 10 note 60 100 480 ch=2; 490 bend 8224 ch=2; 1000 end",
               "restored as a coarse bend");
}

TEST(ArticulatorEnvelope, ExpressionControllerOneRescaledTwice)
{
    ConvertCall call = articulation("0 cc 1 100; 0 note 60 100 96; 384 end");
    // With the expression controller's low byte set to 1, both envelopes act on the one cc 1
    // record at the note's start. A step of 1000 is longer than the note, so each envelope has a
    // single step.
    call.controller = 0x301;  // only the low byte counts
    put(call, ENVELOPE_STEP, 1000);
    activate(call, VAR_EXPRESSION);
    setCurve(call, EXPRESSION_CURVE, 0, 127, 50);
    activate(call, VAR_MODULATION);
    setCurve(call, MODULATION_CURVE, 0, 127, 10);
    // Each closing event is written: the other's appended one is not seen.
    expectDone(run(call), "0 cc 1 60; 0 note 60 100 96; 96 cc 1 100; 96 cc 1 50; 384 end");
}

TEST(ArticulatorEnvelope, StepBelowOneLeavesTheEnvelopeOutButDraws)
{
    // Only curve point 127 is set. 50 makes the expression envelope active and 100 leaves it
    // neutral, which decides whether its draw happens at all.
    auto call = [](int step, bool expression) {
        ConvertCall c = articulation("0 note 60 100 96; 384 end");
        activate(c, VAR_EXPRESSION);
        put(c, EXPRESSION_CURVE + 2 * 127, expression ? 50 : 100);
        put(c, ENVELOPE_STEP, step);
        setPair(c.scale, VAR_LENGTH, 100, 50);  // a drawn strength of 50..151
        setPair(c.base, VAR_LENGTH, 100, 50);
        put(c, LENGTH_PERCENT, 200);
        return c;
    };
    // Step 0 leaves the expression records out but still takes the draw. Its table therefore
    // matches the one-step run and holds only the note and the end. Without the envelope, the
    // length takes an earlier draw and the table differs.
    ConvertOutcome left = run(call(0, true));
    ConvertOutcome oneStep = run(call(1000, true));  // one step, at the neutral start: no event
    ConvertOutcome inactive = run(call(0, false));
    ASSERT_EQ(left.result, 1);
    EXPECT_EQ(left.table(), oneStep.table());
    EXPECT_EQ(left.events.size(), 2u);
    EXPECT_NE(left.table(), inactive.table());  // the length took the next draw

    ConvertCall modulation = articulation("0 note 60 100 96; 384 end");
    activate(modulation, VAR_MODULATION);
    setCurve(modulation, MODULATION_CURVE, 0, 127, 10);
    // The modulation step is resolution >> 3, so 7 gives 0 and no modulation record is written.
    modulation.resolution = 7;  // a step of 0
    expectDone(run(modulation), "0 note 60 100 96; 384 end", "modulation step 0");
}

}  // namespace
