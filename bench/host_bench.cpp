// The host on a large MIDI file made here, in bytes of MIDI file per
// second: each stage alone (reading, as the tool reads a file to convert
// and with every event held; converting with each converter at its
// defaults, which writes the converted tracks as bytes; writing the file)
// and the whole of reading, converting and writing. Memory is
// kept for reuse as the tool keeps it, so the figures leave out the kernel's
// cost of fresh pages, which a run pays once for what it touches; the
// tool/ benchmarks run the tool itself, a process per conversion.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>

#include "bench_songs.h"
#include "convert_file.h"
#include "midi_file.h"
#include "param_table.h"
#include "run_memory.h"
#include "settings.h"

namespace {

const std::vector<uint8_t>& song()
{
    static const std::vector<uint8_t> bytes = makeSong(8, 4000);  // about a million events
    return bytes;
}

const std::vector<uint8_t>& mergedSong()
{
    static const std::vector<uint8_t> bytes = makeSong(8, 4000, true);
    return bytes;
}

// The most tracks a file holds, each of them empty: the host's walks over
// tracks, with no events to speak of.
const std::vector<uint8_t>& emptyTracks()
{
    static const std::vector<uint8_t> bytes = [] {
        MidiFile file;
        for (int t = 0; t < 0xFFFF; ++t) file.chunks.push_back(trackChunk({metaEvent(0, META_END_OF_TRACK, {})}));
        std::vector<uint8_t> out;
        if (auto error = writeMidi(file, out)) throw std::runtime_error(*error);
        return out;
    }();
    return bytes;
}

// As the tool reads a file to convert (the events left in the bytes), or
// with every event held (as for a dump or a picture).
void readOnly(benchmark::State& state, TrackEvents events)
{
    for (auto _ : state) {
        MidiFile file;
        ReadResult read = readMidi(song(), file, false, events);
        if (!read.ok) state.SkipWithError(read.error.c_str());
        benchmark::DoNotOptimize(file);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));
}

// One converter at its defaults, from the plug-ins built here.
ConvertOptions defaultsOf(const ConverterInfo& info)
{
    ConvertOptions options;
    options.pluginDirectories = {ZORP_PLUGIN_DIR};
    options.chain.push_back(defaultSettings(info));
    return options;
}

// The song as the tool reads a file to convert.
void readSong(benchmark::State& state, MidiFile& file)
{
    if (!readMidi(song(), file, false, TrackEvents::leftInBytes).ok) state.SkipWithError("read failed");
}

void convertOnly(benchmark::State& state, const ConverterInfo* info)
{
    ConvertOptions options = defaultsOf(*info);
    MidiFile read;
    readSong(state, read);
    for (auto _ : state) {
        state.PauseTiming();
        MidiFile file = read;
        state.ResumeTiming();
        ConvertReport report = convertFile(file, options);
        if (report.failure != ConvertFailure::none) state.SkipWithError(report.error.c_str());
        benchmark::DoNotOptimize(file);
        state.PauseTiming();
        file = MidiFile{};  // released outside the timing
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));
}

// Writing a file whose tracks are held as bytes (unchanged or converted).
void writeOnly(benchmark::State& state)
{
    MidiFile file;
    readSong(state, file);
    std::vector<uint8_t> written;
    for (auto _ : state) {
        if (writeMidi(file, written)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));
}

void convertEndToEnd(benchmark::State& state, const ConverterInfo* info, const std::vector<uint8_t>* bytes)
{
    ConvertOptions options = defaultsOf(*info);
    for (auto _ : state) {
        MidiFile file;
        if (!readMidi(*bytes, file, false, TrackEvents::leftInBytes).ok) state.SkipWithError("read failed");
        ConvertReport report = convertFile(file, options);
        if (report.failure != ConvertFailure::none) state.SkipWithError(report.error.c_str());
        std::vector<uint8_t> written;
        if (writeMidi(file, written)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

// The song as a file, once, for the tool to read; removed at exit.
const std::string& songFile()
{
    struct File {
        std::string path;
        ~File() { std::remove(path.c_str()); }
    };
    static const File file = [] {
        File f{(std::filesystem::temp_directory_path() / ("zorp-bench-" + std::to_string(getpid()) + ".mid")).string()};
        std::ofstream(f.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(song().data()), std::streamsize(song().size()));
        return f;
    }();
    return file.path;
}

// The tool as a user runs it, a process per conversion: starting, reading
// the file from disk, converting, writing the output safely (written aside,
// flushed to disk, renamed) and exiting, fresh memory and all. `--tracks 1`
// converts only the tempo track: reading and writing the whole file, nearly
// nothing else.
void toolRun(benchmark::State& state, std::vector<std::string> args)
{
    std::string output = songFile() + ".out.mid";
    std::vector<std::string> words{ZORP_TOOL, "convert", songFile(), output, "--overwrite", "-q", "--seed", "1"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, ZORP_TOOL, nullptr, nullptr, argv.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the tool failed");
    }
    std::remove(output.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));
}

}  // namespace

int main(int argc, char** argv)
{
    keepFreedMemoryForTheRun();
    auto add = [](const std::string& name, auto&& run, auto... args) {
        benchmark::RegisterBenchmark(name.c_str(), run, args...)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    add("host/read", readOnly, TrackEvents::leftInBytes);
    add("host/read-holding-events", readOnly, TrackEvents::decoded);
    for (const ConverterInfo* info : allConverters()) add("host/convert/" + info->name, convertOnly, info);
    add("host/write", writeOnly);
    for (const ConverterInfo* info : allConverters())
        add("host/read-convert-write/" + info->name, convertEndToEnd, info, &song());
    for (const ConverterInfo* info : allConverters())
        add("host/read-convert-write/format-0/" + info->name, convertEndToEnd, info, &mergedSong());
    add("host/read-convert-write/65535-empty-tracks/quantizer", convertEndToEnd, &quantizerInfo(), &emptyTracks());
    add("tool/read-write", toolRun, std::vector<std::string>{"-c", "quantizer", "--tracks", "1"});
    for (const ConverterInfo* info : allConverters())
        add("tool/" + info->name, toolRun, std::vector<std::string>{"-c", info->name});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
