// The envelope's test for an event at the note's end looks ahead from its
// walk position instead of over the whole list: on lists in time order it
// must give the answer of the whole-list scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../articulator/closing_search.h"
#include "articulator_draws.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "random_lists.h"

namespace {

// Sorted lists of up to 30 records over 40 ticks, so that records often
// share the times asked about: notes, the two envelope controllers, pitch
// bends, tempo changes and phrase markers.
const ListShape sortedLists{
    .count = {0, 29},
    .times = Range{0, 39},
    .kinds = {noteKind(1, ANY_KEY, 100, Range{0, 39}, ANY_CHANNEL), controllerKind(1, 7, ANY_VALUE),
              controllerKind(1, 1, ANY_VALUE), pitchBendKind(1), metaKind(1, EV_TEMPO, {0, 199}),
              metaKind(1, EV_PHRASE)},
    .sorted = true,
    .end = {EndAt::AfterLastRecord, Range{0, 4}},
};

TEST(ArticulatorClosing, LookAheadAgreesWithWholeListScan)
{
    std::mt19937 rng(12345);
    auto isExpression = [](const Event& e) { return isController(e) && eventData1(e) == 7; };
    auto isModulation = [](const Event& e) { return isController(e) && eventData1(e) == 1; };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Event> list = randomList(rng, sortedLists);
        ASSERT_TRUE(recordsInTimeOrder(list.data()));
        int32_t at = 1 + int32_t(rng() % 45);
        // The walk stops at the first record after its last step, which lies before `at`.
        int32_t lastStep = int32_t(rng() % uint32_t(at));
        const Event* from = list.data();
        while (!isEndEvent(*from) && eventTime(*from) <= lastStep) ++from;
        for (auto isKind : {+isExpression, +isModulation}) {
            bool direct = holdsEventAtAnywhere(list.data(), at, isKind);
            EXPECT_EQ(holdsEventAtFrom(from, at, isKind), direct) << formatEvents(list) << "at " << at;
            found += direct;
        }
        auto isBend = [](const Event& e) { return isPitchBend(e); };
        EXPECT_EQ(holdsEventAtFrom(from, at, isBend), holdsEventAtAnywhere(list.data(), at, isBend));
    }
    EXPECT_GT(found, 1000);  // the lists do hold events at the end often enough to matter
}

TEST(ArticulatorClosing, TimeOrderCheck)
{
    EXPECT_TRUE(recordsInTimeOrder(parseEvents("0 cc 7 1; 0 note 60 1 1; 5 tempo 90; 2 end").data()));
    EXPECT_FALSE(recordsInTimeOrder(parseEvents("96 cc 7 64; 0 note 60 100 96; 400 end").data()));
    EXPECT_TRUE(recordsInTimeOrder(parseEvents("7 end").data()));
}

// The whole call on sorted lists, with the look-ahead and with the
// whole-list walk (and the other direct walks), on every capacity from the
// list's size up to what its envelopes need.
// The index's times come sorted whether they need a few moves (a list
// with some starts moved), many (the insertion gives up midway) or none.
TEST(ArticulatorClosing, IndexTimesSortLikeAFullSort)
{
    std::mt19937 rng(31);
    for (int round = 0; round < 3000; ++round) {
        size_t n = rng() % 300;
        std::vector<int32_t> times(n);
        int32_t t = 0;
        for (int32_t& time : times) time = t += int32_t(rng() % 4);
        int swaps = round % 3 == 0 ? 0 : round % 3 == 1 ? int(rng() % 5) : int(n);
        for (int s = 0; s < swaps && n > 1; ++s) {
            size_t i = rng() % n;
            size_t j = round % 3 == 1 ? std::min(n - 1, i + rng() % 8) : rng() % n;
            std::swap(times[i], times[j]);
        }
        std::vector<int32_t> expected = times;
        std::sort(expected.begin(), expected.end());
        sortTimes(times.data(), n);
        ASSERT_EQ(times, expected) << "round " << round;
    }
}

TEST(ArticulatorClosing, FullBlocksMatchTheDirectWalks)
{
    std::mt19937 rng(12346);
    SweepTally tally;
    for (int round = 0; round < 2000; ++round) {
        ConvertCall call = randomArticulatorCall(rng, randomList(rng, sortedLists), 7);
        TightSweep sweep = expectSameOnTightCapacities(articulatorCall<false>, articulatorCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 250);  // calls that append (only free-standing notes are chosen)
    EXPECT_GT(tally.full, 4000);  // capacities on which the block ran full
}

}  // namespace
