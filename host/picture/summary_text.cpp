/*
 * Builds the lines printed about a song: one summary per track after a conversion, and the repairs
 * made while reading it. summaryLine picks one of four phrasings from the report's converted and
 * rewritten flags, channels and note count. It then appends the extra counts that are not zero.
 * repairLines caps its output at twenty repairs plus one remainder line.
 */
#include "picture/summary_text.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <sstream>


namespace {

// "no notes", "1 note", "3 notes".
std::string counted(size_t n, const std::string& what)
{
    // Zero reads as "no", and only one drops the plural: counted(1, "note") is "1 note",
    // counted(0, "silent note") is "no silent notes".
    return (n == 0 ? std::string("no") : std::to_string(n)) + " " + what + (n == 1 ? "" : "s");
}

// "3 moved, 2 added": the counts that are not zero.
std::string noteChanges(const zorp::TrackReport& s)
{
    std::string text;
    auto add = [&](size_t n, const char* what) {
        // Counts join with a comma after the first: changed 1 and removed 4 give "1 changed in
        // length or velocity, 4 removed".
        if (n) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    add(s.moved, "moved");
    add(s.changed, "changed in length or velocity");
    add(s.added, "added");
    add(s.removed, "removed");
    return text.empty() ? "none moved, changed, added or removed" : text;
}

}  // namespace

std::string summaryLine(const zorp::TrackReport& s, uint16_t chainChannels, bool verbose)
{
    std::ostringstream line;
    // The report counts tracks from 0; the line shows them from 1.
    line << "track " << s.track + 1;
    // A mask with one bit set reads "channel", more read "channels".
    if (s.channels)
        line << (std::popcount(s.channels) == 1 ? ", channel " : ", channels ") << zorp::channelListText(s.channels);
    line << ": ";
    if (!s.converted)
        line << "not chosen; its tempo events rewritten to the new tempo map";
    else if (!s.rewritten && !s.channels && s.notes)
        line << counted(s.notes, "note") << ", none on the channels the chain converts ("
             << zorp::channelListText(chainChannels) << "); unchanged";
    else if (!s.rewritten)
        line << counted(s.notes, "note") << ", unchanged";
    else {
        line << counted(s.notes, "note") << ": " << noteChanges(s);
        if (s.eventsAdded)
            line << "; " << counted(size_t(std::labs(s.eventsAdded)), "other event")
                 << (s.eventsAdded > 0 ? " added" : " removed");
        if (s.silentNotes) line << "; " << counted(s.silentNotes, "silent note") << " (velocity 0) left out";
    }
    // These counts follow every phrasing above, a track not chosen included.
    if (s.repeatsRemoved) line << "; " << s.repeatsRemoved << " removed as repeats by the quantizer";
    if (s.clampedLengths) line << "; " << counted(s.clampedLengths, "note") << " shortened to 65535 ticks";
    if (s.keptAside)
        line << "; " << s.keptAside << " kept aside (too long or too fast for a record; written back as read)";
    if (verbose && s.retries) line << "; block grown " << s.retries << " times";
    return line.str();
}

std::vector<std::string> repairLines(const std::vector<std::string>& repairs, const std::string& shown)
{
    constexpr size_t SHOWN_REPAIRS = 20;
    std::vector<std::string> lines;
    for (size_t i = 0; i < std::min(repairs.size(), SHOWN_REPAIRS); ++i)
        lines.push_back(shown + ": repaired: " + repairs[i]);
    // With 25 repairs: twenty "repaired" lines, then "shown: 5 more repairs".
    if (repairs.size() > SHOWN_REPAIRS)
        lines.push_back(shown + ": " + std::to_string(repairs.size() - SHOWN_REPAIRS) + " more repairs");
    return lines;
}
