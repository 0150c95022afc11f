// Pictures of songs as they are ('zorp picture'): one song, or two drawn
// as before and after on one time axis.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture/piano_roll.h"
#include "zorp/engine.h"

class SongPicture {
public:
    SongPicture();
    ~SongPicture();
    SongPicture(const SongPicture&) = delete;
    SongPicture& operator=(const SongPicture&) = delete;

    // Adds the next song (the first, or the one after it), named `shown`
    // in messages. Fails with a data error for SMPTE time, a track that
    // cannot become a list, or a second song that counts time differently
    // from the first.
    zorp::Error add(zorp::Song song, const std::string& shown);

    // Settles the tracks to draw: those `chosen`, else those holding notes
    // in either song, else the first. Fails with a usage error for a chosen
    // track no song has, or a data error when there is no track at all.
    zorp::Error chooseTracks(std::vector<size_t>& chosen) const;

    // Draws the `chosen` tracks into `svg`: each as it is, or with two
    // songs, the first before and the second after. Fails as the piano
    // roll does (too large to draw).
    std::optional<std::string> draw(const std::vector<size_t>& chosen, const BarRange& bars, std::string& svg) const;

private:
    struct Input;
    std::vector<Input> inputs_;
};
