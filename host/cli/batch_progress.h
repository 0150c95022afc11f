// What a run over many files shows while it goes and says at its end.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

struct BatchTally {
    size_t total = 0, converted = 0, unchanged = 0, failed = 0;
    size_t repaired = 0;  // of those converted or unchanged: written from a mended input
    size_t kept = 0;  // existing outputs taken as done (--skip-existing)
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    size_t done() const { return converted + unchanged + kept + failed; }
    double seconds() const;
};

// "1200 of 2000 files, 3 failed, 410 files/s, 2 s left"
std::string progressText(const BatchTally& tally);

// "2000 files: 1996 converted, 1 unchanged, 3 failed in 4.9 s (408 files/s)",
// with "N kept" after "unchanged" when any output was kept, and ", 12
// repaired" after the failed count when any input was mended.
std::string summaryText(const BatchTally& tally);

// A line on a terminal that is rewritten in place; shows nothing when
// standard error is not a terminal or `quiet`.
class ProgressLine {
public:
    explicit ProgressLine(bool quiet);
    void show(const std::string& text);
    void clear();  // before any other message and at the end

private:
    bool shown_ = false;
    bool enabled_ = false;
};
