// On lists not in time order the envelope's end test asks a sorted index of
// each kind's times instead of walking the whole list: it must give the
// whole-list walk's answer for every time asked.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "../articulator/closing_search.h"
#include "event_table.h"

namespace {

Event randomRecord(std::mt19937& rng)
{
    int32_t time = int32_t(rng() % 60);
    switch (rng() % 7) {
    case 0: return makeEvent(time, uint8_t(rng() % 128), 100, uint8_t(rng() % 40), 0, uint8_t(rng() % 16));
    case 1: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 7, uint8_t(rng() % 128));
    case 2: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 1, uint8_t(rng() % 128));
    case 3: return makeEvent(time, uint8_t(STATUS_PITCHBEND | rng() % 16), uint8_t(rng() % 128), uint8_t(rng() % 128));
    case 4: return makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(rng() % 200));
    case 5: return makeEvent(time, STATUS_META, EV_DELETED, 0);
    default: return makeEvent(time, STATUS_META, EV_PHRASE, 0);
    }
}

// Records in any order, the end event, and now and then records behind it
// (which neither answer may count).
std::vector<Event> randomList(std::mt19937& rng)
{
    std::vector<Event> list;
    int records = int(rng() % 40);
    for (int i = 0; i < records; ++i) list.push_back(randomRecord(rng));
    list.push_back(makeEvent(int32_t(rng() % 70), STATUS_META, EV_END, 0));
    for (int i = int(rng() % 4); i > 0; --i) list.push_back(randomRecord(rng));
    list.push_back(makeEvent(100, STATUS_META, EV_END, 0));
    return list;
}

TEST(ArticulatorIndex, IndexAgreesWithWholeListWalk)
{
    std::mt19937 rng(777);
    auto isExpression = [](const Event& e) { return isController(e) && eventData1(e) == 7; };
    auto isModulation = [](const Event& e) { return isController(e) && eventData1(e) == 1; };
    auto isBend = [](const Event& e) { return isPitchBend(e); };
    int found = 0, unordered = 0;
    for (int round = 0; round < 20000; ++round) {
        std::vector<Event> list = randomList(rng);
        unordered += !recordsInTimeOrder(list.data());
        KindTimes expression, modulation, bend;
        // Several questions per list: the first builds the index, the rest reuse it.
        for (int ask = 0; ask < 4; ++ask) {
            int32_t at = int32_t(rng() % 75);
            bool direct = holdsEventAtAnywhere(list.data(), at, isExpression);
            ASSERT_EQ(holdsEventAtIndexed(expression, list.data(), at, isExpression), direct)
                << formatEvents(list) << "at " << at;
            ASSERT_EQ(holdsEventAtIndexed(modulation, list.data(), at, isModulation),
                      holdsEventAtAnywhere(list.data(), at, isModulation))
                << formatEvents(list) << "at " << at;
            ASSERT_EQ(holdsEventAtIndexed(bend, list.data(), at, isBend), holdsEventAtAnywhere(list.data(), at, isBend))
                << formatEvents(list) << "at " << at;
            found += direct;
        }
        EXPECT_TRUE(expression.built && modulation.built && bend.built);
        releaseKindTimes(expression);
        releaseKindTimes(modulation);
        releaseKindTimes(bend);
        EXPECT_FALSE(expression.built);
    }
    EXPECT_GT(found, 2000);       // events at the asked time are common enough to matter
    EXPECT_GT(unordered, 15000);  // and the lists are mostly out of time order
}

}  // namespace
