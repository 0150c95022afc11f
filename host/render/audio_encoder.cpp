/*
 * Encodes interleaved float frames into a WAV or FLAC file held in a caller's byte vector, through
 * libsndfile's virtual I/O. State pairs that vector with a current position. The five callbacks
 * let libsndfile measure, seek, read and write the vector as if it were a file, reaching State
 * through the user pointer. The constructor opens the encoder, write appends frames, and finish
 * closes it so libsndfile completes the header. The destructor closes the file only if finish has
 * not.
 */
#include "render/audio_encoder.h"

#include <algorithm>
#include <cstring>

#include <sndfile.h>

// The file grows in `bytes`; libsndfile seeks back to fill in lengths.
struct AudioEncoder::State {
    std::vector<uint8_t>& bytes;
    sf_count_t position = 0;
    SNDFILE* file = nullptr;
    std::string failure;

    explicit State(std::vector<uint8_t>& out) : bytes(out) {}
};

namespace {

using State = AudioEncoder::State;

sf_count_t lengthOf(void* user) { return sf_count_t(static_cast<State*>(user)->bytes.size()); }

sf_count_t seekTo(sf_count_t offset, int whence, void* user)
{
    State& s = *static_cast<State*>(user);
    // SEEK_SET counts from 0, SEEK_CUR from the position, SEEK_END from the size; a target before
    // 0 returns -1 and leaves the position as it was.
    sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? sf_count_t(s.bytes.size()) : 0;
    if (base + offset < 0) return -1;
    return s.position = base + offset;
}

sf_count_t readFrom(void* ptr, sf_count_t count, void* user)
{
    State& s = *static_cast<State*>(user);
    // After a seek past the end, left is 0 and nothing is copied.
    sf_count_t left = std::max<sf_count_t>(sf_count_t(s.bytes.size()) - s.position, 0);
    sf_count_t n = std::min(count, left);
    std::memcpy(ptr, s.bytes.data() + s.position, size_t(n));
    s.position += n;
    return n;
}

sf_count_t writeTo(const void* ptr, sf_count_t count, void* user)
{
    State& s = *static_cast<State*>(user);
    // The vector grows only when a write runs past its end, the gap zero-filled by resize; a write
    // inside it overwrites bytes, as when libsndfile goes back to fill in the header.
    size_t end = size_t(s.position + count);
    if (end > s.bytes.size()) s.bytes.resize(end);
    std::memcpy(s.bytes.data() + s.position, ptr, size_t(count));
    s.position += count;
    return count;
}

sf_count_t tellOf(void* user) { return static_cast<State*>(user)->position; }

}  // namespace

AudioEncoder::AudioEncoder(AudioFormat format, int sampleRate, int channels, std::vector<uint8_t>& out)
    : state_(std::make_unique<State>(out))
{
    // Emptied first, since the callbacks measure and write the vector from position 0.
    out.clear();
    // The table holds only function pointers, so one static copy serves every encoder.
    static SF_VIRTUAL_IO io{lengthOf, seekTo, readFrom, writeTo, tellOf};
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    // Both containers get 16-bit PCM samples.
    info.format = (format == AudioFormat::flac ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
    state_->file = sf_open_virtual(&io, SFM_WRITE, &info, state_.get());
    if (!state_->file) {
        // sf_strerror with no file reports why the last open failed.
        state_->failure = std::string("the audio cannot be encoded: ") + sf_strerror(nullptr);
        return;
    }
    // Peaks past full scale are clipped rather than wrapped around.
    sf_command(state_->file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioEncoder::~AudioEncoder()
{
    if (state_->file) sf_close(state_->file);
}

std::optional<std::string> AudioEncoder::error() const
{
    if (state_->failure.empty()) return std::nullopt;
    return state_->failure;
}

std::optional<std::string> AudioEncoder::write(const float* samples, size_t frames)
{
    // After a failed open, write and finish return the message saved by the constructor.
    if (!state_->file) return error();
    if (sf_writef_float(state_->file, samples, sf_count_t(frames)) != sf_count_t(frames))
        return std::string("the audio cannot be encoded: ") + sf_strerror(state_->file);
    return std::nullopt;
}

std::optional<std::string> AudioEncoder::finish()
{
    if (!state_->file) return error();
    int status = sf_close(state_->file);
    // Cleared whatever the status, so the destructor never closes the file a second time.
    state_->file = nullptr;
    if (status != 0) return std::string("the audio cannot be encoded: ") + sf_error_number(status);
    return std::nullopt;
}
