// A track chunk's data decoded one event at a time, so that a track whose
// bytes are as read can be walked without holding its events.
#pragma once

#include <cstdint>
#include <string>

#include "midi/byte_cursor.h"
#include "midi/midi_file.h"

// A byte as the messages show it: "0x9F".
std::string hexByte(unsigned b);

class TrackDecoder {
public:
    explicit TrackDecoder(ByteCursor data) : c_(data) {}

    enum class Step { event, stray, done, fault };

    // The next event into `e`. `stray` when a system-common or real-time
    // message stood where an event belongs: it was skipped with the data
    // bytes it carries, its delta time counted, and the caller decides
    // whether that is a repair. `done` once the data ends (also right after
    // the end of track, whatever follows it: see bytesLeft); `fault` with
    // what is wrong and where.
    Step next(MidiEvent& e)
    {
        // Most events: a one-byte delta and a whole channel event, every
        // byte within the data (anything else takes the checked path).
        const uint8_t* b = c_.bytes.data();
        size_t p = c_.pos, n = c_.bytes.size();
        if (!slow_ && p + 1 < n && b[p] < 0x80) {
            uint8_t status = b[p + 1];
            size_t data = p + 2;
            if (status < 0x80) status = running_, data = p + 1;
            size_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change and channel pressure: one
            if (status >= 0x80 && status < 0xF0 && data + count <= n && b[data] < 0x80 &&
                (count == 1 || b[data + 1] < 0x80)) {
                tick_ += b[p];
                running_ = status;
                e.tick = tick_;
                e.status = status;
                e.metaType = 0;
                e.data = EventBytes::shortData(b[data], count == 2 ? b[data + 1] : 0, count);
                c_.pos = data + count;
                return Step::event;
            }
        }
        return nextSlowly(e);
    }

    // Bytes after the end of track, when it was the last event returned.
    size_t bytesLeft() const { return c_.remaining(); }
    size_t offset() const { return c_.fileOffset(); }
    // Of the last event or stray message; after a cut, with the cut event's
    // delta time if that was whole.
    uint64_t tick() const { return tick_; }
    bool endedWithEndOfTrack() const { return ended_; }
    const std::string& fault() const { return fault_; }
    size_t faultOffset() const { return faultAt_; }
    // Whether the fault is the data ending inside an event, which began at
    // cutEventOffset: the cut a truncated file leaves.
    bool cutOff() const { return cut_; }
    size_t cutEventOffset() const { return eventAt_; }
    // The status byte of the stray message and where it stood.
    uint8_t strayStatus() const { return strayStatus_; }
    size_t strayOffset() const { return strayAt_; }
    // How often a channel event took its status from before a meta or
    // system exclusive event (which end running status), and where first.
    size_t runningAcrossSystem() const { return runningAcross_; }
    size_t runningAcrossOffset() const { return runningAcrossAt_; }

private:
    Step nextSlowly(MidiEvent& e);
    bool statusAt(size_t at, uint8_t& status);
    Step channelData(MidiEvent& e, uint8_t status);
    Step systemPayload(MidiEvent& e, uint8_t status);
    Step skipStray(uint8_t status, size_t at, uint32_t delta);
    Step eventRead();
    Step fail(size_t at, std::string what);
    Step cut(size_t at, std::string what);
    bool vlq(uint32_t& out, const char* what);
    bool payload(EventBytes& out, const char* what);

    ByteCursor c_;
    uint64_t tick_ = 0;
    uint8_t running_ = 0;
    bool ended_ = false;
    // The fast path is off: after the end of track, and from a stray message
    // to the next event, whose gap from the event before it is checked.
    bool slow_ = false;
    bool strayGap_ = false;
    uint64_t gapFrom_ = 0;  // the tick of the event before the stray messages
    std::string fault_;
    size_t faultAt_ = 0;
    bool cut_ = false;
    size_t eventAt_ = 0;  // where the event being read by the slow path began
    uint8_t strayStatus_ = 0;
    size_t strayAt_ = 0;
    // A meta or system exclusive event came after the last channel event:
    // the next channel event takes the slow path, which counts one that
    // leans on running status.
    bool afterSystem_ = false;
    size_t runningAcross_ = 0;
    size_t runningAcrossAt_ = 0;
};

// The events of a track one after another: its events, or decoded from its
// bytes when only they hold it (MidiTrack::eventsInRaw). Such bytes were read
// without a fault or repair, or written by the encoder, so a fault or a stray
// message in them is a broken invariant: it throws std::logic_error rather
// than end the track early.
class TrackEventReader {
public:
    explicit TrackEventReader(const MidiTrack& track);

    // The next event, valid until the next call; null at the end.
    const MidiEvent* next()
    {
        if (!track_.eventsInRaw) return index_ < track_.events.size() ? &track_.events[index_++] : nullptr;
        switch (decoder_.next(current_)) {
        case TrackDecoder::Step::event: return &current_;
        case TrackDecoder::Step::done: return nullptr;
        case TrackDecoder::Step::stray:
        case TrackDecoder::Step::fault: break;
        }
        throwFault();
    }
    // A bound on how many events there are, for making room.
    size_t mostEvents() const { return mostEvents_; }

private:
    [[noreturn, gnu::cold]] void throwFault() const;

    const MidiTrack& track_;
    size_t index_ = 0;
    TrackDecoder decoder_;
    MidiEvent current_;
    size_t mostEvents_;
};
