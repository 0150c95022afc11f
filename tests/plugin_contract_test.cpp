// Every built plug-in has the shape hosts rely on: ZorpConvert is its only
// defined dynamic symbol, and it loads and runs by path with no environment.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Collects each .so file directly inside ZORP_PLUGIN_DIR, without recursing into subdirectories.
std::vector<std::filesystem::path> builtPlugins()
{
    std::vector<std::filesystem::path> plugins;
    for (const auto& entry : std::filesystem::directory_iterator(ZORP_PLUGIN_DIR))
        if (entry.path().extension() == ".so") plugins.push_back(entry.path());
    return plugins;
}

// Returns everything the shell command printed; if popen fails the result is empty, which the
// export check reports as a mismatch.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

TEST(PluginContract, ExportsOnlyZorpConvert)
{
    auto plugins = builtPlugins();
    // Without this, an empty directory would make the loop check nothing and pass.
    ASSERT_FALSE(plugins.empty());
    for (const auto& plugin : plugins) {
        // awk keeps the third column, the symbol name, one per line, so the match holds only with
        // exactly one defined symbol.
        std::string symbols = commandOutput("nm -D --defined-only " + plugin.string() + " | awk '{print $3}'");
        EXPECT_EQ(symbols, "ZorpConvert\n") << plugin;
    }
}

TEST(PluginContract, LoadsByPathWithNoEnvironment)
{
    for (const auto& plugin : builtPlugins()) {
        std::string loader = ZORP_LOAD_PLUGIN, path = plugin.string();
        char* argv[] = {loader.data(), path.data(), nullptr};
        // An empty environment: the loader gets no variables, such as library search paths, to
        // lean on.
        char* envp[] = {nullptr};
        pid_t pid;
        ASSERT_EQ(posix_spawn(&pid, loader.c_str(), nullptr, nullptr, argv, envp), 0);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << plugin << " status " << status;
    }
}

}  // namespace
