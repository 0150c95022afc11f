// The notes open on each channel and key of a track, first on first off:
// how a note-off is paired with its note-on wherever a track's notes are
// read (the converters' lists and the song's model).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// A queue per channel and key threaded through the notes; a slot is
// channel << 7 | key.
struct OpenNotes {
    std::array<uint32_t, 16 * 128> head{}, tail{};  // 1 + note number; 0: none open
    std::vector<size_t> at;                          // by note number: the note's place in the caller's list
    std::vector<uint32_t> next;                      // by note number: like head
};

inline void openNote(OpenNotes& open, int slot, size_t at)
{
    uint32_t number = uint32_t(open.at.size()) + 1;
    open.at.push_back(at);
    open.next.push_back(0);
    if (open.tail[slot]) open.next[open.tail[slot] - 1] = number;
    else open.head[slot] = number;
    open.tail[slot] = number;
}

// The place of the first open note of a slot, taken out; false when none is open.
inline bool closeFirst(OpenNotes& open, int slot, size_t& at)
{
    uint32_t number = open.head[slot];
    if (!number) return false;
    at = open.at[number - 1];
    open.head[slot] = open.next[number - 1];
    if (!open.head[slot]) open.tail[slot] = 0;
    return true;
}
