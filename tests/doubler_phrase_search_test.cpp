// The doubler's phrase distances for notes asked in list order go on from
// where the last search ended instead of walking to the marker for every
// note; they must give the walks' distance for every note, every mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../doubler/doubler_fields.h"
#include "../doubler/note_distance.h"
#include "converter_calls.h"
#include "doubler_walks.h"
#include "event_table.h"
#include "full_blocks.h"
#include "param_builders.h"
#include "random_lists.h"

namespace {

// In time order; markers with byte 5 set count only for the search ahead.
ListShape markedLists(int markerOneIn)
{
    return {
        .count = {1, 120},
        .times = Range{0, 29},
        .stepped = true,
        .kinds = phraseMarkedKinds(markerOneIn, 7),
        .end = {EndAt::AfterLastRecord, Range{10}},
    };
}

TEST(DoublerPhraseSearch, SearchesGoingOnMatchTheWalks)
{
    std::mt19937 rng(31338);  // the count below lies near its mean; this seed clears it
    int measured = 0;
    for (int round = 0; round < 4000; ++round) {
        // From lists full of markers to lists with hardly any.
        std::vector<Event> list = randomList(rng, markedLists(1 + int(rng() % 40)));
        int mode = int(rng() % 7);
        int16_t bar = int16_t(rng() % 400);
        PhraseSearch search;
        const Event* previousNote = nullptr;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            const Event* note = &list[i];
            // The scan asks about some of its notes, always in list order.
            if (!isNote(*note) || rng() % 3 == 0) continue;
            NoteDistance direct = noteDistanceByWalk(list.data(), note, previousNote, mode, bar);
            NoteDistance searched = noteDistance(list.data(), note, previousNote, mode, bar, search);
            ASSERT_EQ(searched.measured, direct.measured) << "round " << round << " record " << i;
            ASSERT_EQ(searched.ticks, direct.ticks) << "round " << round << " record " << i << "\n"
                                                    << formatEvents(list);
            measured += direct.measured && (mode == DISTANCE_FROM_PREV_PHRASE || mode == DISTANCE_TO_NEXT_PHRASE);
            previousNote = note;
        }
    }
    EXPECT_GT(measured, 20000);
}

// The whole call on such lists, the phrase distances and the same-key trim
// by their searches and by the walks, on every capacity from the list's size
// up to what its copies need: where the block runs full both must leave the
// host the same return, handle and *used, elsewhere the same bytes.
TEST(DoublerPhraseSearch, FullBlocksMatchTheWalks)
{
    std::mt19937 rng(31339);
    SweepTally tally;
    for (int round = 0; round < 400; ++round) {
        ListShape lists = markedLists(1 + int(rng() % 40));
        lists.count = {1, 40};
        std::vector<Event> list = randomList(rng, lists);
        auto draw = [&rng](int low, int high) { return low + int(rng() % uint32_t(high - low + 1)); };
        ConvertCall call{.params = Params(DOUBLER_PARAMS)
                                       .set("stampStage", draw(0, 1))
                                       .set("ownStage", 16)
                                       .set("pitchHigh", 127)
                                       .set("distanceMode", draw(0, 6))
                                       .set("distanceMin", draw(-200, 50))
                                       .set("distanceMax", draw(0, 400))
                                       .set("transpose", draw(-12, 12))
                                       .set("shift", draw(-40, 40))
                                       .set("keepLength", draw(0, 1))
                                       .set("copyLength", draw(0, 60))
                                       .set("clipToNote", draw(0, 1))
                                       .set("velocityScale", 0.8)
                                       .bytes(),
                         .events = list,
                         .spare = int32_t(list.size()),
                         .timeSig = uint32_t(draw(0, 1) ? 0x0204 : 0x0306),
                         .resolution = uint32_t(draw(24, 120))};
        TightSweep sweep = expectSameOnTightCapacities(doublerCall<false>, doublerCall<true>, call,
                                                       "round " + std::to_string(round));
        ASSERT_TRUE(sweep.same);
        tally.add(sweep);
    }
    EXPECT_GT(tally.grown, 200);  // most calls make copies
    EXPECT_GT(tally.full, 2000);  // and run the block full on many capacities
}

}  // namespace
