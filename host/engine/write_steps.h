// The steps of writeAtomic, which the write group takes apart: stage the
// data in a temporary, then (once it is on disk) put it in place.
#pragma once

#include <span>
#include <string>

#include "zorp/output_file.h"

namespace zorp {

// Looks at `path` and writes `data` where it goes: into a temporary left
// open as `w.fd` (not yet flushed) for a regular file or a new name, or
// straight into a device or FIFO. Sets w.outcome when nothing waits (done,
// exists, failed with w.error); nothing is left behind on failure.
void beginWrite(const std::string& path, std::span<const uint8_t> data, bool replace, const std::string& staging,
                GroupedWrite& w);

// Puts the waiting temporary of `w` in place and closes it; sets w.outcome.
void placeWrite(GroupedWrite& w, bool replace, const std::string& staging);

// Drops what waits in `w`: closed, a named temporary removed.
void dropWrite(GroupedWrite& w);

}  // namespace zorp
