// What the render commands check and say before any audio is made, apart
// from the synthesizer, so that the tool reads them without loading it.
#pragma once

#include <optional>
#include <string>

enum class AudioFormat { wav, flac };

// The format an output name asks for by its extension (.wav, .flac, any
// case), or nullopt.
std::optional<AudioFormat> audioFormatOf(const std::string& path);

// "3:07": a length in minutes and seconds, as messages show it.
std::string minutesText(double seconds);
