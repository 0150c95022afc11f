/*
 * Decodes one track event at a time from raw track bytes, taking the checked path whenever the
 * inline fast path in next() declines an event. nextSlowly reads a delta, then a status byte (or
 * the running status), then either channel data or a length-prefixed sysex or meta payload. Every
 * failure goes through fail, which records an offset and message for fault() and faultOffset().
 * TrackEventReader walks raw bytes with a decoder and turns any fault into a thrown
 * std::logic_error.
 */
#include "track_decoder.h"

#include <cstdio>
#include <stdexcept>

namespace {

std::string hexByte(unsigned b)
{
    char text[8];
    // Masking keeps the result to two hex digits, so "0x" plus two digits always fits the 8-byte
    // buffer.
    std::snprintf(text, sizeof text, "0x%02X", b & 0xFF);
    return text;
}

}  // namespace

TrackDecoder::Step TrackDecoder::fail(size_t at, std::string what)
{
    // Each failure overwrites the previous offset and message.
    faultAt_ = at;
    fault_ = std::move(what);
    return Step::fault;
}

// Reads a variable-length number or fails with its offset.
bool TrackDecoder::vlq(uint32_t& out, const char* what)
{
    // The offset is taken before reading, so the message points at the number's first byte.
    size_t at = c_.fileOffset();
    switch (readVlq(c_, out)) {
    case VlqStatus::ok: return true;
    case VlqStatus::tooLong: fail(at, std::string(what) + ": variable-length number longer than 4 bytes"); break;
    case VlqStatus::truncated: fail(at, std::string(what) + ": truncated variable-length number"); break;
    }
    return false;
}

// A length-prefixed payload (sysex and meta).
bool TrackDecoder::payload(EventBytes& out, const char* what)
{
    uint32_t length = 0;
    if (!vlq(length, what)) return false;
    std::span<const uint8_t> bytes;
    size_t at = c_.fileOffset();
    if (!readSpan(c_, length, bytes)) {
        fail(at, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of the track (" +
                     std::to_string(c_.remaining()) + " bytes left)");
        return false;
    }
    out.assign(bytes.data(), bytes.size());
    return true;
}

// Running status is kept across meta and sysex events, as real files need.
TrackDecoder::Step TrackDecoder::nextSlowly(MidiEvent& e)
{
    if (ended_ || c_.atEnd()) return Step::done;
    uint32_t delta = 0;
    // A byte below 0x80 is already a complete variable-length number; atEnd was checked above, so
    // this index is in range.
    if (c_.bytes[c_.pos] < 0x80) delta = c_.bytes[c_.pos++];  // the usual one-byte delta
    else if (!vlq(delta, "delta time")) return Step::fault;
    tick_ += delta;
    size_t at = c_.fileOffset();
    uint8_t status = 0;
    // The byte is only peeked, so a data byte under running status stays unread for the data loop
    // below.
    if (!peekByte(c_, status)) return fail(at, "truncated event: the track ends after a delta time");
    if (status >= 0x80) {
        readByte(c_, status);
    } else {
        if (!running_) return fail(at, "data byte " + hexByte(status) + " with no running status in force");
        status = running_;
    }
    e.tick = tick_;
    e.status = status;
    e.metaType = 0;
    if (status < 0xF0) {
        // Only channel statuses set running status; sysex and meta events leave it as it was.
        running_ = status;
        // For example, 0xC3 takes one data byte and 0x93 takes two.
        size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        uint8_t bytes[2] = {0, 0};
        for (size_t i = 0; i < count; ++i) {
            size_t byteAt = c_.fileOffset();
            if (!readByte(c_, bytes[i])) return fail(byteAt, "truncated event: a channel event lacks its data");
            if (bytes[i] >= 0x80)
                return fail(byteAt,
                            "status byte " + hexByte(bytes[i]) + " where a data byte of " + hexByte(status) + " belongs");
        }
        e.data = EventBytes::shortData(bytes[0], bytes[1], count);
        return Step::event;
    }
    if (status == 0xF0 || status == 0xF7) {
        if (!payload(e.data, "sysex event")) return Step::fault;
    } else if (status == 0xFF) {
        size_t typeAt = c_.fileOffset();
        if (!readByte(c_, e.metaType)) return fail(typeAt, "truncated meta event");
        if (!payload(e.data, "meta event")) return Step::fault;
        // Once set, every later call returns done, and any trailing bytes are left for bytesLeft.
        ended_ = e.metaType == META_END_OF_TRACK;
    } else {
        return fail(at, "unexpected status byte " + hexByte(status));
    }
    return Step::event;
}

// For example, 10 raw bytes give a bound of 6 events.
TrackEventReader::TrackEventReader(const MidiTrack& track)
    : track_(track),
      decoder_(ByteCursor{track.raw, 0, 0}),
      // An event takes two bytes or more (a delta and a data byte under running status).
      mostEvents_(track.eventsInRaw ? track.raw.size() / 2 + 1 : track.events.size())
{
}

void TrackEventReader::throwFault() const
{
    throw std::logic_error("a track held as bytes does not read back (byte " +
                           std::to_string(decoder_.faultOffset()) + ": " + decoder_.fault() + ")");
}
