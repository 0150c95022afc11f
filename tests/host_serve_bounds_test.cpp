// The bounds 'zorp serve' keeps against other local processes: loopback
// clients that trickle their bytes, hold connections, ask for compressed
// answers, send a million settings, many uploads at once or malformed
// headers, against a server the test starts on a free port.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "serve/page_server.h"
#include "smf_builder.h"
#include "served_page.h"
#include "tool_dir.h"
#include "serve/upload_budget.h"

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A raw loopback connection, for what an ordinary client would not send.
class RawClient {
public:
    // Opens the socket and connects in one step. A failed connect is only recorded in connected_,
    // so callers check connected() before relying on the connection.
    explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(port));
        // Every raw client talks to the server over loopback on this machine.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    }
    ~RawClient() { ::close(fd_); }
    // Copying is deleted because two copies would close the same descriptor. Tests therefore keep
    // RawClients in vectors of unique_ptr rather than by value.
    RawClient(const RawClient&) = delete;

    bool connected() const { return connected_; }
    bool send(const std::string& bytes)
    {
        // True only when the whole string went out in one call; a short write counts as failure.
        // MSG_NOSIGNAL makes a send on a connection the server has closed return -1 instead of
        // raising SIGPIPE and ending the test process.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // What the server sends until it closes the connection or `wait` passes.
    // With `untilClosed`, past a whole answer too.
    std::string receive(std::chrono::milliseconds wait = 5000ms, bool untilClosed = false)
    {
        std::string got;
        auto deadline = Clock::now() + wait;
        for (;;) {
            // The remaining time is recomputed on each pass, so many reads together still end at
            // one deadline. For example, with a 5000 ms wait, three reads one second apart leave
            // 2000 ms for the fourth poll.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd p{fd_, POLLIN, 0};
            // A poll that times out or fails returns what arrived so far and does not mark the
            // connection closed.
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return got;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
            // recv returns 0 on an orderly close and -1 on an error. Both set closedByServer_, so
            // the flag means the connection ended either way.
            if (n <= 0) {
                closedByServer_ = true;
                return got;
            }
            got.append(buffer, size_t(n));
            // Without untilClosed, reading stops at the first whole answer, because the server may
            // keep the connection open after it.
            if (!untilClosed && complete(got)) return got;
        }
    }
    bool closedByServer() const { return closedByServer_; }

private:
    // Whether `got` holds a whole answer: its headers and the body they declare.
    static bool complete(const std::string& got)
    {
        // Until the blank line that ends the headers arrives, the answer cannot be complete.
        size_t end = got.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        size_t at = got.find("Content-Length: ");
        // An answer with no Content-Length header, or with that text found only past the headers,
        // never counts as complete. receive then reads until the connection closes or the deadline
        // passes.
        if (at == std::string::npos || at > end) return false;
        // The 16 characters of "Content-Length: " are skipped, and stoull stops at the CR after
        // the digits. For example, headers ending at offset 120 with a length of 30 need 120 + 4 +
        // 30 = 154 bytes.
        return got.size() >= end + 4 + std::stoull(got.substr(at + 16));
    }

    int fd_;
    bool connected_ = false, closedByServer_ = false;
};

int statusOf(const std::string& answer)
{
    // Returns the three digits after "HTTP/1.1 ", or 0 for an empty or non-HTTP/1.1 answer. A
    // missing answer then fails a status check instead of throwing in stoi.
    return answer.size() > 12 && answer.starts_with("HTTP/1.1 ") ? std::stoi(answer.substr(9, 3)) : 0;
}

// A one-track song of `notes` short notes: about eight bytes each.
std::string songOfNotes(size_t notes)
{
    Bytes track;
    for (size_t i = 0; i < notes; ++i) {
        // Keys cycle through 48 values starting at 36.
        uint8_t key = uint8_t(36 + i % 48);
        // Each note adds eight track bytes, so 20000 notes make about 160 KB and 375000 notes make
        // 3,000,000 bytes, plus the end-of-track and the headers.
        Bytes pair{0, 0x90, key, 100, 10, 0x80, key, 0};
        track.insert(track.end(), pair.begin(), pair.end());
    }
    Bytes end = endOfTrack();
    track.insert(track.end(), end.begin(), end.end());
    // The file header and the single track chunk are joined into the bytes a client uploads.
    Bytes file = concat({smfHeader(0, 1, 96), smfChunk(track)});
    return std::string(file.begin(), file.end());
}

// Each test sets fields of options before calling start(). Every helper here reads server->port(),
// so the helpers need a started server.
class ServeBoundsTest : public ServedPageTest {
protected:
    httplib::Client client()
    {
        httplib::Client c("127.0.0.1", server->port());
        // A 60-second read timeout lets slow conversions finish before the client gives up.
        c.set_read_timeout(60, 0);
        return c;
    }
    // Raw requests carry this as their Host header, so they reach the check under test rather than
    // being refused for their host.
    std::string host() const { return "127.0.0.1:" + std::to_string(server->port()); }

    httplib::Result convert(const std::string& bytes, const json& request, const httplib::Headers& headers = {})
    {
        // The song file part and the request JSON part together form the two-part shape that
        // /api/convert takes.
        httplib::MultipartFormDataItems form{{"song", bytes, "song.mid", "audio/midi"},
                                             {"request", request.dump(), "", "application/json"}};
        return client().Post("/api/convert", headers, form);
    }

    // Sends `request` on a raw connection and reads the answer.
    std::string rawAnswer(const std::string& request)
    {
        // Each call opens its own connection and closes it on return, so nothing left over from
        // one case reaches the next.
        RawClient raw(server->port());
        EXPECT_TRUE(raw.connected());
        raw.send(request);
        return raw.receive();
    }
};

// Returns the body's "error" string, or an empty string when the key is absent. A body that is not
// JSON makes json::parse throw, which fails the test.
std::string errorOf(const std::string& body) { return json::parse(body).value("error", ""); }

TEST_F(ServeBoundsTest, ClientsTricklingBytesNeitherStopAMusicianNorStayPastTheirDeadline)
{
    // With deadlines of 1.5 s for headers and for bodies, the slow connections are expected to be
    // cut within a few seconds.
    options.connections.headerTime = 1500ms;
    options.connections.bodyTime = 1500ms;
    start();
    // 24 connections send one byte of their headers (or, past them, of
    // their body) every 300 ms, as a slow-loris attack does.
    std::atomic<bool> done{false};
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<RawClient>(server->port()));
        ASSERT_TRUE(slow.back()->connected());
        // Even-numbered connections trickle header bytes. Odd-numbered ones first send complete
        // headers declaring 100000 body bytes, so their trickle is body bytes and tests the body
        // deadline instead.
        if (i % 2)
            slow.back()->send("POST /api/song HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 100000\r\n\r\n");
    }
    // One background thread sends a byte on every slow connection every 300 ms until done is set,
    // so none of them ever goes quiet.
    std::thread trickle([&] {
        while (!done) {
            for (auto& s : slow) s->send("x");
            std::this_thread::sleep_for(300ms);
        }
    });
    // One full round of the trickle runs first, so all 24 connections are active before the timed
    // requests.
    std::this_thread::sleep_for(300ms);
    auto before = Clock::now();
    auto listing = client().Get("/api/converters");
    auto converted = convert(song, {{"convert", {"quantizer"}}, {"seed", 1}});
    // The two requests together must finish within 1 s, which is less than the 1.5 s deadlines.
    // They therefore could not have waited for a slow connection to be dropped.
    EXPECT_LT(Clock::now() - before, 1000ms) << "a musician's requests waited behind the slow clients";
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->status, 200);
    // Each slow connection is cut off at its deadline though it keeps sending.
    for (auto& s : slow) {
        // Reads past any answer until close or 3 s. That is twice the deadline, which leaves room
        // for the trickle's 300 ms gaps.
        s->receive(3000ms, true);
        EXPECT_TRUE(s->closedByServer());
    }
    // The trickle thread uses the slow clients, so it must stop and be joined before the vector
    // destroys them at scope end.
    done = true;
    trickle.join();
    EXPECT_EQ(client().Get("/api/converters")->status, 200);
}

TEST_F(ServeBoundsTest, ConnectionsPastTheCapAreAnswered503AtOnce)
{
    // The four held connections below fill this cap exactly.
    options.connections.maxConnections = 4;
    start();
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawClient>(server->port()));
        // An unfinished request line keeps each connection open and counted without completing a
        // request.
        held.back()->send("GET /api/conv");
    }
    // Gives the server time to accept all four connections before the fifth arrives.
    std::this_thread::sleep_for(200ms);
    auto before = Clock::now();
    std::string answer = rawAnswer("GET /api/converters HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    // The fifth connection must be refused at once rather than queued until a slot frees.
    EXPECT_LT(Clock::now() - before, 1000ms);
    EXPECT_EQ(statusOf(answer), 503) << answer;
    EXPECT_NE(answer.find("too many connections"), std::string::npos) << answer;
    held.clear();  // their connections close, and the server answers again
    // The pause gives the server time to notice the four closes and free their slots.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client().Get("/api/converters")->status, 200);
}

TEST_F(ServeBoundsTest, OnlySmallAnswersAreCompressed)
{
    // Answers of at most 64 KiB may be compressed; larger ones are sent plain.
    options.compressAtMost = 64 << 10;
    start();
    // About 160 KB of track data, so the answer for this song is expected to be sent uncompressed.
    // The example song's answer is expected to be compressed.
    std::string big = songOfNotes(20000);
    struct Case {
        const char* what;
        std::function<httplib::Result(httplib::Client&)> ask;
        bool compressed;
    } cases[] = {
        {"the converters", [](httplib::Client& c) { return c.Get("/api/converters"); }, true},
        {"a small song", [&](httplib::Client& c) { return c.Post("/api/song?name=a.mid", song, "audio/midi"); }, true},
        {"a large song", [&](httplib::Client& c) { return c.Post("/api/song?name=b.mid", big, "audio/midi"); }, false},
    };
    for (const Case& c : cases) {
        httplib::Client http = client();
        // With decompression off, the body and its headers are examined exactly as the server sent
        // them.
        http.set_decompress(false);
        // Both encodings are offered in every case, so a missing Content-Encoding comes from the
        // size rule alone.
        http.set_default_headers({{"Accept-Encoding", "br, gzip"}});
        auto r = c.ask(http);
        ASSERT_TRUE(r) << c.what;
        ASSERT_EQ(r->status, 200) << c.what;
        EXPECT_EQ(r->has_header("Content-Encoding"), c.compressed) << c.what << ": " << r->body.size() << " bytes";
    }
}

TEST_F(ServeBoundsTest, AMillionSettingsAreRefusedBeforeTheyAreRead)
{
    start();
    // A million copies of this 21-character entry make a JSON text of roughly 24 MB, far past 1
    // MiB. The server is expected to refuse it on size alone.
    std::vector<std::string> many(1000000, "quantizer.startGrid=3");
    std::string body = json{{"convert", {"quantizer"}}, {"settings", many}}.dump();
    // 5000 entries of about 8 bytes come to roughly 40 KB, which is under 1 MiB, so only the
    // 4096-value count can refuse them.
    std::vector<std::string> fewer(5000, "q.x=1");  // under the size limit, over the count
    // The 2 MiB of leading spaces are valid JSON whitespace. Only the preset file's size limit can
    // refuse this body, not a parse error.
    std::string paddedPreset = std::string(2 << 20, ' ') + json{{"convert", {"quantizer"}}}.dump();
    httplib::MultipartFormDataItems form{{"song", song, "song.mid", "audio/midi"},
                                         {"request", body, "", "application/json"}};
    struct Case {
        const char* what;
        std::function<httplib::Result()> ask;
        std::string error;
    } cases[] = {
        {"a conversion", [&] { return client().Post("/api/convert", form); }, "the request is longer than 1 MiB"},
        {"a preset written", [&] { return client().Post("/api/preset/write", body, "application/json"); },
         "the request is longer than 1 MiB"},
        {"a preset read",
         [&] { return client().Post("/api/preset/read?name=p.json", paddedPreset, "application/json"); },
         "the preset file is longer than 1 MiB"},
        {"many short settings",
         [&] { return client().Post("/api/preset/write", json{{"settings", fewer}}.dump(), "application/json"); },
         "the request holds more than 4096 values"},
    };
    for (const Case& c : cases) {
        auto before = Clock::now();
        auto r = c.ask();
        ASSERT_TRUE(r) << c.what;
        EXPECT_LT(Clock::now() - before, 20000ms) << c.what;  // a hang guard: a sanitized build is slow
        // Size refusals and the count refusal may carry different codes, so either 413 or 400
        // passes.
        EXPECT_TRUE(r->status == 413 || r->status == 400) << c.what << ": " << r->status;
        EXPECT_TRUE(errorOf(r->body).starts_with(c.error)) << c.what << ": " << errorOf(r->body);
    }
}

TEST_F(ServeBoundsTest, MalformedRequestsGetTheirOwnAnswersAtOnce)
{
    start();
    // The valid Host line that each case starts from before adding its own fault.
    std::string h = "Host: " + host() + "\r\n";
    struct Case {
        const char* what;
        std::string request;
        int status;
        std::string says;
    } cases[] = {
        {"two Host headers", "GET /api/converters HTTP/1.1\r\n" + h + "Host: evil.example\r\n\r\n", 400,
         "more than one Host header"},
        {"two Origin headers",
         "GET /api/converters HTTP/1.1\r\n" + h + "Origin: http://" + host() +
             "\r\nOrigin: http://evil.example\r\n\r\n",
         400, "more than one Origin header"},
        {"a negative length", "POST /api/song HTTP/1.1\r\n" + h + "Content-Length: -1\r\n\r\n", 400,
         "Content-Length '-1' is not a byte count"},
        {"two lengths", "POST /api/song HTTP/1.1\r\n" + h + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabc", 400,
         "is not a byte count"},
        {"a form-encoded upload",
         "POST /api/song HTTP/1.1\r\n" + h +
             "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 43000\r\n\r\n",
         415, "a form-encoded upload is not taken"},
        {"GET on a POST endpoint", "GET /api/convert HTTP/1.1\r\n" + h + "\r\n", 405,
         "/api/convert takes POST, not GET"},
        {"POST on a GET endpoint", "POST /api/converters HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n", 405,
         "/api/converters takes GET, not POST"},
    };
    for (const Case& c : cases) {
        auto before = Clock::now();
        std::string answer = rawAnswer(c.request);
        // Each malformed request must be answered within 1 s instead of waiting out a header or
        // body deadline. The form-encoded case, for example, declares 43000 body bytes but sends
        // none.
        EXPECT_LT(Clock::now() - before, 1000ms) << c.what;
        // The first 200 bytes are enough to show the status line and the start of the headers.
        EXPECT_EQ(statusOf(answer), c.status) << c.what << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find(c.says), std::string::npos) << c.what << ": " << answer;
    }
}

TEST(UploadBudget, TakesWhatFitsAndMakesTheRestWait)
{
    UploadBudget budget(100);
    auto soon = [] { return Clock::now() + 50ms; };
    // take either grants a BudgetShare before its deadline or returns an empty optional. Resetting
    // the optional gives the share's amount back, as the steps below show.
    std::optional<BudgetShare> a = budget.take(60, soon());
    ASSERT_TRUE(a);
    // 60 + 50 = 110 is over 100, so this take waits out its 50 ms and returns nothing.
    EXPECT_FALSE(budget.take(50, soon())) << "past the budget";
    EXPECT_FALSE(budget.take(1000, soon())) << "more than the whole budget waits for all of it";
    // The two refused takes left nothing counted; only the 60 held by a remains.
    EXPECT_EQ(budget.inFlight(), 60u);
    // 80 cannot fit beside the 60 held by a (140 > 100), so this take blocks on another thread for
    // up to 2 s.
    auto waiting = std::async(std::launch::async, [&] { return budget.take(80, Clock::now() + 2000ms); });
    // Lets the other thread start waiting before room is made.
    std::this_thread::sleep_for(50ms);
    a.reset();  // given back: the waiting request goes ahead
    // With the 60 given back, 80 fits in 100, and the waiting take returns its share.
    auto c = waiting.get();
    ASSERT_TRUE(c);
    // Only the 80 held by c is counted after a was given back.
    EXPECT_EQ(budget.inFlight(), 80u);
    c.reset();
    EXPECT_EQ(budget.inFlight(), 0u);
}

// 'zorp serve' in a process of its own, so that its memory is its own.
struct ServeProcess {
    // pid stays -1 and port stays 0 when the pipe fails; port also stays 0 when no port can be
    // read. Tests check port > 0 before going on.
    pid_t pid = -1;
    int port = 0;

    explicit ServeProcess(const std::vector<std::string>& args)
    {
        // The child's standard output goes into this pipe, so the parent can read its first line.
        int out[2];
        if (::pipe(out) != 0) return;
        pid = ::fork();
        // In the child, stdout becomes the pipe's write end, and the tool runs as "serve" followed
        // by args. If execv fails, _exit(127) ends the child without running the test process's
        // exit handlers.
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            // execv takes char* arguments, hence the const_casts on the strings.
            std::vector<char*> argv{const_cast<char*>(ZORP_TOOL), const_cast<char*>("serve")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(ZORP_TOOL, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent closes its copy of the write end first. If the child exits without printing,
        // the read loop then ends at end of file instead of blocking.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // The port is the number after the last colon of the first line. A line ending in ":41234"
        // gives 41234, and with no colon the port stays 0.
        size_t colon = line.rfind(':');
        // atoi gives 0 for text that is not a number, which the tests' port check catches.
        if (colon != std::string::npos) port = std::atoi(line.c_str() + colon + 1);
    }
    ~ServeProcess()
    {
        // The child is sent SIGTERM and then reaped, so no server outlives its test. A failed fork
        // leaves nothing to stop.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    size_t resident() const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
        return 0;
    }
};

TEST_F(ServeBoundsTest, MemoryOfManyLargeConversionsAtOnceIsHandedBack)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory in its quarantine: what the server holds is measured by the plain build.
    GTEST_SKIP() << "AddressSanitizer holds freed memory back";
#endif
    // Sized against the --max-upload 3M given to the server just below.
    std::string big = songOfNotes(375000);  // 3 MB
    // Port 0 lets the system pick a free port, which the child then reports on its first output
    // line.
    ServeProcess serve({"--port", "0", "--max-upload", "3M"});
    ASSERT_GT(serve.port, 0);
    // The baseline before any work, subtracted below so that only memory kept after the
    // conversions counts.
    size_t idle = serve.resident();
    auto convertBig = [&] {
        httplib::Client c("127.0.0.1", serve.port);
        c.set_read_timeout(120, 0);
        httplib::MultipartFormDataItems form{
            {"song", big, "big.mid", "audio/midi"},
            {"request", R"({"convert":["quantizer"],"seed":1})", "", "application/json"}};
        auto r = c.Post("/api/convert", form);
        return r ? r->status : 0;
    };
    for (int round = 0; round < 2; ++round) {
        std::vector<std::future<int>> answers;
        // Two rounds of twelve conversions, each on its own thread. The get() calls wait for all
        // twelve before the next round starts.
        for (int i = 0; i < 12; ++i) answers.push_back(std::async(std::launch::async, convertBig));
        for (auto& a : answers) EXPECT_EQ(a.get(), 200);
    }
    // Waits after the last answer, so memory released just after the answers went out is not
    // counted.
    std::this_thread::sleep_for(1500ms);
    // One such conversion takes about 70 MiB at its peak; held in scattered
    // thread heaps, twelve at once left 400 MiB and more behind for good.
    size_t held = serve.resident() - std::min(idle, serve.resident());
    // 64 MiB is less than one conversion's peak, so keeping even one conversion's worth fails the
    // check.
    EXPECT_LT(held, size_t(64) << 20) << "held " << (held >> 20) << " MiB after the work";
}

TEST_F(ServeBoundsTest, AnUploadThatCannotFitWaitsAndIsAnswered503AtTheTimeLimit)
{
    // It is not read meanwhile.
    options.memoryBudget = 100000;
    // A waiting upload is answered 503 after 1 s.
    options.timeLimit = 1000ms;
    start();
    RawClient holder(server->port());
    // The holder declares 90000 of the 100000 budget but sends only two bytes and stays open, so
    // its share stays taken.
    holder.send("POST /api/song HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 90000\r\n\r\nxx");
    std::this_thread::sleep_for(100ms);
    // 20000 more would make 110000, which is over the budget, so this upload waits until the time
    // limit.
    auto r = client().Post("/api/song?name=a.mid", std::string(20000, 'x'), "audio/midi");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 503);
    EXPECT_NE(errorOf(r->body).find("busy with other uploads"), std::string::npos) << r->body;
    // Only 10000 of the budget is left beside the holder's 90000, and the example song is expected
    // to fit in it.
    auto small = client().Post("/api/song?name=a.mid", song, "audio/midi");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->status, 200) << "a small upload fits beside it";
}

}  // namespace
