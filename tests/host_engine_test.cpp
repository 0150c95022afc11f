// The embedding API: a conversion as the tool makes it, errors as values,
// and conversions on many threads at once giving what each gives alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "real_songs.h"
#include "tool_dir.h"
#include "zorp/engine.h"

// The engine's names stay in namespace zorp: a program that embeds it keeps
// its own Event.
struct Event {
    // Never read; the type exists only so that a global Event sits beside zorp::Event in the same
    // translation unit.
    int embeddersOwn;
};

namespace {

// A chain whose result depends on the seed: the articulator draws a
// velocity for the first note of every phrase the phraser marks.
zorp::Request randomRequest(uint32_t seed)
{
    zorp::Request request;
    request.chain.converters = {"quantizer,phraser,articulator,roller"};
    // Four settings are added, an amount and a spread for each of the scale and base records; a
    // spread that is not zero is what lets the seed change the result.
    for (const char* record : {"scale", "base"}) {
        request.chain.settings.push_back(std::string("articulator.") + record + ".velocity.amount=100");
        request.chain.settings.push_back(std::string("articulator.") + record + ".velocity.spread=60");
    }
    request.seed = seed;
    return request;
}

std::vector<uint8_t> bytesOf(const std::string& path)
{
    std::string text = slurp(path);
    return {text.begin(), text.end()};
}

zorp::Result convertFile(const std::string& path, const zorp::Request& request)
{
    zorp::Song song;
    zorp::Result failed;
    // An error converts to true, so a failed open returns a Result that carries only that error
    // and has empty bytes.
    if ((failed.error = zorp::openSongFile(path, song))) return failed;
    // The song is moved into the conversion because this helper has no further use for it.
    return zorp::convert(std::move(song), request);
}

class EngineTool : public ToolDirTest {};

TEST_F(EngineTool, ConvertsToTheToolsBytesWithTheSameSeed)
{
    zorp::Request request = randomRequest(4321);
    zorp::Result result = convertFile(example, request);
    ASSERT_FALSE(result.error) << result.error.message;
    // The result reports back the seed it was given and that the chain actually drew from it.
    EXPECT_EQ(result.seed, 4321u);
    EXPECT_TRUE(result.seedUsed);
    std::string sets;
    // Each setting becomes a -s argument, the short form of --set, so the tool gets the same chain
    // as the request.
    for (const std::string& set : request.chain.settings) sets += " -s " + set;
    std::string out = (dir / "out.mid").string();
    ToolRun r = zorp("convert '" + example + "' '" + out + "' --seed 4321 -c " + request.chain.converters[0] + sets);
    ASSERT_EQ(r.status, 0) << r.err;
    // The library and the tool must produce identical bytes for the same file, chain and seed.
    EXPECT_EQ(result.bytes, bytesOf(out));

    zorp::Result other = convertFile(example, randomRequest(4322));
    // Seed 4322 must give other bytes; otherwise the seed never reached the random converters.
    EXPECT_NE(other.bytes, result.bytes) << "the seed does not reach the random converters";
}

TEST(Engine, ErrorsAreValuesWithTheirKindAndTheToolsMessage)
{
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
    struct Case {
        std::vector<std::string> converters, settings;
        std::vector<size_t> tracks;
        zorp::ErrorKind kind;
        std::string message;
    } cases[] = {
        {{"quantize"}, {}, {}, zorp::ErrorKind::usage, "unknown converter 'quantize'"},
        {{"quantizer"}, {"quantizer.startGrid=12"}, {}, zorp::ErrorKind::usage, "quantizer.startGrid"},
        {{"quantizer"}, {"roller.minVelocity=1"}, {}, zorp::ErrorKind::usage, "roller is not in the chain"},
        {{}, {}, {}, zorp::ErrorKind::usage, "no converter given"},
        {{"quantizer"},
         {},
         {7},
         zorp::ErrorKind::usage,
         "example.mid: there is no track 8; the file has 4 tracks (1-4)"},
    };
    // Each bad request must fail with the expected kind, a message containing the tool's wording,
    // and no bytes.
    for (const Case& c : cases) {
        zorp::Request request;
        request.chain.converters = c.converters;
        request.chain.settings = c.settings;
        request.tracks = c.tracks;
        zorp::Result result = convertFile(example, request);
        EXPECT_EQ(result.error.kind, c.kind) << c.message;
        EXPECT_NE(result.error.message.find(c.message), std::string::npos) << result.error.message;
        EXPECT_TRUE(result.bytes.empty());
    }

    zorp::Song song;
    // The example cut down to its first 10 bytes is unreadable data, a data error and not a usage
    // error.
    std::vector<uint8_t> cut = bytesOf(example);
    cut.resize(10);
    zorp::Error e = zorp::openSong(cut, song);
    EXPECT_EQ(e.kind, zorp::ErrorKind::data);
    EXPECT_FALSE(e.message.empty());
    // A path that does not exist is also a data error, and its message must name the path.
    e = zorp::openSongFile("/nonexistent/song.mid", song);
    EXPECT_EQ(e.kind, zorp::ErrorKind::data);
    EXPECT_NE(e.message.find("/nonexistent/song.mid"), std::string::npos) << e.message;
}

// Each fault is also data: what is at fault by the request's names, and a
// reason naming no flag, so that every face words it in its own terms. The
// message stays the command line's.
TEST(Engine, ErrorsNameWhatIsAtFaultAsData)
{
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
    struct Case {
        const char* name;
        zorp::Request request;
        zorp::Error expected;  // kind usage; reason and message by their start
    };
    // Builds a request from a chain and its settings only; the other request fields keep their
    // defaults.
    auto request = [](std::vector<std::string> converters, std::vector<std::string> settings = {}) {
        zorp::Request r;
        r.chain.converters = std::move(converters);
        r.chain.settings = std::move(settings);
        return r;
    };
    // Takes the request by value, applies the given change to it and returns it, so a case literal
    // can set fields that the request lambda has no parameter for.
    auto with = [](zorp::Request r, auto change) {
        change(r);
        return r;
    };
    // Every expected error is of kind usage, with message and reason as given; preset index,
    // preset file and track are filled in after the list.
    auto error = [](std::string message, std::string option, std::string converter, std::string field,
                    std::string value, std::string reason) {
        zorp::Error e{zorp::ErrorKind::usage, std::move(message)};
        e.option = std::move(option), e.converter = std::move(converter), e.field = std::move(field);
        e.value = std::move(value), e.reason = std::move(reason);
        return e;
    };
    // The same text is expected as the reason and at the end of the message, both for --set and
    // for a preset.
    const char* GRID_1_64 = "'1/64' is not a grid; valid: 1/1, 1/2";
    std::vector<Case> cases{
        {"unknown converter", request({"quantiser"}),
         error("unknown converter 'quantiser'", "converters", "quantiser", "", "", "unknown converter 'quantiser'")},
        {"no converter", request({}), error("no converter given; use --convert", "converters", "", "", "",
                                            "no converter given; valid: quantizer")},
        {"unknown field", request({"quantizer"}, {"quantizer.grid=1/16"}),
         error("quantizer.grid: unknown setting", "settings", "quantizer", "grid", "1/16", "unknown setting; valid: ")},
        {"unknown converter of a setting", request({"quantizer"}, {"quantiser.startGrid=1"}),
         error("unknown converter 'quantiser' in --set", "settings", "quantiser", "startGrid", "1",
               "unknown converter 'quantiser'; valid: ")},
        {"value out of range", request({"quantizer"}, {"quantizer.lengthOffset=99999"}),
         error("quantizer.lengthOffset: 99999 is out of range", "settings", "quantizer", "lengthOffset", "99999",
               "99999 is out of range; valid: -32768 to 32767")},
        {"word of no grid", request({"quantizer"}, {"quantizer.startGrid=1/64"}),
         error(std::string("quantizer.startGrid: ") + GRID_1_64, "settings", "quantizer", "startGrid", "1/64",
               GRID_1_64)},
        {"one element of a list", request({"roller"}, {"roller.rollKeys[30]=38"}),
         error("roller.rollKeys[30]: elements 30 to 30 do not exist", "settings", "roller", "rollKeys[30]", "38",
               "elements 30 to 30 do not exist")},
        {"converter not in the chain", request({"quantizer"}, {"roller.minVelocity=1"}),
         error("--set roller.minVelocity=1: roller is not in the chain", "settings", "roller", "minVelocity", "1",
               "roller is not in the chain")},
        {"a converter's channels", request({"quantizer"}, {"quantizer.channels=0"}),
         error("quantizer.channels: there is no channel 0", "settings", "quantizer", "channels", "0",
               "there is no channel 0")},
        {"bad channels", with(request({"quantizer"}), [](zorp::Request& r) { r.channels = "17"; }),
         error("--channels '17': there is no channel 17", "channels", "", "", "17", "there is no channel 17")},
        {"growth out of range", with(request({"quantizer"}), [](zorp::Request& r) { r.maxGrowth = 0; }),
         error("--max-growth 0: give a factor", "maxGrowth", "", "", "0", "give a factor from 1 to 1048576")},
        {"bad preset field", with(request({"quantizer"}), [](zorp::Request& r) {
             r.chain.presetTexts = {"{}", R"({"quantizer": {"startGrid": "1/64"}})"};
         }),
         error(std::string("preset text 2: quantizer.startGrid: ") + GRID_1_64, "", "quantizer", "startGrid", "1/64",
               GRID_1_64)},
        {"preset field of the wrong kind", with(request({"quantizer"}), [](zorp::Request& r) {
             // An array where a number belongs; the expected value is written back without the
             // space, as "[1,2]".
             r.chain.presetTexts = {R"({"quantizer": {"startGrid": [1, 2]}})"};
         }),
         error("preset text 1: quantizer.startGrid: expected", "", "quantizer", "startGrid", "[1,2]", "expected ")},
        {"unknown field of a preset", with(request({"quantizer"}), [](zorp::Request& r) {
             r.chain.presetTexts = {R"({"quantizer": {"grid": 3}})"};
         }),
         error("preset text 1: quantizer.grid: unknown setting", "", "quantizer", "grid", "3", "unknown setting")},
        {"unknown converter of a preset", with(request({}), [](zorp::Request& r) {
             // No converter is given in the request; the chain comes from the preset's "convert",
             // which names the unknown one.
             r.chain.presetTexts = {R"({"convert": ["quantiser"]})"};
         }),
         error("preset text 1: convert: unknown converter 'quantiser'", "", "quantiser", "", "",
               "convert: unknown converter 'quantiser'")},
        {"preset not JSON", with(request({"quantizer"}), [](zorp::Request& r) { r.chain.presetTexts = {"{"}; }),
         error("preset text 1, line 1, column 2: ", "", "", "", "", "line 1, column 2: ")},
        {"preset file missing", with(request({"quantizer"}), [](zorp::Request& r) {
             r.chain.presetFiles = {"/nonexistent/p.json"};
         }),
         error("cannot read preset /nonexistent/p.json: ", "", "", "", "", "cannot read it: ")},
    };
    // The indexes refer to the order of the list above (11 is "bad preset field", 12 to 15 the
    // next four, 16 the missing file), so adding a case before them shifts these lines. presetText
    // counts from zero, unlike the one-based "preset text N" of the message.
    cases[11].expected.presetText = 1;
    cases[12].expected.presetText = cases[13].expected.presetText = cases[14].expected.presetText = 0;
    cases[15].expected.presetText = 0;
    cases[16].expected.presetFile = "/nonexistent/p.json";
    zorp::Request trackRequest = request({"quantizer"});
    // Track indexes count from zero: index 7 is track 8 of a file with four, and the error keeps
    // the index 7 while the text says track 8.
    trackRequest.tracks = {1, 7};
    zorp::Error trackError =
        error("example.mid: there is no track 8; the file has 4 tracks (1-4)", "tracks", "", "", "", "there is no "
              "track 8; the file has 4 tracks (1-4)");
    trackError.track = 7;
    cases.push_back({"bad track", trackRequest, trackError});
    // The largest index there is; with a 64-bit size_t, the one-based track number in the message
    // is 18446744073709551615 + 1 = 18446744073709551616, so the message must not wrap around to
    // track 0.
    trackRequest.tracks = {SIZE_MAX};
    static_assert(SIZE_MAX == 18446744073709551615u);
    trackError.message = trackError.reason = "there is no track 18446744073709551616";
    trackError.track = SIZE_MAX;
    cases.push_back({"the last index there is", trackRequest, trackError});

    // Each case is checked field by field against its expected error; message and reason are
    // matched by their start or by containing the expected text, so lists of valid values may
    // follow.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zorp::Result result = convertFile(example, c.request);
        const zorp::Error& e = result.error;
        const zorp::Error& x = c.expected;
        EXPECT_EQ(e.kind, zorp::ErrorKind::usage);
        EXPECT_TRUE(e.message.find(x.message) != std::string::npos) << e.message;
        EXPECT_EQ(e.option, x.option);
        EXPECT_EQ(e.converter, x.converter);
        EXPECT_EQ(e.field, x.field);
        EXPECT_EQ(e.value, x.value);
        EXPECT_EQ(e.track, x.track);
        EXPECT_EQ(e.presetFile, x.presetFile);
        EXPECT_EQ(e.presetText, x.presetText);
        EXPECT_TRUE(e.reason.starts_with(x.reason)) << e.reason;
        // The reason names no command-line flag, so another front end can word it in its own
        // terms.
        EXPECT_EQ(e.reason.find("--"), std::string::npos) << e.reason;
        // The request alone gives the same error, but for the track, which needs the song.
        if (!x.track) {
            // Checking the request alone must produce the same message as converting with it.
            EXPECT_EQ(zorp::checkRequest(c.request).message, e.message);
        }
    }
}

// The descriptions embedders build their inputs from say what the tool's
// help says: every field with its type, range and a default per element.
TEST(Engine, DescribesEveryConverterAsItsHelpDoes)
{
    std::vector<zorp::ConverterDescription> all = zorp::describeConverters();
    // One description for each converter name, no more and no fewer.
    ASSERT_EQ(all.size(), zorp::converterNames().size());
    for (const zorp::ConverterDescription& c : all) {
        std::string help = zorp::converterHelp(c.name);
        ASSERT_FALSE(c.fields.empty()) << c.name;
        for (const zorp::FieldDescription& f : c.fields) {
            // The help heading of a field: for a field named grid with count 1 it is "  grid  (",
            // with count 4 it is "  grid[4]  (".
            std::string heading = "  " + f.name + (f.count > 1 ? "[" + std::to_string(f.count) + "]" : "") + "  (";
            EXPECT_NE(help.find(heading), std::string::npos) << c.name << "." << f.name;
            // There is one default for each element, and every default lies within the field's low
            // to high range.
            EXPECT_EQ(f.defaults.size(), f.count) << c.name << "." << f.name;
            EXPECT_LE(f.low, f.high);
            for (double d : f.defaults) EXPECT_TRUE(d >= f.low && d <= f.high) << c.name << "." << f.name;
        }
    }
    auto quantizer = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.name == "quantizer"; });
    ASSERT_NE(quantizer, all.end());
    EXPECT_FALSE(quantizer->readsClock);
    // Field index 2 of the quantizer is startGrid, an int16 field with 11 as its highest value and
    // a single default of 8, matching the tool's "valid: 0 to 11" and "default 8".
    const zorp::FieldDescription& startGrid = quantizer->fields.at(2);
    EXPECT_EQ(startGrid.name, "startGrid");
    EXPECT_EQ(startGrid.type, "int16");
    EXPECT_EQ(startGrid.high, 11);
    EXPECT_EQ(startGrid.defaults, std::vector<double>{8});
}

// A preset given as text works as the same preset read from a file, and a
// bad one is named in the message.
TEST(Engine, PresetTextsApplyAsPresetFilesDo)
{
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
    zorp::Request bySetting;
    bySetting.chain.converters = {"quantizer"};
    bySetting.chain.settings = {"quantizer.startGrid=5"};
    zorp::Request byText;
    // "convert" is given as a plain string, not a list, and the preset text alone has to give the
    // same bytes as the chain with a --set.
    byText.chain.presetTexts = {R"({"convert": "quantizer", "quantizer": {"startGrid": 5}})"};
    zorp::Result a = convertFile(example, bySetting), b = convertFile(example, byText);
    ASSERT_FALSE(a.error || b.error) << a.error.message << b.error.message;
    EXPECT_EQ(a.bytes, b.bytes);

    // Adding a second text with an out-of-range value makes the request a usage error, and the
    // message names text 2 counting from one.
    byText.chain.presetTexts.push_back(R"({"quantizer": {"startGrid": 12}})");
    zorp::Result bad = convertFile(example, byText);
    EXPECT_EQ(bad.error.kind, zorp::ErrorKind::usage);
    EXPECT_NE(bad.error.message.find("preset text 2"), std::string::npos) << bad.error.message;
}

// The records handed out for analysis are those a conversion starts from:
// as many notes per track as a conversion that leaves notes alone reports.
TEST(Engine, TrackRecordsHoldTheNotesAConversionSees)
{
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
    zorp::Song song;
    ASSERT_FALSE(zorp::openSongFile(example, song));
    std::vector<std::vector<zorp::Event>> lists;
    // The records are taken from the opened song before any conversion runs.
    ASSERT_FALSE(zorp::trackRecords(song, lists));
    zorp::Request smooth;
    // The smoother is used as the chain that leaves notes alone, so its per-track note counts must
    // match the counts taken from the records.
    smooth.chain.converters = {"smoother"};
    zorp::Result result = zorp::convert(song, smooth);
    ASSERT_FALSE(result.error) << result.error.message;
    ASSERT_EQ(lists.size(), result.tracks.size());
    for (size_t t = 0; t < lists.size(); ++t) {
        ASSERT_FALSE(lists[t].empty());
        // Every track's list has to end with its end record.
        EXPECT_TRUE(zorp::isEndEvent(lists[t].back())) << "track " << t + 1;
        auto isNote = [](const zorp::Event& e) { return zorp::isNote(e); };
        EXPECT_EQ(size_t(std::count_if(lists[t].begin(), lists[t].end(), isNote)),
                  result.tracks[t].notes)
            << "track " << t + 1;
    }
}

// The documented formula, worked by hand for a short path: FNV-1a over the
// run's seed in four little-endian bytes, then the path.
TEST(Engine, FileSeedsFollowTheDocumentedFormula)
{
    uint32_t hash = 2166136261u;
    for (uint8_t byte : std::vector<uint8_t>{7, 0, 0, 0, 'a', '/', 'b'}) hash = (hash ^ byte) * 16777619u;
    EXPECT_EQ(zorp::fileSeed(7, "a/b"), hash);
    EXPECT_NE(zorp::fileSeed(7, "a/b"), zorp::fileSeed(8, "a/b"));
    EXPECT_NE(zorp::fileSeed(7, "a/b"), zorp::fileSeed(7, "a/c"));
}

// Eight songs, each with its own seed, converted on eight threads at once,
// round after round: every result is the bytes the same conversion gives
// alone. The random converters' clock and every plug-in's working storage
// belong to one conversion at a time.
TEST(EngineThreads, EightSongsAtOnceGiveWhatEachGivesAlone)
{
    std::vector<std::string> songs = realSongs();
    // The test is skipped, not failed, when fewer than eight real songs are installed.
    if (songs.size() < 8) GTEST_SKIP() << "fewer than eight real songs installed";
    constexpr size_t THREADS = 8, ROUNDS = 20;
    // Songs spread over the set, each with a seed of its own.
    std::vector<std::string> chosen;
    // Picks eight songs evenly spread over the set; with 20 songs the indexes are 0, 2, 5, 7, 10,
    // 12, 15 and 17.
    for (size_t i = 0; i < THREADS; ++i) chosen.push_back(songs[i * songs.size() / THREADS]);
    std::vector<std::vector<uint8_t>> alone(THREADS);
    size_t seedMatters = 0;
    for (size_t i = 0; i < THREADS; ++i) {
        zorp::Result result = convertFile(chosen[i], randomRequest(1000 + uint32_t(i)));
        ASSERT_FALSE(result.error) << chosen[i] << ": " << result.error.message;
        alone[i] = result.bytes;
        // Counts the songs whose bytes change with another seed; a song whose result ignores the
        // seed could not reveal a shared random state.
        seedMatters += convertFile(chosen[i], randomRequest(2000 + uint32_t(i))).bytes != alone[i];
    }
    // At least half of the chosen songs, four of eight, must depend on the seed for the comparison
    // to show anything.
    EXPECT_GE(seedMatters, THREADS / 2) << "too few songs depend on the seed for the test to tell";

    std::vector<size_t> mismatches(THREADS, 0);
    for (size_t round = 0; round < ROUNDS; ++round) {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t, round] {
                // Rotates the songs among the threads; in round 3, thread 6 converts song 1.
                size_t i = (t + round) % THREADS;  // each thread a different song every round
                zorp::Result result = convertFile(chosen[i], randomRequest(1000 + uint32_t(i)));
                // Each thread adds to its own counter only, so no two threads ever write the same
                // element.
                if (result.error || result.bytes != alone[i]) ++mismatches[t];
            });
        for (std::thread& thread : threads) thread.join();
    }
    for (size_t t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
