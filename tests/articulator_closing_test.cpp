// The envelope's test for an event at the note's end looks ahead from its
// walk position instead of over the whole list: on lists in time order it
// must give the answer of the whole-list scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../articulator/closing_search.h"
#include "event_table.h"

namespace {

Event randomRecord(std::mt19937& rng, int32_t time)
{
    switch (rng() % 6) {
    case 0: return makeEvent(time, uint8_t(rng() % 128), 100, uint8_t(rng() % 40), 0, uint8_t(rng() % 16));
    case 1: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 7, uint8_t(rng() % 128));
    case 2: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 1, uint8_t(rng() % 128));
    case 3: return makeEvent(time, uint8_t(STATUS_PITCHBEND | rng() % 16), uint8_t(rng() % 128), uint8_t(rng() % 128));
    case 4: return makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(rng() % 200));
    default: return makeEvent(time, STATUS_META, EV_PHRASE, 0);
    }
}

std::vector<Event> randomSortedList(std::mt19937& rng)
{
    std::vector<Event> list;
    int records = int(rng() % 30);
    for (int i = 0; i < records; ++i) list.push_back(randomRecord(rng, int32_t(rng() % 40)));
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
    int32_t endTime = list.empty() ? 0 : eventTime(list.back()) + int32_t(rng() % 5);
    list.push_back(makeEvent(endTime, STATUS_META, EV_END, 0));
    return list;
}

TEST(ArticulatorClosing, LookAheadAgreesWithWholeListScan)
{
    std::mt19937 rng(12345);
    auto isExpression = [](const Event& e) { return isController(e) && eventData1(e) == 7; };
    auto isModulation = [](const Event& e) { return isController(e) && eventData1(e) == 1; };
    int found = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Event> list = randomSortedList(rng);
        ASSERT_TRUE(recordsInTimeOrder(list.data()));
        int32_t at = 1 + int32_t(rng() % 45);
        // The walk stops at the first record after its last step, which lies before `at`.
        int32_t lastStep = int32_t(rng() % uint32_t(at));
        const Event* from = list.data();
        while (!isEndEvent(*from) && eventTime(*from) <= lastStep) ++from;
        for (auto isKind : {+isExpression, +isModulation}) {
            bool direct = holdsEventAtAnywhere(list.data(), at, isKind);
            EXPECT_EQ(holdsEventAtFrom(from, at, isKind), direct) << formatEvents(list) << "at " << at;
            found += direct;
        }
        auto isBend = [](const Event& e) { return isPitchBend(e); };
        EXPECT_EQ(holdsEventAtFrom(from, at, isBend), holdsEventAtAnywhere(list.data(), at, isBend));
    }
    EXPECT_GT(found, 1000);  // the lists do hold events at the end often enough to matter
}

TEST(ArticulatorClosing, TimeOrderCheck)
{
    EXPECT_TRUE(recordsInTimeOrder(parseEvents("0 cc 7 1; 0 note 60 1 1; 5 tempo 90; 2 end").data()));
    EXPECT_FALSE(recordsInTimeOrder(parseEvents("96 cc 7 64; 0 note 60 100 96; 400 end").data()));
    EXPECT_TRUE(recordsInTimeOrder(parseEvents("7 end").data()));
}

}  // namespace
