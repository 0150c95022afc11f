// What 'zorp serve' listens on and the limits it keeps.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "serve/bounded_server.h"

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8765;                        // 0: a free port, chosen when binding
    size_t maxUpload = size_t(32) << 20;    // the largest request body, in bytes
    // Songs read and conversions run at once; further requests wait. Each
    // holds a copy of every plug-in it calls and its lists in memory.
    size_t slots = 4;
    // How long a request waits for a slot and its work together before it
    // is answered 503; work still running then finishes in its slot.
    std::chrono::milliseconds timeLimit{30000};
    // The sum of the bodies of the requests in flight, each counted from
    // before it is read until it is answered (0: slots × maxUpload): the
    // work on a song takes memory in proportion to its size.
    size_t memoryBudget = 0;
    // Answers larger than this go out uncompressed: compressing them would
    // take a core for longer than the work itself.
    size_t compressAtMost = size_t(256) << 10;
    // The largest JSON request or preset file, refused before it is read.
    size_t maxRequestText = size_t(1) << 20;
    ConnectionLimits connections;
};

// "32M", "512K", "1G" (powers of 1024) or a plain count of bytes, from 1.
// Sets `bytes` or returns what is wrong.
std::optional<std::string> parseByteSize(const std::string& text, size_t& bytes);

// "32 MiB", "512 KiB", "1000 bytes": a size as messages show it.
std::string byteSizeText(size_t bytes);
