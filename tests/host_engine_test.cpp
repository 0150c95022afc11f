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
    int embeddersOwn;
};

namespace {

// A chain whose result depends on the seed: the articulator draws a
// velocity for the first note of every phrase the phraser marks.
zorp::Request randomRequest(uint32_t seed)
{
    zorp::Request request;
    request.chain.converters = {"quantizer,phraser,articulator,roller"};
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
    if ((failed.error = zorp::openSongFile(path, song))) return failed;
    return zorp::convert(std::move(song), request);
}

class EngineTool : public ToolDirTest {};

TEST_F(EngineTool, ConvertsToTheToolsBytesWithTheSameSeed)
{
    zorp::Request request = randomRequest(4321);
    zorp::Result result = convertFile(example, request);
    ASSERT_FALSE(result.error) << result.error.message;
    EXPECT_EQ(result.seed, 4321u);
    EXPECT_TRUE(result.seedUsed);
    std::string sets;
    for (const std::string& set : request.chain.settings) sets += " -s " + set;
    std::string out = (dir / "out.mid").string();
    ToolRun r = zorp("convert '" + example + "' '" + out + "' --seed 4321 -c " + request.chain.converters[0] + sets);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(result.bytes, bytesOf(out));

    zorp::Result other = convertFile(example, randomRequest(4322));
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
        {{"quantizer"}, {}, {7}, zorp::ErrorKind::usage, "example.mid: there is no track 8; the file has 4 tracks (1-4)"},
    };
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
    std::vector<uint8_t> cut = bytesOf(example);
    cut.resize(10);
    zorp::Error e = zorp::openSong(cut, song);
    EXPECT_EQ(e.kind, zorp::ErrorKind::data);
    EXPECT_FALSE(e.message.empty());
    e = zorp::openSongFile("/nonexistent/song.mid", song);
    EXPECT_EQ(e.kind, zorp::ErrorKind::data);
    EXPECT_NE(e.message.find("/nonexistent/song.mid"), std::string::npos) << e.message;
}

// The descriptions embedders build their inputs from say what the tool's
// help says: every field with its type, range and a default per element.
TEST(Engine, DescribesEveryConverterAsItsHelpDoes)
{
    std::vector<zorp::ConverterDescription> all = zorp::describeConverters();
    ASSERT_EQ(all.size(), zorp::converterNames().size());
    for (const zorp::ConverterDescription& c : all) {
        std::string help = zorp::converterHelp(c.name);
        ASSERT_FALSE(c.fields.empty()) << c.name;
        for (const zorp::FieldDescription& f : c.fields) {
            std::string heading = "  " + f.name + (f.count > 1 ? "[" + std::to_string(f.count) + "]" : "") + "  (";
            EXPECT_NE(help.find(heading), std::string::npos) << c.name << "." << f.name;
            EXPECT_EQ(f.defaults.size(), f.count) << c.name << "." << f.name;
            EXPECT_LE(f.low, f.high);
            for (double d : f.defaults) EXPECT_TRUE(d >= f.low && d <= f.high) << c.name << "." << f.name;
        }
    }
    auto quantizer = std::find_if(all.begin(), all.end(), [](const auto& c) { return c.name == "quantizer"; });
    ASSERT_NE(quantizer, all.end());
    EXPECT_FALSE(quantizer->readsClock);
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
    byText.chain.presetTexts = {R"({"convert": "quantizer", "quantizer": {"startGrid": 5}})"};
    zorp::Result a = convertFile(example, bySetting), b = convertFile(example, byText);
    ASSERT_FALSE(a.error || b.error) << a.error.message << b.error.message;
    EXPECT_EQ(a.bytes, b.bytes);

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
    ASSERT_FALSE(zorp::trackRecords(song, lists));
    zorp::Request smooth;
    smooth.chain.converters = {"smoother"};
    zorp::Result result = zorp::convert(song, smooth);
    ASSERT_FALSE(result.error) << result.error.message;
    ASSERT_EQ(lists.size(), result.tracks.size());
    for (size_t t = 0; t < lists.size(); ++t) {
        ASSERT_FALSE(lists[t].empty());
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
    if (songs.size() < 8) GTEST_SKIP() << "fewer than eight real songs installed";
    constexpr size_t THREADS = 8, ROUNDS = 20;
    // Songs spread over the set, each with a seed of its own.
    std::vector<std::string> chosen;
    for (size_t i = 0; i < THREADS; ++i) chosen.push_back(songs[i * songs.size() / THREADS]);
    std::vector<std::vector<uint8_t>> alone(THREADS);
    size_t seedMatters = 0;
    for (size_t i = 0; i < THREADS; ++i) {
        zorp::Result result = convertFile(chosen[i], randomRequest(1000 + uint32_t(i)));
        ASSERT_FALSE(result.error) << chosen[i] << ": " << result.error.message;
        alone[i] = result.bytes;
        seedMatters += convertFile(chosen[i], randomRequest(2000 + uint32_t(i))).bytes != alone[i];
    }
    EXPECT_GE(seedMatters, THREADS / 2) << "too few songs depend on the seed for the test to tell";

    std::vector<size_t> mismatches(THREADS, 0);
    for (size_t round = 0; round < ROUNDS; ++round) {
        std::vector<std::thread> threads;
        for (size_t t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t, round] {
                size_t i = (t + round) % THREADS;  // each thread a different song every round
                zorp::Result result = convertFile(chosen[i], randomRequest(1000 + uint32_t(i)));
                if (result.error || result.bytes != alone[i]) ++mismatches[t];
            });
        for (std::thread& thread : threads) thread.join();
    }
    for (size_t t = 0; t < THREADS; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
