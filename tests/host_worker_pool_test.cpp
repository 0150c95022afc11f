// The worker pool hands each worker files ahead of its answers: a worker
// that crashes or passes the time limit must cost its running item alone,
// the items waiting behind it must still end once each, and a stop must
// leave every item either ended or abandoned, never both.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/worker_pool.h"

namespace {

struct PoolCase {
    const char* name;
    int workers;
    size_t count;
    std::set<size_t> crashing;  // their worker dies, on every try
    std::set<size_t> hanging;   // they pass the time limit
};

void PrintTo(const PoolCase& c, std::ostream* out) { *out << c.name; }

struct Ends {
    std::vector<int> ended;      // by item: how often `done` came
    std::vector<int> abandoned;  // by item: how often `abandoned` came
    std::vector<std::string> answers, lost;
};

PoolHandlers recordingHandlers(const PoolCase& c, Ends& ends)
{
    ends.ended.assign(c.count, 0);
    ends.abandoned.assign(c.count, 0);
    ends.answers.assign(c.count, "");
    ends.lost.assign(c.count, "");
    PoolHandlers handlers;
    handlers.work = [&c](size_t i) {
        if (c.crashing.count(i)) kill(getpid(), SIGKILL);
        if (c.hanging.count(i)) sleep(30);
        return "answer " + std::to_string(i);
    };
    handlers.done = [&ends](const ItemEnd& end) {
        ++ends.ended[end.index];
        (end.answered ? ends.answers : ends.lost)[end.index] = end.answered ? end.answer : end.lost;
    };
    handlers.abandoned = [&ends](size_t i) { ++ends.abandoned[i]; };
    handlers.tick = [] {};
    return handlers;
}

class WorkerPool : public ::testing::TestWithParam<PoolCase> {};

TEST_P(WorkerPool, EveryItemEndsOnceAndALostWorkerCostsItsRunningItemAlone)
{
    const PoolCase& c = GetParam();
    Ends ends;
    PoolHandlers handlers = recordingHandlers(c, ends);
    StopSignals stop;
    ASSERT_TRUE(runPool(c.count, {c.workers, 0.5}, handlers, stop));
    for (size_t i = 0; i < c.count; ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(ends.ended[i], 1);
        if (c.crashing.count(i)) {
            EXPECT_NE(ends.lost[i].find("crashed (signal 9"), std::string::npos) << ends.lost[i];
            EXPECT_NE(ends.lost[i].find("when tried again in a new worker"), std::string::npos) << ends.lost[i];
            EXPECT_EQ(ends.abandoned[i], 2);  // once a try
        } else if (c.hanging.count(i)) {
            EXPECT_NE(ends.lost[i].find("without finishing (--timeout)"), std::string::npos) << ends.lost[i];
            EXPECT_EQ(ends.abandoned[i], 1);  // a hang is not tried again
        } else {
            EXPECT_EQ(ends.answers[i], "answer " + std::to_string(i));
            EXPECT_EQ(ends.abandoned[i], 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkerPool,
    ::testing::Values(PoolCase{"ManyQuickItemsOneWorker", 1, 500, {}, {}},
                      PoolCase{"ManyQuickItemsManyWorkers", 4, 2000, {}, {}},
                      PoolCase{"CrashesWithItemsWaitingBehind", 3, 400, {5, 6, 7, 150, 399}, {}},
                      PoolCase{"TheOnlyWorkerCrashesOften", 1, 60, {0, 10, 11, 59}, {}},
                      PoolCase{"AHangWithItemsWaitingBehind", 2, 300, {}, {40}},
                      PoolCase{"CrashesAndAHang", 4, 800, {1, 500}, {2}}),
    [](const ::testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

TEST(WorkerPoolStop, AStopEndsOrAbandonsEachItemHandedOutNeverBoth)
{
    PoolCase c{"stop", 4, 5000, {}, {}};
    Ends ends;
    PoolHandlers handlers = recordingHandlers(c, ends);
    size_t seen = 0;
    auto record = handlers.done;
    handlers.done = [&](const ItemEnd& end) {
        record(end);
        if (++seen == 100) kill(getpid(), SIGTERM);
    };
    StopSignals stop;
    EXPECT_FALSE(runPool(c.count, {c.workers, 5}, handlers, stop));
    size_t ended = 0;
    for (size_t i = 0; i < c.count; ++i) {
        EXPECT_LE(ends.ended[i] + ends.abandoned[i], 1) << "item " << i;
        if (ends.ended[i]) {
            EXPECT_EQ(ends.answers[i], "answer " + std::to_string(i));
        }
        ended += size_t(ends.ended[i]);
    }
    EXPECT_GE(ended, 100u);
    EXPECT_LT(ended, c.count);
}

}  // namespace
