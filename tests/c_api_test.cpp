// The C interface as a C program sees it (libzorp.so alone): it never
// aborts its caller. Null arguments, indices past the end and running out
// of memory at any allocation give the error values zorp.h states, and the
// process goes on to convert to the tool's bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "failing_new.h"
#include "real_songs.h"
#include "zorp/engine.h"
#include "zorp/zorp.h"

namespace fs = std::filesystem;

namespace {

// The paths are built from ZORP_SOURCE_DIR, so the tests read the example song and preset from the
// source tree whatever folder they run in.
const std::string EXAMPLE = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
const std::string PRESET = std::string(ZORP_SOURCE_DIR) + "/examples/presets/tighten.json";

// Lets a Request release its handle through zorp_request_free rather than delete, so every early
// ASSERT return still frees it.
struct FreeRequest {
    void operator()(zorp_request* r) const { zorp_request_free(r); }
};
// The same for results; the library is asked to free what it made.
struct FreeResult {
    void operator()(zorp_result* r) const { zorp_result_free(r); }
};
using Request = std::unique_ptr<zorp_request, FreeRequest>;
using Result = std::unique_ptr<zorp_result, FreeResult>;

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector, which the sweep
// below takes to mean the tool wrote nothing.
std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies a result's bytes out. A null pointer (a failed conversion or no result) becomes an empty
// vector, so tests compare with empty instead of checking pointers.
std::vector<uint8_t> resultBytes(const zorp_result* result)
{
    size_t size = 0;
    const uint8_t* bytes = zorp_result_bytes(result, &size);
    return bytes ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>{};
}

// What the tool prints on standard output for `arguments`.
std::string toolOutput(const std::string& arguments)
{
    std::string text;
    // The command goes through the shell, so callers may add redirections such as 2>&1 to the
    // arguments. If popen fails, the answer is an empty string.
    FILE* out = popen((std::string(ZORP_TOOL) + " " + arguments).c_str(), "r");
    if (!out) return text;
    // Reads 256-byte chunks until fread returns 0, appending exactly the count read each time.
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    // pclose waits for the tool to exit, so any file it writes is complete before the caller reads
    // it.
    pclose(out);
    return text;
}

// A scratch folder for one test, removed after.
struct Scratch {
    // The folder is named by process id, so tests run in separate processes do not share it. Two
    // Scratch objects alive at once in one process share one folder, and the first destructor
    // removes it for both.
    fs::path dir = fs::temp_directory_path() / ("zorp_c_api_" + std::to_string(getpid()));
    // create_directories does not fail when the folder is already there.
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// The first status that is not ZORP_OK, as a C program checks a run of calls.
zorp_error_kind firstError(std::initializer_list<zorp_error_kind> statuses)
{
    // The braced list is built before this call, left to right, so every change in it has already
    // been made. This only picks which status to report, as a C program would on checking its
    // calls in order.
    for (zorp_error_kind s : statuses)
        if (s != ZORP_OK) return s;
    return ZORP_OK;
}

}  // namespace

TEST(CApi, VersionIsTheVersionTheToolPrints)
{
    // The pointer is checked before it is turned into a string, because a null would make that
    // construction undefined.
    ASSERT_NE(zorp_version(), nullptr);
    EXPECT_NE(std::string(zorp_version()), "");
    // The library and the tool must report the same version, in the form "zorp <version>" followed
    // by a newline.
    EXPECT_EQ(toolOutput("--version"), "zorp " + std::string(zorp_version()) + "\n");
}

// Each function that takes text, given a null request and then a null text:
// the first changes nothing, the second is remembered, and converting with
// the request gives that error naming the function and the argument, even
// after later changes that worked.
TEST(CApi, NullTextIsAnErrorTheRequestRemembers)
{
    // Each case pairs the message the conversion must give with the change that receives the null
    // text.
    struct Case {
        std::string message;
        std::function<zorp_error_kind(zorp_request*, const char*)> change;
    } cases[] = {
        {"zorp_request_add_converter: names is null", zorp_request_add_converter},
        {"zorp_request_add_preset: path is null", zorp_request_add_preset},
        {"zorp_request_add_setting: assignment is null", zorp_request_add_setting},
        {"zorp_request_set_channels: channels is null", zorp_request_set_channels},
        {"zorp_request_add_plugin_dir: directory is null", zorp_request_add_plugin_dir},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // With no request there is nothing to remember the error in, so only the return value
        // shows it.
        EXPECT_EQ(c.change(nullptr, "10"), ZORP_ERROR_USAGE);
        EXPECT_EQ(c.change(nullptr, nullptr), ZORP_ERROR_USAGE);
        // A fresh request for each case, so the error it remembers can come only from this case.
        Request request(zorp_request_new());
        ASSERT_TRUE(request);
        EXPECT_EQ(c.change(request.get(), nullptr), ZORP_ERROR_USAGE);
        // This later change succeeds, yet the remembered error must still decide the conversion.
        EXPECT_EQ(zorp_request_add_converter(request.get(), "quantizer"), ZORP_OK);
        Result result(zorp_convert_file(EXAMPLE.c_str(), request.get()));
        ASSERT_TRUE(result);
        // The stored error comes back as the conversion's error kind, with a message naming the
        // function and its argument, and the conversion gives no bytes.
        EXPECT_EQ(zorp_result_error(result.get()), ZORP_ERROR_USAGE);
        EXPECT_EQ(std::string(zorp_result_message(result.get())), c.message);
        EXPECT_TRUE(resultBytes(result.get()).empty());
    }
}

// What an error is about, as data beside the message: the request's part
// at fault, the converter, setting and value, the track, the preset.
TEST(CApi, ErrorsNameWhatIsAtFault)
{
    // parts holds the expected option, converter, field, value, preset and the start of the
    // reason, in that order. An empty string means that part names nothing.
    struct Case {
        const char* name;
        std::vector<std::string> converters, settings, presets;
        std::optional<size_t> track;
        const char* channels;
        // option, converter, field, value, preset, reason (its start)
        std::array<std::string, 6> parts;
    };
    // The preset is written to a scratch file so the error can name its path in the preset part.
    Scratch scratch;
    std::string badPreset = (scratch.dir / "bad.json").string();
    // The preset sets a value that the roller case with the same setting shows to be out of range.
    // Coming from a preset, the error names the preset and leaves the option empty.
    std::ofstream(badPreset) << R"({"roller": {"minVelocity": 300}})";
    // The track case asks for index 9 and expects "track 10": the request takes 0-based indices,
    // and the message counts from 1 over the example's 4 tracks.
    const Case cases[] = {
        {"unknown converter", {"quantiser"}, {}, {}, {}, nullptr,
         {"converters", "quantiser", "", "", "", "unknown converter 'quantiser'"}},
        {"unknown field", {"quantizer"}, {"quantizer.grid=3"}, {}, {}, nullptr,
         {"settings", "quantizer", "grid", "3", "", "unknown setting; valid: "}},
        {"value out of range", {"roller"}, {"roller.minVelocity=300"}, {}, {}, nullptr,
         {"settings", "roller", "minVelocity", "300", "", "300 is out of range"}},
        {"bad channels", {"quantizer"}, {}, {}, {}, "17", {"channels", "", "", "17", "", "there is no channel 17"}},
        {"bad track", {"quantizer"}, {}, {}, 9, nullptr,
         {"tracks", "", "", "", "", "there is no track 10; the file has 4 tracks (1-4)"}},
        {"bad preset field", {"roller"}, {}, {badPreset}, {}, nullptr,
         {"", "roller", "minVelocity", "300", badPreset, "300 is out of range"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request request(zorp_request_new());
        ASSERT_TRUE(request);
        // Return values are ignored here. Each check below reads only the conversion's result,
        // where the remembered error surfaces.
        for (const std::string& name : c.converters) zorp_request_add_converter(request.get(), name.c_str());
        for (const std::string& set : c.settings) zorp_request_add_setting(request.get(), set.c_str());
        for (const std::string& preset : c.presets) zorp_request_add_preset(request.get(), preset.c_str());
        if (c.track) zorp_request_add_track(request.get(), *c.track);
        if (c.channels) zorp_request_set_channels(request.get(), c.channels);
        Result result(zorp_convert_file(EXAMPLE.c_str(), request.get()));
        // ASSERT rather than EXPECT, so the part readers below always describe a usage error.
        ASSERT_EQ(zorp_result_error(result.get()), ZORP_ERROR_USAGE);
        const zorp_result* r = result.get();
        EXPECT_STREQ(zorp_result_error_option(r), c.parts[0].c_str());
        EXPECT_STREQ(zorp_result_error_converter(r), c.parts[1].c_str());
        EXPECT_STREQ(zorp_result_error_field(r), c.parts[2].c_str());
        EXPECT_STREQ(zorp_result_error_value(r), c.parts[3].c_str());
        EXPECT_STREQ(zorp_result_error_preset(r), c.parts[4].c_str());
        // Only the start of the reason is fixed, because some reasons go on; for example, the
        // unknown-field reason goes on to list the valid settings.
        EXPECT_TRUE(std::string(zorp_result_error_reason(r)).starts_with(c.parts[5])) << zorp_result_error_reason(r);
        // The 99 is a sentinel. zorp_result_error_track returns 0 and writes the index only when a
        // track is at fault; otherwise it returns -1 and the 99 must survive.
        size_t track = 99;
        EXPECT_EQ(zorp_result_error_track(r, &track), c.track ? 0 : -1);
        EXPECT_EQ(track, c.track.value_or(99));
        // With a null place to write, it returns -1 even when a track is at fault.
        EXPECT_EQ(zorp_result_error_track(r, nullptr), -1);
    }

    // A conversion that went well, and a null argument's error, name nothing.
    Request request(zorp_request_new());
    zorp_request_add_converter(request.get(), "quantizer");
    // Both results are made before the loop starts, and each is owned by Result inside the loop.
    // One conversion succeeds; the other fails on null arguments.
    for (zorp_result* made : {zorp_convert_file(EXAMPLE.c_str(), request.get()), zorp_convert_file(nullptr, nullptr)}) {
        Result result(made);
        // When no error exists, the parts are empty strings, never null, so C callers can print
        // them without checking.
        EXPECT_STREQ(zorp_result_error_reason(result.get()), "");
        EXPECT_STREQ(zorp_result_error_option(result.get()), "");
        size_t track = 99;
        EXPECT_EQ(zorp_result_error_track(result.get(), &track), -1);
    }
}

TEST(CApi, NullRequestsAndResultsAreErrors)
{
    // Changes to no request.
    std::function<zorp_error_kind()> changes[] = {
        [] { return zorp_request_set_seed(nullptr, 7); },
        [] { return zorp_request_add_track(nullptr, 0); },
        [] { return zorp_request_set_strict(nullptr, 1); },
    };
    // Each change given a null request reports a usage error instead of crashing.
    for (auto& change : changes) EXPECT_EQ(change(), ZORP_ERROR_USAGE);

    // Conversions with a null argument: a result of their own, saying which.
    std::vector<uint8_t> song = fileBytes(EXAMPLE);
    Request request(zorp_request_new());
    ASSERT_TRUE(request);
    zorp_request_add_converter(request.get(), "quantizer");
    // Conversions take a const request, so one good request serves every case.
    const zorp_request* good = request.get();
    struct Conversion {
        std::string message;
        std::function<zorp_result*()> convert;
    } conversions[] = {
        {"zorp_convert_file: path is null", [&] { return zorp_convert_file(nullptr, good); }},
        {"zorp_convert_file: request is null", [&] { return zorp_convert_file(EXAMPLE.c_str(), nullptr); }},
        {"zorp_convert_file: request is null", [&] { return zorp_convert_file(nullptr, nullptr); }},
        {"zorp_convert_bytes: bytes is null", [&] { return zorp_convert_bytes(nullptr, 0, good); }},
        {"zorp_convert_bytes: bytes is null", [&] { return zorp_convert_bytes(nullptr, song.size(), good); }},
        {"zorp_convert_bytes: request is null", [&] { return zorp_convert_bytes(song.data(), song.size(), nullptr); }},
    };
    // Each faulty call still returns a result of its own, which Result frees. With both arguments
    // null, the message names the request, so convert_file checks the request first. For
    // convert_bytes, a null buffer is refused even with size 0.
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.message);
        Result result(c.convert());
        ASSERT_TRUE(result);
        EXPECT_EQ(zorp_result_error(result.get()), ZORP_ERROR_USAGE);
        EXPECT_EQ(std::string(zorp_result_message(result.get())), c.message);
        EXPECT_TRUE(resultBytes(result.get()).empty());
        // A failed conversion reports no tracks.
        EXPECT_EQ(zorp_result_track_count(result.get()), 0u);
    }

    // Every reader of a result, given none, answers as a failed conversion.
    size_t size = 99;
    zorp_track_report report{};
    report.notes = 99;
    EXPECT_EQ(zorp_result_error(nullptr), ZORP_ERROR_USAGE);
    EXPECT_NE(std::string(zorp_result_message(nullptr)), "");
    // Even with no result, the size output is written, as 0, so a caller never reads a stale
    // length.
    EXPECT_EQ(zorp_result_bytes(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(zorp_result_bytes(nullptr, nullptr), nullptr);
    EXPECT_EQ(zorp_result_seed(nullptr), 0u);
    EXPECT_EQ(zorp_result_track_count(nullptr), 0u);
    // With no result, the track reader returns -1 and does not touch the report; this is checked
    // once all readers have run.
    EXPECT_EQ(zorp_result_track(nullptr, 0, &report), -1);
    size_t track = 99;
    EXPECT_EQ(zorp_result_error_track(nullptr, &track), -1);
    EXPECT_EQ(track, 99u);
    // Each part reader is taken as a function pointer, and each must answer with an empty string
    // for a null result.
    for (auto part : {zorp_result_error_option, zorp_result_error_converter, zorp_result_error_field,
                      zorp_result_error_value, zorp_result_error_preset, zorp_result_error_reason})
        EXPECT_STREQ(part(nullptr), "");
    EXPECT_EQ(report.notes, 99u);
    EXPECT_EQ(zorp_result_repair_count(nullptr), 0u);
    EXPECT_STREQ(zorp_result_repair(nullptr, 0), "");
    // Freeing null is a no-op for both kinds of handle, as with free.
    zorp_result_free(nullptr);
    zorp_request_free(nullptr);

    // A good result with a null place to answer in.
    Result result(zorp_convert_file(EXAMPLE.c_str(), good));
    // The message is printed if this fails, because the null-output checks below need a successful
    // result.
    ASSERT_EQ(zorp_result_error(result.get()), ZORP_OK) << zorp_result_message(result.get());
    // A good result with no place for the size yields no bytes.
    EXPECT_EQ(zorp_result_bytes(result.get(), nullptr), nullptr);
    EXPECT_EQ(zorp_result_track(result.get(), 0, nullptr), -1);

    // A null file name seeds the same as an empty name.
    EXPECT_EQ(zorp_file_seed(7, nullptr), zorp_file_seed(7, ""));
}

TEST(CApi, IndicesPastTheEndAreErrors)
{
    std::vector<uint8_t> cut = fileBytes(EXAMPLE);
    // Dropping the last 5 bytes cuts the file short. Without strict mode, the conversion still
    // succeeds and records at least one repair.
    cut.resize(cut.size() - 5);  // a repair to list
    Request request(zorp_request_new());
    ASSERT_TRUE(request);
    zorp_request_add_converter(request.get(), "quantizer");
    Result result(zorp_convert_bytes(cut.data(), cut.size(), request.get()));
    ASSERT_EQ(zorp_result_error(result.get()), ZORP_OK) << zorp_result_message(result.get());
    size_t tracks = zorp_result_track_count(result.get());
    size_t repairs = zorp_result_repair_count(result.get());
    // The example has 4 tracks, which the track-index cases below depend on.
    ASSERT_EQ(tracks, 4u);
    ASSERT_GE(repairs, 1u);
    zorp_track_report last{};
    // The last valid index works, and the report carries that same index.
    EXPECT_EQ(zorp_result_track(result.get(), tracks - 1, &last), 0);
    EXPECT_EQ(last.track, tracks - 1);
    EXPECT_STRNE(zorp_result_repair(result.get(), repairs - 1), "");
    // The first index past the end, the one after it, and the largest size_t are all refused, and
    // the report keeps its sentinel.
    for (size_t index : {tracks, tracks + 1, SIZE_MAX}) {
        zorp_track_report report{};
        report.notes = 99;
        EXPECT_EQ(zorp_result_track(result.get(), index, &report), -1) << index;
        EXPECT_EQ(report.notes, 99u);
    }
    for (size_t index : {repairs, SIZE_MAX}) EXPECT_STREQ(zorp_result_repair(result.get(), index), "") << index;

    // A track the song does not have is an error of the conversion.
    struct Case {
        size_t track;
        std::string message;
    } cases[] = {{4, "there is no track 5"}, {SIZE_MAX, "there is no track"}};
    for (const Case& c : cases) {
        Request one(zorp_request_new());
        ASSERT_TRUE(one);
        zorp_request_add_converter(one.get(), "quantizer");
        EXPECT_EQ(zorp_request_add_track(one.get(), c.track), ZORP_OK);
        Result r(zorp_convert_file(EXAMPLE.c_str(), one.get()));
        EXPECT_EQ(zorp_result_error(r.get()), ZORP_ERROR_USAGE) << c.track;
        // Matched as a substring, so the text that follows the track number is not fixed here.
        EXPECT_NE(std::string(zorp_result_message(r.get())).find(c.message), std::string::npos)
            << zorp_result_message(r.get());
    }
}

namespace {

// A C program's whole use of the library, from zorp_request_new to the
// result, with the n-th allocation failing (and `failing` - 1 after it), for
// every n up to the first run that needs no more: each run ends in the
// documented out-of-memory answer (a null request, a change that says so,
// the shared result) and the process lives on. Then the same run gives the
// tool's bytes: nothing the failures left behind changes a conversion.
void sweepEveryAllocation(size_t failing)
{
    // The cut bytes are also written to disk so the tool can convert exactly what the library is
    // given.
    Scratch scratch;
    std::vector<uint8_t> cut = fileBytes(EXAMPLE);
    cut.resize(cut.size() - 5);
    fs::path cutPath = scratch.dir / "cut.mid";
    std::ofstream(cutPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    const std::string chain = "quantizer,phraser,articulator,roller";

    // build makes the changes and returns the first failing status; convert runs the conversion;
    // expected is the error kind with enough memory; toolArguments, when not empty, gives the same
    // conversion through the tool.
    struct Case {
        std::string name;
        std::function<zorp_error_kind(zorp_request*)> build;
        std::function<zorp_result*(const zorp_request*)> convert;
        zorp_error_kind expected;
        std::string toolArguments;  // the same conversion by the tool, for one that works
    } cases[] = {
        {"a file through four converters (the plug-ins loaded under failures)",
         [&](zorp_request* r) {
             // The chain goes in as one comma-separated text, as the tool's -c takes it.
             return firstError({zorp_request_add_converter(r, chain.c_str()), zorp_request_set_seed(r, 77)});
         },
         [&](const zorp_request* r) { return zorp_convert_file(EXAMPLE.c_str(), r); }, ZORP_OK,
         EXAMPLE + " OUT --seed 77 -c " + chain},
        // No preset here: the JSON library needs memory to free a document,
        // and aborts without it (see zorp.h).
        {"cut bytes mended, with a setting, channels and a track",
         [&](zorp_request* r) {
             // Library track 1 matches the tool's "--tracks 2", since the library counts from 0. A
             // plug-in folder that does not exist still lets the conversion succeed.
             return firstError({zorp_request_add_converter(r, "quantizer"),
                                zorp_request_add_setting(r, "quantizer.startGrid=5"),
                                zorp_request_set_channels(r, "1-9,11-16"), zorp_request_add_track(r, 1),
                                zorp_request_add_plugin_dir(r, "/nonexistent/plug-ins"), zorp_request_set_seed(r, 5)});
         },
         [&](const zorp_request* r) { return zorp_convert_bytes(cut.data(), cut.size(), r); }, ZORP_OK,
         cutPath.string() + " OUT -c quantizer --set quantizer.startGrid=5 --channels 1-9,11-16 --tracks 2 --seed 5"},
        {"an unknown converter",
         [&](zorp_request* r) { return zorp_request_add_converter(r, "quantize"); },
         [&](const zorp_request* r) { return zorp_convert_file(EXAMPLE.c_str(), r); }, ZORP_ERROR_USAGE, ""},
        {"a file that is not there",
         [&](zorp_request* r) { return zorp_request_add_converter(r, "quantizer"); },
         [&](const zorp_request* r) { return zorp_convert_file("/nonexistent/song.mid", r); }, ZORP_ERROR_DATA, ""},
        {"a cut file refused",
         [&](zorp_request* r) {
             // Strict mode turns the repair the cut bytes need into a data error.
             return firstError({zorp_request_add_converter(r, "quantizer"), zorp_request_set_strict(r, 1)});
         },
         [&](const zorp_request* r) { return zorp_convert_bytes(cut.data(), cut.size(), r); }, ZORP_ERROR_DATA, ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> toolBytes;
        // The tool runs once per case, with memory enough, to give the reference bytes. OUT is
        // replaced by a scratch path, and its printed output, standard error included, is
        // discarded.
        if (!c.toolArguments.empty()) {
            std::string arguments = c.toolArguments;
            fs::path toolOut = scratch.dir / "tool.mid";
            arguments.replace(arguments.find("OUT"), 3, toolOut.string());
            toolOutput("convert " + arguments + " -q 2>&1");
            toolBytes = fileBytes(toolOut);
            ASSERT_FALSE(toolBytes.empty()) << "the tool wrote nothing for " << arguments;
        }
        // The answer with memory enough (an algorithm may do without a buffer
        // it did not get, and still give it).
        auto answersInFull = [&](const zorp_result* result) {
            // Success means the expected kind and, for a case that should work, bytes identical to
            // the tool's.
            return zorp_result_error(result) == c.expected &&
                   (c.expected != ZORP_OK || resultBytes(result) == toolBytes);
        };
        // One run; nothing here allocates but the library.
        auto run = [&](bool& requestMade, zorp_error_kind& built) -> zorp_result* {
            // zorp_request_new runs under failures too, so its own allocation is covered. If it
            // fails, nothing is built or converted.
            zorp_request* request = zorp_request_new();
            requestMade = request != nullptr;
            if (!request) return nullptr;
            built = c.build(request);
            zorp_result* result = c.convert(request);
            // The request is freed before the result is examined, so the result must not depend on
            // the request staying alive.
            zorp_request_free(request);
            return result;
        };
        // Counts the runs in which an allocation was refused.
        size_t failedRuns = 0;
        // Lets `allowed` allocations succeed in each run and then fails the next `failing` ones.
        // SIZE_MAX fails every later allocation; 1 fails only one.
        for (size_t allowed = 0;; ++allowed) {
            bool requestMade = false;
            zorp_error_kind built = ZORP_OK;
            failAllocationsAfter(allowed, failing);
            zorp_result* result = run(requestMade, built);
            // Failures stop straight after the run, so the test's own allocations below are
            // unaffected. failed tells whether any allocation was refused.
            bool failed = stopFailingAllocations();
            // Ownership is taken before any ASSERT can return, so the result is freed on every
            // path.
            Result owned(result);
            // A run that refused nothing had memory enough: every change must succeed and the
            // answer must be complete, and the sweep ends here.
            if (!failed) {
                ASSERT_TRUE(requestMade);
                EXPECT_EQ(built, ZORP_OK);
                EXPECT_TRUE(answersInFull(result)) << zorp_result_message(result);
                break;
            }
            ++failedRuns;
            // A failed zorp_request_new leaves run returning null without building or converting.
            if (!requestMade) {
                EXPECT_EQ(result, nullptr);
                continue;
            }
            // The out-of-memory answer: kind ZORP_ERROR_MEMORY, the exact message "out of memory",
            // and no bytes.
            bool outOfMemory = result && zorp_result_error(result) == ZORP_ERROR_MEMORY &&
                               std::string(zorp_result_message(result)) == "out of memory" &&
                               resultBytes(result).empty();
            // A plug-in's list block is the song's data: without it the plug-in
            // fails, as in the tool.
            bool blockRefused = result && zorp_result_error(result) == ZORP_ERROR_DATA &&
                                std::string(zorp_result_message(result)).find("out of memory for a block of") !=
                                    std::string::npos;
            // Under failures, the changes may report only success or out of memory. The result
            // must be the out-of-memory answer, a refused block, or, when every change went
            // through, the full answer.
            bool answered = (built == ZORP_OK || built == ZORP_ERROR_MEMORY) &&
                            (outOfMemory || blockRefused || (built == ZORP_OK && result && answersInFull(result)));
            // Prints the allowance, the changes' status, and the result's kind and message (or -1
            // and "(null)") to locate the failing allocation.
            ASSERT_TRUE(answered) << "after " << allowed << " allocations: changes " << built << ", result "
                                  << (result ? zorp_result_error(result) : -1) << " "
                                  << (result ? zorp_result_message(result) : "(null)");
        }
        // More than 2 failed runs shows that the sweep actually reached allocations inside the
        // library.
        EXPECT_GT(failedRuns, 2u);
    }
}

}  // namespace

// Each in a process of its own, so that each loads the plug-ins under failures.
TEST(CApiOutOfMemory, MemoryRunsOutAtEveryAllocationOfARun) { sweepEveryAllocation(SIZE_MAX); }
// With 1, each run fails a single allocation and lets the later ones succeed, so it tests whether
// the library goes on correctly after one refusal.
TEST(CApiOutOfMemory, EachAllocationOfARunFailsAlone) { sweepEveryAllocation(1); }

namespace {

// Frees a song through zorp_song_free, as FreeRequest does for requests.
struct FreeSong {
    void operator()(zorp_song* s) const { zorp_song_free(s); }
};
using Song = std::unique_ptr<zorp_song, FreeSong>;

// Every field of the C views against the C++ model, item by item.
void expectSameSong(const zorp_song* c, const zorp::SongModel& m)
{
    // The summary's counts are compared with the sizes of the model's vectors, all in one tuple.
    zorp_song_summary summary{};
    ASSERT_EQ(zorp_song_summary_of(c, &summary), 0);
    EXPECT_EQ(std::make_tuple(summary.format, summary.ticks_per_quarter, summary.length_ticks, summary.length_seconds,
                              summary.tracks, summary.tempos, summary.meters, summary.keys, summary.bars,
                              summary.notes, summary.controls, summary.repairs, summary.others),
              std::make_tuple(m.format, m.ticksPerQuarter, m.lengthTicks, m.lengthSeconds, m.tracks.size(),
                              m.tempos.size(), m.meters.size(), m.keys.size(), m.bars.size(), m.notes.size(),
                              m.controls.size(), m.repairs.size(), m.others.size()));
    // The buffer has room for one more note than the song holds, so the returned count (exactly
    // the number of notes) shows the copy stops at the song's end, not at the buffer's capacity.
    std::vector<zorp_song_note> notes(m.notes.size() + 1);
    ASSERT_EQ(zorp_song_notes(c, 0, notes.data(), notes.size()), m.notes.size());
    for (size_t i = 0; i < m.notes.size(); ++i) {
        const zorp::SongNote& n = m.notes[i];
        zorp_song_note one{};
        ASSERT_EQ(zorp_song_note_at(c, i, &one), 0);
        // The single-note reader and the bulk copy must both match the model. ended is compared as
        // a truth value, since the C field is an integer.
        for (const zorp_song_note& got : {one, notes[i]})
            ASSERT_EQ(std::make_tuple(got.track, got.channel, got.key, got.velocity, got.ended != 0, got.program,
                                      got.start, got.end, got.start_seconds, got.end_seconds, got.start_quarters,
                                      got.end_quarters),
                      std::make_tuple(n.track, n.channel, n.key, n.velocity, n.ended, n.program, n.start, n.end,
                                      n.startSeconds, n.endSeconds, n.startQuarters, n.endQuarters))
                << "note " << i;
    }
    for (size_t i = 0; i < m.tracks.size(); ++i) {
        const zorp::SongTrack& t = m.tracks[i];
        zorp_song_track got{};
        ASSERT_EQ(zorp_song_track_at(c, i, &got), 0);
        EXPECT_EQ(std::make_tuple(got.index, got.channels, got.notes, got.first_tick, got.last_tick, got.end_tick),
                  std::make_tuple(t.index, t.channels, t.notes, t.firstTick, t.lastTick, t.endTick));
        // The start programs are compared over the model's length.
        EXPECT_TRUE(std::equal(t.startPrograms.begin(), t.startPrograms.end(), got.start_programs));
        size_t length = 0;
        // The name is taken as a pointer and a length, so the comparison does not rely on a
        // terminator.
        const char* name = zorp_song_track_name(c, i, &length);
        EXPECT_EQ(std::string(name, length), t.name);
    }
    for (size_t i = 0; i < m.tempos.size(); ++i) {
        zorp_song_tempo got{};
        ASSERT_EQ(zorp_song_tempo_at(c, i, &got), 0);
        EXPECT_EQ(
            std::make_tuple(got.tick, got.micros_per_quarter, got.seconds, got.track),
            std::make_tuple(m.tempos[i].tick, m.tempos[i].microsPerQuarter, m.tempos[i].seconds, m.tempos[i].track));
    }
    for (size_t i = 0; i < m.meters.size(); ++i) {
        zorp_song_meter got{};
        ASSERT_EQ(zorp_song_meter_at(c, i, &got), 0);
        EXPECT_EQ(std::make_tuple(got.tick, got.numerator, got.denominator),
                  std::make_tuple(m.meters[i].tick, m.meters[i].numerator, m.meters[i].denominator));
    }
    for (size_t i = 0; i < m.bars.size(); ++i) {
        zorp_song_bar got{};
        ASSERT_EQ(zorp_song_bar_at(c, i, &got), 0);
        EXPECT_EQ(std::make_tuple(got.tick, got.seconds, got.ticks),
                  std::make_tuple(m.bars[i].tick, m.bars[i].seconds, m.bars[i].ticks));
    }
    for (size_t i = 0; i < m.others.size(); ++i) {
        zorp_song_other got{};
        ASSERT_EQ(zorp_song_other_at(c, i, &got), 0);
        const zorp::SongOther& o = m.others[i];
        EXPECT_EQ(std::make_tuple(got.track, got.tick, got.status, got.meta_type, got.phrase_marker != 0),
                  std::make_tuple(o.track, o.tick, o.status, o.metaType, o.phraseMarker));
    }
    for (size_t i = 0; i < m.controls.size(); ++i) {
        zorp_song_control got{};
        ASSERT_EQ(zorp_song_control_at(c, i, &got), 0);
        const zorp::SongControl& k = m.controls[i];
        // The kinds are compared as int because the C and C++ enums are distinct types.
        EXPECT_EQ(std::make_tuple(int(got.kind), got.track, got.channel, got.number, got.value, got.tick, got.seconds),
                  std::make_tuple(int(k.kind), k.track, k.channel, k.number, k.value, k.tick, k.seconds));
    }
}

}  // namespace

// The C view of a song, as a C program has it through libzorp.so, holds
// what the C++ model holds, from a path and from bytes.
TEST(CApiSong, GivesWhatTheCppApiGives)
{
    std::vector<std::string> songs = realSongs();
    // The example joins the real songs, so at least one song is always checked.
    songs.push_back(EXAMPLE);
    for (const std::string& path : songs) {
        SCOPED_TRACE(path);
        zorp::Song song;
        // openSongFile and describeSong return an error that is false on success.
        ASSERT_FALSE(zorp::openSongFile(path, song));
        zorp::SongModel model;
        ASSERT_FALSE(zorp::describeSong(song, model));
        std::vector<uint8_t> bytes = fileBytes(path);
        // One view from the path and one from the same bytes; both must hold what the model holds.
        Song views[] = {Song(zorp_song_open_file(path.c_str(), 0)),
                        Song(zorp_song_open_bytes(bytes.data(), bytes.size(), 0))};
        for (const Song& c : views) {
            ASSERT_EQ(zorp_song_error(c.get()), ZORP_OK) << zorp_song_message(c.get());
            expectSameSong(c.get(), model);
        }
    }
}

TEST(CApiSong, NullArgumentsBadIndicesAndBadFilesAreErrorValues)
{
    std::vector<uint8_t> cut = fileBytes(EXAMPLE);
    cut.resize(cut.size() - 5);
    struct Case {
        const char* name;
        zorp_song* song;
        zorp_error_kind kind;
        std::string message;  // contained in the song's message
    } cases[] = {
        {"null bytes", zorp_song_open_bytes(nullptr, 0, 0), ZORP_ERROR_USAGE, "zorp_song_open_bytes: bytes is null"},
        {"null path", zorp_song_open_file(nullptr, 0), ZORP_ERROR_USAGE, "zorp_song_open_file: path is null"},
        {"no such file", zorp_song_open_file("/nonexistent/song.mid", 0), ZORP_ERROR_DATA, "/nonexistent/song.mid"},
        {"a cut file refused", zorp_song_open_bytes(cut.data(), cut.size(), 1), ZORP_ERROR_DATA, ""},
        {"not a MIDI file", zorp_song_open_bytes(reinterpret_cast<const uint8_t*>("MThd"), 4, 0), ZORP_ERROR_DATA, ""},
    };
    // Every failed open still returns a song object, which Song frees. It carries the error kind
    // and a message that contains the expected text; an empty expectation matches any message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song song(c.song);
        ASSERT_TRUE(song);
        EXPECT_EQ(zorp_song_error(song.get()), c.kind);
        EXPECT_NE(std::string(zorp_song_message(song.get())).find(c.message), std::string::npos)
            << zorp_song_message(song.get());
        zorp_song_summary summary{};
        // Readers refuse a song that failed to open.
        EXPECT_EQ(zorp_song_summary_of(song.get(), &summary), -1);
        zorp_song_note note{};
        EXPECT_EQ(zorp_song_note_at(song.get(), 0, &note), -1);
    }
    // A null song reads as a usage error with a message, and freeing it is harmless.
    EXPECT_EQ(zorp_song_error(nullptr), ZORP_ERROR_USAGE);
    EXPECT_NE(std::string(zorp_song_message(nullptr)), "");
    zorp_song_free(nullptr);

    Song song(zorp_song_open_file(EXAMPLE.c_str(), 0));
    zorp_song_summary summary{};
    ASSERT_EQ(zorp_song_summary_of(song.get(), &summary), 0);
    EXPECT_EQ(zorp_song_summary_of(song.get(), nullptr), -1);
    EXPECT_EQ(zorp_song_summary_of(nullptr, &summary), -1);
    zorp_song_note note{};
    // 200 is a sentinel that the refused reader must leave in place.
    note.key = 200;
    // An index equal to the count is the first one past the end. Each reader below must refuse it.
    EXPECT_EQ(zorp_song_note_at(song.get(), summary.notes, &note), -1);
    EXPECT_EQ(note.key, 200) << "a bad index leaves out alone";
    EXPECT_EQ(zorp_song_note_at(song.get(), 0, nullptr), -1);
    zorp_song_track track{};
    EXPECT_EQ(zorp_song_track_at(song.get(), summary.tracks, &track), -1);
    zorp_song_tempo tempo{};
    EXPECT_EQ(zorp_song_tempo_at(song.get(), summary.tempos, &tempo), -1);
    zorp_song_meter meter{};
    EXPECT_EQ(zorp_song_meter_at(song.get(), summary.meters, &meter), -1);
    zorp_song_key key{};
    EXPECT_EQ(zorp_song_key_at(song.get(), summary.keys, &key), -1);
    zorp_song_bar bar{};
    EXPECT_EQ(zorp_song_bar_at(song.get(), summary.bars, &bar), -1);
    zorp_song_control control{};
    EXPECT_EQ(zorp_song_control_at(song.get(), summary.controls, &control), -1);
    zorp_song_other other{};
    EXPECT_EQ(zorp_song_other_at(song.get(), summary.others, &other), -1);
    // The example has other events, so the refusal of the index past the end is checked against a
    // non-empty list.
    EXPECT_GT(summary.others, 0u) << "the example names its tracks";
    // Copying from the end, or into a null buffer, copies nothing.
    EXPECT_EQ(zorp_song_notes(song.get(), summary.notes, &note, 1), 0u);
    EXPECT_EQ(zorp_song_notes(song.get(), 0, nullptr, 1), 0u);
    // A track past the end gives an empty name and writes a length of 0.
    size_t length = 99;
    EXPECT_STREQ(zorp_song_track_name(song.get(), summary.tracks, &length), "");
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(zorp_song_track_name(nullptr, 0, nullptr), "");
    EXPECT_STREQ(zorp_song_repair(song.get(), summary.repairs), "");
    // Program and channel are each checked against their range. Program -1 or 128, or channel -1
    // or 16, gives an empty name.
    EXPECT_STREQ(zorp_instrument_name(0, 0), "Acoustic Grand Piano");
    EXPECT_STREQ(zorp_instrument_name(127, 15), "Gunshot");
    for (auto [program, channel] : {std::pair{-1, 0}, {128, 0}, {0, -1}, {0, 16}})
        EXPECT_STREQ(zorp_instrument_name(program, channel), "");
}

// Opening a song with the n-th allocation failing, for every n: the shared
// out-of-memory song or the whole song, never a crash or half a song.
TEST(CApiSongOutOfMemory, EveryAllocationOfAnOpenMayFail)
{
    std::vector<uint8_t> bytes = fileBytes(EXAMPLE);
    // An open with no failures gives the summary that every later open must match.
    Song whole(zorp_song_open_bytes(bytes.data(), bytes.size(), 0));
    zorp_song_summary expected{};
    ASSERT_EQ(zorp_song_summary_of(whole.get(), &expected), 0);
    size_t failedRuns = 0;
    // Each open lets `allowed` allocations succeed and fails the next one alone.
    for (size_t allowed = 0;; ++allowed) {
        failAllocationsAfter(allowed, 1);
        zorp_song* raw = zorp_song_open_bytes(bytes.data(), bytes.size(), 0);
        bool failed = stopFailingAllocations();
        Song song(raw);
        // Even under failures, the open returns a song object, never null.
        ASSERT_TRUE(song);
        zorp_song_summary got{};
        // An out-of-memory song appears only when an allocation was refused, and its readers
        // refuse like any failed song.
        if (zorp_song_error(song.get()) == ZORP_ERROR_MEMORY) {
            ASSERT_TRUE(failed);
            EXPECT_STREQ(zorp_song_message(song.get()), "out of memory");
            EXPECT_EQ(zorp_song_summary_of(song.get(), &got), -1);
            ++failedRuns;
            continue;
        }
        // Otherwise the song must be whole, with the same counts and length as the unfailed open,
        // even when the library coped with a refused allocation.
        ASSERT_EQ(zorp_song_summary_of(song.get(), &got), 0) << zorp_song_message(song.get());
        EXPECT_EQ(std::make_tuple(got.notes, got.tracks, got.bars, got.length_seconds),
                  std::make_tuple(expected.notes, expected.tracks, expected.bars, expected.length_seconds));
        // The first open that refused nothing ends the sweep.
        if (!failed) break;
    }
    // More than 10 refused opens shows the sweep covered many allocations of an open.
    EXPECT_GT(failedRuns, 10u);
}
