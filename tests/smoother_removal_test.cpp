// The smoother's removals of the events a pulled-back ramp overlaps: on a
// list in time order a binary search and the list of pending events replace
// the walk back over the records; the pass must leave exactly the bytes of
// the direct walks, ramps appended and events marked alike.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../smoother/controller_pass.cpp"
#include "../smoother/ramp.cpp"
#include "event_table.h"
#include "vector_list.h"

namespace {

constexpr uint8_t FOLLOWED = 7;

Event randomRecord(std::mt19937& rng, int32_t time)
{
    switch (rng() % 8) {
    case 0: return makeEvent(time, uint8_t(rng() % 128), 100, uint8_t(1 + rng() % 20), 0, 0);
    case 1: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 1, uint8_t(rng() % 128));
    case 2: return makeEvent(time, STATUS_META, EV_DELETED, 0);
    case 3: return makeEvent(time, STATUS_META, EV_TEMPO, 100);
    default: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), FOLLOWED, uint8_t(rng() % 128));
    }
}

struct Pass {
    std::vector<Event> block;
    int32_t used;
    bool result;
};

Pass runPass(std::vector<Event> block, int32_t records, const SmootherSettings& settings, bool directWalks)
{
    VectorList v(block, records, records);
    bool result = smoothJumps(v.list, FOLLOWED, settings, directWalks);
    return Pass{block, v.used, result};
}

SmootherSettings randomSettings(std::mt19937& rng)
{
    uint8_t block[SMOOTHER_PARAMS_BYTES] = {};
    block[4] = uint8_t(1 + rng() % 30);  // jump threshold
    block[6] = uint8_t(1 + rng() % 12);  // ramp step
    return readSmootherSettings(block);
}

TEST(SmootherRemoval, FastRemovalsMatchTheDirectWalks)
{
    std::mt19937 rng(2024);
    int marked = 0, inOrder = 0;
    for (int round = 0; round < 6000; ++round) {
        int records = 1 + int(rng() % 80);
        int32_t spread = 1 + int32_t(rng() % 200);
        std::vector<Event> list;
        for (int i = 0; i < records; ++i) list.push_back(randomRecord(rng, int32_t(rng() % uint32_t(spread))));
        // Most lists in time order (where the fast removals run), some out
        // of order from the start, some only late (the removals switch to
        // the walks on the way).
        if (round % 5 != 0)
            std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
        if (round % 5 == 1 && records > 4) std::swap(list[size_t(records) - 1 - rng() % 3], list[size_t(records) / 2 + rng() % 3]);
        list.push_back(makeEvent(spread + 5, STATUS_META, EV_END, 0));
        size_t used = list.size();
        list.resize(used + 130 * used, Event{});  // room for every ramp
        SmootherSettings settings = randomSettings(rng);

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

}  // namespace
