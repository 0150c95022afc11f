// A file's bytes on their way through the tool without copies: read whole
// into a buffer of its own, viewed by the tracks left as read (whose pages
// go back once no copy of the track needs them), and written from where
// they lie in pieces.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "midi/input_bytes.h"
#include "midi/midi_file.h"
#include "smf_builder.h"

namespace {

// A track of `notes` notes under running status (three bytes a message).
Bytes longTrack(int notes, uint8_t key)
{
    Bytes data{0x00, 0x90, key, 0x40};
    for (int i = 1; i < notes; ++i) data.insert(data.end(), {0x01, key, uint8_t(i % 2 ? 0 : 0x40)});
    Bytes end = endOfTrack();
    data.insert(data.end(), end.begin(), end.end());
    return data;
}

// Three long tracks between a header with extra bytes and an unknown chunk.
Bytes sampleFile()
{
    Bytes header = smfHeader(1, 3, 96);
    header[7] = 8;  // two extra header bytes
    header.insert(header.end(), {0xAB, 0xCD});
    return concat({header, smfChunk(longTrack(20000, 60)), smfChunk({1, 2, 3}, "XFIH"),
                   smfChunk(longTrack(30000, 62)), smfChunk(longTrack(5, 64))});
}

struct TempFile {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("zorp-views-" + std::to_string(getpid()) + "-" + std::to_string(counter++)))
                           .string();
    static inline int counter = 0;
    explicit TempFile(const Bytes& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { std::remove(path.c_str()); }
};

std::shared_ptr<const InputBuffer> readWhole(const std::string& path)
{
    auto input = std::make_shared<InputBuffer>();
    std::string error;
    EXPECT_TRUE(readInput(path, *input, error)) << error;
    return input;
}

Bytes joined(const MidiPieces& pieces)
{
    Bytes out;
    for (std::span<const uint8_t> part : pieces.parts) out.insert(out.end(), part.begin(), part.end());
    EXPECT_EQ(out.size(), pieces.size);
    return out;
}

TEST(HostInputViews, ReadIntoItsOwnBufferFromFilesAndStreams)
{
    Bytes bytes = sampleFile();
    TempFile file(bytes);
    auto input = readWhole(file.path);
    EXPECT_EQ(Bytes(input->bytes().begin(), input->bytes().end()), bytes);

    // A stream, whose size is not known ahead: read in blocks, the buffer moved as it grows.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size();) {
            ssize_t n = write(pipeEnds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += size_t(n);
        }
        close(pipeEnds[1]);
    });
    int savedIn = dup(STDIN_FILENO);
    dup2(pipeEnds[0], STDIN_FILENO);
    InputBuffer streamed;
    std::string error;
    bool ok = readInput("-", streamed, error);
    dup2(savedIn, STDIN_FILENO);
    close(savedIn);
    close(pipeEnds[0]);
    writer.join();
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(Bytes(streamed.bytes().begin(), streamed.bytes().end()), bytes);

    // The limit as the vector's reader has it.
    InputBuffer small;
    EXPECT_FALSE(readInput(file.path, small, error, bytes.size() - 1));
    EXPECT_NE(error.find("larger than the input limit of " + std::to_string(bytes.size() - 1)), std::string::npos);
    InputBuffer exact;
    EXPECT_TRUE(readInput(file.path, exact, error, bytes.size()));
    InputBuffer missing;
    EXPECT_FALSE(readInput(file.path + ".none", missing, error));
    EXPECT_NE(error.find(file.path + ".none"), std::string::npos);
}

TEST(HostInputViews, TracksViewTheBytesReadAndReadAsCopiesDo)
{
    Bytes bytes = sampleFile();
    TempFile path(bytes);
    auto input = readWhole(path.path);
    MidiFile viewed, copied;
    ASSERT_TRUE(readMidi(input, viewed, true, TrackEvents::leftInBytes).ok);
    ASSERT_TRUE(readMidi(bytes, copied, true, TrackEvents::leftInBytes).ok);
    ASSERT_EQ(viewed.trackCount(), 3u);
    for (size_t t = 0; t < 3; ++t) {
        const ChunkBytes& raw = viewed.track(t).raw;
        EXPECT_TRUE(raw.isView());
        EXPECT_GE(raw.data(), input->bytes().data());
        EXPECT_LE(raw.end(), input->bytes().data() + input->bytes().size());
        EXPECT_FALSE(copied.track(t).raw.isView());
        EXPECT_TRUE(std::equal(raw.begin(), raw.end(), copied.track(t).raw.begin(), copied.track(t).raw.end()));
    }
    Bytes written;
    ASSERT_FALSE(writeMidi(viewed, written));
    EXPECT_EQ(written, bytes);

    // A mended track cannot be written back as read: it holds its own events.
    Bytes cut(bytes.begin(), bytes.end() - 4);  // the last track's end of track gone
    TempFile cutPath(cut);
    MidiFile mended;
    ReadResult read = readMidi(readWhole(cutPath.path), mended, false, TrackEvents::leftInBytes);
    ASSERT_TRUE(read.ok);
    EXPECT_FALSE(read.repairs.empty());
    EXPECT_TRUE(mended.track(0).raw.isView());
    EXPECT_FALSE(mended.track(2).rawValid);
    EXPECT_FALSE(mended.track(2).raw.isView());
}

// Whether the page holding `at` is in memory.
bool resident(const uint8_t* at)
{
    long page = sysconf(_SC_PAGESIZE);
    auto start = reinterpret_cast<uintptr_t>(at) / uintptr_t(page) * uintptr_t(page);
    unsigned char in = 0;
    EXPECT_EQ(mincore(reinterpret_cast<void*>(start), size_t(page), &in), 0);
    return in & 1;
}

TEST(HostInputViews, ATracksPagesGoBackOnlyWhenNoCopyViewsIt)
{
    Bytes bytes = sampleFile();
    TempFile path(bytes);
    auto input = readWhole(path.path);
    MidiFile file;
    ASSERT_TRUE(readMidi(input, file, true, TrackEvents::leftInBytes).ok);
    const uint8_t* middle = file.track(1).raw.data() + file.track(1).raw.size() / 2;  // 90 KB long: whole pages
    const uint8_t* first = file.track(0).raw.data() + file.track(0).raw.size() / 2;
    Bytes secondAsRead(file.track(1).raw.begin(), file.track(1).raw.end());
    {
        MidiFile copy = file;
        keepOnlyBytes(file.track(1), Bytes{0x00, 0xFF, 0x2F, 0x00});  // converted: the original's view goes
        EXPECT_TRUE(resident(middle));
        EXPECT_TRUE(std::equal(copy.track(1).raw.begin(), copy.track(1).raw.end(), secondAsRead.begin(),
                               secondAsRead.end()));
    }
    EXPECT_FALSE(resident(middle));  // the last view went with the copy
    EXPECT_TRUE(resident(first));    // still viewed
    Bytes written;
    ASSERT_FALSE(writeMidi(file, written));
    MidiFile again;
    ASSERT_TRUE(readMidi(written, again, true).ok);
    EXPECT_EQ(again.track(0).events.size(), 20001u);
    EXPECT_EQ(again.track(1).events.size(), 1u);
}

TEST(HostInputViews, PiecesJoinToTheBytesWritten)
{
    Bytes bytes = sampleFile();
    TempFile path(bytes);
    MidiFile file;
    ASSERT_TRUE(readMidi(readWhole(path.path), file, true, TrackEvents::leftInBytes).ok);
    // Tracks held every way: as read (a view), as new bytes, as events.
    keepOnlyBytes(file.track(1), Bytes{0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00});
    replaceEvents(file.track(2), {{0, 0x90, 0, {60, 1}}, {3, 0x90, 0, {60, 0}}, {9, 0xFF, META_END_OF_TRACK, {}}});
    file.chunks.push_back(MidiChunk{{'M', 'T', 'r', 'k'}, true, {}, {}});  // an empty track chunk
    Bytes whole;
    ASSERT_FALSE(writeMidi(file, whole));
    MidiPieces pieces;
    ASSERT_FALSE(midiPieces(file, pieces));
    EXPECT_EQ(joined(pieces), whole);
    // The track as read is not copied.
    const uint8_t* asRead = file.track(0).raw.data();
    EXPECT_TRUE(std::any_of(pieces.parts.begin(), pieces.parts.end(),
                            [&](std::span<const uint8_t> p) { return p.data() == asRead; }));

    // Refused as the writer refuses it.
    replaceEvents(file.track(2), {{10, 0xC0, 0, {1}}, {5, 0xFF, META_END_OF_TRACK, {}}});
    auto error = midiPieces(file, pieces);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("track 3"), std::string::npos);
}

}  // namespace
