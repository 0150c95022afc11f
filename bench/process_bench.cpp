// The tool as a user meets it: a process per conversion of a 3.2 MB song of
// 1.1 million messages (bench_songs.h, makeDenseSong), `zorp convert IN OUT
// -c quantizer -q`, started, reading, converting, writing safely and
// exiting, with the input's pages dropped from the page cache before every
// run (cold) and left there (warm). Beside the time, what the kernel counts
// for the process: its page faults, minor and major, and its peak resident
// memory. midicsv, when installed, reads the same file into text under the
// same conditions, for comparison (x_midicsv: the tool's time over its).
//
// The processes are started by run_usage, which reports their own time and
// counts: started from here, a process would count the benchmark's memory
// as its own. The cold runs drop the input's pages with posix_fadvise rather
// than all of the machine's caches, which other work on it relies on.
// ZORP_BENCH_TOOL names another build of the tool to run instead.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_songs.h"

namespace {

const std::vector<uint8_t>& song()
{
    static const std::vector<uint8_t> bytes = makeDenseSong(8, 1800);
    return bytes;
}

// The song on disk, flushed (a dirty page cannot be dropped); removed at exit.
struct SongFile {
    std::string path;
    SongFile()
        : path((std::filesystem::temp_directory_path() / ("zorp-process-bench-" + std::to_string(getpid()) + ".mid"))
                   .string())
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(song().data()), std::streamsize(song().size()));
        int fd = ::open(path.c_str(), O_RDONLY);
        if (fd >= 0) fsync(fd), ::close(fd);
    }
    ~SongFile()
    {
        std::remove(path.c_str());
        std::remove((path + ".out").c_str());
    }
    SongFile(const SongFile&) = delete;
    SongFile& operator=(const SongFile&) = delete;
};

const std::string& songFile()
{
    static const SongFile file;
    return file.path;
}

std::string tool()
{
    const char* other = std::getenv("ZORP_BENCH_TOOL");
    return other && *other ? other : ZORP_TOOL;
}

void dropFromCache(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// What run_usage reports of one run.
struct Usage {
    double seconds = 0;
    long peakKilobytes = 0, minorFaults = 0, majorFaults = 0;
};

bool runOnce(const std::vector<std::string>& words, Usage& usage)
{
    std::string command = "'" ZORP_RUN_USAGE "' ";
    for (const std::string& w : words) command += "'" + w + "' ";  // made-up paths: no quote in them
    command += "2>/dev/null";
    FILE* run = popen(command.c_str(), "r");
    if (!run) return false;
    long nanoseconds = 0;
    bool read = std::fscanf(run, "%ld %ld %ld %ld", &usage.peakKilobytes, &usage.minorFaults, &usage.majorFaults,
                            &nanoseconds) == 4;
    usage.seconds = double(nanoseconds) * 1e-9;
    return pclose(run) == 0 && read;
}

// The median time of each program's runs, by cache state, for x_midicsv.
std::map<std::string, double>& medians()
{
    static std::map<std::string, double> m;
    return m;
}

void processRun(benchmark::State& state, std::string name, std::vector<std::string> words, bool cold)
{
    std::string output = songFile() + ".out";
    for (std::string& w : words) w = w == "IN" ? songFile() : w == "OUT" ? output : w;
    std::vector<double> times;
    Usage usage, most;
    for (auto _ : state) {
        if (cold) dropFromCache(songFile());
        if (!runOnce(words, usage)) {
            state.SkipWithError((name + " failed").c_str());
            return;
        }
        state.SetIterationTime(usage.seconds);
        times.push_back(usage.seconds);
        most.peakKilobytes = std::max(most.peakKilobytes, usage.peakKilobytes);
        most.minorFaults += usage.minorFaults;
        most.majorFaults += usage.majorFaults;
    }
    std::remove(output.c_str());
    std::nth_element(times.begin(), times.begin() + ptrdiff_t(times.size() / 2), times.end());
    double median = times[times.size() / 2];
    std::string state_ = cold ? "cold" : "warm";
    medians()[name + "/" + state_] = median;
    double n = double(times.size());
    state.counters["median_ms"] = median * 1e3;
    state.counters["minflt"] = double(most.minorFaults) / n;
    state.counters["majflt"] = double(most.majorFaults) / n;
    state.counters["peak_MB"] = double(most.peakKilobytes) * 1024 / 1e6;
    // The memory goal: at most 1.5 times the file plus 10 MB.
    state.counters["peak_goal_MB"] = (1.5 * double(song().size()) + 10e6) / 1e6;
    auto midicsv = medians().find("midicsv/" + state_);
    if (name != "midicsv" && midicsv != medians().end()) state.counters["x_midicsv"] = median / midicsv->second;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));
}

bool haveMidicsv() { return access("/usr/bin/midicsv", X_OK) == 0; }

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::fprintf(stderr, "song: %zu bytes\n", song().size());
    for (bool cold : {true, false}) {
        std::string state = cold ? "/cold" : "/warm";
        auto add = [&](const std::string& name, std::vector<std::string> words) {
            benchmark::RegisterBenchmark(("process/" + name + state).c_str(), processRun, name, words, cold)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime()
                ->Iterations(15);
        };
        // Text of every message, written to a file as the tool writes its output.
        if (haveMidicsv()) add("midicsv", {"/usr/bin/midicsv", "IN", "OUT"});
        add("zorp-quantizer", {tool(), "convert", "IN", "OUT", "--overwrite", "--seed", "1", "-c", "quantizer", "-q"});
        // Only the tempo track converted: reading and writing the whole file.
        add("zorp-read-write",
            {tool(), "convert", "IN", "OUT", "--overwrite", "--seed", "1", "-c", "quantizer", "-q", "--tracks", "1"});
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
