// Which General-MIDI SoundFont a render plays the song with.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The SoundFonts looked for when none is named, best first: the fuller
// FluidR3 set, then the small TimGM6mb (both Debian packages).
const std::vector<std::string>& installedSoundFontPlaces();

// The first of those that exists, or nullopt when none is installed.
std::optional<std::string> defaultSoundFont();

// The SoundFont to use: `chosen` when given, else the default. Fails with a
// message naming the file and what is wrong (missing, unreadable, not a
// SoundFont), or saying which packages give one.
std::optional<std::string> pickSoundFont(const std::string& chosen, std::string& path);
