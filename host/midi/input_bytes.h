// Reading an input whole: a file, or standard input for "-", up to a size
// limit.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The largest input read unless --max-input says otherwise: 1 GiB.
constexpr uint64_t DEFAULT_MAX_INPUT = uint64_t(1) << 30;

// Reads all of `path` ("-": standard input), at most `maxBytes`. With a
// `magic`, stops after the first bytes when they differ from it, so that a
// stream of something else is not read to its end. Returns false with
// `error` naming the input and the reason when it cannot be read or holds
// more than `maxBytes`.
bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
               uint64_t maxBytes = DEFAULT_MAX_INPUT, std::string_view magic = {});

// An input read whole into memory of its own, mapped for it at the size
// the file has (so neither taken from the allocator's reused memory nor
// zero-filled page by page as it is written), for tracks to view rather
// than copy. Reading into it, not mapping the file itself: a file cut
// short by another program while mapped would stop the process with
// SIGBUS.
class InputBuffer {
public:
    InputBuffer() = default;
    ~InputBuffer();
    InputBuffer(const InputBuffer&) = delete;
    InputBuffer& operator=(const InputBuffer&) = delete;

    std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(map_), size_}; }
    // Gives back the whole pages within `part` (of bytes()): no one reads them again.
    void release(std::span<const uint8_t> part) const;

private:
    friend bool readInput(const std::string&, InputBuffer&, std::string&, uint64_t, std::string_view);
    void* map_ = nullptr;
    size_t mapped_ = 0;  // the mapping's length
    size_t size_ = 0;    // the bytes read
};

// Reads as readInput above, into `input`.
bool readInput(const std::string& path, InputBuffer& input, std::string& error, uint64_t maxBytes = DEFAULT_MAX_INPUT,
               std::string_view magic = {});

// What keeps `part` of `input` alive for a chunk that views it: once the
// last copy of it goes, the pages only `part` lies on are given back.
std::shared_ptr<const void> keepPart(const std::shared_ptr<const InputBuffer>& input, std::span<const uint8_t> part);

// Why a path cannot be opened, from its errno, for a message: the system's
// words, except that ELOOP (which also stands for a chain of links too long
// to follow, nearly always a loop) is named for what it is.
std::string openFailureReason(int err);
