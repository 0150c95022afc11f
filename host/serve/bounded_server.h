// An HTTP server whose connections cannot hold it hostage: each request
// must send its headers and its body, and take its answer, within
// deadlines of its own, and at most a set number of connections are open
// at once (one thread each; those past the cap are answered 503 and
// closed). A client sending a byte now and then is cut off at its
// deadline instead of holding a thread for ever.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

#include <httplib.h>

struct ConnectionLimits {
    size_t maxConnections = 64;
    std::chrono::milliseconds headerTime{10000};  // from the request's first byte to its blank line
    std::chrono::milliseconds bodyTime{60000};    // for the body after the headers (32 MiB at 0.6 MB/s)
    std::chrono::milliseconds answerTime{60000};  // to send the answer once it begins
    std::chrono::milliseconds idleTime{5000};     // between requests on one connection
};

class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(const ConnectionLimits& limits);
    ~BoundedServer() override;

    size_t openConnections() const { return open_; }
    // Ends the connection of the request this thread is answering once its
    // answer is sent (as for a request whose body is left unread).
    static void closeAfterThisRequest();
    // Waits until every connection is closed (after stop(), within moments).
    void waitForConnections();

    // Called on the connection's thread once each request is over: its
    // answer sent, or the connection given up.
    std::function<void()> afterEachRequest;

private:
    // Called by the accepting loop for each new connection.
    bool process_and_close_socket(socket_t sock) override;
    void serveConnection(int sock);

    ConnectionLimits limits_;
    std::atomic<size_t> open_{0};
    std::mutex mutex_;
    std::condition_variable closed_;
};
