/*
 * Reads and prints byte sizes, counting in powers of 1024.
 */
#include "serve/serve_options.h"

#include <charconv>

std::optional<std::string> parseByteSize(const std::string& text, size_t& bytes)
{
    std::string error = "'" + text + "' is not a size; write bytes, or a number with K, M or G (32M)";
    uint64_t count = 0;
    const char* end = text.data() + text.size();
    // Digits come first; after them at most one suffix character is allowed, so "32MB" or "1 K" is
    // an error.
    auto [rest, ec] = std::from_chars(text.data(), end, count);
    if (ec != std::errc() || rest == text.data()) return error;
    int shift = 0;
    if (rest != end) {
        if (rest + 1 != end) return error;
        switch (*rest) {
        case 'K': case 'k': shift = 10; break;
        case 'M': case 'm': shift = 20; break;
        case 'G': case 'g': shift = 30; break;
        default: return error;
        }
    }
    if (count == 0) return "the size must be at least 1 byte";
    // The cap is 2^40 bytes shifted down to the suffix's unit: with M the count may be at most
    // 1048576, so "1025G" is refused. "32M" becomes 33554432.
    if (count > (uint64_t(1) << 40) >> shift) return "'" + text + "' is too large; at most 1024G";
    bytes = size_t(count << shift);
    return std::nullopt;
}

std::string byteSizeText(size_t bytes)
{
    // Picks the largest unit that divides the size exactly: 33554432 gives "32 MiB", while 1536
    // gives "1536 bytes".
    for (auto [shift, unit] : {std::pair{30, " GiB"}, {20, " MiB"}, {10, " KiB"}})
        if (bytes >= size_t(1) << shift && bytes % (size_t(1) << shift) == 0)
            return std::to_string(bytes >> shift) + unit;
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}
