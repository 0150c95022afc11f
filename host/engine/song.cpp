/*
 * Gives Song value semantics over a heap-held Data (the parsed MIDI file, its repair notes and a
 * display name) and opens songs from memory or from a file. Both openers parse into a fresh local
 * Song and move it into the caller's only on success, so a failed open leaves the caller's song as
 * it was. The file opener hands the read buffer over in a shared pointer, so the tracks can keep
 * viewing those bytes after this function returns. songData lets other layers reach the Data
 * directly.
 */
#include "midi/input_bytes.h"
#include "engine/song_data.h"

namespace zorp {

Song::Song() : data_(std::make_unique<Data>()) {}
Song::~Song() = default;
Song::Song(Song&&) noexcept = default;
Song& Song::operator=(Song&&) noexcept = default;
Song::Song(const Song& other) : data_(std::make_unique<Data>(*other.data_)) {}
Song& Song::operator=(const Song& other)
{
    // The new Data is built before the old one is released, so a copy that throws leaves this song
    // unchanged; the check skips needless work on self-assignment.
    if (this != &other) data_ = std::make_unique<Data>(*other.data_);
    return *this;
}

Song::Data& songData(Song& song) { return *song.data_; }
const Song::Data& songData(const Song& song) { return *song.data_; }

size_t Song::trackCount() const { return data_->file.trackCount(); }
int Song::format() const { return data_->file.format; }
bool Song::smpte() const { return data_->file.smpte(); }
int Song::division() const { return data_->file.division; }
const std::vector<std::string>& Song::repairs() const { return data_->repairs; }

Error openSong(std::span<const uint8_t> bytes, Song& song, const OpenOptions& options)
{
    // Parsed into a local song so that a failure never touches `song`.
    Song read;
    // A conversion walks each track once: the events stay in the file's bytes.
    ReadResult result = readMidi(bytes, songData(read).file, options.strict, TrackEvents::leftInBytes);
    if (!result.ok) return {ErrorKind::data, result.error};
    songData(read).repairs = std::move(result.repairs);
    song = std::move(read);
    return {};
}

Error openSongFile(const std::string& path, Song& song, const OpenOptions& options)
{
    auto input = std::make_shared<InputBuffer>();
    std::string error;
    if (!readInput(path, *input, error, options.maxInput, "MThd")) return {ErrorKind::data, error};
    // The name prefixes every message about this file; "-" is shown as "<stdin>".
    std::string name = path == "-" ? "<stdin>" : path;
    Song read;
    // The tracks view the bytes read rather than copy them: those left as
    // they are go from the input to the output without a copy.
    ReadResult result = readMidi(std::move(input), songData(read).file, options.strict, TrackEvents::leftInBytes);
    if (!result.ok) return {ErrorKind::data, name + ": " + result.error};
    songData(read).repairs = std::move(result.repairs);
    // Only the file opener sets a name; a song opened from bytes keeps it empty, so describeSong
    // adds no prefix to its errors.
    songData(read).name = name;
    song = std::move(read);
    return {};
}

Error readFileBytes(const std::string& path, std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string_view magic)
{
    std::string error;
    // Any read failure, including going past `maxBytes`, is reported as a data error.
    if (!readInput(path, bytes, error, maxBytes, magic)) return {ErrorKind::data, error};
    return {};
}

// The global qualifier is needed: an unqualified call here would find this zorp function itself
// and recurse.
std::string openFailureReason(int err) { return ::openFailureReason(err); }

}  // namespace zorp
