// Random event lists for the equivalence and property tests. Each test
// describes the lists its code must meet (how many records, over what
// times, of which kinds, in order or not, how they end) and draws them from
// its own seeded generator, so every run checks the same lists.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <vector>

#include "records.h"

// Whole numbers from low to high, both included; one number alone.
struct Range {
    int32_t low = 0, high = 0;
    constexpr Range() = default;
    constexpr Range(int32_t value) : low(value), high(value) {}
    constexpr Range(int32_t from, int32_t to) : low(from), high(to) {}
};

constexpr Range ANY_CHANNEL{0, 15};
constexpr Range ANY_KEY{0, 127};
constexpr Range ANY_VALUE{0, 127};  // a seven-bit data byte
constexpr Range ANY_BYTE{0, 255};

// Ranges chosen by weight, then a number evenly from the chosen one: for
// the edge-heavy draws (mostly short notes, now and then one past the list).
struct WeightedRange {
    int weight;
    Range range;
};
struct Mix {
    std::vector<WeightedRange> parts;
    Mix() = default;
    Mix(Range evenly) : parts{{1, evenly}} {}
    Mix(std::initializer_list<WeightedRange> weighted) : parts(weighted) {}
};

int32_t pick(std::mt19937& rng, Range range);
int32_t pick(std::mt19937& rng, const Mix& mix);

// One kind of record, drawn with its weight's share of all the kinds'
// weights; bytes 3 to 7 each from its range. A kind with `lengths` is a
// note's: bytes 5 and 6 hold a length drawn from them.
struct RecordKind {
    int weight = 1;
    Range status{}, byte4{}, byte5{}, byte6{}, byte7{};
    Mix lengths{};
};

RecordKind noteKind(int weight, Range keys, Range velocities, Mix lengths, Range byte7 = 0);
RecordKind controllerKind(int weight, Range number, Range value, Range channels = ANY_CHANNEL);
RecordKind pitchBendKind(int weight, Range channels = ANY_CHANNEL);  // any 14-bit value
RecordKind metaKind(int weight, uint8_t kind, Range byte5 = 0, Range byte6 = 0, Range byte7 = 0);

// For the phrase searches: one phrase marker in `markerOneIn` records, a
// third of them with byte 5 set; the rest half notes (lengths 1 to 30), a
// quarter controllers `controller` at 64, a quarter tempo changes.
std::vector<RecordKind> phraseMarkedKinds(int markerOneIn, uint8_t controller);

// Where the end event goes: nowhere; at a time drawn from `ticks`; or
// `ticks` behind the last record of the list, or behind the latest time any
// record reaches (a note's end).
enum class EndAt { None, Time, AfterLastRecord, AfterLatestEnd };
struct EndEvent {
    EndAt at = EndAt::None;
    Mix ticks{};
};

// The lists one test draws.
struct ListShape {
    Range count{};                // records before the end event
    Mix times{};                  // each record's time, or with `stepped` its step from the one before
    bool stepped = false;
    int32_t grain = 1;            // times and lengths rounded down to a multiple
    std::vector<RecordKind> kinds{};
    bool sorted = false;          // stable-sorted by compareEvents, as a converter leaves a list
    // Bytes 6 and 7 of the records numbered on from here, so that a tie
    // taken out of order shows.
    std::optional<uint32_t> firstSerial{};
    EndEvent end{};
    Range behindEnd{};            // records of the same kinds after the end event
};

std::vector<Event> randomList(std::mt19937& rng, const ListShape& shape);

// A stable sort by compareEvents.
void sortByTimeAndRank(std::vector<Event>& list);
