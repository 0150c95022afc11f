/*
 * Reads a whole input file into memory up to MOST_SONG_BYTES and answers questions about paths
 * with lstat and stat: what is at a path, whether two paths are one file, and whether a regular
 * file that is not a link holds given bytes. readSongFile and holdsExactly read through OpenFile,
 * which closes the descriptor on every return. Errors become text from errno through reason.
 */
#include "song_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Text for an errno value from the generic error category, the same wording strerror gives.
std::string reason(int err) { return std::generic_category().message(err); }

// Closes a descriptor when it goes out of scope.
struct OpenFile {
    int fd = -1;
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile()
    {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
};

}  // namespace

bool readSongFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    // A failed open and a failed fstat share one message; errno comes from whichever call failed.
    if (file.fd < 0 || fstat(file.fd, &st) != 0) {
        error = "cannot read " + path + ": " + reason(errno);
        return false;
    }
    // A regular file's size and a byte to see it end; a stream in steps.
    uint64_t step = std::max<uint64_t>(uint64_t(std::max<off_t>(st.st_size, 0)) + 1, 1 << 16);
    // Example: a 1000-byte file gives a step of 65536, and a 1000000-byte file a step of 1000001,
    // so one read takes it all and the next returns 0.
    while (bytes.size() <= MOST_SONG_BYTES) {
        size_t have = bytes.size();
        // A request never reaches past MOST_SONG_BYTES + 1, so one byte beyond the limit proves
        // the file too large without reading the rest.
        size_t want = size_t(std::min<uint64_t>(step, MOST_SONG_BYTES + 1 - have));
        bytes.resize(have + want);
        ssize_t n = ::read(file.fd, bytes.data() + have, want);
        // An interrupted read drops the space it added and tries again.
        if (n < 0 && errno == EINTR) {
            bytes.resize(have);
            continue;
        }
        if (n < 0) {
            error = "cannot read " + path + ": " + reason(errno);
            return false;
        }
        bytes.resize(have + size_t(n));
        if (n == 0) break;
    }
    if (bytes.size() > MOST_SONG_BYTES) {
        error = path + ": larger than " + std::to_string(MOST_SONG_BYTES) + " bytes";
        return false;
    }
    return true;
}

std::optional<struct stat> statLink(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool holdsExactly(const std::string& path, std::span<const uint8_t> data)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != data.size()) return false;
    // O_NOFOLLOW refuses a link put at the path after the lstat above.
    OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.fd < 0) return false;
    // One spare byte: a file grown since lstat reads more than data.size() and fails the
    // comparison.
    std::vector<uint8_t> found(data.size() + 1);
    size_t have = 0;
    while (have < found.size()) {
        ssize_t n = ::read(file.fd, found.data() + have, found.size() - have);
        if (n < 0 && errno == EINTR) continue;
        // A read error or end of file stops the loop; a short count then makes the result false.
        if (n <= 0) break;
        have += size_t(n);
    }
    return have == data.size() && std::equal(data.begin(), data.end(), found.begin());
}
