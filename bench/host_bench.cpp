// The host on a large MIDI file made here, in bytes of MIDI file per
// second: each stage alone (reading, as the tool reads a file to convert
// and with every event held; converting with each converter at its
// defaults, which writes the converted tracks as bytes; writing the file)
// and the whole of reading, converting and writing, split between the host
// and the plug-in. Memory is kept for reuse as the tool keeps it, so the
// figures leave out the kernel's cost of fresh pages, which a run pays once
// for what it touches. The tool/ benchmarks run the tool itself, a process
// per conversion, and report its peak memory; the other/ ones run other
// programs on the same file.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>

#include "bench_songs.h"
#include "engine/convert_file.h"
#include "midi/midi_file.h"
#include "settings/param_table.h"
#include "cli/run_memory.h"
#include "settings/settings.h"
#include "zorp/engine.h"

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

// Looking into a song without converting it: opening it and filling its
// model (notes in seconds, tempo map, bars, controls) in one walk.
void describeOnly(benchmark::State& state, const std::vector<uint8_t>* bytes)
{
    for (auto _ : state) {
        zorp::Song opened;
        zorp::SongModel model;
        if (zorp::openSong(*bytes, opened) || zorp::describeSong(opened, model)) state.SkipWithError("describe failed");
        benchmark::DoNotOptimize(model);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
}

// One converter at its defaults, from the plug-ins built here.
ParsedRequest defaultsOf(const ConverterInfo& info)
{
    ParsedRequest options;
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
    ParsedRequest options = defaultsOf(*info);
    MidiFile read;
    readSong(state, read);
    for (auto _ : state) {
        state.PauseTiming();
        MidiFile file = read;
        state.ResumeTiming();
        ConvertReport report = convertFile(file, options);
        if (report.error) state.SkipWithError(report.error.message.c_str());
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

// Also the time in the plug-in's own calls (plugin_ms) and the rest, the
// host's own (host_ms), per conversion.
void convertEndToEnd(benchmark::State& state, const ConverterInfo* info, const std::vector<uint8_t>* bytes)
{
    ParsedRequest options = defaultsOf(*info);
    double plugin = 0, all = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        MidiFile file;
        if (!readMidi(*bytes, file, false, TrackEvents::leftInBytes).ok) state.SkipWithError("read failed");
        ConvertReport report = convertFile(file, options);
        if (report.error) state.SkipWithError(report.error.message.c_str());
        std::vector<uint8_t> written;
        if (writeMidi(file, written)) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(written);
        all += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plugin += report.pluginSeconds;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes->size()));
    state.counters["plugin_ms"] = benchmark::Counter(plugin * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["host_ms"] = benchmark::Counter((all - plugin) * 1e3, benchmark::Counter::kAvgIterations);
}

// A song as a file, for the tool to read; removed at exit.
struct SongFile {
    std::string path;
    explicit SongFile(const std::vector<uint8_t>& bytes, const std::string& name)
        : path((std::filesystem::temp_directory_path() / ("zorp-bench-" + std::to_string(getpid()) + name)).string())
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~SongFile() { std::remove(path.c_str()); }
    SongFile(const SongFile&) = delete;
    SongFile& operator=(const SongFile&) = delete;
};

const std::string& songFile()
{
    static const SongFile file(song(), ".mid");
    return file.path;
}

// The tool's words converting `input` to `output` with `args`.
std::vector<std::string> toolWords(const std::string& input, const std::string& output,
                                   const std::vector<std::string>& args)
{
    std::vector<std::string> words{ZORP_TOOL, "convert", input, output, "--overwrite", "--seed", "1"};
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

// Runs the tool on `input` through the run_usage program, whose first
// figure is the peak resident memory in kilobytes; returns the
// tool's peak resident memory in bytes, or -1 when it failed.
int64_t toolPeak(const std::string& input, std::vector<std::string> args)
{
    std::string output = input + ".out.mid";
    std::string command = "'" ZORP_RUN_USAGE "' ";
    for (const std::string& w : toolWords(input, output, args))
        command += "'" + w + "' ";  // made-up paths: no quote in them
    command += "2>/dev/null";  // the summary, when asked for
    long kilobytes = -1;
    if (FILE* run = popen(command.c_str(), "r")) {
        if (std::fscanf(run, "%ld", &kilobytes) != 1) kilobytes = -1;
        if (pclose(run) != 0) kilobytes = -1;
    }
    std::remove(output.c_str());
    return kilobytes < 0 ? -1 : int64_t(kilobytes) * 1024;
}

// The messages of a file (every event of every track).
int64_t messageCount(const std::vector<uint8_t>& bytes)
{
    MidiFile file;
    if (!readMidi(bytes, file, false).ok) return 0;
    int64_t count = 0;
    for (size_t t = 0; t < file.trackCount(); ++t) count += int64_t(file.track(t).events.size());
    return count;
}

// The tool as a user runs it, a process per conversion: starting, reading
// the file from disk, converting, writing the output safely (written aside,
// flushed to disk, renamed) and exiting, fresh memory and all. `--tracks 1`
// converts only the tempo track: reading and writing the whole file, nearly
// nothing else. Memory, measured once after the timed runs: the peak, and
// what it exceeds the same run's on a song of one bar by, less the file's
// own size, per message of the file.
void toolRun(benchmark::State& state, std::vector<std::string> args)
{
    std::string output = songFile() + ".out.mid";
    std::vector<std::string> words = toolWords(songFile(), output, args);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;  // the summary, when asked for, goes nowhere
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, ZORP_TOOL, &quiet, nullptr, argv.data(), environ) != 0 ||
            waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the tool failed");
    }
    posix_spawn_file_actions_destroy(&quiet);
    std::remove(output.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(song().size()));

    static const SongFile tiny(makeSong(1, 1), "-tiny.mid");
    static const int64_t messages = messageCount(song());
    int64_t peak = toolPeak(songFile(), args), base = toolPeak(tiny.path, args);
    if (peak < 0 || base < 0) state.SkipWithError("the tool failed under run_usage");
    state.counters["peak_MB"] = double(peak) / 1e6;
    state.counters["bytes_per_message"] = double(peak - base - int64_t(song().size())) / double(messages);
}

// Another program on the same file, through the shell, timed as a whole:
// `command` with IN and OUT for the song and an output beside it.
void otherProgram(benchmark::State& state, std::string command, std::string missing)
{
    std::string output = songFile() + ".other.mid";
    for (std::string word : {std::string("IN"), std::string("OUT")}) {
        const std::string& path = word == "IN" ? songFile() : output;
        for (size_t at; (at = command.find(word)) != std::string::npos;)
            command.replace(at, word.size(), "'" + path + "'");
    }
    for (auto _ : state)
        if (std::system((command + " 2>/dev/null").c_str()) != 0) state.SkipWithError(missing.c_str());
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
    add("host/describe-song", describeOnly, &song());
    add("host/describe-song/65535-empty-tracks", describeOnly, &emptyTracks());
    for (const ConverterInfo* info : allConverters())
        add("host/read-convert-write/" + info->name, convertEndToEnd, info, &song());
    for (const ConverterInfo* info : allConverters())
        add("host/read-convert-write/format-0/" + info->name, convertEndToEnd, info, &mergedSong());
    add("host/read-convert-write/65535-empty-tracks/quantizer", convertEndToEnd, &quantizerInfo(), &emptyTracks());
    add("tool/read-write", toolRun, std::vector<std::string>{"-q", "-c", "quantizer", "--tracks", "1"});
    for (const ConverterInfo* info : allConverters())
        add("tool/" + info->name, toolRun, std::vector<std::string>{"-q", "-c", info->name});
    // With the summary of what changed, which compares each track before and after.
    add("tool/quantizer/summary", toolRun, std::vector<std::string>{"-c", "quantizer"});
    // Others on the same file: reading it into text and writing it back
    // (Debian's midicsv), and a quantizer written with mido.
    add("other/midicsv-csvmidi", otherProgram, std::string("midicsv IN | csvmidi > OUT"),
        std::string("midicsv failed (apt-get install midicsv)"));
    benchmark::RegisterBenchmark("other/mido-quantize", otherProgram,
                                 std::string("/usr/bin/python3 " ZORP_MIDO_SCRIPT " IN OUT"),
                                 std::string("the mido script failed (apt-get install python3-mido)"))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);  // seconds a run
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
