/*
 * Builds lists of events, one kind of song per function, the same list on every call with the same
 * count. Each generator owns a freshly seeded Dice and grows its list bar by bar or tick by tick
 * until it holds at least `events` records. `finish` then sorts the list stably, and
 * `withEndEvent` keeps the first `events - 1` records and appends an end event, so each list has
 * exactly `events` records. The small builders above the generators clamp negative times to zero.
 * `longNotesDenseStreams` instead sorts, moves a few records out of order and only then adds the
 * end event.
 */
#include "song_lists.h"

#include <algorithm>

namespace {

// A bar is four quarters of 96 ticks: 384 ticks.
constexpr int ticksPerQuarter = 96;
constexpr int ticksPerBar = 4 * ticksPerQuarter;

// Jitter from `Dice::around` can put a note before tick 0 in the first bar; for example, 0 +
// around(3) = -3 is stored at 0. The length is set after the event is made.
Event note(int32_t time, int key, int velocity, int length, int channel = 0)
{
    Event e = makeEvent(std::max(time, 0), uint8_t(key), uint8_t(velocity), 0, 0, uint8_t(channel));
    setNoteLength(e, length);
    return e;
}

Event controller(int32_t time, int number, int value, int channel = 0)
{
    // The channel goes into the status byte by OR, beside the controller status.
    return makeEvent(std::max(time, 0), uint8_t(STATUS_CONTROLLER | channel), uint8_t(number), uint8_t(value));
}

Event pitchBend(int32_t time, int coarse, int channel = 0)
{
    Event e = makeEvent(std::max(time, 0), uint8_t(STATUS_PITCHBEND | channel), 0, 0);
    setCoarseBend(e, coarse);
    return e;
}

// The tempo is held in one byte; the generators pass 90 to 139.
Event tempo(int32_t time, int bpm) { return makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(bpm)); }
Event phrase(int32_t time) { return makeEvent(time, STATUS_META, EV_PHRASE, 0); }

// Stable, so records that compareEvents ranks equal keep the order they were pushed in, and equal
// inputs give equal lists.
void sortList(std::vector<Event>& list)
{
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
}

// Trims to `events` records with the end event last; the list is sorted
// unless it comes out of `finishUnsorted`.
std::vector<Event> withEndEvent(std::vector<Event> list, size_t events)
{
    // The generators stop growing at `events` or more records, so this trim applies whenever the
    // list has grown past `events - 1`. For example, with `events` 1000 and 1030 records, 999 are
    // kept and the end event makes 1000.
    if (list.size() > events - 1) list.resize(events - 1);
    int32_t end = 0;
    // The end event goes at the latest recordEnd of the kept records, capped at MAX_EVENT_TIME.
    for (const Event& e : list) end = std::max(end, recordEnd(e));
    list.push_back(makeEvent(std::min(end, MAX_EVENT_TIME), STATUS_META, EV_END, 0));
    return list;
}

std::vector<Event> finish(std::vector<Event> list, size_t events)
{
    sortList(list);
    return withEndEvent(std::move(list), events);
}

// A small deterministic generator, so every run measures the same lists.
struct Dice {
    uint32_t state = 12345;
    int roll(int sides)
    {
        // A linear congruential step modulo 2^32 (unsigned wraparound). The shift drops the low
        // bits, which repeat with short periods in such a generator.
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(sides));
    }
    // For example, around(2) rolls 5 sides, giving 0..4, then subtracts 2 to give -2..2.
    int around(int spread) { return roll(2 * spread + 1) - spread; }  // -spread .. spread
};

// A controller value that wanders by small steps (below the smoother's jump
// threshold) and now and then jumps.
struct SmoothStream {
    int value = 64;
    int next(Dice& dice, int jumpOneIn)
    {
        // One chance in `jumpOneIn` of a jump to any value 0..127. Otherwise the value moves by
        // -2..2 and is clamped to 0..127.
        if (dice.roll(jumpOneIn) == 0)
            value = dice.roll(128);
        else
            value = std::clamp(value + dice.around(2), 0, 127);
        return value;
    }
};

}  // namespace

// Per beat: three chord notes on channel 1, a bass note two octaves below the root on channel 2,
// and a melody note with a restrike one time in four. Also a kick or snare and two hats on channel
// 9, eight volume, four modulation, four expression and two bends. That is about 26 records a
// beat.
std::vector<Event> realisticSong(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 128);
    Dice dice;
    SmoothStream volume, modulation, expression;
    const int chord[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    // Times stay below 2^23 ticks (a million records take about 5 million).
    for (int bar = 0; list.size() < events; ++bar) {
        // Wraps bar starts so times stay below 2^23 = 8388608 ticks.
        int32_t t0 = (bar * ticksPerBar) % (1 << 23);
        if (bar % 2 == 0) list.push_back(phrase(t0));
        if (bar % 8 == 0) list.push_back(tempo(t0, 100 + dice.roll(40)));
        const int* c = chord[bar % 4];
        for (int beat = 0; beat < 4; ++beat) {
            int32_t t = t0 + beat * ticksPerQuarter;
            for (int k = 0; k < 3; ++k)
                list.push_back(note(t + dice.around(3), c[k], 60 + dice.roll(40), 88 + dice.around(4), 1));
            list.push_back(note(t + dice.around(2), c[0] - 24, 90, 80, 2));  // bass
            int melodyKey = c[dice.roll(3)] + 12;
            list.push_back(note(t + 48 + dice.around(3), melodyKey, 70 + dice.roll(50), 40, 0));
            // Now and then the melody strikes its key again while it sounds.
            if (dice.roll(4) == 0) list.push_back(note(t + 54 + dice.around(2), melodyKey, 60, 20, 0));
            list.push_back(note(t + dice.around(2), beat % 2 ? 38 : 36, 100, 10, 9));  // kick and snare
            for (int h = 0; h < 2; ++h) list.push_back(note(t + 48 * h + dice.around(2), 42, 80, 10, 9));
            for (int s = 0; s < 8; ++s) list.push_back(controller(t + 12 * s, 7, volume.next(dice, 48), 1));
            for (int s = 0; s < 4; ++s) {
                list.push_back(controller(t + 24 * s + 6, 1, modulation.next(dice, 64), 0));
                list.push_back(controller(t + 24 * s + 18, 11, expression.next(dice, 64), 0));
            }
            // The bend index (beat * 2 + s) runs 0..7, so the coarse bend steps by 8 from -32 to
            // 24 across a bar.
            for (int s = 0; s < 2; ++s) list.push_back(pitchBend(t + 48 * s + 30, (beat * 2 + s) * 8 - 32, 0));
        }
    }
    return finish(std::move(list), events);
}

// A single channel-0 line. Each bar opens with a 140-tick note an octave below the scale. Eighths
// then fall at t0+144, +192, +240, +288 and +336, each kept five times in six. Volume and
// modulation come every 12 ticks; expression and bend every 24.
std::vector<Event> realisticLead(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 128);
    Dice dice;
    SmoothStream volume, modulation, expression;
    const int scale[7] = {60, 62, 64, 65, 67, 69, 71};
    for (int bar = 0; list.size() < events; ++bar) {
        int32_t t0 = (bar * ticksPerBar) % (1 << 23);
        list.push_back(phrase(t0));
        if (bar % 8 == 0) list.push_back(tempo(t0, 100 + dice.roll(40)));
        // A held note opens the phrase, then eighths with short rests.
        list.push_back(note(t0, scale[dice.roll(7)] - 12, 90, 140));
        for (int32_t t = t0 + 144; t < t0 + ticksPerBar; t += 48)
            if (dice.roll(6) != 0)
                list.push_back(note(t, scale[dice.roll(7)] + 12 * dice.roll(2), 60 + dice.roll(50), 40));
        for (int32_t t = t0; t < t0 + ticksPerBar; t += 12) {
            list.push_back(controller(t, 7, volume.next(dice, 64)));
            list.push_back(controller(t + 6, 1, modulation.next(dice, 64)));
        }
        for (int32_t t = t0; t < t0 + ticksPerBar; t += 24) {
            list.push_back(controller(t + 3, 11, expression.next(dice, 64)));
            // (t - t0) / 24 runs 0..15, so the bend ramps from -16 to 14 in each bar.
            list.push_back(pitchBend(t + 9, (t - t0) / 24 * 2 - 16));
        }
    }
    return finish(std::move(list), events);
}

std::vector<Event> humanizedDrums(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 128);
    Dice dice;
    // A sixteenth is 24 ticks; every drum note goes on channel 9.
    constexpr int drums = 9, sixteenth = ticksPerQuarter / 4;
    constexpr int kick = 36, snare = 38, closedHat = 42, openHat = 46, shaker = 70;
    const int toms[4] = {50, 48, 45, 43};
    // About 60 records a bar: a million records take about 6.4 million ticks.
    for (int bar = 0; list.size() < events; ++bar) {
        int32_t t0 = (bar * ticksPerBar) % (1 << 23);
        if (bar % 2 == 0) list.push_back(phrase(t0));
        if (bar % 16 == 0) list.push_back(tempo(t0, 90 + dice.roll(40)));
        // In the last bar of every eight, sixteenths 12..15 play the four toms, falling from 50 to
        // 43, in place of the hats.
        bool fill = bar % 8 == 7;
        for (int s = 0; s < 16; ++s) {
            int32_t t = t0 + s * sixteenth;
            bool lastBeat = s >= 12;
            if (fill && lastBeat) {
                list.push_back(note(t + dice.around(3), toms[s - 12], 90 + dice.roll(30), 40 + dice.around(6), drums));
            } else if (s == 14) {
                list.push_back(note(t + dice.around(3), openHat, 90, 60 + dice.around(6), drums));
            } else {
                // Held past the next hi-hat: the next one cuts it.
                int accent = s % 4 == 0 ? 30 : s % 2 == 0 ? 15 : 0;
                list.push_back(
                    note(t + dice.around(3), closedHat, 60 + accent + dice.roll(10), 30 + dice.around(4), drums));
            }
            list.push_back(note(t + dice.around(2), shaker, 40 + dice.roll(30), 12, drums));
            // A kick falls on sixteenths 0 and 8, and on sixteenth 10 half the time.
            if (s % 8 == 0 || (s == 10 && dice.roll(2) == 0))
                list.push_back(note(t + dice.around(2), kick, 100 + dice.roll(20), 20, drums));
            if (s % 8 == 4) {
                // A soft grace note 2 to 5 ticks ahead of the backbeat snare on sixteenths 4 and
                // 12.
                list.push_back(note(t - 2 - dice.roll(4), snare, 35 + dice.roll(15), 15, drums));  // flam grace
                list.push_back(note(t + dice.around(2), snare, 105 + dice.roll(20), 20, drums));
            } else if (s % 2 == 1 && dice.roll(5) == 0) {
                list.push_back(note(t + dice.around(3), snare, 25 + dice.roll(10), 10, drums));  // ghost
            }
            if (s % 2 == 0) {
                list.push_back(note(t + dice.around(4), 62 + dice.roll(3), 70 + dice.roll(30), 18, drums));  // congas
                list.push_back(controller(t + dice.around(2), 4, std::clamp(64 + dice.around(40), 0, 127), drums));
            }
        }
    }
    return finish(std::move(list), events);
}

// Eight channel-0 notes a bar and a channel-1 bass note on each quarter. Volume comes every 2
// ticks (192 a bar); modulation and bend come every 4 ticks (96 each).
std::vector<Event> denseControllerJumps(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 128);
    Dice dice;
    SmoothStream modulation;
    const int scale[7] = {60, 62, 64, 65, 67, 69, 71};
    int volume = 64;
    // About 400 records a bar.
    for (int bar = 0; list.size() < events; ++bar) {
        int32_t t0 = (bar * ticksPerBar) % (1 << 23);
        if (bar % 2 == 0) list.push_back(phrase(t0));
        for (int32_t t = t0; t < t0 + ticksPerBar; t += 48) {
            list.push_back(note(t + dice.around(3), scale[dice.roll(7)] + 12, 60 + dice.roll(50), 40));
            if (t % 96 == 0) list.push_back(note(t + dice.around(2), scale[dice.roll(7)] - 24, 90, 90, 1));
        }
        for (int32_t t = t0; t < t0 + ticksPerBar; t += 2) {
            // One event in four jumps by more than the threshold: its ramp
            // takes several steps and reaches back over the small steps before.
            if (dice.roll(4) == 0)
                volume = std::clamp(volume + (dice.roll(2) ? 1 : -1) * (8 + dice.roll(32)), 0, 127);
            else
                volume = std::clamp(volume + dice.around(3), 0, 127);
            list.push_back(controller(t, 7, volume));
            if (t % 4 == 0) {
                list.push_back(controller(t + 1, 1, modulation.next(dice, 64)));
                // (t - t0) / 4 runs 0..95, so the bend ramps from -32 to 31 and restarts from -32
                // for the last 32 steps of the bar.
                list.push_back(pitchBend(t + 1, ((t - t0) / 4) % 64 - 32));
            }
        }
    }
    return finish(std::move(list), events);
}

// Each tick starts a 6000-tick note on key t % 128. At any tick about 6000 notes sound, about 47
// on each key. Volume, modulation and bend take random values every tick.
std::vector<Event> longNotesManyKeys(size_t events)
{
    std::vector<Event> list;
    list.reserve(events);
    Dice dice;
    for (int32_t t = 0; list.size() < events; ++t) {
        list.push_back(note(t, t % 128, 100, 6000));
        list.push_back(controller(t, 7, dice.roll(128)));
        list.push_back(controller(t, 1, dice.roll(128)));
        list.push_back(pitchBend(t, dice.around(200)));
    }
    return finish(std::move(list), events);
}

std::vector<Event> jumpingController(size_t events)
{
    std::vector<Event> list;
    list.reserve(events);
    Dice dice;
    for (int32_t t = 0; list.size() < events; ++t) {
        if (t % 384 == 0) list.push_back(note(t, 60, 100, 96));
        // Volume flips between 0 and 127 on every tick. Controllers 1..6 on channels 1..6 take
        // random values.
        list.push_back(controller(t, 7, t % 2 ? 127 : 0));
        for (int c = 0; c < 6; ++c) list.push_back(controller(t, 1 + c, dice.roll(128), 1 + c % 8));
    }
    return finish(std::move(list), events);
}

// Notes 2 ticks apart on keys 40..79 last 3 to 6 ticks, so neighbours overlap. Every 1536 ticks a
// 3000-tick note spans two of those stretches. A phrase falls every 64 ticks.
std::vector<Event> filledWindows(size_t events)
{
    std::vector<Event> list;
    list.reserve(events);
    Dice dice;
    for (int32_t t = 0; list.size() < events; t += 2) {
        list.push_back(note(t, 40 + t % 40, 90, 3 + dice.roll(4)));
        if (t % 1536 == 0) list.push_back(note(t, 30, 90, 3000));
        list.push_back(controller(t, 7, dice.roll(128)));
        if (t % 64 == 0) list.push_back(phrase(t));
    }
    return finish(std::move(list), events);
}

std::vector<Event> overlappingCopies(size_t events)
{
    std::vector<Event> list;
    list.reserve(events);
    Dice dice;
    // Copies go an octave up and 12 ticks later and keep their length: the
    // copy of a 48 runs into the 60 that follows it.
    for (int32_t t = 0; list.size() < events; t += 16) {
        if (t % 32768 == 0) list.push_back(phrase(t));  // far apart: long searches back
        // Keys alternate: t = 0 plays 48, t = 16 plays 60, and so on. Each note lasts 15 ticks,
        // one less than the spacing.
        list.push_back(note(t, (t / 16) % 2 ? 60 : 48, 100, 15));
        list.push_back(controller(t + 8, 7, dice.roll(128)));
    }
    return finish(std::move(list), events);
}

std::vector<Event> sparseRollsDenseBars(size_t events)
{
    std::vector<Event> list;
    list.reserve(events);
    Dice dice;
    // Each tick has a random volume and a one-tick note on keys 50..69. A single snare on channel
    // 9 opens each bar.
    for (int32_t t = 0; list.size() < events; ++t) {
        if (t % ticksPerBar == 0) list.push_back(note(t, 38, 100, 10, 9));
        list.push_back(controller(t, 7, dice.roll(128)));
        list.push_back(note(t, 50 + t % 20, 80, 1));
    }
    return finish(std::move(list), events);
}

std::vector<Event> longNotesDenseStreams(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 16);
    Dice dice;
    SmoothStream volume, modulation;
    // A phrase is 768 ticks. Its opening note lasts 760 ticks, ending 8 ticks before the next
    // phrase.
    constexpr int32_t phraseTicks = 2 * ticksPerBar;
    for (int32_t t = 0; list.size() < events; ++t) {
        int32_t inPhrase = t % phraseTicks;
        if (inPhrase == 0) {
            list.push_back(phrase(t));
            list.push_back(note(t, 60 + dice.roll(12), 90, phraseTicks - 8));
        }
        list.push_back(controller(t, 7, volume.next(dice, 32)));
        list.push_back(controller(t, 1, modulation.next(dice, 32)));
        // inPhrase / 4 runs 0..191, so the bend ramps from -96 to 95 over each phrase.
        list.push_back(pitchBend(t, inPhrase / 4 - 96));
        if (t % 96 == 0) list.push_back(tempo(t, 100 + dice.roll(40)));
    }
    sortList(list);
    // A few records out of place, as in a list whose starts were moved.
    for (size_t i = 97; i + 1 < list.size(); i += 997) std::swap(list[i], list[i + 1]);
    return withEndEvent(std::move(list), events);
}
