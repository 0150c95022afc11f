// Converting a corpus: 2,000 songs of about 26 KB with the quantizer, as one
// batch run (`zorp convert IN -o OUT --jobs N`, with `--sync end` and
// `--sync each`) and as a process per file (`xargs -P N zorp convert IN
// OUT`), side by side in one run, at one and at eight at once; the output
// trees must be identical. Counters: files per second, and the seconds a
// corpus of 176,581 files would take. ZORP_BENCH_TOOL names another build
// of the tool to run instead (to compare two versions on one machine).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "bench_songs.h"

namespace fs = std::filesystem;

namespace {

constexpr int FILES = 2000;
constexpr double LARGE_CORPUS = 176581;

fs::path workDir()
{
    static const fs::path dir = fs::temp_directory_path() / ("zorp-batch-bench-" + std::to_string(getpid()));
    return dir;
}

// The corpus, made once: songs of 3 to 5 voices and 45 to 85 bars, each a
// variant of its own (26 KB on average).
fs::path corpus()
{
    static const fs::path in = [] {
        fs::path dir = workDir() / "in";
        fs::create_directories(dir);
        std::ofstream pairs(workDir() / "pairs.txt");
        for (int i = 0; i < FILES; ++i) {
            std::vector<uint8_t> bytes = makeSong(3 + i % 3, 45 + (i * 37) % 41, false, i);
            std::string name = "song" + std::to_string(10000 + i).substr(1) + ".mid";
            std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
            pairs << (dir / name).string() << ' ' << (workDir() / "OUT" / name).string() << '\n';
        }
        return dir;
    }();
    return in;
}

// The tool measured: this build's, or the one ZORP_BENCH_TOOL names.
std::string tool()
{
    const char* other = std::getenv("ZORP_BENCH_TOOL");
    return other && *other ? other : ZORP_TOOL;
}

void run(benchmark::State& state, const std::string& command)
{
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void report(benchmark::State& state)
{
    state.counters["files/s"] = benchmark::Counter(double(FILES) * double(state.iterations()), benchmark::Counter::kIsRate);
    // The run's time scaled to the large corpus: time / (files / large corpus).
    state.counters["s-for-176581"] = benchmark::Counter(double(FILES) / LARGE_CORPUS * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One batch run of the whole corpus, flushed to disk at the end (in
// groups as it goes) or after each file.
void batchRun(benchmark::State& state, const char* sync)
{
    fs::path in = corpus(), out = workDir() / ("batch-" + std::string(sync) + "-" + std::to_string(state.range(0)));
    std::string command = "'" + tool() + "' convert '" + in.string() + "' -o '" + out.string() +
                          "' -c quantizer -q --sync " + sync + " --jobs " + std::to_string(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        run(state, command);
    }
    report(state);
}

// A process per file, N at once.
void processPerFile(benchmark::State& state)
{
    fs::path in = corpus(), out = workDir() / ("loop-" + std::to_string(state.range(0)));
    std::string command = "sed 's|/OUT/|/loop-" + std::to_string(state.range(0)) + "/|' '" +
                          (workDir() / "pairs.txt").string() + "' | xargs -P " + std::to_string(state.range(0)) +
                          " -n 2 '" + tool() + "' convert -c quantizer -q";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        run(state, command);
    }
    report(state);
}

std::map<std::string, std::string> tree(const fs::path& root)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::ifstream in(entry.path(), std::ios::binary);
        files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return files;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int jobs : {1, 8}) {
        for (const char* sync : {"end", "each"})
            benchmark::RegisterBenchmark(("batch/sync-" + std::string(sync) + "/jobs").c_str(), batchRun, sync)
                ->Arg(jobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
        benchmark::RegisterBenchmark("process-per-file/xargs-P", processPerFile)
            ->Arg(jobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The same bytes whatever ran them.
    std::map<std::string, std::string> first;
    bool same = true;
    for (const char* name : {"batch-end-1", "batch-end-8", "batch-each-1", "batch-each-8", "loop-1", "loop-8"}) {
        fs::path dir = workDir() / name;
        if (!fs::exists(dir)) continue;
        auto files = tree(dir);
        if (first.empty()) first = files;
        same = same && files == first && files.size() == size_t(FILES);
    }
    std::printf("outputs identical across the runs: %s\n", same ? "yes" : "NO");
    fs::remove_all(workDir());
    return same ? 0 : 1;
}
