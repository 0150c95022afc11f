// Each converter through its real ZorpConvert on lists of 1 thousand to 1
// million events, realistic music and a shape hard for that converter.
// Reports the time per event.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "param_bytes.h"
#include "song_lists.h"
#include "variation.h"
#include "zorp_plugin.h"

namespace {

struct Converter {
    const char* name;
    std::vector<uint8_t> params;
    std::function<std::vector<Event>(size_t)> realisticShape;
    std::function<std::vector<Event>(size_t)> hardShape;
    int spareFactor;  // room for appended events, in multiples of the list
};

std::vector<uint8_t> block(size_t size, std::initializer_list<std::pair<size_t, int>> fields)
{
    std::vector<uint8_t> bytes(size, 0);
    for (auto [offset, value] : fields) {
        bytes[offset] = uint8_t(value);
        bytes[offset + 1] = uint8_t(unsigned(value) >> 8);
    }
    return bytes;
}

void putDouble(std::vector<uint8_t>& bytes, size_t offset, double value)
{
    std::memcpy(bytes.data() + offset, &value, 8);
}

std::vector<Converter> converters()
{
    std::vector<uint8_t> articulator = block(808, {{2, 16}, {6, 127}, {16, 1}, {792, 110}, {794, 90}, {796, 80}, {800, 24}});
    for (int i = 0; i < 128; ++i) {
        articulator[24 + 2 * i] = uint8_t(80 + i % 40);
        articulator[280 + 2 * i] = uint8_t(i % 30);  // 256 + i % 30, little-endian
        articulator[281 + 2 * i] = 1;
        articulator[536 + 2 * i] = uint8_t(i % 20);
    }
    // Distance from the previous phrase marker, 0 .. 32767 sixteenths of a quarter.
    std::vector<uint8_t> doubler = block(42, {{2, 16}, {6, 127}, {12, 32767}, {14, 4}, {22, 12}, {26, 2}, {28, 1}});
    putDouble(doubler, 34, 0.8);
    std::vector<uint8_t> roller = block(140, {{2, 16}, {4, 38}, {6, 42}, {60, 1}, {68, 1}, {132, 1}});
    putDouble(roller, 100, 0.9);
    return {
        {"quantizer", block(10, {{2, 16}, {4, 7}, {6, 7}}), realisticSong, longNotesManyKeys, 0},
        {"smoother", block(12, {{4, 4}, {6, 3}}), realisticSong, jumpingController, 16},
        {"phraser", block(10, {{6, 2}, {8, 10}}), realisticSong, filledWindows, 1},
        // The note-selecting converters take free-standing notes: a melodic part.
        {"doubler", doubler, realisticLead, overlappingCopies, 1},
        {"roller", roller, realisticSong, sparseRollsDenseBars, 8},
        {"articulator", articulator, realisticLead, longNotesDenseStreams, 16},
    };
}

ZorpConvertFn load(const char* name)
{
    std::string path = std::string(ZORP_PLUGIN_DIR) + "/" + name + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    return reinterpret_cast<ZorpConvertFn>(dlsym(library, "ZorpConvert"));
}

void runConversion(benchmark::State& state, ZorpConvertFn convert, const Converter& c, const std::vector<Event>& list)
{
    VariationRecord on{};
    for (VariationPair& pair : on.pairs) pair = VariationPair{100, 20};
    int32_t listBytes = int32_t(list.size() * sizeof(Event));
    int32_t capacity = listBytes * (1 + c.spareFactor) + 4096;
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE, size_t(capacity));
    int32_t usedAfter = listBytes;
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(GlobalLock(handle), list.data(), size_t(listBytes));
        GlobalUnlock(handle);
        int32_t used = listBytes, cap = capacity;
        state.ResumeTiming();
        int32_t result = convert(0, c.params.data(), &handle, &cap, &used, &on, &on, 0x0204, 0, 96, 7);
        if (result != 1 || !handle) {
            state.SkipWithError("conversion failed");
            break;
        }
        usedAfter = used;
    }
    if (handle) GlobalFree(handle);
    state.counters["per_event"] =
        benchmark::Counter(double(list.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Records added (or, below 0, removed) per record: shows the converter did its work.
    state.counters["grown"] = double(usedAfter - listBytes) / double(listBytes);
}

void registerAll()
{
    for (const Converter& c : converters()) {
        ZorpConvertFn convert = load(c.name);
        if (!convert) continue;
        for (size_t events : {1000u, 10000u, 100000u, 1000000u}) {
            for (bool hard : {false, true}) {
                std::string name = std::string(c.name) + (hard ? "/hard/" : "/realistic/") + std::to_string(events);
                benchmark::RegisterBenchmark(name.c_str(), [convert, c, events, hard](benchmark::State& state) {
                    std::vector<Event> list = hard ? c.hardShape(events) : c.realisticShape(events);
                    runConversion(state, convert, c, list);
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
