// The picture of a conversion, from what the engine kept of it
// (Request::keepLists): for 'zorp convert --picture' and the served page.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "picture/piano_roll.h"
#include "zorp/engine.h"

// An error naming `shown` when a file counts SMPTE time (`smpte`), which has no bars
// to draw; nullopt when it can be drawn.
std::optional<std::string> pictureTimingError(bool smpte, const std::string& shown);

// Draws the conversion `result` describes into `svg`: track `pictureTrack`
// (from 1), or (with `changedFirst`) the converted tracks the conversion
// changed, or every converted track that holds notes, or else the first
// converted track. `title` names the files; the chain follows, with the
// seed when it draws at random. Fails (and leaves `svg` alone) when no
// track can be drawn, the result kept no lists, or the roll cannot be drawn.
std::optional<std::string> drawConversionSvg(const zorp::Result& result, std::optional<size_t> pictureTrack,
                                             const BarRange& bars, const std::string& title, std::string& svg,
                                             bool changedFirst = false);
