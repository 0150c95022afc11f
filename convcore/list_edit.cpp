#include "list_edit.h"

#include <algorithm>
#include <bit>
#include <cstring>

void refuseAppend(EventList& list)
{
    GlobalFree(*list.eventBlock);
    *list.eventBlock = nullptr;
}

namespace {

// Bytes 3 and 4 of a record (status, then the meta kind) as one number.
inline uint32_t statusAndKind(const Event& e) { return uint32_t(e.bytes[3]) | uint32_t(e.bytes[4]) << 8; }
constexpr uint32_t END_EVENT_BYTES = STATUS_META | uint32_t(EV_END) << 8;
constexpr uint32_t DELETED_BYTES = STATUS_META | uint32_t(EV_DELETED) << 8;

}  // namespace

void purgeDeleted(EventList& list)
{
    Event* read = list.first;
    Event* write = list.first;
    size_t dropped = 0;
    // Every record is copied down and the write position moves on past the
    // kept ones only, without a branch: removed records come in no pattern a
    // branch could guess. A removed record copied down lies at or above
    // `write`, so the next kept record or the end event covers it.
    for (uint32_t bytes; (bytes = statusAndKind(*read)) != END_EVENT_BYTES; ++read) {
        bool removed = bytes == DELETED_BYTES;
        *write = *read;
        write += !removed;
        dropped += removed;
    }
    *write = *read;
    *list.used -= int32_t(8 * dropped);
}

namespace {

// The latest time or note end before the first end event, and that event,
// in one walk.
struct EndScan {
    int32_t latest;
    size_t endIndex;
};

EndScan scanToEnd(const Event* first)
{
    int32_t latest = 0;
    const Event* e = first;
    if constexpr (std::endian::native == std::endian::little) {
        // Each record read as one word: time in bits 0-23, status 24-31,
        // byte 4 in 32-39 and a note's length in 40-55.
        for (;; ++e) {
            uint64_t word;
            std::memcpy(&word, e->bytes, sizeof word);
            if (((word >> 24) & 0xFFFF) == (uint64_t(EV_END) << 8 | STATUS_META)) break;
            // All ones for a note (status bit 7 clear), else zero: no branch.
            uint32_t lengthMask = uint32_t((word >> 31) & 1) - 1u;
            int32_t end = int32_t(word & 0xFFFFFF) + int32_t(uint32_t(word >> 40) & 0xFFFF & lengthMask);
            latest = std::max(latest, end);
        }
    } else {
        for (; !isEndEvent(*e); ++e) latest = std::max(latest, recordEnd(*e));
    }
    return EndScan{latest, size_t(e - first)};
}

// A note can end past the largest 24-bit time; stored as is, the end time
// would wrap to an early tick and the end event would no longer come last.
int32_t storable(int32_t latest) { return std::min(latest, MAX_EVENT_TIME); }

}  // namespace

int32_t latestEnd(const Event* first) { return scanToEnd(first).latest; }

void setEndTime(Event* first)
{
    EndScan scan = scanToEnd(first);
    setEventTime(first[scan.endIndex], storable(scan.latest));
}

void raiseEndTime(Event* first)
{
    EndScan scan = scanToEnd(first);
    int32_t latest = storable(scan.latest);
    Event& end = first[scan.endIndex];
    if (latest > eventTime(end)) setEventTime(end, latest);
}

void parkEndEvent(Event* first) { setEventTime(first[scanToEnd(first).endIndex], MAX_EVENT_TIME); }
