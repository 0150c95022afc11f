#include "cli/worker_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <iterator>
#include <vector>

#include "zorp/output_file.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto TICK = std::chrono::milliseconds(200);
constexpr auto GRACE = std::chrono::seconds(2);  // after SIGTERM, before SIGKILL
// Items handed to a worker ahead of its answers: it finds the next one
// waiting as it answers, instead of waiting for this process to read the
// answer and send another (two context switches a file, and on a busy
// machine a wait for this process's turn on a core). Enough to cover
// AHEAD_TIME of its work, so that small files never leave it idle; at
// least two, and few for long files, which one worker alone should not
// hold back at the end of a run.
constexpr auto AHEAD_TIME = std::chrono::milliseconds(20);
constexpr size_t MIN_AHEAD = 2, MAX_AHEAD = 16;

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
    std::deque<size_t> items;  // handed to it, unanswered: the first runs, the rest wait
    Clock::time_point started;  // when the first began
    bool jobsBroken = false;    // it no longer reads its jobs: it died, its answers are still read

    bool busy() const { return !items.empty(); }
};

// The worker's life: read an index, answer with one line, until the jobs
// pipe closes.
[[noreturn]] void serve(int jobs, int answers, const std::function<std::string(size_t)>& work)
{
    zorp::prepareOutputs();  // this process's staged outputs are removed when it is stopped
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
        if (!zorp::writeAll(answers, line.data(), line.size())) _exit(0);
    }
}

// Starts a worker; false when no process can be made.
bool start(Worker& w, const std::vector<Worker>& all, const PoolHandlers& handlers)
{
    int jobs[2], answers[2];
    if (pipe2(jobs, O_CLOEXEC) != 0) return false;
    if (pipe2(answers, O_CLOEXEC) != 0) {
        close(jobs[0]), close(jobs[1]);
        return false;
    }
    if (handlers.beforeFork) handlers.beforeFork();
    pid_t pid = fork();
    if (pid != 0 && handlers.afterFork) handlers.afterFork();
    if (pid < 0) {
        close(jobs[0]), close(jobs[1]), close(answers[0]), close(answers[1]);
        return false;
    }
    if (pid == 0) {
        for (const Worker& other : all)
            if (other.pid > 0) close(other.jobs), close(other.answers);
        close(stopPipe[0]), close(stopPipe[1]);
        close(jobs[1]), close(answers[0]);
        serve(jobs[0], answers[1], handlers.work);
    }
    close(jobs[0]), close(answers[1]);
    w = Worker{};
    w.pid = pid;
    w.jobs = jobs[1];
    w.answers = answers[0];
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
    w.jobsBroken = false;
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
    w.jobsBroken = false;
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
    const PoolHandlers& handlers;
    std::vector<Worker> workers;
    size_t next = 0;  // the next item to hand out
    size_t ended = 0;
    std::deque<size_t> again;    // items whose worker died, to try once more
    std::deque<size_t> unstarted;  // items a worker that ended had waiting
    std::vector<bool> retried;   // by item: tried again already
    double itemSeconds = 0;      // how long an item takes, on average of late

    // The worker ended without answering: its running item is tried again
    // when `mayRetry` and it was not yet, or else ends as lost. The items
    // waiting behind it were never begun: they go to another worker.
    void lose(Worker& w, const std::string& why, bool mayRetry)
    {
        if (!w.busy()) return;
        size_t item = w.items.front();
        w.items.pop_front();
        unstarted.insert(unstarted.begin(), w.items.begin(), w.items.end());
        w.items.clear();
        handlers.abandoned(item);
        if (mayRetry && !retried[item]) {
            retried[item] = true;
            again.push_back(item);
            return;
        }
        handlers.done({item, false, {}, retried[item] ? why + " when tried again in a new worker" : why});
        ++ended;
    }

    bool haveWork() const { return !again.empty() || !unstarted.empty() || next < count; }

    // The next item to hand out: those to try again first, then those
    // whose worker ended before beginning them, then new ones.
    size_t take()
    {
        std::deque<size_t>& from = !again.empty() ? again : unstarted;
        if (from.empty()) return next++;
        size_t index = from.front();
        from.pop_front();
        return index;
    }

    size_t itemsAhead() const
    {
        if (itemSeconds <= 0) return MIN_AHEAD;
        double cover = std::chrono::duration<double>(AHEAD_TIME).count() / itemSeconds;
        return std::clamp(size_t(cover) + 1, MIN_AHEAD, MAX_AHEAD);
    }

    // Hands the workers the next items, up to itemsAhead() each, in one
    // write a worker, starting workers where needed.
    void dispatch()
    {
        size_t ahead = itemsAhead();
        for (Worker& w : workers) {
            if (!haveWork()) return;
            if (w.items.size() >= ahead || w.jobsBroken) continue;
            if (w.pid < 0 && !start(w, workers, handlers)) continue;
            size_t batch[MAX_AHEAD];
            size_t n = 0;
            while (haveWork() && w.items.size() + n < ahead) batch[n++] = take();
            if (!zorp::writeAll(w.jobs, batch, n * sizeof batch[0])) {  // at most a pipe's atomic write
                unstarted.insert(unstarted.begin(), batch, batch + n);
                // It died: idle, it is replaced now; else its answers are
                // read first, and its end then loses its item.
                if (w.busy())
                    w.jobsBroken = true;
                else
                    reap(w);
                continue;
            }
            if (!w.busy()) w.started = Clock::now();
            w.items.insert(w.items.end(), batch, batch + n);
        }
    }

    // Reads what worker `w` wrote; an ended worker loses its item.
    void readAnswers(Worker& w)
    {
        char buffer[65536];
        ssize_t n = ::read(w.answers, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) return;
        if (n <= 0) {
            lose(w, deathText(reap(w)), true);
            return;
        }
        w.pending.append(buffer, size_t(n));
        size_t newline;
        while ((newline = w.pending.find('\n')) != std::string::npos) {
            if (w.busy()) {
                size_t item = w.items.front();
                w.items.pop_front();
                auto now = Clock::now();
                double took = std::chrono::duration<double>(now - w.started).count();
                itemSeconds = itemSeconds > 0 ? itemSeconds * 0.875 + took * 0.125 : took;
                w.started = now;  // the next one waiting begins now
                handlers.done({item, true, w.pending.substr(0, newline), {}});
                ++ended;
            }
            w.pending.erase(0, newline + 1);
        }
    }

    // Stops workers past the time limit; they lose their items.
    void enforceTimeLimit()
    {
        auto limit = std::chrono::duration<double>(options.timeoutSeconds);
        for (Worker& w : workers)
            if (w.busy() && Clock::now() - w.started > limit) {
                stop(w);
                lose(w, "stopped after " + std::to_string(int(options.timeoutSeconds)) +
                            " s without finishing (--timeout)", false);
            }
    }

    // Hands out work, waits for answers, enforces the time limit. Returns
    // false when the run is to stop.
    bool step()
    {
        dispatch();
        std::vector<pollfd> fds{{stopPipe[0], POLLIN, 0}};  // the stop signals' pipe, made by StopSignals
        std::vector<Worker*> polled;
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            fds.push_back({w.answers, POLLIN, 0});
            polled.push_back(&w);
        }
        if (polled.empty()) {  // no process can be made
            for (; haveWork(); ++ended) handlers.done({take(), false, {}, "no worker process could be started"});
            return true;
        }
        if (poll(fds.data(), fds.size(), pollTimeoutMs()) < 0 && errno != EINTR) return false;
        if (fds[0].revents) return false;
        for (size_t i = 0; i < polled.size(); ++i)
            if (fds[i + 1].revents) readAnswers(*polled[i]);
        enforceTimeLimit();
        return true;
    }

    // Ends every worker: stopped at once, its item abandoned, or let go
    // once its jobs pipe closes.
    void finish(bool stopNow)
    {
        for (Worker& w : workers) {
            if (w.pid < 0) continue;
            if (stopNow) {
                stop(w);
                // A waiting item may have begun while its answer was on
                // the way: each may have left something.
                for (size_t item : w.items) handlers.abandoned(item);
                w.items.clear();
            } else {
                reap(w);
            }
        }
    }

    int pollTimeoutMs() const
    {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(TICK);
        auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.timeoutSeconds));
        for (const Worker& w : workers)
            if (w.busy()) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(w.started + limit - Clock::now());
                wait = std::min(wait, std::max(left, std::chrono::milliseconds(1)));
            }
        return int(wait.count());
    }
};

// A hang-up (a closed terminal, a lost session) stops a run as Ctrl-C and kill do.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previousStop[std::size(STOP_SIGNALS)], previousPipe;  // restored after the run

}  // namespace

StopSignals::StopSignals()
{
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) stopPipe[0] = stopPipe[1] = -1;
    struct sigaction note {};
    note.sa_handler = noteStop;
    sigemptyset(&note.sa_mask);
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &note, &previousStop[i]);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previousPipe);
}

StopSignals::~StopSignals()
{
    for (size_t i = 0; i < std::size(STOP_SIGNALS); ++i) sigaction(STOP_SIGNALS[i], &previousStop[i], nullptr);
    sigaction(SIGPIPE, &previousPipe, nullptr);
    if (stopPipe[0] >= 0) close(stopPipe[0]), close(stopPipe[1]);
    stopPipe[0] = stopPipe[1] = -1;
}

bool StopSignals::requested() const
{
    pollfd fd{stopPipe[0], POLLIN, 0};
    return stopPipe[0] >= 0 && poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN);
}

int StopSignals::fd() const { return stopPipe[0]; }

bool runPool(size_t count, const PoolOptions& options, const PoolHandlers& handlers, const StopSignals& stop)
{
    if (stop.fd() < 0) return false;
    Pool pool{count, options, handlers, std::vector<Worker>(size_t(std::max(options.workers, 1))), 0, 0, {},
              {}, std::vector<bool>(count)};
    bool stopped = false;
    auto lastTick = Clock::now();
    while (pool.ended < count && !stopped) {
        stopped = !pool.step();
        if (Clock::now() - lastTick >= TICK) {
            handlers.tick();
            lastTick = Clock::now();
        }
    }
    pool.finish(stopped);
    return !stopped;
}
