/*
 * Converts event tables to and from Event records for tests. parseEvents splits the text into
 * lines at newlines and semicolons, and parseLine reads each line by its kind word into the bytes
 * that makeEvent and the note and bend setters fill. formatEvent reads the bytes back and picks
 * the named form that shows all of them, falling back to raw hex. canonicalTable sends a table
 * through both steps, so two tables that build the same bytes compare equal as text.
 */
#include "event_table.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

namespace {

// Accepts only a word that std::stoi reads to its end: "12" gives 12, but "12x" throws here. An
// empty or non-numeric word throws from std::stoi itself. With base 16 the raw bytes read "7f" as
// 127.
int parseNumber(const std::string& word, int base = 10)
{
    size_t used = 0;
    int value = std::stoi(word, &used, base);
    if (used != word.size()) throw std::invalid_argument("bad number in event table: " + word);
    return value;
}

// Reads "ch=3" / "st=2" options following the fixed fields.
void readOptions(std::istringstream& in, int& channel, int& stage)
{
    std::string word;
    // Options may come in any order and may repeat, and the last of each wins. Words are read
    // until the line ends, so nothing else may follow them.
    while (in >> word) {
        if (word.rfind("ch=", 0) == 0)
            channel = parseNumber(word.substr(3));
        else if (word.rfind("st=", 0) == 0)
            stage = parseNumber(word.substr(3));
        else
            throw std::invalid_argument("unknown option in event table: " + word);
    }
}

Event parseLine(const std::string& line)
{
    std::istringstream in(line);
    std::string timeWord, kind;
    in >> timeWord >> kind;
    int time = parseNumber(timeWord);
    // Reads the next fixed field, and fails the whole table when the line ends before that field.
    auto next = [&](int base = 10) {
        std::string w;
        if (!(in >> w)) throw std::invalid_argument("missing field in event table line: " + line);
        return parseNumber(w, base);
    };
    int channel = 0, stage = 0;
    if (kind == "note") {
        int key = next(), velocity = next(), length = next();
        readOptions(in, channel, stage);
        // The key and velocity go in bytes 3 and 4. Byte 7 takes the channel in its low four bits
        // and the stage above them, so ch=3 st=2 gives 3 | 2 << 4 = 35.
        Event e = makeEvent(time, uint8_t(key), uint8_t(velocity), 0, 0, uint8_t(channel | stage << 4));
        setNoteLength(e, length);
        return e;
    }
    if (kind == "cc") {
        int number = next(), value = next();
        readOptions(in, channel, stage);
        return makeEvent(time, uint8_t(STATUS_CONTROLLER | channel), uint8_t(number), uint8_t(value));
    }
    if (kind == "bend") {
        int value = next();
        readOptions(in, channel, stage);
        Event e = makeEvent(time, uint8_t(STATUS_PITCHBEND | channel), 0, 0);
        setPitchBendValue(e, value);
        return e;
    }
    // The tempo goes into byte 5 as a single byte.
    if (kind == "tempo") return makeEvent(time, STATUS_META, EV_TEMPO, uint8_t(next()));
    if (kind == "phrase") {
        std::string w;
        // A phrase with no number gets 0 in byte 5, and formatEvent writes that back with no
        // number.
        int byte5 = (in >> w) ? parseNumber(w) : 0;
        return makeEvent(time, STATUS_META, EV_PHRASE, uint8_t(byte5));
    }
    if (kind == "end") return makeEvent(time, STATUS_META, EV_END, 0);
    if (kind == "raw") {
        int b3 = next(16), b4 = next(16), b5 = next(16), b6 = next(16), b7 = next(16);
        return makeEvent(time, uint8_t(b3), uint8_t(b4), uint8_t(b5), uint8_t(b6), uint8_t(b7));
    }
    throw std::invalid_argument("unknown kind in event table line: " + line);
}

// Channel 0 is left unwritten, so "5 cc 7 100 ch=0" and "5 cc 7 100" have the same canonical form.
std::string channelSuffix(int channel) { return channel ? " ch=" + std::to_string(channel) : ""; }

}  // namespace

std::vector<Event> parseEvents(std::string_view table)
{
    std::vector<Event> events;
    std::string line;
    auto flush = [&] {
        // Lines of only spaces, tabs or carriage returns are skipped, so blank lines and a
        // trailing ';' add no record.
        if (line.find_first_not_of(" \t\r") != std::string::npos) events.push_back(parseLine(line));
        line.clear();
    };
    for (char c : table) {
        if (c == '\n' || c == ';')
            flush();
        else
            line += c;
    }
    // The text after the last separator counts as a line too.
    flush();
    return events;
}

std::string formatEvent(const Event& e)
{
    const uint8_t* b = e.bytes;
    std::string t = std::to_string(eventTime(e)) + " ";
    if (isNote(e)) {
        std::string s =
            t + "note " + std::to_string(b[3]) + " " + std::to_string(b[4]) + " " + std::to_string(noteLength(e));
        s += channelSuffix(noteChannel(e));
        if (noteStage(e)) s += " st=" + std::to_string(noteStage(e));
        return s;
    }
    // No named non-note form holds anything in bytes 6 and 7, so a record with either byte set
    // falls through to raw.
    bool unusedZero = b[6] == 0 && b[7] == 0;
    if (isController(e) && unusedZero)
        return t + "cc " + std::to_string(b[4]) + " " + std::to_string(b[5]) + channelSuffix(b[3] & 0x0F);
    // A bend is written by value only when both data bytes are below 0x80; otherwise it is written
    // raw, so that no set top bit goes unseen behind the 0..16383 value.
    if (isPitchBend(e) && unusedZero && b[4] < 0x80 && b[5] < 0x80)
        return t + "bend " + std::to_string(pitchBendValue(e)) + channelSuffix(b[3] & 0x0F);
    if (isTempo(e) && unusedZero) return t + "tempo " + std::to_string(b[5]);
    if (isPhraseMarker(e) && unusedZero) return t + "phrase" + (b[5] ? " " + std::to_string(b[5]) : "");
    // An end with a nonzero byte 5 is written raw, because "end" reads back with 0 there.
    if (isEndEvent(e) && unusedZero && b[5] == 0) return t + "end";
    char raw[32];
    std::snprintf(raw, sizeof raw, "raw %02x %02x %02x %02x %02x", b[3], b[4], b[5], b[6], b[7]);
    return t + raw;
}

std::string formatEvents(const std::vector<Event>& events)
{
    std::string out;
    for (const Event& e : events) out += formatEvent(e) + "\n";
    return out;
}

// For example, "0 note 60 100 10 ch=0;" becomes "0 note 60 100 10\n".
std::string canonicalTable(std::string_view table) { return formatEvents(parseEvents(table)); }
