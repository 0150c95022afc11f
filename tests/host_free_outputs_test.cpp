// The run lists each output folder once and lets the workers skip looking
// for outputs whose names were free: a name that is taken by anything (a
// file, a folder, a link to nothing) must never be marked free.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/batch_inputs.h"

namespace fs = std::filesystem;

namespace {

TEST(FreeOutputs, OnlyNamesNothingHasAreMarkedFree)
{
    fs::path out = fs::temp_directory_path() / ("zorp-free-outputs-" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out / "sub");
    fs::create_directories(out / "taken-folder.mid");
    std::ofstream(out / "song.mid") << "x";
    std::ofstream(out / "sub" / "deep.mid") << "x";
    std::ofstream(out / "not-a-folder") << "x";
    fs::create_symlink("nowhere", out / "dangling.mid");

    struct Case {
        const char* relative;
        bool free;
    } cases[] = {
        {"song.mid", false},                  // a file
        {"fresh.mid", true},
        {"taken-folder.mid", false},          // a folder
        {"dangling.mid", false},              // a link to nothing
        {"sub/deep.mid", false},
        {"sub/fresh.mid", true},
        {"missing/a/b.mid", true},            // its folder is made by the run
        {"not-a-folder/x.mid", false},        // cannot be listed: looked up one by one
    };
    std::vector<BatchFile> files;
    for (const Case& c : cases) files.push_back({"in/" + std::string(c.relative), c.relative});
    markFreeOutputs(files, out.string());
    for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].outputFree, cases[i].free) << cases[i].relative;
    fs::remove_all(out);
}

TEST(FreeOutputs, AnOutputFolderThatDoesNotExistYetLeavesEveryNameFree)
{
    fs::path out = fs::temp_directory_path() / ("zorp-free-outputs-none-" + std::to_string(getpid()));
    fs::remove_all(out);
    std::vector<BatchFile> files{{"a.mid", "a.mid"}, {"x/b.mid", "x/b.mid"}};
    markFreeOutputs(files, out.string());
    EXPECT_TRUE(files[0].outputFree);
    EXPECT_TRUE(files[1].outputFree);
}

}  // namespace
