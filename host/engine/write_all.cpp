// writeAll: every byte written, whatever short writes and signals come between.
#include "zorp/output_file.h"

#include <limits.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zorp {

// Retries a write cut short by a signal and goes on after a short write. Any other failure returns
// false with write's errno, and a write of 0 bytes is reported as EIO so the loop cannot spin.
bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, std::span<const std::span<const uint8_t>> pieces)
{
    std::vector<iovec> left;
    left.reserve(pieces.size());
    for (std::span<const uint8_t> piece : pieces)
        if (!piece.empty()) left.push_back({const_cast<uint8_t*>(piece.data()), piece.size()});
    for (size_t first = 0; first < left.size();) {
        // IOV_MAX caps the entries of one call; later entries go in further rounds.
        int count = int(std::min<size_t>(left.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, left.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        // Past the pieces written whole, into the one written in part.
        for (size_t done = size_t(n); done > 0;) {
            size_t step = std::min(done, left[first].iov_len);
            left[first].iov_base = static_cast<char*>(left[first].iov_base) + step;
            left[first].iov_len -= step;
            done -= step;
            if (left[first].iov_len == 0) ++first;
        }
    }
    return true;
}

}  // namespace zorp
