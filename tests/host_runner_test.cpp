// The plug-in runner: growing the block when a plug-in runs out of room,
// reporting every other failure, and a chain over a file's tracks.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "convert_file.h"
#include "event_table.h"
#include "note_changes.h"
#include "plugin_runner.h"
#include "random_lists.h"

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
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const Event& e) { return isNote(e) && noteKey(e) == 1; }), 1000);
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
    ConvertOptions options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "1"));  // mode 1: fail
    options.tracks = {1};
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.failure, ConvertFailure::data);
    EXPECT_EQ(report.error, "track 2: quantizer returned 0 (failed)");
}

TEST(HostConvertFile, OnlyChosenTracksChangeAndTheSummaryCountsAddedNotes)
{
    MidiFile file = twoTrackFile();
    std::vector<uint8_t> firstRaw = {1, 2, 3};
    file.track(0).raw = firstRaw;
    file.track(0).rawValid = true;
    ConvertOptions options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "stampStage", "1"));  // one note appended
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "0"));
    options.tracks = {1};
    ConvertReport report = convertFile(file, options);
    ASSERT_EQ(report.failure, ConvertFailure::none) << report.error;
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
    ASSERT_EQ(report.failure, ConvertFailure::none) << report.error;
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
    ConvertOptions options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ASSERT_FALSE(setByName(options.chain[0], "stampStage", "0"));
    ASSERT_FALSE(setByName(options.chain[0], "ownStage", "3"));  // mode 3: tempos raised
    ConvertReport report = convertFile(file, options);
    ASSERT_EQ(report.failure, ConvertFailure::none) << report.error;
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
    ConvertOptions options;
    options.pluginDirectories = {fakeAsQuantizer()};
    options.chain.push_back(defaultSettings(quantizerInfo()));
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.failure, ConvertFailure::data);
    EXPECT_NE(report.error.find("SMPTE"), std::string::npos);
    ASSERT_FALSE(setByName(options.chain[0], "resolution", "96"));  // given explicitly: runs
    EXPECT_EQ(convertFile(file, options).failure, ConvertFailure::none);
}

TEST(HostConvertFile, TrackOutOfRangeIsAUsageError)
{
    MidiFile file = twoTrackFile();
    ConvertOptions options;
    options.chain.push_back(defaultSettings(quantizerInfo()));
    options.tracks = {2};
    ConvertReport report = convertFile(file, options);
    EXPECT_EQ(report.failure, ConvertFailure::usage);
    EXPECT_EQ(report.error, "there is no track 3; the file has 2 tracks (1-2)");
}

// The summary's counts against the plain reading of them: per channel and
// key, the notes that are not kept exactly pair up in time order (time,
// then length, then velocity); a pair at two times is a moved note, at one
// time a changed one; the unpaired are added or removed. Random lists,
// in time order and not.
TEST(HostConvertFile, SummaryCountsMatchTheirPlainReading)
{
    using Note = std::tuple<int32_t, int32_t, int>;  // time, length, velocity
    auto plain = [](const std::vector<Event>& before, const std::vector<Event>& after) {
        std::map<std::pair<int, int>, std::multiset<Note>> was, now;
        for (const Event& e : before)
            if (isNote(e)) was[{noteChannel(e), noteKey(e)}].insert({eventTime(e), noteLength(e), noteVelocity(e)});
        for (const Event& e : after)
            if (isNote(e)) now[{noteChannel(e), noteKey(e)}].insert({eventTime(e), noteLength(e), noteVelocity(e)});
        NoteChanges s;
        for (auto& [group, notes] : now) s.notes += notes.size();
        for (auto& [group, kept] : was) {
            std::multiset<Note>& other = now[group];
            std::vector<Note> gone, come;
            std::set_difference(kept.begin(), kept.end(), other.begin(), other.end(), std::back_inserter(gone));
            std::set_difference(other.begin(), other.end(), kept.begin(), kept.end(), std::back_inserter(come));
            // Notes that kept their start were changed; the others pair up, moved.
            std::map<int, size_t> goneAt, comeAt;
            for (const Note& n : gone) ++goneAt[std::get<0>(n)];
            for (const Note& n : come) ++comeAt[std::get<0>(n)];
            size_t changed = 0;
            for (auto [time, count] : goneAt) changed += std::min(count, comeAt[time]);
            size_t paired = std::min(gone.size(), come.size());
            s.changed += changed;
            s.moved += paired - changed;
            s.removed += gone.size() - paired;
            s.added += come.size() - paired;
        }
        for (auto& [group, notes] : now)
            if (!was.count(group)) s.added += notes.size();
        return s;
    };
    // Notes of three keys on two channels, all on a grid of 10 ticks, so
    // that equal notes and equal times are common.
    auto notes = [](Range count, Mix lengths, bool sorted) {
        return ListShape{.count = count, .times = Range{0, 399}, .grain = 10,
                         .kinds = {noteKind(1, {60, 62}, {1, 3}, lengths, {0, 1})}, .sorted = sorted};
    };
    const ListShape beforeNotes = notes({0, 59}, Range{0, 29}, true), addedNotes = notes({0, 9}, Range{10}, false);
    // A few long lists too: thousands of changed notes are grouped another way.
    ListShape longBefore = beforeNotes;
    longBefore.count = Range{6000, 8000};
    longBefore.times = Range{0, 39999};
    std::mt19937 random(11);
    auto pick = [&](uint32_t n) { return int(random() % n); };
    for (int round = 0; round < 410; ++round) {
        SCOPED_TRACE(round);
        std::vector<Event> before = randomList(random, round < 400 ? beforeNotes : longBefore);
        std::vector<Event> after = before;
        for (Event& e : after) {
            int change = pick(6);
            if (change == 0) setEventTime(e, eventTime(e) + pick(3) * 10);
            if (change == 1) setNoteVelocity(e, 1 + pick(3));
            if (change == 2) setNoteLength(e, pick(3) * 10);
        }
        for (const Event& note : randomList(random, addedNotes))
            after.insert(after.begin() + pick(uint32_t(after.size()) + 1), note);
        if (!after.empty() && pick(2)) after.erase(after.begin() + pick(uint32_t(after.size())));
        if (pick(3)) std::stable_sort(after.begin(), after.end(), [](const Event& a, const Event& b) { return eventTime(a) < eventTime(b); });
        NoteChanges got = compareNotes(before, after);
        NoteChanges want = plain(before, after);
        EXPECT_EQ(got.notes, want.notes);
        EXPECT_EQ(got.moved, want.moved);
        EXPECT_EQ(got.changed, want.changed);
        EXPECT_EQ(got.added, want.added);
        EXPECT_EQ(got.removed, want.removed);
    }
}

}  // namespace
