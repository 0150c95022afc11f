/*
 * Runs a converter plug-in as a host would and records everything the host can see. loadConverter
 * opens each plug-in once and keeps its ZorpConvert. runConvert copies the list into a movable
 * block and resets the shared counters to watch that block. It then calls the converter with the
 * thread clock set, reads back the outcome, the lock count and the used records, and frees the
 * block. The GlobalLock, GlobalUnlock and GlobalFree defined here count uses of the watched block
 * and pass every call on to the next definition.
 */
#include "plugin_run.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <stdexcept>

#include "event_table.h"
#include "plugin_clock.h"

namespace {

// Shared by the overrides and runConvert. Only calls on `watched` are counted, and `watched` is
// set only while a converter runs.
struct Counters {
    HGLOBAL watched = nullptr;
    int locks = 0, unlocks = 0, frees = 0;
} counters;

template <class Fn>
Fn nextDefinition(const char* name)
{
    // RTLD_NEXT finds the next definition after this object's in the lookup order, which is the
    // one these overrides wrap.
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) throw std::runtime_error(std::string("no definition of ") + name + " after the test's own");
    return reinterpret_cast<Fn>(symbol);
}

ZorpConvertFn loadConverter(std::string_view plugin)
{
    // Keyed by plug-in name. A library opened here is never closed, so the cached pointer stays
    // valid for later calls.
    static std::map<std::string, ZorpConvertFn, std::less<>> loaded;
    auto it = loaded.find(plugin);
    if (it != loaded.end()) return it->second;
    std::string path = std::string(ZORP_PLUGIN_DIR) + "/" + std::string(plugin) + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error("cannot load " + path + ": " + dlerror());
    auto convert = reinterpret_cast<ZorpConvertFn>(dlsym(library, "ZorpConvert"));
    if (!convert) throw std::runtime_error(path + " does not export ZorpConvert");
    loaded.emplace(std::string(plugin), convert);
    return convert;
}

}  // namespace

// The test executable defines these itself, so the plug-ins bind to them
// (the host's definitions win) and every use of the block is counted.
extern "C" void* GlobalLock(HGLOBAL block)
{
    // The real function is looked up once, on the first call; a missing definition throws from
    // here.
    static auto real = nextDefinition<void* (*)(HGLOBAL)>("GlobalLock");
    if (block && block == counters.watched) ++counters.locks;
    return real(block);
}

extern "C" int GlobalUnlock(HGLOBAL block)
{
    static auto real = nextDefinition<int (*)(HGLOBAL)>("GlobalUnlock");
    if (block && block == counters.watched) ++counters.unlocks;
    return real(block);
}

extern "C" HGLOBAL GlobalFree(HGLOBAL block)
{
    static auto real = nextDefinition<HGLOBAL (*)(HGLOBAL)>("GlobalFree");
    if (block && block == counters.watched) ++counters.frees;
    return real(block);
}

ParamBlock& ParamBlock::i16(size_t offset, int value)
{
    // Low byte first: 0x1234 stores 0x34, then 0x12. at() throws on an offset past the block.
    bytes.at(offset) = uint8_t(value);
    bytes.at(offset + 1) = uint8_t(unsigned(value) >> 8);
    return *this;
}

ParamBlock& ParamBlock::f64(size_t offset, double value)
{
    uint64_t bits;
    // Copies the double's bit pattern, then writes it low byte first, whatever the host's byte
    // order.
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) bytes.at(offset + i) = uint8_t(bits >> (8 * i));
    return *this;
}

void setPair(VariationRecord& record, int aspect, int16_t amount, int16_t spread)
{
    record.pairs[aspect] = VariationPair{amount, spread};
}

void expectDone(const ConvertOutcome& out, std::optional<std::string_view> expected, std::string_view label)
{
    SCOPED_TRACE(label);
    EXPECT_EQ(out.result, 1);
    EXPECT_FALSE(out.handleNull);
    // The call must lock and unlock the block exactly once each.
    EXPECT_EQ(out.locks, 1);
    EXPECT_EQ(out.unlocks, 1);
    EXPECT_EQ(out.lockCount, 0u);
    EXPECT_EQ(out.used, int32_t(out.events.size() * sizeof(Event)));
    if (expected) {
        EXPECT_EQ(out.table(), canonicalTable(*expected));
    }
}

std::string ConvertOutcome::table() const { return formatEvents(events); }

ConvertOutcome runConverter(std::string_view plugin, const ConvertCall& call)
{
    return runConvert(loadConverter(plugin), call);
}

ConvertOutcome runConvert(ZorpConvertFn convert, const ConvertCall& call)
{
    int32_t listBytes = int32_t(call.events.size() * sizeof(Event));
    // Same defaults as the sweeps: 10 records with spare 256 give (10 + 256) * sizeof(Event)
    // bytes.
    int32_t capacity = call.capacity >= 0 ? call.capacity : listBytes + call.spare * int32_t(sizeof(Event));
    int32_t used = call.used >= 0 ? call.used : listBytes;

    // The block is zero-filled, so the bytes past the copied list read as zero.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size_t(capacity));
    if (!block) throw std::runtime_error("GlobalAlloc failed");
    void* bytes = GlobalLock(block);
    // A capacity smaller than the list keeps only the bytes that fit.
    std::memcpy(bytes, call.events.data(), size_t(std::min(listBytes, capacity)));
    GlobalUnlock(block);

    // The converter gets a copy, so a call that writes to its parameters leaves `call` unchanged.
    std::vector<uint8_t> params = call.params;
    // The counters are set after the setup lock and unlock, so those two are not counted.
    counters = Counters{block, 0, 0, 0};
    ConvertOutcome out;
    int32_t capacityArg = capacity;
    ZorpSetThreadClock(call.clock);
    out.result = convert(0, params.data(), &block, &capacityArg, &used, &call.scale, &call.base, call.timeSig, 0,
                         call.resolution, call.controller);
    ZorpClearThreadClock();
    out.locks = counters.locks;
    out.unlocks = counters.unlocks;
    out.frees = counters.frees;
    // Cleared before the readback below, so its lock, unlock and free are not counted either.
    counters = Counters{};

    out.used = used;
    out.capacity = capacityArg;
    out.handleNull = block == nullptr;
    if (block) {
        // The low byte of GlobalFlags is the block's lock count.
        out.lockCount = GlobalFlags(block) & 0xFF;
        const auto* start = static_cast<const Event*>(GlobalLock(block));
        // *used is clamped between 0 and the capacity the block had before the call, then cut to
        // whole 8-byte records: used 20 keeps 2.
        int32_t keep = std::max(0, std::min(used, capacity)) / 8;
        out.events.assign(start, start + keep);
        GlobalUnlock(block);
        GlobalFree(block);
    }
    return out;
}
