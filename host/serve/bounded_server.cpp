/*
 * Serves HTTP with one detached thread per connection, up to a cap, answering extra connections
 * with a 503. The accept loop hands each socket straight to `process_and_close_socket` through an
 * inline task queue. That function counts the connection and starts a thread running
 * `serveConnection`, which reads up to the keep-alive count of requests. Each request gets a fresh
 * `DeadlineStream` that bounds its header, body and answer times. Every wait polls in short slices
 * and gives up once the listening socket reads as invalid, so stopping the server drains the
 * threads that `waitForConnections` waits for.
 */
#include "serve/bounded_server.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait, so a stopping server is noticed soon.
constexpr std::chrono::milliseconds WAIT_SLICE{200};

// Per thread because each connection has its own thread: a handler's request to close affects only
// the connection it is answering.
thread_local bool closeRequested = false;

// Accepted connections run at once, from the accepting thread.
struct InlineQueue : httplib::TaskQueue {
    // Running the task inline keeps the check and increment of `open_` on the accepting thread
    // alone.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

// Waits until `sock` has `events` or `deadline` passes (false then).
bool waitFor(int sock, short events, Clock::time_point deadline, const std::atomic<socket_t>& listening)
{
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The listening socket reading as INVALID_SOCKET is how a stopped server is seen; waits
        // then fail at once.
        if (left.count() <= 0 || listening == INVALID_SOCKET) return false;
        pollfd p{sock, events, 0};
        // At most one slice per poll: with 5000 ms left, the loop polls 200 ms at a time and
        // rechecks the stop between polls.
        int n = ::poll(&p, 1, int(std::min(left, WAIT_SLICE).count()));
        if (n > 0) return true;
        // EINTR only retries the loop, with the remaining time recomputed.
        if (n < 0 && errno != EINTR) return false;
    }
}

void addressOf(int sock, bool peer, std::string& ip, int& port)
{
    sockaddr_storage addr{};
    socklen_t length = sizeof(addr);
    // On failure `ip` and `port` are left as the caller had them.
    if ((peer ? ::getpeername : ::getsockname)(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0) return;
    char text[INET6_ADDRSTRLEN] = "";
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    // For a family that is neither IPv4 nor IPv6, `ip` becomes empty and `port` is unchanged.
    ip = text;
}

// One request on a connection: its headers, its body and its answer each
// within a deadline. The headers end at the first empty line; the answer
// begins with the first byte written.
class DeadlineStream : public httplib::Stream {
public:
    // The header clock starts here, which `serveConnection` does only once a first byte is
    // waiting.
    DeadlineStream(int sock, const ConnectionLimits& limits, const std::atomic<socket_t>& listening)
        : sock_(sock), limits_(limits), listening_(listening), readDeadline_(Clock::now() + limits.headerTime)
    {
    }

    bool is_readable() const override
    {
        // Bytes already buffered count as readable without touching the socket.
        return next_ < filled_ || waitFor(sock_, POLLIN, readDeadline_, listening_);
    }
    bool is_writable() const override { return waitFor(sock_, POLLOUT, writeDeadline(), listening_); }

    ssize_t read(char* ptr, size_t size) override
    {
        if (next_ == filled_) {
            // Past the current deadline, header or body, the read fails with -1, which ends the
            // request.
            if (!waitFor(sock_, POLLIN, readDeadline_, listening_)) return -1;
            ssize_t n = ::recv(sock_, buffer_, sizeof(buffer_), MSG_DONTWAIT);
            // 0 means the peer closed and -1 an error; both go back to the parser unchanged.
            if (n <= 0) return n;
            next_ = 0;
            filled_ = size_t(n);
        }
        size_t n = std::min(size, filled_ - next_);
        std::memcpy(ptr, buffer_ + next_, n);
        next_ += n;
        // The bytes are scanned as handed to the parser, so the header phase ends at the blank
        // line it reads, not at what was merely buffered.
        if (readingHeaders_) watchForBlankLine(ptr, n);
        return ssize_t(n);
    }

    // The answer's deadline starts with its first byte (or that of a
    // "100 Continue" before the body).
    ssize_t write(const char* ptr, size_t size) override
    {
        // Fixed once: later writes of the same answer share the first write's deadline.
        if (!answerDeadline_) answerDeadline_ = Clock::now() + limits_.answerTime;
        size_t sent = 0;
        while (sent < size) {
            if (!waitFor(sock_, POLLOUT, *answerDeadline_, listening_)) return -1;
            ssize_t n = ::send(sock_, ptr + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            // A full send buffer or a signal only retries the loop; the poll above still enforces
            // the deadline.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) return -1;
            sent += size_t(n);
        }
        return ssize_t(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    // Before the first byte is written, a writability check measures a full answer time from now.
    Clock::time_point writeDeadline() const { return answerDeadline_.value_or(Clock::now() + limits_.answerTime); }

    // Line ends may be CRLF or LF alone; an empty line ends the headers.
    void watchForBlankLine(const char* bytes, size_t n)
    {
        for (size_t i = 0; i < n && readingHeaders_; ++i) {
            if (bytes[i] == '\r') continue;
            // Carriage returns are skipped, so "\r\n\r\n" and "\n\n" both count two newlines in a
            // row; any other byte resets the count.
            newlines_ = bytes[i] == '\n' ? newlines_ + 1 : 0;
            if (newlines_ == 2) {
                readingHeaders_ = false;
                // From the blank line, the body gets its own, longer deadline.
                readDeadline_ = Clock::now() + limits_.bodyTime;
            }
        }
    }

    int sock_;
    const ConnectionLimits& limits_;
    const std::atomic<socket_t>& listening_;
    Clock::time_point readDeadline_;
    std::optional<Clock::time_point> answerDeadline_;
    bool readingHeaders_ = true;
    // Starting at 1 means a newline at the very start of the request counts as an empty line at
    // once.
    int newlines_ = 1;  // the request line starts a line
    char buffer_[16384];
    size_t next_ = 0, filled_ = 0;
};

void sendBusyAndClose(int sock)
{
    // Written by hand because the socket never reaches the HTTP library.
    static const std::string body =
        R"({"error":"the server has too many connections open; try again in a moment","kind":"busy"})";
    // A single non-blocking send whose result is ignored; the socket is closed either way.
    std::string answer = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Retry-After: 1\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\n\r\n" + body;
    (void)!::send(sock, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

}  // namespace

BoundedServer::BoundedServer(const ConnectionLimits& limits) : limits_(limits)
{
    // The library calls this factory for its task queue; the inline queue makes accepting and
    // dispatch one thread.
    new_task_queue = [] { return new InlineQueue; };
}

BoundedServer::~BoundedServer()
{
    // Stopping first makes open connections' waits fail, so the wait below ends within moments.
    stop();
    waitForConnections();
}

bool BoundedServer::process_and_close_socket(socket_t sock)
{
    // Only the accepting thread reaches this check, so the count cannot pass the cap between check
    // and increment.
    if (open_ >= limits_.maxConnections) {
        sendBusyAndClose(sock);
        return false;
    }
    ++open_;
    try {
        std::thread([this, sock] {
            serveConnection(sock);
            // The decrement and notify happen under the mutex so that `waitForConnections` cannot
            // miss the last wakeup between its check and its wait.
            std::lock_guard lock(mutex_);
            --open_;
            closed_.notify_all();
        }).detach();
    } catch (const std::system_error&) {  // no thread to be had: as if at the cap
        --open_;
        sendBusyAndClose(sock);
        return false;
    }
    return true;
}

void BoundedServer::serveConnection(int sock)
{
    // `left` counts the requests still allowed; on the last one `closeAfter` asks the library to
    // close after answering.
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        // A connection idle past `idleTime`, or a stopped server, ends the loop without a request.
        if (!waitFor(sock, POLLIN, Clock::now() + limits_.idleTime, svr_sock_)) break;
        bool closeAfter = left == 1, closed = false;
        bool ok;
        {
            // The stream is scoped so that it is gone before `afterEachRequest` runs.
            DeadlineStream stream(sock, limits_, svr_sock_);
            ok = process_request(stream, closeAfter, closed, nullptr);
        }
        if (afterEachRequest) afterEachRequest();
        // Reading the flag also clears it, so the next request on this thread starts without it.
        bool mustClose = std::exchange(closeRequested, false);
        if (!ok || closed || mustClose) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
}

// Only `serveConnection` on the same thread reads it, after `process_request` returns.
void BoundedServer::closeAfterThisRequest() { closeRequested = true; }

void BoundedServer::waitForConnections()
{
    // Connections notice the stopped server within one wait slice.
    std::unique_lock lock(mutex_);
    // `open_` reaches zero only once every connection thread has decremented it.
    closed_.wait(lock, [&] { return open_ == 0; });
}
