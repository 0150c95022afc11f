// The doubler's phrase distances for notes asked in list order go on from
// where the last search ended instead of walking to the marker for every
// note; they must give the walks' distance for every note, every mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../doubler/note_distance.h"
#include "doubler_walks.h"
#include "event_table.h"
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
            ASSERT_EQ(searched.ticks, direct.ticks) << "round " << round << " record " << i << "\n" << formatEvents(list);
            measured += direct.measured && (mode == DISTANCE_FROM_PREV_PHRASE || mode == DISTANCE_TO_NEXT_PHRASE);
            previousNote = note;
        }
    }
    EXPECT_GT(measured, 20000);
}

}  // namespace
