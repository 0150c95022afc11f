// The C interface as a C program sees it (libzorp.so alone): it never
// aborts its caller. Null arguments, indices past the end and running out
// of memory at any allocation give the error values zorp.h states, and the
// process goes on to convert to the tool's bytes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "failing_new.h"
#include "zorp/zorp.h"

namespace fs = std::filesystem;

namespace {

const std::string EXAMPLE = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";
const std::string PRESET = std::string(ZORP_SOURCE_DIR) + "/examples/presets/tighten.json";

struct FreeRequest {
    void operator()(zorp_request* r) const { zorp_request_free(r); }
};
struct FreeResult {
    void operator()(zorp_result* r) const { zorp_result_free(r); }
};
using Request = std::unique_ptr<zorp_request, FreeRequest>;
using Result = std::unique_ptr<zorp_result, FreeResult>;

std::vector<uint8_t> fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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
    FILE* out = popen((std::string(ZORP_TOOL) + " " + arguments).c_str(), "r");
    if (!out) return text;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    pclose(out);
    return text;
}

// A scratch folder for one test, removed after.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("zorp_c_api_" + std::to_string(getpid()));
    Scratch() { fs::create_directories(dir); }
    ~Scratch() { fs::remove_all(dir); }
};

// The first status that is not ZORP_OK, as a C program checks a run of calls.
zorp_error_kind firstError(std::initializer_list<zorp_error_kind> statuses)
{
    for (zorp_error_kind s : statuses)
        if (s != ZORP_OK) return s;
    return ZORP_OK;
}

}  // namespace

TEST(CApi, VersionIsTheVersionTheToolPrints)
{
    ASSERT_NE(zorp_version(), nullptr);
    EXPECT_NE(std::string(zorp_version()), "");
    EXPECT_EQ(toolOutput("--version"), "zorp " + std::string(zorp_version()) + "\n");
}

// Each function that takes text, given a null request and then a null text:
// the first changes nothing, the second is remembered, and converting with
// the request gives that error naming the function and the argument, even
// after later changes that worked.
TEST(CApi, NullTextIsAnErrorTheRequestRemembers)
{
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
        EXPECT_EQ(c.change(nullptr, "10"), ZORP_ERROR_USAGE);
        EXPECT_EQ(c.change(nullptr, nullptr), ZORP_ERROR_USAGE);
        Request request(zorp_request_new());
        ASSERT_TRUE(request);
        EXPECT_EQ(c.change(request.get(), nullptr), ZORP_ERROR_USAGE);
        EXPECT_EQ(zorp_request_add_converter(request.get(), "quantizer"), ZORP_OK);
        Result result(zorp_convert_file(EXAMPLE.c_str(), request.get()));
        ASSERT_TRUE(result);
        EXPECT_EQ(zorp_result_error(result.get()), ZORP_ERROR_USAGE);
        EXPECT_EQ(std::string(zorp_result_message(result.get())), c.message);
        EXPECT_TRUE(resultBytes(result.get()).empty());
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
    for (auto& change : changes) EXPECT_EQ(change(), ZORP_ERROR_USAGE);

    // Conversions with a null argument: a result of their own, saying which.
    std::vector<uint8_t> song = fileBytes(EXAMPLE);
    Request request(zorp_request_new());
    ASSERT_TRUE(request);
    zorp_request_add_converter(request.get(), "quantizer");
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
    for (const Conversion& c : conversions) {
        SCOPED_TRACE(c.message);
        Result result(c.convert());
        ASSERT_TRUE(result);
        EXPECT_EQ(zorp_result_error(result.get()), ZORP_ERROR_USAGE);
        EXPECT_EQ(std::string(zorp_result_message(result.get())), c.message);
        EXPECT_TRUE(resultBytes(result.get()).empty());
        EXPECT_EQ(zorp_result_track_count(result.get()), 0u);
    }

    // Every reader of a result, given none, answers as a failed conversion.
    size_t size = 99;
    zorp_track_report report{};
    report.notes = 99;
    EXPECT_EQ(zorp_result_error(nullptr), ZORP_ERROR_USAGE);
    EXPECT_NE(std::string(zorp_result_message(nullptr)), "");
    EXPECT_EQ(zorp_result_bytes(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(zorp_result_bytes(nullptr, nullptr), nullptr);
    EXPECT_EQ(zorp_result_seed(nullptr), 0u);
    EXPECT_EQ(zorp_result_track_count(nullptr), 0u);
    EXPECT_EQ(zorp_result_track(nullptr, 0, &report), -1);
    EXPECT_EQ(report.notes, 99u);
    EXPECT_EQ(zorp_result_repair_count(nullptr), 0u);
    EXPECT_STREQ(zorp_result_repair(nullptr, 0), "");
    zorp_result_free(nullptr);
    zorp_request_free(nullptr);

    // A good result with a null place to answer in.
    Result result(zorp_convert_file(EXAMPLE.c_str(), good));
    ASSERT_EQ(zorp_result_error(result.get()), ZORP_OK) << zorp_result_message(result.get());
    EXPECT_EQ(zorp_result_bytes(result.get(), nullptr), nullptr);
    EXPECT_EQ(zorp_result_track(result.get(), 0, nullptr), -1);

    EXPECT_EQ(zorp_file_seed(7, nullptr), zorp_file_seed(7, ""));
}

TEST(CApi, IndicesPastTheEndAreErrors)
{
    std::vector<uint8_t> cut = fileBytes(EXAMPLE);
    cut.resize(cut.size() - 5);  // a repair to list
    Request request(zorp_request_new());
    ASSERT_TRUE(request);
    zorp_request_add_converter(request.get(), "quantizer");
    Result result(zorp_convert_bytes(cut.data(), cut.size(), request.get()));
    ASSERT_EQ(zorp_result_error(result.get()), ZORP_OK) << zorp_result_message(result.get());
    size_t tracks = zorp_result_track_count(result.get());
    size_t repairs = zorp_result_repair_count(result.get());
    ASSERT_EQ(tracks, 4u);
    ASSERT_GE(repairs, 1u);
    zorp_track_report last{};
    EXPECT_EQ(zorp_result_track(result.get(), tracks - 1, &last), 0);
    EXPECT_EQ(last.track, tracks - 1);
    EXPECT_STRNE(zorp_result_repair(result.get(), repairs - 1), "");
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
    Scratch scratch;
    std::vector<uint8_t> cut = fileBytes(EXAMPLE);
    cut.resize(cut.size() - 5);
    fs::path cutPath = scratch.dir / "cut.mid";
    std::ofstream(cutPath, std::ios::binary).write(reinterpret_cast<const char*>(cut.data()), std::streamsize(cut.size()));
    const std::string chain = "quantizer,phraser,articulator,roller";

    struct Case {
        std::string name;
        std::function<zorp_error_kind(zorp_request*)> build;
        std::function<zorp_result*(const zorp_request*)> convert;
        zorp_error_kind expected;
        std::string toolArguments;  // the same conversion by the tool, for one that works
    } cases[] = {
        {"a file through four converters (the plug-ins loaded under failures)",
         [&](zorp_request* r) {
             return firstError({zorp_request_add_converter(r, chain.c_str()), zorp_request_set_seed(r, 77)});
         },
         [&](const zorp_request* r) { return zorp_convert_file(EXAMPLE.c_str(), r); }, ZORP_OK,
         EXAMPLE + " OUT --seed 77 -c " + chain},
        // No preset here: the JSON library needs memory to free a document,
        // and aborts without it (see zorp.h).
        {"cut bytes mended, with a setting, channels and a track",
         [&](zorp_request* r) {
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
             return firstError({zorp_request_add_converter(r, "quantizer"), zorp_request_set_strict(r, 1)});
         },
         [&](const zorp_request* r) { return zorp_convert_bytes(cut.data(), cut.size(), r); }, ZORP_ERROR_DATA, ""},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> toolBytes;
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
            return zorp_result_error(result) == c.expected &&
                   (c.expected != ZORP_OK || resultBytes(result) == toolBytes);
        };
        // One run; nothing here allocates but the library.
        auto run = [&](bool& requestMade, zorp_error_kind& built) -> zorp_result* {
            zorp_request* request = zorp_request_new();
            requestMade = request != nullptr;
            if (!request) return nullptr;
            built = c.build(request);
            zorp_result* result = c.convert(request);
            zorp_request_free(request);
            return result;
        };
        size_t failedRuns = 0;
        for (size_t allowed = 0;; ++allowed) {
            bool requestMade = false;
            zorp_error_kind built = ZORP_OK;
            failAllocationsAfter(allowed, failing);
            zorp_result* result = run(requestMade, built);
            bool failed = stopFailingAllocations();
            Result owned(result);
            if (!failed) {
                ASSERT_TRUE(requestMade);
                EXPECT_EQ(built, ZORP_OK);
                EXPECT_TRUE(answersInFull(result)) << zorp_result_message(result);
                break;
            }
            ++failedRuns;
            if (!requestMade) {
                EXPECT_EQ(result, nullptr);
                continue;
            }
            bool outOfMemory = result && zorp_result_error(result) == ZORP_ERROR_MEMORY &&
                               std::string(zorp_result_message(result)) == "out of memory" &&
                               resultBytes(result).empty();
            // A plug-in's list block is the song's data: without it the plug-in
            // fails, as in the tool.
            bool blockRefused = result && zorp_result_error(result) == ZORP_ERROR_DATA &&
                                std::string(zorp_result_message(result)).find("out of memory for a block of") !=
                                    std::string::npos;
            bool answered = (built == ZORP_OK || built == ZORP_ERROR_MEMORY) &&
                            (outOfMemory || blockRefused || (built == ZORP_OK && result && answersInFull(result)));
            ASSERT_TRUE(answered) << "after " << allowed << " allocations: changes " << built << ", result "
                                  << (result ? zorp_result_error(result) : -1) << " "
                                  << (result ? zorp_result_message(result) : "(null)");
        }
        EXPECT_GT(failedRuns, 2u);
    }
}

}  // namespace

// Each in a process of its own, so that each loads the plug-ins under failures.
TEST(CApiOutOfMemory, MemoryRunsOutAtEveryAllocationOfARun) { sweepEveryAllocation(SIZE_MAX); }
TEST(CApiOutOfMemory, EachAllocationOfARunFailsAlone) { sweepEveryAllocation(1); }
