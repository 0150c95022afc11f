#include "list_sort.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstddef>
#include <cstdint>

namespace {

// The rank of a record that is not a note, by its byte 4 (before the end
// event's own step behind the others of the last rank).
constexpr std::array<uint8_t, 256> RANK_OF_KIND = [] {
    std::array<uint8_t, 256> rank{};
    rank.fill(2);
    rank[EV_PHRASE] = 0;
    rank[EV_TEMPO] = 1;
    rank[EV_END] = 4;
    return rank;
}();

// A number that orders records as compareEvents does: the time, then the
// kind's rank, with the end event behind other records of the last rank.
inline uint32_t sortKey(const Event& e)
{
    uint32_t word;  // bytes 0-3: the time and the status
    std::memcpy(&word, e.bytes, 4);
    if constexpr (std::endian::native != std::endian::little)
        word = uint32_t(eventTime(e)) | uint32_t(e.bytes[3]) << 24;
    uint32_t rank = e.bytes[3] < 0x80 ? 3 : RANK_OF_KIND[e.bytes[4]] + (isEndEvent(e) ? 1 : 0);
    return (word & 0xFFFFFF) << 3 | rank;
}

constexpr int DIGIT_BITS = 9;
constexpr int DIGITS = 3;  // 24 bits of time and 3 of rank
constexpr uint32_t DIGIT_MASK = (1u << DIGIT_BITS) - 1;

// Least significant digit first: each pass is stable, so the whole is.
void radixSort(std::vector<Event>& list)
{
    std::array<std::array<size_t, 1u << DIGIT_BITS>, DIGITS> counts{};
    bool sorted = true;
    uint32_t previous = 0;
    for (const Event& e : list) {
        uint32_t key = sortKey(e);
        sorted = sorted && previous <= key;
        previous = key;
        for (int d = 0; d < DIGITS; ++d) ++counts[d][key >> (d * DIGIT_BITS) & DIGIT_MASK];
    }
    if (sorted) return;
    std::vector<Event> scratch(list.size());
    for (int d = 0; d < DIGITS; ++d) {
        auto& count = counts[d];
        bool oneBucket = false;
        for (size_t c : count) oneBucket |= c == list.size();
        if (oneBucket) continue;  // this digit is the same in every record
        size_t start = 0;
        for (size_t& c : count) {
            size_t n = c;
            c = start;
            start += n;
        }
        for (const Event& e : list) scratch[count[sortKey(e) >> (d * DIGIT_BITS) & DIGIT_MASK]++] = e;
        list.swap(scratch);
    }
}

// Moves each record that lies a little behind its place back over the
// greater records before it (never over an equal one, so ties keep their
// order), while the moves made stay below one per record. True when the
// list is then in order; else the rest is left to the general pass, which
// gives the same order from the list as it stands.
bool stepBackIntoOrder(std::vector<Event>& list)
{
    size_t budget = list.size();
    uint32_t largest = sortKey(list[0]);
    for (size_t i = 1; i < list.size(); ++i) {
        uint32_t key = sortKey(list[i]);
        if (key >= largest) {
            largest = key;
            continue;
        }
        Event moving = list[i];
        size_t at = i;
        for (; at > 0 && sortKey(list[at - 1]) > key; --at) {
            if (budget == 0) {
                list[at] = moving;
                return false;
            }
            --budget;
            list[at] = list[at - 1];
        }
        list[at] = moving;
    }
    return true;
}

}  // namespace

void sortListStably(std::vector<Event>& list)
{
    if (list.empty() || stepBackIntoOrder(list)) return;
    // A record below the largest key before it is out of place: it moves to
    // `displaced`, the rest close up (and are in order). Every record left in
    // place with the key of a displaced one lay before it, so the merge from
    // the back puts ties behind the records left in place.
    if (list.empty()) return;
    size_t kept = 1;
    uint32_t largest = sortKey(list[0]);
    for (; kept < list.size(); ++kept) {
        uint32_t key = sortKey(list[kept]);
        if (key < largest) break;
        largest = key;
    }
    if (kept == list.size()) return;
    std::vector<Event> displaced;
    for (size_t i = kept; i < list.size(); ++i) {
        uint32_t key = sortKey(list[i]);
        if (key < largest) {
            displaced.push_back(list[i]);
            continue;
        }
        largest = key;
        list[kept++] = list[i];
    }
    if (displaced.size() >= 64) {
        radixSort(displaced);
    } else {
        std::stable_sort(displaced.begin(), displaced.end(),
                         [](const Event& a, const Event& b) { return sortKey(a) < sortKey(b); });
    }
    size_t i = kept, j = displaced.size(), k = list.size();
    uint32_t displacedKey = sortKey(displaced[j - 1]);
    while (j > 0) {
        if (i > 0 && sortKey(list[i - 1]) > displacedKey) {
            list[--k] = list[--i];
            continue;
        }
        list[--k] = displaced[--j];
        if (j > 0) displacedKey = sortKey(displaced[j - 1]);
    }
}
