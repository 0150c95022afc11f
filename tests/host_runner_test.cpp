// The plug-in runner: growing the block when a plug-in runs out of room,
// reporting every other failure, and a chain over a file's tracks.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/convert_file.h"
#include "event_table.h"
#include "engine/plugin_runner.h"

namespace {

LoadedPlugin fake()
{
    LoadedPlugin plugin;
    auto error = loadPlugin("fake", {ZORP_TEST_PLUGIN_DIR}, plugin);
    if (error) ADD_FAILURE() << *error;
    return plugin;
}

CallArguments fakeArgs(int appends, int mode)
{
    CallArguments args;
    args.params = {uint8_t(appends), uint8_t(appends >> 8), uint8_t(mode), 0};
    return args;
}

TEST(HostRunner, GrowsTheBlockUntilTheAppendsFit)
{
    std::vector<Event> list = parseEvents("0 note 60 100 96; 96 end");
    RunOutcome outcome = runPlugin(fake(), fakeArgs(1000, 0), list, 4);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_GE(outcome.retries, 7);  // 6 records of room doubling up to 1002
    ASSERT_EQ(list.size(), 1002u);
    EXPECT_TRUE(isEndEvent(list.back()));
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Event& e) { return isNote(e) && noteKey(e) == 1; }),
              1000);
}

TEST(HostRunner, OtherFailuresAreReportedAndTheListKept)
{
    std::vector<Event> list = parseEvents("0 note 60 100 96; 96 end");
    std::vector<Event> before = list;
    RunOutcome failed = runPlugin(fake(), fakeArgs(0, 1), list);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("returned 0"), std::string::npos);
    EXPECT_EQ(formatEvents(list), formatEvents(before));
    RunOutcome broken = runPlugin(fake(), fakeArgs(0, 2), list);
    EXPECT_FALSE(broken.ok);
    EXPECT_NE(broken.error.find("impossible list size"), std::string::npos) << broken.error;
}

TEST(HostRunner, MissingPlugInListsWhereItLooked)
{
    LoadedPlugin plugin;
    auto error = loadPlugin("nosuch", {"/nonexistent/a", "/nonexistent/b"}, plugin);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("/nonexistent/a/nosuch.so"), std::string::npos);
    EXPECT_NE(error->find("/nonexistent/b/nosuch.so"), std::string::npos);
    EXPECT_NE(error->find("--plugin-dir"), std::string::npos) << *error;  // how to look elsewhere
}

// A directory in which the fake plug-in stands in for the quantizer, so
// the quantizer's fields drive it: stampStage = appends, ownStage = mode.
std::string fakeAsQuantizer()
{
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    };
    static Cleanup cleanup{std::filesystem::temp_directory_path() / ("zorp-runner-" + std::to_string(getpid()))};
    const auto& dir = cleanup.dir;
    std::filesystem::create_directories(dir);
    std::filesystem::remove(dir / "quantizer.so");
    std::filesystem::create_symlink(std::string(ZORP_TEST_PLUGIN_DIR) + "/fake.so", dir / "quantizer.so");
    return dir.string();
}

MidiFile twoTrackFile()
{
    MidiFile file;
    file.format = 1;
    file.division = 96;
    for (int t = 0; t < 2; ++t)
        file.chunks.push_back(trackChunk({{0, 0x90, 0, {60, 100}}, {96, 0x80, 0, {60, 0}}, {384, 0xFF, 0x2F, {}}}));
    return file;
}

TEST(HostConvertFile, PlugInFailureNamesTheTrackAndConverter)
{
    MidiFile file = twoTrackFile();
    ParsedRequest options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "1"));  // mode 1: fail
    options.tracks = {1};
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.error.kind, zorp::ErrorKind::data);
    EXPECT_EQ(report.error.message, "track 2: quantizer returned 0 (failed)");
}

TEST(HostConvertFile, OnlyChosenTracksChangeAndTheSummaryCountsAddedNotes)
{
    MidiFile file = twoTrackFile();
    std::vector<uint8_t> firstRaw = {1, 2, 3};
    file.track(0).raw = firstRaw;
    file.track(0).rawValid = true;
    ParsedRequest options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "stampStage", "1"));  // one note appended
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "0"));
    options.tracks = {1};
    ConvertReport report = convertFile(file, options);
    ASSERT_EQ(report.error.kind, zorp::ErrorKind::none) << report.error.message;
    ASSERT_EQ(report.tracks.size(), 1u);
    EXPECT_EQ(report.tracks[0].track, 1u);
    EXPECT_EQ(report.tracks[0].added, 1u);
    EXPECT_EQ(report.tracks[0].notes, 2u);
    EXPECT_TRUE(report.tracks[0].rewritten);
    EXPECT_TRUE(file.track(0).rawValid);  // untouched track copied as read
    EXPECT_EQ(file.track(0).raw, firstRaw);
    // The converted track is held as the file's bytes until its events are asked for.
    EXPECT_TRUE(file.track(1).eventsInRaw);
    EXPECT_TRUE(file.track(1).events.empty());
    ASSERT_FALSE(readEventsBack(file));
    EXPECT_FALSE(file.track(1).eventsInRaw);
    EXPECT_EQ(file.track(1).events.size(), 5u);  // two notes on and off, end of track
    std::vector<uint8_t> encoded;
    ASSERT_FALSE(encodeTrack(file.track(1).events, encoded));
    EXPECT_EQ(encoded, file.track(1).raw);
    // A second conversion starts from what the first one wrote.
    file.track(1).eventsInRaw = true;
    file.track(1).events.clear();
    report = convertFile(file, options);
    ASSERT_EQ(report.error.kind, zorp::ErrorKind::none) << report.error.message;
    EXPECT_EQ(report.tracks[0].notes, 3u);
}

// A converted track is written back once no later track can change it: a
// tempo read from the second track, which every track's converter raises,
// comes back raised three times, in the second track.
TEST(HostConvertFile, ATempoLaterTracksChangeIsWrittenWhereItWasRead)
{
    MidiFile file = twoTrackFile();
    file.chunks.push_back(file.chunks.front());
    std::vector<MidiEvent> withTempo = file.track(1).events;
    withTempo.insert(withTempo.begin(), MidiEvent{0, 0xFF, META_TEMPO, {0x07, 0xA1, 0x20}});  // 120 a minute
    replaceEvents(file.track(1), withTempo);
    ParsedRequest options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "stampStage", "0"));
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "3"));  // mode 3: tempos raised
    ConvertReport report = convertFile(file, options);
    ASSERT_EQ(report.error.kind, zorp::ErrorKind::none) << report.error.message;
    ASSERT_FALSE(readEventsBack(file));
    std::vector<std::vector<uint32_t>> tempos(3);
    for (size_t t = 0; t < 3; ++t)
        for (const MidiEvent& e : file.track(t).events)
            if (e.isMeta(META_TEMPO)) tempos[t].push_back(tempoMicros(e));
    EXPECT_EQ(tempos, (std::vector<std::vector<uint32_t>>{{}, {487805}, {}}));  // 123 a minute
}

TEST(HostConvertFile, SmpteFilesRunOnlyConvertersThatNeedNoResolution)
{
    MidiFile file = twoTrackFile();
    file.division = 0xE728;  // -25 frames, 40 subframes
    ParsedRequest options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.error.kind, zorp::ErrorKind::data);
    EXPECT_NE(report.error.message.find("SMPTE"), std::string::npos);
    ASSERT_FALSE(setByName(options.chain[0], "resolution", "96"));  // given explicitly: runs
    EXPECT_FALSE(convertFile(file, options).error);
}

TEST(HostConvertFile, TrackOutOfRangeIsAUsageError)
{
    MidiFile file = twoTrackFile();
    ParsedRequest options;
    options.chain.push_back(defaultSettings(quantizerInfo()));
    options.tracks = {2};
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.error.kind, zorp::ErrorKind::usage);
    EXPECT_EQ(report.error.message, "there is no track 3; the file has 2 tracks (1-2)");
}

}  // namespace
