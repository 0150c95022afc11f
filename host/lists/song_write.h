// A Standard MIDI File written from a song's model (zorp/song_model.h): what
// a program builds from notes, tempos and meters becomes a file that reads
// back as the same model.
#pragma once

#include <optional>
#include <string>

#include "midi/midi_file.h"
#include "zorp/song_model.h"

// Fills `file` from the model's times in ticks (seconds and quarter notes
// are not read): format 1 (0 when the model asks for it and has one
// track), each item in the track it names, a track name event for each
// named track, every note as a note-on and a note-off (velocity 0). At one
// tick the meta events come first, then the controls, the note-offs of
// notes begun earlier, the note-ons, and the note-offs of notes that end
// where they begin, so that reading pairs the notes as they were. Returns
// what is wrong with the model, naming the item, when it cannot be written.
std::optional<std::string> songFile(const zorp::SongModel& model, MidiFile& file);
