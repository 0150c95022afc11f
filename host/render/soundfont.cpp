/*
 * Finds the SoundFont file a render plays with. A named file must exist, be a regular file and
 * begin with a SoundFont 2 header. With no name given, the first of a fixed list of paths that
 * exists as a regular file is used.
 */
#include "render/soundfont.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <sys/stat.h>

const std::vector<std::string>& installedSoundFontPlaces()
{
    // Order is preference: defaultSoundFont takes the first that exists.
    static const std::vector<std::string> places{"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                                 "/usr/share/sounds/sf2/TimGM6mb.sf2"};
    return places;
}

std::optional<std::string> defaultSoundFont()
{
    struct stat info{};
    for (const std::string& place : installedSoundFontPlaces())
        if (::stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return place;
    return std::nullopt;
}

std::optional<std::string> pickSoundFont(const std::string& chosen, std::string& path)
{
    if (chosen.empty()) {
        auto found = defaultSoundFont();
        if (!found)
            return "no General-MIDI SoundFont is installed; install the Debian package fluid-soundfont-gm (or "
                   "timgm6mb-soundfont), or name one with --soundfont";
        path = *found;
        return std::nullopt;
    }
    struct stat info{};
    // errno from the failed stat gives the reason, such as a missing file or denied access.
    if (::stat(chosen.c_str(), &info) != 0) return "SoundFont " + chosen + ": " + std::strerror(errno);
    if (!S_ISREG(info.st_mode)) return "SoundFont " + chosen + ": not a regular file";
    std::ifstream in(chosen, std::ios::binary);
    char head[12] = {};
    // Files shorter than 12 bytes fail here.
    if (!in.read(head, sizeof(head)))
        return "SoundFont " + chosen + ": cannot be read, or shorter than a SoundFont's header";
    // A SoundFont 2 file is a RIFF chunk of form "sfbk".
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "sfbk", 4) != 0)
        return "SoundFont " + chosen + ": not a SoundFont (.sf2) file";
    // path is set only when every check has passed.
    path = chosen;
    return std::nullopt;
}
