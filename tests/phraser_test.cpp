// The phraser through the real plug-in: where the markers go, which old ones
// are removed, how the call ends, and the windowed search compared with a
// direct walk on random lists.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

#include "../phraser/phraser_fields.h"
#include "convcore.h"
#include "event_table.h"
#include "param_builders.h"
#include "plugin_run.h"
#include "random_lists.h"

namespace {

// The low byte is the numerator and the next byte is the power of two of the denominator. For
// example, 0x0303 is 3/2^3 = 3/8 and 0x0102 is 2/2.
constexpr uint32_t SIG_4_4 = 0x0204, SIG_2_4 = 0x0202, SIG_3_8 = 0x0303, SIG_6_8 = 0x0306, SIG_3_4 = 0x0203,
                   SIG_2_8 = 0x0302, SIG_2_2 = 0x0102;

// Sets only the three placement fields; the rest of the block keeps the builder's values.
std::vector<uint8_t> phraserParams(int snapRange, int windowLength, int minGap)
{
    return Params(PHRASER_PARAMS)
        .set("snapRange", snapRange)
        .set("windowLength", windowLength)
        .set("minGap", minGap)
        .bytes();
}

// The defaults give a 384-tick window: windowLength 4 times resolution 96.
struct PhraserSetup {
    int snapRange = 0;
    int windowLength = 4;
    int minGap = 0;
    uint32_t timeSig = SIG_4_4;
    uint32_t resolution = 96;
};

ConvertOutcome runPhraser(std::string_view table, const PhraserSetup& s = {})
{
    ConvertCall call;
    call.params = phraserParams(s.snapRange, s.windowLength, s.minGap);
    call.events = parseEvents(table);
    call.timeSig = s.timeSig;
    call.resolution = s.resolution;
    return runConverter("phraser", call);
}

// Collects the marker times in list order, so a test also checks their order and count.
std::vector<int32_t> markerTimes(const ConvertOutcome& out)
{
    std::vector<int32_t> times;
    for (const Event& e : out.events)
        if (isPhraseMarker(e)) times.push_back(eventTime(e));
    return times;
}

struct PlacementCase {
    const char* what;
    const char* list;
    PhraserSetup setup;
    std::vector<int32_t> markers;
};

// Each case must succeed, put markers exactly at the listed times, keep the end event last, and
// keep the end event's original time.
void checkPlacements(const std::vector<PlacementCase>& cases)
{
    for (const PlacementCase& c : cases) {
        ConvertOutcome out = runPhraser(c.list, c.setup);
        expectDone(out);
        EXPECT_EQ(markerTimes(out), c.markers) << c.what;
        ASSERT_FALSE(out.events.empty()) << c.what;
        EXPECT_TRUE(isEndEvent(out.events.back())) << c.what;
        EXPECT_EQ(eventTime(out.events.back()), eventTime(parseEvents(c.list).back())) << c.what << ": end time kept";
    }
}

// Resolution 96, 4/4 and windowLength 4 unless a case says otherwise: bar
// 384, spacing 768, and each window reaches 192 ticks to either side.
TEST(PhraserPlacement, FirstNoteGridOriginAndWidestGap)
{
    // Worked example for the 700-760 case: the window at d = 768 spans 576..960. The free runs are
    // 576..700 (124) and 760..960 (200), so the marker goes at 576 + 184 + 200/2 = 860.
    checkPlacements({
        {"first note at 100: grid from 0, empty window gives its grid point", "100 note 60 100 10; 2000 end", {},
         {100, 768}},
        {"first note at 370, snap 1 (24 ticks): grid from 384", "370 note 60 100 10; 2000 end", {.snapRange = 1},
         {370, 1152}},
        {"first note at 360, snap 1: 24 is not below 24", "360 note 60 100 10; 2000 end", {.snapRange = 1},
         {360, 768}},
        {"first note at 370 without snapping", "370 note 60 100 10; 2000 end", {}, {370, 768}},
        {"note 700-760: runs of 124 and 200, marker mid-run at 860",
         "100 note 60 100 10; 700 note 62 100 60; 2000 end", {}, {100, 860}},
        {"note 744-792: runs of 168 and 168, the first wins at 660",
         "100 note 60 100 10; 744 note 62 100 48; 2000 end", {}, {100, 660}},
        {"next grid point from the grid point, not from 860",
         "100 note 60 100 10; 700 note 62 100 60; 2400 end", {}, {100, 860, 1536}},
        {"window covered end to end, minGap 0: its first tick",
         "100 note 60 100 10; 500 note 62 100 600; 2000 end", {}, {100, 576}},
        {"overlapping notes: runs of 50 and 90, the second wins",
         "100 note 60 100 10; 560 note 62 1 200; 600 note 64 1 50; 740 note 65 1 60; 850 note 66 1 20; 2000 end", {},
         {100, 915}},
        {"two inner runs of 50: the first wins at 625",
         "100 note 60 100 10; 580 note 62 1 20; 650 note 64 1 50; 750 note 65 1 300; 2000 end", {}, {100, 625}},
        {"a single free tick between notes is a run of 1",
         "0 note 60 1 10; 300 note 62 1 500; 560 note 64 1 380; 941 note 65 1 200; 2000 end", {.minGap = 1},
         {0, 940}},
        {"gap of 200 equal to minGap is taken", "100 note 60 100 10; 700 note 62 100 60; 2000 end",
         {.minGap = 200}, {100, 860}},
        {"span 1535 from the first note to the end: no marker at all", "370 note 60 100 10; 1905 end",
         {.snapRange = 1}, {}},
        {"span 1536: the first marker, but no room for a window", "370 note 60 100 10; 1906 end", {.snapRange = 1},
         {370}},
    });
}

// The fallback picks the note end lying in [lo, hi]. The longest note wins; on equal length the
// end nearer d wins; on an equal distance the earlier note wins.
TEST(PhraserPlacement, NoteEndFallbackAndItsTies)
{
    // minGap 385 is longer than any run in a 384-tick window.
    PhraserSetup noGap{.minGap = 385};
    // Worked example for the first case: the window is 576..960. The notes 600-700 and 800-900
    // both last 100; their ends are 68 and 132 ticks from 768, so 700 wins.
    checkPlacements({
        {"equal lengths: the end nearer the grid point",
         "0 note 60 1 10; 600 note 62 1 100; 800 note 64 1 100; 2000 end",
         noGap,
         {0, 700}},
        {"equal lengths and distances: the first in the list",
         "0 note 60 1 10; 600 note 62 1 100; 736 note 64 1 100; 2000 end",
         noGap,
         {0, 700}},
        {"the longest note wins over a nearer end",
         "0 note 60 1 10; 600 note 62 1 100; 700 note 64 1 250; 2000 end",
         noGap,
         {0, 950}},
        {"an end on the window's last tick counts", "0 note 60 1 10; 900 note 62 1 60; 2000 end", noGap, {0, 960}},
        {"an end on the window's first tick counts",
         "0 note 60 1 10; 500 note 62 1 76; 800 note 64 1 10; 2000 end",
         noGap,
         {0, 576}},
        {"an end one tick past the window does not: skip one bar",
         "0 note 60 1 10; 901 note 62 1 60; 2000 end",
         noGap,
         {0, 1152}},
        {"a note of length 0 never counts",
         "0 note 60 1 10; 700 note 62 1 0; 900 note 64 1 200; 2000 end",
         noGap,
         {0, 1152}},
        {"a short run below minGap falls back to the note end",
         "0 note 60 1 10; 580 note 62 1 370; 2000 end",
         {.minGap = 11},
         {0, 950}},
    });
}

// A note from 300 to 2300 covers the first window wholly and ends outside
// it; with minGap 1 neither search finds a place, so the grid point moves on
// by one bar. The next window starts its scan behind that note and so does
// not see it: its marker lands inside the note, on the grid point.
TEST(PhraserPlacement, SkipByOneBarAndSpacingPerSignature)
{
    // At d = 768 the note covers the whole window and ends at 2300, outside it, so the grid point
    // skips one bar to 1152. The scan has already passed the note, so the following windows see
    // only the end event and place at d.
    const char* list = "0 note 60 1 10; 300 note 62 1 2000; 4000 end";
    checkPlacements({
        {"4/4: bar 384, spacing 768", list, {.minGap = 1, .timeSig = SIG_4_4}, {0, 1152, 1920, 2688}},
        {"2/4: bar 192, spacing four bars", list, {.minGap = 1, .timeSig = SIG_2_4}, {0, 960, 1728, 2496}},
        {"3/8: bar 144, spacing four bars", list, {.minGap = 1, .timeSig = SIG_3_8},
         {0, 720, 1296, 1872, 2448, 3024}},
        {"6/8: bar 288, spacing two bars", list, {.minGap = 1, .timeSig = SIG_6_8}, {0, 864, 1440, 2016, 2592, 3168}},
    });
}

// With windowLength 0 the window is empty, so every marker after the first lands on its grid
// point.
TEST(PhraserPlacement, OnlyTwoFourAndThreeEightDoubleTheUnit)
{
    // windowLength 0: every marker after the first on its grid point, even
    // inside notes.
    const char* busy = "0 note 60 1 3000; 700 note 62 1 500; 1500 note 64 1 10; 3000 end";
    checkPlacements({
        {"4/4", busy, {.windowLength = 0, .timeSig = SIG_4_4}, {0, 768, 1536}},
        {"2/4 as 4/4", busy, {.windowLength = 0, .timeSig = SIG_2_4}, {0, 768, 1536}},
        {"3/8", busy, {.windowLength = 0, .timeSig = SIG_3_8}, {0, 576, 1152, 1728, 2304}},
        {"6/8", busy, {.windowLength = 0, .timeSig = SIG_6_8}, {0, 576, 1152, 1728, 2304}},
        {"3/4", busy, {.windowLength = 0, .timeSig = SIG_3_4}, {0, 576, 1152, 1728, 2304}},
        {"2/2 is not doubled", busy, {.windowLength = 0, .timeSig = SIG_2_2}, {0, 768, 1536}},
        {"2/8 is not doubled: bar 96, spacing 192", "0 note 60 1 10; 700 end", {.windowLength = 0, .timeSig = SIG_2_8},
         {0, 192, 384}},
        // 2/4 needs 4 x 384 ticks from the first note; undoubled it would need 768.
        {"2/4 span 1000 is too short", "0 note 60 1 10; 1000 end", {.timeSig = SIG_2_4}, {}},
    });
}

// Worked example: at d = 760 the window is 713..807. The note covers map entries 0..93 and leaves
// entry 94 free, so the marker goes at 713 + 94 = 807.
TEST(PhraserPlacement, OddWindowLengthKeepsItsLastEntryFree)
{
    // Resolution 95: W = 95 and the window runs from D - 47 to D + 47; the map's
    // last entry stands for D + 47 itself and is never covered.
    const char* list = "0 note 60 1 5000; 3000 end";
    checkPlacements({
        {"the free last entry is a run of 1", list, {.windowLength = 1, .minGap = 1, .resolution = 95},
         {0, 807, 1520}},
        {"shorter than minGap 2: skip one bar of 380", list, {.windowLength = 1, .minGap = 2, .resolution = 95},
         {0, 1140, 1900}},
    });
}

// A window of 40 quarters reaches 1920 ticks to either side, more than the
// spacing: markers are kept between tick 0 and the end time.
TEST(PhraserPlacement, WideWindowKeepsMarkersInsideTheList)
{
    // In the first case the window at 768 spans -1152..2688. The widest free run, 1000..2688,
    // centres at 1844, which is clamped to the end time 1600.
    checkPlacements({
        {"widest run past the end time", "0 note 60 1 1000; 1600 end", {.windowLength = 40}, {0, 1600}},
        {"widest run before tick 0", "0 note 60 1 2000; 1600 end", {.windowLength = 40}, {0, 0}},
        {"inside the list: unchanged", "0 note 60 1 10; 1200 note 62 1 2000; 4000 end", {.windowLength = 40},
         {0, 10 + 1190 / 2, 1536, 2304, 3072}},
    });
}

// The first window's scan ends before 960 and the second's before 1728. So 500 and 1000 are
// removed, while 1728 and 1800 stay because no scan reaches them.
TEST(PhraserMarkers, OldMarkersPassedAreRemovedTheRestKept)
{
    // Windows at 768 (576-960) and 1536 (1344-1728); the scans end at the
    // first event at or after 1728.
    ConvertOutcome out = runPhraser(
        "0 phrase; 0 note 60 1 10; 500 phrase 3; 1000 phrase; 1000 raw ff fc 00 00 00; 1728 phrase; "
        "1800 phrase 9; 3000 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("0 phrase; 0 note 60 1 10; 768 phrase; 1536 phrase; 1728 phrase; "
                                          "1800 phrase 9; 3000 end"));
}

// The span 500 - 20 = 480 is below the 1536 needed, so no marker is placed. Only the marker before
// the first note goes; the one at 30 stays.
TEST(PhraserMarkers, ShortSpanRemovesOnlyMarkersBeforeTheFirstNote)
{
    ConvertOutcome out = runPhraser("5 phrase; 10 tempo 120; 20 note 60 1 10; 30 phrase; 500 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("10 tempo 120; 20 note 60 1 10; 30 phrase; 500 end"));
}

// With no note, the scan up to the end event removes every marker. Nothing is appended, so the
// out-of-order controllers keep their places.
TEST(PhraserMarkers, ListWithoutNotesLosesMarkersAndIsNotSorted)
{
    // Out of order on purpose: nothing is appended, so nothing is sorted.
    ConvertOutcome out = runPhraser("50 cc 7 1; 10 cc 7 2; 20 phrase; 30 raw ff fc 00 00 00; 100 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("50 cc 7 1; 10 cc 7 2; 100 end"));

    // Two records (used 16) are processed.
    out = runPhraser("10 phrase; 100 end");
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("100 end"));
}

TEST(PhraserMarkers, MarkersAreBuiltFromScratch)
{
    // The room behind the list is filled with other bytes: every byte of a
    // new marker must be written.
    ConvertCall call;
    // Worked example: after markers at 100 and 860, the next grid point is 768 + 768 = 1536. The
    // grid steps from the grid point, not from where the marker was placed.
    call.params = phraserParams(0, 4, 0);
    call.events = parseEvents("100 note 60 100 10; 700 note 62 100 60; 2400 end");
    // The used size covers only the parsed list. The four filler records lie inside the capacity
    // but outside the list, ready to be overwritten by appends.
    call.used = int32_t(call.events.size() * 8);
    for (int i = 0; i < 4; ++i) call.events.push_back(makeEvent(0x0A0B0C, 0x90, 0x7E, 0x7D, 0x7C, 0x7B));
    call.capacity = int32_t(call.events.size() * 8);
    ConvertOutcome out = runConverter("phraser", call);
    expectDone(out);
    EXPECT_EQ(out.table(), canonicalTable("100 phrase; 100 note 60 100 10; 700 note 62 100 60; 860 phrase; "
                                          "1536 phrase; 2400 end"));
    for (const Event& e : out.events) {
        if (!isPhraseMarker(e)) continue;
        // Bytes 5 to 7 of a marker must be zero, because the filler's nonzero bytes would show if
        // any byte were left unwritten.
        EXPECT_EQ(e.bytes[5] | e.bytes[6] | e.bytes[7], 0) << formatEvent(e);
    }
}

// A bar of 0 ticks or fewer gives no grid: nothing is placed, the markers
// before the first note still go, and the list is purged.
TEST(PhraserMarkers, NoBarPlacesNothing)
{
    const char* list = "5 phrase; 20 note 60 1 10; 30 phrase; 40 raw ff fc 00 00 00; 5000 end";
    const char* expected = "20 note 60 1 10; 30 phrase; 5000 end";
    // Two time signatures, and a negative resolution with a zero and a negative window length. In
    // each case the tests expect no positive bar.
    for (PhraserSetup s : {PhraserSetup{.timeSig = 0x0200}, PhraserSetup{.timeSig = 0x0904},
                           PhraserSetup{.windowLength = 0, .resolution = 0xFFA0},
                           PhraserSetup{.windowLength = -4, .resolution = 0xFFA0}}) {
        ConvertOutcome out = runPhraser(list, s);
        expectDone(out);
        EXPECT_EQ(out.table(), canonicalTable(expected)) << std::hex << s.timeSig << " " << s.resolution;
    }
}

// A list of a single record returns 1 before the window length is even looked at, so the negative
// window does not make it fail.
TEST(PhraserCall, EndEventAloneIsLeftWithoutLocking)
{
    // A negative window would fail: the size test comes first.
    for (int windowLength : {4, -4}) {
        ConvertOutcome out = runPhraser("100 end", {.windowLength = windowLength});
        EXPECT_EQ(out.result, 1);
        EXPECT_EQ(out.locks, 0);
        EXPECT_EQ(out.table(), canonicalTable("100 end"));
    }
}

TEST(PhraserCall, NegativeWindowFailsUntouched)
{
    const char* list = "5 phrase; 20 note 60 1 10; 40 raw ff fc 00 00 00; 5000 end";
    // Resolution 0xFFFF is read as -1, so 4 quarters give a window of -4 ticks and the call fails
    // like windowLength -1.
    for (PhraserSetup s : {PhraserSetup{.windowLength = -1}, PhraserSetup{.windowLength = 4, .resolution = 0xFFFF}}) {
        ConvertOutcome out = runPhraser(list, s);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.locks, 0);
        EXPECT_FALSE(out.handleNull);
        EXPECT_EQ(out.table(), canonicalTable(list));
    }
}

TEST(PhraserCall, ListThatCannotBeWalkedFailsUntouched)
{
    const char* list = "5 phrase; 20 note 60 1 10; 5000 end";
    ConvertCall call;
    call.params = phraserParams(0, 4, 0);
    call.events = parseEvents(list);
    struct Case {
        int32_t used;
        int locks;
    } cases[] = {{20, 0}, {16, 1}};  // not a multiple of 8; no end event in the used part
    for (const Case& c : cases) {
        call.used = c.used;
        ConvertOutcome out = runConverter("phraser", call);
        EXPECT_EQ(out.result, 0) << c.used;
        EXPECT_EQ(out.locks, c.locks) << c.used;
        EXPECT_EQ(out.unlocks, c.locks) << c.used;
        // On failure `*used` must be left as the host passed it.
        EXPECT_EQ(out.used, c.used);
        call.used = -1;
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define PHRASER_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PHRASER_NO_ADDRESS_LIMIT 1
#endif
#endif

// Lowers the address-space limit for its lifetime so that a window of about
// a gigabyte cannot be had.
struct AddressSpaceLimit {
    // The limits in force before the constructor, restored by the destructor.
    rlimit saved{};
    // Stays false whenever reading or setting the limit fails, so the destructor never restores
    // limits it did not change.
    bool active = false;
    explicit AddressSpaceLimit(size_t headroom)
    {
        unsigned long pages = 0;
        // The first field of /proc/self/statm is the process's total size in pages. The limit is
        // based on it so that only `headroom` bytes of address space remain.
        FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm) return;
        bool read = std::fscanf(statm, "%lu", &pages) == 1;
        std::fclose(statm);
        if (!read || getrlimit(RLIMIT_AS, &saved) != 0) return;
        rlimit lowered = saved;
        lowered.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
        // The limit is never raised above an existing finite soft limit.
        if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered.rlim_cur) lowered.rlim_cur = saved.rlim_cur;
        active = setrlimit(RLIMIT_AS, &lowered) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (active) setrlimit(RLIMIT_AS, &saved);
    }
};

TEST(PhraserCall, MapThatCannotBeHadFailsUntouched)
{
#ifdef PHRASER_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "the address sanitizer's allocator does not fail softly";
#else
    const char* list = "5 phrase; 20 note 60 1 10; 5000 end";
    runPhraser(list);  // load the plug-in before the limit
    ConvertOutcome out;
    {
        // 256 MiB of headroom lets the plug-in run but leaves no room for a 2^30-byte map.
        AddressSpaceLimit limit(size_t(256) << 20);
        ASSERT_TRUE(limit.active);
        // 32767 quarters of 32767 ticks: a map of about 2^30 bytes.
        out = runPhraser(list, {.windowLength = 32767, .resolution = 32767});
    }
    // When the map cannot be allocated, the call must fail before locking or freeing anything and
    // leave the list untouched.
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.locks, 0);
    EXPECT_EQ(out.frees, 0);
    EXPECT_FALSE(out.handleNull);
    EXPECT_EQ(out.table(), canonicalTable(list));
#endif
}

TEST(PhraserCall, RefusedAppendFreesTheBlock)
{
    ConvertCall call;
    call.params = phraserParams(0, 4, 0);
    call.events = parseEvents("0 phrase; 100 note 60 100 10; 2400 end");
    // With no spare record, or only one, the three new markers do not fit behind the list. This
    // holds even though the old marker at 0 is removed, so the plug-in frees the block and returns
    // 0.
    for (int spare : {0, 1}) {
        call.capacity = int32_t(call.events.size() + spare) * 8;
        ConvertOutcome out = runConverter("phraser", call);
        EXPECT_EQ(out.result, 0) << spare;
        EXPECT_TRUE(out.handleNull) << spare;
        EXPECT_EQ(out.frees, 1) << spare;
        EXPECT_EQ(out.unlocks, 0) << spare;
    }
    // Room for exactly the three markers.
    call.capacity = int32_t(call.events.size() + 3) * 8;
    ConvertOutcome out = runConverter("phraser", call);
    expectDone(out);
    EXPECT_EQ(markerTimes(out), (std::vector<int32_t>{100, 768, 1536}));
}

// The placement as a direct walk: the whole map cleared and searched for
// every window. Returns the call's result and the list it leaves.
struct ReferenceResult {
    int32_t result;
    std::vector<Event> events;
};

// A direct walk kept simple so its results can be compared with the plug-in's on random lists.
ReferenceResult referencePhraser(std::vector<Event> list, const PhraserSetup& s)
{
    if (list.size() < 2) return {1, list};
    int16_t resolution = resolutionArg(s.resolution);
    // Computed in 64 bits so that 32767 × 32767 does not overflow. A negative product is refused
    // below.
    int64_t w = int64_t(s.windowLength) * resolution;
    // A negative window fails with the list untouched: no markers removed and nothing purged.
    if (w < 0) return {0, list};
    std::vector<uint8_t> map(size_t(w), 0);

    int64_t bar = barTicks(s.timeSig, resolution);
    unsigned numerator = s.timeSig & 0xFF, exponent = (s.timeSig >> 8) & 0xFF;
    // Only 2/4 and 3/8 double the unit. For example, 2/4 at resolution 96 has a bar of 192, a unit
    // of 384 and a spacing of 768.
    int64_t unit = (numerator == 2 && exponent == 2) || (numerator == 3 && exponent == 3) ? 2 * bar : bar;
    int64_t spacing = 2 * unit;
    int64_t endTime = eventTime(list.back());
    std::vector<Event> markers;
    auto addMarker = [&](int64_t t) {
        // Markers are clamped into 0..endTime, so a run found outside the list still gives a
        // marker inside it.
        markers.push_back(makeEvent(int32_t(std::clamp<int64_t>(t, 0, endTime)), 0xFF, EV_PHRASE, 0));
    };

    size_t pos = 0;
    // Every marker before the first note is removed, even when no new marker is placed later.
    for (; !isEndEvent(list[pos]) && !isNote(list[pos]); ++pos)
        if (isPhraseMarker(list[pos])) markDeleted(list[pos]);
    // A marker needs a first note, a positive bar and at least four units from that note to the
    // end. In 4/4 at resolution 96 that is 1536 ticks.
    if (!isEndEvent(list[pos]) && bar > 0 && endTime - eventTime(list[pos]) >= 4 * unit) {
        int64_t t0 = eventTime(list[pos]);
        addMarker(t0);
        int64_t origin = t0 / bar * bar;
        // The grid origin moves to the next bar when the first note lies within snapRange
        // quarter-notes of it. For example, a note at 370 with snap 1 is 384 - 370 = 14 < 24 ticks
        // away, so the origin becomes 384.
        if (t0 > origin && s.snapRange != 0 && origin + bar - t0 < (s.snapRange * resolution) >> 2) origin += bar;
        // A window is searched only while a whole spacing remains before the end time. For
        // example, with end 2000 the window at 768 is searched, but at 1536 only 464 ticks remain
        // and the search stops.
        for (int64_t d = origin + spacing; endTime - d >= spacing;) {
            int64_t lo = d - w / 2, hi = d + w / 2;
            std::fill(map.begin(), map.end(), 0);
            size_t windowStart = pos;
            bool anySet = false;
            // `pos` carries on from where the last window's scan stopped. So a note is marked in
            // the map only in the first window whose scan reaches it.
            for (; !isEndEvent(list[pos]) && eventTime(list[pos]) < hi; ++pos) {
                if (isPhraseMarker(list[pos])) markDeleted(list[pos]);
                if (!isNote(list[pos])) continue;
                for (int64_t t = std::max<int64_t>(eventTime(list[pos]), lo);
                     t < std::min<int64_t>(noteEnd(list[pos]), hi); ++t) {
                    // Entry i stands for tick lo + i. A note fills only the ticks from its start
                    // to its end that lie inside the window, with the end excluded.
                    map[size_t(t - lo)] = 1;
                    anySet = true;
                }
            }
            bool found = true;
            int64_t place = d;
            // An empty window, or one no note touches, keeps d as the place.
            if (w > 0 && anySet) {
                int64_t bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
                for (int64_t i = 0; i < w; ++i) {
                    if (map[size_t(i)]) {
                        runLength = 0;
                        continue;
                    }
                    if (runLength++ == 0) runStart = i;
                    // The strict `>` keeps the first of several equally long runs.
                    if (runLength > bestLength) bestStart = runStart, bestLength = runLength;
                }
                // A run exactly minGap long is accepted.
                found = bestLength >= s.minGap;
                place = lo + bestStart + bestLength / 2;
            }
            if (!found) {
                // The fallback rescans the same window from its start and looks at note ends.
                pos = windowStart;
                int32_t bestLength = 0;
                int64_t bestDistance = 0;
                for (; !isEndEvent(list[pos]) && eventTime(list[pos]) < hi; ++pos) {
                    if (!isNote(list[pos])) continue;
                    int64_t end = noteEnd(list[pos]);
                    int32_t length = noteLength(list[pos]);
                    // An end lying exactly on lo or hi still counts; an end one tick outside does
                    // not.
                    if (end < lo || end > hi) continue;
                    int64_t distance = std::abs(end - d);
                    if (length > bestLength || (length == bestLength && distance < bestDistance))
                        place = end, bestLength = length, bestDistance = distance;
                }
                // Because bestLength starts at 0, a note of length 0 can never be chosen.
                found = bestLength > 0;
            }
            if (!found) {
                // Skips one bar and searches again. `pos` stays past this window's events, so the
                // next window does not see them.
                d += bar;
                continue;
            }
            addMarker(place);
            d += spacing;
        }
    }
    if (!markers.empty()) {
        list.insert(list.end(), markers.begin(), markers.end());
        // A stable sort puts the new markers among the records in the same order as sortEvents
        // would. The list is only sorted when something was appended.
        std::stable_sort(list.begin(), list.end(),
                         [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
    }
    // Every record marked removed is purged, whether it was removed in this call or came in
    // already marked.
    std::erase_if(list, [](const Event& e) { return isDeleted(e); });
    return {1, list};
}

// Sorted lists over up to 8000 ticks: notes (a quarter of them long),
// phrase markers of both kinds, a controller and removed records. Coarse
// grains make equal runs and equal note ends, where the ties decide.
ListShape phrasedLists(int32_t span, int32_t grain)
{
    return {
        .count = {0, 80},
        .times = Range{0, span},
        .grain = grain,
        .kinds = {noteKind(6, ANY_KEY, {1, 127}, {{1, {0, 3000}}, {3, {0, 300}}}), metaKind(2, EV_PHRASE, {0, 1}),
                  controllerKind(1, 7, ANY_VALUE, 0), metaKind(1, EV_DELETED)},
        .sorted = true,
        .end = {EndAt::AfterLatestEnd, Range{0, 2000}},
    };
}

TEST(PhraserRandom, MatchesTheDirectWalk)
{
    std::mt19937 rng(20240601);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const uint32_t sigs[] = {SIG_4_4, SIG_2_4, SIG_3_8, SIG_6_8, SIG_3_4, SIG_2_8, 0x0405, 0x0200};
    const uint32_t resolutions[] = {96, 95, 24, 7, 120, 1};
    for (int round = 0; round < 3000; ++round) {
        PhraserSetup s;
        s.snapRange = pick(-2, 8);
        // The window length is mostly 0 to 6 quarters, and in about one round in six up to 40,
        // wider than the spacing.
        s.windowLength = pick(0, 5) == 0 ? pick(0, 40) : pick(0, 6);
        // The minGap range includes negative values and values wider than any window, so both the
        // run search and the fallback get used.
        s.minGap = pick(0, 3) == 0 ? pick(-5, 5) : pick(0, 300);
        s.timeSig = sigs[pick(0, 7)];
        s.resolution = resolutions[pick(0, 5)];
        // Coarse grains put many notes on the same ticks, giving the equal runs and equal ends
        // where the ties decide.
        const int32_t grains[] = {1, 1, 6, 24, 48};
        std::vector<Event> list = randomList(rng, phrasedLists(pick(200, 8000), grains[pick(0, 4)]));

        ConvertCall call;
        call.params = phraserParams(s.snapRange, s.windowLength, s.minGap);
        call.events = list;
        call.timeSig = s.timeSig;
        call.resolution = s.resolution;
        // 20000 spare bytes give room for every marker, so these calls are not refused for lack of
        // capacity.
        call.spare = 20000;
        ConvertOutcome out = runConverter("phraser", call);
        ReferenceResult expected = referencePhraser(list, s);
        ASSERT_EQ(out.result, expected.result) << "round " << round;
        ASSERT_EQ(out.table(), formatEvents(expected.events))
            << "round " << round << " snap " << s.snapRange << " window " << s.windowLength << " minGap "
            << s.minGap << " sig " << std::hex << s.timeSig << std::dec << " res " << s.resolution << "\n"
            << formatEvents(list);
    }
}

}  // namespace
