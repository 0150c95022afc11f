// The song's model for the embedding API: read by the walk the lists layer
// makes, and written back as a file.
#include "engine/song_data.h"
#include "lists/song_walk.h"
#include "lists/song_write.h"

namespace zorp {

Error describeSong(const Song& song, SongModel& model)
{
    model.repairs = song.repairs();
    if (auto error = walkSong(songData(song).file, model)) {
        model = SongModel{};
        const std::string& name = songData(song).name;
        return {ErrorKind::data, name.empty() ? *error : name + ": " + *error};
    }
    return {};
}

Error songBytes(const SongModel& model, std::vector<uint8_t>& bytes)
{
    MidiFile file;
    if (auto error = songFile(model, file)) return {ErrorKind::usage, *error};
    if (auto error = writeMidi(file, bytes)) return {ErrorKind::usage, *error};
    return {};
}

}  // namespace zorp
