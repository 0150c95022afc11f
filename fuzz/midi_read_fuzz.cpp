// Fuzzes the MIDI file reader on arbitrary bytes. Whatever it accepts must
// turn into event lists without harm, and must write out as a file that
// reads back strictly with the same events. Its song model is sound (notes
// end at or after they start, in seconds too) and, written as a file from
// the model, reads back as the same notes, tempos, meters and controls.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <tuple>

#include "midi/midi_file.h"
#include "lists/song_walk.h"
#include "lists/song_write.h"
#include "lists/track_list.h"

namespace {

void require(bool ok, const char* what)
{
    if (ok) return;
    std::fprintf(stderr, "midi reader: %s\n", what);
    std::abort();
}

// The model of `file` and of the file written from it hold the same times.
void checkSongModel(const MidiFile& file)
{
    zorp::SongModel model;
    require(!walkSong(file, model), "an accepted file has a model");
    size_t notes = 0;
    for (const zorp::SongTrack& t : model.tracks) notes += t.notes;
    require(notes == model.notes.size(), "the tracks count every note");
    for (const zorp::SongNote& n : model.notes) {
        require(n.start <= n.end && n.end <= model.lengthTicks, "a note ends after it starts, within the song");
        require(!(n.startSeconds > n.endSeconds), "a note ends after it starts in seconds");
    }
    MidiFile written;
    if (songFile(model, written)) return;  // a header or meter no file built from a model may hold
    std::vector<uint8_t> bytes;
    require(!writeMidi(written, bytes), "a file from a model can be written");
    MidiFile read;
    require(readMidi(bytes, read, true).ok, "a file from a model reads back strictly");
    zorp::SongModel again;
    require(!walkSong(read, again), "a file from a model has a model");
    auto ticks = [](const zorp::SongModel& m) {
        std::vector<std::tuple<size_t, int, int, int, uint64_t, uint64_t>> out;
        for (const zorp::SongNote& n : m.notes) out.push_back({n.track, n.channel, n.key, n.velocity, n.start, n.end});
        return out;
    };
    require(ticks(again) == ticks(model), "a file from a model holds its notes");
    require(again.tempos.size() == model.tempos.size() && again.meters.size() == model.meters.size() &&
                again.controls.size() == model.controls.size(),
            "a file from a model holds its tempos, meters and controls");
    if (model.format != 2)
        for (size_t i = 0; i < model.notes.size(); ++i)
            require(again.notes[i].endSeconds == model.notes[i].endSeconds,
                    "a file from a model times its notes alike");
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

    checkSongModel(file);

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
