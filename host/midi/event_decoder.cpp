#include "midi/event_decoder.h"

#include <cstdio>
#include <stdexcept>

std::string hexByte(unsigned b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b & 0xFF);
    return text;
}

TrackDecoder::Step TrackDecoder::fail(size_t at, std::string what)
{
    faultAt_ = at;
    fault_ = std::move(what);
    return Step::fault;
}

TrackDecoder::Step TrackDecoder::cut(size_t at, std::string what)
{
    cut_ = true;
    return fail(at, std::move(what));
}

// Reads a variable-length number or fails with its offset.
bool TrackDecoder::vlq(uint32_t& out, const char* what)
{
    size_t at = c_.fileOffset();
    switch (readVlq(c_, out)) {
    case VlqStatus::ok: return true;
    case VlqStatus::tooLong: fail(at, std::string(what) + ": variable-length number longer than 4 bytes"); break;
    case VlqStatus::truncated: cut(at, std::string(what) + ": truncated variable-length number"); break;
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
        cut(at, std::string(what) + " of " + std::to_string(length) + " bytes runs past the end of the track (" +
                     std::to_string(c_.remaining()) + " bytes left)");
        return false;
    }
    out.assign(bytes.data(), bytes.size());
    return true;
}

// Any event, every read checked: its delta time, status, and what follows.
TrackDecoder::Step TrackDecoder::nextSlowly(MidiEvent& e)
{
    if (ended_ || c_.atEnd()) return Step::done;
    eventAt_ = c_.fileOffset();
    uint32_t delta = 0;
    if (c_.bytes[c_.pos] < 0x80) delta = c_.bytes[c_.pos++];  // the usual one-byte delta
    else if (!vlq(delta, "delta time")) return Step::fault;
    tick_ += delta;
    size_t at = c_.fileOffset();
    // Skipped messages pass their time on to what follows, which must still
    // be a delta time away from the event before them to be written back.
    if (strayGap_ && tick_ - gapFrom_ > MAX_VLQ_VALUE)
        return fail(eventAt_, "the stray messages skipped before this leave a gap of " +
                                  std::to_string(tick_ - gapFrom_) + " ticks, more than a delta time holds");
    uint8_t status = 0;
    if (!statusAt(at, status)) return Step::fault;
    e.tick = tick_;
    e.status = status;
    e.metaType = 0;
    if (status < 0xF0) return channelData(e, status);
    if (status == 0xF0 || status == 0xF7 || status == 0xFF) return systemPayload(e, status);
    return skipStray(status, at, delta);
}

// Reads the status byte at `at`, or takes the running status before a data
// byte there; fails when neither is there. Running status is kept across
// meta and sysex events, as some files need; each such use is counted
// (runningAcrossSystem).
bool TrackDecoder::statusAt(size_t at, uint8_t& status)
{
    if (!peekByte(c_, status)) {
        cut(at, "truncated event: the track ends after a delta time");
        return false;
    }
    if (status >= 0x80) {
        readByte(c_, status);
        return true;
    }
    if (!running_) {
        fail(at, "data byte " + hexByte(status) + " with no running status in force");
        return false;
    }
    status = running_;
    if (afterSystem_ && !runningAcross_++) runningAcrossAt_ = at;
    return true;
}

// Reads the data bytes of a channel event (one for program change and
// channel pressure, else two) into `e`.
TrackDecoder::Step TrackDecoder::channelData(MidiEvent& e, uint8_t status)
{
    running_ = status;
    afterSystem_ = false;
    size_t count = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
    uint8_t bytes[2] = {0, 0};
    for (size_t i = 0; i < count; ++i) {
        size_t byteAt = c_.fileOffset();
        if (!readByte(c_, bytes[i])) return cut(byteAt, "truncated event: a channel event lacks its data");
        if (bytes[i] >= 0x80)
            return fail(byteAt,
                        "status byte " + hexByte(bytes[i]) + " where a data byte of " + hexByte(status) + " belongs");
    }
    e.data = EventBytes::shortData(bytes[0], bytes[1], count);
    return eventRead();
}

// Reads a sysex event's payload, or a meta event's type and payload, into
// `e`; a meta end of track ends the track.
TrackDecoder::Step TrackDecoder::systemPayload(MidiEvent& e, uint8_t status)
{
    afterSystem_ = true;
    if (status != 0xFF) {
        if (!payload(e.data, "sysex event")) return Step::fault;
        return eventRead();
    }
    size_t typeAt = c_.fileOffset();
    if (!readByte(c_, e.metaType)) return cut(typeAt, "truncated meta event");
    if (!payload(e.data, "meta event")) return Step::fault;
    ended_ = e.metaType == META_END_OF_TRACK;
    return eventRead();
}

TrackDecoder::Step TrackDecoder::eventRead()
{
    strayGap_ = false;
    slow_ = ended_ || afterSystem_;
    return Step::event;
}

// A system-common or real-time message (0xF1 to 0xFE but 0xF7 and 0xFF) has
// no place in a file, yet some files hold one. It is skipped with the data
// bytes its kind carries, as far as they are there: two for the song
// position, one for the time code and the song select. Running status is
// not touched, so the events around it read as if it were not there.
TrackDecoder::Step TrackDecoder::skipStray(uint8_t status, size_t at, uint32_t delta)
{
    if (!strayGap_) {  // the gap opens at the event before
        strayGap_ = true;
        gapFrom_ = tick_ - delta;
        slow_ = true;
    }
    size_t count = status == 0xF2 ? 2 : status == 0xF1 || status == 0xF3 ? 1 : 0;
    uint8_t b = 0;
    for (size_t i = 0; i < count && peekByte(c_, b) && b < 0x80; ++i) ++c_.pos;
    strayStatus_ = status;
    strayAt_ = at;
    return Step::stray;
}

TrackEventReader::TrackEventReader(const MidiTrack& track)
    : track_(track),
      decoder_(ByteCursor{track.raw, 0, 0}),
      // An event takes two bytes or more (a delta and a data byte under running status).
      mostEvents_(track.eventsInRaw ? track.raw.size() / 2 + 1 : track.events.size())
{
}

void TrackEventReader::throwFault() const
{
    std::string what = decoder_.fault().empty()
                           ? "byte " + std::to_string(decoder_.strayOffset()) + ": stray status byte " +
                                 hexByte(decoder_.strayStatus())
                           : "byte " + std::to_string(decoder_.faultOffset()) + ": " + decoder_.fault();
    throw std::logic_error("a track held as bytes does not read back (" + what + ")");
}
