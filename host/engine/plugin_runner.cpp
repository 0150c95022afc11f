#include "engine/plugin_runner.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "globalmem.h"
#include "plugin_clock.h"

namespace {

// The calling thread's plug-in clock fixed for as long as it lives.
struct ThreadClock {
    explicit ThreadClock(uint32_t seconds) { ZorpSetThreadClock(seconds); }
    ~ThreadClock() { ZorpClearThreadClock(); }
    ThreadClock(const ThreadClock&) = delete;
    ThreadClock& operator=(const ThreadClock&) = delete;
};

// A block freed when it goes out of scope: a failure that throws (out of
// memory for the list read back) does not leak the plug-in's block.
struct OwnedBlock {
    HGLOBAL handle = nullptr;
    explicit OwnedBlock(HGLOBAL block) : handle(block) {}
    ~OwnedBlock()
    {
        if (handle) GlobalFree(handle);
    }
    OwnedBlock(const OwnedBlock&) = delete;
    OwnedBlock& operator=(const OwnedBlock&) = delete;
};

// The list's records from a block, when the plug-in left a list that can be
// read: *used a positive multiple of 8 within the block, ending in the end
// event. `list` changes only then.
std::optional<std::string> readBack(HGLOBAL block, int32_t capacity, int32_t used, std::vector<Event>& list)
{
    if (used < 8 || used % 8 != 0 || used > capacity)
        return "left an impossible list size (" + std::to_string(used) + " bytes)";
    const auto* first = static_cast<const Event*>(GlobalLock(block));
    if (!first) return std::string("left a block that cannot be locked");
    const Event* last = first + used / 8;
    bool ended = isEndEvent(last[-1]);
    if (ended) list.assign(first, last);
    GlobalUnlock(block);
    if (!ended) return std::string("left a list that does not end with the end event");
    return std::nullopt;
}

}  // namespace

RunOutcome runPlugin(const LoadedPlugin& plugin, const CallArguments& args, std::vector<Event>& list,
                     int32_t spareRecords, int64_t maxRecords)
{
    return runPlugin(plugin, args, list, list, spareRecords, maxRecords);
}

RunOutcome runPlugin(const LoadedPlugin& plugin, const CallArguments& args, const std::vector<Event>& input,
                     std::vector<Event>& output, int32_t spareRecords, int64_t maxRecords)
{
    const std::vector<Event>& list = input;
    RunOutcome outcome;
    int64_t listBytes = int64_t(list.size()) * 8;
    // The list as it is always fits; growth stops at the limit.
    const int64_t maxBytes = std::min(int64_t(INT32_MAX) & ~int64_t(7),
                                      std::max(listBytes, std::min(maxRecords, int64_t(INT32_MAX)) * 8));
    if (listBytes > maxBytes) {
        outcome.error = "the list is too long for a block";
        return outcome;
    }
    int64_t capacity = std::min<int64_t>(listBytes + int64_t(std::max(spareRecords, 1)) * 8, maxBytes);
    PluginLease lease(plugin);
    ThreadClock clock(args.clock);
    for (;;) {
        // Zeros only where the list does not lie: the same bytes as a block
        // filled with zeros, written once.
        OwnedBlock owned(GlobalAlloc(GMEM_MOVEABLE, size_t(capacity)));
        HGLOBAL& block = owned.handle;  // the plug-in may move or free it
        void* bytes = block ? GlobalLock(block) : nullptr;
        if (!bytes) {
            outcome.error = "out of memory for a block of " + std::to_string(capacity) + " bytes";
            return outcome;
        }
        if (listBytes) std::memcpy(bytes, list.data(), size_t(listBytes));
        std::memset(static_cast<uint8_t*>(bytes) + listBytes, 0, size_t(capacity - listBytes));
        GlobalUnlock(block);
        // The plug-in reads its copies; it may not write the host's blocks.
        std::vector<uint8_t> params = args.params;
        VariationRecord scale = args.scale, base = args.base;
        int32_t capacityArg = int32_t(capacity), used = int32_t(listBytes);
        auto start = std::chrono::steady_clock::now();
        int32_t result = lease.convert()(0, params.data(), &block, &capacityArg, &used, &scale, &base, args.timeSig, 0,
                                        args.resolution, args.controller);
        outcome.callSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result == 0 && !block) {
            // The plug-in ran out of room and freed the block: again, larger.
            if (capacity >= maxBytes) {
                outcome.tooLong = maxBytes < (int64_t(INT32_MAX) & ~int64_t(7));
                outcome.error = outcome.tooLong ? "would make the list longer than " + std::to_string(maxBytes / 8) +
                                                      " records"
                                                : "still out of room in the largest block";
                return outcome;
            }
            capacity = std::min(capacity * 2, maxBytes);
            ++outcome.retries;
            continue;
        }
        if (result != 1) {
            outcome.error = "returned " + std::to_string(result) + " (failed)";
            return outcome;
        }
        if (!block) {
            outcome.error = "returned 1 but freed the block";
            return outcome;
        }
        auto error = readBack(block, int32_t(capacity), used, output);
        if (error) {
            outcome.error = *error;
            return outcome;
        }
        outcome.ok = true;
        return outcome;
    }
}
