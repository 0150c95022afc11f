// Sorting a list stably by compareEvents, in about linear time for the
// lists converters leave: sorted records with a few changed in place and an
// appended tail.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "list_edit.h"

namespace {

bool ordersBefore(const Event& a, const Event& b) { return compareEvents(a, b) < 0; }

// kindRank * 2, plus 1 for the end event itself, by the record's class
// (note, channel event, meta event) and byte 4.
struct RankCodes {
    enum Class { NOTE, CHANNEL, META };
    uint8_t code[3][256];
    constexpr RankCodes() : code()
    {
        for (int b = 0; b < 256; ++b) {
            code[NOTE][b] = 3 * 2;
            code[CHANNEL][b] = code[META][b] = 2 * 2;
        }
        for (int c : {CHANNEL, META}) {
            code[c][EV_PHRASE] = 0 * 2;
            code[c][EV_TEMPO] = 1 * 2;
            code[c][EV_END] = 4 * 2;
        }
        code[META][EV_END] = 4 * 2 + 1;  // behind a channel event whose byte 4 is EV_END
    }
};
constexpr RankCodes rankCodes;

// One number per record that orders like compareEvents: time, then rank,
// then the end event behind a channel event that shares its rank. 28 bits.
// Without a branch: records of equal and of different times, notes and
// others, come mixed in no pattern a branch could guess.
inline uint32_t sortKey(const Event& e)
{
    uint32_t status = e.bytes[3], kind = e.bytes[4];
    // NOTE below 0x80, CHANNEL from 0x80, META at STATUS_META (0xFF).
    uint32_t recordClass = (status >> 7) + ((status + 1) >> 8);
    return uint32_t(eventTime(e)) << 4 | rankCodes.code[recordClass][kind];
}

// A record to be sorted in, with its place in the whole order: the key
// above the record's index in the list, so equal keys keep list order.
struct SortItem {
    uint64_t order;
    Event record;
};

inline uint64_t orderOf(uint32_t key, size_t index) { return uint64_t(key) << 32 | index; }
inline uint32_t keyOf(const SortItem& item) { return uint32_t(item.order >> 32); }

constexpr int KEY_BITS = 28;
constexpr int DIGIT_BITS = 8;  // four passes over small tables; measured no slower than wider digits
constexpr int PASSES = (KEY_BITS + DIGIT_BITS - 1) / DIGIT_BITS;
constexpr size_t DIGITS = size_t(1) << DIGIT_BITS;
// Below this many items the counting tables cost more than a comparison sort.
constexpr size_t RADIX_FROM = 512;

// Stable LSD radix sort of the items by key (a digit all keys share is
// skipped). The items come in list order, so the result is in `order`.
// False when its scratch memory cannot be had.
bool radixSort(SortItem* items, size_t count)
{
    // Heap memory: a second array of items and the counting tables.
    void* memory = std::malloc(count * sizeof(SortItem) + PASSES * DIGITS * sizeof(uint32_t));
    if (!memory) return false;
    SortItem* spare = static_cast<SortItem*>(memory);
    uint32_t* tables = reinterpret_cast<uint32_t*>(spare + count);
    std::memset(tables, 0, PASSES * DIGITS * sizeof(uint32_t));
    for (size_t i = 0; i < count; ++i) {
        uint32_t key = keyOf(items[i]);
        for (int pass = 0; pass < PASSES; ++pass)
            ++tables[pass * DIGITS + ((key >> (pass * DIGIT_BITS)) & (DIGITS - 1))];
    }
    uint32_t firstKey = keyOf(items[0]);
    SortItem* from = items;
    SortItem* to = spare;
    for (int pass = 0; pass < PASSES; ++pass) {
        uint32_t* offsets = tables + pass * DIGITS;
        int shift = pass * DIGIT_BITS;
        if (offsets[(firstKey >> shift) & (DIGITS - 1)] == count) continue;  // one digit for all
        uint32_t sum = 0;  // a list holds fewer than 2^28 records
        for (size_t d = 0; d < DIGITS; ++d) {
            uint32_t n = offsets[d];
            offsets[d] = sum;
            sum += n;
        }
        for (size_t i = 0; i < count; ++i) to[offsets[(keyOf(from[i]) >> shift) & (DIGITS - 1)]++] = from[i];
        std::swap(from, to);
    }
    if (from != items) std::memcpy(items, from, count * sizeof(SortItem));
    std::free(memory);
    return true;
}

// Insertion sort by order while it moves at most about four items per item:
// records appended note by note come nearly in order. Returns whether it
// finished; if not, the items that were not reached are still in list order
// behind a sorted front, so equal keys stay in list order throughout.
bool sortNearlyInOrder(SortItem* items, size_t count)
{
    size_t movesLeft = 4 * count;
    for (size_t i = 1; i < count; ++i) {
        if (items[i - 1].order < items[i].order) continue;
        SortItem item = items[i];
        size_t j = i;
        // An insertion once begun is finished: a sorted front, whatever the moves.
        for (; j > 0 && items[j - 1].order > item.order; --j) items[j] = items[j - 1];
        items[j] = item;
        size_t moved = i - j;
        if (moved >= movesLeft) return i + 1 == count;
        movesLeft -= moved;
    }
    return true;
}

bool sortItems(SortItem* items, size_t count)
{
    if (sortNearlyInOrder(items, count)) return true;
    // The radix sort is stable by key, and equal keys are in list order.
    if (count >= RADIX_FROM) return radixSort(items, count);
    // Orders are all different: any sort by them is the stable order.
    std::sort(items, items + count, [](const SortItem& a, const SortItem& b) { return a.order < b.order; });
    return true;
}

// Whether record `r` belongs behind the item: by time first, the key and
// index only when the times are equal.
inline bool goesBehind(const Event& r, size_t index, const SortItem& item)
{
    uint32_t time = uint32_t(eventTime(r)), itemTime = keyOf(item) >> 4;
    if (time != itemTime) return time > itemTime;
    return orderOf(sortKey(r), index) > item.order;
}

// The records to be sorted in and the places in the head they were taken
// from, in heap memory freed with it.
struct TakenRecords {
    SortItem* items;
    uint32_t* places;  // ascending
    size_t itemCount = 0, placeCount = 0;

    TakenRecords(size_t count, size_t headCount)
        : items(static_cast<SortItem*>(std::malloc(count * sizeof(SortItem)))),
          places(static_cast<uint32_t*>(std::malloc(headCount * sizeof(uint32_t) + 1)))
    {
    }
    ~TakenRecords()
    {
        std::free(items);
        std::free(places);
    }
    TakenRecords(const TakenRecords&) = delete;
    TakenRecords& operator=(const TakenRecords&) = delete;
    bool haveMemory() const { return items && places; }
};

// How many records at the head's start are in key order. Every key is
// formed: a test on equal times first would be guessed wrong at every chord.
size_t leadingRecordsInOrder(const Event* begin, size_t headCount)
{
    size_t inOrder = headCount > 0 ? 1 : 0;
    for (uint32_t lastKey = headCount > 0 ? sortKey(begin[0]) : 0; inOrder < headCount; ++inOrder) {
        uint32_t key = sortKey(begin[inOrder]);
        if (key < lastKey) break;
        lastKey = key;
    }
    return inOrder;
}

// Step 1: the head's records that keep the key order stay; the others, and
// every record of the tail, become items.
void takeOutOfOrderRecords(const Event* begin, size_t headCount, size_t count, TakenRecords& taken)
{
    size_t inOrder = leadingRecordsInOrder(begin, headCount);
    size_t lastKept = inOrder - 1;  // the loop below runs only when the head has a record
    for (size_t i = inOrder; i < headCount; ++i) {
        // Kept when not before the last kept record; the time mostly decides.
        uint32_t time = uint32_t(eventTime(begin[i])), lastTime = uint32_t(eventTime(begin[lastKept]));
        if (time > lastTime || (time == lastTime && sortKey(begin[i]) >= sortKey(begin[lastKept]))) {
            lastKept = i;
        } else {
            taken.places[taken.placeCount++] = uint32_t(i);
            taken.items[taken.itemCount++] = SortItem{orderOf(sortKey(begin[i]), i), begin[i]};
        }
    }
    for (size_t i = headCount; i < count; ++i)
        taken.items[taken.itemCount++] = SortItem{orderOf(sortKey(begin[i]), i), begin[i]};
}

// Where the kept records that go behind `item` begin in the kept run
// [segmentStart, k) (k when none does): a short run is found record by
// record, a long one by galloping, then halving.
size_t firstBehind(const Event* begin, size_t segmentStart, size_t k, const SortItem& item)
{
    auto behind = [&](size_t i) { return goesBehind(begin[i], i, item); };
    size_t low = k;
    int shortRun = 8;
    while (shortRun > 0 && low > segmentStart && behind(low - 1)) {
        --low;
        --shortRun;
    }
    if (shortRun == 0 && low > segmentStart && behind(low - 1)) {
        --low;
        for (size_t step = 1; low > segmentStart; step *= 2) {
            size_t probe = low - segmentStart > step ? low - step : segmentStart;
            if (behind(probe)) {
                low = probe;
                continue;
            }
            // The first one behind lies in (probe, low]: halve.
            size_t notBehind = probe;
            while (low - notBehind > 1) {
                size_t mid = notBehind + (low - notBehind) / 2;
                if (behind(mid))
                    low = mid;
                else
                    notBehind = mid;
            }
            break;
        }
    }
    return low;
}

// Step 3: the sorted items and the kept records merged from the back into
// the list. Kept records are the head's records below k but those taken
// out, whose places are places[0 .. t). For each item, the kept records
// that go behind it move up in one piece, then the item goes in front of
// them; between two places taken out the kept records lie back to back.
void mergeFromBack(Event* begin, size_t headCount, size_t count, const TakenRecords& taken)
{
    Event* write = begin + count;
    size_t k = headCount, t = taken.placeCount;
    for (size_t j = taken.itemCount; j-- > 0;) {
        const SortItem& item = taken.items[j];
        for (;;) {
            while (t > 0 && taken.places[t - 1] + 1 == k) {  // a place taken out: nothing to move
                --t;
                --k;
            }
            if (k == 0) break;
            size_t segmentStart = t > 0 ? taken.places[t - 1] + 1 : 0;  // [segmentStart, k) all kept
            size_t low = firstBehind(begin, segmentStart, k, item);    // kept records [low, k) go behind
            size_t run = k - low;
            write -= run;
            if (run && write != begin + low) std::memmove(write, begin + low, run * sizeof(Event));
            k = low;
            if (low > segmentStart) break;  // the record before is not behind the item
        }
        *--write = item.record;
    }
}

// Puts the taken records back where they were: the kept records never moved.
void putBack(Event* begin, const TakenRecords& taken)
{
    for (size_t j = 0; j < taken.itemCount; ++j) begin[uint32_t(taken.items[j].order)] = taken.items[j].record;
}

// The sort in three steps. (1) The records of the head that keep the key
// order (each at least the last one kept) stay where they are; the others,
// and every record of the tail, become items, and the places they leave in
// the head are noted. (2) The items are sorted by (key, index). (3) Items
// and kept records are merged from the back into the list. A list that came
// sorted keeps its whole head, so only the tail is sorted and only the
// records from the first place the tail reaches on are moved; a record
// changed in place (a changed time or kind) costs just itself, not a shift
// of every kept record behind it. A record taken out of the head orders
// before every kept record behind it (it was below one kept before it), so
// a kept record's place in the result is never below its place in the list:
// the merge from the back writes nothing over a record not yet read. Heap
// memory: 16 bytes a record (items), 4 bytes a record taken out of the head
// (its place), and the radix sort's scratch; all freed before returning.
// False when memory cannot be had, with the list as it came.
bool sortByKeptRun(Event* begin, size_t headCount, size_t count)
{
    TakenRecords taken(count, headCount);
    if (!taken.haveMemory()) return false;
    takeOutOfOrderRecords(begin, headCount, count, taken);
    bool sorted = taken.itemCount == 0 || sortItems(taken.items, taken.itemCount);
    if (sorted)
        mergeFromBack(begin, headCount, count, taken);
    else
        putBack(begin, taken);
    return sorted;
}

}  // namespace

void sortRecords(Event* first, size_t count, size_t sortedHead)
{
    // The result is exactly that of the stable sort below, which does the job
    // when no memory can be had.
    if (!sortByKeptRun(first, std::min(sortedHead, count), count))
        std::stable_sort(first, first + count, ordersBefore);
}

void sortEvents(EventList& list)
{
    // The list came sorted and appends go behind it: its head is kept and the
    // tail sorted in, unless an in-place change (a moved time, a mark) broke
    // the head's order: then only the records out of order are taken out.
    sortRecords(list.first, size_t(*list.used / 8), size_t(std::max(list.entryRecords, 0)));
}
