/*
 * Draws random event lists from a ListShape, using the caller's seeded generator. randomList draws
 * a count of records. For each record it draws a time and picks a RecordKind by weight through
 * pickWeighted, then fills bytes 3 to 7 from that kind's ranges. It may then sort the list, and
 * can add an end event with more records behind it. Every draw uses the same generator in a fixed
 * order, so one seed gives one list.
 */
#include "random_lists.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

// The part of a weighted table a draw falls in.
template <class Weighted>
const Weighted& pickWeighted(std::mt19937& rng, const std::vector<Weighted>& table)
{
    int total = 0;
    for (const Weighted& w : table) total += w.weight;
    if (total <= 0) throw std::invalid_argument("random_lists: nothing to draw from (no weight)");
    // Weights 3 and 1 give draws 0 to 3: draws 0, 1 and 2 take the first part and 3 takes the
    // second. A part of weight 0 is never chosen.
    int32_t draw = pick(rng, Range{0, total - 1});
    for (const Weighted& w : table) {
        if (draw < w.weight) return w;
        draw -= w.weight;
    }
    return table.back();
}

// Example: 37 with grain 8 gives 32.
int32_t roundDown(int32_t value, int32_t grain) { return value / grain * grain; }

Event randomRecord(std::mt19937& rng, const ListShape& shape, int32_t time, uint32_t serial)
{
    const RecordKind& kind = pickWeighted(rng, shape.kinds);
    Event e{};
    setEventTime(e, roundDown(time, shape.grain));
    // Bytes 3 to 7 drawn in turn (a call's arguments would be drawn in any order).
    int byte = 3;
    for (Range range : {kind.status, kind.byte4, kind.byte5, kind.byte6, kind.byte7})
        e.bytes[byte++] = uint8_t(pick(rng, range));
    // A note's length is drawn after its bytes and overwrites the ones that hold it. It is rounded
    // down to the grain, like the time.
    if (!kind.lengths.parts.empty()) setNoteLength(e, roundDown(pick(rng, kind.lengths), shape.grain));
    // The serial goes in last, low byte first, over whatever bytes 6 and 7 held.
    if (shape.firstSerial) {
        e.bytes[6] = uint8_t(serial);
        e.bytes[7] = uint8_t(serial >> 8);
    }
    return e;
}

int32_t endTime(std::mt19937& rng, const EndEvent& end, const std::vector<Event>& list)
{
    int32_t from = 0;
    // EndAt::Time, and AfterLastRecord on an empty list, count from 0.
    if (end.at == EndAt::AfterLastRecord && !list.empty()) from = eventTime(list.back());
    if (end.at == EndAt::AfterLatestEnd)
        for (const Event& e : list) from = std::max(from, recordEnd(e));
    return from + pick(rng, end.ticks);
}

}  // namespace

int32_t pick(std::mt19937& rng, Range range)
{
    return std::uniform_int_distribution<int32_t>(range.low, range.high)(rng);
}

int32_t pick(std::mt19937& rng, const Mix& mix) { return pick(rng, pickWeighted(rng, mix.parts).range); }

RecordKind noteKind(int weight, Range keys, Range velocities, Mix lengths, Range byte7)
{
    return {weight, keys, velocities, 0, 0, byte7, std::move(lengths)};
}

RecordKind controllerKind(int weight, Range number, Range value, Range channels)
{
    return {weight, {STATUS_CONTROLLER + channels.low, STATUS_CONTROLLER + channels.high}, number, value, 0, 0, {}};
}

RecordKind pitchBendKind(int weight, Range channels)
{
    return {weight, {STATUS_PITCHBEND + channels.low, STATUS_PITCHBEND + channels.high}, ANY_VALUE, ANY_VALUE, 0, 0,
            {}};
}

RecordKind metaKind(int weight, uint8_t kind, Range byte5, Range byte6, Range byte7)
{
    return {weight, STATUS_META, kind, byte5, byte6, byte7, {}};
}

std::vector<RecordKind> phraseMarkedKinds(int markerOneIn, uint8_t controller)
{
    // The markers weigh 8 + 4 = 12, against 12 * (markerOneIn - 1) for the others. markerOneIn 4
    // gives others of 9, 9 and 18, so 12 markers in 48.
    int others = 3 * (markerOneIn - 1);  // 12 parts in 12 * markerOneIn are markers
    return {metaKind(8, EV_PHRASE), metaKind(4, EV_PHRASE, 1), controllerKind(others, controller, 64),
            metaKind(others, EV_TEMPO, 100), noteKind(2 * others, ANY_KEY, 100, Range{1, 30})};
}

std::vector<Event> randomList(std::mt19937& rng, const ListShape& shape)
{
    std::vector<Event> list;
    uint32_t serial = shape.firstSerial.value_or(0);
    int32_t time = 0;
    // With `stepped`, each time is the previous one plus a step, and stepping carries on past the
    // end event; otherwise each time is drawn afresh. Times are rounded only as records are made,
    // so the steps add up unrounded.
    auto nextTime = [&] { return time = shape.stepped ? time + pick(rng, shape.times) : pick(rng, shape.times); };
    for (int32_t i = pick(rng, shape.count); i > 0; --i) list.push_back(randomRecord(rng, shape, nextTime(), serial++));
    // The sort comes before the end event is added, so the records behind the end stay in the
    // order they were drawn.
    if (shape.sorted) sortByTimeAndRank(list);
    if (shape.end.at == EndAt::None) return list;
    // The end event takes no serial.
    list.push_back(makeEvent(endTime(rng, shape.end, list), STATUS_META, EV_END, 0));
    for (int32_t i = pick(rng, shape.behindEnd); i > 0; --i)
        list.push_back(randomRecord(rng, shape, nextTime(), serial++));
    return list;
}

void sortByTimeAndRank(std::vector<Event>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
}
