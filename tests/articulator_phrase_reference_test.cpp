// The articulator's distance to the previous phrase marker comes from what
// its pass has met instead of a walk back from every note: for every note of
// any list, in or out of time order, it must give the walk's answer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../articulator/phrase_reference.h"
#include "articulator_draws.h"
#include "articulator_walks.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "random_lists.h"

namespace {

// Markers with byte 5 set do not count. In time order or scattered over
// 500 ticks.
ListShape markedLists(int markerOneIn, bool inTimeOrder)
{
    return {
        .count = {1, 80},
        .times = inTimeOrder ? Range{0, 29} : Range{0, 499},
        .stepped = inTimeOrder,
        .kinds = phraseMarkedKinds(markerOneIn, 11),
        .end = {EndAt::AfterLastRecord, Range{10}},
    };
}

TEST(ArticulatorPhraseReference, MetMarkersMatchTheWalkBack)
{
    std::mt19937 rng(4242);
    int fromMarker = 0, fromFirst = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        int markerOneIn = 1 + int(rng() % 12);  // from lists full of markers to lists with hardly any
        std::vector<Event> list = randomList(rng, markedLists(markerOneIn, rng() % 2 == 0));

        PreviousMarker met;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            const Event* note = &list[i];
            if (isNote(*note)) {
                int32_t walked = -1, tracked = -2;
                bool byWalk = previousMarkerByWalk(list.data(), note, walked);
                bool byMet = previousMarkerMet(met, list.data(), note, tracked);
                ASSERT_EQ(byMet, byWalk) << "round " << round << " record " << i << "\n" << formatEvents(list);
                if (byWalk) {
                    ASSERT_EQ(tracked, walked) << "round " << round << " record " << i << "\n" << formatEvents(list);
                }
                refused += !byWalk;
                fromFirst += byWalk && i > 0 && !met.markerMet;
                fromMarker += byWalk && met.markerMet;
            }
            meetRecord(met, *note);
        }
    }
    // Every answer was met many times: a marker, the first record, another note first.
    EXPECT_GT(fromMarker, 5000);
    EXPECT_GT(fromFirst, 500);
    EXPECT_GT(refused, 5000);
}

// The whole call on such lists, the previous marker taken from what the
// pass met and walked back to (with the other direct walks), on every
// capacity from the list's size up to what the call needs.
TEST(ArticulatorPhraseReference, FullBlocksMatchTheDirectWalks)
{
    std::mt19937 rng(4243);
    SweepTally tally;
    for (int round = 0; round < 600; ++round) {
        std::vector<Event> list = randomList(rng, markedLists(1 + int(rng() % 12), rng() % 2 == 0));
        ConvertCall call = randomArticulatorCall(rng, list, 11);
        TightSweep sweep = expectSameOnTightCapacities(articulatorCall<false>, articulatorCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 200);  // calls that append (only free-standing notes are chosen)
    EXPECT_GT(tally.full, 9000);  // capacities on which the block ran full
}

}  // namespace
