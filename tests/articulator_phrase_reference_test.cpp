// The articulator's distance to the previous phrase marker comes from what
// its pass has met instead of a walk back from every note: for every note of
// any list, in or out of time order, it must give the walk's answer.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../articulator/phrase_reference.h"
#include "event_table.h"

namespace {

Event randomRecord(std::mt19937& rng, int32_t time, int markerOneIn)
{
    // Markers with byte 5 zero count, others do not.
    if (rng() % uint32_t(markerOneIn) == 0) return makeEvent(time, STATUS_META, EV_PHRASE, uint8_t(rng() % 3 == 0));
    switch (rng() % 4) {
    case 0: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 11, 64);
    case 1: return makeEvent(time, STATUS_META, EV_TEMPO, 100);
    default: return makeEvent(time, uint8_t(rng() % 128), 100, uint8_t(1 + rng() % 30), 0, 0);
    }
}

TEST(ArticulatorPhraseReference, MetMarkersMatchTheWalkBack)
{
    std::mt19937 rng(4242);
    int fromMarker = 0, fromFirst = 0, refused = 0;
    for (int round = 0; round < 4000; ++round) {
        int records = 1 + int(rng() % 80);
        int markerOneIn = 1 + int(rng() % 12);  // from lists full of markers to lists with hardly any
        bool inTimeOrder = rng() % 2 == 0;
        std::vector<Event> list;
        int32_t t = 0;
        for (int i = 0; i < records; ++i) {
            t = inTimeOrder ? t + int32_t(rng() % 30) : int32_t(rng() % 500);
            list.push_back(randomRecord(rng, t, markerOneIn));
        }
        list.push_back(makeEvent(t + 10, STATUS_META, EV_END, 0));

        PreviousMarker met;
        for (size_t i = 0; i + 1 < list.size(); ++i) {
            const Event* note = &list[i];
            if (isNote(*note)) {
                int32_t walked = -1, tracked = -2;
                bool byWalk = previousMarkerByWalk(list.data(), note, walked);
                bool byMet = previousMarkerMet(met, list.data(), note, tracked);
                ASSERT_EQ(byMet, byWalk) << "round " << round << " record " << i << "\n" << formatEvents(list);
                if (byWalk) {
                    ASSERT_EQ(tracked, walked) << "round " << round << " record " << i << "\n" << formatEvents(list);
                }
                refused += !byWalk;
                fromFirst += byWalk && i > 0 && !met.markerMet;
                fromMarker += byWalk && met.markerMet;
            }
            meetRecord(met, *note);
        }
    }
    // Every answer was met many times: a marker, the first record, another note first.
    EXPECT_GT(fromMarker, 5000);
    EXPECT_GT(fromFirst, 500);
    EXPECT_GT(refused, 5000);
}

}  // namespace
