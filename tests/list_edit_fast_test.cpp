// The fast forms in the list editing: sortEvents (records out of order
// sorted by time and rank, merged into the records in order from the back)
// must leave every list exactly as a stable sort with compareEvents does:
// same records, same places, ties in list order. The end-time walk (one
// word per record) must find what the record-by-record walk finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "convcore.h"
#include "event_table.h"
#include "random_lists.h"
#include "vector_list.h"

namespace {

bool ordersBefore(const Event& a, const Event& b) { return compareEvents(a, b) < 0; }

// Records of every rank, many at the same time, numbered from
// `firstSerial` in bytes 6 and 7 so that a tie taken out of order shows.
// Channel events with byte 4 0xFF share the end event's rank; end events
// come in too.
ListShape rankedRecords(int32_t count, int32_t maxTime, uint32_t firstSerial, bool sorted)
{
    return {
        .count = count,
        .times = Range{0, maxTime},
        .kinds = {metaKind(1, EV_PHRASE, {0, 1}), metaKind(1, EV_TEMPO, 120), metaKind(1, EV_DELETED),
                  metaKind(1, EV_END), controllerKind(1, 0xFF, 1), controllerKind(1, ANY_VALUE, 1),
                  noteKind(2, ANY_KEY, 100, Range{10})},
        .sorted = sorted,
        .firstSerial = firstSerial,
    };
}

// Runs sortEvents on `records`, the first `entryRecords` of them counting as
// the part that came with the list.
std::vector<Event> sortedBySortEvents(std::vector<Event> records, int32_t entryRecords)
{
    VectorList v(records, int32_t(records.size()), entryRecords);
    v.list.appended = true;
    sortEvents(v.list);
    return records;
}

std::vector<Event> sortedByStableSort(std::vector<Event> records)
{
    std::stable_sort(records.begin(), records.end(), ordersBefore);
    return records;
}

bool sameBytes(const std::vector<Event>& a, const std::vector<Event>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Event)) == 0);
}

// A sorted head (or, when `breakHead`, one where a few records were changed
// in place: marked removed, given another time, swapped) and an appended
// tail in random order; sizes on both sides of the radix threshold.
void checkRandomLists(uint32_t seed, int rounds, int maxRecords, bool breakHead, int maxTail = 0)
{
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        int headCount = int(rng() % uint32_t(maxRecords));
        int tailCount = int(rng() % uint32_t(maxTail > 0 ? maxTail : maxRecords));
        // Narrow time ranges give many ties; wide ones use every key bit.
        int32_t maxTime = round % 3 == 0 ? int32_t(rng() % 8) : round % 3 == 1 ? 1000 : MAX_EVENT_TIME;
        std::vector<Event> records = randomList(rng, rankedRecords(headCount, maxTime, 0, true));
        for (int change = breakHead && headCount > 1 ? 1 + int(rng() % 6) : 0; change > 0; --change) {
            Event& e = records[rng() % uint32_t(headCount)];
            switch (rng() % 3) {
            case 0: markDeleted(e); break;
            case 1: setEventTime(e, int32_t(rng() % uint32_t(maxTime + 1))); break;
            default: std::swap(e, records[rng() % uint32_t(headCount)]); break;
            }
        }
        std::vector<Event> tail = randomList(rng, rankedRecords(tailCount, maxTime, uint32_t(headCount), false));
        records.insert(records.end(), tail.begin(), tail.end());
        std::vector<Event> expected = sortedByStableSort(records);
        std::vector<Event> actual = sortedBySortEvents(records, headCount);
        ASSERT_TRUE(sameBytes(actual, expected))
            << "round " << round << ", head " << headCount << ", tail " << tailCount << ", max time " << maxTime;
    }
}

TEST(SortOrder, SortedHeadAndShortTail) { checkRandomLists(1, 3000, 60, false); }

TEST(SortOrder, SortedHeadAndLongTail) { checkRandomLists(2, 300, 5000, false); }

// Long runs of the head between the records sorted in: moved in one piece.
TEST(SortOrder, LongHeadAndFewAppended) { checkRandomLists(6, 1000, 3000, false, 12); }

TEST(SortOrder, HeadChangedInPlace)
{
    checkRandomLists(3, 300, 5000, true);
    checkRandomLists(5, 3000, 60, true);
}

TEST(SortOrder, EntryCountPastTheUsedPartAndEmptyHead)
{
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        int count = int(rng() % 3000);
        std::vector<Event> records = randomList(rng, rankedRecords(count, 50, 0, false));
        int32_t entry = round % 2 ? 0 : count + 5;  // a larger entry count is clamped to the used part
        ASSERT_TRUE(sameBytes(sortedBySortEvents(records, entry), sortedByStableSort(records))) << "round " << round;
    }
}

// The end event goes behind a channel event of its rank at the same time,
// and two such channel events keep their order, in both sorts.
TEST(SortOrder, EndEventBehindChannelEventOfItsRank)
{
    std::vector<Event> tail;
    for (int i = 0; i < 1500; ++i) {
        tail.push_back(makeEvent(7, STATUS_META, EV_END, 0, uint8_t(i), 0));
        tail.push_back(makeEvent(7, 0xB3, 0xFF, 0, uint8_t(i), 1));
    }
    std::vector<Event> sorted = sortedBySortEvents(tail, 0);
    ASSERT_TRUE(sameBytes(sorted, sortedByStableSort(tail)));
    EXPECT_FALSE(isEndEvent(sorted[1499]));
    EXPECT_TRUE(isEndEvent(sorted[1500]));
    EXPECT_EQ(sorted[1500].bytes[6], 0);
}

// Records of every rank but the end event's, then the end event. Channel
// events carry bytes 5 and 6 too; only a note's count as its length.
ListShape endedRecords(int32_t maxTime)
{
    ListShape shape{
        .count = {0, 59},
        .times = Range{0, maxTime},
        .kinds = {metaKind(1, EV_PHRASE, {0, 1}), metaKind(1, EV_TEMPO, 120), metaKind(1, EV_DELETED),
                  controllerKind(1, 0xFF, 1), controllerKind(1, ANY_VALUE, 1),
                  noteKind(2, ANY_KEY, 100, Range{0, 65535})},
        .end = {EndAt::Time, Range{0, 99}},
    };
    for (RecordKind& kind : shape.kinds)
        if (kind.lengths.parts.empty()) kind.byte6 = ANY_BYTE;
    return shape;
}

TEST(EndTimeWalk, LatestEndMatchesTheRecordByRecordWalk)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Event> records = randomList(rng, endedRecords(round % 2 ? 300 : MAX_EVENT_TIME));
        records.push_back(makeEvent(MAX_EVENT_TIME, 0x90, 60, 100));  // behind the end: not counted
        int32_t direct = 0;
        for (size_t i = 0; !isEndEvent(records[i]); ++i)
            direct = std::max(direct, isNote(records[i]) ? noteEnd(records[i]) : eventTime(records[i]));
        ASSERT_EQ(latestEnd(records.data()), direct) << "round " << round;
        setEndTime(records.data());
        ASSERT_EQ(eventTime(records[records.size() - 2]), std::min(direct, MAX_EVENT_TIME));
    }
}

}  // namespace
