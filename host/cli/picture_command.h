// Pictures from the command line: 'zorp picture', which draws files as they
// are, and the picture 'zorp convert --picture' draws of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/conversion_picture.h"
#include "cli/diagnostics.h"
#include "picture/piano_roll.h"
#include "zorp/engine.h"

struct PictureArgs {
    std::vector<std::string> files;  // IN [IN2] OUT
    std::vector<std::string> tracks;
    std::string bars;
    bool strict = false;
};

// zorp picture IN [IN2] OUT.svg: one file, or two as before and after.
// Returns 0, or EXIT_USAGE or EXIT_DATA after reporting why nothing was
// written.
int runPicture(const PictureArgs& p, const Diagnostics& diag);

// Draws the conversion `result` describes (kept with keepLists) into `svg`: track `pictureTrack`
// (from 1), or every converted track that holds notes, or else the first
// converted track. `title` names the files; the chain follows, with the
// seed when it draws at random. Returns 0, or EXIT_USAGE after reporting
// that no track can be drawn or the roll cannot be.
int drawConversion(const zorp::Result& result, std::optional<size_t> pictureTrack, const BarRange& bars,
                   const std::string& title, std::vector<uint8_t>& svg, const Diagnostics& diag);
