// The Windows DLLs against the Linux plug-ins. The Windows test host runs
// the case files of windows/cases under wine64 against the 64-bit DLLs;
// every case must leave the same bytes, *used, return value, handle and lock
// count as the Linux plug-in given the same input with the same fixed clock.
// Skipped when wine64, the host or the DLLs are not there: scripts/windows.sh
// installs and builds them (ZORP_WINDOWS_BUILD names another Windows build).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include "../windows/zorp_cases.h"
#include "plugin_run.h"

namespace fs = std::filesystem;

namespace {

// The tree's root, two levels above this source file's own path as the compiler recorded it.
fs::path sourceDir() { return fs::path(__FILE__).parent_path().parent_path(); }

fs::path windowsBuild()
{
    const char* dir = std::getenv("ZORP_WINDOWS_BUILD");
    // An empty variable counts as unset.
    return dir && *dir ? fs::path(dir) : sourceDir() / "build-mingw64";
}

// Debian's wine64 lives outside PATH; ZORP_WINE names another.
std::string findWine()
{
    // Looked for in order: ZORP_WINE, the fixed Debian path, then each PATH entry; an empty answer
    // makes the parity test skip.
    if (const char* wine = std::getenv("ZORP_WINE"); wine && *wine) return wine;
    if (fs::exists("/usr/lib/wine/wine64")) return "/usr/lib/wine/wine64";
    // An unset PATH reads as empty, so the loop finds nothing; empty entries are skipped.
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string dir; std::getline(path, dir, ':');)
        if (!dir.empty() && fs::exists(fs::path(dir) / "wine64")) return (fs::path(dir) / "wine64").string();
    return {};
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A Unix path as the Windows program sees it: drive Z: is the root.
std::string onDriveZ(const fs::path& path) { return "Z:" + fs::absolute(path).string(); }

// Sorted so cases run and print in the same order on every machine; the directory iterator throws
// if windows/cases is missing.
std::vector<fs::path> caseFiles()
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(sourceDir() / "windows" / "cases"))
        if (entry.path().extension() == ".cases") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Builds the same call the Windows host makes in runCase: same parameter block, records, variation
// records, word arguments and fixed clock, so the two result lines can be compared as text.
ZorpCaseResult runOnLinux(const ZorpCase& c)
{
    ConvertCall call;
    call.params = c.params;
    // The case's bytes are a multiple of 8, so this is one Event per 8-byte record.
    call.events.resize(c.events.size() / 8);
    std::memcpy(call.events.data(), c.events.data(), c.events.size());
    // The same defaults as on Windows (list plus 64 records, used equal to the list's size), so
    // both sides start from an identical block.
    call.capacity = c.blockBytes();
    call.used = c.usedOnEntry();
    std::memcpy(&call.scale, c.scale, sizeof call.scale);
    std::memcpy(&call.base, c.base, sizeof call.base);
    call.timeSig = c.timeSig;
    call.resolution = c.resolution;
    call.controller = c.controller;
    call.clock = c.clock;
    ConvertOutcome out = runConverter(c.plugin, call);

    ZorpCaseResult r;
    r.result = out.result;
    r.used = out.used;
    r.handleNull = out.handleNull;
    r.lockCount = out.lockCount;
    const auto* bytes = reinterpret_cast<const uint8_t*>(out.events.data());
    r.events.assign(bytes, bytes + out.events.size() * sizeof(Event));
    return r;
}

// Runs the host under wine64 on the case files; its result lines by case name.
std::map<std::string, std::string> runOnWindows(const std::string& wine, const fs::path& host,
                                                const std::vector<fs::path>& files, std::string& failure)
{
    // Named by process id so parallel runs do not share scratch files.
    fs::path scratch = fs::temp_directory_path() / ("zorp_parity_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    // WINEDEBUG=-all silences wine's own messages, and the empty override disables mscoree and
    // mshtml for the run; all case files go to one host run.
    std::string command = "WINEPREFIX=" + quoted((windowsBuild() / "wineprefix").string()) +
                          " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + quoted(wine) + " " +
                          quoted(host.string()) + " " + quoted(onDriveZ(windowsBuild() / "plugins"));
    for (const fs::path& file : files) command += " " + quoted(onDriveZ(file));
    command += " >" + quoted((scratch / "out.txt").string()) + " 2>" + quoted((scratch / "err.txt").string());
    int status = std::system(command.c_str());
    std::string output = readText(scratch / "out.txt");
    // The output is still parsed on failure, but the caller asserts that failure is empty before
    // comparing.
    if (status != 0)
        failure = "the host exited with status " + std::to_string(status) + ":\n" + readText(scratch / "err.txt");
    fs::remove_all(scratch);

    std::map<std::string, std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        // The host's text-mode output ends lines with CR LF; without this no line would equal its
        // Linux counterpart.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // '#' lines are the host's notes, such as how many clock imports it rewrote.
        if (line.empty() || line[0] == '#') continue;
        // Keyed by the text before the first space, the case name; a repeated name keeps its last
        // line.
        lines[line.substr(0, line.find(' '))] = line;
    }
    return lines;
}

// Needs neither wine nor built plug-ins: it checks that each file parses, has cases, names its own
// plug-in (the file's stem) in every case, gives each case a non-empty parameter block, and uses
// no case name twice across all files.
TEST(WindowsCases, EveryCaseFileParsesWithUniqueNamesForItsPlugin)
{
    std::set<std::string> names;
    auto files = caseFiles();
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        auto cases = parseZorpCases(readText(file), file.string());
        EXPECT_FALSE(cases.empty()) << file;
        for (const ZorpCase& c : cases) {
            EXPECT_EQ(c.plugin, file.stem().string()) << c.name;
            EXPECT_TRUE(names.insert(c.name).second) << "duplicate case " << c.name;
            EXPECT_EQ(c.params.empty(), false) << c.name;
        }
    }
}

TEST(WindowsParity, EveryCaseLeavesTheSameListOnWindowsAsOnLinux)
{
    std::string wine = findWine();
    if (wine.empty()) GTEST_SKIP() << "wine64 is not installed (scripts/windows.sh installs it)";
    fs::path host = windowsBuild() / "windows" / "zorp_win_test_host.exe";
    if (!fs::exists(host)) GTEST_SKIP() << "no Windows test host at " << host << " (scripts/windows.sh builds it)";

    std::vector<fs::path> files;
    std::string left;
    for (const fs::path& file : caseFiles()) {
        std::string plugin = file.stem().string();
        // A case file is compared only when its plug-in exists as both a .so and a DLL; the rest
        // are listed, not failed.
        bool onLinux = fs::exists(fs::path(ZORP_PLUGIN_DIR) / (plugin + ".so"));
        bool onWindows = fs::exists(windowsBuild() / "plugins" / (plugin + ".dll"));
        if (onLinux && onWindows) files.push_back(file);
        else left += " " + plugin;
    }
    if (files.empty()) GTEST_SKIP() << "no plug-in built both for Linux and as a 64-bit DLL";
    if (!left.empty()) std::cout << "not built on both sides, not compared:" << left << "\n";

    std::string failure;
    std::map<std::string, std::string> windows = runOnWindows(wine, host, files, failure);
    ASSERT_TRUE(failure.empty()) << failure;

    for (const fs::path& file : files) {
        int compared = 0, differing = 0;
        // Cases are parsed again here and run on Linux one at a time against the Windows host's
        // line of the same name.
        for (const ZorpCase& c : parseZorpCases(readText(file), file.string())) {
            std::string linuxLine = formatZorpResult(c.name, runOnLinux(c));
            auto it = windows.find(c.name);
            ++compared;
            // A case the host gave no line for counts as differing.
            if (it == windows.end()) {
                ADD_FAILURE() << c.name << ": no result from the Windows host";
                ++differing;
            } else if (it->second != linuxLine) {
                // The first few in full; a fault usually shows in many cases.
                if (++differing <= 3) ADD_FAILURE() << "Windows: " << it->second << "\nLinux:   " << linuxLine;
            }
        }
        // One summary per plug-in, so a fault in one converter does not hide how the others fared.
        EXPECT_EQ(differing, 0) << file.stem().string() << ": " << differing << " of " << compared
                                << " cases differ";
        std::cout << file.stem().string() << ": " << compared - differing << " of " << compared
                  << " cases identical\n";
    }
}

}  // namespace
