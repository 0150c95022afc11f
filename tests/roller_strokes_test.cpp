// The roller writes its strokes straight into their slots and gathers the
// latest end while it writes them, instead of building each stroke, appending
// it and walking the sorted list for the end time. On every capacity from
// the list's size up to what its strokes need, both ways must leave the host
// the same return, handle, *used and, while the block lives, the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../roller/roller_fields.h"
#include "converter_calls.h"
#include "full_blocks.h"
#include "param_builders.h"
#include "random_lists.h"
#include "variation.h"

namespace {

// Notes of the rolled keys 36 to 41 and others, among controllers, tempo
// changes and now and then a second end event; some records behind the end
// event. Over a few bars, or just below the largest 24-bit time, where
// strokes run past it.
ListShape rolledLists(bool nearTheTop, bool sorted)
{
    Range times = nearTheTop ? Range{MAX_EVENT_TIME - 900, MAX_EVENT_TIME - 1} : Range{0, 1500};
    return {
        .count = {1, 24},
        .times = times,
        .kinds = {noteKind(6, {36, 41}, {1, 127}, {{3, Range{1, 40}}, {1, Range{100, 900}}}, ANY_CHANNEL),
                  noteKind(2, ANY_KEY, 100, Range{1, 200}), controllerKind(1, 7, ANY_VALUE),
                  metaKind(1, EV_TEMPO, 120), metaKind(1, EV_DELETED)},
        .sorted = sorted,
        .end = {EndAt::AfterLatestEnd, Range{0, 30}},
        .behindEnd = {0, 2},
    };
}

ConvertCall randomRollerCall(std::mt19937& rng, std::vector<Event> list)
{
    auto draw = [&rng](int low, int high) { return low + int(rng() % uint32_t(high - low + 1)); };
    Params p(ROLLER_PARAMS);
    p.set("stampStage", draw(0, 1)).set("ownStage", 16).set("minVelocity", draw(0, 40));
    for (size_t g = 0; g < 4; ++g) {
        for (size_t slot = 0; slot < 2; ++slot) p.set("rollKeys", draw(36, 41), 6 * g + slot);
        p.set("minRoom", draw(0, 2), g)
            .set("rollStep", draw(1, 4), g)
            .set("startOffset", draw(-2, 3), g)
            .set("maxStrokes", draw(-1, 10), g)
            .set("windowStart", draw(0, 2), g)
            .set("windowEnd", draw(0, 4), g)
            .set("velocityFactor", 0.6 + 0.1 * draw(0, 8), g);
    }
    if (draw(0, 3) == 0) p.set("useOverride", 1).set("overrideSpread", draw(0, 50));
    ConvertCall call{.params = p.bytes(), .events = std::move(list), .spare = 0, .resolution = uint32_t(draw(48, 128))};
    call.spare = 40 * int32_t(call.events.size()) + 40;
    setPair(call.scale, VAR_VELOCITY, int16_t(draw(0, 100)), int16_t(draw(0, 50)));
    setPair(call.scale, VAR_OVERRIDE, int16_t(draw(0, 100)), 0);
    setPair(call.base, VAR_VELOCITY, 100, 0);
    return call;
}

TEST(RollerStrokes, FullBlocksMatchAppendingAndWalking)
{
    std::mt19937 rng(5150);
    SweepTally tally;
    for (int round = 0; round < 300; ++round) {
        std::vector<Event> list = randomList(rng, rolledLists(round % 10 == 0, round % 4 != 0));
        ConvertCall call = randomRollerCall(rng, list);
        TightSweep sweep = expectSameOnTightCapacities(rollerCall<false>, rollerCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 150);  // most calls roll notes
    EXPECT_GT(tally.full, 3000);  // and run the block full on many capacities
}

}  // namespace
