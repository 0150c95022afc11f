// A track chunk's data decoded one event at a time, so that a track whose
// bytes are as read can be walked without holding its events.
#pragma once

#include <cstdint>
#include <string>

#include "byte_cursor.h"
#include "midi_file.h"

class TrackDecoder {
public:
    explicit TrackDecoder(ByteCursor data) : c_(data) {}

    enum class Step { event, done, fault };

    // The next event into `e`. `done` once the data ends (also right after
    // the end of track, whatever follows it: see bytesLeft); `fault` with
    // what is wrong and where.
    Step next(MidiEvent& e)
    {
        // Most events: a one-byte delta and a whole channel event, every
        // byte within the data (anything else takes the checked path).
        const uint8_t* b = c_.bytes.data();
        size_t p = c_.pos, n = c_.bytes.size();
        if (!ended_ && p + 1 < n && b[p] < 0x80) {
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
    uint64_t tick() const { return tick_; }  // of the last event
    bool endedWithEndOfTrack() const { return ended_; }
    const std::string& fault() const { return fault_; }
    size_t faultOffset() const { return faultAt_; }

private:
    Step nextSlowly(MidiEvent& e);
    Step fail(size_t at, std::string what);
    bool vlq(uint32_t& out, const char* what);
    bool payload(EventBytes& out, const char* what);

    ByteCursor c_;
    uint64_t tick_ = 0;
    uint8_t running_ = 0;
    bool ended_ = false;
    std::string fault_;
    size_t faultAt_ = 0;
};

// The events of a track one after another: its events, or decoded from its
// bytes when only they hold it (MidiTrack::eventsInRaw). Such bytes were read
// without a fault or written by the encoder, so a fault in them is a broken
// invariant: it throws std::logic_error rather than end the track early.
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
