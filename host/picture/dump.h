// Prints a song's tracks as the converters see them, one record a line.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "zorp/engine.h"

// Prints the tracks `tracks` (0-based; empty: every track) of `song`, which
// messages name `shown`. Fails with a usage error naming a chosen track the
// song does not have (nothing printed), or a data error for a track that
// cannot be decoded or become a list (printed up to it).
zorp::Error dumpSong(zorp::Song song, const std::string& shown, const std::vector<size_t>& tracks, std::ostream& out);
