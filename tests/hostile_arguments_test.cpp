// Arguments a host can get wrong, given to every plug-in with settings that
// make it work: tiny, zero and negative resolutions, meters with a numerator
// of 0 or a huge exponent, capacities that are not a multiple of 8 or leave
// no room, extreme and non-finite settings. Every call must end with 0 or 1
// and leave a list a host can use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "../articulator/articulator_fields.h"
#include "../doubler/doubler_fields.h"
#include "../phraser/phraser_fields.h"
#include "../quantizer/quantizer_fields.h"
#include "../roller/roller_fields.h"
#include "../smoother/smoother_fields.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"
#include "variation.h"

namespace {

// A parseable table of `time kind args` records separated by semicolons, with tempo, phrase
// markers, controllers, a bend and notes, ending at tick 1536. It gives each plug-in something to
// change.
const char* const song = R"(
    0 tempo 120; 0 phrase; 0 cc 7 10; 0 note 38 100 90; 0 note 60 90 40
    20 note 60 80 30; 96 cc 7 120; 96 note 38 100 90; 100 bend 9000; 192 note 62 70 300
    200 note 62 60 10; 384 phrase; 384 cc 7 0; 384 note 38 100 90; 500 note 64 50 90
    768 phrase; 768 note 38 90 200; 1000 note 65 40 500; 1536 end)";

struct Plugin {
    const char* name;
    // Each plug-in needs its own block layout, so the bytes are built per plug-in with the Params
    // builder.
    std::vector<uint8_t> params;  // settings that make it do its work on the song
};

// Fills all 128 entries of the three curves with values that vary by index. For example,
// expression runs through 60..139 as `i % 80` cycles.
std::vector<uint8_t> articulatorAtWork()
{
    Params p(ARTICULATOR_PARAMS);
    p.set("ownStage", 16).set("pitchHigh", 127).set("distanceOff", 1);
    p.set("tempoPercent", 110).set("lengthPercent", 150).set("velocityPercent", 80).set("envelopeStep", 24);
    for (size_t i = 0; i < 128; ++i) {
        p.set("expressionCurve", double(60 + i % 80), i);  // around 100
        p.set("pitchBendCurve", double(256 + i % 30), i);
        p.set("modulationCurve", double(i % 20), i);
    }
    return p.bytes();
}

// `factor` only reaches the doubler's velocityScale and the roller's velocityFactor. These are the
// two settings fed NaN, the infinities and 1e300 below.
std::vector<Plugin> workingPlugins(double factor)
{
    return {
        {"quantizer", Params(QUANTIZER_PARAMS).set("ownStage", 16).set("startGrid", 7).set("lengthGrid", 5).bytes()},
        {"smoother", Params(SMOOTHER_PARAMS).set("jumpThreshold", 10).set("rampStep", 3).bytes()},
        {"phraser", Params(PHRASER_PARAMS).set("snapRange", 1).set("windowLength", 2).set("minGap", 5).bytes()},
        {"doubler", Params(DOUBLER_PARAMS)
                        .set("ownStage", 16)
                        .set("pitchHigh", 127)
                        .set("transpose", 12)
                        .set("shift", -8)
                        .set("keepLength", 1)
                        .set("velocityScale", factor)
                        .bytes()},
        {"roller", Params(ROLLER_PARAMS)
                       .set("ownStage", 16)
                       .set("rollKeys", 38)
                       .set("rollStep", 1)
                       .set("startOffset", 1)
                       .set("velocityFactor", factor)
                       .bytes()},
        {"articulator", articulatorAtWork()},
    };
}

// What a host may rely on after any call.
void expectUsableList(const ConvertOutcome& out, const std::vector<Event>& input, const std::string& what)
{
    // Any result other than 0 or 1 ends the check here, because the rest depends on what the
    // result means.
    ASSERT_TRUE(out.result == 0 || out.result == 1) << what;
    // With a null handle there is no list to inspect, so only a result of 0 is acceptable.
    if (out.handleNull) {
        EXPECT_EQ(out.result, 0) << what;
        return;
    }
    // Every lock taken must be released, whatever the result.
    EXPECT_EQ(out.lockCount, 0u) << what;
    // A refused call must hand back the input list exactly as given.
    if (out.result == 0) {
        EXPECT_EQ(out.table(), formatEvents(input)) << what;
        return;
    }
    // A successful call must end with exactly one end event, and it must be the last record.
    ASSERT_FALSE(out.events.empty()) << what;
    EXPECT_TRUE(isEndEvent(out.events.back())) << what;
    EXPECT_EQ(std::count_if(out.events.begin(), out.events.end(), [](const Event& e) { return isEndEvent(e); }), 1)
        << what;
}

// A call of the plug-in on the song with every variation aspect on.
ConvertCall workingCall(const Plugin& plugin, const std::vector<Event>& input, int32_t spareBytes)
{
    ConvertCall call;
    call.params = plugin.params;
    call.events = input;
    // Each record is 8 bytes, so the capacity is the list's size plus `spareBytes`. A spare of 0
    // leaves no room at all, and 12 leaves one and a half records.
    call.capacity = int32_t(input.size() * 8) + spareBytes;
    // Every pair of both variation sets is switched on, so all variation code runs in every call.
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
    // One finite factor plus NaN, both infinities and a huge value, so every plug-in meets
    // non-finite settings.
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
    // The extremes are written as 16-bit little-endian pairs. For example, -1 becomes FF FF and
    // -32768 becomes 00 80.
    const int extremes[] = {0, 1, -1, 32767, -32768};
    for (const Plugin& plugin : workingPlugins(0.9)) {
        // Walks the block in 2-byte steps over at most its first 140 bytes. It stops so that
        // `offset + 1` stays inside the block, and it overwrites whatever field type lies there.
        for (size_t offset = 0; offset + 1 < plugin.params.size() && offset < 140; offset += 2) {
            for (int value : extremes) {
                // Each call starts from the plug-in's working block, so only one pair of bytes
                // differs from the settings that make it work.
                ConvertCall call = workingCall(plugin, input, 1 << 16);
                call.params[offset] = uint8_t(value);
                call.params[offset + 1] = uint8_t(unsigned(value) >> 8);
                std::string what =
                    std::string(plugin.name) + ", bytes " + std::to_string(offset) + " = " + std::to_string(value);
                expectUsableList(runConverter(plugin.name, call), input, what);
            }
        }
    }
}

}  // namespace
