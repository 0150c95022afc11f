// A fresh directory per test, and the zorp tool (ZORP_TOOL) run in it
// through the shell with its output and messages captured.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ToolDirTest : public ::testing::Test {
protected:
    std::filesystem::path dir;
    std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";

    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("zorp-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Runs the tool; `args` are already quoted where needed.
    ToolRun zorp(const std::string& args, const std::string& stdinFile = "")
    {
        return run(std::string("'") + ZORP_TOOL + "' " + args + (stdinFile.empty() ? "" : " < '" + stdinFile + "'"));
    }

    // The same with standard input a pipe that `file` is copied into.
    ToolRun zorpPiped(const std::string& args, const std::string& file)
    {
        return run("cat '" + file + "' | '" + ZORP_TOOL + "' " + args);
    }

    ToolRun run(const std::string& pipeline)
    {
        std::string command = pipeline + " > '" + (dir / ".out").string() + "' 2> '" + (dir / ".err").string() + "'";
        int raw = std::system(command.c_str());
        ToolRun r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / ".out");
        r.err = slurp(dir / ".err");
        std::filesystem::remove(dir / ".out");
        std::filesystem::remove(dir / ".err");
        return r;
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }
};
