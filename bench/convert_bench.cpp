// Each converter through its real ZorpConvert on lists of 1 thousand to 1
// million events: realistic music (a band, one melodic part, a played drum
// part, dense controller automation; bench/song_lists.h) and a shape hard
// for that converter. Reports the time per event. Beside each, in the same run: ".../walk", the
// same call with the straightforward walks its faster paths are tested
// against (every converter's code is linked in here), and
// ".../floor", one pass over the same list plus a radix sort of its records
// by time as 8-byte keys: what no converter can beat by much.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <stdexcept>
#include <string>
#include <vector>

#include "../articulator/articulator.h"
#include "../doubler/doubler.h"
#include "../phraser/phraser.h"
#include "../quantizer/quantize_call.h"
#include "../roller/roller.h"
#include "../smoother/smooth_call.h"
#include "bench_settings.h"
#include "param_bytes.h"
#include "song_lists.h"
#include "variation.h"
#include "zorp_plugin.h"

namespace {

// The converters' calls with their straightforward walks, as ZorpConvert is called.
int32_t ZORP_CALL quantizerWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                                const VariationRecord* scale, const VariationRecord* base, uint32_t timeSig, int32_t,
                                uint32_t resolution, uint32_t)
{
    return quantizeCall(params, eventBlock, capacity, used, scale, base, timeSig, resolution, true);
}

int32_t ZORP_CALL articulatorWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                                  const VariationRecord* scale, const VariationRecord* base, uint32_t, int32_t,
                                  uint32_t resolution, uint32_t controller)
{
    return articulateCall(params, eventBlock, capacity, used, scale, base, resolution, controller, true);
}

int32_t ZORP_CALL doublerWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                              const VariationRecord*, const VariationRecord*, uint32_t timeSig, int32_t,
                              uint32_t resolution, uint32_t)
{
    return doubleCall(params, eventBlock, capacity, used, timeSig, resolution, true);
}

int32_t ZORP_CALL phraserWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                              const VariationRecord*, const VariationRecord*, uint32_t timeSig, int32_t,
                              uint32_t resolution, uint32_t)
{
    return phraseCall(params, eventBlock, capacity, used, timeSig, resolution, true);
}

int32_t ZORP_CALL rollerWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                             const VariationRecord* scale, const VariationRecord* base, uint32_t timeSig, int32_t,
                             uint32_t resolution, uint32_t)
{
    return rollCall(params, eventBlock, capacity, used, scale, base, timeSig, resolution, true);
}

int32_t ZORP_CALL smootherWalk(int32_t, const void* params, HGLOBAL* eventBlock, int32_t* capacity, int32_t* used,
                               const VariationRecord*, const VariationRecord*, uint32_t, int32_t, uint32_t,
                               uint32_t controller)
{
    return smoothCall(params, eventBlock, capacity, used, controller, true);
}

// A list to convert, by name: its records for a given length.
struct Shape {
    const char* name;
    std::function<std::vector<Event>(size_t)> make;
    bool everySize;  // from 1 thousand up; else at 1 million only
};

struct Converter {
    const char* name;
    std::vector<Shape> shapes;  // realistic music first, the converter's hardest shape last
    ZorpConvertFn walk = nullptr;  // the straightforward walks
};

std::vector<Converter> converters()
{
    // Realistic music for every converter: the band ("realistic" for the
    // converters of whole songs), one melodic part ("realistic" for the
    // note-selecting converters, which take free-standing notes), a played
    // drum part and dense controller automation. Then the converter's
    // hardest shape, aimed at its own walks.
    Shape band{"realistic", realisticSong, true}, lead{"lead", realisticLead, false};
    Shape drums{"drums", humanizedDrums, false}, controllers{"controllers", denseControllerJumps, false};
    auto music = [&](bool leadFirst) {
        Shape first = leadFirst ? Shape{"realistic", realisticLead, true} : band;
        Shape second = leadFirst ? Shape{"band", realisticSong, false} : lead;
        return std::vector<Shape>{first, second, drums, controllers};
    };
    auto with = [](std::vector<Shape> shapes, Shape hard) {
        shapes.push_back(hard);
        return shapes;
    };
    return {
        {"quantizer", with(music(false), {"hard", longNotesManyKeys, true}), quantizerWalk},
        {"smoother", with(music(false), {"hard", jumpingController, true}), smootherWalk},
        {"phraser", with(music(false), {"hard", filledWindows, true}), phraserWalk},
        {"doubler", with(music(true), {"hard", overlappingCopies, true}), doublerWalk},
        {"roller", with(music(false), {"hard", sparseRollsDenseBars, true}), rollerWalk},
        {"articulator", with(music(true), {"hard", longNotesDenseStreams, true}), articulatorWalk},
    };
}

ZorpConvertFn load(const char* name)
{
    // ZORP_BENCH_PLUGINS names another build's plug-ins, to compare two builds on the same lists.
    const char* dir = std::getenv("ZORP_BENCH_PLUGINS");
    std::string path = std::string(dir ? dir : ZORP_PLUGIN_DIR) + "/" + name + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    return reinterpret_cast<ZorpConvertFn>(dlsym(library, "ZorpConvert"));
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void runConversion(benchmark::State& state, ZorpConvertFn convert, const Converter& c, const std::vector<Event>& list)
{
    VariationRecord on{};
    for (VariationPair& pair : on.pairs) pair = VariationPair{100, 20};
    int32_t listBytes = int32_t(list.size() * sizeof(Event));
    std::vector<uint8_t> params = benchSettings(c.name);
    int32_t capacity = listBytes * (1 + benchSpareFactor(c.name)) + 4096;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size_t(capacity));
    // Every page of the block touched before the timing, so that the first
    // iteration (the only one for the slowest runs) pays no more than the rest.
    std::memset(GlobalLock(handle), 0, size_t(capacity));
    GlobalUnlock(handle);
    int32_t usedAfter = listBytes;
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(GlobalLock(handle), list.data(), size_t(listBytes));
        GlobalUnlock(handle);
        int32_t used = listBytes, cap = capacity;
        long faultsBefore = minorFaults();
        state.ResumeTiming();
        int32_t result = convert(0, params.data(), &handle, &cap, &used, &on, &on, 0x0204, 0, 96, 7);
        faults += minorFaults() - faultsBefore;
        if (result != 1 || !handle) {
            state.SkipWithError("conversion failed");
            break;
        }
        usedAfter = used;
    }
    if (handle) GlobalFree(handle);
    state.counters["per_event"] = benchmark::Counter(
        double(list.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Pages the call's own memory faulted in, per call: fresh scratch memory costs kernel time.
    state.counters["faults"] = benchmark::Counter(double(faults), benchmark::Counter::kAvgIterations);
    // Records added (or, below 0, removed) per record: shows the converter did its work.
    state.counters["grown"] = double(usedAfter - listBytes) / double(listBytes);
}

// The floor: each record read once (its latest end taken, as every
// converter that finishes a list does), then all of them sorted stably by
// time as 8-byte keys, a byte of the time a pass, into scratch memory had
// before the timing. The list is copied in as for the converters.
void runFloor(benchmark::State& state, const std::vector<Event>& list)
{
    constexpr size_t DIGITS = 256;
    std::vector<Event> records(list.size()), spare(list.size());
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(records.data(), list.data(), list.size() * sizeof(Event));
        state.ResumeTiming();
        int32_t latest = 0;
        size_t counts[3][DIGITS] = {};
        for (const Event& e : records) {
            latest = std::max(latest, recordEnd(e));
            uint32_t t = uint32_t(eventTime(e));
            for (int pass = 0; pass < 3; ++pass) ++counts[pass][(t >> (8 * pass)) & (DIGITS - 1)];
        }
        Event* from = records.data();
        Event* to = spare.data();
        for (int pass = 0; pass < 3; ++pass) {
            size_t sum = 0;
            for (size_t& n : counts[pass]) sum += std::exchange(n, sum);
            for (size_t i = 0; i < list.size(); ++i)
                to[counts[pass][(uint32_t(eventTime(from[i])) >> (8 * pass)) & (DIGITS - 1)]++] = from[i];
            std::swap(from, to);
        }
        benchmark::DoNotOptimize(latest);
        benchmark::DoNotOptimize(from);
    }
    state.counters["per_event"] = benchmark::Counter(
        double(list.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["grown"] = 0;  // one table with the conversions
    state.counters["faults"] = 0;
}

void registerAll()
{
    for (const Converter& c : converters()) {
        ZorpConvertFn convert = load(c.name);
        if (!convert) continue;
        for (const Shape& shape : c.shapes) {
            for (size_t events : {1000u, 10000u, 100000u, 1000000u}) {
                if (!shape.everySize && events != 1000000u) continue;
                std::string name = std::string(c.name) + "/" + shape.name + "/" + std::to_string(events);
                auto list = [make = shape.make, events] { return make(events); };
                benchmark::RegisterBenchmark(name.c_str(), [convert, c, list](benchmark::State& state) {
                    runConversion(state, convert, c, list());
                })->Unit(benchmark::kMillisecond)->UseRealTime();
                if (c.walk)
                    benchmark::RegisterBenchmark((name + "/walk").c_str(), [c, list](benchmark::State& state) {
                        runConversion(state, c.walk, c, list());
                    })->Unit(benchmark::kMillisecond)->UseRealTime();
                benchmark::RegisterBenchmark((name + "/floor").c_str(), [list](benchmark::State& state) {
                    runFloor(state, list());
                })->Unit(benchmark::kMillisecond)->UseRealTime();
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
