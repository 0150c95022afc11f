// Converting a corpus: 2,000 songs of about 26 KB with the quantizer, as one
// batch run (`zorp convert IN -o OUT --jobs N`, with `--sync end` and
// `--sync each`) and as a process per file (`xargs -P N zorp convert IN
// OUT`), side by side in one run, at one and at eight at once; and 3,000
// small songs of about 4 KB as one batch run at one, four and eight at
// once, where the run's own cost per file shows most. The output trees of
// a corpus must be identical. Counters: files per second, and the seconds
// a corpus of 176,581 files would take. ZORP_BENCH_TOOL names another
// build of the tool to run instead (to compare two versions on one machine).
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

constexpr double LARGE_CORPUS = 176581;

// A corpus's shape: how many songs, and each song's voices and bars.
struct Shape {
    const char* name;
    int files;
    int (*voices)(int song);
    int (*bars)(int song);
};

// Songs of 3 to 5 voices and 45 to 85 bars, each a variant of its own (26 KB on average).
const Shape SONGS{"songs", 2000, [](int i) { return 3 + i % 3; }, [](int i) { return 45 + (i * 37) % 41; }};
// Two voices of 14 to 26 bars (4 KB on average).
const Shape SMALL{"small", 3000, [](int) { return 2; }, [](int i) { return 14 + i % 13; }};

fs::path workDir()
{
    static const fs::path dir = fs::temp_directory_path() / ("zorp-batch-bench-" + std::to_string(getpid()));
    return dir;
}

// The corpus of `shape`, made once, with the list of input and output
// pairs (under OUT) a process per file goes by.
fs::path corpus(const Shape& shape)
{
    static std::map<std::string, fs::path> made;
    if (auto it = made.find(shape.name); it != made.end()) return it->second;
    fs::path dir = workDir() / ("in-" + std::string(shape.name));
    fs::create_directories(dir);
    std::ofstream pairs(workDir() / ("pairs-" + std::string(shape.name) + ".txt"));
    for (int i = 0; i < shape.files; ++i) {
        std::vector<uint8_t> bytes = makeSong(shape.voices(i), shape.bars(i), false, i);
        std::string name = "song" + std::to_string(10000 + i).substr(1) + ".mid";
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
        pairs << (dir / name).string() << ' ' << (workDir() / "OUT" / name).string() << '\n';
    }
    return made[shape.name] = dir;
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

void report(benchmark::State& state, const Shape& shape)
{
    double files = shape.files;
    state.counters["files/s"] = benchmark::Counter(files * double(state.iterations()), benchmark::Counter::kIsRate);
    // The run's time scaled to the large corpus: time / (files / large corpus).
    state.counters["s-for-176581"] = benchmark::Counter(files / LARGE_CORPUS * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One batch run of the whole corpus, flushed to disk at the end (in
// groups as it goes) or after each file.
void batchRun(benchmark::State& state, const Shape* shape, const char* sync)
{
    fs::path in = corpus(*shape);
    fs::path out = workDir() / (std::string(shape->name) + "-batch-" + sync + "-" + std::to_string(state.range(0)));
    std::string command = "'" + tool() + "' convert '" + in.string() + "' -o '" + out.string() +
                          "' -c quantizer -q --sync " + sync + " --jobs " + std::to_string(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        run(state, command);
    }
    report(state, *shape);
}

// A process per file, N at once.
void processPerFile(benchmark::State& state, const Shape* shape)
{
    corpus(*shape);
    std::string loop = std::string(shape->name) + "-loop-" + std::to_string(state.range(0));
    fs::path out = workDir() / loop;
    std::string command = "sed 's|/OUT/|/" + loop + "/|' '" +
                          (workDir() / ("pairs-" + std::string(shape->name) + ".txt")).string() + "' | xargs -P " +
                          std::to_string(state.range(0)) +
                          " -n 2 '" + tool() + "' convert -c quantizer -q";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        state.ResumeTiming();
        run(state, command);
    }
    report(state, *shape);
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

// Whether every output tree made of `shape`'s corpus holds the same bytes.
bool sameOutputs(const Shape& shape)
{
    std::map<std::string, std::string> first;
    bool same = true;
    for (const auto& entry : fs::directory_iterator(workDir())) {
        std::string name = entry.path().filename().string();
        if (name.rfind(std::string(shape.name) + "-", 0) != 0) continue;
        auto files = tree(entry.path());
        if (first.empty()) first = files;
        same = same && files == first && files.size() == size_t(shape.files);
    }
    return same;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int jobs : {1, 8}) {
        for (const char* sync : {"end", "each"})
            benchmark::RegisterBenchmark(("batch/sync-" + std::string(sync) + "/jobs").c_str(), batchRun, &SONGS, sync)
                ->Arg(jobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
        benchmark::RegisterBenchmark("process-per-file/xargs-P", processPerFile, &SONGS)
            ->Arg(jobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    }
    // Small songs: the speed-up from one job to eight is the figure.
    for (int jobs : {1, 4, 8})
        benchmark::RegisterBenchmark("small-songs/batch/sync-end/jobs", batchRun, &SMALL, "end")
            ->Arg(jobs)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The same bytes whatever ran them.
    bool same = sameOutputs(SONGS) && sameOutputs(SMALL);
    std::printf("outputs identical across the runs: %s\n", same ? "yes" : "NO");
    fs::remove_all(workDir());
    return same ? 0 : 1;
}
