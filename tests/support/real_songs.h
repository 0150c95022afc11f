// MIDI files made by people, from the documentation of a Debian package the
// test set-up installs: sorted paths, empty when it is missing.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

inline std::vector<std::string> realSongs()
{
    std::vector<std::string> files;
    for (const char* root : {"/usr/share/doc/mma", "/usr/share/mma"}) {
        std::error_code ec;
        if (!std::filesystem::is_directory(root, ec)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".mid" || ext == ".MID")) files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
