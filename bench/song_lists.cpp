#include "song_lists.h"

#include <algorithm>

namespace {

constexpr int ticksPerQuarter = 96;
constexpr int ticksPerBar = 4 * ticksPerQuarter;

Event note(int32_t time, int key, int velocity, int length, int channel = 0)
{
    Event e = makeEvent(time, uint8_t(key), uint8_t(velocity), 0, 0, uint8_t(channel));
    setNoteLength(e, length);
    return e;
}

// Sorts, trims to `events` records with the end event last.
std::vector<Event> finish(std::vector<Event> list, size_t events)
{
    std::stable_sort(list.begin(), list.end(), [](const Event& a, const Event& b) { return compareEvents(a, b) < 0; });
    if (list.size() > events - 1) list.resize(events - 1);
    int32_t end = 0;
    for (const Event& e : list) end = std::max(end, isNote(e) ? noteEnd(e) : eventTime(e));
    list.push_back(makeEvent(std::min(end, MAX_EVENT_TIME), STATUS_META, EV_END, 0));
    return list;
}

// A small deterministic generator, so every run measures the same lists.
struct Dice {
    uint32_t state = 12345;
    int roll(int sides)
    {
        state = state * 1664525u + 1013904223u;
        return int((state >> 8) % uint32_t(sides));
    }
};

}  // namespace

std::vector<Event> realisticSong(size_t events)
{
    std::vector<Event> list;
    list.reserve(events + 64);
    Dice dice;
    const int chord[4][3] = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    // Times stay below 2^23 ticks; a very long list packs more into each bar.
    for (int bar = 0; list.size() < events; ++bar) {
        int32_t t0 = (bar * ticksPerBar) % (1 << 23);
        if (bar % 2 == 0) list.push_back(makeEvent(t0, STATUS_META, EV_PHRASE, 0));
        if (bar % 8 == 0) list.push_back(makeEvent(t0, STATUS_META, EV_TEMPO, uint8_t(100 + dice.roll(40))));
        const int* c = chord[bar % 4];
        for (int beat = 0; beat < 4; ++beat) {
            int32_t t = t0 + beat * ticksPerQuarter;
            for (int k = 0; k < 3; ++k) list.push_back(note(t, c[k], 60 + dice.roll(40), 90, 1));
            list.push_back(note(t, c[0] - 24, 90, 80, 2));                                      // bass
            list.push_back(note(t + 48, c[dice.roll(3)] + 12, 70 + dice.roll(50), 40, 0));      // melody
            list.push_back(note(t, beat % 2 ? 38 : 36, 100, 10, 9));                            // drums
            for (int h = 0; h < 2; ++h) list.push_back(note(t + 48 * h, 42, 80, 10, 9));
            for (int s = 0; s < 4; ++s) {
                list.push_back(makeEvent(t + 24 * s, 0xB0, 7, uint8_t(dice.roll(128))));
                list.push_back(makeEvent(t + 24 * s + 12, 0xB0, 1, uint8_t(dice.roll(128))));
            }
            list.push_back(makeEvent(t + 30, 0xE0, 0, uint8_t(dice.roll(128))));
        }
    }
    return finish(std::move(list), events);
}

std::vector<Event> overlappingSameKey(size_t events)
{
    std::vector<Event> list;
    for (size_t i = 0; list.size() < events; ++i) list.push_back(note(int32_t(i * 7 % (1 << 23)), 60, 100, 60000));
    return finish(std::move(list), events);
}

std::vector<Event> longNoteDenseStreams(size_t events)
{
    std::vector<Event> list;
    list.push_back(note(0, 60, 100, 65535));
    Dice dice;
    for (int32_t t = 1; list.size() < events; ++t) {
        int32_t time = t % (1 << 23);
        list.push_back(makeEvent(time, 0xB0, 7, uint8_t(dice.roll(128))));
        list.push_back(makeEvent(time, 0xB0, 1, uint8_t(dice.roll(128))));
        list.push_back(makeEvent(time, 0xE0, 0, uint8_t(dice.roll(128))));
        if (t % 16 == 0) list.push_back(makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(60 + dice.roll(120))));
        if (t > 65535 && t % 8 == 0) list.push_back(note(time, 60 + t % 12, 90, 4));
    }
    return finish(std::move(list), events);
}
