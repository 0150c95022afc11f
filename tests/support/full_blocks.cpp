/*
 * Checks a converter's fast path against its direct walk on capacities around the point where the
 * block runs full. expectSameOnTightCapacities steps *capacity by 8 from the incoming *used until
 * the direct walk finishes or the limit is reached, then tries a few capacities that are not
 * multiples of 8. sameOn runs both converters on each capacity through runConvert and adds the
 * result to the shared TightSweep. On the first difference it reports both outcomes and the list,
 * and the sweep stops.
 */
#include "full_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "event_table.h"

namespace {

// The first way the two outcomes differ, or empty when they agree.
std::string difference(const ConvertOutcome& fast, const ConvertOutcome& direct)
{
    // The checks run in this order, so only the first difference is named.
    if (fast.result != direct.result) return "return value";
    if (fast.handleNull != direct.handleNull) return "null handle";
    if (fast.used != direct.used) return "*used";
    if (fast.capacity != direct.capacity) return "*capacity";
    if (fast.locks != direct.locks || fast.unlocks != direct.unlocks || fast.frees != direct.frees ||
        fast.lockCount != direct.lockCount)
        return "locks, unlocks or frees";
    // The sizes are compared before memcmp, which reads fast.events.size() records from both
    // lists.
    if (fast.events.size() != direct.events.size() ||
        (!fast.events.empty() &&
         std::memcmp(fast.events.data(), direct.events.data(), fast.events.size() * sizeof(Event)) != 0))
        return "bytes up to *used";
    return {};
}

std::string describe(const ConvertOutcome& out)
{
    return "return " + std::to_string(out.result) + (out.handleNull ? ", handle null" : ", handle kept") +
           ", *used " + std::to_string(out.used) + ", *capacity " + std::to_string(out.capacity) + "\n" + out.table();
}

// Runs both on `capacity`; false (and a test failure) when they differ.
bool sameOn(ZorpConvertFn fast, ZorpConvertFn direct, ConvertCall call, int32_t capacity, const std::string& context,
            TightSweep& sweep, bool& directFinished)
{
    call.capacity = capacity;
    // runConvert builds a fresh block for each run, so the two calls never share a block.
    ConvertOutcome byDirect = runConvert(direct, call);
    ConvertOutcome byFast = runConvert(fast, call);
    ++sweep.capacities;
    sweep.full += byDirect.handleNull ? 1 : 0;
    // A finished call returns 1 and keeps its handle; the stepping loop stops at the first one.
    directFinished = byDirect.result == 1 && !byDirect.handleNull;
    std::string differs = difference(byFast, byDirect);
    if (differs.empty()) return true;
    ADD_FAILURE() << context << ": capacity " << capacity << " (list " << call.events.size() * sizeof(Event)
                  << " bytes): the fast path and the direct walk differ in " << differs << "\nfast path: "
                  << describe(byFast) << "direct walk: " << describe(byDirect) << "list:\n"
                  << formatEvents(call.events);
    sweep.same = false;
    return false;
}

}  // namespace

TightSweep expectSameOnTightCapacities(ZorpConvertFn fast, ZorpConvertFn direct, const ConvertCall& call,
                                       const std::string& context)
{
    TightSweep sweep;
    int32_t listBytes = int32_t(call.events.size() * sizeof(Event));
    int32_t incoming = call.used >= 0 ? call.used : listBytes;
    // Without an explicit capacity, the limit is the list plus `spare` records, the same size
    // runConvert uses.
    int32_t most = call.capacity >= 0 ? call.capacity : listBytes + call.spare * int32_t(sizeof(Event));
    bool finished = false;
    int32_t capacity = incoming;
    for (; capacity <= most; capacity += 8) {
        if (!sameOn(fast, direct, call, capacity, context, sweep, finished)) return sweep;
        if (finished) break;
    }
    // When the loop runs out without finishing, capacity is past most, needed stays -1 and grew
    // stays false.
    if (finished) {
        sweep.needed = capacity;
        sweep.grew = capacity > incoming;
    }
    int32_t reached = std::min(capacity, most);
    // Capacities that are not multiples of 8: a few bytes past the list,
    // midway, just short of what the call needs and just past it.
    int32_t middle = incoming + (reached - incoming) / 16 * 8;
    // Example: incoming 80 with a finish at 120 gives middle 80 + 40 / 16 * 8 = 96, and tries 81,
    // 87, 99, 119, 113 and 125.
    std::vector<int32_t> odd{incoming + 1, incoming + 7, middle + 3, reached - 1, reached - 7, reached + 5};
    std::sort(odd.begin(), odd.end());
    odd.erase(std::unique(odd.begin(), odd.end()), odd.end());
    for (int32_t c : odd) {
        // Skips capacities at or below the incoming *used and multiples of 8, which the first loop
        // covers. It also skips any capacity past both the limit and seven bytes beyond where
        // stepping ended.
        if (c <= incoming || c % 8 == 0 || c > std::max(most, reached + 7)) continue;
        if (!sameOn(fast, direct, call, c, context, sweep, finished)) return sweep;
    }
    return sweep;
}
