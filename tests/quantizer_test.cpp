// The quantizer through the real plug-in: start and length grids, the stage
// stamp, repeat removal, and the cases where there is nothing to do.
#include <gtest/gtest.h>

#include "../quantizer/quantizer_fields.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"
#include "variation.h"

namespace {

struct Quantize {
    int startGrid = 11, lengthGrid = 11, lengthOffset = 0, ownStage = 16, stampStage = 0;
};

ConvertCall call(const Quantize& q, std::string_view table, uint32_t timeSig = 0x0204, uint32_t resolution = 96)
{
    ConvertCall c;
    c.params = Params(QUANTIZER_PARAMS)
                   .set("stampStage", q.stampStage)
                   .set("ownStage", q.ownStage)
                   .set("startGrid", q.startGrid)
                   .set("lengthGrid", q.lengthGrid)
                   .set("lengthOffset", q.lengthOffset)
                   .bytes();
    c.events = parseEvents(table);
    c.timeSig = timeSig;
    c.resolution = resolution;
    for (int aspect : {VAR_START, VAR_LENGTH}) {
        setPair(c.scale, aspect, 100, 0);
        setPair(c.base, aspect, 100, 0);
    }
    return c;
}

// The time a lone note at `time` moves to.
int movedStart(int startGrid, int time, uint32_t timeSig = 0x0204)
{
    ConvertOutcome out = runConverter("quantizer", call({.startGrid = startGrid},
                                                        std::to_string(time) + " note 60 100 10; 20000 end", timeSig));
    EXPECT_EQ(out.result, 1);
    return eventTime(out.events.at(0));
}

int quantizedLength(int lengthGrid, int length, int offset)
{
    ConvertOutcome out = runConverter("quantizer", call({.lengthGrid = lengthGrid, .lengthOffset = offset},
                                                        "0 note 60 100 " + std::to_string(length) + "; 99999 end"));
    EXPECT_EQ(out.result, 1);
    return noteLength(out.events.at(0));
}

TEST(QuantizerStart, SnapsWithinTheBarAndBreaksTiesAsDocumented)
{
    const uint32_t threeFour = 0x0203;
    struct Case {
        int grid, time, expected;
        uint32_t timeSig;
    } cases[] = {
        {7, 400, 408, 0x0204},        // sixteenths
        {7, 396, 384, 0x0204},        // exactly halfway goes to the earlier point
        {7, 397, 408, 0x0204},
        {8, 404, 400, 0x0204},        // triplet and sixteenth equally near: the main (triplet) grid wins
        {8, 406, 408, 0x0204},        // the sixteenth point is strictly nearer
        {2, 100, 192, 0x0204},        // dotted half 288 against half 192: the half is nearer
        {0, 488, 672, threeFour},     // a grid coarser than the bar carries the note into a later bar
        {1, 300, 288, threeFour},     // the grid restarts at the bar line 288
    };
    for (const Case& c : cases)
        EXPECT_EQ(movedStart(c.grid, c.time, c.timeSig), c.expected) << "grid " << c.grid << " time " << c.time;
}

TEST(QuantizerLength, WholeStepsAtLeastOneThenOffsetAndClamp)
{
    EXPECT_EQ(quantizedLength(5, 60, -2), 46);
    EXPECT_EQ(quantizedLength(5, 20, -2), 46);  // snaps to 0, raised to one step
    EXPECT_EQ(quantizedLength(5, 24, -100), 1);
    EXPECT_EQ(quantizedLength(8, 20, 0), 16);    // 16 and 24 equally near: the main grid's point stands
    EXPECT_EQ(quantizedLength(8, 22, 0), 24);    // the sixteenth point is strictly nearer
    EXPECT_EQ(quantizedLength(8, 4, 0), 16);     // both snap to 0: the main grid wins, raised to 16
    for (int grid = 0; grid <= 10; ++grid) EXPECT_EQ(quantizedLength(grid, 65535, 0), 32767) << "grid " << grid;
}

TEST(QuantizerPass, OnlyActiveFieldChangesAndTheListIsNotResorted)
{
    ConvertOutcome out =
        runConverter("quantizer", call({.startGrid = 3}, "90 note 60 100 50; 95 cc 7 1; 100 note 62 90 7; 150 end"));
    EXPECT_EQ(out.table(), canonicalTable("96 note 60 100 50; 95 cc 7 1; 96 note 62 90 7; 150 end"));

    ConvertOutcome lengths = runConverter("quantizer", call({.lengthGrid = 3}, "90 note 60 100 250; 150 end"));
    EXPECT_EQ(lengths.table(), canonicalTable("90 note 60 100 288; 150 end"));  // the end time stays
    EXPECT_EQ(lengths.locks, 1);
    EXPECT_EQ(lengths.unlocks, 1);
}

TEST(QuantizerPass, StageSelectionAndStamp)
{
    ConvertOutcome out = runConverter("quantizer", call({.startGrid = 3, .ownStage = 2, .stampStage = 1},
                                                        "10 note 60 1 5 st=1 ch=3; 20 note 61 1 5 st=2; 200 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 60 1 5 st=2 ch=3; 20 note 61 1 5 st=2; 200 end"));

    // 16 selects every stage and stamps its low four bits, 0.
    out = runConverter("quantizer",
                       call({.startGrid = 3, .ownStage = 16, .stampStage = 1}, "10 note 60 1 5 st=15; 200 end"));
    EXPECT_EQ(out.table(), canonicalTable("0 note 60 1 5; 200 end"));

    // No note selected, but repeats are still removed.
    out = runConverter("quantizer", call({.startGrid = 3, .ownStage = 0, .stampStage = 1},
                                         "10 note 60 1 50; 12 note 60 1 5; 200 end"));
    EXPECT_EQ(out.table(), canonicalTable("10 note 60 1 50; 200 end"));
}

TEST(QuantizerNothingToDo, ReturnsWithoutLocking)
{
    const char* list = "10 note 60 1 50; 12 note 60 1 5; 200 end";
    struct Case {
        const char* why;
        ConvertCall c;
    } cases[] = {
        {"both grids off", call({}, list)},
        {"grid index outside the table", call({.startGrid = 12, .lengthGrid = -1}, list)},
        {"bar of 0 with only start on", call({.startGrid = 3}, list, 0x0200)},
        {"main step truncates to 0", call({.startGrid = 10}, list, 0x0204, 11)},
        {"negative resolution", call({.startGrid = 3, .lengthGrid = 3}, list, 0x0204, 0xFFA0)},
        {"variation pairs zero", [&] {
             ConvertCall c = call({.startGrid = 3, .lengthGrid = 3}, list);
             setPair(c.base, VAR_START, 0, 0);
             setPair(c.scale, VAR_LENGTH, 0, 0);
             return c;
         }()},
    };
    for (const Case& c : cases) {
        ConvertOutcome out = runConverter("quantizer", c.c);
        EXPECT_EQ(out.result, 1) << c.why;
        EXPECT_EQ(out.locks, 0) << c.why;
        EXPECT_EQ(out.table(), canonicalTable(list)) << c.why;
    }
}

TEST(QuantizerDecisions, UnusableSettingsAreSafe)
{
    // A bar of 0 turns start quantization off but leaves length quantization on.
    ConvertOutcome out =
        runConverter("quantizer", call({.startGrid = 3, .lengthGrid = 3}, "10 note 60 1 50; 200 end", 0x0200));
    EXPECT_EQ(out.table(), canonicalTable("10 note 60 1 96; 200 end"));

    // A start rounded past the largest 24-bit time stays at it, status kept.
    out = runConverter("quantizer", call({.startGrid = 0}, "16777200 note 60 1 5 ch=2; 16777215 end"));
    EXPECT_EQ(out.table(), canonicalTable("16777215 note 60 1 5 ch=2; 16777215 end"));

    // Resolution 3: a sixteenth of 0, so the repeat pass does nothing.
    out = runConverter("quantizer", call({.lengthGrid = 0}, "0 note 60 1 5; 0 note 60 1 5; 99 end", 0x0204, 3));
    EXPECT_EQ(out.table(), canonicalTable("0 note 60 1 12; 0 note 60 1 12; 99 end"));
}

TEST(QuantizerDecisions, InvalidListIsRefusedUntouched)
{
    ConvertCall noEnd = call({.startGrid = 3}, "10 note 60 1 50; 20 note 61 1 5");
    ConvertOutcome out = runConverter("quantizer", noEnd);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.table(), canonicalTable("10 note 60 1 50; 20 note 61 1 5"));
    EXPECT_EQ(out.lockCount, 0u);

    ConvertCall oddUsed = call({.startGrid = 3}, "10 note 60 1 50; 20 end");
    oddUsed.used = 12;
    out = runConverter("quantizer", oddUsed);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.locks, 0);
}

// The repeat pass alone: a quantization is on, but ownStage 0 selects no note.
ConvertOutcome repeats(std::string_view table)
{
    return runConverter("quantizer", call({.startGrid = 3, .ownStage = 0}, table));
}

TEST(RepeatRemoval, WorkedValues)
{
    EXPECT_EQ(repeats("100 note 60 1 90; 105 note 60 2 10; 150 note 60 3 10; 999 end").table(),
              canonicalTable("100 note 60 1 49; 150 note 60 3 10; 999 end"));
    EXPECT_EQ(repeats("95 note 60 1 40; 97 note 60 2 80; 105 note 60 3 10; 150 note 60 4 10; 999 end").table(),
              canonicalTable("97 note 60 2 52; 150 note 60 4 10; 999 end"));
    EXPECT_EQ(repeats("100 note 60 1 10; 100 note 60 2 10; 999 end").table(),
              canonicalTable("100 note 60 1 10; 999 end"));
}

TEST(RepeatRemoval, WhatCountsAsARepeat)
{
    // Other channels and stages count; other keys and other kinds are passed over.
    EXPECT_EQ(
        repeats("0 note 60 1 100; 2 cc 7 1; 3 note 61 1 5; 4 note 60 2 5 ch=9 st=3; 50 note 60 3 5; 999 end").table(),
        canonicalTable("0 note 60 1 49; 2 cc 7 1; 3 note 61 1 5; 50 note 60 3 5; 999 end"));
    // A note starting exactly at the end is not a repeat; nothing is purged.
    ConvertOutcome out = repeats("0 note 60 1 100; 100 note 60 2 5; 130 raw ff fc 00 00 00; 999 end");
    EXPECT_EQ(out.table(), canonicalTable("0 note 60 1 100; 100 note 60 2 5; 130 raw ff fc 00 00 00; 999 end"));
    // A cut never goes below one tick.
    EXPECT_EQ(repeats("0 note 60 1 100; 0 note 61 1 1; 12 note 60 2 5; 999 end").table(),
              canonicalTable("0 note 60 1 11; 0 note 61 1 1; 12 note 60 2 5; 999 end"));
}

TEST(RepeatRemoval, CollectionStopsAt127Repeats)
{
    std::string table = "0 note 60 1 1000;";
    for (int i = 0; i < 130; ++i) table += " 0 note 60 2 5;";
    table += " 2000 end";
    // The first 127 duplicates go with the held note; of the three it never
    // saw, the first survives in its own turn.
    EXPECT_EQ(repeats(table).table(), canonicalTable("0 note 60 1 1000; 0 note 60 2 5; 2000 end"));
}

}  // namespace
