/*
 * Turns a song model into what the page plays: pointers to the notes are stable-sorted by start,
 * so notes that start together keep the model's order. Only the earliest MAX_PLAYED_NOTES are
 * kept, with their lengths and 1-based channels, along with at most MAX_PLAYED_BARS bar starts and
 * the song's length.
 */
#include "serve/play_timeline.h"

#include <algorithm>

PlayTimeline playTimeline(const zorp::SongModel& song)
{
    PlayTimeline timeline;
    // The earliest notes play when there are too many: the song's notes by start.
    std::vector<const zorp::SongNote*> notes;
    notes.reserve(song.notes.size());
    for (const zorp::SongNote& n : song.notes) notes.push_back(&n);
    std::stable_sort(notes.begin(), notes.end(), [](const zorp::SongNote* a, const zorp::SongNote* b) {
        return a->startSeconds < b->startSeconds;
    });
    // Example: 100050 notes keep the first 100000 by start, and notesLeftOut is 50.
    size_t kept = std::min(notes.size(), MAX_PLAYED_NOTES);
    timeline.notesLeftOut = notes.size() - kept;
    timeline.notes.reserve(kept);
    for (size_t i = 0; i < kept; ++i) {
        const zorp::SongNote& n = *notes[i];
        // The length is the end minus the start; the channel counts from 1, so the model's channel
        // 9 becomes 10.
        timeline.notes.push_back({n.startSeconds, n.endSeconds - n.startSeconds, n.channel + 1, n.key, n.velocity});
    }
    for (size_t b = 0; b < song.bars.size() && b < MAX_PLAYED_BARS; ++b) timeline.bars.push_back(song.bars[b].seconds);
    timeline.end = song.lengthSeconds;
    return timeline;
}
