// Writing a whole buffer to a file descriptor, whatever short writes and
// interrupting signals come between.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Writes all `size` bytes at `data` to `fd`, again after EINTR and after
// short writes. Returns false with errno set when a write fails (EIO when
// one writes nothing).
bool writeAll(int fd, const void* data, size_t size);

// Writes the pieces one after another, as few calls as the system allows
// (writev), again after EINTR and short writes. Returns as writeAll does.
bool writeAll(int fd, std::span<const std::span<const uint8_t>> pieces);
