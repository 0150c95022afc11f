/*
 * Registers the 'serve' subcommand with CLI11, binding its options to a ServeArgs that the parser
 * fills, and then runs it. runServe reads those filled arguments, copies host and port into a
 * ServeOptions, parses the upload limit, loads the module that serves and hands it the options.
 * The help footer reads its limits from a default ServeOptions.
 */
#include "cli/serve_command.h"

#include <CLI/CLI.hpp>

#include "cli/faces_loader.h"

namespace {

// The footer of 'zorp serve --help', with the limits the server keeps.
std::string serveHelp()
{
    // A default ServeOptions supplies every number in the text below, so the help follows the
    // server's own defaults; durations are printed as their count divided by 1000.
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

}  // namespace

CLI::App* addServeCommand(CLI::App& app, ServeArgs& a)
{
    CLI::App* serve = app.add_subcommand("serve", "serve a page to convert songs in the browser, on this machine");
    // CLI11 rejects a port outside 0 to 65535 while parsing, before runServe is reached; 0 is let
    // through and passed on unchanged.
    serve->add_option("--port", a.port, "the port to listen on; 0 picks a free one (default 8765)")
        ->check(CLI::Range(0, 65535));
    serve->add_option("--host", a.host, "the address to listen on (default 127.0.0.1, this machine alone)");
    // Kept as text here and parsed only in runServe, so a bad size such as a wrong suffix is
    // reported there as a usage error.
    serve->add_option("--max-upload", a.maxUpload, "the largest upload taken: bytes, or with K, M or G (default 32M)");
    serve->footer(serveHelp());
    return serve;
}

int runServe(const ServeArgs& a, const Diagnostics& diag)
{
    ServeOptions options;
    options.host = a.host;
    options.port = a.port;
    // On success parseByteSize writes the limit straight into options.maxUpload; on failure the
    // returned message is prefixed with the option's name.
    if (auto error = parseByteSize(a.maxUpload, options.maxUpload)) return diag.usageError("--max-upload: " + *error);
    std::string error;
    // Looked up only after the options are valid, so a bad --max-upload is reported even when the
    // module cannot be loaded; a load failure becomes a data error with the text facesModule left
    // in `error`.
    const FacesModule* faces = facesModule(error);
    if (!faces) return diag.dataError(error);
    return faces->serve(options, diag);
}
