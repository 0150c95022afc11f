/*
 * Builds names and shell text for a page conversion: the output file's name, and a `zorp convert`
 * command that repeats the request. Converter lists may hold comma-separated entries, so
 * `converterWords` flattens them first. Words that are not plain are single-quoted for a POSIX
 * shell. Track indices stored from 0 are printed from 1.
 */
#include "serve/command_line.h"

#include <algorithm>
#include <map>

namespace {

bool plainShellCharacter(char c)
{
    // Only ASCII letters, digits and these punctuation marks pass unquoted; anything else, spaces
    // and quotes included, forces quoting.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_-+=:,./@%").find(c) != std::string_view::npos;
}

// Each converter named alone: "quantizer,roller" counts as two.
std::vector<std::string> converterWords(const std::vector<std::string>& converters)
{
    std::vector<std::string> names;
    for (const std::string& entry : converters) {
        size_t start = 0;
        // Using `<=` lets the last piece after the final comma be taken: for "quantizer,roller"
        // the second pass finds no comma, takes "roller" up to the end, and stops at start 17.
        while (start <= entry.size()) {
            size_t comma = std::min(entry.find(',', start), entry.size());
            // Empty pieces from ",," or a trailing comma are dropped, and an empty entry adds
            // nothing.
            if (comma > start) names.push_back(entry.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return names;
}

// "2,3,5": tracks counted from 1, as --tracks takes them.
std::string trackList(const std::vector<size_t>& tracks)
{
    std::string text;
    // Indices 1, 2 and 4 give "2,3,5".
    for (size_t t : tracks) text += (text.empty() ? "" : ",") + std::to_string(t + 1);
    return text;
}

// "J.S. Bach Prelude.mid" without ".mid"; a name whose last dot starts no
// MIDI file's extension ("J.S. Bach Prelude") keeps it whole.
std::string withoutMidiExtension(const std::string& name)
{
    size_t dot = name.find_last_of('.');
    // A dot at position 0 (".mid") leaves the name whole rather than empty.
    if (dot == std::string::npos || dot == 0) return name;
    std::string extension = name.substr(dot + 1);
    // ASCII-only lower-casing, so "Song.MID" also loses its extension.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    for (const char* known : {"mid", "midi", "smf", "kar", "rmi"})
        if (extension == known) return name.substr(0, dot);
    return name;
}

}  // namespace

std::string shellQuoted(const std::string& word)
{
    // An empty word is not plain and becomes ''.
    if (!word.empty() && std::all_of(word.begin(), word.end(), plainShellCharacter)) return word;
    std::string quoted = "'";
    // Each single quote closes the quoting, adds an escaped quote and reopens it: It's becomes
    // 'It'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string uploadName(const std::string& name)
{
    // Both slash kinds are folder separators: "C:\\music\\a.mid" gives "a.mid".
    size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    // Control characters below 0x20, newlines included, are removed.
    last.erase(std::remove_if(last.begin(), last.end(), [](char c) { return (unsigned char)c < 0x20; }), last.end());
    return last.empty() || last == "." || last == ".." ? "song.mid" : last;
}

std::string convertedName(const std::string& input, const std::vector<std::string>& converters)
{
    static const std::map<std::string, std::string> done{
        {"quantizer", "quantized"}, {"doubler", "doubled"},     {"roller", "rolled"},
        {"phraser", "phrased"},     {"articulator", "articulated"}, {"smoother", "smoothed"}};
    std::string name = uploadName(input);
    std::string stem = withoutMidiExtension(name);
    std::vector<std::string> seen;
    for (const std::string& c : converterWords(converters)) {
        // A repeated converter adds its word only once: "Prelude.mid" with ["quantizer,roller",
        // "quantizer"] gives "Prelude-quantized-rolled.mid".
        if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
        seen.push_back(c);
        auto it = done.find(c);
        // A converter with no entry in the table adds its own name as it is.
        stem += "-" + (it == done.end() ? c : it->second);
    }
    if (seen.empty()) stem += "-converted";
    return stem + ".mid";
}

std::string convertCommand(const std::string& input, const std::string& output, const zorp::Request& request,
                           std::optional<uint32_t> seed)
{
    // A name that begins with '-' would be read as an option.
    auto file = [](const std::string& name) { return shellQuoted(name.starts_with("-") ? "./" + name : name); };
    std::string command = "zorp convert " + file(input) + " " + file(output);
    std::string converters;
    for (const std::string& c : converterWords(request.chain.converters))
        converters += (converters.empty() ? "" : ",") + c;
    // --convert is always written, as '' when the chain is empty; repeats are kept here, unlike in
    // the file name.
    command += " --convert " + shellQuoted(converters);
    for (const std::string& s : request.chain.settings) command += " --set " + shellQuoted(s);
    // The track list holds only digits and commas, so it needs no quoting.
    if (!request.tracks.empty()) command += " --tracks " + trackList(request.tracks);
    if (request.channels) command += " --channels " + shellQuoted(*request.channels);
    if (request.wholeTracks) command += " --whole-tracks";
    if (seed) command += " --seed " + std::to_string(*seed);
    return command;
}
