// Fuzzes the MIDI file reader on arbitrary bytes. Whatever it accepts must
// turn into event lists without harm, and must write out as a file that
// reads back strictly with the same events.
#include <cstdio>
#include <cstdlib>
#include <span>

#include "midi_file.h"
#include "track_list.h"

namespace {

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "midi reader: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    bool strict = data[0] & 1;
    std::span input(data + 1, size - 1);
    MidiFile file, inBytes;
    ReadResult read = readMidi(input, file, strict);
    ReadResult lazy = readMidi(input, inBytes, strict, TrackEvents::leftInBytes);
    require(lazy.ok == read.ok && lazy.error == read.error && lazy.repairs == read.repairs,
            "leaving the events in the bytes reads alike");
    if (!read.ok) return 0;
    require(!strict || read.repairs.empty(), "a strict read reports no repairs");
    require(!readEventsBack(inBytes), "events left in the bytes read back");
    for (size_t t = 0; t < file.trackCount(); ++t)
        require(inBytes.track(t).events == file.track(t).events, "events left in the bytes are the events");

    for (size_t t = 0; t < file.trackCount(); ++t) {
        std::vector<size_t> scope{t};
        TempoMap map = buildTempoMap(file, scope);
        std::vector<Event> list;
        TrackSide side;
        if (trackToList(file.track(t), map, FitOptions{}, list, side)) continue;  // refused with a message
        require(!list.empty() && isEndEvent(list.back()), "a track's list ends with its end event");
    }

    std::vector<uint8_t> written;
    require(!writeMidi(file, written), "an accepted file can be written");
    MidiFile again;
    ReadResult reread = readMidi(written, again, true);
    require(reread.ok, "a written file reads back strictly");
    require(again.trackCount() == file.trackCount(), "every track comes back");
    for (size_t t = 0; t < file.trackCount(); ++t)
        require(again.track(t).events == file.track(t).events, "every event comes back");
    return 0;
}
