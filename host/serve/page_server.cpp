/*
 * Serves the page's files and its JSON API over cpp-httplib, with everything the server keeps held
 * in one State behind PageServer. The constructor wires State in a fixed order: the upload limit,
 * a per-request reset of the memory share, a hook that records the listening socket, the default
 * page headers, then screenRequests, explainErrors and route. Each request is first screened on
 * its thread, where takeShare stores that request's deadline and memory share in thread-local
 * variables. The route handlers then run engine work through the WorkGate against that deadline.
 * bind() must run before serve(), and stop() may run on any thread.
 */
#include "serve/page_server.h"

#include <atomic>
#include <cctype>
#include <thread>

#include <sys/socket.h>

#include <httplib.h>

#include "serve/api_response.h"
#include "serve/bounded_server.h"
#include "serve/converter_listing.h"
#include "serve/convert_handler.h"
#include "serve/page_assets.h"
#include "serve/preset_handler.h"
#include "serve/render_handler.h"
#include "serve/request_guard.h"
#include "serve/song_listing.h"
#include "serve/upload_budget.h"
#include "serve/work_gate.h"

namespace {

using Clock = std::chrono::steady_clock;

// The share of the memory budget the request on this thread holds, and
// when its time limit ends: waiting for the budget counts against it.
thread_local std::optional<BudgetShare> requestShare;
// Set by takeShare before any route handler runs and read by State::work. These are thread_local
// because each request is screened and handled on one thread, which ties the share and deadline to
// that request.
thread_local std::chrono::steady_clock::time_point requestDeadline;

// Sets only the status, body and content type; the default page headers are added by the library.
void answer(httplib::Response& res, const ApiResponse& a)
{
    res.status = a.status;
    res.set_content(a.body, a.contentType);
}

// The HTTP library compresses JSON by its exact type; the same type with
// its character set named goes out as it is.
void leaveUncompressedAbove(size_t limit, httplib::Response& res)
{
    // Applies only when the body is over the limit and the type is exactly "application/json". The
    // old header is erased first, so the response carries a single Content-Type.
    if (res.body.size() > limit && res.get_header_value("Content-Type") == "application/json") {
        res.headers.erase("Content-Type");
        res.set_header("Content-Type", "application/json; charset=utf-8");
    }
}

// The body's length as declared: nullopt when absent, -1 when not a count.
std::optional<long long> declaredLength(const httplib::Request& req)
{
    if (!req.has_header("Content-Length")) return std::nullopt;
    // A repeated Content-Length counts as not a count, so there is never a choice between two
    // values.
    if (req.get_header_value_count("Content-Length") > 1) return -1;
    std::string text = req.get_header_value("Content-Length");
    // At most 18 digits keeps the value below 10^18, which fits a long long, so stoll cannot
    // throw. Any sign, space or other character gives -1: "12a", "+5" and "" are all -1.
    if (text.empty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(uint8_t(c)); }))
        return -1;
    return std::stoll(text);
}

// Why the request is refused before its body is read, if it is.
std::optional<ApiResponse> malformed(const httplib::Request& req)
{
    // refusal() is given the one value get_header_value returns, so a second Host or Origin header
    // is refused here first.
    for (const char* name : {"Host", "Origin"})
        if (req.get_header_value_count(name) > 1)
            return errorResponse(400, std::string("the request has more than one ") + name + " header", "refused");
    std::optional<long long> length = declaredLength(req);
    if (length && *length < 0)
        return errorResponse(400, "Content-Length '" + req.get_header_value("Content-Length") +
                                      "' is not a byte count", "usage");
    // The upload limit counts the bytes sent; a compressed body could
    // unpack to far more.
    if (req.has_header("Content-Encoding") && req.get_header_value("Content-Encoding") != "identity")
        return errorResponse(415, "compressed uploads are not taken; send the file as it is", "limit");
    // starts_with also catches the type with parameters, such as "; charset=utf-8".
    if (req.get_header_value("Content-Type").starts_with("application/x-www-form-urlencoded"))
        return errorResponse(415, "a form-encoded upload is not taken: send the MIDI file itself as the body of "
                                  "/api/song, or as the 'song' part of a multipart form (multipart/form-data) "
                                  "for /api/convert", "usage");
    return std::nullopt;
}

// Example: GET /api/song answers 405 with "/api/song takes POST, not GET" and "Allow: POST".
void wrongMethod(const httplib::Request& req, httplib::Response& res, const char* allowed)
{
    answer(res, errorResponse(405, req.path + " takes " + allowed + ", not " + req.method, "usage"));
    res.set_header("Allow", allowed);
}

// Copies the body into a byte vector for the engine calls, which take bytes.
std::vector<uint8_t> bytesOf(const std::string& body) { return std::vector<uint8_t>(body.begin(), body.end()); }

// What a browser may do with the page: run its own scripts and styles, show
// the pictures it makes, and nothing from elsewhere; never framed.
httplib::Headers pageHeaders()
{
    // Installed as the default headers in the constructor, so they go out with every response:
    // page files, API answers and errors.
    return {{"X-Content-Type-Options", "nosniff"},
            {"Referrer-Policy", "no-referrer"},
            {"Cache-Control", "no-store"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy",
             "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
             "media-src 'self' blob:; object-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"}};
}

}  // namespace

// The server's whole state, behind PageServer's pointer. The atomics are there because stop() may
// run on another thread than serve().
struct PageServer::State {
    ServeOptions options;
    BoundedServer http;
    WorkGate gate;
    UploadBudget budget;
    AllowedHosts allowed;
    int port = 0;
    int listening = -1;  // the listening socket, seen as it is made
    std::atomic<bool> stopRequested{false}, serving{false};

    // With no memory budget given, the budget is slots × maxUpload: with the defaults, 4 × 32 MiB
    // = 128 MiB.
    explicit State(const ServeOptions& o)
        : options(o), http(o.connections), gate(o.slots, o.timeLimit),
          budget(o.memoryBudget ? o.memoryBudget : o.slots * o.maxUpload)
    {
    }

    // Used for the API answers. Page files go out through set_content directly and are never
    // renamed.
    void reply(httplib::Response& res, const ApiResponse& a) const
    {
        answer(res, a);
        leaveUncompressedAbove(options.compressAtMost, res);
    }

    // Engine work for the request on this thread, within its time limit.
    ApiResponse work(std::function<ApiResponse()> job) { return gate.run(std::move(job), requestDeadline); }

    void screenRequests();
    bool takeShare(const httplib::Request& req);
    void explainErrors();
    void route();
    // A text of exactly maxRequestText bytes passes; one byte more is refused with 413. With the
    // default of 1 MiB, that means 1048577 bytes.
    std::optional<ApiResponse> tooLong(const std::string& text, const std::string& what) const
    {
        if (text.size() <= options.maxRequestText) return std::nullopt;
        return errorResponse(413, what + " is longer than " + byteSizeText(options.maxRequestText) +
                                      "; no song's settings need as much", "limit");
    }
};

void PageServer::State::screenRequests()
{
    // Checks run in this order: a malformed request (400/415), then a wrong Host or Origin (403),
    // then no memory share in time (503). Returning Unhandled passes the request on to routing,
    // and any other outcome ends it here.
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        auto why = refusal(allowed, req.get_header_value("Host"), req.get_header_value("Origin"));
        if (auto bad = malformed(req))
            answer(res, *bad);
        else if (why)
            answer(res, errorResponse(403, *why, "refused"));
        else if (!takeShare(req))
            answer(res,
                   errorResponse(503,
                                 "the server is busy with other uploads and none finished within " +
                                     std::to_string(options.timeLimit.count() / 1000) + " s; try again in a moment",
                                 "busy"));
        else
            return httplib::Server::HandlerResponse::Unhandled;
        // Its body, if any, is not read: the connection cannot carry another request.
        res.set_header("Connection", "close");
        BoundedServer::closeAfterThisRequest();
        return httplib::Server::HandlerResponse::Handled;
    });
}

// Only called once malformed() found nothing, so a declared length here is never -1. The deadline
// is set before taking the budget, so time spent waiting for it counts against the request's
// limit.
bool PageServer::State::takeShare(const httplib::Request& req)
{
    std::optional<long long> length = declaredLength(req);
    // A body sent in chunks may run up to the upload limit.
    size_t bytes = length ? size_t(*length) : req.has_header("Transfer-Encoding") ? options.maxUpload : 0;
    requestDeadline = Clock::now() + options.timeLimit;
    // No share is taken for an oversized body. The payload limit set in the constructor makes the
    // library answer 413, which explainErrors words.
    if (bytes > options.maxUpload) return true;  // refused with 413 before it is read
    requestShare = budget.take(bytes, requestDeadline);
    // An empty share means the budget had no room before the deadline, and screenRequests answers
    // 503.
    return requestShare.has_value();
}

void PageServer::State::explainErrors()
{
    // A non-empty body means a handler already answered, such as a 405 or an errorResponse, so it
    // is left alone. Empty bodies come from statuses the library sets: 413 from the payload limit,
    // 404 when no route matches or no page file is found.
    httplib::Server::HandlerWithResponse explain = [this](const httplib::Request& req, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
            answer(res, errorResponse(413, "the upload is larger than the limit of " +
                                               byteSizeText(options.maxUpload) + " (zorp serve --max-upload raises it)",
                                      "limit"));
        else if (res.status == 404)
            answer(res, errorResponse(404, "nothing here: " + req.method + " " + req.path, "usage"));
        else
            answer(res,
                   errorResponse(res.status, "the request could not be read (HTTP " + std::to_string(res.status) + ")",
                                 "usage"));
        return httplib::Server::HandlerResponse::Handled;
    };
    http.set_error_handler(explain);
    // An exception that is not a std::exception still gets a 500, with "unknown" as its message.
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
    http.Get("/api/converters",
             [this](const httplib::Request&, httplib::Response& res) { reply(res, listConverters()); });
    // Each job captures its inputs by value, so the job holds its own copies of the body and
    // parameters rather than references into req. Only strict=1 turns strict reading on.
    http.Post("/api/song", [this](const httplib::Request& req, httplib::Response& res) {
        reply(res, work([bytes = bytesOf(req.body), name = req.get_param_value("name"),
                         strict = req.get_param_value("strict") == "1"] {
            return listSong(bytes, name, strict);
        }));
    });
    http.Post("/api/convert", [this](const httplib::Request& req, httplib::Response& res) {
        // Both parts are required; without either one the answer is 400, with no kind given.
        if (!req.has_file("song") || !req.has_file("request")) {
            reply(res, errorResponse(400, "send a multipart form with the MIDI file as 'song' and the JSON request "
                                           "as 'request'"));
            return;
        }
        httplib::MultipartFormData song = req.get_file_value("song");
        // Only the JSON part is checked against maxRequestText; the song part is bounded by the
        // upload limit.
        if (auto error = tooLong(req.get_file_value("request").content, "the request")) return reply(res, *error);
        reply(res, work([bytes = bytesOf(song.content), name = song.filename,
                              request = req.get_file_value("request").content] {
            return convertForPage(bytes, name, request);
        }));
    });
    http.Post("/api/preset/read", [this](const httplib::Request& req, httplib::Response& res) {
        if (auto error = tooLong(req.body, "the preset file")) return reply(res, *error);
        reply(res, work([name = req.get_param_value("name"), text = req.body] {
            return readPresetFile(name, text);
        }));
    });
    http.Post("/api/preset/write", [this](const httplib::Request& req, httplib::Response& res) {
        if (auto error = tooLong(req.body, "the request")) return reply(res, *error);
        reply(res, work([text = req.body] { return writePresetFile(text); }));
    });
    http.Post("/api/render", [this](const httplib::Request& req, httplib::Response& res) {
        reply(res, work([bytes = bytesOf(req.body), name = req.get_param_value("name")] {
            return renderForPage(bytes, name);
        }));
    });
    http.Get("/api/soundfont",
             [this](const httplib::Request&, httplib::Response& res) { reply(res, soundFontListing()); });
    // Each endpoint named with the wrong method: 405 with the right one.
    for (const char* path : {"/api/song", "/api/convert", "/api/preset/read", "/api/preset/write", "/api/render"})
        http.Get(path, [](const httplib::Request& req, httplib::Response& res) { wrongMethod(req, res, "POST"); });
    http.Post("/api/converters",
              [](const httplib::Request& req, httplib::Response& res) { wrongMethod(req, res, "GET"); });
    // Matches a single path segment, "/" included. An unknown file sets a bare 404, which
    // explainErrors turns into a JSON body. Deeper paths like "/a/b" match no route at all.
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
    s.http.set_payload_max_length(options.maxUpload);
    // Resets the thread's share after every request, so the next request on the same thread starts
    // without one.
    s.http.afterEachRequest = [] { requestShare.reset(); };
    // Captures the State by reference; the State lives on the heap as long as the PageServer does.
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
    // bind_to_any_port returns the chosen port, so a value above 0 means success. The port is
    // stored in either branch before use.
    bool bound = s.options.port == 0 ? (s.port = s.http.bind_to_any_port(host)) > 0
                                     : s.http.bind_to_port(host, s.port = s.options.port);
    if (!bound)
        return "cannot listen on " + hostAndPort(host, s.options.port) +
               " (the port is taken, or the address is not one of this machine's)";
    // The library listens with a backlog of 5: a burst of connections (a
    // page's files, a few tabs) past it would wait for the client's SYN
    // to be sent again. Listening again only lengthens the queue.
    if (s.listening >= 0) ::listen(s.listening, SOMAXCONN);
    // Built only after the port is known, because every accepted Host value carries the real port.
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
    // If stop() already ran, serve() returns true without listening. serving tells stop() that a
    // listen may be starting.
    bool ok = s.stopRequested || s.http.listen_after_bind();
    s.serving = false;
    return ok;
}

void PageServer::stop()
{
    State& s = *state_;
    // Set first, so a serve() that starts after this returns at once.
    s.stopRequested = true;
    // serve() may be about to listen: wait until it does or has returned.
    while (s.serving && !s.http.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Stops accepting, then waits for open connections, then drains the gate's running work, so
    // work still running finishes before stop() returns.
    s.http.stop();
    s.http.waitForConnections();
    s.gate.drain();
}
