// The 8-byte event record, its kinds and the order of a list.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace zorp {

// The plug-ins' and the host's own code take these names alone through
// records.h (using namespace zorp::records), without the engine's names.
inline namespace records {

// Byte 3 is the status (below 0x80: a note, and the byte is its key);
// bytes 0-2 the time. Meta kinds are told apart by byte 4 under status 0xFF.
struct Event {
    uint8_t bytes[8];
};
static_assert(sizeof(Event) == 8);

constexpr uint8_t EV_END = 0xFF;
constexpr uint8_t EV_PHRASE = 0xFE;
constexpr uint8_t EV_TEMPO = 0xFD;
constexpr uint8_t EV_DELETED = 0xFC;
constexpr uint8_t STATUS_META = 0xFF;
constexpr uint8_t STATUS_CONTROLLER = 0xB0;
constexpr uint8_t STATUS_PITCHBEND = 0xE0;
constexpr int32_t MAX_EVENT_TIME = 0xFFFFFF;  // largest 24-bit time

// Read as one word where the byte order allows: every walk reads it.
inline int32_t eventTime(const Event& e)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t word;
        std::memcpy(&word, e.bytes, sizeof word);
        return int32_t(word & 0xFFFFFF);
    }
    return int32_t(e.bytes[0]) | int32_t(e.bytes[1]) << 8 | int32_t(e.bytes[2]) << 16;
}

// Stores the low 24 bits of t; the status byte stays.
inline void setEventTime(Event& e, int32_t t)
{
    uint32_t u = uint32_t(t);
    e.bytes[0] = uint8_t(u);
    e.bytes[1] = uint8_t(u >> 8);
    e.bytes[2] = uint8_t(u >> 16);
}

inline uint8_t eventStatus(const Event& e) { return e.bytes[3]; }
inline uint8_t eventData1(const Event& e) { return e.bytes[4]; }
inline uint8_t eventData2(const Event& e) { return e.bytes[5]; }

inline bool isNote(const Event& e) { return e.bytes[3] < 0x80; }
inline bool isMetaKind(const Event& e, uint8_t kind) { return e.bytes[3] == STATUS_META && e.bytes[4] == kind; }
inline bool isEndEvent(const Event& e) { return isMetaKind(e, EV_END); }
inline bool isPhraseMarker(const Event& e) { return isMetaKind(e, EV_PHRASE); }
inline bool isTempo(const Event& e) { return isMetaKind(e, EV_TEMPO); }
inline bool isDeleted(const Event& e) { return isMetaKind(e, EV_DELETED); }
inline bool isController(const Event& e) { return (e.bytes[3] & 0xF0) == STATUS_CONTROLLER; }
inline bool isPitchBend(const Event& e) { return (e.bytes[3] & 0xF0) == STATUS_PITCHBEND; }

inline uint8_t noteKey(const Event& e) { return e.bytes[3]; }
inline uint8_t noteVelocity(const Event& e) { return e.bytes[4]; }
inline void setNoteVelocity(Event& e, int v) { e.bytes[4] = uint8_t(v); }
inline int32_t noteLength(const Event& e) { return int32_t(e.bytes[5]) | int32_t(e.bytes[6]) << 8; }
// Stores the low 16 bits of n.
inline void setNoteLength(Event& e, int32_t n)
{
    e.bytes[5] = uint8_t(n);
    e.bytes[6] = uint8_t(uint32_t(n) >> 8);
}
inline int32_t noteEnd(const Event& e) { return eventTime(e) + noteLength(e); }
// How far a record reaches: a note's end, any other record's time.
inline int32_t recordEnd(const Event& e) { return eventTime(e) + (isNote(e) ? noteLength(e) : 0); }
inline int noteChannel(const Event& e) { return e.bytes[7] & 0x0F; }
inline int noteStage(const Event& e) { return e.bytes[7] >> 4; }
// Writes the low four bits of stage into the stage nibble; the channel stays.
inline void setNoteStage(Event& e, int stage) { e.bytes[7] = uint8_t((e.bytes[7] & 0x0F) | (stage & 0x0F) << 4); }

// The value of a controller event (byte 5).
inline uint8_t controllerValue(const Event& e) { return e.bytes[5]; }

// A pitch bend's 14-bit value, 0..16383 with the centre at 8192, from its
// two data bytes, low seven bits first. The high byte counts whole, so a
// stray top bit a converter left in a record shows rather than vanishing.
constexpr int PITCH_BEND_CENTRE = 8192;
inline int pitchBendValue(uint8_t low, uint8_t high) { return high * 128 + (low & 0x7F); }
inline int pitchBendValue(const Event& e) { return pitchBendValue(e.bytes[4], e.bytes[5]); }
// Writes a value of 0..16383 into bytes 4 (low seven bits) and 5.
inline void setPitchBendValue(Event& e, int value)
{
    e.bytes[4] = uint8_t(value & 0x7F);
    e.bytes[5] = uint8_t(value >> 7);
}

// Pitch bend in steps of 32 around the centre: -256..255, rounded down.
inline int coarseBend(const Event& e) { return (pitchBendValue(e) - PITCH_BEND_CENTRE) >> 5; }
inline void setCoarseBend(Event& e, int coarse) { setPitchBendValue(e, coarse * 32 + PITCH_BEND_CENTRE); }

// Overwrites bytes 3 and 4; time and the other bytes stay.
inline void markDeleted(Event& e)
{
    e.bytes[3] = STATUS_META;
    e.bytes[4] = EV_DELETED;
}

// A record with every byte set; time, status and the data bytes given.
inline Event makeEvent(int32_t time, uint8_t status, uint8_t data1, uint8_t data2, uint8_t byte6 = 0, uint8_t byte7 = 0)
{
    Event e{{0, 0, 0, status, data1, data2, byte6, byte7}};
    setEventTime(e, time);
    return e;
}

// Tie-break rank at one time: phrase marker 0, tempo 1, other non-notes 2,
// note 3, end event 4. A non-note's rank comes from byte 4 alone.
inline int kindRank(const Event& e)
{
    if (e.bytes[3] < 0x80) return 3;
    switch (e.bytes[4]) {
    case EV_PHRASE: return 0;
    case EV_TEMPO: return 1;
    case EV_END: return 4;
    default: return 2;
    }
}

// -1, 0 or 1 as a orders before, with or after b: by time, then by kindRank.
// A channel event whose byte 4 is 0xFF shares the end event's rank; the end
// event itself still goes behind it, or it would fall outside the list.
inline int compareEvents(const Event& a, const Event& b)
{
    int32_t ta = eventTime(a), tb = eventTime(b);
    if (ta != tb) return ta < tb ? -1 : 1;
    int ra = kindRank(a), rb = kindRank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    if (ra == 4 && isEndEvent(a) != isEndEvent(b)) return isEndEvent(a) ? 1 : -1;
    return 0;
}

}  // namespace records
}  // namespace zorp
