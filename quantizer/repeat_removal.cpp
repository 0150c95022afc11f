#include "repeat_removal.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int REPEAT_TABLE_SIZE = 128;  // the note and at most 127 repeats

struct RepeatEntry {
    Event* event;
    bool marked;
};

// A note and the repeats collected for it, with the choice among them made
// as each comes in: the survivor so far and the earliest later attack.
class RepeatCollection {
public:
    RepeatCollection(Event* note, int32_t sixteenth, int32_t thirtySecond)
        : sixteenth(sixteenth), thirtySecond(thirtySecond), survivorTime(eventTime(*note)),
          bestOffset(survivorTime % sixteenth)
    {
        table[count++] = RepeatEntry{note, false};
    }

    bool full() const { return count == REPEAT_TABLE_SIZE; }

    // Takes the next repeat in. One a thirty-second or more after the
    // survivor is a later attack: it only cuts the survivor (true is
    // returned). Of the others and the survivor, the one nearest after a
    // sixteenth-note point survives, the earlier on a tie; the other is marked.
    bool add(Event* repeat)
    {
        int i = count++;
        table[i] = RepeatEntry{repeat, false};
        int32_t t = eventTime(*repeat);
        if (t - survivorTime >= thirtySecond) {
            firstLaterStart = std::min(firstLaterStart, t);
            return true;
        }
        if (t % sixteenth < bestOffset) {
            table[survivor].marked = true;
            survivor = i;
            survivorTime = t;
            bestOffset = t % sixteenth;
        } else {
            table[i].marked = true;
        }
        return false;
    }

    // Removes the marked notes and cuts the survivor to end one tick before
    // the first later attack, as described for removeRepeats. Returns 1
    // when a repeat was collected, else 0 with nothing changed.
    int finish()
    {
        if (count == 1) return 0;
        for (int i = 0; i < count; ++i)
            if (table[i].marked) markDeleted(*table[i].event);
        Event& kept = *table[survivor].event;
        if (noteEnd(kept) > firstLaterStart) {
            int32_t cut = firstLaterStart - eventTime(kept) - 1;
            setNoteLength(kept, cut < 1 ? 1 : cut);
        }
        return 1;
    }

private:
    int32_t sixteenth, thirtySecond;
    RepeatEntry table[REPEAT_TABLE_SIZE];
    int count = 0;
    int survivor = 0;
    int32_t survivorTime, bestOffset;
    int32_t firstLaterStart = INT32_MAX;
};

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
    bool timeOrdered = false;       // the records' times never fall
    bool notesTimeOrdered = false;  // the notes' times never fall (also where other records' do)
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
    index.blockMax =
        static_cast<int32_t*>(std::malloc(size_t(index.blocks) * size_t(index.levels) * sizeof(int32_t) + 1));
    if (!index.nextOfKey || !index.blockMax) return false;

    KeyLink lastOfKey[128];
    for (KeyLink& last : lastOfKey) last = KeyLink{count, 0};
    index.notesTimeOrdered = true;
    int32_t laterNoteTime = INT32_MAX;
    for (uint32_t i = count; i-- > 0;) {
        if (!isNote(first[i])) continue;
        int32_t t = eventTime(first[i]);
        index.nextOfKey[i] = lastOfKey[noteKey(first[i])];
        lastOfKey[noteKey(first[i])] = KeyLink{i, t};
        if (t > laterNoteTime) index.notesTimeOrdered = false;
        laterNoteTime = t;
    }
    index.timeOrdered = true;
    for (uint32_t i = 1; i < count && index.timeOrdered; ++i)
        index.timeOrdered = eventTime(first[i - 1]) <= eventTime(first[i]);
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
// instead of walking every record. A next note of the key at or after the
// note's end ends it: the walk stops at that note or before. Otherwise the
// walk would stop at the first record at or after the note's end, found
// once by firstAtOrAfter; in a list in time order every record before that
// one starts before the end, so the test on the next note's time alone
// decides. Where the notes come in time order, the notes of the chain
// behind a later attack start no earlier: later attacks too, they change
// nothing, and the collection ends at the first.
int removeRepeatsIndexed(RepeatIndex& index, Event* first, uint32_t at, int32_t sixteenth, int32_t thirtySecond)
{
    RepeatCollection collection(first + at, sixteenth, thirtySecond);
    int32_t end = noteEnd(first[at]);
    uint32_t stop = index.count;
    bool stopFound = index.timeOrdered;
    KeyLink* link = &index.nextOfKey[at];
    while (link->next < index.count && !collection.full()) {
        uint32_t next = link->next;
        if (link->nextTime >= end) break;
        if (!isNote(first[next])) {
            *link = index.nextOfKey[next];  // marked earlier: unlinked for good
            continue;
        }
        if (!stopFound) {
            stop = firstAtOrAfter(index, first, at + 1, end);
            stopFound = true;
        }
        if (next >= stop) break;
        if (collection.add(first + next) && index.notesTimeOrdered) break;
        link = &index.nextOfKey[next];
    }
    return collection.finish();
}

constexpr size_t UNBOUNDED = SIZE_MAX;

// The direct walk: from the note on, record by record, up to the first
// record at or after the note's end. Returns -1, with nothing changed, when
// it would pass more than `limit` records; else as removeRepeats.
int removeRepeatsByWalk(Event* note, int32_t sixteenth, int32_t thirtySecond, size_t limit)
{
    RepeatCollection collection(note, sixteenth, thirtySecond);
    int32_t end = noteEnd(*note);
    // Stop at the first record at or after the note's end. A 128th note of
    // the key ends the collection: the table holds 127 repeats.
    for (Event* e = note + 1; !isEndEvent(*e) && eventTime(*e) < end && !collection.full(); ++e) {
        if (size_t(e - note) > limit) return -1;
        if (isNote(*e) && noteKey(*e) == noteKey(*note)) collection.add(e);
    }
    return collection.finish();
}

// The index, built when a walk first runs long; failing its memory, every
// walk goes record by record.
struct LazyIndex {
    enum { NOT_BUILT, BUILT, UNAVAILABLE } state = NOT_BUILT;
    RepeatIndex index;
};

int removeRepeatsOf(LazyIndex& lazy, Event* first, Event* note, int32_t sixteenth, int32_t thirtySecond,
                    size_t walkLimit)
{
    if (lazy.state == LazyIndex::NOT_BUILT) {
        int found = removeRepeatsByWalk(note, sixteenth, thirtySecond, walkLimit);
        if (found >= 0) return found;
        lazy.state = buildRepeatIndex(lazy.index, first) ? LazyIndex::BUILT : LazyIndex::UNAVAILABLE;
    }
    if (lazy.state == LazyIndex::BUILT)
        return removeRepeatsIndexed(lazy.index, first, uint32_t(note - first), sixteenth, thirtySecond);
    return removeRepeatsByWalk(note, sixteenth, thirtySecond, UNBOUNDED);
}

// removeRepeats on every note, in an order that gives the same result with
// most walks left out. A collection reads times (never changed), and marks
// and changes only notes of its own key, so the keys can be taken each in
// its own order, interleaved: a note is taken up when the next note of its
// key is met. Its walk finds nothing when that note starts at or after its
// end, for it would stop there or before; a note with no later note of its
// key finds nothing at all. The remaining walks go record by record up to
// `walkLimit` records, through the index beyond.
bool removeRepeatsByKey(Event* first, int32_t sixteenth, int32_t thirtySecond, size_t walkLimit)
{
    Event* waiting[128] = {};  // per key, the note not taken up yet
    LazyIndex lazy;
    bool foundRepeat = false;
    for (Event* e = first; !isEndEvent(*e); ++e) {
        if (!isNote(*e)) continue;
        Event*& earlier = waiting[noteKey(*e)];
        // A waiting note is still a note: only the notes of its key before
        // it could have marked it, and they were all taken up.
        if (earlier && eventTime(*e) < noteEnd(*earlier) &&
            removeRepeatsOf(lazy, first, earlier, sixteenth, thirtySecond, walkLimit))
            foundRepeat = true;
        earlier = isNote(*e) ? e : nullptr;  // the walk may have marked it
    }
    releaseRepeatIndex(lazy.index);
    return foundRepeat;
}

}  // namespace

int removeRepeats(Event* note, int32_t sixteenth, int32_t thirtySecond)
{
    return removeRepeatsByWalk(note, sixteenth, thirtySecond, UNBOUNDED);
}

void removeAllRepeats(EventList& list, int32_t sixteenth, int32_t thirtySecond, bool directWalks, size_t walkLimit)
{
    // Offsets modulo a sixteenth of 0 have no meaning: at resolutions below 4
    // the pass does nothing.
    if (sixteenth <= 0) return;
    bool foundRepeat = false;
    if (!directWalks) {
        foundRepeat = removeRepeatsByKey(list.first, sixteenth, thirtySecond, walkLimit);
    } else {
        for (Event* e = list.first; !isEndEvent(*e); ++e)
            if (isNote(*e) && removeRepeats(e, sixteenth, thirtySecond)) foundRepeat = true;
    }
    if (foundRepeat) purgeDeleted(list);
}
