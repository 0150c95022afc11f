// Outputs written in a group and flushed together: each ends done, exists
// (also when its name was taken after it was added) or failed, on its own;
// a group says when it is full; nothing is left beside the outputs, also
// when a group is dropped before its commit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "zorp/output_file.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. If the file cannot be opened, the stream fails and the result
// is an empty string.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the file or cuts it to empty, then writes the text with no newline translation.
void spit(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The span points into the string's own storage and is only valid while the string lives. A
// temporary passed as `bytesOf("...")` lasts until the end of that addToGroup call.
std::span<const uint8_t> bytesOf(const std::string& text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Collects only the plain file names directly inside the folder, in sorted order. A left-over
// temporary file of any name therefore shows up in the comparisons below.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class WriteGroupTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        // The folder name carries the process id, so two runs of the test binary at once do not
        // share a folder.
        dir = fs::temp_directory_path() / ("zorp-write-group-" + std::to_string(getpid()));
        // Removes anything left by an earlier run with the same id, so each test starts from an
        // empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir / "out");
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(WriteGroupTest, EachOutputOfAGroupEndsOnItsOwn)
{
    // Runs every check once in each replace mode, with a fresh `out` folder and a fresh group each
    // time.
    for (bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replacing" : "not replacing");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        spit(dir / "out/old.mid", "old");
        zorp::WriteGroup group(replace, "");
        size_t fresh = zorp::addToGroup(group, (dir / "out/new.mid").string(), bytesOf("new song"));
        size_t old = zorp::addToGroup(group, (dir / "out/old.mid").string(), bytesOf("old replaced"));
        size_t nowhere = zorp::addToGroup(group, (dir / "missing/x.mid").string(), bytesOf("lost"));
        size_t late = zorp::addToGroup(group, (dir / "out/late.mid").string(), bytesOf("ours"));
        // Another program takes a name between the write and the commit.
        spit(dir / "out/late.mid", "theirs");
        EXPECT_EQ(group.writes[nowhere].outcome, zorp::Written::failed);
        EXPECT_EQ(group.writes[nowhere].error, std::strerror(ENOENT));
        EXPECT_FALSE(zorp::groupFull(group));
        // After the commit each write has its own outcome. One failed write does not stop the
        // others from being placed.
        zorp::commitGroup(group);

        EXPECT_EQ(group.writes[fresh].outcome, zorp::Written::done);
        EXPECT_EQ(slurp(dir / "out/new.mid"), "new song");
        EXPECT_EQ(group.writes[old].outcome, replace ? zorp::Written::done : zorp::Written::exists);
        EXPECT_EQ(slurp(dir / "out/old.mid"), replace ? "old replaced" : "old");
        EXPECT_EQ(group.writes[late].outcome, replace ? zorp::Written::done : zorp::Written::exists);
        EXPECT_EQ(slurp(dir / "out/late.mid"), replace ? "ours" : "theirs");
        EXPECT_FALSE(fs::exists(dir / "missing"));
        // Exactly the three expected names remain, so no temporary file is left in the output
        // folder.
        EXPECT_EQ(namesIn(dir / "out"), (std::set<std::string>{"late.mid", "new.mid", "old.mid"}));
        // After the commit every write's descriptor is set to -1.
        for (const zorp::GroupedWrite& w : group.writes) EXPECT_EQ(w.fd, -1);
    }
}

TEST_F(WriteGroupTest, AGroupIsFullAtItsBoundAndItsCommitPlacesEverything)
{
    zorp::WriteGroup group(false, "");
    // With a bound of 3 files the group reports full from the third add (i == 2) onwards, and it
    // stays full for the fourth and fifth.
    group.maxFiles = 3;
    for (int i = 0; i < 5; ++i) {
        zorp::addToGroup(group, (dir / "out" / ("s" + std::to_string(i))).string(), bytesOf("x"));
        EXPECT_EQ(zorp::groupFull(group), i >= 2) << i;
    }
    // Nothing has a name before the commit.
    EXPECT_TRUE(namesIn(dir / "out").empty());
    zorp::commitGroup(group);
    EXPECT_EQ(namesIn(dir / "out").size(), 5u);
    // The commit places all five files and leaves the group below its bound again.
    EXPECT_FALSE(zorp::groupFull(group));

    zorp::WriteGroup byBytes(true, "");
    // 6 bytes stay under the 10-byte bound; a second 6-byte write, 12 bytes in all, passes it.
    byBytes.maxBytes = 10;
    zorp::addToGroup(byBytes, (dir / "out/a").string(), bytesOf("123456"));
    EXPECT_FALSE(zorp::groupFull(byBytes));
    zorp::addToGroup(byBytes, (dir / "out/b").string(), bytesOf("123456"));
    EXPECT_TRUE(zorp::groupFull(byBytes));
}

TEST_F(WriteGroupTest, AGroupDroppedBeforeItsCommitLeavesNothing)
{
    fs::create_directories(dir / "staging");
    spit(dir / "out/kept.mid", "kept");
    {
        // The writes are staged in a separate folder. The group leaves scope without a commit, so
        // neither `out` nor `staging` may keep anything from it.
        zorp::WriteGroup group(true, (dir / "staging").string());
        zorp::addToGroup(group, (dir / "out/new.mid").string(), bytesOf("new"));
        zorp::addToGroup(group, (dir / "out/kept.mid").string(), bytesOf("replaced"));
    }
    EXPECT_EQ(namesIn(dir / "out"), std::set<std::string>{"kept.mid"});
    EXPECT_EQ(slurp(dir / "out/kept.mid"), "kept");
    EXPECT_TRUE(namesIn(dir / "staging").empty());
}

}  // namespace
