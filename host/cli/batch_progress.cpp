/*
 * Formats a run's tally for the live progress line and for the summary at its end, and draws that
 * line on standard error. Both the rate and the time left come from the seconds since the tally's
 * start and its done count. ProgressLine draws only when standard error is a terminal and the run
 * is not quiet, and clear erases only a line that show drew.
 */
#include "cli/batch_progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace {

std::string oneDecimal(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string rate(const BatchTally& tally)
{
    double seconds = tally.seconds();
    // Whole files per second, for example 1200 done in 2.93 s gives 409.6, shown as 410; 0 before
    // any time has passed.
    return seconds > 0 ? std::to_string(long(std::lround(double(tally.done()) / seconds))) : "0";
}

}  // namespace

double BatchTally::seconds() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string progressText(const BatchTally& tally)
{
    std::string text = std::to_string(tally.done()) + " of " + std::to_string(tally.total) + " files";
    if (tally.failed) text += ", " + std::to_string(tally.failed) + " failed";
    text += ", " + rate(tally) + " files/s";
    if (tally.done() > 0) {
        // Assumes the remaining files take the average time so far: 1200 of 2000 done in 3 s
        // leaves 800 at 0.0025 s each, 2 s, rounded up; left out while none is done, so nothing
        // divides by zero.
        double left = tally.seconds() / double(tally.done()) * double(tally.total - tally.done());
        text += ", " + std::to_string(long(std::ceil(left))) + " s left";
    }
    return text;
}

std::string summaryText(const BatchTally& tally)
{
    return std::to_string(tally.total) + (tally.total == 1 ? " file: " : " files: ") +
           std::to_string(tally.converted) + " converted, " + std::to_string(tally.unchanged) + " unchanged, " +
           (tally.kept ? std::to_string(tally.kept) + " kept, " : "") + std::to_string(tally.failed) + " failed" +
           (tally.repaired ? ", " + std::to_string(tally.repaired) + " repaired" : std::string()) + " in " +
           oneDecimal(tally.seconds()) + " s (" + rate(tally) + " files/s)";
}

ProgressLine::ProgressLine(bool quiet) : enabled_(!quiet && isatty(STDERR_FILENO)) {}

void ProgressLine::show(const std::string& text)
{
    if (!enabled_) return;
    // The carriage return and the erase to line end let a shorter text leave no tail of a longer
    // one; with no line break, the next show draws over it.
    std::fprintf(stderr, "\r\033[Kzorp: %s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void ProgressLine::clear()
{
    // When nothing was drawn, nothing is written, so output that is not a terminal gets no control
    // characters.
    if (!shown_) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    shown_ = false;
}
