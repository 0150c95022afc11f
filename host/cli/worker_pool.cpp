#include "worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "output_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TICK = std::chrono::milliseconds(200);
constexpr auto GRACE = std::chrono::seconds(2);  // after SIGTERM, before SIGKILL

int stopPipe[2] = {-1, -1};  // written by the signal handler: the run is to stop

void noteStop(int)
{
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(stopPipe[1], &byte, 1);
    errno = saved;
}

struct Worker {
    pid_t pid = -1;
    int jobs = -1;     // indices to the worker
    int answers = -1;  // lines from it
    std::string pending;  // an answer read in part
    bool busy = false;
    size_t item = 0;
    Clock::time_point started;
};

bool writeAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The worker's life: read an index, answer with one line, until the jobs
// pipe closes.
[[noreturn]] void serve(int jobs, int answers, const std::function<std::string(size_t)>& work)
{
    prepareOutputs();  // this process's staged outputs are removed when it is stopped
    signal(SIGPIPE, SIG_DFL);
    for (;;) {
        size_t index = 0;
        size_t got = 0;
        while (got < sizeof index) {
            ssize_t n = ::read(jobs, reinterpret_cast<char*>(&index) + got, sizeof index - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(0);
            got += size_t(n);
        }
        std::string line = work(index) + "\n";
        if (!writeAll(answers, line.data(), line.size())) _exit(0);
    }
}

// Starts a worker; false when no process can be made.
bool start(Worker& w, const std::vector<Worker>& all, const std::function<std::string(size_t)>& work)
{
    int jobs[2], answers[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(jobs[0]), close(jobs[1]);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        close(jobs[0]), close(jobs[1]), close(answers[0]), close(answers[1]);
        return false;
    }
    if (pid == 0) {
        for (const Worker& other : all)
            if (other.pid > 0) close(other.jobs), close(other.answers);
        close(stopPipe[0]), close(stopPipe[1]);
        close(jobs[1]), close(answers[0]);
        serve(jobs[0], answers[1], work);
    }
    close(jobs[0]), close(answers[1]);
    w = Worker{pid, jobs[1], answers[0], {}, false, 0, {}};
    return true;
}

// Closes the worker's pipes and waits for it; returns how it ended.
int reap(Worker& w)
{
    close(w.jobs), close(w.answers);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    return status;
}

// Stops a worker: SIGTERM lets it remove what it staged; SIGKILL follows
// when it does not end within the grace time.
int stop(Worker& w)
{
    kill(w.pid, SIGTERM);
    auto until = Clock::now() + GRACE;
    int status = 0;
    for (;;) {
        pid_t got = waitpid(w.pid, &status, WNOHANG);
        if (got == w.pid) break;
        if (Clock::now() >= until) {
            kill(w.pid, SIGKILL);
            while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        usleep(10000);
    }
    close(w.jobs), close(w.answers);
    w.pid = -1;
    return status;
}

std::string deathText(int status)
{
    if (WIFSIGNALED(status))
        return "crashed (signal " + std::to_string(WTERMSIG(status)) + ", " + strsignal(WTERMSIG(status)) + ")";
    // A run-time that catches the fault itself (a sanitizer's, say) exits instead.
    return "crashed (its process ended with exit status " + std::to_string(WEXITSTATUS(status)) + ")";
}

// The run's state: its workers and how far the items got.
struct Pool {
    size_t count;
    const PoolOptions& options;
    const std::function<std::string(size_t)>& work;
    const std::function<void(const ItemEnd&)>& done;
    std::vector<Worker> workers;
    size_t next = 0;  // the next item to hand out
    size_t ended = 0;

    void lose(Worker& w, const std::string& why)
    {
        if (w.busy) {
            done({w.item, false, {}, why});
            ++ended;
        }
        w.busy = false;
    }

    // Hands idle workers the next items, starting workers where needed.
    void dispatch()
    {
        for (Worker& w : workers) {
            if (next >= count) return;
            if (w.busy) continue;
            if (w.pid < 0 && !start(w, workers, work)) continue;
            size_t index = next;
            if (!writeAll(w.jobs, &index, sizeof index)) {  // it died idle
                reap(w);
                continue;
            }
            w.busy = true;
            w.item = index;
            w.started = Clock::now();
            ++next;
        }
    }

    // Reads what worker `w` wrote; an ended worker loses its item.
    void readAnswers(Worker& w)
    {
        char buffer[65536];
        ssize_t n = ::read(w.answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            lose(w, deathText(reap(w)));
            return;
        }
        w.pending.append(buffer, size_t(n));
        size_t newline;
        while ((newline = w.pending.find('\n')) != std::string::npos) {
            if (w.busy) {
                done({w.item, true, w.pending.substr(0, newline), {}});
                ++ended;
                w.busy = false;
            }
            w.pending.erase(0, newline + 1);
        }
    }

    // Stops workers past the time limit; they lose their items.
    void enforceTimeLimit()
    {
        auto limit = std::chrono::duration<double>(options.timeoutSeconds);
        for (Worker& w : workers)
            if (w.busy && Clock::now() - w.started > limit) {
                stop(w);
                lose(w, "stopped after " + std::to_string(int(options.timeoutSeconds)) +
                            " s without finishing (--timeout)");
            }
    }

    // Hands out work, waits for answers, enforces the time limit. Returns
    // false when the run is to stop.
    bool step()
    {
        dispatch();
        std::vector<pollfd> fds{{stopPipe[0], POLLIN, 0}};
        std::vector<Worker*> polled;
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            fds.push_back({w.answers, POLLIN, 0});
            polled.push_back(&w);
        }
        if (polled.empty()) {  // no process can be made
            for (; next < count; ++next, ++ended) done({next, false, {}, "no worker process could be started"});
            return true;
        }
        if (poll(fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR) return false;
        if (fds[0].revents) return false;
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 1].revents) readAnswers(*polled[i]);
        enforceTimeLimit();
        return true;
    }

    // Ends every worker: stopped at once, or let go once its jobs pipe closes.
    void finish(bool stopNow)
    {
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            if (stopNow)
                stop(w);
            else
                reap(w);
        }
    }

    int pollTimeoutMs() const
    {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TICK);
        auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeoutSeconds));
        for (const Worker& w : workers)
            if (w.busy) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.started + limit - Clock::now());
                wait = std::min(wait, std::max(left, std::chrono::milliseconds(1)));
            }
        return int(wait.count());
    }
};

// The signal dispositions of a run: SIGINT and SIGTERM noted, SIGPIPE
// ignored (a worker that died leaves its pipe broken), restored after.
struct RunSignals {
    struct sigaction previousInt {}, previousTerm {}, previousPipe {};
    RunSignals()
    {
        struct sigaction note {};
        note.sa_handler = noteStop;
        sigemptyset(&note.sa_mask);
        sigaction(SIGINT, &note, &previousInt);
        sigaction(SIGTERM, &note, &previousTerm);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previousPipe);
    }
    ~RunSignals()
    {
        sigaction(SIGINT, &previousInt, nullptr);
        sigaction(SIGTERM, &previousTerm, nullptr);
        sigaction(SIGPIPE, &previousPipe, nullptr);
    }
    RunSignals(const RunSignals&) = delete;
    RunSignals& operator=(const RunSignals&) = delete;
};

}  // namespace

bool runPool(size_t count, const PoolOptions& options, const std::function<std::string(size_t)>& work,
             const std::function<void(const ItemEnd&)>& done, const std::function<void()>& tick)
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    bool stopped = false;
    {
        RunSignals signals;
        Pool pool{count, options, work, done, std::vector<Worker>(size_t(std::max(options.workers, 1)))};
        auto lastTick = Clock::now();
        while (pool.ended < count && !stopped) {
            stopped = !pool.step();
            if (Clock::now() - lastTick >= TICK) {
                tick();
                lastTick = Clock::now();
            }
        }
        pool.finish(stopped);
    }
    close(stopPipe[0]), close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
    return !stopped;
}
