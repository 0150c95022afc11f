// A conversion for the page: the song converted as the request asks, with
// what the tool would print and draw of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "serve/api_response.h"

// Converts `song` (the upload `name`) as `requestText` asks (see
// convert_request.h). Answers {"file": "song-quantized.mid", "bytes":
// base64, "seed", "seedUsed", "summary": [the tool's lines], "tracks":
// [counts], "svg" or "pictureError", "command", "log"}; a request or song
// the engine refuses: 400 with its message.
ApiResponse convertForPage(const std::vector<uint8_t>& song, const std::string& name, const std::string& requestText);
