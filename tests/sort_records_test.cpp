// Sorting a whole list of records, as the host does for each track, gives
// exactly what a stable sort by compareEvents gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "event_table.h"
#include "list_edit.h"

namespace {

Event randomRecord(std::mt19937& rng, int32_t timeSpan)
{
    static const uint8_t kinds[] = {0x3C, 0x3C, 0x40, 0xB0, 0xE0, 0xF4, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t status = kinds[rng() % std::size(kinds)];
    static const uint8_t metaKinds[] = {EV_END, EV_PHRASE, EV_TEMPO, EV_DELETED, 0x00};
    uint8_t data1 = status == 0xFF ? metaKinds[rng() % std::size(metaKinds)] : uint8_t(rng() % 256);
    // Distinct bytes 5-7 tell records apart, so a change of order shows.
    return makeEvent(int32_t(rng() % uint32_t(timeSpan)), status, data1, uint8_t(rng()), uint8_t(rng()), uint8_t(rng()));
}

TEST(SortRecords, MatchesAStableSortOnRandomLists)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        size_t size = rng() % (round % 10 == 0 ? 5000 : 60);
        int32_t span = round % 3 == 0 ? 4 : round % 3 == 1 ? 200 : 1 << 24;  // many ties, some, few
        std::vector<Event> list(size);
        for (Event& e : list) e = randomRecord(rng, span);
        if (round % 4 == 0) std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) {
                return compareEvents(a, b) < 0;
            });  // already in order
        std::vector<Event> expected = list;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
        sortRecords(list.data(), list.size(), list.size());
        ASSERT_EQ(formatEvents(list), formatEvents(expected)) << "round " << round;
    }
}

}  // namespace
