// Builds Standard MIDI File bytes for the host's tests, chunk by chunk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline void appendBigEndian(Bytes& out, uint32_t v, int width)
{
    for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes smfHeader(uint16_t format, uint16_t tracks, uint16_t division)
{
    Bytes out{'M', 'T', 'h', 'd'};
    appendBigEndian(out, 6, 4);
    appendBigEndian(out, format, 2);
    appendBigEndian(out, tracks, 2);
    appendBigEndian(out, division, 2);
    return out;
}

// A chunk with its true length, or with `declared` as its length.
inline Bytes smfChunk(const Bytes& data, const char* id = "MTrk", int64_t declared = -1)
{
    Bytes out(id, id + 4);
    appendBigEndian(out, uint32_t(declared < 0 ? data.size() : uint64_t(declared)), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes endOfTrack(uint8_t delta = 0) { return {delta, 0xFF, 0x2F, 0x00}; }

// A meta event with a one-byte delta and a short payload.
inline Bytes metaBytes(uint8_t delta, uint8_t type, const Bytes& payload)
{
    Bytes out{delta, 0xFF, type, uint8_t(payload.size())};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

inline Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A tempo meta event of `micros` microseconds per quarter note.
inline Bytes tempoBytes(uint8_t delta, uint32_t micros)
{
    return metaBytes(delta, 0x51, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
}

// Writes `bytes` as the whole file `path`.
inline void spit(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
