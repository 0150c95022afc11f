// The smoother through the real plug-in: jumps of the followed controller
// become ramps, pulled back before the next stop when there is no room.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../smoother/smoother_fields.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"
#include "random_lists.h"

namespace {

std::vector<uint8_t> smootherParams(int jumpThreshold, int rampStep)
{
    Params p(SMOOTHER_PARAMS);
    p.block.bytes.assign(p.block.bytes.size(), 0xA5);  // junk in the bytes the smoother does not read
    return p.set("jumpThreshold", jumpThreshold).set("rampStep", rampStep).bytes();
}

ConvertOutcome smooth(std::string_view table, int jumpThreshold = 20, int rampStep = 10, uint32_t controller = 7,
                      int32_t spare = 256)
{
    ConvertCall call;
    call.params = smootherParams(jumpThreshold, rampStep);
    call.events = parseEvents(table);
    call.controller = controller;
    call.spare = spare;
    return runConverter("smoother", call);
}

struct Case {
    const char* name;
    const char* in;
    const char* out;
    int jumpThreshold = 20;
    int rampStep = 10;
    uint32_t controller = 7;
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConvertOutcome out = smooth(c.in, c.jumpThreshold, c.rampStep, c.controller);
        expectDone(out);
        EXPECT_EQ(out.table(), canonicalTable(c.out));
    }
}

TEST(Smoother, WorkedExamples)
{
    runCases({
        {"room for the ramp at the jump", "0 cc 7 0; 100 cc 7 100; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 100 cc 7 20; 110 cc 7 40; 120 cc 7 60; 130 cc 7 80; 140 cc 7 100; 500 note 60 100 10; 600 end"},
        {"pulled back one step before the note", "0 cc 7 0; 100 cc 7 100; 120 note 60 100 10; 600 end",
         "0 cc 7 0; 70 cc 7 20; 80 cc 7 40; 90 cc 7 60; 100 cc 7 80; 110 cc 7 100; 120 note 60 100 10; 600 end"},
        {"pulled back over the previous value, which is removed",
         "80 cc 7 0; 100 cc 7 100; 120 note 60 100 10; 600 end",
         "70 cc 7 20; 80 cc 7 40; 90 cc 7 60; 100 cc 7 80; 110 cc 7 100; 120 note 60 100 10; 600 end"},
        {"a fall in steps of -17", "0 cc 7 100; 200 cc 7 30; 500 note 60 100 10; 600 end",
         "0 cc 7 100; 200 cc 7 83; 210 cc 7 66; 220 cc 7 49; 230 cc 7 30; 500 note 60 100 10; 600 end"},
        {"no room after tick 0: the jump stays", "0 cc 7 0; 30 cc 7 100; 40 note 60 100 10; 600 end",
         "0 cc 7 0; 30 cc 7 100; 40 note 60 100 10; 600 end"},
    });
}

TEST(Smoother, JumpTestPlacementAndFollowedEvents)
{
    runCases({
        {"a change of exactly the threshold stays", "0 cc 7 50; 100 cc 7 70; 500 note 60 100 10; 600 end",
         "0 cc 7 50; 100 cc 7 70; 500 note 60 100 10; 600 end"},
        {"one more is two ramp events, the last exact", "0 cc 7 50; 100 cc 7 71; 500 note 60 100 10; 600 end",
         "0 cc 7 50; 100 cc 7 60; 110 cc 7 71; 500 note 60 100 10; 600 end"},
        {"the first followed event is never replaced", "100 cc 7 127; 500 note 60 100 10; 600 end",
         "100 cc 7 127; 500 note 60 100 10; 600 end"},
        {"next stop at the jump's own tick", "0 cc 7 0; 100 cc 7 100; 100 note 60 100 10; 600 end",
         "0 cc 7 0; 50 cc 7 20; 60 cc 7 40; 70 cc 7 60; 80 cc 7 80; 90 cc 7 100; 100 note 60 100 10; 600 end"},
        {"a ramp that exactly fills the room to the next stop counts as pulled back",
         "0 note 60 100 10; 100 cc 7 0; 100 cc 7 100; 150 note 62 100 10; 600 end",
         "0 note 60 100 10; 100 cc 7 20; 110 cc 7 40; 120 cc 7 60; 130 cc 7 80; 140 cc 7 100; 150 note 62 100 10;"
         "600 end"},
        {"the end event is the next stop", "0 note 60 100 10; 10 cc 7 0; 100 cc 7 100; 120 end",
         "0 note 60 100 10; 10 cc 7 0; 70 cc 7 20; 80 cc 7 40; 90 cc 7 60; 100 cc 7 80; 110 cc 7 100; 120 end"},
        {"channels are one sequence; the ramp takes the jump's channel",
         "0 cc 7 0 ch=0; 100 cc 7 100 ch=3; 120 cc 7 100 ch=5; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 70 cc 7 20 ch=3; 80 cc 7 40 ch=3; 90 cc 7 60 ch=3; 100 cc 7 80 ch=3; 110 cc 7 100 ch=3;"
         "120 cc 7 100 ch=5; 500 note 60 100 10; 600 end"},
        {"other kinds neither set the value nor stop the search",
         "0 cc 7 0; 50 cc 8 127; 60 bend 9000; 70 tempo 90; 100 cc 7 100; 115 cc 8 0; 120 phrase;"
         "135 raw ff 10 01 02 03; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 50 cc 8 127; 60 bend 9000; 70 tempo 90; 100 cc 7 20; 110 cc 7 40; 115 cc 8 0; 120 phrase;"
         "120 cc 7 60; 130 cc 7 80; 135 raw ff 10 01 02 03; 140 cc 7 100; 500 note 60 100 10; 600 end"},
        {"a record that came in removed is no value and is purged",
         "0 cc 7 0; 50 raw ff fc 07 64 00; 100 cc 7 10; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 100 cc 7 10; 500 note 60 100 10; 600 end"},
        {"values are unsigned bytes", "0 cc 7 0; 100 cc 7 200; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 100 cc 7 100; 110 cc 7 200; 500 note 60 100 10; 600 end", 100},
        {"only the controller argument's low byte counts", "0 cc 7 0; 100 cc 7 100; 500 note 60 100 10; 600 end",
         "0 cc 7 0; 100 cc 7 50; 110 cc 7 100; 500 note 60 100 10; 600 end", 50, 10, 0x3407},
    });
}

TEST(Smoother, BackwardRemovalTakesOnlyTheFollowedController)
{
    // The ramp for the jump at 100 is pulled back to 60, the previous value's
    // time: the walk back marks the followed event at 60 (another channel)
    // and passes the note, bend and other controller in the way.
    ConvertOutcome out = smooth("10 cc 7 0; 20 note 60 100 5; 60 cc 7 0 ch=1; 62 cc 10 99; 64 bend 9000;"
                                "65 note 62 100 5; 100 cc 7 100 ch=2; 110 note 64 100 5; 600 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("10 cc 7 0; 20 note 60 100 5; 60 cc 7 20 ch=2; 62 cc 10 99; 64 bend 9000;"
                                          "65 note 62 100 5; 70 cc 7 40 ch=2; 80 cc 7 60 ch=2; 90 cc 7 80 ch=2;"
                                          "100 cc 7 100 ch=2; 110 note 64 100 5; 600 end"));
}

TEST(Smoother, BackwardRemovalStopsAtTheFirstEarlierRecord)
{
    // Out of order on entry: the note at 50 ends the walk back from the jump,
    // so the followed event at 85 before it stays although it lies after the
    // ramp's start (60).
    ConvertOutcome out = smooth("0 cc 7 0; 85 cc 7 0; 50 note 60 100 5; 95 cc 7 0; 100 cc 7 100;"
                                "110 note 62 100 5; 600 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 cc 7 0; 50 note 60 100 5; 60 cc 7 20; 70 cc 7 40; 80 cc 7 60;"
                                          "85 cc 7 0; 90 cc 7 80; 100 cc 7 100; 110 note 62 100 5; 600 end"));
}

TEST(Smoother, EarlierRampsSurviveALaterPulledBackRamp)
{
    // The first jump ramps 80..120; the second is pulled back to 115 and
    // removes the followed event at 130, but the first ramp's event at 120,
    // appended behind the end event, is not seen and stays.
    ConvertOutcome out = smooth("0 cc 7 0; 100 cc 7 100; 130 cc 7 100 ch=1; 150 cc 7 0; 165 note 60 100 10; 600 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 cc 7 0; 80 cc 7 20; 90 cc 7 40; 100 cc 7 60; 110 cc 7 80; 115 cc 7 80;"
                                          "120 cc 7 100; 125 cc 7 60; 135 cc 7 40; 145 cc 7 20; 155 cc 7 0;"
                                          "165 note 60 100 10; 600 end"));
}

TEST(Smoother, WithoutNotesOrUsableSettingsTheListIsOnlyPurged)
{
    const char* withJump = "0 cc 7 0; 50 raw ff fc 00 00 00; 100 cc 7 100; 500 note 60 100 10; 600 end";
    const char* purged = "0 cc 7 0; 100 cc 7 100; 500 note 60 100 10; 600 end";
    struct Settings {
        int jumpThreshold, rampStep;
    } unusable[] = {{0, 10}, {-20, 10}, {20, 0}, {20, -10}, {-32768, -32768}};
    for (Settings s : unusable) {
        SCOPED_TRACE(testing::Message() << "threshold " << s.jumpThreshold << ", step " << s.rampStep);
        ConvertOutcome out = smooth(withJump, s.jumpThreshold, s.rampStep);
        expectDone(out);
        EXPECT_EQ(out.table(), canonicalTable(purged));
    }

    ConvertOutcome noNotes = smooth("0 cc 7 0; 50 raw ff fc 00 00 00; 100 cc 7 100; 200 bend 0; 600 end");
    expectDone(noNotes);
    EXPECT_EQ(noNotes.table(), canonicalTable("0 cc 7 0; 100 cc 7 100; 200 bend 0; 600 end"));
}

TEST(Smoother, RefusedAppendFreesTheBlockAndReturnsZero)
{
    // The jump needs five ramp events behind the four records.
    const char* list = "0 cc 7 0; 100 cc 7 100; 500 note 60 100 10; 600 end";
    struct {
        int32_t capacity;
        int32_t result;
    } cases[] = {{32, 0}, {32 + 16, 0}, {32 + 39, 0}, {32 + 40, 1}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "capacity " << c.capacity);
        ConvertCall call;
        call.params = smootherParams(20, 10);
        call.events = parseEvents(list);
        call.capacity = c.capacity;
        ConvertOutcome out = runConverter("smoother", call);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.handleNull, c.result == 0);
        EXPECT_EQ(out.frees, c.result == 0 ? 1 : 0);
        EXPECT_EQ(out.locks, 1);
        EXPECT_EQ(out.unlocks, c.result);  // no unlock of a freed block
    }
}

TEST(Smoother, WideRampsStayInsideTheTimeRange)
{
    // Threshold 1 and the largest step: 255 ramp events 32767 ticks apart,
    // a span of 8355585 ticks, near the top of the 24-bit range.
    const int32_t step = 32767, count = 255;
    struct {
        const char* in;
        int32_t start;
    } cases[] = {
        {"0 cc 7 0; 8388608 cc 7 255; 16777215 note 60 100 10; 16777215 end", 8388608},  // fits at the jump
        {"0 cc 7 0; 16777000 cc 7 255; 16777215 note 60 100 10; 16777215 end", 16777215 - count * step},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.in);
        ConvertOutcome out = smooth(c.in, 1, step, 7, 300);
        expectDone(out);
        ASSERT_EQ(out.events.size(), size_t(count + 3));
        EXPECT_EQ(formatEvent(out.events[0]), formatEvent(parseEvents("0 cc 7 0")[0]));
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(formatEvent(out.events[1 + i]),
                      formatEvent(makeEvent(c.start + i * step, 0xB0, 7, uint8_t(i + 1))))
                << "ramp event " << i;
        EXPECT_EQ(formatEvents({out.events.end() - 2, out.events.end()}),
                  canonicalTable("16777215 note 60 100 10; 16777215 end"));
    }

    // The same span from a jump near tick 0 would start before it: no ramp.
    const char* early = "0 cc 7 0; 100 cc 7 255; 8000000 note 60 100 10; 8000000 end";
    ConvertOutcome out = smooth(early, 1, step);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable(early));
}

// Random ordered lists: whatever the settings, the call returns a sound list
// (in order, end event last with its time, nothing marked) and every record
// that is not of the followed controller comes through unchanged and in order.
TEST(Smoother, RandomListsComeOutSound)
{
    std::mt19937 rng(20240611);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    // Mostly the followed controller (7), with values past 127, often
    // several events at one time.
    const ListShape orderedLists{
        .count = {0, 40},
        .times = {{1, 0}, {3, {1, 60}}},
        .stepped = true,
        .kinds = {noteKind(1, ANY_KEY, 100, Range{1, 90}), metaKind(1, EV_DELETED, 1, 2, 3),
                  controllerKind(1, 8, ANY_VALUE), metaKind(1, EV_TEMPO, 120), controllerKind(3, 7, ANY_BYTE)},
        .sorted = true,
        .end = {EndAt::AfterLastRecord, Range{0, 30}},
    };
    for (int round = 0; round < 400; ++round) {
        std::vector<Event> events = randomList(rng, orderedLists);
        int32_t endTime = eventTime(events.back());

        ConvertCall call;
        call.params = smootherParams(pick(-2, 40), pick(-2, 50));
        call.events = events;
        call.spare = 40 * 128;
        ConvertOutcome out = runConverter("smoother", call);
        SCOPED_TRACE(formatEvents(events));
        expectDone(out);
        ASSERT_FALSE(out.events.empty());
        EXPECT_TRUE(isEndEvent(out.events.back()));
        EXPECT_EQ(eventTime(out.events.back()), endTime);
        for (size_t i = 0; i + 1 < out.events.size(); ++i) {
            EXPECT_LE(compareEvents(out.events[i], out.events[i + 1]), 0) << "at " << i;
            EXPECT_FALSE(isDeleted(out.events[i]));
            EXPECT_FALSE(isEndEvent(out.events[i]));
        }
        auto others = [](const std::vector<Event>& list) {
            std::vector<std::string> kept;
            for (const Event& e : list)
                if (!isDeleted(e) && !(isController(e) && e.bytes[4] == 7)) kept.push_back(formatEvent(e));
            return kept;
        };
        EXPECT_EQ(others(out.events), others(events));
    }
}

}  // namespace
