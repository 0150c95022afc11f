#include "serve_command.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <malloc.h>
#include <iostream>
#include <pthread.h>
#include <thread>

#include "page_server.h"
#include "request_guard.h"

namespace {

// The footer of 'zorp serve --help', with the limits the server keeps.
std::string serveHelp()
{
    ServeOptions limits;
    return R"(Open the address it prints in a browser: drop a MIDI file, build a chain of
converters with their fields, load or save presets, convert, see the piano roll
before and after and the summary of each track, listen to the song before or
after, and download the converted file and the 'zorp convert' command line that
does the same. Ctrl-C stops the server.

Safety: it listens on this machine's loopback address alone unless --host says
otherwise (then anyone who can reach the port can use it). It answers only
requests addressed to the address it serves (also localhost and 127.0.0.1 on
the loopback address) and refuses, with 403, requests sent by a page of another
site, so other pages open in the browser cannot use it. Uploads above
--max-upload are refused with 413. Songs are read and converted )" +
           std::to_string(limits.slots) + R"( at a time,
the others wait; a request not done within )" +
           std::to_string(limits.timeLimit.count() / 1000) + R"( s is answered 503 (its work
goes on to its end in the background). Every input is checked by the engine as
on the command line, and nothing is written to disk.

Against other programs on this machine: each request has )" +
           std::to_string(limits.connections.headerTime.count() / 1000) + " s for its headers,\n" +
           std::to_string(limits.connections.bodyTime.count() / 1000) + " s for its body and " +
           std::to_string(limits.connections.answerTime.count() / 1000) + R"( s to take its answer;
at most )" + std::to_string(limits.connections.maxConnections) +
           R"( connections are open at once (others are answered 503);
the uploads being read or worked on share a memory budget of )" +
           std::to_string(limits.slots) + R"( uploads; answers
above )" + byteSizeText(limits.compressAtMost) +
           R"( go out uncompressed. Play renders the song with General-MIDI
instruments through the installed SoundFont (see 'zorp render --help').)";
}

// Signals that stop the server, held back in every thread so one waiting
// thread takes them.
sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    return set;
}

}  // namespace

CLI::App* addServeCommand(CLI::App& app, ServeArgs& a)
{
    CLI::App* serve = app.add_subcommand("serve", "serve a page to convert songs in the browser, on this machine");
    serve->add_option("--port", a.port, "the port to listen on; 0 picks a free one (default 8765)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--host", a.host, "the address to listen on (default 127.0.0.1, this machine alone)");
    serve->add_option("--max-upload", a.maxUpload, "the largest upload taken: bytes, or with K, M or G (default 32M)");
    serve->footer(serveHelp());
    return serve;
}

int runServe(const ServeArgs& a, const Diagnostics& diag)
{
    ServeOptions options;
    options.host = a.host;
    options.port = a.port;
    if (auto error = parseByteSize(a.maxUpload, options.maxUpload)) return diag.usageError("--max-upload: " + *error);
    // Each request runs on a thread of its own; glibc would give the threads
    // up to eight heaps a core, and memory freed in them scattered stays
    // held. Two heaps keep what twelve large conversions at once leave
    // behind near what one leaves.
    mallopt(M_ARENA_MAX, 2);
    sigset_t signals = stopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any thread starts
    PageServer server(options);
    if (auto error = server.bind()) return diag.dataError(*error);
    if (!isLoopback(options.host))
        diag.error("warning: listening on " + options.host + ": anyone who can reach port " +
                   std::to_string(server.port()) + " can use the page");
    std::cout << "zorp: serving the page at " << server.url() << " (Ctrl-C stops)" << std::endl;
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&signals, &sig);
        server.stop();
    });
    bool served = server.serve();
    if (!served) pthread_kill(stopper.native_handle(), SIGTERM);  // wakes the stopper
    stopper.join();
    if (!served) return diag.dataError("the server stopped listening on " + server.url());
    diag.note("stopped");
    return 0;
}
