/*
 * Picks an audio format from a file name's extension, and writes durations as minutes and seconds.
 */
#include "render/audio_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>

std::optional<AudioFormat> audioFormatOf(const std::string& path)
{
    std::string lower(path);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (lower.ends_with(".wav")) return AudioFormat::wav;
    if (lower.ends_with(".flac")) return AudioFormat::flac;
    return std::nullopt;
}

std::string minutesText(double seconds)
{
    // Negative seconds count as 0; 187.4 rounds to 187, giving "3:07".
    long whole = std::lround(std::max(seconds, 0.0));
    std::string s = std::to_string(whole % 60);
    return std::to_string(whole / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}
