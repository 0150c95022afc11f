// Fuzzes one converter plug-in through its real ZorpConvert: arbitrary
// settings and arguments, lists that keep the entry invariants and lists
// that break them, in a block of exactly *capacity bytes. Checks what every
// call must leave behind, not only that nothing crashes.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "records.h"
#include "zorp_plugin.h"

namespace {

ZorpConvertFn convert = nullptr;
const std::string pluginName = ZORP_FUZZ_PLUGIN;
constexpr size_t largestParamBlock = 808;
constexpr size_t mostRecords = 600;

// The list as the call left it, printed when a check fails.
const Event* resultList = nullptr;
int32_t resultRecords = 0;

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "%s: %s\n", pluginName.c_str(), what);
    for (int32_t i = 0; i < resultRecords; ++i) {
        const uint8_t* b = resultList[i].bytes;
        std::fprintf(stderr, "  %8d %02x %02x %02x %02x %02x\n", eventTime(resultList[i]), b[3], b[4], b[5], b[6],
                     b[7]);
    }
    std::abort();
}

// Takes bytes from the front of the input, zeros once it runs out; a layout
// that seed files can be written for by hand.
struct InputReader {
    const uint8_t* data;
    size_t size;
    void take(void* out, size_t n)
    {
        size_t have = std::min(n, size);
        std::memcpy(out, data, have);
        std::memset(static_cast<uint8_t*>(out) + have, 0, n - have);
        data += have;
        size -= have;
    }
    template <class T>
    T next()
    {
        uint8_t bytes[sizeof(T)];
        take(bytes, sizeof bytes);
        T value = 0;
        for (size_t i = sizeof(T); i-- > 0;) value = T(value << 8 | bytes[i]);  // little-endian
        return value;
    }
};

bool ordersBefore(const Event& a, const Event& b) { return compareEvents(a, b) < 0; }

// Sorted records with one end event, last, at or after every record's time.
void keepEntryInvariants(std::vector<Event>& events)
{
    for (Event& e : events)
        if (isEndEvent(e)) e.bytes[4] = 0;
    std::stable_sort(events.begin(), events.end(), ordersBefore);
    int32_t endTime = events.empty() ? 0 : eventTime(events.back());
    events.push_back(makeEvent(endTime, STATUS_META, EV_END, 0));
}

bool purgesEveryCall() { return pluginName == "phraser" || pluginName == "smoother"; }
bool keepsOrder() { return pluginName != "quantizer"; }  // it moves starts without sorting

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string path = std::string(ZORP_PLUGIN_DIR) + "/" + pluginName + ".so";
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit(1);
    }
    convert = reinterpret_cast<ZorpConvertFn>(dlsym(library, "ZorpConvert"));
    if (!convert) std::exit(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Layout: mode, parameter block (808), scale and base records (36 each),
    // timeSig, resolution, controller (4 each), spare records, odd bytes,
    // used skew (1 each), then 8-byte records to the end.
    InputReader in{data, size};
    uint8_t mode = in.next<uint8_t>();
    bool valid = (mode & 1) != 0;
    std::vector<uint8_t> params(largestParamBlock);
    in.take(params.data(), params.size());
    VariationRecord scale{}, base{};
    in.take(&scale, sizeof scale);
    in.take(&base, sizeof base);
    uint32_t timeSig = in.next<uint32_t>();
    uint32_t resolution = in.next<uint32_t>();
    uint32_t controller = in.next<uint32_t>();
    int32_t spareRecords = in.next<uint8_t>();
    uint8_t odd = in.next<uint8_t>(), skew = in.next<uint8_t>();
    int32_t oddBytes = (mode & 2) ? 1 + odd % 7 : 0;
    int32_t usedSkew = (mode & 4) ? int32_t(skew % 19) - 9 : 0;

    std::vector<Event> events(std::min(in.size / 8, mostRecords));
    for (Event& e : events) in.take(e.bytes, 8);
    if (valid) keepEntryInvariants(events);

    int32_t used = int32_t(events.size() * 8);
    int32_t capacity = used + spareRecords * 8 + oddBytes;
    if (!valid) used += usedSkew;
    const int32_t usedOnEntry = used;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size_t(capacity));
    auto* start = static_cast<Event*>(GlobalLock(block));
    if (!events.empty()) std::memcpy(start, events.data(), events.size() * 8);
    GlobalUnlock(block);

    int32_t result =
        convert(0, params.data(), &block, &capacity, &used, &scale, &base, timeSig, 0, resolution, controller);

    require(result == 0 || result == 1, "returns 0 or 1");
    if (!block) {
        require(result == 0, "a freed block is reported as failure");
        return 0;
    }
    require((GlobalFlags(block) & 0xFF) == 0, "the block is unlocked after the call");
    start = static_cast<Event*>(GlobalLock(block));
    resultList = start;
    resultRecords = std::clamp(used, 0, capacity) / 8;
    if (result == 0) {
        require(used == usedOnEntry, "a refused list keeps its size");
        require(events.empty() || std::memcmp(start, events.data(), events.size() * 8) == 0,
                "a refused list is untouched");
    } else if (valid) {
        require(used % 8 == 0 && used >= 8 && used <= capacity, "the used size stays a multiple of 8 within capacity");
        int32_t count = used / 8;
        require(isEndEvent(start[count - 1]), "the end event is the last record");
        require(std::count_if(start, start + count, [](const Event& e) { return isEndEvent(e); }) == 1,
                "one end event");
        if (keepsOrder()) require(std::is_sorted(start, start + count, ordersBefore), "the list stays in order");
        if (purgesEveryCall() && usedOnEntry >= 16)  // lists of the end event alone return early
            require(std::none_of(start, start + count, [](const Event& e) { return isDeleted(e); }),
                    "nothing marked is left");
    }
    GlobalUnlock(block);
    GlobalFree(block);
    return 0;
}
