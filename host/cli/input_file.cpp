#include "input_file.h"

#include <algorithm>

int loadMidi(const std::string& path, bool strict, MidiFile& file, const Diagnostics& diag, TrackEvents events,
             uint64_t maxInput)
{
    std::vector<uint8_t> bytes;
    std::string error;
    std::string shown = inputShown(path);
    if (!readInput(path, bytes, error, maxInput, "MThd")) return diag.dataError(error);
    ReadResult read = readMidi(bytes, file, strict, events);
    // A file mended in many places: the first lines say enough.
    constexpr size_t SHOWN_REPAIRS = 20;
    for (size_t i = 0; i < std::min(read.repairs.size(), SHOWN_REPAIRS); ++i)
        diag.note(shown + ": repaired: " + read.repairs[i]);
    if (read.repairs.size() > SHOWN_REPAIRS)
        diag.note(shown + ": " + std::to_string(read.repairs.size() - SHOWN_REPAIRS) + " more repairs");
    if (!read.ok) return diag.dataError(shown + ": " + read.error);
    return 0;
}
