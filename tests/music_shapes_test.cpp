// Every converter's fast paths against its direct walks on the music the
// benchmarks measure (a band, a lead, humanized drums with hi-hat overlaps
// and snare flams, controller automation whose ramps are pulled back over
// the events they remove) and on each converter's hardest shape, with the
// benchmarks' settings: a long list with room to spare, and short ones on
// every capacity they can run out of.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../bench/bench_settings.h"
#include "../bench/song_lists.h"
#include "converter_calls.h"
#include "full_blocks.h"
#include "plugin_run.h"

namespace {

using Shape = std::function<std::vector<Event>(size_t)>;

struct MusicCase {
    const char* converter;
    ZorpConvertFn fast, direct;
    const char* shapeName;
    Shape shape;
};

std::vector<MusicCase> musicCases()
{
    struct Converter {
        const char* name;
        ZorpConvertFn fast, direct;
        const char* hardName;
        Shape hard;
    };
    const Converter converters[] = {
        {"quantizer", quantizerCall<false>, quantizerCall<true>, "long notes of many keys", longNotesManyKeys},
        {"smoother", smootherCall<false>, smootherCall<true>, "a controller jumping every tick", jumpingController},
        {"phraser", phraserCall<false>, phraserCall<true>, "filled windows", filledWindows},
        {"doubler", doublerCall<false>, doublerCall<true>, "overlapping copies", overlappingCopies},
        {"roller", rollerCall<false>, rollerCall<true>, "sparse rolls in dense bars", sparseRollsDenseBars},
        {"articulator", articulatorCall<false>, articulatorCall<true>, "long notes in dense streams",
         longNotesDenseStreams},
    };
    const std::pair<const char*, Shape> music[] = {
        {"band", realisticSong},
        {"lead", realisticLead},
        {"humanized drums", humanizedDrums},
        {"dense controller jumps", denseControllerJumps},
    };
    std::vector<MusicCase> cases;
    for (const Converter& c : converters) {
        for (const auto& [name, shape] : music) cases.push_back({c.name, c.fast, c.direct, name, shape});
        cases.push_back({c.name, c.fast, c.direct, c.hardName, c.hard});
    }
    return cases;
}

// As the benchmarks call: every variation pair at amount 100, spread 20.
ConvertCall benchCall(const MusicCase& c, size_t records)
{
    ConvertCall call{.params = benchSettings(c.converter), .events = c.shape(records)};
    for (VariationPair& pair : call.scale.pairs) pair = VariationPair{100, 20};
    call.base = call.scale;
    call.spare = int32_t(records) * benchSpareFactor(c.converter) + 512;
    return call;
}

std::string caseName(const MusicCase& c) { return std::string(c.converter) + " on " + c.shapeName; }

TEST(MusicShapes, LongListsMatchTheDirectWalks)
{
    int changed = 0;
    for (const MusicCase& c : musicCases()) {
        ConvertCall call = benchCall(c, 20000);
        ConvertOutcome fast = runConvert(c.fast, call);
        ConvertOutcome direct = runConvert(c.direct, call);
        SCOPED_TRACE(caseName(c));
        expectDone(direct);
        ASSERT_EQ(fast.result, direct.result);
        ASSERT_EQ(fast.handleNull, direct.handleNull);
        ASSERT_EQ(fast.used, direct.used);
        ASSERT_EQ(fast.events.size(), direct.events.size());
        EXPECT_EQ(std::memcmp(fast.events.data(), direct.events.data(), fast.events.size() * sizeof(Event)), 0);
        changed += fast.events.size() != call.events.size() ||
                   std::memcmp(fast.events.data(), call.events.data(), fast.events.size() * sizeof(Event)) != 0;
    }
    EXPECT_GE(changed,
              20);  // most calls change their list (the note-selecting converters find no free note in a chord)
}

// The calls that append run the block full on every capacity short of
// what they need; the quantizer never appends and must not care.
TEST(MusicShapes, FullBlocksMatchTheDirectWalks)
{
    SweepTally tally;
    for (const MusicCase& c : musicCases()) {
        TightSweep sweep = expectSameOnTightCapacities(c.fast, c.direct, benchCall(c, 1500), caseName(c));
        ASSERT_TRUE(sweep.same) << caseName(c);
        tally.add(sweep);
    }
    EXPECT_GE(tally.grown, 16);   // more than half of the thirty cases append
    EXPECT_GT(tally.full, 5000);  // and run the block full many times over
}

}  // namespace
