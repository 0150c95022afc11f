#include "lists/note_changes.h"

#include <algorithm>
#include <cstring>

bool sameList(const std::vector<Event>& a, const std::vector<Event>& b)
{
    static_assert(sizeof(Event) == 8, "a record is its eight bytes");
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Event)) == 0);
}

namespace {

// A note as the comparison sees it: its time, channel, key, length and
// velocity as one number that orders notes by these in turn.
uint64_t noteKeyByTime(const Event& e)
{
    return uint64_t(eventTime(e)) << 35 | uint64_t(noteChannel(e)) << 31 | uint64_t(noteKey(e)) << 24 |
           uint64_t(noteLength(e)) << 8 | noteVelocity(e);
}

uint32_t channelKeyOf(uint64_t key) { return uint32_t(key >> 24 & 0x7FF); }
uint32_t timeOf(uint64_t key) { return uint32_t(key >> 35); }

// The same note keyed by channel and key first, then time, length and
// velocity (times take 24 bits).
uint64_t groupKeyOf(uint64_t key)
{
    return uint64_t(channelKeyOf(key)) << 48 | uint64_t(timeOf(key)) << 24 | (key & 0xFFFFFF);
}
uint32_t groupOf(uint64_t groupKey) { return uint32_t(groupKey >> 48); }
uint32_t groupTimeOf(uint64_t groupKey) { return uint32_t(groupKey >> 24 & 0xFFFFFF); }

// The notes of a list as sorted keys. A list in time order gives them sorted
// but for the notes that share a time, which are put in order here as they come.
std::vector<uint64_t> sortedNoteKeys(const std::vector<Event>& list)
{
    std::vector<uint64_t> keys;
    keys.reserve(list.size());
    for (const Event& e : list)
        if (isNote(e)) keys.push_back(noteKeyByTime(e));
    for (size_t i = 1; i < keys.size(); ++i) {
        uint64_t key = keys[i];
        if (key >= keys[i - 1]) continue;
        if (timeOf(key) < timeOf(keys[i - 1])) {  // not in time order
            std::sort(keys.begin(), keys.end());
            break;
        }
        size_t at = i;
        for (; at > 0 && keys[at - 1] > key; --at) keys[at] = keys[at - 1];
        keys[at] = key;
    }
    return keys;
}

// The keys of `was` not in `now` (as multisets) to `gone`, those of `now`
// not in `was` to `come`, in one walk over both.
void differences(const std::vector<uint64_t>& was, const std::vector<uint64_t>& now, std::vector<uint64_t>& gone,
                 std::vector<uint64_t>& come)
{
    size_t i = 0, j = 0;
    while (i < was.size() && j < now.size()) {
        if (was[i] < now[j]) gone.push_back(was[i++]);
        else if (now[j] < was[i]) come.push_back(now[j++]);
        else ++i, ++j;
    }
    gone.insert(gone.end(), was.begin() + ptrdiff_t(i), was.end());
    come.insert(come.end(), now.begin() + ptrdiff_t(j), now.end());
}

// Sorted keys as group keys, grouped by channel and key, each group in the
// keys' order.
std::vector<uint64_t> byGroup(const std::vector<uint64_t>& keys)
{
    std::vector<uint64_t> grouped(keys.size());
    constexpr size_t GROUPS = 16 * 128;
    if (keys.size() < 256) {  // few: sorted; else counted out by group, which keeps their order
        std::transform(keys.begin(), keys.end(), grouped.begin(), groupKeyOf);
        std::sort(grouped.begin(), grouped.end());
        return grouped;
    }
    std::vector<uint32_t> fill(GROUPS + 1, 0);
    for (uint64_t key : keys) ++fill[channelKeyOf(key) + 1];
    for (size_t g = 0; g < GROUPS; ++g) fill[g + 1] += fill[g];
    for (uint64_t key : keys) grouped[fill[channelKeyOf(key)]++] = groupKeyOf(key);
    return grouped;
}

// The end of the group that starts at `from`.
size_t groupEnd(const std::vector<uint64_t>& grouped, size_t from)
{
    size_t end = from;
    while (end < grouped.size() && groupOf(grouped[end]) == groupOf(grouped[from])) ++end;
    return end;
}

}  // namespace

NoteChanges compareNotes(const std::vector<Event>& before, const std::vector<Event>& after)
{
    NoteChanges summary;
    if (sameList(before, after)) {  // nothing changed: only the count
        summary.notes = size_t(std::count_if(after.begin(), after.end(), [](const Event& e) { return isNote(e); }));
        return summary;
    }
    std::vector<uint64_t> was = sortedNoteKeys(before), now = sortedNoteKeys(after);
    summary.notes = now.size();
    // Notes kept exactly drop out; the rest of each channel and key pair up
    // in time order.
    std::vector<uint64_t> gone, come;
    differences(was, now, gone, come);
    std::vector<uint64_t> groupedA = byGroup(gone), groupedB = byGroup(come);
    for (size_t a = 0, b = 0; a < groupedA.size() || b < groupedB.size();) {
        // The next group of either side, and its extent on both.
        uint32_t group = std::min(a < groupedA.size() ? groupOf(groupedA[a]) : UINT32_MAX,
                                  b < groupedB.size() ? groupOf(groupedB[b]) : UINT32_MAX);
        size_t endA = a < groupedA.size() && groupOf(groupedA[a]) == group ? groupEnd(groupedA, a) : a;
        size_t endB = b < groupedB.size() && groupOf(groupedB[b]) == group ? groupEnd(groupedB, b) : b;
        // A note that kept its start was changed (a rolled note shortened
        // beside its new strokes); the others pair up in time order, moved.
        size_t changed = 0;
        for (size_t i = a, j = b; i < endA && j < endB;) {
            uint32_t ta = groupTimeOf(groupedA[i]), tb = groupTimeOf(groupedB[j]);
            if (ta == tb) ++changed, ++i, ++j;
            else if (ta < tb) ++i;
            else ++j;
        }
        size_t moved = std::min(endA - a, endB - b) - changed;
        summary.changed += changed;
        summary.moved += moved;
        summary.added += endB - b - changed - moved;
        summary.removed += endA - a - changed - moved;
        a = endA;
        b = endB;
    }
    auto others = [](const std::vector<Event>& list) {
        return long(
            std::count_if(list.begin(), list.end(), [](const Event& e) { return !isNote(e) && !isEndEvent(e); }));
    };
    summary.eventsAdded = others(after) - others(before);
    return summary;
}
