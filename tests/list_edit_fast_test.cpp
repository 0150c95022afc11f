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
#include "vector_list.h"

namespace {

bool ordersBefore(const Event& a, const Event& b) { return compareEvents(a, b) < 0; }

// Records of every rank, many at the same time, with serial numbers in
// bytes 6 and 7 so that a tie taken out of order shows. Channel events with
// byte 4 0xFF share the end event's rank; end events come in too.
Event randomRecord(std::mt19937& rng, int32_t maxTime, uint32_t serial)
{
    int32_t time = int32_t(rng() % uint32_t(maxTime + 1));
    uint8_t lo = uint8_t(serial), hi = uint8_t(serial >> 8);
    switch (rng() % 8) {
    case 0: return makeEvent(time, STATUS_META, EV_PHRASE, uint8_t(rng() % 2), lo, hi);
    case 1: return makeEvent(time, STATUS_META, EV_TEMPO, 120, lo, hi);
    case 2: return makeEvent(time, STATUS_META, EV_DELETED, 0, lo, hi);
    case 3: return makeEvent(time, STATUS_META, EV_END, 0, lo, hi);
    case 4: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 0xFF, 1, lo, hi);
    case 5: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), uint8_t(rng() % 128), 1, lo, hi);
    default: return makeEvent(time, uint8_t(rng() % 128), 100, 10, lo, hi);
    }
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
        std::vector<Event> records;
        uint32_t serial = 0;
        for (int i = 0; i < headCount; ++i) records.push_back(randomRecord(rng, maxTime, serial++));
        std::stable_sort(records.begin(), records.end(), ordersBefore);
        for (int change = breakHead && headCount > 1 ? 1 + int(rng() % 6) : 0; change > 0; --change) {
            Event& e = records[rng() % uint32_t(headCount)];
            switch (rng() % 3) {
            case 0: markDeleted(e); break;
            case 1: setEventTime(e, int32_t(rng() % uint32_t(maxTime + 1))); break;
            default: std::swap(e, records[rng() % uint32_t(headCount)]); break;
            }
        }
        for (int i = 0; i < tailCount; ++i) records.push_back(randomRecord(rng, maxTime, serial++));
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
        std::vector<Event> records;
        int count = int(rng() % 3000);
        for (int i = 0; i < count; ++i) records.push_back(randomRecord(rng, 50, uint32_t(i)));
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

TEST(EndTimeWalk, LatestEndMatchesTheRecordByRecordWalk)
{
    std::mt19937 rng(8);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Event> records;
        int count = int(rng() % 60);
        for (int i = 0; i < count; ++i) {
            Event e = randomRecord(rng, round % 2 ? 300 : MAX_EVENT_TIME, uint32_t(i));
            if (isEndEvent(e)) continue;
            if (isNote(e)) setNoteLength(e, int32_t(rng() % 65536));
            // Channel events carry bytes 5 and 6 too; only a note's count.
            if (!isNote(e)) e.bytes[6] = uint8_t(rng());
            records.push_back(e);
        }
        records.push_back(makeEvent(int32_t(rng() % 100), STATUS_META, EV_END, 0));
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
