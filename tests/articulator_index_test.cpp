// On lists not in time order the envelope's end test asks a sorted index of
// each kind's times instead of walking the whole list: it must give the
// whole-list walk's answer for every time asked.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../articulator/closing_search.h"
#include "articulator_draws.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "random_lists.h"

namespace {

// Records in any order over 60 ticks, the end event, and now and then
// records behind it (which neither answer may count).
const ListShape unorderedLists{
    .count = {0, 39},
    .times = Range{0, 59},
    .kinds = {noteKind(1, ANY_KEY, 100, Range{0, 39}, ANY_CHANNEL), controllerKind(1, 7, ANY_VALUE),
              controllerKind(1, 1, ANY_VALUE), pitchBendKind(1), metaKind(1, EV_TEMPO, {0, 199}),
              metaKind(1, EV_DELETED), metaKind(1, EV_PHRASE)},
    .end = {EndAt::Time, Range{0, 69}},
    .behindEnd = {0, 3},
};

TEST(ArticulatorIndex, IndexAgreesWithWholeListWalk)
{
    std::mt19937 rng(777);
    auto isExpression = [](const Event& e) { return isController(e) && eventData1(e) == 7; };
    auto isModulation = [](const Event& e) { return isController(e) && eventData1(e) == 1; };
    auto isBend = [](const Event& e) { return isPitchBend(e); };
    int found = 0, unordered = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Event> list = randomList(rng, unorderedLists);
        list.push_back(makeEvent(100, STATUS_META, EV_END, 0));  // closes the records behind the end
        unordered += !recordsInTimeOrder(list.data());
        KindTimes expression, modulation, bend;
        // Several questions per list: the first builds the index, the rest reuse it.
        for (int ask = 0; ask < 4; ++ask) {
            int32_t at = int32_t(rng() % 75);
            bool direct = holdsEventAtAnywhere(list.data(), at, isExpression);
            ASSERT_EQ(holdsEventAtIndexed(expression, list.data(), at, isExpression), direct)
                << formatEvents(list) << "at " << at;
            ASSERT_EQ(holdsEventAtIndexed(modulation, list.data(), at, isModulation),
                      holdsEventAtAnywhere(list.data(), at, isModulation))
                << formatEvents(list) << "at " << at;
            ASSERT_EQ(holdsEventAtIndexed(bend, list.data(), at, isBend), holdsEventAtAnywhere(list.data(), at, isBend))
                << formatEvents(list) << "at " << at;
            found += direct;
        }
        EXPECT_TRUE(expression.built && modulation.built && bend.built);
        releaseKindTimes(expression);
        releaseKindTimes(modulation);
        releaseKindTimes(bend);
        EXPECT_FALSE(expression.built);
    }
    EXPECT_GT(found, 2000);       // events at the asked time are common enough to matter
    EXPECT_GT(unordered, 15000);  // and the lists are mostly out of time order
}

// The whole call on such lists, with the index and with the whole-list walk
// (and the other direct walks), on every capacity from the list's size up to
// what its envelopes need: where the block runs full both must leave the
// host the same return, handle and *used, elsewhere the same bytes.
TEST(ArticulatorIndex, FullBlocksMatchTheDirectWalks)
{
    std::mt19937 rng(778);
    SweepTally tally;
    for (int round = 0; round < 2000; ++round) {
        std::vector<Event> list = randomList(rng, unorderedLists);
        list.push_back(makeEvent(100, STATUS_META, EV_END, 0));
        ConvertCall call = randomArticulatorCall(rng, list, 7);
        TightSweep sweep = expectSameOnTightCapacities(articulatorCall<false>, articulatorCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 150);  // calls that append (only free-standing notes are chosen)
    EXPECT_GT(tally.full, 3000);  // capacities on which the block ran full
}

}  // namespace
