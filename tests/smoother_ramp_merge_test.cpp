// The smoother keeps its ramps aside and puts every ramp event in place in
// one step where the list is in order; elsewhere it appends them and sorts.
// Either way the list must end exactly as the reference leaves it: direct
// walks, ramp events appended one by one, sortEvents, then the purge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../smoother/controller_pass.h"
#include "../smoother/ramp.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "list_edit.h"
#include "random_lists.h"
#include "smoother_draws.h"
#include "vector_list.h"

namespace {

// Followed controllers whose ramp events share a rank with other kinds at
// the same tick: an ordinary one, and numbers equal to the phrase, tempo,
// removed and end kinds of byte 4.
constexpr uint8_t FOLLOWED_NUMBERS[] = {7, 7, 7, EV_PHRASE, EV_TEMPO, EV_DELETED, EV_END};

// The followed controller among records of every rank: notes, other
// controllers (also with byte 4 at the end kind), phrase markers, tempo
// changes and removed records.
ListShape smoothedLists(int32_t spread, uint8_t followed, bool sorted, int32_t behindEnd)
{
    return {
        .count = {1, 90},
        .times = Range{0, spread - 1},
        .kinds = {noteKind(2, ANY_KEY, 100, Range{1, 20}), controllerKind(1, 1, ANY_VALUE),
                  controllerKind(1, EV_END, ANY_VALUE), metaKind(1, EV_DELETED), metaKind(1, EV_TEMPO, 100),
                  metaKind(1, EV_PHRASE), controllerKind(6, followed, ANY_VALUE)},
        .sorted = sorted,
        .end = {EndAt::Time, Mix{{4, Range{spread + 5}}, {1, Range{0, spread}}}},
        .behindEnd = {0, behindEnd},
    };
}

struct Finished {
    std::vector<Event> block;
    int32_t used;
    bool result;
};

Finished smoothAndPurge(std::vector<Event> block, int32_t records, uint8_t followed, const SmootherParams& settings,
                        bool reference)
{
    VectorList v(block, records, records);
    bool result = smoothAndSort(v.list, followed, settings, reference);
    if (result) purgeDeleted(v.list);
    return Finished{block, v.used, result};
}

// The kept ramps take their count and value step from a table made once a
// call: for every threshold and every change two byte values can make, the
// table must give what the divisions give.
TEST(SmootherRampMerge, RampTableMatchesTheDivisions)
{
    RampTable table;
    for (int32_t threshold : {1, 2, 3, 4, 7, 20, 63, 64, 127, 128, 254, 255, 256, 32767}) {
        fillRampTable(table, threshold);
        for (int32_t from = 0; from < 256; from += 5) {
            for (int32_t to = 0; to < 256; ++to) {
                int32_t change = to > from ? to - from : from - to;
                if (change <= threshold) continue;
                Ramp ramp{0, rampCount(change, threshold), 1, from, to};
                ASSERT_EQ(table.count[change], ramp.count) << threshold << " " << change;
                ASSERT_EQ(tableValueStep(table, ramp), rampValueStep(ramp)) << threshold << " " << from << " " << to;
            }
        }
    }
}

TEST(SmootherRampMerge, PlacedRampsMatchAppendingAndSorting)
{
    std::mt19937 rng(7331);
    int grown = 0, grownInOrder = 0, refused = 0;
    for (int round = 0; round < 8000; ++round) {
        // Mostly few ticks (the ramps placed tick by tick), now and then a
        // wide spread (too many ticks for a table: appended and sorted).
        int32_t spread = round % 7 == 0 ? 2000 + int32_t(rng() % 20000) : 1 + int32_t(rng() % 150);
        uint8_t followed = FOLLOWED_NUMBERS[rng() % std::size(FOLLOWED_NUMBERS)];
        // In order, in order with records behind the end event, or not in order.
        int shape = round % 4;
        std::vector<Event> list = randomList(rng, smoothedLists(spread, followed, shape != 3, shape == 1 ? 4 : 0));
        if (shape == 1) sortByTimeAndRank(list);  // the end event among them, some behind it
        if (std::none_of(list.begin(), list.end(), isEndEvent)) continue;
        size_t used = list.size();
        // Room for every ramp, or now and then too little for them all.
        size_t room = round % 9 == 0 ? rng() % (4 * used) : 260 * used;
        list.resize(used + room, Event{});
        SmootherParams settings = randomSmootherParams(rng, 40);

        Finished reference = smoothAndPurge(list, int32_t(used), followed, settings, true);
        Finished placed = smoothAndPurge(list, int32_t(used), followed, settings, false);
        ASSERT_EQ(placed.result, reference.result) << "round " << round;
        // A full block leaves *used where the appends that fitted took it.
        ASSERT_EQ(placed.used, reference.used) << "round " << round;
        if (!reference.result) {
            ++refused;
            continue;
        }
        ASSERT_EQ(std::memcmp(placed.block.data(), reference.block.data(), size_t(reference.used)), 0)
            << "round " << round << " followed " << int(followed) << "\n"
            << formatEvents(std::vector<Event>(list.begin(), list.begin() + long(used)));
        bool grew = reference.used > int32_t(used * 8);
        grown += grew;
        grownInOrder += grew && shape != 3 && spread < 200;
    }
    EXPECT_GT(grownInOrder, 2500);  // the ramps are placed tick by tick often
    EXPECT_GT(grown, 3500);
    EXPECT_GT(refused, 100);  // and refusals end both alike
}

// The whole call on every capacity from the list's size up to what its
// ramps need: kept aside, the ramps must run the block full exactly where
// appending them one by one does, and leave the host the same return,
// handle, *used and bytes.
TEST(SmootherRampMerge, FullBlocksEndAsAppendingDoes)
{
    std::mt19937 rng(7332);
    SweepTally tally;
    for (int round = 0; round < 1000; ++round) {
        int32_t spread = round % 7 == 0 ? 2000 + int32_t(rng() % 20000) : 1 + int32_t(rng() % 150);
        uint8_t followed = FOLLOWED_NUMBERS[round % std::size(FOLLOWED_NUMBERS)];
        int shape = round % 4;
        ListShape lists = smoothedLists(spread, followed, shape != 3, shape == 1 ? 4 : 0);
        lists.count = {1, 40};  // the sweep runs the call twice per capacity
        std::vector<Event> list = randomList(rng, lists);
        if (shape == 1) sortByTimeAndRank(list);
        if (std::none_of(list.begin(), list.end(), isEndEvent)) continue;
        SmootherParams settings = randomSmootherParams(rng, 40);
        ConvertCall call{.params = {std::begin(settings.block), std::end(settings.block)},
                         .events = list,
                         .spare = 130 * int32_t(list.size()),
                         .controller = followed};
        TightSweep sweep = expectSameOnTightCapacities(smootherCall<false>, smootherCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 500);  // most lists get ramps
    EXPECT_GT(tally.full, 15000);  // and run full on many capacities
}

}  // namespace
