// What the faces (the command line, the page) get from the engine's API
// and the picture layer instead of reading a file's insides themselves:
// the converted file in pieces, a file's bytes, the dump and the picture
// of songs as they are, with their errors as the tool words them.
#include <gtest/gtest.h>

#include <sstream>

#include "real_songs.h"
#include "smf_builder.h"
#include "picture/song_picture.h"
#include "picture/dump.h"
#include "zorp/engine.h"

namespace {

const std::string example = std::string(ZORP_SOURCE_DIR) + "/examples/example.mid";

zorp::Song openOrFail(const std::string& path)
{
    zorp::Song song;
    zorp::Error e = zorp::openSongFile(path, song);
    EXPECT_FALSE(e) << e.message;
    return song;
}

zorp::Song songOf(const Bytes& bytes)
{
    zorp::Song song;
    zorp::Error e = zorp::openSong(bytes, song);
    EXPECT_FALSE(e) << e.message;
    return song;
}

// One track, one note, at `division` ticks per quarter note.
Bytes oneNote(uint16_t division)
{
    return concat({smfHeader(0, 1, division),
                   smfChunk({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00})});
}

// The pieces, joined, are the bytes convert() makes: the tracks left as
// read come from the input without a copy, the rewritten ones encoded.
TEST(Faces, PiecesJoinToTheBytesOfAConversion)
{
    std::vector<std::string> songs = {example};
    for (const std::string& path : realSongs()) {
        songs.push_back(path);
        if (songs.size() == 4) break;
    }
    for (const std::string& path : songs)
        for (const char* chain : {"quantizer", "roller,smoother", "doubler"}) {
            zorp::Request request;
            request.chain.converters = {chain};
            request.seed = 11;
            zorp::Result whole = zorp::convert(openOrFail(path), request);
            zorp::FilePieces pieces;
            zorp::Result inPieces = zorp::convertToPieces(openOrFail(path), request, pieces);
            ASSERT_FALSE(whole.error || inPieces.error)
                << path << ": " << whole.error.message << inPieces.error.message;
            EXPECT_TRUE(inPieces.bytes.empty());
            std::vector<uint8_t> joined;
            for (std::span<const uint8_t> part : pieces.parts) joined.insert(joined.end(), part.begin(), part.end());
            EXPECT_EQ(joined.size(), pieces.size) << path << " " << chain;
            EXPECT_EQ(joined, whole.bytes) << path << " " << chain;
        }
}

TEST(Faces, FileBytesNameTheFileTheyCannotRead)
{
    std::vector<uint8_t> bytes;
    zorp::Error missing = zorp::readFileBytes("/nonexistent/song.mid", bytes);
    EXPECT_EQ(missing.kind, zorp::ErrorKind::data);
    EXPECT_NE(missing.message.find("/nonexistent/song.mid"), std::string::npos) << missing.message;

    // Not a MIDI file: read, and refused by openSong.
    ASSERT_FALSE(zorp::readFileBytes(std::string(ZORP_SOURCE_DIR) + "/README.md", bytes, 1 << 20, "MThd"));
    zorp::Song notMidi;
    EXPECT_EQ(zorp::openSong(bytes, notMidi).kind, zorp::ErrorKind::data);

    zorp::Error tooLarge = zorp::readFileBytes(example, bytes, 10);
    EXPECT_EQ(tooLarge.kind, zorp::ErrorKind::data);
    EXPECT_NE(tooLarge.message.find("larger than the input limit"), std::string::npos) << tooLarge.message;

    ASSERT_FALSE(zorp::readFileBytes(example, bytes, zorp::DEFAULT_MAX_INPUT, "MThd"));
    zorp::Song fromBytes, fromPath = openOrFail(example);
    ASSERT_FALSE(zorp::openSong(bytes, fromBytes));
    EXPECT_EQ(fromBytes.trackCount(), fromPath.trackCount());
}

// A chosen track the song lacks is a usage error and prints nothing; the
// dump of a song opened from bytes is the dump of the file.
TEST(Faces, DumpChecksTracksBeforePrinting)
{
    std::ostringstream out;
    zorp::Error e = dumpSong(openOrFail(example), "example.mid", {7}, out);
    EXPECT_EQ(e.kind, zorp::ErrorKind::usage);
    EXPECT_EQ(e.message, "example.mid: there is no track 8; the file has 4 tracks (1-4)");
    EXPECT_TRUE(out.str().empty());

    std::vector<uint8_t> bytes;
    ASSERT_FALSE(zorp::readFileBytes(example, bytes));
    std::ostringstream fromPath, fromBytes;
    ASSERT_FALSE(dumpSong(openOrFail(example), "a", {}, fromPath));
    ASSERT_FALSE(dumpSong(songOf(bytes), "a", {}, fromBytes));
    EXPECT_EQ(fromPath.str(), fromBytes.str());
    EXPECT_NE(fromPath.str().find("4 tracks"), std::string::npos);
}

TEST(Faces, PictureOfTwoSongsNeedsOneTimeAxis)
{
    SongPicture picture;
    ASSERT_FALSE(picture.add(songOf(oneNote(96)), "a.mid"));
    zorp::Error e = picture.add(songOf(oneNote(480)), "b.mid");
    EXPECT_EQ(e.kind, zorp::ErrorKind::data);
    EXPECT_EQ(e.message, "the two files count time differently (96 and 480 ticks per quarter note); they cannot "
                         "share a time axis");

    Bytes smpte = oneNote(0xE728);
    SongPicture timed;
    zorp::Error frames = timed.add(songOf(smpte), "frames.mid");
    EXPECT_EQ(frames.kind, zorp::ErrorKind::data);
    EXPECT_NE(frames.message.find("frames.mid"), std::string::npos) << frames.message;
}

TEST(Faces, PictureChoosesTracksWithNotes)
{
    SongPicture picture;
    ASSERT_FALSE(picture.add(openOrFail(example), "example.mid"));
    std::vector<size_t> missing = {9};
    zorp::Error e = picture.chooseTracks(missing);
    EXPECT_EQ(e.kind, zorp::ErrorKind::usage);
    EXPECT_EQ(e.message, "example.mid: there is no track 10; the file has 4 tracks (1-4)");

    std::vector<size_t> chosen;
    ASSERT_FALSE(picture.chooseTracks(chosen));
    ASSERT_FALSE(chosen.empty());
    std::string svg;
    ASSERT_FALSE(picture.draw(chosen, {}, svg));
    EXPECT_NE(svg.find("<svg"), std::string::npos) << svg.substr(0, 80);
}

// A request's option at fault comes as data as well as in the command
// line's words, so that each face can name it its own way.
TEST(Faces, OptionErrorsCarryTheOptionAndValue)
{
    struct Case {
        const char* channels;
        int64_t maxGrowth;
        const char* option;
        const char* value;
        const char* flagWords;
    };
    for (const Case& c : {Case{"17", 64, "channels", "17", "--channels '17': "},
                          Case{"3-1", 64, "channels", "3-1", "--channels '3-1': "},
                          Case{nullptr, 0, "maxGrowth", "0", "--max-growth 0: "},
                          Case{nullptr, (int64_t(1) << 20) + 1, "maxGrowth", "1048577", "--max-growth 1048577: "}}) {
        zorp::Request request;
        request.chain.converters = {"quantizer"};
        if (c.channels) request.channels = c.channels;
        request.maxGrowth = c.maxGrowth;
        zorp::Error e = zorp::checkRequest(request);
        EXPECT_EQ(e.kind, zorp::ErrorKind::usage);
        EXPECT_EQ(e.option, c.option);
        EXPECT_EQ(e.value, c.value);
        ASSERT_FALSE(e.reason.empty());
        EXPECT_EQ(e.message, c.flagWords + e.reason);
    }
    zorp::Request unknown;
    unknown.chain.converters = {"quantiser"};
    zorp::Error e = zorp::checkRequest(unknown);
    EXPECT_EQ(e.kind, zorp::ErrorKind::usage);
    // An unknown converter is the chain's fault: named as data, not as a value given.
    EXPECT_EQ(e.option, "converters");
    EXPECT_EQ(e.converter, "quantiser");
    EXPECT_TRUE(e.value.empty()) << e.value;
    EXPECT_EQ(e.message, e.reason);
}

}  // namespace
