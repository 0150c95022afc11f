// Interleaved float samples encoded as a 16-bit WAV or FLAC file in
// memory, through libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/song_render.h"

class AudioEncoder {
public:
    AudioEncoder(AudioFormat format, int sampleRate, int channels, std::vector<uint8_t>& out);
    ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // Why the encoder could not start, if it could not.
    std::optional<std::string> error() const;
    // Appends `frames` frames (clipped to full scale). Fails with a message.
    std::optional<std::string> write(const float* samples, size_t frames);
    // Completes the file's header. Fails with a message.
    std::optional<std::string> finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};
