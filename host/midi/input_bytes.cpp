#include "midi/input_bytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Room read into that grows: a vector, zero-filled as it grows.
struct VectorRoom {
    std::vector<uint8_t>& bytes;
    uint8_t* data() { return bytes.data(); }
    size_t size() const { return bytes.size(); }
    bool grow(size_t size)
    {
        bytes.resize(size);
        return true;
    }
};

size_t pageSize()
{
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

size_t wholePages(size_t bytes) { return (bytes + pageSize() - 1) / pageSize() * pageSize(); }

// Room in a mapping of its own: the first one made with its pages present
// (one call instead of a fault for every page the read then writes), later
// ones grown by moving it.
struct MappedRoom {
    void*& map;
    size_t& mapped;
    uint8_t* data() { return static_cast<uint8_t*>(map); }
    size_t size() const { return mapped; }
    bool grow(size_t size)
    {
        size = wholePages(size);
        void* moved =
            map ? mremap(map, mapped, size, MREMAP_MAYMOVE)
                : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (moved == MAP_FAILED) return false;
        map = moved;
        mapped = size;
        return true;
    }
};

// Reads all of `fd` in large blocks into `room`, at most `maxBytes`
// (tooLarge when there is more; a stream is read no further than one byte
// past the limit); see readInput for `magic`. A regular file whose size is
// already past the limit is refused before any byte is read. Otherwise its
// size is only a first guess, so a file that grows or shrinks meanwhile
// reads whole. `done` is what was read. Returns false when a read fails or
// the room cannot grow, with errno set.
template <class Room>
bool readAll(int fd, Room& room, uint64_t maxBytes, std::string_view magic, bool& tooLarge, size_t& done)
{
    struct stat st {};
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    tooLarge = regular && uint64_t(st.st_size) > maxBytes;
    done = 0;
    if (tooLarge) return true;
    size_t guess = regular ? size_t(st.st_size) : 0;
    // The whole file asked of the disk at once, not window by window as the
    // reads come: a file not in the page cache reads in about the time of
    // one that is.
    if (regular) posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
    // One byte past the size, to find the end without growing the room.
    if (!room.grow(std::min<uint64_t>(std::max<size_t>(guess + 1, 1 << 16), maxBytes + 1))) return false;
    for (;;) {
        if (done == room.size()) {
            if (done > maxBytes) {
                tooLarge = true;
                break;
            }
            if (!room.grow(std::min<uint64_t>(room.size() * 2, maxBytes + 1))) return false;
        }
        ssize_t n = ::read(fd, room.data() + done, room.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        done += size_t(n);
        if (done >= magic.size() && !std::equal(magic.begin(), magic.end(), room.data())) break;
    }
    done = std::min<size_t>(done, size_t(maxBytes));
    return true;
}

// Opens `path` ("-": standard input) and reads it with `read`, which
// returns as readAll does. Returns as readInput does.
template <class Read>
bool readPath(const std::string& path, std::string& error, uint64_t maxBytes, Read read)
{
    int fd = path == "-" ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string shown = path == "-" ? std::string("standard input") : path;
    if (fd < 0) {
        error = "cannot read " + path + ": " + openFailureReason(errno);
        return false;
    }
    bool tooLarge = false;
    bool ok = read(fd, tooLarge);
    int readErrno = errno;
    if (fd != STDIN_FILENO) ::close(fd);
    if (!ok) error = "cannot read " + shown + ": " + std::strerror(readErrno);
    if (ok && tooLarge)
        error = "cannot read " + shown + ": it is larger than the input limit of " + std::to_string(maxBytes) +
                " bytes (--max-input raises it)";
    return ok && !tooLarge;
}

}  // namespace

std::string openFailureReason(int err)
{
    return err == ELOOP ? "a loop of symbolic links" : std::strerror(err);
}

bool readInput(const std::string& path, std::vector<uint8_t>& bytes, std::string& error, uint64_t maxBytes,
               std::string_view magic)
{
    bytes.clear();
    return readPath(path, error, maxBytes, [&](int fd, bool& tooLarge) {
        VectorRoom room{bytes};
        size_t done = 0;
        bool ok = readAll(fd, room, maxBytes, magic, tooLarge, done);
        bytes.resize(ok ? done : 0);
        return ok;
    });
}

InputBuffer::~InputBuffer()
{
    if (map_) munmap(map_, mapped_);
}

void InputBuffer::release(std::span<const uint8_t> part) const
{
    auto first = reinterpret_cast<uintptr_t>(part.data()), last = first + part.size();
    first = (first + pageSize() - 1) / pageSize() * pageSize();
    last = last / pageSize() * pageSize();
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

bool readInput(const std::string& path, InputBuffer& input, std::string& error, uint64_t maxBytes,
               std::string_view magic)
{
    return readPath(path, error, maxBytes, [&](int fd, bool& tooLarge) {
        MappedRoom room{input.map_, input.mapped_};
        return readAll(fd, room, maxBytes, magic, tooLarge, input.size_);
    });
}

std::shared_ptr<const void> keepPart(const std::shared_ptr<const InputBuffer>& input, std::span<const uint8_t> part)
{
    return std::shared_ptr<const void>(part.data(), [input, part](const void*) { input->release(part); });
}
