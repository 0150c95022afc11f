// Arguments a host can get wrong, given to every plug-in with settings that
// make it work: tiny, zero and negative resolutions, meters with a numerator
// of 0 or a huge exponent, capacities that are not a multiple of 8 or leave
// no room, extreme and non-finite settings. Every call must end with 0 or 1
// and leave a list a host can use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "event_table.h"
#include "plugin_run.h"
#include "variation.h"

namespace {

const char* const song = R"(
    0 tempo 120; 0 phrase; 0 cc 7 10; 0 note 38 100 90; 0 note 60 90 40
    20 note 60 80 30; 96 cc 7 120; 96 note 38 100 90; 100 bend 9000; 192 note 62 70 300
    200 note 62 60 10; 384 phrase; 384 cc 7 0; 384 note 38 100 90; 500 note 64 50 90
    768 phrase; 768 note 38 90 200; 1000 note 65 40 500; 1536 end)";

struct Plugin {
    const char* name;
    std::vector<uint8_t> params;  // settings that make it do its work on the song
};

std::vector<uint8_t> curves(std::vector<uint8_t> block)
{
    for (int i = 0; i < 128; ++i) {
        block[24 + 2 * i] = uint8_t(60 + i % 80);         // expression around 100
        block[280 + 2 * i] = uint8_t(i % 30);            // pitch bend 256 + i % 30
        block[281 + 2 * i] = 1;
        block[536 + 2 * i] = uint8_t(i % 20);            // modulation
    }
    return block;
}

std::vector<Plugin> workingPlugins(double factor)
{
    return {
        {"quantizer", ParamBlock(10).i16(2, 16).i16(4, 7).i16(6, 5).bytes},
        {"smoother", ParamBlock(12).i16(4, 10).i16(6, 3).bytes},
        {"phraser", ParamBlock(10).i16(4, 1).i16(6, 2).i16(8, 5).bytes},
        {"doubler", ParamBlock(42).i16(2, 16).i16(6, 127).i16(22, 12).i16(26, -8).i16(28, 1).f64(34, factor).bytes},
        {"roller", ParamBlock(140).i16(2, 16).i16(4, 38).i16(60, 1).i16(68, 1).f64(100, factor).bytes},
        {"articulator", curves(ParamBlock(808).i16(2, 16).i16(6, 127).i16(16, 1).i16(792, 110).i16(794, 150)
                                   .i16(796, 80).i16(800, 24).bytes)},
    };
}

// What a host may rely on after any call.
void expectUsableList(const ConvertOutcome& out, const std::vector<Event>& input, const std::string& what)
{
    ASSERT_TRUE(out.result == 0 || out.result == 1) << what;
    if (out.handleNull) {
        EXPECT_EQ(out.result, 0) << what;
        return;
    }
    EXPECT_EQ(out.lockCount, 0u) << what;
    if (out.result == 0) {
        EXPECT_EQ(out.table(), formatEvents(input)) << what;
        return;
    }
    ASSERT_FALSE(out.events.empty()) << what;
    EXPECT_TRUE(isEndEvent(out.events.back())) << what;
    EXPECT_EQ(std::count_if(out.events.begin(), out.events.end(), [](const Event& e) { return isEndEvent(e); }), 1) << what;
}

// A call of the plug-in on the song with every variation aspect on.
ConvertCall workingCall(const Plugin& plugin, const std::vector<Event>& input, int32_t spareBytes)
{
    ConvertCall call;
    call.params = plugin.params;
    call.events = input;
    call.capacity = int32_t(input.size() * 8) + spareBytes;
    for (VariationPair& pair : call.scale.pairs) pair = VariationPair{150, 40};
    for (VariationPair& pair : call.base.pairs) pair = VariationPair{100, 40};
    return call;
}

struct Arguments {
    const char* what;
    uint32_t resolution;
    uint32_t timeSig;
    int32_t spareBytes;  // capacity beyond the list
};

const Arguments hostileArguments[] = {
    {"resolution 96, 4/4", 96, 0x0204, 4096},
    {"resolution 0", 0, 0x0204, 4096},
    {"resolution 1", 1, 0x0204, 4096},
    {"resolution 7", 7, 0x0204, 4096},
    {"resolution -96", 0xFFA0, 0x0204, 4096},
    {"resolution -32768", 0x8000, 0x0204, 4096},
    {"resolution 32767", 0x7FFF, 0x0204, 1 << 20},
    {"numerator 0", 96, 0x0200, 4096},
    {"numerator 255, exponent 0", 96, 0x00FF, 4096},
    {"exponent 255", 96, 0xFF04, 4096},
    {"exponent 31 with a negative resolution", 0xFFA0, 0x1F04, 4096},
    {"no room at all", 96, 0x0204, 0},
    {"capacity one record and a half", 96, 0x0204, 12},
    {"capacity not a multiple of 8", 96, 0x0204, 101},
};

TEST(HostileArguments, EveryPluginLeavesAUsableList)
{
    std::vector<Event> input = parseEvents(song);
    for (double factor : {0.9, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e300}) {
        for (const Plugin& plugin : workingPlugins(factor)) {
            for (const Arguments& a : hostileArguments) {
                ConvertCall call = workingCall(plugin, input, a.spareBytes);
                call.resolution = a.resolution;
                call.timeSig = a.timeSig;
                std::string what = std::string(plugin.name) + ", " + a.what + ", factor " + std::to_string(factor);
                ConvertOutcome out = runConverter(plugin.name, call);
                expectUsableList(out, input, what);
                // The settings do make every plug-in work on sound arguments.
                if (&a == &hostileArguments[0] && factor == 0.9) {
                    EXPECT_NE(out.table(), formatEvents(input)) << what;
                }
            }
        }
    }
}

TEST(HostileArguments, ExtremeSettingsEndAndLeaveAUsableList)
{
    std::vector<Event> input = parseEvents(song);
    const int extremes[] = {0, 1, -1, 32767, -32768};
    for (const Plugin& plugin : workingPlugins(0.9)) {
        for (size_t offset = 0; offset + 1 < plugin.params.size() && offset < 140; offset += 2) {
            for (int value : extremes) {
                ConvertCall call = workingCall(plugin, input, 1 << 16);
                call.params[offset] = uint8_t(value);
                call.params[offset + 1] = uint8_t(unsigned(value) >> 8);
                std::string what = std::string(plugin.name) + ", bytes " + std::to_string(offset) + " = " + std::to_string(value);
                expectUsableList(runConverter(plugin.name, call), input, what);
            }
        }
    }
}

}  // namespace
