// zorp serve: the page for musicians, served on this machine.
#pragma once

#include <string>

#include "cli/diagnostics.h"

namespace CLI {
class App;
}

struct ServeArgs {
    std::string host = "127.0.0.1";
    int port = 8765;
    std::string maxUpload = "32M";
};

// Adds 'serve' and its options, bound to `a`; returns it.
CLI::App* addServeCommand(CLI::App& app, ServeArgs& a);

// Serves the page until Ctrl-C (or SIGTERM). Returns 0 after stopping,
// EXIT_USAGE after reporting a bad option, EXIT_DATA when it cannot listen.
int runServe(const ServeArgs& a, const Diagnostics& diag);
