// The phraser clears, fills and searches its occupancy map only over the
// part the notes set, instead of entry by entry over each whole window. On
// every capacity from the list's size up to what its markers need, both
// ways must leave the host the same return, handle, *used and, while the
// block lives, the same bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../phraser/phraser_fields.h"
#include "converter_calls.h"
#include "full_blocks.h"
#include "param_builders.h"
#include "random_lists.h"

namespace {

// Notes in time order, mostly close together, some long, among old phrase
// markers, controllers and removed records, over many bars.
ListShape phrasedLists(int32_t step)
{
    return {
        .count = {1, 60},
        .times = Range{0, step},
        .stepped = true,
        .kinds = {noteKind(6, ANY_KEY, 100, {{4, Range{0, 120}}, {1, Range{200, 1500}}}), metaKind(1, EV_PHRASE),
                  controllerKind(1, 7, ANY_VALUE), metaKind(1, EV_DELETED)},
        .end = {EndAt::AfterLatestEnd, Range{0, 400}},
    };
}

constexpr uint32_t TIME_SIGNATURES[] = {0x0204, 0x0203, 0x0202, 0x0303, 0x0603, 0x0502};

TEST(PhraserMap, FullBlocksMatchTheWholeWindowWalks)
{
    std::mt19937 rng(8080);
    SweepTally tally;
    for (int round = 0; round < 400; ++round) {
        auto draw = [&rng](int low, int high) { return low + int(rng() % uint32_t(high - low + 1)); };
        std::vector<Event> list = randomList(rng, phrasedLists(draw(10, 300)));
        ConvertCall call{.params = Params(PHRASER_PARAMS)
                                       .set("snapRange", draw(0, 4))
                                       .set("windowLength", draw(0, 8))
                                       .set("minGap", draw(-4, 100))
                                       .bytes(),
                         .events = list,
                         .spare = 64,
                         .timeSig = TIME_SIGNATURES[round % std::size(TIME_SIGNATURES)],
                         .resolution = uint32_t(draw(24, 97))};
        TightSweep sweep = expectSameOnTightCapacities(phraserCall<false>, phraserCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 200);  // most lists get markers
    EXPECT_GT(tally.full, 800);   // and run the block full on many capacities
}

}  // namespace
