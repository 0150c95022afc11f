// The doubler's phrase distances for notes asked in list order go on from
// where the last search ended instead of walking to the marker for every
// note; they must give the walks' distance for every note, every mode.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../doubler/note_distance.cpp"
#include "event_table.h"

namespace {

Event randomRecord(std::mt19937& rng, int32_t time, int markerOneIn)
{
    if (rng() % uint32_t(markerOneIn) == 0) return makeEvent(time, STATUS_META, EV_PHRASE, uint8_t(rng() % 3 == 0));
    switch (rng() % 4) {
    case 0: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 7, 64);
    case 1: return makeEvent(time, STATUS_META, EV_TEMPO, 100);
    default: return makeEvent(time, uint8_t(rng() % 128), 100, uint8_t(1 + rng() % 30), 0, 0);
    }
}

TEST(DoublerPhraseSearch, SearchesGoingOnMatchTheWalks)
{
    std::mt19937 rng(31337);
    int measured = 0;
    for (int round = 0; round < 4000; ++round) {
        int records = 1 + int(rng() % 120);
        // From lists full of markers to lists with hardly any.
        int markerOneIn = 1 + int(rng() % 40);
        std::vector<Event> list;
        int32_t t = 0;
        for (int i = 0; i < records; ++i) {
            t += int32_t(rng() % 30);
            list.push_back(randomRecord(rng, t, markerOneIn));
        }
        list.push_back(makeEvent(t + 10, STATUS_META, EV_END, 0));
        int mode = int(rng() % 7);
        int16_t bar = int16_t(rng() % 400);
        PhraseSearch search;
        const Event* previousNote = nullptr;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            const Event* note = &list[i];
            // The scan asks about some of its notes, always in list order.
            if (!isNote(*note) || rng() % 3 == 0) continue;
            NoteDistance direct = noteDistance(list.data(), note, previousNote, mode, bar);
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
