// The note-off forms read with a track's notes, found again by note identity
// when the converted list is written back. Each identity keeps its forms as
// a stack: a note takes the form read last among those left.
#pragma once

#include <cstdint>
#include <vector>

struct NoteOffForm {
    uint8_t statusKind = 0x80;  // 0x80, 0x90 for a note-on of velocity 0, 0 for none (left sounding)
    uint8_t velocity = 64;
    bool operator==(const NoteOffForm&) const = default;
};

struct NoteOffRecord {
    uint64_t identity = 0;
    NoteOffForm form;
};

// The note's time, key, channel, length and velocity in one number.
inline uint64_t noteIdentity(uint32_t time, uint8_t key, uint8_t channel, uint32_t length, uint8_t velocity)
{
    return uint64_t(time & 0xFFFFFF) | uint64_t(key & 0x7F) << 24 | uint64_t(channel & 0x0F) << 31 |
           uint64_t(length & 0xFFFF) << 35 | uint64_t(velocity & 0x7F) << 51;
}

// The stacks of the identities that hold a form other than `defaultForm`;
// every other identity finds the default, whichever of its forms it takes.
struct NoteOffTable {
    struct Slot {
        uint64_t identity;
        uint32_t top;  // 1 + index into forms; 0: the stack is empty
    };
    struct Entry {
        NoteOffForm form;
        uint32_t below;  // like top
    };
    std::vector<Slot> slots;  // open addressing; empty, or a power of two long
    std::vector<Entry> forms;
    NoteOffForm defaultForm;
};

// Builds the table from the records in the order they were read.
NoteOffTable buildNoteOffTable(const std::vector<NoteOffRecord>& read, NoteOffForm defaultForm);

// The form of the next note of this identity, taken off its stack; the
// default once the stack is empty.
NoteOffForm takeNoteOff(NoteOffTable& table, uint64_t identity);
