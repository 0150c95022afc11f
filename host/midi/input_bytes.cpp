#include "input_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads all of `fd` in large blocks, at most `maxBytes` (tooLarge when there
// is more; a stream is read no further than one byte past the limit); see
// readInput for `magic`. A regular file whose size is already past the limit
// is refused before any byte is read. Otherwise its size is only a first
// guess, so a file that grows or shrinks meanwhile reads whole.
// Returns false when a read fails, with errno set.
bool readAll(int fd, std::vector<uint8_t>& bytes, uint64_t maxBytes, std::string_view magic, bool& tooLarge)
{
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    tooLarge = regular && uint64_t(st.st_size) > maxBytes;
    bytes.clear();
    if (tooLarge) return true;
    size_t guess = regular ? size_t(st.st_size) : 0;
    bytes.resize(std::min<uint64_t>(std::max<size_t>(guess + 1, 1 << 16), maxBytes + 1));
    size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (done > maxBytes) {
                tooLarge = true;
                break;
            }
            bytes.resize(std::min<uint64_t>(bytes.size() * 2, maxBytes + 1));
        }
        ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
        if (done >= magic.size() && !std::equal(magic.begin(), magic.end(), bytes.begin())) break;
    }
    bytes.resize(std::min<size_t>(done, size_t(maxBytes)));
    return true;
}

}  // namespace

std::string openFailureReason(int err)
{
    return err == ELOOP ? "a loop of symbolic links" : std::strerror(err);
}

bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes,
               std::string_view magic)
{
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string shown = path == "-" ? std::string("standard input") : path;
    if (fd < 0) {
        error = "cannot read " + path + ": " + openFailureReason(errno);
        return false;
    }
    bool tooLarge = false;
    bool ok = readAll(fd, bytes, maxBytes, magic, tooLarge);
    int readErrno = errno;
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) error = "cannot read " + shown + ": " + std::strerror(readErrno);
    if (ok && tooLarge)
        error = "cannot read " + shown + ": it is larger than the input limit of " + std::to_string(maxBytes) +
                " bytes (--max-input raises it)";
    return ok && !tooLarge;
}
