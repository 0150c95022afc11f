// What the tool tells the user on standard error, and its exit statuses.
#pragma once

#include <iostream>
#include <string>

constexpr int EXIT_DATA = 1;   // a file that cannot be read, a value that does not fit, a plug-in that failed
constexpr int EXIT_USAGE = 2;  // an unknown option, converter or setting, a value out of range

// Errors always; notes unless -q; detail only with -v and without -q.
struct Diagnostics {
    bool verbose = false;
    bool quiet = false;
    void error(const std::string& text) const { std::cerr << "zorp: " << text << "\n"; }
    void note(const std::string& text) const
    {
        if (!quiet) std::cerr << "zorp: " << text << "\n";
    }
    void detail(const std::string& text) const
    {
        if (verbose && !quiet) std::cerr << "zorp: " << text << "\n";
    }
    // Report `text` as an error and return the exit status that goes with it.
    int usageError(const std::string& text) const
    {
        error(text);
        return EXIT_USAGE;
    }
    int dataError(const std::string& text) const
    {
        error(text);
        return EXIT_DATA;
    }
};

// An input as messages name it: "<stdin>" for "-".
inline std::string inputShown(const std::string& path) { return path == "-" ? "<stdin>" : path; }
