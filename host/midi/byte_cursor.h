// A bounds-checked reader over a span of bytes. The MIDI reader reads
// through it (but for the decoder's path for a whole channel event, which
// checks its bounds itself); a read past the end fails and moves nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

enum class VlqStatus { ok, truncated, tooLong };

constexpr uint32_t MAX_VLQ_VALUE = 0x0FFFFFFF;  // what a variable-length number of four bytes holds

struct ByteCursor {
    std::span<const uint8_t> bytes;
    size_t pos = 0;
    size_t origin = 0;  // offset of bytes[0] in the file, for messages

    size_t remaining() const { return bytes.size() - pos; }
    bool atEnd() const { return pos >= bytes.size(); }
    size_t fileOffset() const { return origin + pos; }
};

// Reads one byte; false at the end.
inline bool readByte(ByteCursor& c, uint8_t& out)
{
    if (c.atEnd()) return false;
    out = c.bytes[c.pos++];
    return true;
}

// Looks at the next byte without consuming it; false at the end.
inline bool peekByte(const ByteCursor& c, uint8_t& out)
{
    if (c.atEnd()) return false;
    out = c.bytes[c.pos];
    return true;
}

// Takes the next n bytes as a span; false (nothing taken) when fewer remain.
inline bool readSpan(ByteCursor& c, size_t n, std::span<const uint8_t>& out)
{
    if (n > c.remaining()) return false;
    out = c.bytes.subspan(c.pos, n);
    c.pos += n;
    return true;
}

// Big-endian unsigned integer of `width` bytes (1..4).
inline bool readBigEndian(ByteCursor& c, int width, uint32_t& out)
{
    if (size_t(width) > c.remaining()) return false;
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | c.bytes[c.pos + i];
    c.pos += size_t(width);
    out = v;
    return true;
}

// A variable-length number of at most four bytes (up to MAX_VLQ_VALUE). On
// failure the cursor stays where the number began.
inline VlqStatus readVlq(ByteCursor& c, uint32_t& out)
{
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (c.pos + i >= c.bytes.size()) return VlqStatus::truncated;
        uint8_t b = c.bytes[c.pos + i];
        v = v << 7 | (b & 0x7F);
        if (!(b & 0x80)) {
            c.pos += i + 1;
            out = v;
            return VlqStatus::ok;
        }
    }
    return VlqStatus::tooLong;
}
