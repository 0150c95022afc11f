// End-to-end converter cases shared by the Windows test host and the Linux
// parity test: one text format read on both sides, and one result line
// written by both, so the two lists can be compared as text.
//
// A case file holds cases one after the other; '#' starts a comment line.
//   case <name>                 starts a case
//   plugin <name>               the plug-in to call (file name without suffix)
//   params <hex bytes>          the packed parameter block
//   scale <hex bytes>           the 36-byte variationScale record (default zeros)
//   base <hex bytes>            the 36-byte variationBase record (default zeros)
//   timesig|resolution|controller|clock <number>   word arguments; clock is what
//                               the C library's time() answers during the call
//   capacity <number>           the block's size in bytes (default: list + 64 records)
//   used <number>               *used on entry (default: the list's size)
//   events <16 hex digits> ...  8-byte records in block order; may repeat
// Numbers are decimal or 0x-prefixed hex.
//
// Result line: "<name> result=<r> used=<u> null=<0|1> lockcount=<n> events=<hex records>"
// where the events are the bytes left in the block's used part (none when the
// block was freed).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

struct ZorpCase {
    std::string name;
    std::string plugin;
    std::vector<uint8_t> params;
    uint8_t scale[36] = {};
    uint8_t base[36] = {};
    uint32_t timeSig = 0x0204;
    uint32_t resolution = 96;
    uint32_t controller = 7;
    uint32_t clock = 1000;
    int32_t capacity = -1;
    int32_t used = -1;
    std::vector<uint8_t> events;  // the list's bytes, a multiple of 8

    int32_t listBytes() const { return int32_t(events.size()); }
    int32_t blockBytes() const { return capacity >= 0 ? capacity : listBytes() + 64 * 8; }
    int32_t usedOnEntry() const { return used >= 0 ? used : listBytes(); }
};

struct ZorpCaseResult {
    int32_t result = -1;
    int32_t used = 0;
    bool handleNull = false;
    unsigned lockCount = 0;
    std::vector<uint8_t> events;
};

namespace zorp_cases_detail {

inline std::vector<uint8_t> parseHex(std::istringstream& words, const std::string& where)
{
    std::vector<uint8_t> bytes;
    std::string word;
    while (words >> word) {
        if (word.size() % 2 != 0) throw std::runtime_error(where + ": odd hex digit count in " + word);
        for (size_t i = 0; i < word.size(); i += 2) {
            char* end = nullptr;
            std::string pair = word.substr(i, 2);
            unsigned long value = std::strtoul(pair.c_str(), &end, 16);
            if (*end != '\0') throw std::runtime_error(where + ": not hex: " + word);
            bytes.push_back(uint8_t(value));
        }
    }
    return bytes;
}

inline int64_t parseNumber(std::istringstream& words, const std::string& where)
{
    std::string word;
    if (!(words >> word)) throw std::runtime_error(where + ": number missing");
    char* end = nullptr;
    long long value = std::strtoll(word.c_str(), &end, 0);
    if (*end != '\0') throw std::runtime_error(where + ": not a number: " + word);
    return value;
}

inline void fillRecord(uint8_t (&record)[36], std::istringstream& words, const std::string& where)
{
    std::vector<uint8_t> bytes = parseHex(words, where);
    if (bytes.size() != 36) throw std::runtime_error(where + ": a variation record has 36 bytes");
    for (size_t i = 0; i < 36; ++i) record[i] = bytes[i];
}

}  // namespace zorp_cases_detail

// Reads every case of a file's text; throws std::runtime_error naming the
// line on a malformed one.
inline std::vector<ZorpCase> parseZorpCases(const std::string& text, const std::string& fileName)
{
    using namespace zorp_cases_detail;
    std::vector<ZorpCase> cases;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        std::string where = fileName + ":" + std::to_string(lineNumber);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        if (key == "case") {
            cases.emplace_back();
            if (!(words >> cases.back().name)) throw std::runtime_error(where + ": case without a name");
            continue;
        }
        if (cases.empty()) throw std::runtime_error(where + ": " + key + " before the first case");
        ZorpCase& c = cases.back();
        if (key == "plugin") words >> c.plugin;
        else if (key == "params") c.params = parseHex(words, where);
        else if (key == "scale") fillRecord(c.scale, words, where);
        else if (key == "base") fillRecord(c.base, words, where);
        else if (key == "timesig") c.timeSig = uint32_t(parseNumber(words, where));
        else if (key == "resolution") c.resolution = uint32_t(parseNumber(words, where));
        else if (key == "controller") c.controller = uint32_t(parseNumber(words, where));
        else if (key == "clock") c.clock = uint32_t(parseNumber(words, where));
        else if (key == "capacity") c.capacity = int32_t(parseNumber(words, where));
        else if (key == "used") c.used = int32_t(parseNumber(words, where));
        else if (key == "events") {
            std::vector<uint8_t> bytes = parseHex(words, where);
            if (bytes.size() % 8 != 0) throw std::runtime_error(where + ": records have 8 bytes");
            c.events.insert(c.events.end(), bytes.begin(), bytes.end());
        } else {
            throw std::runtime_error(where + ": unknown key " + key);
        }
    }
    for (const ZorpCase& c : cases)
        if (c.plugin.empty()) throw std::runtime_error(fileName + ": case " + c.name + " names no plugin");
    return cases;
}

inline std::string formatZorpResult(const std::string& name, const ZorpCaseResult& r)
{
    static const char digits[] = "0123456789abcdef";
    std::string line = name + " result=" + std::to_string(r.result) + " used=" + std::to_string(r.used) +
                       " null=" + (r.handleNull ? "1" : "0") + " lockcount=" + std::to_string(r.lockCount) +
                       " events=";
    for (size_t i = 0; i < r.events.size(); ++i) {
        if (i > 0 && i % 8 == 0) line += ' ';
        line += digits[r.events[i] >> 4];
        line += digits[r.events[i] & 15];
    }
    return line;
}

// The part of the block a host reads back after a call: the used part,
// never past the block's end.
inline int32_t bytesToReadBack(int32_t used, int32_t capacity)
{
    int32_t bytes = used < capacity ? used : capacity;
    return bytes < 0 ? 0 : bytes / 8 * 8;
}
