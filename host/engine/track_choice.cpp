// Track lists as users name them, counted from 1.
#include <algorithm>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "zorp/engine.h"

namespace zorp {

// Appends the 0-based index of every track each text names, in the order given and with repeats
// kept: "2,4-5" gives 1, 3, 4. At the first bad part it returns false with `error` set, and `out`
// still holds what earlier parts added.
bool parseTracks(const std::vector<std::string>& texts, std::vector<size_t>& out, std::string& error)
{
    for (const std::string& text : texts) {
        if (text.find_first_not_of(" ,") == std::string::npos) {  // would choose nothing, read as every track
            error = "--tracks '" + text + "' names no track; give track numbers from 1, like 2,3 or 2-4";
            return false;
        }
        std::istringstream in(text);
        std::string part;
        while (std::getline(in, part, ',')) {
            size_t dash = part.find('-');
            try {
                size_t used = 0;
                // stoul skips leading spaces and throws when there are no digits or the number
                // overflows, so an empty part, as in "2,,3", or a part that starts with a dash
                // reaches the catch below.
                unsigned long first = std::stoul(part.substr(0, dash), &used);
                unsigned long last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
                // "4-2", "0" and anything above 65535 fail, and a lone number must fill its whole
                // part, so "2x" fails.
                if (first < 1 || last < first || last > 65535 || (dash == std::string::npos && used != part.size()))
                    throw std::invalid_argument(part);
                for (unsigned long t = first; t <= last; ++t) out.push_back(t - 1);
            } catch (const std::exception&) {
                error = "bad track list '" + text + "'; give track numbers from 1, like 2,3 or 2-4";
                return false;
            }
        }
    }
    return true;
}

// Count 0 gives "the file has no track"; 5 with two files gives "the files have at most 5 tracks
// (1-5)".
std::string trackCountText(size_t count, bool twoFiles)
{
    std::string has = twoFiles ? "the files have at most " : "the file has ";
    if (count == 0) return (twoFiles ? "the files have" : "the file has") + std::string(" no track");
    if (count == 1) return has + "1 track (1)";
    return has + std::to_string(count) + " tracks (1-" + std::to_string(count) + ")";
}

// A 0-based index counted from 1, in text: the last index plus one does not fit a size_t.
static std::string oneBased(size_t index)
{
    std::string digits = std::to_string(index);
    // Adds one starting from the last digit: each 9 becomes 0 and carries, so "199" becomes "200",
    // and "999" falls through to "1000".
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit) {
        if (*digit != '9') {
            ++*digit;
            return digits;
        }
        *digit = '0';
    }
    return "1" + digits;
}

std::optional<std::string> missingTrack(const std::vector<size_t>& chosen, size_t count, bool twoFiles)
{
    auto highest = std::max_element(chosen.begin(), chosen.end());
    // With chosen {1, 7} and count 5 it reports track 8; an empty list, or one whose highest index
    // is below count, reports nothing.
    if (highest == chosen.end() || *highest < count) return std::nullopt;
    return "there is no track " + oneBased(*highest) + "; " + trackCountText(count, twoFiles);
}

Error missingTrackError(const std::vector<size_t>& chosen, size_t count)
{
    std::optional<std::string> missing = missingTrack(chosen, count);
    if (!missing) return {};
    Error error{ErrorKind::usage, *missing};
    error.option = "tracks";
    // Only reached with a message, so `chosen` is not empty; the track is kept 0-based.
    error.track = *std::max_element(chosen.begin(), chosen.end());
    error.reason = *missing;
    return error;
}

}  // namespace zorp
