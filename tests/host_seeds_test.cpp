// Seeds: a conversion given none draws a fresh one and reports it wherever
// the conversion is reported; passing the reported seed back converts the
// same again, also for a plug-in that reads the C library's time() rather
// than the clock library.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "smf_builder.h"
#include "tool_dir.h"
#include "zorp/engine.h"

namespace fs = std::filesystem;

namespace {

// The seed a line of the tool's messages names after `before`; none when absent.
std::optional<uint32_t> reportedSeed(const std::string& messages, const std::string& before)
{
    std::smatch match;
    if (!std::regex_search(messages, match, std::regex(before + "([0-9]+)"))) return std::nullopt;
    return uint32_t(std::stoul(match[1]));
}

// Every regular file under `root`, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = slurp(entry.path());
    return files;
}

// A chain whose bytes depend on the seed: the articulator's velocity
// variation with a wide spread, on the phraser's phrases.
const std::string RANDOM_CHAIN = " -c quantizer,phraser,articulator"
                                 " -s articulator.scale.velocity.spread=60 -s articulator.base.velocity.spread=60"
                                 " -s articulator.scale.velocity.amount=100 -s articulator.base.velocity.amount=100";

// The plug-in that seeds from time() and links no clock library, standing
// in for the articulator.
const std::string TIME_READER = " -c articulator --plugin-dir '" + std::string(ZORP_TEST_PLUGIN_DIR) + "/time'";

class Seeds : public ToolDirTest {
protected:
    // Converts the example, alone or as a run over a folder of three
    // copies, with `chain` and `seedArgs`; returns the messages and fills
    // `bytes` with what was written (a run's files joined in path order).
    ToolRun convertExample(bool batch, const std::string& chain, const std::string& seedArgs, std::string& bytes)
    {
        static int runs = 0;
        std::string out = path("out" + std::to_string(++runs) + (batch ? "" : ".mid"));
        ToolRun r;
        if (batch) {
            if (!fs::exists(dir / "in")) {
                fs::create_directories(dir / "in/sub");
                for (const char* name : {"a.mid", "b.mid", "sub/c.mid"}) fs::copy_file(example, dir / "in" / name);
            }
            r = zorp("convert '" + path("in") + "' -o '" + out + "' --jobs 2" + chain + seedArgs);
            bytes.clear();
            if (r.status == 0)
                for (const auto& [name, data] : tree(out)) bytes += name + ":" + data;
        } else {
            r = zorp("convert '" + example + "' '" + out + "'" + chain + seedArgs);
            bytes = r.status == 0 ? slurp(out) : "";
        }
        return r;
    }
};

// --seed fixes the clock of every plug-in, whether it asks the clock
// library or the C library's time(), alone and in a run over many files
// (whose workers are processes of their own); a seed the tool drew and
// reported converts the same again when passed back.
TEST_F(Seeds, TheSeedFixesEveryPluginsClockAloneAndInARun)
{
    struct Case {
        const char* name;
        bool batch;
        std::string chain;
    } cases[] = {
        {"clock library, one file", false, RANDOM_CHAIN},
        {"clock library, a run", true, RANDOM_CHAIN},
        {"time(), one file", false, TIME_READER},
        {"time(), a run", true, TIME_READER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string first, again, other, fresh, replayed;
        ASSERT_EQ(convertExample(c.batch, c.chain, " --seed 7", first).status, 0);
        ASSERT_EQ(convertExample(c.batch, c.chain, " --seed 7", again).status, 0);
        ASSERT_EQ(convertExample(c.batch, c.chain, " --seed 8", other).status, 0);
        ASSERT_FALSE(first.empty());
        EXPECT_EQ(first, again);
        EXPECT_NE(first, other) << "another seed changed nothing: the seed does not reach the plug-in";

        ToolRun unseeded = convertExample(c.batch, c.chain, "", fresh);
        ASSERT_EQ(unseeded.status, 0) << unseeded.err;
        auto seed = reportedSeed(unseeded.err, c.batch ? "; seed " : "\\(seed ");
        ASSERT_TRUE(seed) << unseeded.err;
        ASSERT_EQ(convertExample(c.batch, c.chain, " --seed " + std::to_string(*seed), replayed).status, 0);
        EXPECT_EQ(fresh, replayed) << "the reported seed " << *seed << " does not convert the same again";
    }
}

// Two conversions given no seed, one right after the other (in the same
// second), draw different seeds, and every way of converting reports it.
TEST_F(Seeds, UnseededConversionsDrawFreshSeedsAndReportThem)
{
    struct Case {
        const char* name;
        bool batch;
        const char* seedBefore;  // what comes before the seed on the summary
    } cases[] = {
        {"one file", false, "\\(seed "},
        {"a run", true, "; seed "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        ToolRun first = convertExample(c.batch, RANDOM_CHAIN, "", bytes);
        ToolRun second = convertExample(c.batch, RANDOM_CHAIN, "", bytes);
        ASSERT_EQ(first.status, 0) << first.err;
        ASSERT_EQ(second.status, 0) << second.err;
        auto a = reportedSeed(first.err, c.seedBefore), b = reportedSeed(second.err, c.seedBefore);
        ASSERT_TRUE(a && b) << "no seed on the summary without -v:\n" << first.err;
        EXPECT_NE(*a, *b);
    }

    // Through the engine, many in a row.
    std::set<uint32_t> seeds;
    for (int i = 0; i < 50; ++i) {
        zorp::Song song;
        ASSERT_FALSE(zorp::openSongFile(example, song));
        zorp::Request request;
        request.chain.converters = {"quantizer"};
        zorp::Result result = zorp::convert(std::move(song), request);
        ASSERT_FALSE(result.error) << result.error.message;
        seeds.insert(result.seed);
    }
    EXPECT_EQ(seeds.size(), 50u);
}

// Each report line names the file's seed, derived from the run's seed the
// summary names, also when the tool drew it.
TEST_F(Seeds, EachReportLineNamesTheFilesSeedFromTheRunsSeed)
{
    fs::create_directories(dir / "in/sub");
    for (const char* name : {"a.mid", "sub/b.mid"}) fs::copy_file(example, dir / "in" / name);
    struct Case {
        const char* name;
        std::string seedArgs;
        std::optional<uint32_t> runSeed;  // none: drawn by the tool
    } cases[] = {
        {"given", " --seed 4000000000", 4000000000u},
        {"drawn", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "out");
        ToolRun r = zorp("convert '" + path("in") + "' -o '" + path("out") + "' -c quantizer --report '" +
                         path("report.jsonl") + "'" + c.seedArgs);
        ASSERT_EQ(r.status, 0) << r.err;
        auto runSeed = reportedSeed(r.err, "; seed ");
        ASSERT_TRUE(runSeed) << r.err;
        if (c.runSeed) {
            EXPECT_EQ(*runSeed, *c.runSeed);
        }
        std::istringstream report(slurp(path("report.jsonl")));
        std::string line;
        int lines = 0;
        while (std::getline(report, line)) {
            nlohmann::json j = nlohmann::json::parse(line);
            std::string relative = fs::path(j["input"].get<std::string>()).lexically_relative(dir / "in").string();
            EXPECT_EQ(j["seed"], zorp::fileSeed(*runSeed, relative)) << line;
            ++lines;
        }
        EXPECT_EQ(lines, 2);
    }
}

}  // namespace
