// The page and its JSON API over HTTP:
//   GET  /, /page.js, ...     the page's files
//   GET  /api/converters      the converters and their fields
//   POST /api/song            body: a MIDI file (?name=song.mid); its tracks and notes to play
//   POST /api/convert         multipart: "song" (a MIDI file), "request" (JSON); the conversion
//   POST /api/preset/read     body: a preset file (?name=x.json); the settings it holds
//   POST /api/preset/write    body: the chain as JSON; the preset file
//   POST /api/render          body: a MIDI file (?name=song.mid); the song as FLAC audio
//   GET  /api/soundfont       the SoundFont renders use, or null
// Every request must be addressed to the server and not come from a page
// of another site (request_guard.h); bodies above the upload limit are
// refused with 413, and engine work runs through a WorkGate.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "serve/serve_options.h"

class PageServer {
public:
    explicit PageServer(const ServeOptions& options);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // Binds the address and port (port 0: a free one). Fails with a message.
    std::optional<std::string> bind();
    int port() const;
    std::string url() const;  // "http://127.0.0.1:8765/" (the loopback address when serving every interface)

    // Answers requests until stop(); returns false when listening failed.
    bool serve();
    // Ends serve() (from any thread, also before it began) and waits for
    // the engine work still running.
    void stop();

    struct State;

private:
    std::unique_ptr<State> state_;
};
