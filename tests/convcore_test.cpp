// The framework's behaviour: record order and fields, list editing, the
// generator and strength draw, and the candidate test.
#include <gtest/gtest.h>

#include <cstring>

#include "convcore.h"
#include "event_table.h"

namespace {

Event one(std::string_view line) { return parseEvents(line).at(0); }

// A list in a real movable block of `capacity` bytes, opened as a converter opens it.
struct OpenList {
    HGLOBAL block;
    int32_t capacity, used;
    EventList list;
    OpenList(std::string_view table, int32_t capacityBytes)
    {
        auto events = parseEvents(table);
        capacity = capacityBytes;
        used = int32_t(events.size() * 8);
        block = GlobalAlloc(GMEM_MOVEABLE, size_t(capacity));
        std::memcpy(GlobalLock(block), events.data(), size_t(used));
        GlobalUnlock(block);
        EXPECT_TRUE(openEventList(list, &block, &capacity, &used));
    }
    ~OpenList()
    {
        if (block) GlobalFree(block);
    }
    std::string table() const { return formatEvents({list.first, list.first + used / 8}); }
};

TEST(EventOrder, TimeThenKindRank)
{
    struct Case {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"256 phrase", "256 note 60 100 10", -1},
        {"256 tempo 120", "256 cc 7 1", -1},
        {"256 note 60 100 10", "256 end", -1},
        {"32 cc 7 1", "16 note 60 100 10", 1},  // the controller's first word is negative as int32
        {"5 note 60 100 10", "5 note 61 1 1", 0},
        {"5 raw b0 fd 00 00 00", "5 tempo 1", 0},  // a non-note ranks by byte 4 alone
        {"5 phrase 7", "5 phrase", 0},
        {"5 raw b4 ff 64 00 00", "5 end", -1},  // a controller numbered 255 ranks like the end, but goes first
        {"5 raw b4 ff 64 00 00", "5 raw e0 ff 00 00 00", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareEvents(one(c.a), one(c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(compareEvents(one(c.b), one(c.a)), -c.expected) << c.b << " vs " << c.a;
    }
}

TEST(EventFields, CoarseBendReadAndWrite)
{
    EXPECT_EQ(coarseBend(makeEvent(0, 0xE0, 0x00, 0x40)), 0);
    EXPECT_EQ(coarseBend(makeEvent(0, 0xE0, 0x1F, 0x3F)), -4);  // 97 below the centre rounds down
    EXPECT_EQ(coarseBend(makeEvent(0, 0xE0, 0x00, 0x00)), -256);
    EXPECT_EQ(coarseBend(makeEvent(0, 0xE0, 0x7F, 0x7F)), 255);
    EXPECT_EQ(coarseBend(makeEvent(0, 0xE0, 0x1F, 0x40)), 0);
    Event e = makeEvent(0, 0xE0, 0, 0);
    setCoarseBend(e, -256);
    EXPECT_EQ(e.bytes[4], 0x00);
    EXPECT_EQ(e.bytes[5], 0x00);
    setCoarseBend(e, 255);
    EXPECT_EQ(e.bytes[4], 0x60);
    EXPECT_EQ(e.bytes[5], 0x7F);
}

TEST(EventFields, PitchBendValueReadAndWrite)
{
    struct Case {
        uint8_t low, high;  // bytes 4 and 5
        int value;
    } cases[] = {
        {0x00, 0x00, 0},       // lowest
        {0x00, 0x40, 8192},    // centre
        {0x7F, 0x7F, 16383},   // highest
        {0x01, 0x00, 1},       // byte 4 holds the low seven bits
        {0x00, 0x01, 128},     // byte 5 the high ones
        {0x7F, 0x3F, 8191},    // just below the centre
        {0x81, 0x00, 1},       // a stray top bit in the low byte is dropped
        {0x00, 0x80, 16384},   // one in the high byte is kept, so it shows
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pitchBendValue(makeEvent(0, 0xE3, c.low, c.high)), c.value) << int(c.low) << " " << int(c.high);
        EXPECT_EQ(pitchBendValue(c.low, c.high), c.value) << int(c.low) << " " << int(c.high);
        if (c.value > 16383 || c.low > 0x7F) continue;
        Event e = makeEvent(5, 0xE3, 0x55, 0x55, 0x12, 0x34);
        setPitchBendValue(e, c.value);
        EXPECT_EQ(e.bytes[4], c.low);
        EXPECT_EQ(e.bytes[5], c.high);
        EXPECT_EQ(eventTime(e), 5);  // the rest of the record stays
        EXPECT_EQ(e.bytes[3], 0xE3);
        EXPECT_EQ(e.bytes[6], 0x12);
        EXPECT_EQ(e.bytes[7], 0x34);
    }
    EXPECT_EQ(PITCH_BEND_CENTRE, pitchBendValue(0x00, 0x40));
}

TEST(EventFields, TimeStageAndRemovalKeepOtherBytes)
{
    Event e = makeEvent(0x123456, 60, 100, 0x34, 0x12, 0xA5);
    setNoteStage(e, 3);
    EXPECT_EQ(e.bytes[7], 0x35);
    setEventTime(e, -1);  // only the low 24 bits are stored
    EXPECT_EQ(eventTime(e), 0xFFFFFF);
    EXPECT_EQ(eventStatus(e), 60);
    markDeleted(e);
    EXPECT_FALSE(isNote(e));
    EXPECT_TRUE(isDeleted(e));
    EXPECT_FALSE(isEndEvent(e));
    EXPECT_EQ(noteLength(e), 0x1234);
    EXPECT_EQ(eventTime(e), 0xFFFFFF);
}

TEST(EntryArguments, BarTicksAndResolution)
{
    auto sig = [](unsigned num, unsigned exp) { return num | exp << 8 | 0xABCD0000u; };  // bytes 2 and 3 ignored
    EXPECT_EQ(barTicks(sig(4, 2), 96), 384);
    EXPECT_EQ(barTicks(sig(3, 2), 96), 288);
    EXPECT_EQ(barTicks(sig(6, 3), 96), 288);
    EXPECT_EQ(barTicks(sig(5, 4), 90), 110);  // (360 >> 4) * 5, the shift first
    EXPECT_EQ(barTicks(sig(7, 3), 480), 1680);
    EXPECT_EQ(barTicks(sig(4, 31), 96), 0);  // shifts of 31 and more keep arithmetic meaning
    EXPECT_EQ(barTicks(sig(4, 255), -96), -4);
    EXPECT_EQ(barTicks(sig(0, 2), 96), 0);
    EXPECT_EQ(resolutionArg(65536 + 240), 240);
    EXPECT_EQ(resolutionArg(0x8000), -32768);
}

TEST(OpenEventList, RefusesListsThatCannotBeWalked)
{
    std::vector<Event> events = parseEvents("0 note 60 100 10; 20 end");
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    std::memcpy(GlobalLock(block), events.data(), 16);
    GlobalUnlock(block);
    struct Case {
        int32_t used, capacity;
        bool ok;
    } cases[] = {{16, 64, true}, {0, 64, false}, {12, 64, false}, {24, 16, false}, {-8, 64, false}, {8, 64, false}};
    for (const Case& c : cases) {
        int32_t used = c.used, capacity = c.capacity;
        EventList list;
        EXPECT_EQ(openEventList(list, &block, &capacity, &used), c.ok) << c.used << "/" << c.capacity;
        if (c.ok) closeEventList(list);
        EXPECT_EQ(GlobalFlags(block) & 0xFF, 0u) << "left locked";
    }
    HGLOBAL freed = block;
    GlobalFree(block);
    int32_t used = 16, capacity = 64;
    EventList list;
    EXPECT_FALSE(openEventList(list, &freed, &capacity, &used));  // the lock yields no address
}

TEST(AppendEvent, FillsUpToCapacityThenFreesTheBlock)
{
    for (int32_t capacity : {56, 60}) {  // 60: fewer than 8 bytes left after 56 must refuse too
        OpenList l("0 note 60 100 10; 10 note 61 1 1; 20 note 62 1 1; 30 note 63 1 1; 40 note 64 1 1; 50 end",
                   capacity);
        EXPECT_EQ(l.used, 48);
        EXPECT_EQ(appendEvent(l.list, one("5 cc 7 1")), 1);
        EXPECT_EQ(l.used, 56);
        EXPECT_TRUE(l.list.appended);
        EXPECT_EQ(appendEvent(l.list, one("6 cc 7 2")), 0);
        EXPECT_EQ(l.block, nullptr);
        EXPECT_EQ(l.used, 56);
    }
    OpenList full("0 end", 8);
    EXPECT_EQ(appendEvent(full.list, one("0 cc 1 1")), 0);
    EXPECT_EQ(full.block, nullptr);
}

TEST(SortEvents, StableMergeOfAppendedTail)
{
    OpenList l("0 note 60 1 1; 0 note 61 1 1; 10 cc 7 1; 20 end", 128);
    setEventTime(l.list.first[3], 0x7FFFFF);
    for (const char* line : {"10 note 62 1 1", "0 note 63 1 1", "10 tempo 90", "0 phrase", "0 note 64 1 1"})
        ASSERT_EQ(appendEvent(l.list, one(line)), 1);
    sortEvents(l.list);
    EXPECT_EQ(l.table(), canonicalTable("0 phrase; 0 note 60 1 1; 0 note 61 1 1; 0 note 63 1 1; 0 note 64 1 1;"
                                        "10 tempo 90; 10 cc 7 1; 10 note 62 1 1; 8388607 end"));
}

TEST(SortEvents, UnsortedHeadIsSortedWhole)
{
    OpenList l("30 note 60 1 1; 10 note 61 1 1; 10 note 62 1 1; 40 end", 64);
    ASSERT_EQ(appendEvent(l.list, one("10 note 63 1 1")), 1);
    sortEvents(l.list);
    EXPECT_EQ(l.table(), canonicalTable("10 note 61 1 1; 10 note 62 1 1; 10 note 63 1 1; 30 note 60 1 1; 40 end"));
}

TEST(PurgeDeleted, DropsMarkedRecordsAndMovesTheEnd)
{
    OpenList l("0 note 60 1 1; 5 raw ff fc 00 00 00; 10 note 61 1 1; 15 raw ff fc 01 02 03; 20 end", 40);
    purgeDeleted(l.list);
    EXPECT_EQ(l.used, 24);
    EXPECT_EQ(l.table(), canonicalTable("0 note 60 1 1; 10 note 61 1 1; 20 end"));

    // Removed records at the start, in a row and last: nothing is written
    // behind the new end, where the used part now ends on a record as it was.
    OpenList runs("0 raw ff fc 00 00 00; 1 raw ff fc 00 00 00; 10 note 61 1 1; 12 raw ff fc 00 00 00; 20 end; "
                  "30 note 70 1 1",
                  64);
    purgeDeleted(runs.list);
    EXPECT_EQ(runs.used, 24);
    EXPECT_EQ(runs.table(), canonicalTable("10 note 61 1 1; 20 end; 10 note 61 1 1"));

    OpenList none("0 note 60 1 1; 20 end", 40);
    purgeDeleted(none.list);
    EXPECT_EQ(none.used, 16);
    EXPECT_EQ(none.table(), canonicalTable("0 note 60 1 1; 20 end"));
}

TEST(EndTime, SetLowersAndRaiseOnlyRaises)
{
    OpenList l("0 note 60 1 480; 100 cc 7 1; 500 end", 64);
    EXPECT_EQ(latestEnd(l.list.first), 480);
    raiseEndTime(l.list.first);
    EXPECT_EQ(eventTime(l.list.first[2]), 500);
    setEndTime(l.list.first);
    EXPECT_EQ(eventTime(l.list.first[2]), 480);
    setNoteLength(l.list.first[0], 520);
    raiseEndTime(l.list.first);
    EXPECT_EQ(eventTime(l.list.first[2]), 520);

    OpenList late("16777000 note 60 1 60000; 16777215 end", 64);  // ends past 24 bits: capped, not wrapped
    setEndTime(late.list.first);
    EXPECT_EQ(eventTime(late.list.first[1]), 16777215);
    parkEndEvent(l.list.first);
    EXPECT_EQ(eventTime(l.list.first[2]), 16777215);

    OpenList empty("700 end", 8);
    setEndTime(empty.list.first);
    EXPECT_EQ(eventTime(empty.list.first[0]), 0);
}

TEST(Random, GeneratorFirstValues)
{
    seedRandom(0);
    EXPECT_EQ(nextRandom(), 38);
    seedRandom(1);
    EXPECT_EQ(nextRandom(), 41);
}

// Seeds so that the next draw sees r.
uint32_t seedFor(int r)
{
    for (uint32_t seed = 0;; ++seed) {
        seedRandom(seed);
        if (nextRandom() == r) {
            seedRandom(seed);
            return seed;
        }
    }
}

TEST(Random, DrawStrengthWorkedExample)
{
    VariationRecord scale{}, base{};
    scale.pairs[VAR_VELOCITY] = {150, 10};
    base.pairs[VAR_VELOCITY] = {80, 30};
    struct Case {
        int r, strength;
    } cases[] = {{16384, 120}, {0, 105}, {32767, 136}};
    for (const Case& c : cases) {
        seedFor(c.r);
        EXPECT_EQ(drawStrength(scale, base, VAR_VELOCITY, 10, 400), c.strength) << "r = " << c.r;
    }
    scale.pairs[VAR_VELOCITY] = {0, 5};  // amount 0 gives 0, raised to the low bound
    seedFor(0);
    EXPECT_EQ(drawStrength(scale, base, VAR_VELOCITY, 10, 400), 10);
    scale.pairs[VAR_VELOCITY] = {32767, 32767};  // a product past 32 bits clamps, not wraps
    base.pairs[VAR_VELOCITY] = {32767, 32767};
    seedFor(32767);
    EXPECT_EQ(drawStrength(scale, base, VAR_VELOCITY, 0, 400), 400);
}

TEST(Variation, ActiveRuleAndOverride)
{
    VariationRecord scale{}, base{};
    scale.pairs[VAR_TEMPO] = {0, 3};
    base.pairs[VAR_TEMPO] = {5, 0};
    EXPECT_TRUE(aspectActive(scale, base, VAR_TEMPO));
    base.pairs[VAR_TEMPO] = {0, 0};
    EXPECT_FALSE(aspectActive(scale, base, VAR_TEMPO));

    scale.pairs[VAR_OVERRIDE] = {77, 9};
    applyOverride(scale, VAR_LENGTH, 12);
    EXPECT_EQ(scale.pairs[VAR_LENGTH].amount, 77);
    EXPECT_EQ(scale.pairs[VAR_LENGTH].spread, 12);

    uint8_t raw[37] = {};
    raw[1 + 12] = 0x34;  // pair 3 amount at byte 12, read at an odd address
    raw[1 + 13] = 0x12;
    raw[1 + 14] = 0xFF;
    raw[1 + 15] = 0xFF;
    VariationRecord read = readVariationRecord(raw + 1);
    EXPECT_EQ(read.pairs[VAR_VELOCITY].amount, 0x1234);
    EXPECT_EQ(read.pairs[VAR_VELOCITY].spread, -1);
}

// Runs the candidate test over a list with a distance test that always passes.
std::vector<int> candidates(std::string_view table, CandidateParams p, int16_t resolution = 96)
{
    std::vector<Event> events = parseEvents(table);
    std::vector<int> found;
    CandidateScan scan;
    const Event* e = events.data();
    while (!isEndEvent(*e)) {
        if (!isNote(*e)) {
            ++e;
            continue;
        }
        CandidateResult r =
            testCandidate(e, scan, p, resolution, [](const Event*, const CandidateScan&) { return true; });
        if (r.candidate) found.push_back(int(e - events.data()));
        e = r.resume;
    }
    return found;
}

CandidateParams anyNote() { return CandidateParams{16, 0, 127, 0, 0, 0, 0, 0, 0, 0}; }

TEST(Candidate, FreeStartAndFreeEnd)
{
    using V = std::vector<int>;
    EXPECT_EQ(candidates("100 note 60 1 60; 100 note 64 1 60; 400 end", anyNote()), V{});  // a chord: neither
    EXPECT_EQ(candidates("0 note 60 1 0; 0 note 62 1 10; 100 end", anyNote()), (V{0, 1}));
    EXPECT_EQ(candidates("0 note 60 1 200; 50 note 62 1 10; 150 note 63 1 10; 300 note 64 1 10; 400 end", anyNote()),
              V{3});
    EXPECT_EQ(candidates("0 note 60 1 500; 480 end", anyNote()), V{});  // runs past the end event
    EXPECT_EQ(candidates("0 note 60 1 10; 5 cc 7 1; 10 note 61 1 10; 20 end", anyNote()), (V{0, 2}));
}

TEST(Candidate, StageKeyAndLengthWindows)
{
    using V = std::vector<int>;
    CandidateParams p = anyNote();
    p.ownStage = 2;
    EXPECT_EQ(candidates("0 note 60 1 10 st=1; 20 note 60 1 10 st=2; 40 end", p), V{0});
    p.ownStage = 0;
    EXPECT_EQ(candidates("0 note 60 1 10; 40 end", p), V{});

    p = anyNote();
    p.pitchRelative = 1;
    p.pitchLow = 1;
    p.pitchHigh = 2;  // no previous note: reference is the note's own key, 0 is outside 1..2
    EXPECT_EQ(candidates("0 note 60 1 10 st=5; 20 note 62 1 10; 40 note 63 1 10; 60 note 66 1 10; 80 end", p),
              (V{1, 2}));  // the reference is the previous note even when that one was rejected

    p = anyNote();
    p.lengthWindowOn = 1;
    p.lengthMin = 4;
    p.lengthMax = 8;  // 24..48 ticks at 96
    EXPECT_EQ(candidates("0 note 60 1 23; 30 note 60 1 24; 60 note 60 1 48; 120 note 60 1 49; 200 end", p), (V{1, 2}));
    p.lengthMin = -1;  // -120 >> 4 is -8: rounds down
    p.lengthMax = 0;
    EXPECT_EQ(candidates("0 note 60 1 0; 10 end", p, 120), V{0});
}

}  // namespace
