#include "page_server.h"

#include <atomic>
#include <thread>

#include <sys/socket.h>

#include <httplib.h>

#include "api_response.h"
#include "converter_listing.h"
#include "convert_handler.h"
#include "page_assets.h"
#include "preset_handler.h"
#include "request_guard.h"
#include "song_listing.h"
#include "work_gate.h"

namespace {

// Threads answering connections: beside those waiting for or running
// engine work, enough for the page's other requests and a few browsers.
constexpr size_t HTTP_THREADS = 24;

void answer(httplib::Response& res, const ApiResponse& a)
{
    res.status = a.status;
    res.set_content(a.body, a.contentType);
}

std::vector<uint8_t> bytesOf(const std::string& body) { return std::vector<uint8_t>(body.begin(), body.end()); }

// What a browser may do with the page: run its own scripts and styles, show
// the pictures it makes, and nothing from elsewhere; never framed.
httplib::Headers pageHeaders()
{
    return {{"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy",
             "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
             "media-src 'self' blob:; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"}};
}

}  // namespace

struct PageServer::State {
    ServeOptions options;
    httplib::Server http;
    WorkGate gate;
    AllowedHosts allowed;
    int port = 0;
    int listening = -1;  // the listening socket, seen as it is made
    std::atomic<bool> stopRequested{false}, serving{false};

    explicit State(const ServeOptions& o) : options(o), gate(o.slots, o.timeLimit) {}

    void screenRequests();
    void explainErrors();
    void route();
};

void PageServer::State::screenRequests()
{
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto why = refusal(allowed, req.get_header_value("Host"), req.get_header_value("Origin"));
        if (why)
            answer(res, errorResponse(403, *why, "refused"));
        // The upload limit counts the bytes sent; a compressed body could
        // unpack to far more.
        else if (req.has_header("Content-Encoding") && req.get_header_value("Content-Encoding") != "identity")
            answer(res, errorResponse(415, "compressed uploads are not taken; send the file as it is", "limit"));
        else
            return httplib::Server::HandlerResponse::Unhandled;
        res.set_header("Connection", "close");  // its body, if any, is not read
        return httplib::Server::HandlerResponse::Handled;
    });
}

void PageServer::State::explainErrors()
{
    httplib::Server::HandlerWithResponse explain = [this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
            answer(res, errorResponse(413, "the upload is larger than the limit of " +
                                               byteSizeText(options.maxUpload) + " (zorp serve --max-upload raises it)",
                                      "limit"));
        else if (res.status == 404)
            answer(res, errorResponse(404, "nothing here: " + req.method + " " + req.path, "usage"));
        else
            answer(res, errorResponse(res.status, "the request could not be read (HTTP " + std::to_string(res.status) + ")",
                                      "usage"));
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(explain);
    http.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr e) {
        std::string what = "unknown";
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            what = x.what();
        } catch (...) {
        }
        answer(res, errorResponse(500, "internal error: " + what, "internal"));
    });
}

void PageServer::State::route()
{
    http.Get("/api/converters", [](const httplib::Request&, httplib::Response& res) { answer(res, listConverters()); });
    http.Post("/api/song", [this](const httplib::Request& req, httplib::Response& res) {
        answer(res, gate.run([bytes = bytesOf(req.body), name = req.get_param_value("name"),
                              strict = req.get_param_value("strict") == "1"] {
            return listSong(bytes, name, strict);
        }));
    });
    http.Post("/api/convert", [this](const httplib::Request& req, httplib::Response& res) {
        if (!req.has_file("song") || !req.has_file("request")) {
            answer(res, errorResponse(400, "send a multipart form with the MIDI file as 'song' and the JSON request "
                                           "as 'request'"));
            return;
        }
        httplib::MultipartFormData song = req.get_file_value("song");
        answer(res, gate.run([bytes = bytesOf(song.content), name = song.filename,
                              request = req.get_file_value("request").content] {
            return convertForPage(bytes, name, request);
        }));
    });
    http.Post("/api/preset/read", [](const httplib::Request& req, httplib::Response& res) {
        answer(res, readPresetFile(req.get_param_value("name"), req.body));
    });
    http.Post("/api/preset/write",
              [](const httplib::Request& req, httplib::Response& res) { answer(res, writePresetFile(req.body)); });
    http.Get("/[^/]*", [](const httplib::Request& req, httplib::Response& res) {
        if (const PageFile* file = findPageFile(req.path))
            res.set_content(std::string(file->bytes), contentTypeOf(file->name));
        else
            res.status = 404;
    });
}

PageServer::PageServer(const ServeOptions& options) : state_(std::make_unique<State>(options))
{
    State& s = *state_;
    s.http.new_task_queue = [] { return new httplib::ThreadPool(HTTP_THREADS); };
    s.http.set_payload_max_length(options.maxUpload);
    s.http.set_socket_options([&s](int sock) {
        httplib::default_socket_options(sock);
        s.listening = sock;
    });
    s.http.set_default_headers(pageHeaders());
    s.screenRequests();
    s.explainErrors();
    s.route();
}

PageServer::~PageServer() { stop(); }

std::optional<std::string> PageServer::bind()
{
    State& s = *state_;
    const std::string& host = s.options.host;
    bool bound = s.options.port == 0 ? (s.port = s.http.bind_to_any_port(host)) > 0
                                     : s.http.bind_to_port(host, s.port = s.options.port);
    if (!bound)
        return "cannot listen on " + hostAndPort(host, s.options.port) +
               " (the port is taken, or the address is not one of this machine's)";
    // The library listens with a backlog of 5: a burst of connections (a
    // page's files, a few tabs) past it would wait for the client's SYN
    // to be sent again. Listening again only lengthens the queue.
    if (s.listening >= 0) ::listen(s.listening, SOMAXCONN);
    s.allowed = allowedHosts(host, s.port);
    return std::nullopt;
}

int PageServer::port() const { return state_->port; }

std::string PageServer::url() const
{
    // Every interface includes this machine's loopback address, which a browser here opens.
    const std::string& host = state_->options.host;
    std::string shown = !isAnyAddress(host) ? host : host.find(':') == std::string::npos ? "127.0.0.1" : "::1";
    return "http://" + hostAndPort(shown, state_->port) + "/";
}

bool PageServer::serve()
{
    State& s = *state_;
    s.serving = true;
    bool ok = s.stopRequested || s.http.listen_after_bind();
    s.serving = false;
    return ok;
}

void PageServer::stop()
{
    State& s = *state_;
    s.stopRequested = true;
    // serve() may be about to listen: wait until it does or has returned.
    while (s.serving && !s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.http.stop();
    s.gate.drain();
}
