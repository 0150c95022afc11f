/*
 * Builds and queries per-identity stacks of note-off forms. buildNoteOffTable counts the records
 * whose form differs from the default and sizes an open-addressed slot table from that count. It
 * then marks those identities and pushes every record of a marked identity onto a linked stack in
 * read order. takeNoteOff pops the most recently pushed form that is left.
 */
#include "lists/note_offs.h"

#include <bit>
#include <cstddef>

namespace {

constexpr uint64_t NO_IDENTITY = ~uint64_t(0);  // identities use 58 bits

size_t slotOf(const NoteOffTable& table, uint64_t identity)
{
    size_t mask = table.slots.size() - 1;
    // A multiplicative hash picks the starting slot; linear probing stops at the identity's slot
    // or at an empty one.
    size_t at = size_t((identity * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (table.slots[at].identity != identity && table.slots[at].identity != NO_IDENTITY) at = (at + 1) & mask;
    return at;
}

}  // namespace

NoteOffTable buildNoteOffTable(const std::vector<NoteOffRecord>& read, NoteOffForm defaultForm)
{
    NoteOffTable table;
    table.defaultForm = defaultForm;
    size_t special = 0;
    for (const NoteOffRecord& r : read) special += !(r.form == defaultForm);
    if (special == 0) return table;  // every note finds the default
    // At least twice the number of special records plus two, rounded up to a power of two, so an
    // empty slot always ends a probe and the mask works; 3 special records give 8 slots.
    table.slots.assign(std::bit_ceil(special * 2 + 2), NoteOffTable::Slot{NO_IDENTITY, 0});
    // An identity needs its stack only if a form on it differs from the default.
    for (const NoteOffRecord& r : read)
        if (!(r.form == defaultForm)) table.slots[slotOf(table, r.identity)].identity = r.identity;
    for (const NoteOffRecord& r : read) {
        NoteOffTable::Slot& slot = table.slots[slotOf(table, r.identity)];
        // Records of unmarked identities are not stored, because a lookup gives them the default
        // anyway.
        if (slot.identity != r.identity) continue;
        table.forms.push_back({r.form, slot.top});
        slot.top = uint32_t(table.forms.size());
    }
    return table;
}

NoteOffForm takeNoteOff(NoteOffTable& table, uint64_t identity)
{
    if (table.slots.empty()) return table.defaultForm;
    NoteOffTable::Slot& slot = table.slots[slotOf(table, identity)];
    if (slot.identity != identity || slot.top == 0) return table.defaultForm;
    const NoteOffTable::Entry& entry = table.forms[slot.top - 1];
    slot.top = entry.below;
    return entry.form;
}
