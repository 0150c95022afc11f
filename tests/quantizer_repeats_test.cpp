// The quantizer's repeat collection takes the notes key by key, walks the
// records where a walk is short and follows each key's chain of notes,
// asking range maxima where the walk would stop, where it runs long; on
// every list, in time order or as quantized starts leave it, and wherever
// the walks switch to the chains, the pass must leave exactly the bytes of
// the record walks: same marks, same cuts, same purge.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "../quantizer/quantizer_fields.h"
#include "../quantizer/repeat_removal.h"
#include "converter_calls.h"
#include "event_table.h"
#include "full_blocks.h"
#include "param_builders.h"
#include "variation.h"
#include "random_lists.h"
#include "vector_list.h"

namespace {

// Notes of a few keys, mostly short, some across much of the list, among
// controllers, removed records and phrase markers; a few records behind
// the end event.
ListShape repeatLists(int32_t records, int32_t maxTime, int keys, bool sorted)
{
    return {
        .count = {1, records},
        .times = Range{0, maxTime},
        .kinds = {controllerKind(1, 7, ANY_VALUE), metaKind(1, EV_DELETED), metaKind(1, EV_PHRASE),
                  noteKind(5, {60, 60 + keys - 1}, 100, {{1, {0, maxTime + 1}}, {3, {0, 39}}}, ANY_CHANNEL)},
        .sorted = sorted,
        .end = {EndAt::Time, Range{maxTime + 50}},
        .behindEnd = {0, 2},
    };
}

struct Pass {
    std::vector<Event> records;
    int32_t used;
};

Pass runPass(std::vector<Event> records, int32_t sixteenth, int32_t thirtySecond, bool directWalks,
             size_t walkLimit = REPEAT_WALK_LIMIT)
{
    VectorList v(records, int32_t(records.size()), int32_t(records.size()));
    removeAllRepeats(v.list, sixteenth, thirtySecond, directWalks, walkLimit);
    return Pass{records, v.used};
}

// Walks cut short after this many records take the chains from there on:
// none, every one, about half of them, the plug-in's limit, never.
constexpr size_t WALK_LIMITS[] = {0, 1, 4, 12, REPEAT_WALK_LIMIT, SIZE_MAX};

TEST(QuantizerRepeats, ChainsMatchTheRecordWalks)
{
    std::mt19937 rng(99);
    int purged = 0, cut = 0;
    for (int round = 0; round < 8000; ++round) {
        int32_t maxTime = 1 + int32_t(rng() % 400);
        int keys = 1 + int(rng() % 4);
        // Half in time order; the rest as quantized starts leave a list.
        std::vector<Event> list =
            randomList(rng, repeatLists(round % 10 == 0 ? 600 : 60, maxTime, keys, round % 2 == 0));
        int32_t sixteenth = 1 + int32_t(rng() % 30);
        int32_t thirtySecond = int32_t(rng() % 20);

        Pass direct = runPass(list, sixteenth, thirtySecond, true);
        for (size_t walkLimit : WALK_LIMITS) {
            Pass fast = runPass(list, sixteenth, thirtySecond, false, walkLimit);
            ASSERT_EQ(fast.used, direct.used) << "round " << round << ", walks cut after " << walkLimit;
            ASSERT_EQ(std::memcmp(fast.records.data(), direct.records.data(), list.size() * 8), 0)
                << "round " << round << ", walks cut after " << walkLimit << "\n" << formatEvents(list);
        }
        purged += direct.used < int32_t(list.size() * 8);
        for (size_t i = 0; i < list.size(); ++i)
            cut += isNote(list[i]) && isNote(direct.records[i]) && noteLength(direct.records[i]) != noteLength(list[i]);
    }
    EXPECT_GT(purged, 2000);  // repeats are found and removed often
    EXPECT_GT(cut, 2000);     // and held notes cut at later attacks
}

// The whole call, grids and repeat removal, with the chains and with the
// record walks, on every capacity from the list's size on: the quantizer
// never appends, so no capacity may make a difference, not even one that
// is no multiple of 8 or leaves no room at all.
TEST(QuantizerRepeats, WholeCallsMatchOnTightCapacities)
{
    std::mt19937 rng(100);
    int sweeps = 0;
    for (int round = 0; round < 400; ++round) {
        int32_t maxTime = 1 + int32_t(rng() % 400);
        int keys = 1 + int(rng() % 4);
        std::vector<Event> list =
            randomList(rng, repeatLists(round % 10 == 0 ? 600 : 60, maxTime, keys, round % 2 == 0));
        ConvertCall call{.params = Params(QUANTIZER_PARAMS)
                                       .set("stampStage", round % 2)
                                       .set("startGrid", int(rng() % 12))
                                       .set("lengthGrid", int(rng() % 12))
                                       .set("lengthOffset", int(rng() % 9) - 4)
                                       .bytes(),
                         .events = list,
                         .spare = 2,
                         .resolution = 8 + uint32_t(rng() % 400)};
        for (int aspect : {VAR_START, VAR_LENGTH}) {
            setPair(call.scale, aspect, 100, 0);
            setPair(call.base, aspect, 100, 0);
        }
        TightSweep sweep = expectSameOnTightCapacities(quantizerCall<false>, quantizerCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        ASSERT_EQ(sweep.needed, int32_t(list.size() * 8)) << "round " << round;  // never more than the list
        sweeps += sweep.capacities;
    }
    EXPECT_GT(sweeps, 1500);  // the list's own size and three odd capacities each
}

}  // namespace
