#include "note_changes.h"

#include <algorithm>
#include <cstring>
#include <iterator>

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

// The notes of a list as sorted keys. A list in time order gives them sorted
// but for the notes that share a time, which are put in order here.
std::vector<uint64_t> sortedNoteKeys(const std::vector<Event>& list)
{
    std::vector<uint64_t> keys;
    keys.reserve(list.size());
    for (const Event& e : list)
        if (isNote(e)) keys.push_back(noteKeyByTime(e));
    for (size_t first = 0; first < keys.size();) {
        size_t last = first + 1;
        while (last < keys.size() && timeOf(keys[last]) == timeOf(keys[first])) ++last;
        std::sort(keys.begin() + ptrdiff_t(first), keys.begin() + ptrdiff_t(last));
        if (last < keys.size() && timeOf(keys[last]) < timeOf(keys[first])) {  // not in time order
            std::sort(keys.begin(), keys.end());
            break;
        }
        first = last;
    }
    return keys;
}

// Keys grouped by channel and key, each group keeping the keys' order; `start`
// gets where each group begins (and the end).
std::vector<uint64_t> groupByChannelKey(const std::vector<uint64_t>& keys, std::vector<uint32_t>& start)
{
    constexpr size_t GROUPS = 16 * 128;
    start.assign(GROUPS + 1, 0);
    for (uint64_t key : keys) ++start[channelKeyOf(key) + 1];
    for (size_t g = 0; g < GROUPS; ++g) start[g + 1] += start[g];
    std::vector<uint64_t> grouped(keys.size());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint64_t key : keys) grouped[fill[channelKeyOf(key)]++] = key;
    return grouped;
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
    std::vector<uint64_t> restA, restB;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(restA));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(restB));
    std::vector<uint32_t> startA, startB;
    std::vector<uint64_t> groupedA = groupByChannelKey(restA, startA), groupedB = groupByChannelKey(restB, startB);
    for (size_t g = 0; g + 1 < startA.size(); ++g) {
        size_t a = startA[g], endA = startA[g + 1], b = startB[g], endB = startB[g + 1];
        // A note that kept its start was changed (a rolled note shortened
        // beside its new strokes); the others pair up in time order, moved.
        size_t changed = 0;
        for (size_t i = a, j = b; i < endA && j < endB;) {
            uint32_t ta = timeOf(groupedA[i]), tb = timeOf(groupedB[j]);
            if (ta == tb) ++changed, ++i, ++j;
            else if (ta < tb) ++i;
            else ++j;
        }
        size_t moved = std::min(endA - a, endB - b) - changed;
        summary.changed += changed;
        summary.moved += moved;
        summary.added += endB - b - changed - moved;
        summary.removed += endA - a - changed - moved;
    }
    auto others = [](const std::vector<Event>& list) {
        return long(std::count_if(list.begin(), list.end(), [](const Event& e) { return !isNote(e) && !isEndEvent(e); }));
    };
    summary.eventsAdded = others(after) - others(before);
    return summary;
}
