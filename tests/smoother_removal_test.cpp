// The smoother's removals of the events a pulled-back ramp overlaps: on a
// list in time order a binary search and the list of pending events replace
// the walk back over the records; the pass must leave exactly the bytes of
// the direct walks, ramps appended and events marked alike.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../smoother/controller_pass.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "random_lists.h"
#include "smoother_draws.h"
#include "vector_list.h"

namespace {

constexpr uint8_t FOLLOWED = 7;

// Mostly events of the followed controller, among notes, another
// controller, removed records and tempo changes, over `spread` ticks.
ListShape controllerLists(int32_t spread, bool sorted)
{
    return {
        .count = {1, 80},
        .times = Range{0, spread - 1},
        .kinds = {noteKind(1, ANY_KEY, 100, Range{1, 20}), controllerKind(1, 1, ANY_VALUE), metaKind(1, EV_DELETED),
                  metaKind(1, EV_TEMPO, 100), controllerKind(4, FOLLOWED, ANY_VALUE)},
        .sorted = sorted,
        .end = {EndAt::Time, Range{spread + 5}},
    };
}

struct Pass {
    std::vector<Event> block;
    int32_t used;
    bool result;
};

Pass runPass(std::vector<Event> block, int32_t records, const SmootherParams& settings, bool directWalks)
{
    VectorList v(block, records, records);
    bool result = smoothJumps(v.list, FOLLOWED, settings, directWalks);
    return Pass{block, v.used, result};
}

TEST(SmootherRemoval, FastRemovalsMatchTheDirectWalks)
{
    std::mt19937 rng(2024);
    int marked = 0, inOrder = 0;
    for (int round = 0; round < 6000; ++round) {
        int32_t spread = 1 + int32_t(rng() % 200);
        // Most lists in time order (where the fast removals run), some out
        // of order from the start, some only late (the removals switch to
        // the walks on the way).
        std::vector<Event> list = randomList(rng, controllerLists(spread, round % 5 != 0));
        size_t records = list.size() - 1;
        if (round % 5 == 1 && records > 4) std::swap(list[records - 1 - rng() % 3], list[records / 2 + rng() % 3]);
        size_t used = list.size();
        list.resize(used + 130 * used, Event{});  // room for every ramp
        SmootherParams settings = randomSmootherParams(rng, 30);

        Pass direct = runPass(list, int32_t(used), settings, true);
        Pass fast = runPass(list, int32_t(used), settings, false);
        ASSERT_EQ(fast.result, direct.result);
        ASSERT_EQ(fast.used, direct.used) << "round " << round;
        ASSERT_EQ(std::memcmp(fast.block.data(), direct.block.data(), size_t(direct.used)), 0)
            << "round " << round << "\n" << formatEvents(std::vector<Event>(list.begin(), list.begin() + long(used)));
        std::vector<Event> before(list.begin(), list.begin() + long(used));
        inOrder += round % 5 > 1;
        for (size_t i = 0; i < used; ++i) marked += isDeleted(direct.block[i]) && !isDeleted(before[i]) ? 1 : 0;
    }
    EXPECT_GT(inOrder, 3000);
    EXPECT_GT(marked, 20000);  // the removals do run, often
}

// The whole call on the same kinds of lists, with every capacity from the
// list's size up to what its ramps need: where the block runs full the fast
// removals and the direct walks must leave the host the same return, handle
// and *used, and where it does not, the same bytes.
TEST(SmootherRemoval, FullBlocksMatchTheDirectWalks)
{
    std::mt19937 rng(2025);
    int full = 0;
    for (int round = 0; round < 1000; ++round) {
        int32_t spread = 1 + int32_t(rng() % 200);
        ListShape lists = controllerLists(spread, round % 5 != 0);
        lists.count = {1, 40};  // the sweep runs the call twice per capacity
        std::vector<Event> list = randomList(rng, lists);
        size_t records = list.size() - 1;
        if (round % 5 == 1 && records > 4) std::swap(list[records - 1 - rng() % 3], list[records / 2 + rng() % 3]);
        SmootherParams settings = randomSmootherParams(rng, 30);
        ConvertCall call{.params = {std::begin(settings.block), std::end(settings.block)},
                         .events = list,
                         .spare = 130 * int32_t(list.size()),
                         .controller = FOLLOWED};
        TightSweep sweep = expectSameOnTightCapacities(smootherCall<false>, smootherCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        full += sweep.full;
    }
    EXPECT_GT(full, 5000);  // the lists run the block full on many capacities
}

}  // namespace
