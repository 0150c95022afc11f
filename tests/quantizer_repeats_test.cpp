// The quantizer's repeat collection follows each key's chain of notes and
// asks range maxima where the record walk would stop; on every list, in
// time order or as quantized starts leave it, the pass must leave exactly
// the bytes of the record walks: same marks, same cuts, same purge.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../quantizer/repeat_removal.cpp"
#include "event_table.h"
#include "vector_list.h"

namespace {

Event randomRecord(std::mt19937& rng, int32_t maxTime, int keys)
{
    int32_t time = int32_t(rng() % uint32_t(maxTime + 1));
    switch (rng() % 8) {
    case 0: return makeEvent(time, uint8_t(STATUS_CONTROLLER | rng() % 16), 7, uint8_t(rng() % 128));
    case 1: return makeEvent(time, STATUS_META, EV_DELETED, 0);
    case 2: return makeEvent(time, STATUS_META, EV_PHRASE, 0);
    default: {
        Event e = makeEvent(time, uint8_t(60 + rng() % uint32_t(keys)), 100, 0, 0, uint8_t(rng() % 16));
        // Mostly short notes, some across much of the list.
        setNoteLength(e, rng() % 4 == 0 ? int32_t(rng() % uint32_t(maxTime + 2)) : int32_t(rng() % 40));
        return e;
    }
    }
}

struct Pass {
    std::vector<Event> records;
    int32_t used;
};

Pass runPass(std::vector<Event> records, int32_t sixteenth, int32_t thirtySecond, bool directWalks)
{
    VectorList v(records, int32_t(records.size()), int32_t(records.size()));
    removeAllRepeats(v.list, sixteenth, thirtySecond, directWalks);
    return Pass{records, v.used};
}

TEST(QuantizerRepeats, ChainsMatchTheRecordWalks)
{
    std::mt19937 rng(99);
    int purged = 0, cut = 0;
    for (int round = 0; round < 8000; ++round) {
        int records = 1 + int(rng() % (round % 10 == 0 ? 600 : 60));
        int32_t maxTime = 1 + int32_t(rng() % 400);
        int keys = 1 + int(rng() % 4);
        std::vector<Event> list;
        for (int i = 0; i < records; ++i) list.push_back(randomRecord(rng, maxTime, keys));
        // Half in time order; the rest as quantized starts leave a list.
        if (round % 2 == 0)
            std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
        list.push_back(makeEvent(maxTime + 50, STATUS_META, EV_END, 0));
        for (int i = int(rng() % 3); i > 0; --i) list.push_back(randomRecord(rng, maxTime, keys));  // behind the end
        int32_t sixteenth = 1 + int32_t(rng() % 30);
        int32_t thirtySecond = int32_t(rng() % 20);

        Pass direct = runPass(list, sixteenth, thirtySecond, true);
        Pass fast = runPass(list, sixteenth, thirtySecond, false);
        ASSERT_EQ(fast.used, direct.used) << "round " << round;
        ASSERT_EQ(std::memcmp(fast.records.data(), direct.records.data(), list.size() * 8), 0)
            << "round " << round << "\n" << formatEvents(list);
        purged += direct.used < int32_t(list.size() * 8);
        for (size_t i = 0; i < list.size(); ++i)
            cut += isNote(list[i]) && isNote(direct.records[i]) && noteLength(direct.records[i]) != noteLength(list[i]);
    }
    EXPECT_GT(purged, 2000);  // repeats are found and removed often
    EXPECT_GT(cut, 2000);     // and held notes cut at later attacks
}

}  // namespace
