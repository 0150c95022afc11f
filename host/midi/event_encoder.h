// Encodes a track's events one at a time onto the end of a byte vector:
// running status only from one channel event to the next. Used by the file
// writer and by the write-back of converted tracks, which encodes each
// message as it is made instead of keeping the events.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "midi/byte_cursor.h"
#include "midi/midi_file.h"

class TrackEncoder {
public:
    // `expected`: the bytes likely to come, made room for once.
    TrackEncoder(std::vector<uint8_t>& out, size_t expected) : out_(out), pos_(out.size())
    {
        out_.resize(pos_ + expected + SLACK);
    }

    // Encodes `e` at `tick` (its own tick is not read). False, with the
    // reason in error(), when times run backwards or a delta or payload does
    // not fit a variable-length number.
    bool put(uint64_t tick, const MidiEvent& e)
    {
        if (e.data.size() > MAX_VLQ_VALUE) return refuseLength(e.data.size());
        uint8_t* p = startEvent(tick, 4 + 1 + 1 + 4 + e.data.size());  // delta, status, meta type, length, data
        if (!p) return false;
        const uint8_t* data = e.data.data();
        if (e.status >= 0x80 && e.status < 0xF0) {
            if (e.status != running_) *p++ = e.status;
            running_ = e.status;
            for (size_t i = 0; i < e.data.size(); ++i) *p++ = data[i] & 0x7F;
        } else {
            running_ = 0;
            *p++ = e.status;
            if (e.status == 0xFF) *p++ = e.metaType;
            p = writeVlq(p, uint32_t(e.data.size()));
            if (!e.data.empty()) std::memcpy(p, data, e.data.size());
            p += e.data.size();
        }
        pos_ = size_t(p - out_.data());
        return true;
    }

    // A channel message of one or two data bytes (`count`), without an event.
    bool putChannel(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2, size_t count)
    {
        uint8_t* p = startEvent(tick, 4 + 1 + 2);
        if (!p) return false;
        if (status != running_) *p++ = status;
        running_ = status;
        *p++ = data1 & 0x7F;
        if (count > 1) *p++ = data2 & 0x7F;
        pos_ = size_t(p - out_.data());
        return true;
    }

    const std::string& error() const { return error_; }

    // Cuts the vector to the bytes written.
    void finish() { out_.resize(pos_); }

    // Room beyond the expected bytes, so that the last event passes the room
    // check (which asks for its most bytes) without growing the vector.
    static constexpr size_t SLACK = 16;

private:
    // Makes room for `most` bytes and writes the delta time; null when refused.
    uint8_t* startEvent(uint64_t tick, size_t most)
    {
        if (tick < previous_ || tick - previous_ > MAX_VLQ_VALUE) return refuseTime(tick);
        uint64_t delta = tick - previous_;
        previous_ = tick;
        if (out_.size() - pos_ < most) out_.resize(std::max(out_.size() * 2, pos_ + most + SLACK));
        uint8_t* p = out_.data() + pos_;
        if (delta < 0x80) *p++ = uint8_t(delta);
        else p = writeVlq(p, uint32_t(delta));
        return p;
    }

    [[gnu::cold, gnu::noinline]] uint8_t* refuseTime(uint64_t tick)
    {
        if (tick < previous_) refuse("event times run backwards at tick " + std::to_string(tick));
        else refuse("a gap of " + std::to_string(tick - previous_) + " ticks does not fit a delta time");
        return nullptr;
    }

    [[gnu::cold, gnu::noinline]] bool refuseLength(size_t bytes)
    {
        return refuse("an event of " + std::to_string(bytes) + " bytes is too long");
    }

    [[gnu::cold, gnu::noinline]] bool refuse(std::string why)
    {
        error_ = std::move(why);
        return false;
    }

    // Writes a variable-length number at p; returns the byte after it.
    static uint8_t* writeVlq(uint8_t* p, uint32_t v)
    {
        uint8_t groups[4];
        int n = 0;
        do {
            groups[n++] = uint8_t(v & 0x7F);
            v >>= 7;
        } while (v && n < 4);
        while (n-- > 0) *p++ = uint8_t(groups[n] | (n ? 0x80 : 0));
        return p;
    }

    std::vector<uint8_t>& out_;
    size_t pos_;
    uint64_t previous_ = 0;
    uint8_t running_ = 0;
    std::string error_;
};
