#include "repeat_removal.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace {

constexpr int REPEAT_TABLE_SIZE = 128;  // the note and at most 127 repeats

struct RepeatEntry {
    Event* event;
    bool marked;
};

}  // namespace

namespace {

// Keeps one of the collected notes and marks the rest, as described for
// removeRepeats; the table holds the note and its collected repeats.
void resolveRepeats(RepeatEntry* table, int count, int32_t sixteenth, int32_t thirtySecond)
{
    int survivor = 0;
    int32_t survivorTime = eventTime(*table[0].event);
    int32_t bestOffset = survivorTime % sixteenth;
    int32_t firstLaterStart = INT32_MAX;
    for (int i = 1; i < count; ++i) {
        int32_t t = eventTime(*table[i].event);
        if (t - survivorTime >= thirtySecond) {
            if (t < firstLaterStart) firstLaterStart = t;
        } else if (t % sixteenth < bestOffset) {
            table[survivor].marked = true;
            survivor = i;
            survivorTime = t;
            bestOffset = t % sixteenth;
        } else {
            table[i].marked = true;
        }
    }

    for (int i = 0; i < count; ++i)
        if (table[i].marked) markDeleted(*table[i].event);
    Event& kept = *table[survivor].event;
    if (noteEnd(kept) > firstLaterStart) {
        int32_t cut = firstLaterStart - eventTime(kept) - 1;
        setNoteLength(kept, cut < 1 ? 1 : cut);
    }
}

// A note's link to the next note of its key, with that note's time: most
// notes end before it, which the link tells without a look at that note.
struct KeyLink {
    uint32_t next;  // `count` when there is none
    int32_t nextTime;
};

// What the walks of every note need, built once per list: each note's next
// note of the same key, and the largest time in ranges of records. The pass
// changes lengths and marks but no time or key, so both stay true for the
// whole pass, except that marked notes drop out of the chains (skipped and
// unlinked when met). Heap memory: 8 bytes a record for the chains and,
// for the range maxima, 4 bytes per block of 16 records and per level (one
// level per doubling of the block count: about 4 bytes a record for a
// million records), freed at the end of the pass.
struct RepeatIndex {
    uint32_t count = 0;           // records before the end event
    KeyLink* nextOfKey = nullptr;  // per record (meaningful for notes)
    int32_t* blockMax = nullptr;    // level k, block b: largest time of records [b * 16, (b + 2^k) * 16)
    uint32_t blocks = 0;
    int levels = 0;
};

constexpr uint32_t BLOCK = 16;

bool buildRepeatIndex(RepeatIndex& index, const Event* first)
{
    uint32_t count = 0;
    while (!isEndEvent(first[count])) ++count;
    index.count = count;
    index.blocks = (count + BLOCK - 1) / BLOCK;
    index.levels = 1;
    while ((uint32_t(1) << index.levels) <= index.blocks) ++index.levels;
    index.nextOfKey = static_cast<KeyLink*>(std::malloc(size_t(count) * sizeof(KeyLink) + 1));
    index.blockMax = static_cast<int32_t*>(std::malloc(size_t(index.blocks) * size_t(index.levels) * sizeof(int32_t) + 1));
    if (!index.nextOfKey || !index.blockMax) return false;

    KeyLink lastOfKey[128];
    for (KeyLink& last : lastOfKey) last = KeyLink{count, 0};
    for (uint32_t i = count; i-- > 0;) {
        if (!isNote(first[i])) continue;
        index.nextOfKey[i] = lastOfKey[noteKey(first[i])];
        lastOfKey[noteKey(first[i])] = KeyLink{i, eventTime(first[i])};
    }
    for (uint32_t b = 0; b < index.blocks; ++b) {
        int32_t m = INT32_MIN;
        for (uint32_t i = b * BLOCK; i < count && i < (b + 1) * BLOCK; ++i) m = std::max(m, eventTime(first[i]));
        index.blockMax[b] = m;
    }
    for (int k = 1; k < index.levels; ++k) {
        int32_t* level = index.blockMax + size_t(k) * index.blocks;
        const int32_t* below = level - index.blocks;
        uint32_t half = uint32_t(1) << (k - 1);
        for (uint32_t b = 0; b + (half << 1) <= index.blocks; ++b) level[b] = std::max(below[b], below[b + half]);
    }
    return true;
}

void releaseRepeatIndex(RepeatIndex& index)
{
    std::free(index.nextOfKey);
    std::free(index.blockMax);
    index = RepeatIndex{};
}

// The first record from `from` on that starts at or after `end`, or
// `count`: a scan to the next block edge, a descent over the block maxima,
// a scan inside the block found.
uint32_t firstAtOrAfter(const RepeatIndex& index, const Event* first, uint32_t from, int32_t end)
{
    uint32_t edge = std::min((from + BLOCK - 1) / BLOCK * BLOCK, index.count);
    for (uint32_t i = from; i < edge; ++i)
        if (eventTime(first[i]) >= end) return i;
    if (edge == index.count) return index.count;
    uint32_t b = edge / BLOCK;
    for (int k = index.levels - 1; k >= 0; --k) {
        uint32_t step = uint32_t(1) << k;
        if (b + step <= index.blocks && index.blockMax[size_t(k) * index.blocks + b] < end) b += step;
    }
    for (uint32_t i = b * BLOCK; i < index.count; ++i)
        if (eventTime(first[i]) >= end) return i;
    return index.count;
}

// removeRepeats through the index: the collection follows the note's chain
// instead of walking every record. The walk stops at the first record at or
// after the note's end, found once by firstAtOrAfter. It is not looked for
// when the next note of the key starts that late itself: the walk stops at
// that note or before, and a marked note still stands there with its time.
int removeRepeatsIndexed(RepeatIndex& index, Event* first, uint32_t at, int32_t sixteenth, int32_t thirtySecond)
{
    RepeatEntry table[REPEAT_TABLE_SIZE];
    int count = 0;
    table[count++] = RepeatEntry{first + at, false};
    int32_t end = noteEnd(first[at]);
    uint32_t stop = 0;
    bool stopFound = false;
    KeyLink* link = &index.nextOfKey[at];
    while (link->next < index.count && count < REPEAT_TABLE_SIZE) {
        uint32_t next = link->next;
        if (!stopFound) {
            if (link->nextTime >= end) break;
            stop = firstAtOrAfter(index, first, at + 1, end);
            stopFound = true;
        }
        if (!isNote(first[next])) {
            *link = index.nextOfKey[next];  // marked earlier: unlinked for good
            continue;
        }
        if (next >= stop) break;
        table[count++] = RepeatEntry{first + next, false};
        link = &index.nextOfKey[next];
    }
    if (count == 1) return 0;
    resolveRepeats(table, count, sixteenth, thirtySecond);
    return 1;
}

}  // namespace

int removeRepeats(Event* note, int32_t sixteenth, int32_t thirtySecond)
{
    RepeatEntry table[REPEAT_TABLE_SIZE];
    int count = 0;
    table[count++] = RepeatEntry{note, false};
    int32_t end = noteEnd(*note);
    // Stop at the first record at or after the note's end. A 128th note of
    // the key ends the collection: the table holds 127 repeats.
    for (Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < end && count < REPEAT_TABLE_SIZE; ++e)
        if (isNote(*e) && noteKey(*e) == noteKey(*note)) table[count++] = RepeatEntry{e, false};
    if (count == 1) return 0;
    resolveRepeats(table, count, sixteenth, thirtySecond);
    return 1;
}

void removeAllRepeats(EventList& list, int32_t sixteenth, int32_t thirtySecond, bool directWalks)
{
    // Offsets modulo a sixteenth of 0 have no meaning: at resolutions below 4
    // the pass does nothing.
    if (sixteenth <= 0) return;
    bool foundRepeat = false;
    RepeatIndex index;
    if (!directWalks && buildRepeatIndex(index, list.first)) {
        for (uint32_t i = 0; i < index.count; ++i)
            if (isNote(list.first[i]) && removeRepeatsIndexed(index, list.first, i, sixteenth, thirtySecond))
                foundRepeat = true;
    } else {
        // The direct walks, also when the index's memory cannot be had.
        for (Event* e = list.first; !isEndEvent(*e); ++e)
            if (isNote(*e) && removeRepeats(e, sixteenth, thirtySecond)) foundRepeat = true;
    }
    releaseRepeatIndex(index);
    if (foundRepeat) purgeDeleted(list);
}
