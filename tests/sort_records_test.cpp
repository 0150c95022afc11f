// Sorting a whole list of records, as the host does for each track, gives
// exactly what a stable sort by compareEvents gives.
#include <gtest/gtest.h>

#include <random>

#include "event_table.h"
#include "list_edit.h"
#include "random_lists.h"

namespace {

// Records of every rank, end events among them; distinct bytes 5-7 tell
// records apart, so a change of order shows.
ListShape anyRecords(int32_t fewerThan, int32_t timeSpan, bool sorted)
{
    auto kind = [](int weight, Range status, Range byte4) {
        return RecordKind{weight, status, byte4, ANY_BYTE, ANY_BYTE, ANY_BYTE, {}};
    };
    return {
        .count = {0, fewerThan - 1},
        .times = Range{0, timeSpan - 1},
        .kinds = {kind(10, 0x3C, ANY_BYTE), kind(5, 0x40, ANY_BYTE), kind(5, 0xB0, ANY_BYTE), kind(5, 0xE0, ANY_BYTE),
                  kind(5, 0xF4, ANY_BYTE), kind(4, STATUS_META, EV_END), kind(4, STATUS_META, EV_PHRASE),
                  kind(4, STATUS_META, EV_TEMPO), kind(4, STATUS_META, EV_DELETED), kind(4, STATUS_META, 0x00)},
        .sorted = sorted,
    };
}

TEST(SortRecords, MatchesAStableSortOnRandomLists)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        int32_t span = round % 3 == 0 ? 4 : round % 3 == 1 ? 200 : 1 << 24;  // many ties, some, few
        // A quarter already in order.
        std::vector<Event> list = randomList(rng, anyRecords(round % 10 == 0 ? 5000 : 60, span, round % 4 == 0));
        std::vector<Event> expected = list;
        sortByTimeAndRank(expected);
        sortRecords(list.data(), list.size(), list.size());
        ASSERT_EQ(formatEvents(list), formatEvents(expected)) << "round " << round;
    }
}

}  // namespace
