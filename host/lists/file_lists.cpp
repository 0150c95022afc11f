/*
 * Reads every track of a file into its own list, tempo scope by tempo scope, clamping long notes
 * and fast tempos, and stops at the first track that fails.
 */
#include "lists/file_lists.h"

#include "lists/track_list.h"

std::optional<std::string> readTrackLists(const MidiFile& file, std::vector<std::vector<Event>>& lists)
{
    FitOptions fit{.clampLengths = true, .clampTempo = true, .singleMeter = true};
    lists.assign(file.trackCount(), {});
    for (const auto& scope : tempoScopes(file)) {
        TempoMap map = buildTempoMap(file, scope);
        for (size_t t : scope) {
            TrackSide side;
            // The message counts tracks from 1, and lists filled before the failure are left as
            // they are.
            if (auto error = trackToList(file.track(t), map, fit, lists[t], side))
                return "track " + std::to_string(t + 1) + ": " + *error;
        }
    }
    return std::nullopt;
}
